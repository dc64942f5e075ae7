/*
 * bad_pixels.h - columns spoiled by dust or a sensor defect.
 *
 * Dust on the line sensor repeats on every line: a column that stays at
 * its own background level while its neighbours change. cdcGetBadPixels_8u
 * marks such columns 0 in the column map pbyPOI (the caller fills it with
 * 255), points each at a good column in pnPOIPos (the caller fills it with
 * the identity), and counts the bad stretches away from the line's ends.
 * It only detects; the fill and the output builder use the maps.
 *
 * Safety over the plain rules: the line step is at least 1 at any
 * resolution; a neighbour distance of 0 (below 5 dpi) detects nothing; no
 * neighbour is read outside the line; column 0 is treated as having a bad
 * column to its left without reading before the map; and in adaptive mode
 * on short strips, where the adaptive count is below the base count that
 * keeps a column good, counting goes on up to the base count, so that a
 * short strip cannot mark nearly every column bad. A gray column also
 * counts as steady when its two neighbours on the right match it although
 * the near one on the left does not: otherwise the column half the
 * neighbour distance right of every streak would be marked as a second one.
 */
#ifndef LUMIVEX_CROPDESKEW_BAD_PIXELS_H
#define LUMIVEX_CROPDESKEW_BAD_PIXELS_H

#include <cstdint>

void cdcGetBadPixels_8u(int nBadPixelsAdaptiveMode, uint8_t byBadPixelsSetRegionThr, int32_t *pnBadPixelsCount,
                        int nIsPageMode, int nDoDetectSideDiff, int32_t nSidePad, const uint8_t *const *ppLines,
                        uint8_t *pbyPOI, int16_t *pnPOIPos, int nBitsPerChannel, int nChannels, int nChannelSeq,
                        int32_t nWidth, int32_t nSkipLeft, int32_t nSkipRight, int32_t nHeight, int32_t nBytesPerLine,
                        int32_t nResolutionX, int32_t nResolutionY, int32_t nDiffThreshold, int32_t nMaxDistance);

namespace lv::cdc {

/* The good column nearest to x within maxDistance - 1 (x + d before
 * x - d), inside [lo, hi]; -1 when there is none. */
int32_t nearestGoodColumn(const uint8_t *poi, int32_t width, int32_t x, int32_t maxDistance, int32_t lo, int32_t hi);

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_BAD_PIXELS_H */
