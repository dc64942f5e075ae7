/*
 * auto_color.h - does a colour page hold colour worth keeping?
 *
 *   GetDominantHSV  hue, saturation and value of every pixel, and the
 *                   page's dominant colour (the paper)
 *   AutoColor       counts clearly coloured pixels with coloured or light
 *                   neighbours, weighting runs; a page that stays under
 *                   the limit is rendered as a gray or bilevel page
 */
#ifndef LUMIVEX_COLOUR_AUTO_COLOR_H
#define LUMIVEX_COLOUR_AUTO_COLOR_H

#include <cstdint>

#include "lumivex/nidata.h"

/*
 * GetDominantHSV
 *   src        pixels of `step` bytes, red, green, blue first; rows
 *              InImage.BytesPerLine apart (Pixel x step when 0)
 *   hsv        Pixel x Line x 3 values, written in pixel order: hue 0-360,
 *              saturation 0-100, value 0-100; NULL: not kept
 *   pNi        InImage.Pixel, Line, BytesPerLine
 *   hue, saturation, value  the dominant colour
 * Notes
 *   1. Hue and saturation: the most frequent (three-bin sums) in 1-358
 *      and 1-98; the value comes from the first run of more than three
 *      pixels of that hue and saturation with a value above 20 (then the
 *      fullest raw bin within 10 of it), otherwise the fullest three-bin
 *      sum. A page of saturation 5 or less reports value 1.
 */
void GetDominantHSV(const uint8_t *src, uint16_t *hsv, const NIDATA *pNi, int *hue, int *saturation, int *value,
                    int step);

/*
 * AutoColor
 *   src             24-bit page, red, green, blue; rows InImage.BytesPerLine
 *                   apart (at least 3 x Pixel)
 *   ppDes           the output pointer: NULL, or pointing to NULL, when no
 *                   rendering is wanted; a buffer of the library's
 *                   allocator is grown as the rendering needs (the Group 4
 *                   step replaces it)
 *   pNi             OutImage.OutMode 0x4000 judges colour against a
 *                   coloured paper, 0x2 gray rendering, 0x1 bilevel
 *                   (BW.Mode 0 a fixed threshold BW.BWThreshold, else the
 *                   dynamic threshold; BW.Compression 1/2 Group 4);
 *                   OutImage.BW.BytesPerLine 0 means (Pixel + 7) / 8 and is
 *                   stored back
 *   colorThreshold  1-99; anything else takes the product's setting (at
 *                   most 117)
 *   pStatus         -1002 colour page, -1001 not colour (rendered when an
 *                   output was given; the rendering's own status does not
 *                   replace it), -1011 bilevel rendering failed, the gray
 *                   rendering's status when it failed, -1012 low memory
 * Return: 0, -4001 low memory, or the failing rendering step's result
 */
long AutoColor(const uint8_t *src, void **ppDes, NIDATA *pNi, uint32_t colorThreshold, long *pStatus);

#endif /* LUMIVEX_COLOUR_AUTO_COLOR_H */
