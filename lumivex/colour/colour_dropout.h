/*
 * colour_dropout.h - dropout and keep of one colour: a colour page turned
 * into a gray or bilevel page on which the chosen colour vanishes into the
 * paper (drop) or stays while every other colour does (keep).
 *
 *   DoAdvColorDrop, DoAdvColorKeep    the dispatchers by output kind
 *   DropOutGray, KeepOnGray           8-bit workers
 *   DropOutBW, KeepOnBW               1-bit workers with a fixed threshold
 *   lvcolour::degreeHsv               hue in degrees, saturation and value
 *                                     in percent, as the workers judge
 *
 * The colour is a primary channel that must exceed both others by
 * DropThreshold (colour filters 1 to 3; others above 4 act as 3), or the
 * custom colour RDropValue/GDropValue/BDropValue with a hue tolerance of
 * DropTolerance degrees (filter 4); filter 0 is no dropout.
 */
#ifndef LUMIVEX_COLOUR_COLOUR_DROPOUT_H
#define LUMIVEX_COLOUR_COLOUR_DROPOUT_H

#include <cstdint>

#include "lumivex/nidata.h"

/*
 * DoAdvColorDrop / DoAdvColorKeep
 *   src   colour page: 3-byte pixels for 24 bits, 4-byte otherwise (colour
 *         bytes 1..3 with ScanMode bit 0x10); BytesPerLine / pixel size
 *         pixels per row, rows BytesPerLine apart
 *   dst   Pixel x Line bytes for gray output (OutMode bit 2),
 *         BW.BytesPerLine x Line for bilevel output (bit 1)
 * Return: 0; -4001 no destination or no memory; -4004 from the dynamic
 *   threshold; -4005 the photo rendering failed (drop only). The status is
 *   -1013 for no destination, -1012 for no memory, -1011 or 0 to match.
 *   Fields lent during the call are given back.
 */
long DoAdvColorDrop(const uint8_t *src, uint8_t *dst, pLNIDATA pNi, long *pStatus);
long DoAdvColorKeep(const uint8_t *src, uint8_t *dst, pLNIDATA pNi, long *pStatus);

/* Workers: rows from OutImage.ImageHeight; gray rows of Pixel values,
 * bilevel rows of BW.BytesPerLine x 8 values (255 past the source row). */
long DropOutGray(const uint8_t *src, uint8_t *dst, pLNIDATA pNi);
long KeepOnGray(const uint8_t *src, uint8_t *dst, pLNIDATA pNi);
long DropOutBW(const uint8_t *src, uint8_t *dst, pLNIDATA pNi);
long KeepOnBW(const uint8_t *src, uint8_t *dst, pLNIDATA pNi);

namespace lvcolour {

struct DegreeHsv {
    int h = 0; // 0..360
    int s = 0; // 0..100
    int v = 0; // 0..100
};
DegreeHsv degreeHsv(int r, int g, int b);

} // namespace lvcolour

#endif /* LUMIVEX_COLOUR_COLOUR_DROPOUT_H */
