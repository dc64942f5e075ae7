/*
 * hole_pages.h - synthetic punched pages for the punch-hole tests: paper
 * of one colour with a faint texture, holes that show the scanner's
 * backing (with the shadow rim a white backing casts), and dark marks
 * near the edges that are no holes.
 */
#ifndef LUMIVEX_REPAIR_HOLES_TESTS_HOLE_PAGES_H
#define LUMIVEX_REPAIR_HOLES_TESTS_HOLE_PAGES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace phrtest {

enum class Shape {
    Circle,
    Square,
    Oblong,
    Double
};

/* A hole in millimetres from the page's top-left corner: its centre,
 * its width and height (a double punch: one circle's diameter and the
 * offset of the second along the long side). */
struct Hole {
    Shape shape;
    double cx, cy, w, h;
};

struct Rgb {
    uint8_t r, g, b;
};

struct PageDesign {
    double widthMm, heightMm;
    int dpi;
    int channels; /* 1 gray, 3 colour */
    Rgb paper, backing;
    std::vector<Hole> holes;
    bool marks = false; /* dark print near the edges */
};

/* Pixel boxes, inclusive, of what was drawn. */
struct PixelBox {
    int left, top, right, bottom;
};

struct Page {
    int width = 0, height = 0, channels = 1, dpi = 0;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> holeMask; /* 1 where a hole (with its rim) was drawn */
    std::vector<PixelBox> holeBoxes;
    uint8_t *data() { return pixels.data(); }
};

inline int mmToPx(double mm, int dpi) { return static_cast<int>(std::lround(mm * dpi / 25.4)); }

/* True when (x, y) (pixel centres, in pixels) lies in the hole. */
inline bool inHole(const Hole &h, double x, double y, int dpi)
{
    const double s = dpi / 25.4, cx = h.cx * s, cy = h.cy * s, w = h.w * s, ht = h.h * s;
    const double dx = x - cx, dy = y - cy;
    switch (h.shape) {
    case Shape::Circle: return dx * dx + dy * dy <= w * w / 4;
    case Shape::Square: return std::fabs(dx) <= w / 2 && std::fabs(dy) <= ht / 2;
    case Shape::Oblong: {
        const bool lying = w >= ht;
        const double r = (lying ? ht : w) / 2, half = (lying ? w : ht) / 2 - r;
        const double along = lying ? dx : dy, across = lying ? dy : dx;
        const double a = std::max(std::fabs(along) - half, 0.0);
        return a * a + across * across <= r * r;
    }
    case Shape::Double: {
        const double r = w / 2, off = ht / 2; /* second circle offset along y by h */
        return dx * dx + (dy + off) * (dy + off) <= r * r || dx * dx + (dy - off) * (dy - off) <= r * r;
    }
    }
    return false;
}

inline Page drawPage(const PageDesign &design)
{
    Page p;
    p.width = mmToPx(design.widthMm, design.dpi);
    p.height = mmToPx(design.heightMm, design.dpi);
    p.channels = design.channels;
    p.dpi = design.dpi;
    p.pixels.resize(size_t(p.width) * p.height * p.channels);
    p.holeMask.assign(size_t(p.width) * p.height, 0);
    const bool whiteBacking = design.backing.r + design.backing.g + design.backing.b > 3 * 128;
    const int rim = std::max(2, design.dpi / 100); /* the shadow a hole's edge casts on a white backing */
    auto put = [&](int x, int y, Rgb c) {
        uint8_t *px = &p.pixels[(size_t(y) * p.width + x) * p.channels];
        if (p.channels == 1)
            px[0] = static_cast<uint8_t>((10 * c.r + 19 * c.g + 3 * c.b) >> 5);
        else
            px[0] = c.r, px[1] = c.g, px[2] = c.b;
    };
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            // A faint texture, as paper fibres give.
            const int t = ((x * 7 + y * 13) % 5) - 2;
            auto tex = [&](uint8_t v) { return static_cast<uint8_t>(std::clamp(v + t, 0, 255)); };
            put(x, y, {tex(design.paper.r), tex(design.paper.g), tex(design.paper.b)});
        }
    if (design.marks) {
        // Lines of text-like marks along every edge, a rule and a dot.
        const int m = mmToPx(4, design.dpi), ch = mmToPx(2.5, design.dpi), cw = mmToPx(1.8, design.dpi);
        for (int row = 0; row < 3; ++row)
            for (int x = m; x + cw < p.width - m; x += cw + cw / 2) {
                for (int yy = 0; yy < ch; ++yy)
                    for (int xx = 0; xx < cw; ++xx) {
                        if ((xx + yy + x) % 5 == 0)
                            continue; /* glyph strokes, not solid blocks */
                        put(x + xx, m + row * 2 * ch + yy, {30, 30, 30});
                        put(x + xx, p.height - 1 - m - row * 2 * ch - yy, {30, 30, 30});
                    }
            }
        for (int y = m * 4; y < p.height - m * 4; ++y)
            for (int k = 0; k < std::max(1, design.dpi / 150); ++k)
                put(m + k, y, {20, 20, 20});
        const int dot = mmToPx(1.5, design.dpi), cx = mmToPx(10, design.dpi), cy = p.height / 2;
        for (int y = -dot; y <= dot; ++y)
            for (int x = -dot; x <= dot; ++x)
                if (x * x + y * y <= dot * dot)
                    put(cx + x, cy + y, {10, 10, 10});
    }
    for (const Hole &h : design.holes) {
        PixelBox box{p.width, p.height, -1, -1};
        const double reach = (std::max(h.w, h.h) + (h.shape == Shape::Double ? h.w : 0)) * design.dpi / 25.4;
        const int cx = mmToPx(h.cx, design.dpi), cy = mmToPx(h.cy, design.dpi), r = static_cast<int>(reach) + 2;
        for (int y = std::max(cy - r, 0); y < std::min(cy + r, p.height); ++y)
            for (int x = std::max(cx - r, 0); x < std::min(cx + r, p.width); ++x) {
                const double fx = x + 0.5, fy = y + 0.5;
                if (!inHole(h, fx, fy, design.dpi))
                    continue;
                // The backing shows; on a white backing the hole's far
                // edge casts a shadow rim.
                bool shadow = false;
                if (whiteBacking)
                    for (int k = 1; k <= rim && !shadow; ++k)
                        shadow = !inHole(h, fx, fy - k, design.dpi) || !inHole(h, fx - k, fy, design.dpi) ||
                                 !inHole(h, fx, fy + k, design.dpi) || !inHole(h, fx + k, fy, design.dpi);
                const Rgb grey{static_cast<uint8_t>(design.paper.r / 2), static_cast<uint8_t>(design.paper.g / 2),
                               static_cast<uint8_t>(design.paper.b / 2)};
                put(x, y, shadow ? grey : design.backing);
                p.holeMask[size_t(y) * p.width + x] = 1;
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
            }
        p.holeBoxes.push_back(box);
    }
    return p;
}

} // namespace phrtest

#endif /* LUMIVEX_REPAIR_HOLES_TESTS_HOLE_PAGES_H */
