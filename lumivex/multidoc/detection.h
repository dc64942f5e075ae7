/*
 * detection.h - the documents of a page from its marked test area.
 *
 *   boundaryFollowing       the documents on a black or gray lid
 *   minimumBoundaryLength   steps a traced boundary must exceed
 *   traceAreas              labels the blobs of the closed marked area
 *   dropThinAreas           the thin-area filter of colour scans
 *
 * boundaryFollowing fills pg.docs: 0 with documents, 1 none, 2 out of
 * memory, 3 when the step is not available.
 */
#ifndef LUMIVEX_MULTIDOC_DETECTION_H
#define LUMIVEX_MULTIDOC_DETECTION_H

#include <cstdint>
#include <vector>

#include "multidoc/pipeline.h"

namespace lv::mcd {

int boundaryFollowing(Page &pg);

/* 700 for a passport scanner; else 30 for a page taken as one document,
 * 500 or five times the gray image's x resolution for several. */
int64_t minimumBoundaryLength(const Page &pg);

/* One accepted blob: its label (1..254) and its start pixel. */
struct TracedArea {
    int32_t label, x, y;
};
/*
 * traceAreas
 *   image   w x h bytes, 255 document, 0 background, framed by 0
 *   label   w x h bytes, filled with 255, then each accepted boundary
 *           pixel with its area's label
 * Notes
 *   1. Start pixels are searched in columns 1 to w - 4 of every row.
 *   2. A trace counts when it closes on its start pixel below the cap of
 *      (w + h) x 12 steps with more than minLen steps; at most 254 count.
 */
std::vector<TracedArea> traceAreas(const uint8_t *image, uint8_t *label, int64_t w, int64_t h, int64_t minLen);

/* With pg.thinAreaFilter 1 on a colour scan (ScanMode 4): every area of
 * pg.docs whose box is at most 26 label pixels wide or high goes, the
 * others keep their order. */
void dropThinAreas(Page &pg);

} // namespace lv::mcd

#endif /* LUMIVEX_MULTIDOC_DETECTION_H */
