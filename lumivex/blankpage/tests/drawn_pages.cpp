/*
 * drawn_pages.cpp - the drawing of the blank-page tests' pages, built with
 * the project's flags rather than the test sources' (the tests spend most
 * of their time drawing pages, little in the library).
 */
#include "drawn_pages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace drawn {

namespace {

/* How much of each pixel a pen covers: the pen is a disc moved along
 * paths, and a pixel takes the most any position covers (one minus its
 * distance past the disc's edge, so edges are grey). Paths are collected
 * first, then laid over the box they span within the clip. */
class PenCover {
public:
    using Path = std::vector<std::array<double, 2>>;

    /* A path of page pixels under a pen of `radius` pixels. */
    void path(const Path &points, double radius) { paths_.push_back({points, radius}); }

    /* Calls put(x, y, share) for every pixel within [x0, x1) x [y0, y1)
     * that the pen touched. */
    template <class Put>
    void each(int x0, int y0, int x1, int y1, Put put) const
    {
        double lx = 1e9, ly = 1e9, hx = -1e9, hy = -1e9;
        for (const auto &[points, radius] : paths_)
            for (const auto &pt : points) {
                lx = std::min(lx, pt[0] - radius - 2), hx = std::max(hx, pt[0] + radius + 2);
                ly = std::min(ly, pt[1] - radius - 2), hy = std::max(hy, pt[1] + radius + 2);
            }
        const int bx0 = std::max(x0, int(std::floor(lx))), by0 = std::max(y0, int(std::floor(ly)));
        const int bx1 = std::min(x1, int(std::ceil(hx))), by1 = std::min(y1, int(std::ceil(hy)));
        if (bx1 <= bx0 || by1 <= by0)
            return;
        const int w = bx1 - bx0, h = by1 - by0;
        std::vector<float> share(size_t(w) * size_t(h), 0.0f);
        auto dot = [&](double cx, double cy, double radius) {
            for (int y = std::max(by0, int(std::floor(cy - radius - 1))); y <= int(std::ceil(cy + radius + 1)) && y < by1;
                 ++y)
                for (int x = std::max(bx0, int(std::floor(cx - radius - 1)));
                     x <= int(std::ceil(cx + radius + 1)) && x < bx1; ++x) {
                    const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                    float &v = share[size_t(y - by0) * size_t(w) + size_t(x - bx0)];
                    v = std::max(v, float(std::clamp(radius + 0.5 - d, 0.0, 1.0)));
                }
        };
        for (const auto &[points, radius] : paths_) {
            for (size_t i = 0; i + 1 < points.size(); ++i) {
                const auto &a = points[i], &b = points[i + 1];
                const int steps = std::max(1, int(std::ceil(std::hypot(b[0] - a[0], b[1] - a[1]) / 0.25)));
                for (int k = 0; k <= steps; ++k)
                    dot(a[0] + (b[0] - a[0]) * k / steps, a[1] + (b[1] - a[1]) * k / steps, radius);
            }
            if (points.size() == 1)
                dot(points[0][0], points[0][1], radius);
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (const float c = share[size_t(y) * size_t(w) + size_t(x)]; c > 0)
                    put(bx0 + x, by0 + y, double(c));
    }

private:
    std::vector<std::pair<Path, double>> paths_;
};

/* Digits as pen strokes in a box 0.6 wide and 1 high (y down), as a
 * plain printed face draws them. */
const std::vector<std::vector<std::array<double, 2>>> &digitStrokes(int d)
{
    static const std::vector<std::vector<std::array<double, 2>>> digits[10] = {
        {{{0.3, 0}, {0.55, 0.15}, {0.6, 0.5}, {0.55, 0.85}, {0.3, 1}, {0.05, 0.85}, {0, 0.5}, {0.05, 0.15}, {0.3, 0}}},
        {{{0.1, 0.2}, {0.35, 0}, {0.35, 1}}, {{0.1, 1}, {0.55, 1}}},
        {{{0.02, 0.2}, {0.3, 0}, {0.58, 0.2}, {0.55, 0.45}, {0, 1}, {0.6, 1}}},
        {{{0.02, 0.1}, {0.3, 0}, {0.57, 0.2}, {0.3, 0.48}, {0.6, 0.72}, {0.3, 1}, {0, 0.9}}},
        {{{0.45, 1}, {0.45, 0}, {0, 0.7}, {0.6, 0.7}}},
        {{{0.58, 0}, {0.08, 0}, {0.03, 0.45}, {0.4, 0.4}, {0.6, 0.68}, {0.42, 0.97}, {0, 0.93}}},
        {{{0.55, 0.05}, {0.2, 0.2}, {0, 0.7}, {0.3, 1}, {0.6, 0.75}, {0.4, 0.5}, {0.02, 0.6}}},
        {{{0, 0}, {0.6, 0}, {0.2, 1}}},
        {{{0.3, 0.5}, {0.05, 0.27}, {0.3, 0}, {0.55, 0.27}, {0.3, 0.5}, {0, 0.76}, {0.3, 1}, {0.6, 0.76}, {0.3, 0.5}}},
        {{{0.58, 0.4}, {0.3, 0.5}, {0, 0.3}, {0.3, 0}, {0.6, 0.3}, {0.45, 0.8}, {0.08, 1}}},
    };
    return digits[d % 10];
}

/* The strokes of a number's digits, `height` pixels high from (x, y),
 * digits 0.8 of the height apart. */
std::vector<std::vector<std::array<double, 2>>> numberStrokes(int number, double x, double y, double height)
{
    const std::string text = std::to_string(number);
    std::vector<std::vector<std::array<double, 2>>> out;
    for (size_t k = 0; k < text.size(); ++k)
        for (const auto &stroke : digitStrokes(text[k] - '0')) {
            out.emplace_back();
            for (const auto &pt : stroke)
                out.back().push_back({x + (double(k) * 0.8 + pt[0]) * height, y + pt[1] * height});
        }
    return out;
}

/* The pen's path through a handwritten word of `letters` letters, as
 * cursive runs: one stroke up and down a letter, a loop where the pen
 * turns at the top, ascenders twice and descenders under the line.
 * Units of the x-height, origin on the baseline at the word's start, y
 * up; `rng` draws each letter's shape. */
std::vector<std::array<double, 2>> cursiveWord(int letters, std::mt19937 &rng)
{
    auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * (rng() % 100001) / 100000.0; };
    const size_t n = size_t(letters);
    std::vector<double> low(n), high(n), advance(n), loop(n);
    for (int k = 0; k < letters; ++k) {
        const int kind = int(rng() % 20); // 12 x-height, 5 ascenders, 3 descenders
        low[size_t(k)] = kind < 17 ? 0 : -0.9;
        high[size_t(k)] = kind < 12 ? uniform(0.85, 1.1) : kind < 17 ? uniform(1.8, 2.3) : uniform(0.85, 1.1);
        advance[size_t(k)] = uniform(0.75, 1.1);
        loop[size_t(k)] = uniform(0.1, 0.3);
    }
    // A letter's shape eases into the next one's over the stroke between
    // their tops.
    auto eased = [&](const std::vector<double> &v, double t) {
        const double c = t - 0.5;
        const int k = std::clamp(int(std::floor(c)), 0, letters - 1), n = std::min(k + 1, letters - 1);
        const double f = std::clamp(c - std::floor(c), 0.0, 1.0);
        return c < 0 ? v[0] : v[size_t(k)] + (v[size_t(n)] - v[size_t(k)]) * f;
    };
    std::vector<std::array<double, 2>> path;
    double x = 0;
    const double dt = 0.01;
    for (double t = 0; t <= letters; t += dt) {
        const int k = std::min(int(t), letters - 1);
        x += advance[size_t(k)] * dt;
        const double phase = 2 * M_PI * t;
        const double lo = eased(low, t), hi = eased(high, t);
        path.push_back({x + loop[size_t(k)] * std::sin(phase), lo + (hi - lo) * (1 - std::cos(phase)) / 2});
    }
    return path;
}

} // namespace

