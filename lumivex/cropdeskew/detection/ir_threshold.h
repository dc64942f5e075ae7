/*
 * ir_threshold.h - the edge threshold of an infrared sample image.
 *
 * Paper is bright in infrared; the backing is not. The colours of the
 * image are clustered (LVBGPColorDetection); of the bright clusters
 * (luminance at most 251, range starting at 160 or more), taken from the
 * brightest down, each one whose range reaches within 4 of the current low
 * end extends it; the threshold is that low end within 160..208. Without a
 * bright cluster the fixed threshold 176 stands and the found flag is 0.
 */
#ifndef LUMIVEX_CROPDESKEW_IR_THRESHOLD_H
#define LUMIVEX_CROPDESKEW_IR_THRESHOLD_H

#include <cstdint>

#include "frame/image_view.h"

int32_t cdcGetIRThreshold(const lv::ImageView &image, int nBitsPerChannel, int32_t *pnDoGetIRThreshold,
                          int32_t *pnIRThreshold);

namespace lv::cdc {

constexpr int32_t kFixedIRThreshold = 176;

/* A colour cluster's luminance and its luminance range. */
struct LumCluster {
    int32_t lum, low, high;
};

/* The threshold from the clusters; false (threshold 176) without a
 * bright cluster. */
bool pickIRThreshold(const LumCluster *clusters, int count, int32_t *threshold);

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_IR_THRESHOLD_H */
