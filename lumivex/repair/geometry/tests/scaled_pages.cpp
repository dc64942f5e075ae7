// The drawing of scaled_pages.h: per pixel, in a test support library
// (optimised in the sanitizer builds, where the test sources are not).
#include "scaled_pages.h"

#include <algorithm>
#include <cmath>

namespace scaled {

// Builds gray test pages in memory and measures the lines on them. Most drawing goes through
// drawLines, which darkens whole columns and rows of a page already sized and filled; chart and
// textPage run it on a copy and take back only the area they want, while picturePage computes its
// own tones. Sizes in mm become pixels as mm * scale * dpi / 25.4, cut to whole pixels for the
// page. linesFound goes the other way, from pixels to line centres, which a caller can compare
// with the positions it asked for.
void drawLines(Page &p, const std::vector<double> &across, const std::vector<double> &down, double widthMm, double sx,
               double sy, int dpi, double fromX, double fromY)
{
    const double k = dpi / 25.4;
    auto band = [&](double at, double scale, double from, int n, auto paint) {
        // The position is the line's leading edge, not its centre. At 254 dpi and scale 1, a 0.25
        // mm line at 1 mm runs from 10 to 12.5: columns 10 and 11 get share 1, column 12 gets 0.5.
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
                // Multiplying keeps what is already there, so crossing lines darken each other's
                // pixels: 240 half covered twice goes to 120, then 60.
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

// The seat and lead are plain pixels, not scaled by sx or sy, so the first corner stays put while
// the blocks grow or shrink away from it. At 300 dpi with lead 0, two columns at sx 1 give a width
// of 204 + 737 = 941.
Page chart(int dpi, double sx, double sy, int cols, int rows, int lead)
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

Page ruled(int dpi, double wMm, double hMm, double sx, double sy, const std::vector<double> &across,
           const std::vector<double> &down, double lineMm)
{
    Page p;
    p.w = int(wMm * sx * dpi / 25.4);
    p.h = int(hMm * sy * dpi / 25.4);
    p.px.assign(size_t(p.w) * p.h, 240);
    drawLines(p, across, down, lineMm, sx, sy, dpi);
    return p;
}

// For a given rng state, the order of the draws fixes the page, so adding or moving one changes
// every later value. sx and sy set only the page size; the tones and the screen are laid out in
// page pixels.
Page picturePage(int dpi, double wMm, double hMm, double sx, double sy, bool halftone, std::mt19937 &rng)
{
    Page p;
    p.w = int(wMm * sx * dpi / 25.4);
    p.h = int(hMm * sy * dpi / 25.4);
    p.px.assign(size_t(p.w) * p.h, 240);
    auto uniform = [&](double a, double b) { return a + (b - a) * (rng() % 100001) / 100000.0; };
    // The picture's box, in page pixels: half to nine tenths of each side.
    const int bw = int(p.w * uniform(0.5, 0.9)), bh = int(p.h * uniform(0.5, 0.9));
    // The + 1 lets the box touch the far edge and keeps the divisor above zero.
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
    // At 300 dpi this is about 3.5 pixels; at 100 dpi the floor of 2 applies.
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
                // Offsets from the centre of the dot's cell, in cell units. Tone 125 gives dark
                // 0.5, hence a dot radius of sqrt(0.5 / 3.1416), about 0.4 of a cell.
                const double du = u - std::floor(u) - 0.5, dw = w - std::floor(w) - 0.5;
                const double dark = (230 - tone) / 210;
                v = du * du + dw * dw < dark / 3.1416 ? 20 : 240;
            } else {
                // Noise of -3 to 3 takes one draw per pixel; the halftone branch takes none, so
                // the two kinds leave rng in different states.
                v = uint8_t(std::clamp(tone + int(rng() % 7) - 3, 0.0, 255.0));
            }
            p.px[size_t(by + y) * p.w + size_t(bx + x)] = v;
        }
    return p;
}

Page textPage(int dpi, double wMm, double hMm, double sx, double sy, bool standing, const std::vector<TextBand> &bands,
              double strokeMm)
{
    Page p;
    p.w = int(wMm * sx * dpi / 25.4);
    p.h = int(hMm * sy * dpi / 25.4);
    p.px.assign(size_t(p.w) * p.h, 240);
    const double k = dpi / 25.4;
    for (const TextBand &b : bands) {
        // The strokes drawn across the whole page, then kept in the band.
        Page strokes = p;
        // The copy carries the bands drawn before, but only this band's rows or columns are taken
        // back, so these strokes leave bands elsewhere untouched.
        if (standing)
            drawLines(strokes, b.strokes, {}, strokeMm, sx, sy, dpi);
        else
            drawLines(strokes, {}, b.strokes, strokeMm, sx, sy, dpi);
        // The band's extent scales along the axis it is measured on, while its strokes scale along
        // the other one.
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

// Gives the darkness-weighted mean of each run, pixel centres counting as i + 0.5. Values 40 and
// 140 at pixels 10 and 11 weigh 200 and 100, giving 10.83. The index must lie inside the page, as
// it is not checked.
std::vector<double> linesFound(const Page &p, bool alongRow, int at)
{
    std::vector<double> found;
    const int n = alongRow ? p.w : p.h;
    double weight = 0, sum = 0;
    // One step past the end reads as white, which closes a run touching the page's edge.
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
