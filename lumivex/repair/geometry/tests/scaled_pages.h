/*
 * scaled_pages.h - pages a scanner scaled, drawn from a seed for the
 * magnification tests and figures: the block chart (24 mm blocks, thin
 * dark lines on white, its first corner near the flatbed chart's seat) and
 * a ruled page (thin lines at drawn places), both as scanned at a scale
 * across (sx) and down (sy), and the lines found again in a page.
 */
#ifndef LUMIVEX_REPAIR_GEOMETRY_TESTS_SCALED_PAGES_H
#define LUMIVEX_REPAIR_GEOMETRY_TESTS_SCALED_PAGES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace scaled {

struct Page {
    int w = 0, h = 0;
    std::vector<uint8_t> px; // gray, rows of w
};

/* Where the flatbed chart's first corner is looked for (chart type 2). */
inline void seatOf(int dpi, int &x, int &y)
{
    switch (dpi) {
    case 150: x = 96, y = 110; return;
    case 200: x = 128, y = 153; return;
    case 300: x = 204, y = 227; return;
    case 400: x = 256, y = 293; return;
    default: x = 420, y = 481; return;
    }
}

/* Lines of `widthMm` at positions (mm on the true page) drawn on a page of
 * w x h pixels, scaled by sx and sy, anti-aliased across their width. */
inline void drawLines(Page &p, const std::vector<double> &across, const std::vector<double> &down, double widthMm,
                      double sx, double sy, int dpi, double fromX = 0, double fromY = 0)
{
    const double k = dpi / 25.4;
    auto band = [&](double at, double scale, double from, int n, auto paint) {
        const double a0 = from + at * scale * k, a1 = from + (at + widthMm) * scale * k;
        for (int i = std::max(0, int(std::floor(a0))); i <= int(std::floor(a1)) && i < n; ++i) {
            const double share = std::min(a1, i + 1.0) - std::max(a0, double(i));
            if (share > 0)
                paint(i, share);
        }
    };
    for (double x : across) // vertical lines at x mm
        band(x, sx, fromX, p.w, [&](int col, double share) {
            for (int y = 0; y < p.h; ++y) {
                uint8_t &v = p.px[size_t(y) * p.w + col];
                v = uint8_t(std::lround(v * (1 - share)));
            }
        });
    for (double y : down) // horizontal lines at y mm
        band(y, sy, fromY, p.h, [&](int row, double share) {
            for (int x = 0; x < p.w; ++x) {
                uint8_t &v = p.px[size_t(row) * p.w + x];
                v = uint8_t(std::lround(v * (1 - share)));
            }
        });
}

/* The chart of `cols` x `rows` blocks scanned at (sx, sy): its first
 * corner `lead` pixels right of and below the seat, 0.6 block of white
 * past its last lines (the line search must reach them, and the last row
 * and column take their size from the page's end), lines 0.2 mm wide. */
inline Page chart(int dpi, double sx, double sy, int cols, int rows, int lead)
{
    int x0 = 0, y0 = 0;
    seatOf(dpi, x0, y0);
    x0 += lead, y0 += lead;
    const double block = 24.0 * dpi / 25.4;
    Page p;
    p.w = x0 + int((cols + 0.6) * block * sx);
    p.h = y0 + int((rows + 0.6) * block * sy);
    p.px.assign(size_t(p.w) * p.h, 255);
    std::vector<double> xs, ys;
    for (int c = 0; c <= cols; ++c)
        xs.push_back(c * 24.0);
    for (int r = 0; r <= rows; ++r)
        ys.push_back(r * 24.0);
    // Lines span the chart only, as a printed chart's do: clip afterwards.
    Page lines = p;
    drawLines(lines, xs, ys, 0.2, sx, sy, dpi, x0, y0);
    const int x1 = x0 + int(cols * block * sx) + 3, y1 = y0 + int(rows * block * sy) + 3;
    for (int y = std::max(0, y0 - 2); y < std::min(p.h, y1); ++y)
        for (int x = std::max(0, x0 - 2); x < std::min(p.w, x1); ++x)
            p.px[size_t(y) * p.w + x] = lines.px[size_t(y) * p.w + x];
    return p;
}

