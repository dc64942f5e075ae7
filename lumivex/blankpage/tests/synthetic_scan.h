/*
 * synthetic_scan.h - synthetic scans for the blank-page tests: paper of one
 * level with noise inside a scanner background border, and dark strokes
 * standing for words.
 */
#ifndef LUMIVEX_BLANKPAGE_TESTS_SYNTHETIC_SCAN_H
#define LUMIVEX_BLANKPAGE_TESTS_SYNTHETIC_SCAN_H

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

#include "lumivex/nidata.h"

namespace {

/* A synthetic scan: paper of one level with noise inside a scanner
 * background border, and dark strokes standing for words. */
struct Scan {
    int w, h, channels;
    std::vector<uint8_t> px;

    Scan(int width, int height, int ch) : w(width), h(height), channels(ch), px(size_t(width) * height * ch) {}

    void set(int x, int y, int v)
    {
        for (int c = 0; c < channels; ++c)
            px[(size_t(y) * w + x) * channels + c] = uint8_t(std::clamp(v, 0, 255));
    }
    void fill(int x0, int y0, int x1, int y1, int v)
    {
        for (int y = std::max(y0, 0); y < std::min(y1, h); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, w); ++x)
                set(x, y, v);
    }
    void paper(int level, int noise, int border, int borderLevel, uint32_t seed)
    {
        std::mt19937 rng(seed);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool inBorder = x < border || y < border || x >= w - border || y >= h - border;
                const int base = inBorder ? borderLevel : level;
                set(x, y, base + int(rng() % (2 * noise + 1)) - noise);
            }
    }
    /* A line of "words": short dark strokes of text height. */
    void words(int x0, int y0, int count, int dpi, uint32_t seed)
    {
        std::mt19937 rng(seed);
        const int height = dpi / 10, stroke = std::max(1, dpi / 100);
        int x = x0;
        for (int word = 0; word < count; ++word) {
            const int letters = 3 + int(rng() % 5);
            for (int l = 0; l < letters; ++l) {
                fill(x, y0, x + stroke, y0 + height, 20);                               // stem
                fill(x, y0 + height / 2, x + height / 2, y0 + height / 2 + stroke, 20); // bar
                fill(x + height / 2, y0 + height / 3, x + height / 2 + stroke, y0 + height, 20);
                x += height * 2 / 3;
            }
            x += height;
        }
    }
};

NIDATA pageNi(const Scan &s, int dpi, uint8_t background, uint8_t threshold)
{
    NIDATA ni{};
    ni.InImage.ScanMode = s.channels == 1 ? 2 : 4;
    ni.InImage.BitsPerPixel = uint8_t(8 * s.channels);
    ni.InImage.Pixel = uint32_t(s.w);
    ni.InImage.Line = uint32_t(s.h);
    ni.InImage.XRes = ni.InImage.YRes = uint16_t(dpi);
    ni.InImage.BytesPerLine = uint32_t(s.w * s.channels);
    ni.InImage.BackgroundColor = background;
    ni.OutImage.BlankThreshold = threshold;
    return ni;
}

/* A page of the synthetic tables: size, paper and border, the background
 * colour the record gives, lines of words, and the expected verdict. */
struct PageCase {
    const char *name;
    int w, h, channels, dpi;
    int paperLevel, noise, border, borderLevel;
    uint8_t background;
    int wordLines; // lines of words on the page
    bool blank;
};

void PrintTo(const PageCase &c, std::ostream *os) { *os << c.name; }

/* The page thresholded at 128 into rows of `stride` bytes, 1 = white. */
inline std::vector<uint8_t> packBits(const Scan &g, int stride)
{
    std::vector<uint8_t> packed(size_t(stride) * g.h, 0);
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x)
            if (g.px[size_t(y) * g.w + x] >= 128)
                packed[size_t(y) * stride + x / 8] |= uint8_t(0x80 >> (x % 8));
    return packed;
}

/* A white 1240 x 1754 page (1 bit, 150 dpi, before packing) with 30
 * random black dots and `lines` lines of words from row `firstRow` on. */
inline Scan dottedPage(int lines, int firstRow)
{
    Scan g(1240, 1754, 1);
    g.paper(255, 0, 0, 0, 1);
    std::mt19937 rng(9);
    for (int i = 0; i < 30; ++i)
        g.set(int(rng() % 1240), int(rng() % 1754), 0);
    for (int line = 0; line < lines; ++line)
        g.words(200, firstRow + line * 40, 4, 150, 7 + line);
    return g;
}

} // namespace

#endif /* LUMIVEX_BLANKPAGE_TESTS_SYNTHETIC_SCAN_H */
