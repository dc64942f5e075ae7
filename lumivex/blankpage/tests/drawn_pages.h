/*
 * drawn_pages.h - pages drawn from a seed for the blank-page tests and
 * figures: paper of a drawn level and noise, on its own (a cropped page)
 * or laid on a scanner backing, with one thin rule, a few specks of dust,
 * a line of words, or nothing. A seed draws the whole page, so the tests
 * keep a few seeds and the figures program runs any number of fresh ones.
 */
#ifndef LUMIVEX_BLANKPAGE_TESTS_DRAWN_PAGES_H
#define LUMIVEX_BLANKPAGE_TESTS_DRAWN_PAGES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "lumivex/nidata.h"

namespace drawn {

enum class Mark {
    Nothing, // a blank page
    Rule,    // one straight rule across the page or part of it
    Dust,    // a few specks of dust
    Words    // a line of short words
};

struct Layout {
    int dpi = 200;
    int channels = 1;         // 1 gray, 3 R G B
    double pageW = 80, pageH = 200; // mm
    int paper = 235, noise = 4;
    // Backing around the page (the scan is the page and this much on every
    // side); -1 for a cropped page.
    int backing = -1;
    double beside = 0; // mm of backing left and right
    double above = 0;  // mm of backing above and below
    Mark mark = Mark::Nothing;
    // The rule: its width in mm, horizontal or not, its position in mm from
    // the page's top (or left) edge, its ends in mm along the page, its ink.
    double ruleWidth = 0.3;
    bool horizontal = true;
    double at = 50, from = 0, to = 80;
    int ink = 20;
    int specks = 0;         // dust
    double speckSize = 0.1; // mm
};

struct Page {
    int w = 0, h = 0, channels = 1, dpi = 200;
    std::vector<uint8_t> px;
    uint8_t declared = 255; // the BackgroundColor a request gives
};

inline int mmToPx(double mm, int dpi) { return int(std::lround(mm * dpi / 25.4)); }

/* The page of a layout; the seed draws the noise and the marks' details. */
inline Page draw(const Layout &l, uint32_t seed)
{
    std::mt19937 rng(seed);
    Page p;
    p.dpi = l.dpi;
    p.channels = l.channels;
    const int bx = l.backing < 0 ? 0 : mmToPx(l.beside, l.dpi), by = l.backing < 0 ? 0 : mmToPx(l.above, l.dpi);
    const int pw = mmToPx(l.pageW, l.dpi), ph = mmToPx(l.pageH, l.dpi);
    p.w = pw + 2 * bx;
    p.h = ph + 2 * by;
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
    for (size_t i = 0; i < level.size(); ++i)
        for (int c = 0; c < l.channels; ++c)
            p.px[i * l.channels + c] = level[i];
    return p;
}

/* What a seed draws: one kind of mark on pages of drawn size, paper and
 * noise, cropped or on a backing of a level in backingLo..backingHi. */
struct Draw {
    Mark mark = Mark::Nothing;
    double edge = 12;     // a rule lies at least this far from the edges across it (mm)
    double ruleEnds = 3;  // a rule across the whole page ends this far from its sides (mm)
    int backingLo = -1, backingHi = -1; // -1: a cropped page
    int channels = 1;
};

/* The layout a seed draws at a resolution: a receipt (80 x 200 mm), A6 or
 * A5; paper 215-245 with noise of 2-6 levels; on a backing, 2 to 15 mm of
 * it on every side. A rule is 0.25-0.4 mm wide, of ink 0-60, across the
 * page (to ruleEnds of its sides) or over 25 mm and more of it; dust is
 * 5-40 specks of 0.05-0.15 mm, ink 0-80; words are of ink 0-60. */
inline Layout layoutFor(const Draw &d, uint32_t seed, int dpi)
{
    std::mt19937 rng(seed);
    auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * (rng() % 100001) / 100000.0; };
    static const double sizes[3][2] = {{80, 200}, {105, 148}, {148, 210}};
    Layout l;
    l.dpi = dpi;
    l.channels = d.channels;
    const int s = int(rng() % 3);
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
    }
    return l;
}

/* The infrared plane of a drawn page as a scanner's shows it: paper
 * bright, the backing dark, carbon ink (all marks here) dark. */
inline std::vector<uint8_t> infraredOf(const Page &p, const Layout &l)
{
    std::vector<uint8_t> ir(size_t(p.w) * p.h, 20);
    const int bx = l.backing < 0 ? 0 : mmToPx(l.beside, l.dpi), by = l.backing < 0 ? 0 : mmToPx(l.above, l.dpi);
    for (int y = by; y < p.h - by; ++y)
        for (int x = bx; x < p.w - bx; ++x) {
            const int v = p.px[(size_t(y) * p.w + x) * p.channels];
            ir[size_t(y) * p.w + x] = uint8_t(v < l.paper - 50 ? v : 230);
        }
    return ir;
}

/* The request record of a drawn page. */
inline NIDATA record(const Page &p, uint8_t threshold)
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

#endif /* LUMIVEX_BLANKPAGE_TESTS_DRAWN_PAGES_H */