/* A ruled page as scanned: w x h mm of paper 240 with lines lineMm wide
 * at the true positions given (mm), scaled by (sx, sy). */
inline Page ruled(int dpi, double wMm, double hMm, double sx, double sy, const std::vector<double> &across,
                  const std::vector<double> &down, double lineMm = 0.3)
{
    Page p;
    p.w = int(wMm * sx * dpi / 25.4);
    p.h = int(hMm * sy * dpi / 25.4);
    p.px.assign(size_t(p.w) * p.h, 240);
    drawLines(p, across, down, lineMm, sx, sy, dpi);
    return p;
}

/* A page of paper 240 as scanned at (sx, sy) holding a picture over most
 * of it: smooth tones (a few broad waves and soft spots, 20 to 230, with
 * the scan's noise of a few levels), or the same tones printed as a
 * halftone (round dots on a screen of about 85 lines an inch, ink 20 on
 * paper 240), drawn from `rng`. */
inline Page picturePage(int dpi, double wMm, double hMm, double sx, double sy, bool halftone, std::mt19937 &rng)
{
    Page p;
    p.w = int(wMm * sx * dpi / 25.4);
    p.h = int(hMm * sy * dpi / 25.4);
    p.px.assign(size_t(p.w) * p.h, 240);
    auto uniform = [&](double a, double b) { return a + (b - a) * (rng() % 100001) / 100000.0; };
    // The picture's box, in page pixels: half to nine tenths of each side.
    const int bw = int(p.w * uniform(0.5, 0.9)), bh = int(p.h * uniform(0.5, 0.9));
    const int bx = int(rng() % uint32_t(p.w - bw + 1)), by = int(rng() % uint32_t(p.h - bh + 1));
    struct Wave {
        double fx, fy, phase, amp;
    };
    std::vector<Wave> waves;
    for (int i = 0; i < 4; ++i)
        waves.push_back({uniform(0.5, 6) / bw, uniform(0.5, 6) / bh, uniform(0, 6.28), uniform(20, 50)});
    struct Spot {
        double x, y, r, amp;
    };
    std::vector<Spot> spots;
    for (int i = 0; i < 12; ++i)
        spots.push_back({uniform(0, bw), uniform(0, bh), uniform(0.03, 0.2) * std::min(bw, bh), uniform(-90, 90)});
    const double cell = std::max(2.0, dpi / 85.0); // the screen's period, pixels
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x) {
            double tone = 125;
            for (const Wave &w : waves)
                tone += w.amp * std::sin(6.2832 * (w.fx * x + w.fy * y) + w.phase);
            for (const Spot &sp : spots) {
                const double dx = (x - sp.x) / sp.r, dy = (y - sp.y) / sp.r;
                tone += sp.amp * std::exp(-(dx * dx + dy * dy));
            }
            tone = std::clamp(tone, 20.0, 230.0);
            uint8_t v;
            if (halftone) {
                // A round dot whose area is the tone's darkness, on a
                // screen turned 45 degrees.
                const double u = (x + y) / (cell * 1.4142), w = (x - y) / (cell * 1.4142);
                const double du = u - std::floor(u) - 0.5, dw = w - std::floor(w) - 0.5;
                const double dark = (230 - tone) / 210;
                v = du * du + dw * dw < dark / 3.1416 ? 20 : 240;
            } else {
                v = uint8_t(std::clamp(tone + int(rng() % 7) - 3, 0.0, 255.0));
            }
            p.px[size_t(by + y) * p.w + size_t(bx + x)] = v;
        }
    return p;
}

/* A row of text as strokes only: a band `heightMm` high from `at` mm
 * (down the page for strokes that stand, across for strokes that lie),
 * its strokes `strokeMm` wide at the places given (mm along the band). */
