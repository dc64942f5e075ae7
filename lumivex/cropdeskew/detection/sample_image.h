/*
 * sample_image.h - the 100-dpi samples that detection works on.
 *
 * A luminance plane (each sample the mean of a 2 x 2 neighbourhood at its
 * source position) and a chrominance plane (magnitude of Cb, Cr), made by
 * the strip sampler of resize.h. Sample (x, y) reads the source around
 * (x * scaleX + 1, y * scaleY + 1). Rows of the look-ahead are not
 * sampled: detection sees the strip only.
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
    // Source position a sample stands for (the centre of its neighbourhood).
    double sourceX(double x) const { return x * scaleX + 1.0; }
    double sourceY(double y) const { return y * scaleY + 1.0; }
};

/* Builds the samples of the strip at xres by yres dpi; false when the
 * strip is smaller than one sample pixel. Throws std::bad_alloc. */
bool buildSampleImage(const SourceView &src, int xres, int yres, SampleImage *out);

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_SAMPLE_IMAGE_H */
