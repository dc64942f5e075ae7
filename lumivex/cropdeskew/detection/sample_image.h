/*
 * sample_image.h - the 100-dpi samples that detection works on.
 *
 * Each sample pixel is the mean of its block of source pixels (block sides
 * resolution / 100, at least 1): a luminance plane and a chroma plane.
 * Rows of the look-ahead are not sampled: detection sees the strip only.
 */
#ifndef LUMIVEX_CROPDESKEW_SAMPLE_IMAGE_H
#define LUMIVEX_CROPDESKEW_SAMPLE_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cropdeskew/detection/source_view.h"

namespace lv::cdc {

struct SampleImage {
    int32_t width = 0, height = 0;
    double scaleX = 1, scaleY = 1; // source pixels per sample pixel
    std::vector<uint8_t> lum, chroma;
    uint8_t lumAt(int32_t x, int32_t y) const { return lum[size_t(y) * width + x]; }
    uint8_t chromaAt(int32_t x, int32_t y) const { return chroma[size_t(y) * width + x]; }
};

/* Builds the samples of the strip at xres by yres dpi; false when the
 * strip is smaller than one sample pixel. Throws std::bad_alloc. */
bool buildSampleImage(const SourceView &src, int xres, int yres, SampleImage *out);

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_SAMPLE_IMAGE_H */