struct TextBand {
    double at = 0, heightMm = 3;
    std::vector<double> strokes;
};

/* Text rows as scanned at (sx, sy) on a page of paper 240: the strokes of
 * every band stand (`standing`: across the page's rows, cut by a removed
 * column) or lie (cut by a removed row). */
inline Page textPage(int dpi, double wMm, double hMm, double sx, double sy, bool standing,
                     const std::vector<TextBand> &bands, double strokeMm)
{
    Page p;
    p.w = int(wMm * sx * dpi / 25.4);
    p.h = int(hMm * sy * dpi / 25.4);
    p.px.assign(size_t(p.w) * p.h, 240);
    const double k = dpi / 25.4;
    for (const TextBand &b : bands) {
        // The strokes drawn across the whole page, then kept in the band.
        Page strokes = p;
        if (standing)
            drawLines(strokes, b.strokes, {}, strokeMm, sx, sy, dpi);
        else
            drawLines(strokes, {}, b.strokes, strokeMm, sx, sy, dpi);
        const double scale = standing ? sy : sx;
        const int from = std::max(0, int(std::lround(b.at * scale * k)));
        const int to = std::min(standing ? p.h : p.w, int(std::lround((b.at + b.heightMm) * scale * k)));
        for (int a = from; a < to; ++a)
            for (int t = 0; t < (standing ? p.w : p.h); ++t) {
                const size_t at = standing ? size_t(a) * p.w + t : size_t(t) * p.w + a;
                p.px[at] = strokes.px[at];
            }
    }
    return p;
}

/* Text rows a seed draws over a page of `extent` mm along the strokes'
 * run and `length` mm along the rows: bands 3 mm high 6 to 9 mm apart,
 * strokes `least` to `least` + 1.4 mm apart (0.6 mm and more, so that a
 * block holds no column or row clear of ink from its top to its bottom;
 * more where strokes are wide, so that every stroke stands apart). */
inline std::vector<TextBand> textOver(double extent, double length, double least, std::mt19937 &rng)
{
    std::vector<TextBand> bands;
    for (double at = 4 + (rng() % 1000) / 500.0; at < extent - 6; at += 6 + (rng() % 3000) / 1000.0) {
        TextBand b;
        b.at = at;
        for (double x = 3 + (rng() % 1000) / 1000.0; x < length - 3; x += least + (rng() % 1400) / 1000.0)
            b.strokes.push_back(x);
        bands.push_back(b);
    }
    return bands;
}

/* Line positions a seed draws over `extent` mm: 6 to 14 mm apart from 3 mm
 * in, so that lines fall at every phase of the blocks. */
inline std::vector<double> linesOver(double extent, std::mt19937 &rng)
{
    std::vector<double> at;
    for (double x = 3 + (rng() % 1000) / 250.0; x < extent - 3; x += 6 + (rng() % 8000) / 1000.0)
        at.push_back(x);
    return at;
}

/* Centres (pixels, to a tenth) of the dark runs along one row (or one
 * column) of a page: pixels darker than 160, weighted by their darkness. */
inline std::vector<double> linesFound(const Page &p, bool alongRow, int at)
{
    std::vector<double> found;
    const int n = alongRow ? p.w : p.h;
    double weight = 0, sum = 0;
    for (int i = 0; i <= n; ++i) {
        const int v = i < n ? (alongRow ? p.px[size_t(at) * p.w + i] : p.px[size_t(i) * p.w + at]) : 255;
        if (v < 160) {
            weight += 240 - v;
            sum += (240 - v) * (i + 0.5);
        } else if (weight > 0) {
            found.push_back(sum / weight);
            weight = sum = 0;
        }
    }
    return found;
}

} // namespace scaled

#endif /* LUMIVEX_REPAIR_GEOMETRY_TESTS_SCALED_PAGES_H */
