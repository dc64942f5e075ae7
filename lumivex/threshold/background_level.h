/*
 * background_level.h - level of the scanner backing seen around the paper.
 *
 *   DetectBackgroundColor  background level and band from the first and
 *                          last row of the reduced page
 */
#ifndef LUMIVEX_THRESHOLD_BACKGROUND_LEVEL_H
#define LUMIVEX_THRESHOLD_BACKGROUND_LEVEL_H

#include <cstdint>

#include "lumivex/nidata.h"
#include "threshold/page_state.h"

namespace lv::threshold {

/*
 * DetectBackgroundColor
 *   src      the page (read only by the colour test of coloured pages)
 *   reduced  W x H samples, rows without gaps
 *   pNi      InImage.BackgroundColor is read (it steers the formulas) and
 *            rewritten: 0 none or dark-bordered, 1..127 dark, 128..254
 *            light, 255 a pure white segment
 *   state    contrast steps read; bkmin..bkmax written (0, 0: no band)
 * Notes
 *   1. Uses the five runs of W / 5 samples of the first and the last row,
 *      leaving out the middle runs; a page narrower than 5 samples gets 0.
 */
void DetectBackgroundColor(const uint8_t *src, const uint8_t *reduced, pLNIDATA pNi, int64_t W, int64_t H, int border,
                           PageState &state);

} // namespace lv::threshold

#endif /* LUMIVEX_THRESHOLD_BACKGROUND_LEVEL_H */
