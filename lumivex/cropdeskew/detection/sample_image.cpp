// Block means of the strip at 100 dpi.
#include "cropdeskew/detection/sample_image.h"

#include <algorithm>

namespace lv::cdc {

bool buildSampleImage(const SourceView &src, int xres, int yres, SampleImage *out)
{
    const int32_t bx = std::max(1, xres / 100), by = std::max(1, yres / 100);
    out->width = src.width / bx;
    out->height = src.height / by;
    if (out->width < 1 || out->height < 1)
        return false;
    out->scaleX = bx;
    out->scaleY = by;
    const size_t n = size_t(out->width) * out->height;
    out->lum.assign(n, 0);
    out->chroma.assign(n, 0);
    std::vector<uint32_t> sumL(out->width), sumC(out->width);
    const int32_t step = src.channels;
    const uint32_t area = uint32_t(bx) * by;
    for (int32_t sy = 0; sy < out->height; ++sy) {
        std::fill(sumL.begin(), sumL.end(), 0);
        std::fill(sumC.begin(), sumC.end(), 0);
        for (int32_t dy = 0; dy < by; ++dy) {
            const uint8_t *row = src.row(sy * by + dy);
            for (int32_t sx = 0; sx < out->width; ++sx) {
                const uint8_t *p = row + int64_t(sx) * bx * step;
                uint32_t l = 0, c = 0;
                for (int32_t dx = 0; dx < bx; ++dx, p += step) {
                    l += src.lum(p);
                    c += src.chroma(p);
                }
                sumL[sx] += l;
                sumC[sx] += c;
            }
        }
        uint8_t *l = &out->lum[size_t(sy) * out->width];
        uint8_t *c = &out->chroma[size_t(sy) * out->width];
        for (int32_t sx = 0; sx < out->width; ++sx) {
            l[sx] = uint8_t(sumL[sx] / area);
            c[sx] = uint8_t(sumC[sx] / area);
        }
    }
    return true;
}

} // namespace lv::cdc
