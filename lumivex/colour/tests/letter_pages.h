/*
 * letter_pages.h - colour pages of black text drawn from seeds, for the
 * tests and figures of the gray dropout: letters of one to three lines,
 * pages of many lines, forms of coloured rules on white paper and pages
 * whose only ink is one bar of level 10. Letters are drawn from strokes
 * with the soft edges of a scan (each pixel's share of the stroke), on
 * paper of 220 to 250 with or without the noise of a scan. Every pixel
 * keeps what it was drawn as, so a result is judged by kind.
 *
 *   letters::Kind       what a page holds
 *   letters::Page       the 24-bit page, its pixel kinds, what was drawn
 *   letters::drawPage   the page of one seed
 *   letters::pageRecord the page's record as a 24-bit colour scan
 *   letters::Shares     what a result kept of the text core, the paper
 *                       and the rules
 *   letters::judgeGray  the shares of an 8-bit result
 *   letters::judgeBits  the shares of a 1-bit result
 *
 * Header only: the figures program loads libLumivex.so at run time and
 * draws the same pages.
 */
#ifndef LUMIVEX_COLOUR_TESTS_LETTER_PAGES_H
#define LUMIVEX_COLOUR_TESTS_LETTER_PAGES_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "lumivex/nidata.h"

namespace letters {

enum class Kind {
    letter, // one to three lines on A5
    lines,  // four to forty lines on A6, A5 or A4
    form,   // rules of one colour on white paper, a few words in the boxes
    bar     // one bar of level 10, nothing else
};

inline const char *kindName(Kind k)
{
    return k == Kind::letter ? "letter" : k == Kind::lines ? "lines" : k == Kind::form ? "form" : "bar";
}

/* What a pixel was drawn as. The core is ink that covers the whole pixel;
 * the rim is a pixel a stroke covers in part. */
enum Pixel : uint8_t {
    kPaper,
    kRim,
    kCore,
    kRuleRim,
    kRule
};

struct Page {
    uint32_t width = 0, height = 0;
    uint16_t dpi = 200;
    std::vector<uint8_t> rgb;  // packed 3-byte pixels
    std::vector<uint8_t> kind; // one Pixel a pixel
    int ruleFilter = 0;        // the colour filter (1 red, 2 green, 3 blue) whose channel the rules are; 0 none
    std::string what;
};

namespace detail {

/* A stroke of a letter in units of the x-height, y down from the
 * x-height's top (the baseline at 1): a segment, or an arc of an ellipse
 * from angle a0 to a1 (radians, y down). */
struct Stroke {
    bool arc;
    double x0, y0, x1, y1; // segment ends, or the centre and the radii
    double a0, a1;
};

constexpr double kPi = 3.14159265358979323846;

inline Stroke seg(double x0, double y0, double x1, double y1) { return {false, x0, y0, x1, y1, 0, 0}; }
inline Stroke arc(double cx, double cy, double rx, double ry, double a0 = 0, double a1 = 2 * kPi)
{
    return {true, cx, cy, rx, ry, a0, a1};
}

struct Glyph {
    double width;
    std::vector<Stroke> strokes;
};

/* Shapes enough like lower-case letters: stems, bowls, arches, bars,
 * diagonals, ascenders and descenders. */
inline const std::vector<Glyph> &glyphs()
{
    static const std::vector<Glyph> g = {
        {0.8, {arc(0.4, 0.5, 0.4, 0.5)}},                                                     // o
        {0.2, {seg(0.1, -0.45, 0.1, 1)}},                                                     // l
        {0.2, {seg(0.1, 0, 0.1, 1), seg(0.1, -0.33, 0.1, -0.28)}},                            // i
        {0.8, {seg(0.1, 0, 0.1, 1), arc(0.4, 0.35, 0.3, 0.35, kPi, 2 * kPi), seg(0.7, 0.35, 0.7, 1)}}, // n
        {0.8, {arc(0.4, 0.5, 0.4, 0.5, -kPi, 0.35 * kPi), seg(0.0, 0.5, 0.8, 0.5)}},         // e
        {0.7, {seg(0, 0, 0.35, 1), seg(0.35, 1, 0.7, 0)}},                                    // v
        {0.9, {arc(0.4, 0.5, 0.38, 0.5), seg(0.8, -0.45, 0.8, 1)}},                           // d
        {0.9, {arc(0.5, 0.5, 0.38, 0.5), seg(0.1, 0, 0.1, 1.4)}},                             // p
        {0.5, {seg(0.2, -0.3, 0.2, 1), seg(0, 0, 0.45, 0)}},                                  // t
        {0.7, {seg(0, 0, 0.7, 1), seg(0.7, 0, 0, 1)}},                                        // x
        {0.7, {arc(0.4, 0.5, 0.4, 0.5, 0.3 * kPi, 1.7 * kPi)}},                               // c
        {0.8, {seg(0.1, 0, 0.1, 1), seg(0.7, 0, 0.7, 1), arc(0.4, 0.65, 0.3, 0.35, 0, kPi)}}, // u
    };
    return g;
}

/* Distance from (px, py) to a stroke, in x-heights. */
inline double distance(const Stroke &s, double px, double py)
{
    if (!s.arc) {
        const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
        const double len2 = dx * dx + dy * dy;
        const double t = len2 > 0 ? std::clamp(((px - s.x0) * dx + (py - s.y0) * dy) / len2, 0.0, 1.0) : 0.0;
        return std::hypot(px - (s.x0 + t * dx), py - (s.y0 + t * dy));
    }
    // The ellipse as a circle in scaled space; near enough for letters.
    const double ux = (px - s.x0) / s.x1, uy = (py - s.y0) / s.y1;
    double a = std::atan2(uy, ux);
    if (a < s.a0)
        a += 2 * kPi;
    if (a > s.a1) {
        // Beyond the arc: the nearer of its ends.
        const double e0 = std::hypot(px - (s.x0 + s.x1 * std::cos(s.a0)), py - (s.y0 + s.y1 * std::sin(s.a0)));
        const double e1 = std::hypot(px - (s.x0 + s.x1 * std::cos(s.a1)), py - (s.y0 + s.y1 * std::sin(s.a1)));
        return std::min(e0, e1);
    }
    return std::abs(std::hypot(ux, uy) - 1) * std::min(s.x1, s.y1);
}

/* Coverage of the pixels of a page by ink: 16 samples a pixel. */
struct Coverage {
    uint32_t width, height;
    std::vector<uint8_t> samples; // 0..16 a pixel
    uint8_t &at(uint32_t x, uint32_t y) { return samples[size_t{y} * width + x]; }
};

/* One glyph at (left, top of the x-height) in pixels, xh pixels high,
 * strokes of half-width r pixels. */
inline void drawGlyph(Coverage &c, const Glyph &g, double left, double top, double xh, double r)
{
    const double pad = r + 1;
    const int x0 = std::max(0, int(std::floor(left - pad)));
    const int x1 = std::min(int(c.width) - 1, int(std::ceil(left + g.width * xh + pad)));
    const int y0 = std::max(0, int(std::floor(top - 0.5 * xh - pad)));
    const int y1 = std::min(int(c.height) - 1, int(std::ceil(top + 1.45 * xh + pad)));
    const double rx = r / xh;
    auto nearest = [&](double px, double py) {
        double d = 1e9;
        for (const Stroke &s : g.strokes)
            d = std::min(d, distance(s, px, py));
        return d;
    };
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            // A pixel whose centre lies further than its half diagonal from
            // the stroke's edge is wholly out or wholly in; only the others
            // are sampled.
            const double centre = nearest((x + 0.5 - left) / xh, (y + 0.5 - top) / xh);
            const double half = 0.71 / xh;
            int n = centre > rx + half ? 0 : centre < rx - half ? 16 : -1;
            if (n < 0) {
                n = 0;
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx)
                        n += nearest((x + (sx + 0.5) / 4 - left) / xh, (y + (sy + 0.5) / 4 - top) / xh) <= rx;
            }
            uint8_t &v = c.at(uint32_t(x), uint32_t(y));
            v = uint8_t(std::max<int>(v, n));
        }
}