/* The page of a layout; the seed draws the noise and the marks' details. */
Page draw(const Layout &l, uint32_t seed)
{
    std::mt19937 rng(seed);
    Page p;
    p.dpi = l.dpi;
    p.channels = l.channels;
    const int bx = l.backing < 0 ? 0 : mmToPx(l.beside, l.dpi), by = l.backing < 0 ? 0 : mmToPx(l.above, l.dpi);
    const int bb = l.backing < 0 ? 0 : mmToPx(l.below < 0 ? l.above : l.below, l.dpi);
    const int pw = mmToPx(l.pageW, l.dpi), ph = mmToPx(l.pageH, l.dpi);
    p.w = pw + 2 * bx;
    p.h = ph + by + bb;
    p.declared = uint8_t(l.backing < 0 ? 255 : l.backing);
    p.px.resize(size_t(p.w) * p.h * l.channels);
    std::vector<uint8_t> level(size_t(p.w) * p.h);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            const bool paper = x >= bx && x < bx + pw && y >= by && y < by + ph;
            const int base = paper ? l.paper : l.backing;
            const int n = l.noise > 0 ? int(rng() % uint32_t(2 * l.noise + 1)) - l.noise : 0;
            level[size_t(y) * p.w + x] = uint8_t(std::clamp(base + n, 0, 255));
        }
    if (l.texture > 0) {
        // Mottled paper: levels drawn on a grid of textureMm, eased between
        // its nodes (a stream of its own, so the noise stays the seed's).
        std::mt19937 grain(seed ^ 0x9e3779b9u);
        const double cell = std::max(1.0, l.textureMm * l.dpi / 25.4);
        const int gw = int(pw / cell) + 2, gh = int(ph / cell) + 2;
        std::vector<double> node(size_t(gw) * size_t(gh));
        for (double &v : node)
            v = double(int(grain() % uint32_t(2 * l.texture + 1)) - l.texture);
        auto ease = [](double f) { return f * f * (3 - 2 * f); };
        for (int y = by; y < by + ph; ++y)
            for (int x = bx; x < bx + pw; ++x) {
                const double u = (x - bx) / cell, v = (y - by) / cell;
                const int i = int(u), j = int(v);
                const double fu = ease(u - i), fv = ease(v - j);
                auto at = [&](int a, int b) { return node[size_t(b) * size_t(gw) + size_t(a)]; };
                const double t = (at(i, j) * (1 - fu) + at(i + 1, j) * fu) * (1 - fv) +
                                 (at(i, j + 1) * (1 - fu) + at(i + 1, j + 1) * fu) * fv;
                uint8_t &px = level[size_t(y) * p.w + x];
                px = uint8_t(std::clamp(int(std::lround(px + t)), 0, 255));
            }
    }
    // Ink covers a pixel by the share of it that a mark covers.
    auto cover = [&](int x, int y, double share, int ink) {
        if (x < bx || y < by || x >= bx + pw || y >= by + ph || share <= 0)
            return;
        uint8_t &v = level[size_t(y) * p.w + x];
        v = uint8_t(std::lround(v + (ink - v) * std::min(share, 1.0)));
    };
    const double dpmm = l.dpi / 25.4;
    if (l.mark == Mark::Rule) {
        // A band [at, at + width) in mm, anti-aliased across its width.
        const double a0 = l.at * dpmm, a1 = (l.at + l.ruleWidth) * dpmm;
        const int along0 = std::max(0, int(l.from * dpmm)), along1 = int(l.to * dpmm);
        for (int k = int(std::floor(a0)); k <= int(std::floor(a1)); ++k) {
            const double share = std::min(a1, k + 1.0) - std::max(a0, double(k));
            for (int t = along0; t < along1; ++t)
                l.horizontal ? cover(bx + t, by + k, share, l.ink) : cover(bx + k, by + t, share, l.ink);
        }
    } else if (l.mark == Mark::Dust) {
        const double r = l.speckSize * dpmm / 2;
        for (int i = 0; i < l.specks; ++i) {
            const double cx = bx + (rng() % 10000) / 10000.0 * pw, cy = by + (rng() % 10000) / 10000.0 * ph;
            // Each pixel covered by the share of its 4 x 4 subsamples inside.
            for (int y = int(cy - r) - 1; y <= int(cy + r) + 1; ++y)
                for (int x = int(cx - r) - 1; x <= int(cx + r) + 1; ++x) {
                    int in = 0;
                    for (int sy = 0; sy < 4; ++sy)
                        for (int sx = 0; sx < 4; ++sx) {
                            const double dx = x + (sx + 0.5) / 4 - cx, dy = y + (sy + 0.5) / 4 - cy;
                            in += dx * dx + dy * dy <= r * r;
                        }
                    cover(x, y, in / 16.0, l.ink);
                }
        }
    } else if (l.mark == Mark::Words) {
        // Strokes of letters 2.5 mm high, 0.3 mm wide, from a drawn row.
        const int height = mmToPx(2.5, l.dpi), stroke = std::max(1, mmToPx(0.3, l.dpi));
        const int y0 = by + mmToPx(15, l.dpi) + int(rng() % uint32_t(std::max(1, ph - mmToPx(30, l.dpi))));
        int x = bx + mmToPx(12, l.dpi);
        while (x + height < bx + pw - mmToPx(12, l.dpi)) {
            const int letters = 2 + int(rng() % 5);
            for (int k = 0; k < letters && x + height < bx + pw - mmToPx(12, l.dpi); ++k) {
                for (int y = y0; y < y0 + height; ++y)
                    for (int s = 0; s < stroke; ++s) {
                        cover(x + s, y, 1, l.ink);
                        cover(x + height / 2 + s, y, 1, l.ink);
                    }
                for (int t = 0; t < height / 2; ++t)
                    for (int s = 0; s < stroke; ++s)
                        cover(x + t, y0 + height / 2 + s, 1, l.ink);
                x += height * 3 / 4;
            }
            x += height;
        }
    }
    if (l.mark == Mark::Shadow) {
        // Along the edge over the page's width, anti-aliased across it; on
        // a backing it falls on the backing beside the edge.
        const double w = l.ruleWidth * dpmm;
        const double a0 = l.backing < 0 ? l.at * dpmm : (l.bottom ? bb : by) - w, a1 = a0 + w;
        for (int k = int(std::floor(a0)); k <= int(std::floor(a1)); ++k) {
            const double share = std::min(a1, k + 1.0) - std::max(a0, double(k));
            const int y = l.bottom ? p.h - 1 - k : k;
            if (share <= 0 || y < 0 || y >= p.h)
                continue;
            for (int x = bx; x < bx + pw; ++x) {
                uint8_t &v = level[size_t(y) * p.w + x];
                v = uint8_t(std::lround(v + (l.ink - v) * std::min(share, 1.0)));
            }
        }
    }
    // Pencil notes, page numbers and stamps: the pen's share of each pixel.
    PenCover pen;
    const double penRadius = l.pen * dpmm / 2;
    if (l.mark == Mark::Pencil) {
        // Two words; the x-height is half the size in points.
        const double xh = l.notePt * 0.3528 / 2 * dpmm;
        const double baseX = bx + l.noteX * dpmm, baseY = by + l.noteY * dpmm + 2.3 * xh;
        const double slant = std::tan(l.slant * M_PI / 180), c = std::cos(l.slope * M_PI / 180),
                     s = std::sin(l.slope * M_PI / 180);
        double start = 0;
        for (int word = 0; word < 2; ++word) {
            const std::vector<std::array<double, 2>> path = cursiveWord(3 + int(rng() % 5), rng);
            std::vector<std::array<double, 2>> onPage;
            for (const auto &pt : path) {
                const double u = (start + pt[0] + pt[1] * slant) * xh, v = -pt[1] * xh;
                onPage.push_back({baseX + u * c - v * s, baseY + u * s + v * c});
            }
            pen.path(onPage, penRadius);
            start += path.back()[0] + 1.5;
        }
    } else if (l.mark == Mark::PageNumber || l.mark == Mark::Stamp) {
        const double height = (l.mark == Mark::PageNumber ? l.notePt * 0.3528 * 0.7 : l.notePt * 0.18) * dpmm;
        double x = bx + l.noteX * dpmm, y = by + l.noteY * dpmm;
        if (l.mark == Mark::Stamp) {
            // A ring and, inside it, a thinner one and a date.
            const double r = l.notePt / 2 * dpmm, cx = x + r, cy = y + r;
            for (double ring : {r - penRadius, r * 0.78}) {
                std::vector<std::array<double, 2>> circle;
                for (int k = 0; k <= 720; ++k)
                    circle.push_back({cx + ring * std::cos(k * M_PI / 360), cy + ring * std::sin(k * M_PI / 360)});
                pen.path(circle, ring == r - penRadius ? penRadius : penRadius * 0.6);
            }
            const int date = l.number * 10000 + 326; // day, month, year: 12 03 26
            const double width = (std::to_string(date).size() * 0.8 - 0.2) * height;
            x = cx - width / 2, y = cy - height / 2;
            for (const auto &stroke : numberStrokes(date, x, y, height))
                pen.path(stroke, penRadius * 0.6);
        } else {
            for (const auto &stroke : numberStrokes(l.number, x, y, height))
                pen.path(stroke, penRadius);
        }
    }
    // A pencil's graphite and a stamp's ink lie unevenly.
    std::vector<float> share;
    if (l.mark == Mark::Pencil || l.mark == Mark::PageNumber || l.mark == Mark::Stamp) {
        share.assign(level.size(), 0.0f);
        pen.each(bx, by, bx + pw, by + ph, [&](int x, int y, double c) {
            const double grain = l.mark == Mark::PageNumber ? 1.0 : 0.75 + (rng() % 1001) / 4000.0;
            share[size_t(y) * p.w + x] = float(c * grain);
        });
    }
    const int inkGray = (19595 * l.colour[0] + 38470 * l.colour[1] + 7471 * l.colour[2]) >> 16;
    for (size_t i = 0; i < level.size(); ++i)
        for (int c = 0; c < l.channels; ++c) {
            double v = level[i];
            if (!share.empty() && share[i] > 0) {
                if (l.mark == Mark::Pencil)
                    v -= l.depth * share[i];
                else
                    v += ((l.channels == 1 ? inkGray : l.colour[size_t(c)]) - v) * share[i];
            }
            p.px[i * l.channels + c] = uint8_t(std::clamp(int(std::lround(v)), 0, 255));
        }
    return p;
}

