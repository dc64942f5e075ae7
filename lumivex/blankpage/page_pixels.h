/*
 * page_pixels.h - the pixel tests of the old path's page tests on gray
 * (one byte) and colour (three bytes) pages.
 *
 *   value    what a light-to-dark step compares: the byte, or the sum of
 *            the three channels
 *   above    gray: byte > level; colour: any channel > level
 *   below    gray: byte < level; colour: any channel < level
 *   within   gray: lo <= byte <= hi; colour: every channel within
 */
#ifndef LUMIVEX_BLANKPAGE_PAGE_PIXELS_H
#define LUMIVEX_BLANKPAGE_PAGE_PIXELS_H

#include <cstdint>

namespace lv::blank {

struct GrayPixel {
    static constexpr int kBytes = 1;
    static int value(const uint8_t *p) { return p[0]; }
    static bool above(const uint8_t *p, int level) { return p[0] > level; }
    static bool below(const uint8_t *p, int level) { return p[0] < level; }
    static bool within(const uint8_t *p, int lo, int hi) { return p[0] >= lo && p[0] <= hi; }
};

struct ColourPixel {
    static constexpr int kBytes = 3;
    static int value(const uint8_t *p) { return p[0] + p[1] + p[2]; }
    static bool above(const uint8_t *p, int level) { return p[0] > level || p[1] > level || p[2] > level; }
    static bool below(const uint8_t *p, int level) { return p[0] < level || p[1] < level || p[2] < level; }
    static bool within(const uint8_t *p, int lo, int hi)
    {
        return p[0] >= lo && p[0] <= hi && p[1] >= lo && p[1] <= hi && p[2] >= lo && p[2] <= hi;
    }
};

/* A page raster addressed by row and column, rows packed. */
template <typename Px>
struct Raster {
    const uint8_t *data;
    int64_t width, high;

    bool inside(int64_t r, int64_t c) const { return r >= 0 && r < high && c >= 0 && c < width; }
    const uint8_t *at(int64_t r, int64_t c) const { return data + (r * width + c) * Px::kBytes; }
};

} // namespace lv::blank

#endif /* LUMIVEX_BLANKPAGE_PAGE_PIXELS_H */