/* An axis-aligned box in pixels with fractional edges. */
inline void drawBox(Coverage &c, double x0, double y0, double x1, double y1)
{
    for (int y = std::max(0, int(y0)); y < std::min(int(c.height), int(std::ceil(y1))); ++y)
        for (int x = std::max(0, int(x0)); x < std::min(int(c.width), int(std::ceil(x1))); ++x) {
            const double wx = std::min<double>(x + 1, x1) - std::max<double>(x, x0);
            const double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
            const int n = int(std::lround(16 * std::clamp(wx, 0.0, 1.0) * std::clamp(wy, 0.0, 1.0)));
            uint8_t &v = c.at(uint32_t(x), uint32_t(y));
            v = uint8_t(std::max<int>(v, n));
        }
}

struct Rng {
    std::mt19937 g;
    explicit Rng(uint32_t seed) : g(seed) {}
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); }
    double real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(g); }
};

/* A line of words from x to at most x + length, on the baseline's
 * x-height top `top`; returns nothing, draws into c. */
inline void drawLine(Coverage &c, Rng &rng, double x, double length, double top, double xh, double r)
{
    const std::vector<Glyph> &set = glyphs();
    const double end = x + length;
    while (x < end) {
        const int letters = rng.pick(1, 9);
        for (int i = 0; i < letters; ++i) {
            const Glyph &g = set[size_t(rng.pick(0, int(set.size()) - 1))];
            if (x + g.width * xh > end)
                return;
            drawGlyph(c, g, x, top, xh, r);
            x += (g.width + 0.22) * xh;
        }
        x += 0.6 * xh;
    }
}

} // namespace detail

