// The strip's 100-dpi luminance and chrominance samples.
#include "cropdeskew/detection/sample_image.h"

#include <new>

#include "cropdeskew/detection/resize.h"

namespace lv::cdc {

// Turns a strip into luminance and chrominance planes at 100 dpi. Steps are the resolutions over
// 100, so 240 dpi gives 2.4 source pixels per sample; the planes are sized and zeroed before
// sampleStripRows fills them through a table of row pointers. A size that cannot be sampled
// returns false with out untouched.
bool buildSampleImage(const SourceView &src, int xres, int yres, SampleImage *out)
{
    const float stepX = float(xres) / 100.0f, stepY = float(yres) / 100.0f;
    int32_t w = 0, h = 0;
    if (src.width < 2 || src.height < 2 ||
        cdcGetResizeInfo(src.width, src.height, src.height, 0, &w, &h, stepX, stepY, nullptr, nullptr) != 1)
        return false;
    out->width = w;
    out->height = h;
    out->scaleX = double(xres) / 100.0;
    out->scaleY = double(yres) / 100.0;
    const size_t n = size_t(w) * size_t(h);
    out->lum.assign(n, 0);
    out->chroma.assign(n, 0);
    std::vector<const uint8_t *> rows(size_t(src.height));
    for (int32_t y = 0; y < src.height; ++y)
        rows[size_t(y)] = src.row(y);
    const int r = sampleStripRows(rows.data(), src.height, int32_t(src.bytesPerLine), src.channels, src.order, stepX,
                                  stepY, src.width, out->lum.data(), out->chroma.data(), w, h);
    // Running out of memory (kCdcLowMemory) leaves as an exception, so false keeps meaning a strip
    // that gave no samples.
    if (r == -9)
        throw std::bad_alloc();
    return r == 1;
}

} // namespace lv::cdc
