/*
 * background_levels.h - background colour of a colour page, one level per
 * channel, from the dominant peaks of the channel histograms.
 */
#ifndef LUMIVEX_PRIMITIVES_BACKGROUND_LEVELS_H
#define LUMIVEX_PRIMITIVES_BACKGROUND_LEVELS_H

#include <cstdint>

/*
 * GetChannelPeakWidths
 *   src        R, G, B pixels, rows of width x 3 bytes
 *   firstColumn, endColumn  columns firstColumn..endColumn-1 of every row
 *   mask, maskMode  maskMode non-zero: the most frequent level of each
 *              channel (levels 21..254) among pixels whose mask byte is not
 *              255; -10000 for a channel without such a level
 * Return: 0
 * Notes (normal mode)
 *   1. Lone spikes above 20000 are flattened before the histograms are
 *      smoothed 1-4-6-4-1; the peak lists hold up to 10 peaks above 1000.
 *   2. The level is the larger peak, or between two large peaks the wider
 *      one (the higher level when their widths are close), with overrides
 *      for close and far-apart peaks, spike levels and dark pages (180
 *      each, or the running modes).
 *   3. Logs the widths and levels at level 1.
 */
int GetChannelPeakWidths(const uint8_t *src, int32_t width, int32_t height, int32_t *red, int32_t *green, int32_t *blue,
                         int32_t firstColumn, int32_t endColumn, const uint8_t *mask, int32_t maskMode);

#endif /* LUMIVEX_PRIMITIVES_BACKGROUND_LEVELS_H */
