/*
 * block_means.h - a page reduced by block means.
 *
 * Every reduced pixel is the rounded mean of the factor x factor cell of
 * the page it stands for, so a thin mark darkens its cells by the share of
 * them it covers wherever it falls: a rule half as wide as a cell darkens
 * one row of cells by at least a quarter of its contrast (two rows by an
 * eighth or more each, or one by more), and a speck far smaller than a
 * cell next to nothing. The page is given row by row as gray values, so
 * the caller chooses how a pixel becomes gray.
 */
#ifndef LUMIVEX_PRIMITIVES_BLOCK_MEANS_H
#define LUMIVEX_PRIMITIVES_BLOCK_MEANS_H

#include <cstdint>
#include <functional>

/* Where the cells lie: from the top-left pixel, or ending at the last row
 * and column (the grids of sampling.h). */
enum class CellGrid {
    TopLeft,
    BottomRight
};

/* grayRow(y, row) writes the width gray values of page row y. */
using GrayRowReader = std::function<void(uint64_t y, uint8_t *row)>;

/*
 * BlockMeans
 *   width, height   the page
 *   factor          cell side, at least 1
 *   plane           out: a new (width / factor) x (height / factor) plane
 *                   (sizes rounded down) owned by the caller (FreeMemory)
 * Return: 1 when done, 0 when the factor is below 1 or the plane could not
 *   be allocated (nothing is written through the outputs then).
 */
int BlockMeans(uint64_t width, uint64_t height, int32_t factor, CellGrid grid, const GrayRowReader &grayRow,
               uint8_t **plane, uint64_t *outWidth, uint64_t *outHeight);

#endif /* LUMIVEX_PRIMITIVES_BLOCK_MEANS_H */
