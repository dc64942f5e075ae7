/*
 * page_fixture.h - synthetic flatbed pages for the multi-document tests:
 * a black (or other) scanner background with bright rectangles of known
 * size, place and angle drawn on it.
 */
#ifndef LUMIVEX_MULTIDOC_TESTS_PAGE_FIXTURE_H
#define LUMIVEX_MULTIDOC_TESTS_PAGE_FIXTURE_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "lumivex/nidata.h"

namespace mcdtest {

struct Page {
    int w = 0, h = 0, channels = 1;
    std::vector<uint8_t> px;
    Page(int width, int height, int ch, uint8_t background)
        : w(width), h(height), channels(ch), px(size_t(width) * height * ch, background)
    {}
    void set(int x, int y, const uint8_t *c) { std::memcpy(&px[(size_t(y) * w + x) * channels], c, size_t(channels)); }
    /* A filled rectangle of size rw x rh centred at (cx, cy), turned by
     * deg degrees clockwise on screen (y grows downwards). */
    void rect(double cx, double cy, double rw, double rh, double deg, uint8_t v)
    {
        const uint8_t c[4] = {v, v, v, v};
        rectColour(cx, cy, rw, rh, deg, c);
    }
    void rectColour(double cx, double cy, double rw, double rh, double deg, const uint8_t *c)
    {
        const double a = deg * M_PI / 180, ca = std::cos(a), sa = std::sin(a);
        const double r = std::hypot(rw, rh) / 2 + 2;
        for (int y = std::max(0, int(cy - r)); y < std::min(h, int(cy + r) + 1); ++y)
            for (int x = std::max(0, int(cx - r)); x < std::min(w, int(cx + r) + 1); ++x) {
                const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                const double u = dx * ca + dy * sa, v = -dx * sa + dy * ca;
                if (std::fabs(u) <= rw / 2 && std::fabs(v) <= rh / 2)
                    set(x, y, c);
            }
    }
};

inline NIDATA nidataFor(const Page &p, int res, uint8_t background = 0)
{
    NIDATA ni{};
    ni.InImage.ScanType = 0;
    ni.InImage.ScanMode = p.channels == 1 ? 2 : 4;
    ni.InImage.BitsPerPixel = uint8_t(8 * p.channels);
    ni.InImage.SamplePerPixel = uint8_t(p.channels);
    ni.InImage.Pixel = uint32_t(p.w);
    ni.InImage.Line = uint32_t(p.h);
    ni.InImage.BytesPerLine = uint32_t(p.w * p.channels);
    ni.InImage.XRes = ni.InImage.YRes = uint16_t(res);
    ni.InImage.BackgroundColor = background;
    ni.OutImage.OutMode = ni.InImage.ScanMode;
    return ni;
}

} // namespace mcdtest

#endif /* LUMIVEX_MULTIDOC_TESTS_PAGE_FIXTURE_H */
