/*
 * compensation_line.h - a per-column correction that brings the scanner's
 * backing to one level: the mean luminance of each column over some lines,
 * taken from a target. Nothing in the library calls it; the background
 * record hands its compensation line over as zeros.
 *
 * Line luminance: (77 R + 150 G + 29 B + 128) >> 8, or the grey sample.
 */
#ifndef LUMIVEX_CROPDESKEW_COMPENSATION_LINE_H
#define LUMIVEX_CROPDESKEW_COMPENSATION_LINE_H

#include <cstdint>

#include "frame/image_view.h"

/*
 * cdcGetBgCompensatedLine
 *   pnLine        out: nWidth values
 *   pImage        nHeight lines of nBytesPerLine bytes, 8 bits, 1, 3 or 4
 *                 samples per pixel in the order of nChannelSeq (0 to 5)
 *   nResolutionX, nResolutionY   dots per inch, at least 50
 *   nTarget       the level the backing shall reach
 * Return: 1; -2 wrong parameters; -4 unsupported format; -9 memory
 * Notes
 *   1. Three parts carry values: a left and a right part 0.7 inch wide
 *      (meeting in the middle of a narrower image) and a middle part 0.5
 *      inch wide centred on the image and kept between the other two.
 *      Each of their columns gets nTarget less its rounded mean luminance
 *      (0..255); the columns between them get 0.
 *   2. Where a gap follows the left part, its last 63 columns fade toward
 *      the gap (k/64 for the column k places left of its end); where a gap
 *      precedes the right part, its first 63 columns fade in likewise.
 *   3. Values beyond 32 bits are held at the 32-bit limits.
 */
int32_t cdcGetBgCompensatedLine(const lv::ImageView &image, int nBitsPerChannel, int32_t *pnLine, int32_t nTarget);

#endif /* LUMIVEX_CROPDESKEW_COMPENSATION_LINE_H */
