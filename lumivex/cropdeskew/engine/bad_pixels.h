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

namespace lv::cdc {

/* The lines searched: row addresses, depth (8 bits per channel only),
 * channels and their order code, size, line length and resolution. */
struct BadPixelLines {
    const uint8_t *const *ppLines = nullptr;
    int nBitsPerChannel = 8, nChannels = 1, nChannelSeq = 0;
    int32_t nWidth = 0, nHeight = 0, nBytesPerLine = 0;
    int32_t nResolutionX = 0, nResolutionY = 0;
};

/* How the search runs: adaptive mode, the region bits that raise the
 * threshold of their eighth of the line, page mode, the side padding left
 * good when the side difference is not detected, the columns skipped at
 * either end, the neighbour difference and the farthest replacement. */
struct BadPixelSearch {
    int nBadPixelsAdaptiveMode = 0;
    uint8_t byBadPixelsSetRegionThr = 0;
    int nIsPageMode = 0, nDoDetectSideDiff = 0;
    int32_t nSidePad = 0;
    int32_t nSkipLeft = 0, nSkipRight = 0;
    int32_t nDiffThreshold = 12, nMaxDistance = 0;
};

/* The maps the search writes (pbyPOI and pnPOIPos one entry per column)
 * and the count of bad stretches (may be null). */
struct BadPixelMaps {
    uint8_t *pbyPOI = nullptr;
    int16_t *pnPOIPos = nullptr;
    int32_t *pnBadPixelsCount = nullptr;
};

} // namespace lv::cdc

void cdcGetBadPixels_8u(const lv::cdc::BadPixelLines &lines, const lv::cdc::BadPixelSearch &search,
                        const lv::cdc::BadPixelMaps &maps);

namespace lv::cdc {

/* The good column nearest to x within maxDistance - 1 (x + d before
 * x - d), inside [lo, hi]; -1 when there is none. */
int32_t nearestGoodColumn(const uint8_t *poi, int32_t width, int32_t x, int32_t maxDistance, int32_t lo, int32_t hi);

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_BAD_PIXELS_H */
