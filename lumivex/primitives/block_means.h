/*
 * block_means.h - a page reduced by block means.
 *
 * Every reduced pixel is the rounded mean of the factor x factor cell of
 * the page it stands for, so a thin mark darkens its cells by the share of
 * them it covers wherever it falls: a rule half as wide as a cell darkens
 * one row of cells by at least a quarter of its contrast (two rows by an
 * eighth or more each, or one by more), and a speck far smaller than a
 * cell next to nothing. The page is given row by row, so the caller
 * chooses how its pixels are laid out and which count as white.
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

/*
 * The rows of a page: row(y, scratch) gives page row y as width pixels of
 * depth bytes, either a pointer into the page or scratch (width x depth
 * bytes) filled. Depth 1 is gray; depth 3 or 4 has R, G, B from byte red
 * on, and a cell's gray is workGrayOf (sampling.h) of its mean colour.
 */
struct PageRows {
    std::function<const uint8_t *(uint64_t y, uint8_t *scratch)> row;
    uint64_t depth = 1;
    uint64_t red = 0;
};

/*
 * BlockMeans
 *   width, height   the page
 *   factor          cell side, at least 1
 *   plane           out: a new (width / factor) x (height / factor) gray
 *                   plane (sizes rounded down) owned by the caller
 *                   (FreeMemory)
 * Return: 1 when done, 0 when the factor is below 1, the depth is not 1,
 *   3 or 4 (or R, G, B do not fit in it) or memory could not be had
 *   (nothing is written through the outputs then).
 */
int BlockMeans(uint64_t width, uint64_t height, int32_t factor, CellGrid grid, const PageRows &rows,
               uint8_t **plane, uint64_t *outWidth, uint64_t *outHeight);

#endif /* LUMIVEX_PRIMITIVES_BLOCK_MEANS_H */
