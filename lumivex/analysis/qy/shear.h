/*
 * shear.h - shearing a rectangle so that lines of a direction (in
 * millidegrees) come out horizontal or vertical, by whole-pixel shifts
 * of its columns (near-horizontal) or rows (near-vertical).
 *
 *   QYShearRegion  rectangle of a QYImage into a QYBitmap
 *   QYShearBuffer  a whole packed buffer, outputs by mode
 */
#ifndef LUMIVEX_ANALYSIS_QY_SHEAR_H
#define LUMIVEX_ANALYSIS_QY_SHEAR_H

#include <cstdint>

#include "qy_types.h"

/*
 * QYShearRegion
 *   source       8-bit image; the rectangle must lie inside it
 *   destination  sheared rectangle in its qy_s_Buf, uncovered bytes fill
 *   shifts       per column (rows moved down) or per row (columns moved
 *                right), or null for none
 * Return: 0; -4 no destination, a rectangle outside the source, or a
 *         record to grow with an unknown mode; -3 a source of another
 *         depth than 8 bits; -2 no block.
 */
int32_t QYShearRegion(int32_t pool, const QYImage *source, const QYRect *rect, int32_t angle,
                      QYBitmap *destination, QYBuffer *shifts, uint8_t fill);

/* An output of QYShearBuffer: mode 1 block is the address of the caller's
 * pointer (re-allocated under the owner), 2 or 4 the caller's block of
 * *size bytes, 8 scratch released on return. */
struct QYShearOutput {
    void *block;
    int32_t *size;
    int32_t mode;
};

/* Shears the whole width x height buffer; 0, -2 (also a fixed block too
 * small), -4 (mode, missing argument). */
int32_t QYShearBuffer(int32_t pool, const uint8_t *source, int32_t width, int32_t height, int32_t angle,
                      const QYShearOutput &output, int32_t *outputWidth, int32_t *outputHeight,
                      const QYShearOutput &table, uint8_t fill, QYOwnerTag owner);

#endif /* LUMIVEX_ANALYSIS_QY_SHEAR_H */
