/*
 * sample_image.h - the geometry of the 100-dpi samples that detection
 * works on (the planes themselves are made by the preprocessing). Sample
 * (x, y) stands for the source around (x * scaleX + 1, y * scaleY + 1).
 * Rows of the look-ahead are not sampled: detection sees the strip only.
 */
#ifndef LUMIVEX_CROPDESKEW_SAMPLE_IMAGE_H
#define LUMIVEX_CROPDESKEW_SAMPLE_IMAGE_H

#include <cstdint>

namespace lv::cdc {

struct SampleImage {
    int32_t width = 0, height = 0;
    double scaleX = 1, scaleY = 1; // source pixels per sample pixel
    // Source position a sample stands for (the centre of its neighbourhood).
    double sourceX(double x) const { return x * scaleX + 1.0; }
    double sourceY(double y) const { return y * scaleY + 1.0; }
};

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_SAMPLE_IMAGE_H */
