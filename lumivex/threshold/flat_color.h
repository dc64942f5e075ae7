/*
 * flat_color.h - levels of the flat regions of a half-scale map, for pages
 * whose regions do not fit the region tables of the second-generation
 * threshold.
 *
 *   FlatMaps   the planes FlatColor reads and writes
 *   FlatColor  confirms the paper border, smooths the map, gives every
 *              region one level and writes the thumbnail level map
 *   FlatRegionLevel  the level rule of one region's statistics
 */
#ifndef LUMIVEX_THRESHOLD_FLAT_COLOR_H
#define LUMIVEX_THRESHOLD_FLAT_COLOR_H

#include <cstdint>

#include "threshold/page_state.h"

namespace lv::threshold {

struct FlatMaps {
    uint8_t *M;            /* n x rows flat map: 128 edge, 255 no region, 254 set apart, else a level */
    const uint8_t *G;      /* n x rows gray plane */
    uint8_t *W;            /* n x rows scratch */
    uint8_t *region;       /* b x d thumbnail plane */
    const uint8_t *edge33; /* b x d edge classes */
    int64_t n, rows;       /* half-scale geometry */
    int64_t b, d, e;       /* thumbnail width, height, margin */
};

/* Statistics of one region: non-edge cells (1) and edge cells (2). */
struct FlatStats {
    uint32_t cnt1 = 0, sum1 = 0, cnt2 = 0, sum2 = 0;
    uint32_t hist[256] = {}; /* gray levels of the edge cells */
    uint32_t minW = 255;     /* lowest map value of the inner cells */
};

/*
 * FlatRegionLevel
 *   s      the seed level of the region
 *   lvl0   min(valley[0], 128)
 *   cells  N, a quarter of the thumbnail's cells
 * Return: the level L' the region is rewritten with (when it differs from
 *   s by more than 5)
 */
int32_t FlatRegionLevel(const FlatStats &st, uint8_t s, int32_t lvl0, int64_t cells, const PageState &state);

/*
 * FlatColor
 *   background  InImage.BackgroundColor (128 and above: light backing)
 *   x0..y1      the paper box in half-scale cells (x1, y1 exclusive)
 * Notes
 *   1. The region fills are iterative with their stack on the heap, so a
 *      region of any size is measured and levelled whole.
 *   2. Reads outside the maps count as cells of no kind (0).
 */
void FlatColor(const FlatMaps &maps, uint8_t background, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
               const int32_t *valley, const PageState &state);

} // namespace lv::threshold

#endif /* LUMIVEX_THRESHOLD_FLAT_COLOR_H */
