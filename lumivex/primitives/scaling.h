/*
 * scaling.h - LVScaling, the image library's general resize.
 *
 * LVScaling
 *   src, srcWidth, srcHeight, srcBytesPerLine   the source, rows may be padded
 *   scanMode    the source's ScanMode code (matters for 32-bit sources)
 *   output      pointer to the output pointer: null asks for a new buffer
 *               of outHeight x outBytesPerLine bytes, zero-filled (release
 *               with FreeMemory); otherwise the caller's buffer of that size
 *   outWidth, outHeight, outBytesPerLine, outMode
 *   bitsPerPixel  8, 24 or 32
 *   method      1 selection, 2 nearest neighbour, 3 bilinear (11-bit weights)
 * Return: 0; -1006 for another depth; -1007 (SS_ILLEGALDATA) for a 32-bit
 *   source whose output mode is neither 4 nor its scan mode, for a size
 *   below 1, or for bytes per line shorter than a row of pixels;
 *   -1012 (SS_LOWMEMORY) when memory cannot be had (also for sizes above
 *   the allocator's 32-bit limit)
 * Notes
 *   1. Output index j maps onto source position j x n / m (no half-pixel
 *      offset). Selection takes ceil(j n / m) when shrinking and floor when
 *      enlarging; nearest rounds halves up; bilinear blends q and q + 1
 *      with weights 2048 - f and f, f = floor(r x 2048 / m), truncated.
 *   2. When enlarging, indices from N = floor((n - 1) m / n) on take the
 *      last source pixel whole (the nearest method: above N; with the
 *      height enlarged while the width changes, rows from max(N, 1) on).
 *   3. A 32-bit source with output mode 4 and scan mode 8 (R G B X) or 16
 *      (X R G B) gives three-byte R, G, B output pixels, in every path.
 *   4. Same size: a copy (one block copy when nothing is dropped and the
 *      bytes per line agree, padding included).
 *   5. An unknown method leaves the output unwritten and returns 0.
 *   6. When the call allocated the output and then fails, the output is
 *      released and the pointer set back to null.
 */
#ifndef LUMIVEX_PRIMITIVES_SCALING_H
#define LUMIVEX_PRIMITIVES_SCALING_H

#include <cstdint>

int LVScaling(const uint8_t *src, int srcWidth, int srcHeight, int srcBytesPerLine, int scanMode, uint8_t **output,
              int outWidth, int outHeight, int outBytesPerLine, int outMode, int bitsPerPixel, int method);

#endif /* LUMIVEX_PRIMITIVES_SCALING_H */