/* The page of one seed. dpi 0 draws it from the seed (150, 200 or 300). */
inline Page drawPage(uint32_t seed, Kind kind, uint16_t dpi)
{
    using namespace detail;
    Rng rng(seed * 4 + uint32_t(kind));
    Page p;
    p.dpi = dpi != 0 ? dpi : uint16_t(std::array<int, 3>{150, 200, 300}[size_t(rng.pick(0, 2))]);
    // A5 for letters, forms and bars; A6, A5 or A4 for pages of lines.
    double wmm = 148, hmm = 210;
    if (kind == Kind::lines) {
        const int size = rng.pick(0, 2);
        wmm = size == 0 ? 105 : size == 1 ? 148 : 210;
        hmm = size == 0 ? 148 : size == 1 ? 210 : 297;
    }
    const double mm = p.dpi / 25.4;
    p.width = uint32_t(std::lround(wmm * mm));
    p.height = uint32_t(std::lround(hmm * mm));
    const size_t area = size_t{p.width} * p.height;

    // Paper: 220 to 250 with a cream tint of up to 8 levels (white 250 to
    // 255 under a form); black ink; noise of a scan or none (a rendered
    // page).
    const int paper = kind == Kind::form ? rng.pick(250, 255) : rng.pick(220, 250);
    const int tint = rng.pick(0, 8);
    const std::array<uint8_t, 3> paperRgb{uint8_t(paper), uint8_t(paper - tint / 2), uint8_t(paper - tint)};
    const int ink = kind == Kind::bar ? 10 : rng.pick(0, 40);
    const double noise = std::array<double, 5>{0, 0, 1, 2, 3}[size_t(rng.pick(0, 4))];
    const double points = rng.real(10, 12);
    const double xh = 0.5 * points / 72 * 25.4 * mm;            // x-height, pixels
    const double r = 0.5 * rng.real(0.22, 0.35) * mm;            // half a stroke
    const double pitch = 1.2 * points / 72 * 25.4 * mm;          // line pitch
    const double left = rng.real(15, 25) * mm, top = rng.real(15, 30) * mm;
    const double textWidth = p.width - left - rng.real(15, 25) * mm;

    Coverage text{p.width, p.height, std::vector<uint8_t>(area, 0)};
    Coverage rules{p.width, p.height, std::vector<uint8_t>(area, 0)};
    std::array<int, 3> ruleRgb{0, 0, 0};
    std::string drawn;
    if (kind == Kind::letter || kind == Kind::lines) {
        const int lines = kind == Kind::letter ? rng.pick(1, 3) : rng.pick(4, 40);
        int drawnLines = 0;
        for (int i = 0; i < lines; ++i) {
            const double y = top + i * pitch;
            if (y + 1.5 * xh >= p.height - 10 * mm)
                break;
            drawLine(text, rng, left, textWidth * rng.real(0.4, 1.0), y, xh, r);
            ++drawnLines;
        }
        drawn = std::to_string(drawnLines) + " lines";
    } else if (kind == Kind::form) {
        // Boxes of 8 to 14 mm rows, two to four columns, rules 0.2 to
        // 0.8 mm of one colour; a few words in some boxes.
        p.ruleFilter = rng.pick(1, 3);
        const int c = p.ruleFilter - 1;
        for (int k = 0; k < 3; ++k)
            ruleRgb[size_t(k)] = k == c ? rng.pick(190, 240) : rng.pick(20, 90);
        const double rowH = rng.real(8, 14) * mm, thick = rng.real(0.2, 0.8) * mm;
        const int columns = rng.pick(2, 4);
        const double right = left + textWidth, bottom = p.height - rng.real(15, 30) * mm;
        int rows = 0;
        for (double y = top; y + rowH <= bottom; y += rowH, ++rows) {
            drawBox(rules, left, y, right, y + thick);
            for (int col = 0; col < columns; ++col) {
                const double x = left + col * (right - left) / columns;
                if (rng.pick(0, 2) != 0)
                    drawLine(text, rng, x + 2 * mm, (right - left) / columns - 4 * mm, y + rowH - 1.6 * xh - thick,
                             xh, r);
            }
        }
        drawBox(rules, left, top + rows * rowH, right, top + rows * rowH + thick);
        for (int col = 0; col <= columns; ++col) {
            const double x = left + col * (right - left) / columns;
            drawBox(rules, x, top, x + thick, top + rows * rowH + thick);
        }
        drawn = std::to_string(rows) + " rows of " + std::to_string(columns) + " boxes, rules " +
                std::to_string(ruleRgb[0]) + "/" + std::to_string(ruleRgb[1]) + "/" + std::to_string(ruleRgb[2]);
    } else {
        const double bw = rng.real(5, 60) * mm, bh = rng.real(0.5, 8) * mm;
        const double bx = rng.real(0, p.width - bw), by = rng.real(0, p.height - bh);
        drawBox(text, bx, by, bx + bw, by + bh);
        drawn = "bar " + std::to_string(int(bw)) + " x " + std::to_string(int(bh)) + " px";
    }

    // The noise of a scan from a table of normal draws, picked by a hash of
    // the sample's place: as random for the pages, and quick to draw.
    std::normal_distribution<double> jitter(0, noise > 0 ? noise : 1);
    std::vector<double> draws(1 << 16);
    for (double &d : draws)
        d = jitter(rng.g);
    auto noiseAt = [&](size_t sample) { return draws[(uint32_t(sample) * 2654435761u) >> 16]; };
    p.rgb.resize(3 * area);
    p.kind.assign(area, kPaper);
    for (size_t i = 0; i < area; ++i) {
        const int t = text.samples[i], q = rules.samples[i];
        if (t > 0)
            p.kind[i] = t == 16 ? kCore : kRim;
        else if (q > 0)
            p.kind[i] = q == 16 ? kRule : kRuleRim;
        else if (noise == 0) {
            // Bare paper of a rendered page: its own level, drawn fast.
            std::copy(paperRgb.begin(), paperRgb.end(), &p.rgb[3 * i]);
            continue;
        }
        for (size_t k = 0; k < 3; ++k) {
            double v = paperRgb[k];
            v += (ruleRgb[k] - v) * q / 16.0;
            v += (ink - v) * t / 16.0;
            if (noise > 0)
                v += noiseAt(3 * i + k);
            p.rgb[3 * i + k] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
        }
    }
    p.what = std::string(kindName(kind)) + " " + std::to_string(p.width) + " x " + std::to_string(p.height) +
             " at " + std::to_string(p.dpi) + " dpi, paper " + std::to_string(paper) + " tint " +
             std::to_string(tint) + ", ink " + std::to_string(ink) + ", noise " + std::to_string(int(noise)) + ", " +
             drawn;
    return p;
}