/* The layout a seed draws at a resolution: a receipt (80 x 200 mm), A6 or
 * A5 (A6, A5 or A4 for a pencil note, a page number or a stamp); paper
 * 215-245 with noise of 2-6 levels; on a backing, 2 to 15 mm of it on
 * every side. A rule is 0.25-0.4 mm wide, of ink 0-60, across the page (to
 * ruleEnds of its sides) or over 25 mm and more of it; dust is 5-40 specks
 * of 0.05-0.15 mm, ink 0-80; words are of ink 0-60. A pencil note is two
 * words of 3-7 letters, 9-11 pt, 60-90 levels under the paper, a pencil of
 * 0.3-0.5 mm, slanted 0-20 and sloped up to 4 degrees, anywhere 8 mm and
 * more inside the page; a page number 1-299 of 9-11 pt in ink 0-60, 8-15
 * mm from the top or bottom edge, centred or near a corner; a stamp a ring
 * of 20-35 mm, its pen 0.5-1 mm, red or blue, 10 mm and more inside; an
 * edge's shadow 0.2-0.5 mm wide of ink 60-160 at the top or bottom edge,
 * up to 1.5 mm inside a cropped page.
 * Mottled paper varies 3-8 levels either way in patches of 0.3-3 mm. */
Layout layoutFor(const Draw &d, uint32_t seed, int dpi)
{
    std::mt19937 rng(seed);
    auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * (rng() % 100001) / 100000.0; };
    static const double sizes[4][2] = {{80, 200}, {105, 148}, {148, 210}, {210, 297}};
    const bool note = d.mark == Mark::Pencil || d.mark == Mark::PageNumber || d.mark == Mark::Stamp;
    Layout l;
    l.dpi = dpi;
    l.channels = d.channels;
    const int s = int(rng() % 3) + (note ? 1 : 0);
    l.pageW = sizes[s][0], l.pageH = sizes[s][1];
    l.paper = 215 + int(rng() % 31);
    l.noise = 2 + int(rng() % 5);
    if (d.backingLo >= 0) {
        l.backing = d.backingLo + int(rng() % uint32_t(d.backingHi - d.backingLo + 1));
        l.beside = uniform(2, 15), l.above = uniform(2, 15);
    }
    l.mark = d.mark;
    if (d.mark == Mark::Rule) {
        l.ruleWidth = uniform(0.25, 0.4);
        l.horizontal = rng() % 2 == 0;
        const double across = l.horizontal ? l.pageH : l.pageW, along = l.horizontal ? l.pageW : l.pageH;
        l.at = uniform(d.edge, across - d.edge - l.ruleWidth);
        if (rng() % 2 == 0) {
            l.from = d.ruleEnds, l.to = along - d.ruleEnds;
        } else {
            const double len = uniform(25, along - 10);
            l.from = uniform(5, along - 5 - len), l.to = l.from + len;
        }
        l.ink = int(rng() % 61);
    } else if (d.mark == Mark::Dust) {
        l.specks = 5 + int(rng() % 36);
        l.speckSize = uniform(0.05, 0.15);
        l.ink = int(rng() % 81);
    } else if (d.mark == Mark::Words) {
        l.ink = int(rng() % 61);
    } else if (d.mark == Mark::Pencil) {
        l.notePt = uniform(9, 11);
        l.depth = 60 + int(rng() % 31);
        l.pen = uniform(0.3, 0.5);
        l.slant = uniform(0, 20), l.slope = uniform(-4, 4);
        l.noteX = uniform(8, l.pageW - 8 - 35), l.noteY = uniform(8, l.pageH - 8 - 8);
    } else if (d.mark == Mark::PageNumber) {
        l.number = 1 + int(rng() % 299);
        l.notePt = uniform(9, 11);
        l.pen = uniform(0.2, 0.3);
        const int ink = int(rng() % 61);
        l.colour = {ink, ink, ink};
        const double margin = uniform(8, 15), digitHeight = l.notePt * 0.3528 * 0.7;
        l.noteY = rng() % 2 == 0 ? margin : l.pageH - margin - digitHeight;
        const int where = int(rng() % 3); // centred, left or right corner
        l.noteX = where == 0 ? l.pageW / 2 - digitHeight : where == 1 ? uniform(15, 25) : l.pageW - uniform(20, 30);
    } else if (d.mark == Mark::Stamp) {
        l.notePt = uniform(20, 35);
        l.pen = uniform(0.5, 1.0);
        l.colour = rng() % 2 == 0 ? std::array<int, 3>{170 + int(rng() % 51), 20 + int(rng() % 51), 30 + int(rng() % 51)}
                                  : std::array<int, 3>{20 + int(rng() % 41), 40 + int(rng() % 51), 140 + int(rng() % 61)};
        l.number = 1 + int(rng() % 28);
        l.noteX = uniform(10, l.pageW - 10 - l.notePt), l.noteY = uniform(10, l.pageH - 10 - l.notePt);
    } else if (d.mark == Mark::Shadow) {
        l.ruleWidth = uniform(0.2, 0.5);
        l.at = uniform(0, 1.5);
        l.ink = 60 + int(rng() % 101);
        l.bottom = rng() % 2 == 0;
    }
    if (d.texture) {
        l.texture = 3 + int(rng() % 6);
        l.textureMm = uniform(0.3, 3);
    }
    return l;
}

