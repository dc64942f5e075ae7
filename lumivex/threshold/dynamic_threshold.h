/*
 * dynamic_threshold.h - gray or colour page to a 1-bit page with a
 * threshold that follows the edges around each block.
 *
 *   DoScanEye      the dynamic threshold entry
 *   BuildEdgeMap   edge marks of the reduced page (the step of DoScanEye)
 */
#ifndef LUMIVEX_THRESHOLD_DYNAMIC_THRESHOLD_H
#define LUMIVEX_THRESHOLD_DYNAMIC_THRESHOLD_H

#include <cstdint>

#include "lumivex/nidata.h"

/*
 * DoScanEye
 *   pDes     out: Line lines of OutImage.BW.BytesPerLine bytes, 1 = white,
 *            leftmost pixel in the top bit; the caller guarantees that
 *            capacity (written only when OutImage.OutMode has bit 0)
 *   pSrc     the page, InImage.Line lines of InImage.BytesPerLine bytes:
 *            8-bit gray (BitsPerPixel below 24) or 24/32-bit colour; it is
 *            never written
 *   pNi      read; OutImage.BW.DyThreshold (0: product default) and
 *            OutImage.BW.BytesPerLine (0: (Pixel + 7) / 8) are filled in
 *            when 0, OutImage.ImageWidth (the page's width, or 8 x
 *            BytesPerLine when that is less) and ImageHeight written on
 *            success; bits past the page's width are white;
 *            InImage.BackgroundColor takes the detected background level
 *   lines    not read (InImage.Line is used)
 *   pStatus  written on failure only (may be NULL)
 *   flag     0 from every caller; negative leaves blocks without a mark
 *            white
 * Return: 0; -4002 with -1008 for more than 3 samples per pixel or a depth
 *   other than 8, 24 or 32 bits; -4005 with -1007 for a page narrower or
 *   shorter than the window of its resolution (8 pixels below 200 dpi,
 *   12 to 249, 16 to 349, 18 to 449, else 20), as mode 10 refuses it;
 *   -4001 with -1012 when memory runs out;
 *   OutImage.BW.Mode 10: the second-generation threshold's result
 * Notes
 *   1. Chooses by InImage.XRes the block size (2 below 250 dpi, 3 to 499,
 *      4 to 899, else 8), tones the page towards a mean of 165, marks edges
 *      on the block means and runs the engine of that block size.
 *   2. Keeps no state between calls: two pages may be thresholded on two
 *      threads at once.
 */
long DoScanEye(uint8_t *pDes, const uint8_t *pSrc, pLNIDATA pNi, uint32_t lines, long *pStatus, int32_t flag);

namespace lv::threshold {

/*
 * BuildEdgeMap
 *   thumb, map  w x h cells (map zero on entry); every mark sits on the
 *               darker side of an edge: 0xE0/0x0E strong, 0xC0/0x0C strong
 *               over two cells, 0xA0/0x0A weak, 0x80/0x08 weak over two
 *   step        contrast step T: a step of T is an edge, 2T a strong one
 * Notes
 *   1. Cells of rows 2..h-1 and columns 1..w-1 are compared with their
 *      left and upper neighbours one and two cells away; a neighbour left
 *      of column 0 is the end of the row above (rows have no gaps).
 */
void BuildEdgeMap(const uint8_t *thumb, uint8_t *map, int64_t w, int64_t h, int32_t step);

} // namespace lv::threshold

#endif /* LUMIVEX_THRESHOLD_DYNAMIC_THRESHOLD_H */