/* The page as a 24-bit colour scan at its resolution (InImage only). */
inline NIDATA pageRecord(const Page &p)
{
    NIDATA ni{};
    LVINIMAGE &in = ni.InImage;
    in.ScanMode = 4;
    in.BitsPerPixel = 24;
    in.SamplePerPixel = 3;
    in.Pixel = p.width;
    in.Line = p.height;
    in.BytesPerLine = 3 * p.width;
    in.XRes = in.YRes = p.dpi;
    return ni;
}

/* What a result kept: the share of core pixels that came out dark (below
 * 128, or bit 0), of paper pixels that came out light (200 or more, or
 * bit 1) and of rule pixels that came out light; -1 where the page has
 * no such pixel. */
struct Shares {
    double core = -1, paper = -1, rules = -1;
};

namespace detail {

template <typename Dark>
Shares judge(const Page &p, Dark &&dark)
{
    uint64_t n[5] = {}, hit[5] = {};
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) {
            const uint8_t k = p.kind[size_t{y} * p.width + x];
            ++n[k];
            hit[k] += k == kCore ? dark(x, y) : !dark(x, y);
        }
    auto share = [&](Pixel k) { return n[k] == 0 ? -1.0 : double(hit[k]) / double(n[k]); };
    return {share(kCore), share(kPaper), share(kRule)};
}

} // namespace detail

/* An 8-bit result of the page's size, rows `stride` bytes apart: dark
 * below 128, light from 200 up. */
inline Shares judgeGray(const Page &p, const uint8_t *out, uint64_t stride)
{
    Shares core = detail::judge(p, [&](uint32_t x, uint32_t y) { return out[y * stride + x] < 128; });
    const Shares light = detail::judge(p, [&](uint32_t x, uint32_t y) { return out[y * stride + x] < 200; });
    return {core.core, light.paper, light.rules};
}

/* A 1-bit result, bit 1 light, rows `bytesPerLine` bytes apart. */
inline Shares judgeBits(const Page &p, const uint8_t *out, uint64_t bytesPerLine)
{
    return detail::judge(p, [&](uint32_t x, uint32_t y) { return ((out[y * bytesPerLine + x / 8] >> (7 - x % 8)) & 1) == 0; });
}

} // namespace letters

#endif /* LUMIVEX_COLOUR_TESTS_LETTER_PAGES_H */
