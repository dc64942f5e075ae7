/*
 * mark_background.h - which test-area pixels are scanner background.
 *
 *   markBackgroundLevels  MCDMarkBackground on a test area of W x H bytes
 *                         into a (W + 2) x (H + 2) mark image
 *   dropIsolatedMarks     marked pixels with more than 4 background
 *                         neighbours go, in raster order and in place
 *   dilate, erode         the 3 x 3 two-level steps of the closing
 */
#ifndef LUMIVEX_MULTIDOC_MARK_BACKGROUND_H
#define LUMIVEX_MULTIDOC_MARK_BACKGROUND_H

#include <cstdint>

namespace lv::mcd {

struct MarkResult {
    int level = 0;            // the background level handed on
    int upper = 0, lower = 0; // the background band (gray backgrounds)
};

/* g: InImage.BackgroundColor (0 black). 0, or 1 when no level is found
 * on a black backing. A gray one takes the median of the test area's
 * outermost ring where that lies near g, else its edge samples' level,
 * and g when there are none. */
int markBackgroundLevels(const uint8_t *test, int64_t w, int64_t h, uint8_t *mark, bool cardFlag, int g,
                         MarkResult *out);
/* The median of a test area's outermost rows and columns: the backing,
 * which lies around the documents, holds most of them. */
int ringMedian(const uint8_t *test, int64_t w, int64_t h);
/* mark: (w + 2) x (h + 2), the test area's pixels framed by one. */
void dropIsolatedMarks(uint8_t *mark, int64_t w, int64_t h);
void dilate(const uint8_t *src, int64_t w, int64_t h, uint8_t *dst);
void erode(const uint8_t *src, int64_t w, int64_t h, uint8_t *dst);

} // namespace lv::mcd

#endif /* LUMIVEX_MULTIDOC_MARK_BACKGROUND_H */
