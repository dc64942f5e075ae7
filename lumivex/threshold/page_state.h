/*
 * page_state.h - the state the dynamic threshold carries from one stage of
 * a page to the next.
 *
 *   lv::threshold::PageState  contrast steps and the background band
 *
 * The stages of one page share these values (the contrast step steers the
 * background band and the edge map, the band steers the paper search). They
 * live in the call that thresholds the page, never in module variables, so
 * pages thresholded on different threads at the same time cannot disturb
 * each other. `contrastStep` is the value known elsewhere as `g_DyThreshold`.
 */
#ifndef LUMIVEX_THRESHOLD_PAGE_STATE_H
#define LUMIVEX_THRESHOLD_PAGE_STATE_H

#include <cstdint>

namespace lv::threshold {

struct PageState {
    int32_t contrastStep = 0;     /* OutImage.BW.DyThreshold of the page */
    int32_t halfContrastStep = 0; /* set only by the second-generation threshold */
    int32_t doubleContrastStep = 0;
    int32_t bkmin = 0; /* background band; both 0: no band */
    int32_t bkmax = 0;
};

} // namespace lv::threshold

#endif /* LUMIVEX_THRESHOLD_PAGE_STATE_H */
