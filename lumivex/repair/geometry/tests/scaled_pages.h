/*
 * scaled_pages.h - pages a scanner scaled, drawn from a seed for the
 * magnification tests and figures: the block chart (24 mm blocks, thin
 * dark lines on white, its first corner near the flatbed chart's seat) and
 * a ruled page (thin lines at drawn places), both as scanned at a scale
 * across (sx) and down (sy), and the lines found again in a page. The
 * per-pixel work is in scaled_pages.cpp (library repair_scaled_pages).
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
void drawLines(Page &p, const std::vector<double> &across, const std::vector<double> &down, double widthMm, double sx,
               double sy, int dpi, double fromX = 0, double fromY = 0);

/* The chart of `cols` x `rows` blocks scanned at (sx, sy): its first
 * corner `lead` pixels right of and below the seat, 0.6 block of white
 * past its last lines (the line search must reach them, and the last row
 * and column take their size from the page's end), lines 0.2 mm wide. */
Page chart(int dpi, double sx, double sy, int cols, int rows, int lead);

/* A ruled page as scanned: w x h mm of paper 240 with lines lineMm wide
 * at the true positions given (mm), scaled by (sx, sy). */
Page ruled(int dpi, double wMm, double hMm, double sx, double sy, const std::vector<double> &across,
           const std::vector<double> &down, double lineMm = 0.3);

/* A page of paper 240 as scanned at (sx, sy) holding a picture over most
 * of it: smooth tones (a few broad waves and soft spots, 20 to 230, with
 * the scan's noise of a few levels), or the same tones printed as a
 * halftone (round dots on a screen of about 85 lines an inch, ink 20 on
 * paper 240), drawn from `rng`. */
Page picturePage(int dpi, double wMm, double hMm, double sx, double sy, bool halftone, std::mt19937 &rng);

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
Page textPage(int dpi, double wMm, double hMm, double sx, double sy, bool standing, const std::vector<TextBand> &bands,
              double strokeMm);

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
std::vector<double> linesFound(const Page &p, bool alongRow, int at);

} // namespace scaled

#endif /* LUMIVEX_REPAIR_GEOMETRY_TESTS_SCALED_PAGES_H */