/* The layout's rule moved to run from side to side within `near` mm of
 * the page's top or bottom edge (`least` mm and more inside), as the seed
 * says. */
void ruleNearAnEdge(Layout &l, uint32_t seed, double near, double least)
{
    std::mt19937 rng(seed ^ 0x2545f491u);
    const double from = least + (rng() % 1001) / 1000.0 * (near - least - l.ruleWidth);
    l.horizontal = true, l.from = 0, l.to = l.pageW;
    l.at = rng() % 2 == 0 ? from : l.pageH - from - l.ruleWidth;
}

/* The layout's rule drawn in an ink of lo..hi, as the seed says (a stream
 * of its own: the page stays the seed's). */
void ruleInk(Layout &l, uint32_t seed, int lo, int hi)
{
    std::mt19937 ink(seed ^ 0x51ed27u);
    l.ink = lo + int(ink() % uint32_t(hi - lo + 1));
}

/* The infrared plane of a drawn page as a scanner's shows it: paper
 * bright, the backing dark, carbon ink (every mark but a stamp: print,
 * dust) dark, graphite darker than the paper by as much as it is in the
 * visible; a stamp's dye shows as paper. */
std::vector<uint8_t> infraredOf(const Page &p, const Layout &l)
{
    std::vector<uint8_t> ir(size_t(p.w) * p.h, 20);
    const int bx = l.backing < 0 ? 0 : mmToPx(l.beside, l.dpi), by = l.backing < 0 ? 0 : mmToPx(l.above, l.dpi);
    const int bb = l.backing < 0 ? 0 : mmToPx(l.below < 0 ? l.above : l.below, l.dpi);
    for (int y = by; y < p.h - bb; ++y)
        for (int x = bx; x < p.w - bx; ++x) {
            const int v = p.px[(size_t(y) * p.w + x) * p.channels];
            if (l.mark == Mark::Pencil)
                ir[size_t(y) * p.w + x] = uint8_t(v < l.paper - 12 ? std::max(0, 230 - (l.paper - v)) : 230);
            else
                ir[size_t(y) * p.w + x] = uint8_t(v < l.paper - 50 && l.mark != Mark::Stamp ? v : 230);
        }
    return ir;
}

/* The request record of a drawn page. */
NIDATA record(const Page &p, uint8_t threshold)
{
    NIDATA ni{};
    ni.InImage.ScanMode = p.channels == 1 ? 2 : 4;
    ni.InImage.BitsPerPixel = uint8_t(8 * p.channels);
    ni.InImage.Pixel = uint32_t(p.w);
    ni.InImage.Line = uint32_t(p.h);
    ni.InImage.XRes = ni.InImage.YRes = uint16_t(p.dpi);
    ni.InImage.BytesPerLine = uint32_t(p.w * p.channels);
    ni.InImage.BackgroundColor = p.declared;
    ni.OutImage.BlankThreshold = threshold;
    return ni;
}

} // namespace drawn
