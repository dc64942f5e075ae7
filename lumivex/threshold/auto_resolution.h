/*
 * auto_resolution.h - a 300-dpi page delivered at 200 dpi when it is long,
 * at 300 dpi otherwise, in the output form asked for.
 *
 *   AutoResolutionCore
 */
#ifndef LUMIVEX_THRESHOLD_AUTO_RESOLUTION_H
#define LUMIVEX_THRESHOLD_AUTO_RESOLUTION_H

#include <cstdint>

#include "lumivex/nidata.h"

/*
 * AutoResolutionCore
 *   src         the page, lines InImage.BytesPerLine apart
 *   width, height, res, bits  its size, resolution and depth (8, 24, 32)
 *   ppDst       address of the output: NULL is allocated (zero-filled), a
 *               buffer of the allocator is grown to the output's size
 *   outWidth, outHeight  out: the output size
 *   outMode     1 bilevel (lines of (w + 7) / 8 bytes, 1 = white), 2 gray,
 *               4 colour
 *   resolution  out: 200 when height x 25.4 >= res x 157, else 300
 * Return: 0; -4001 when memory runs out; -4002 for a combination it does
 *   not convert (gray to colour: the page is copied unchanged at 300 dpi;
 *   32-bit pages to bilevel or gray, 32-bit to colour: nothing written);
 *   the result of a failed resampling (-1006, -1007, -1012)
 * Notes
 *   1. Clears OutImage.Option; sets OutImage.BW.BytesPerLine for bilevel
 *      output. Colour pages become gray through OutImage.Gray.ColorFilter.
 */
int AutoResolutionCore(const uint8_t *src, int width, int height, uint16_t res, int bits, uint16_t pages,
                       uint8_t **ppDst, uint32_t *outWidth, uint32_t *outHeight, uint16_t outMode, pLNIDATA pNi,
                       int64_t *resolution);

#endif /* LUMIVEX_THRESHOLD_AUTO_RESOLUTION_H */
