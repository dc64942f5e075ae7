/*
 * convolution_rows.h - the filters' convolution, row by row.
 *
 *   lvcolour::convolveRows  smooths rows fetched from a source and hands
 *                           each smoothed row to a sink
 *
 * The arithmetic is that of fConvolveAtCenter_8u (filters.h), which is
 * built on it: border replication, the per-product cut and the rounding.
 */
#ifndef LUMIVEX_COLOUR_CONVOLUTION_ROWS_H
#define LUMIVEX_COLOUR_CONVOLUTION_ROWS_H

#include <cstdint>
#include <functional>

namespace lvcolour {

/* Writes the width bytes of source row y (0 <= y < height) to row. */
using RowSource = std::function<void(int64_t y, uint8_t *row)>;
/* Receives smoothed row y, in order from 0; the buffer is reused. */
using RowSink = std::function<void(int64_t y, const uint8_t *smoothed)>;

/*
 * convolveRows
 *   kernel        kernelWidth x kernelHeight weights (at most 15 x 15)
 *   shift         1..12, as fConvolveAtCenter_8u's lShift
 * Return: 1, or -9 when working memory runs out (no row handed out)
 * Notes
 *   1. Source rows are fetched in increasing order (edge rows again for the
 *      border);
 *      row y + kernelHeight / 2 has been fetched before row y is sunk, so a
 *      sink may overwrite the image the source reads from.
 */
int convolveRows(const int32_t *kernel, int kernelWidth, int kernelHeight, int shift, int64_t width, int64_t height,
                 const RowSource &source, const RowSink &sink);

} // namespace lvcolour

#endif /* LUMIVEX_COLOUR_CONVOLUTION_ROWS_H */
