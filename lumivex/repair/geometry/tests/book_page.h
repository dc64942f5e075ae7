/*
 * book_page.h - a synthetic open book for the tests: two pages of paper
 * with a binding shadow darkening towards a vertical gutter and text
 * lines drawn as dark bars that bend towards the gutter, and its image
 * record.
 */
#ifndef LUMIVEX_REPAIR_GEOMETRY_TESTS_BOOK_PAGE_H
#define LUMIVEX_REPAIR_GEOMETRY_TESTS_BOOK_PAGE_H

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "lumivex/lumivex.h"

namespace geotest {

struct BookPage {
    int width = 0, height = 0, channels = 1, dpi = 0;
    int gutter = 0;      // column of the binding line
    int shadowReach = 0; // columns the shadow spans on either side
    int paper = 220;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> ink; // 1 where text was drawn
    uint8_t gray(int x, int y) const { return pixels[(size_t(y) * width + x) * channels]; }
};

/* Paper level at distance d from the gutter: falls linearly to 90. */
inline int shadowLevel(const BookPage &p, int d)
{
    if (d >= p.shadowReach)
        return p.paper;
    return 90 + (p.paper - 90) * d / p.shadowReach;
}

/* Row of text line `baseline` at column x: bends by up to `bend` rows as
 * the line nears the gutter. */
inline int curvedRow(const BookPage &p, int baseline, int x, int bend)
{
    const double t = 1.0 - std::min(1.0, std::abs(x - p.gutter) / (p.width / 2.0));
    return baseline + static_cast<int>(std::lround(bend * t * t));
}

inline BookPage makeBook(int dpi, int channels, bool withGutter = true)
{
    BookPage p;
    p.dpi = dpi;
    p.channels = channels;
    p.width = dpi * 6;
    p.height = dpi * 5;
    p.gutter = p.width / 2 + dpi / 10;
    p.shadowReach = dpi * 2 / 3;
    p.pixels.assign(size_t(p.width) * p.height * channels, 0);
    p.ink.assign(size_t(p.width) * p.height, 0);
    const int line = std::max(2, dpi / 40);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const int v = withGutter ? shadowLevel(p, std::abs(x - p.gutter)) : p.paper;
            for (int c = 0; c < channels; ++c)
                p.pixels[(size_t(y) * p.width + x) * channels + c] = uint8_t(v - (channels == 3 && c == 2 ? 12 : 0));
        }
    }
    // Text: words on lines every 1/4 inch, leaving a margin and the gutter free.
    for (int base = p.height / 8; base < p.height * 7 / 8; base += dpi / 4) {
        for (int x = p.width / 12; x < p.width * 11 / 12; ++x) {
            if (std::abs(x - p.gutter) < p.width / 12 || (x / (dpi / 3)) % 4 == 3)
                continue;
            const int row = curvedRow(p, base, x, dpi / 8);
            for (int y = row - line; y <= row; ++y) {
                p.ink[size_t(y) * p.width + x] = 1;
                for (int c = 0; c < channels; ++c)
                    p.pixels[(size_t(y) * p.width + x) * channels + c] = 40;
            }
        }
    }
    return p;
}

/* The image record of the page as the exports take it: gray or colour,
 * 8 bits a sample, rows of its width, at its resolution. */
inline NIDATA bookRecord(const BookPage &p)
{
    NIDATA ni{};
    ni.InImage.ScanMode = p.channels == 3 ? 4 : 2;
    ni.InImage.BitsPerPixel = uint8_t(8 * p.channels);
    ni.InImage.Pixel = uint32_t(p.width);
    ni.InImage.Line = uint32_t(p.height);
    ni.InImage.BytesPerLine = uint32_t(p.width * p.channels);
    ni.InImage.XRes = ni.InImage.YRes = uint16_t(p.dpi);
    return ni;
}

} // namespace geotest

#endif /* LUMIVEX_REPAIR_GEOMETRY_TESTS_BOOK_PAGE_H */
