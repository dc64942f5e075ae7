/*
 * synthetic_pages.h - pages drawn by the tests of the dynamic threshold and
 * how their results are judged.
 *
 *   GrayPage    an 8-bit page with the mask of the ink drawn on it
 *   dashes      a page of more regions than the region tables hold
 *   Result      DoScanEye's result, status, record and bits
 *   threshold   a gray page through DoScanEye (bilevel mode 0 or 10)
 *   judge       share of ink that came out black and of paper white
 */
#ifndef LUMIVEX_THRESHOLD_TESTS_SYNTHETIC_PAGES_H
#define LUMIVEX_THRESHOLD_TESTS_SYNTHETIC_PAGES_H

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "lumivex/nidata.h"
#include "threshold/dynamic_threshold.h"

namespace synthetic {

struct GrayPage {
    uint32_t width, height;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> ink; // 1 where a stroke was drawn
    GrayPage(uint32_t w, uint32_t h, uint8_t paper) : width(w), height(h), pixels(w * h, paper), ink(w * h, 0) {}
    void noise(int amplitude, uint32_t seed)
    {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> d(-amplitude, amplitude);
        for (uint8_t &p : pixels)
            p = static_cast<uint8_t>(std::clamp(p + d(rng), 0, 255));
    }
    void rect(uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, uint8_t level, bool isInk)
    {
        for (uint32_t y = y0; y < std::min(y0 + h, height); ++y)
            for (uint32_t x = x0; x < std::min(x0 + w, width); ++x) {
                pixels[y * width + x] = level;
                ink[y * width + x] = isInk;
            }
    }
    // Lines of text: strokes of the given width and letter-like gaps.
    void text(uint32_t stroke, uint32_t letter, uint8_t level, uint32_t seed)
    {
        std::mt19937 rng(seed);
        const uint32_t lineHeight = 3 * letter;
        for (uint32_t y = height / 8; y + letter < height - height / 8; y += lineHeight)
            for (uint32_t x = width / 10; x + letter < width - width / 10; x += letter + letter / 2) {
                if (rng() % 5 == 0)
                    continue;                                              // a space
                rect(x, y, stroke, letter, level, true);                   // stem
                rect(x, y + letter - stroke, letter, stroke, level, true); // foot
                if (rng() % 2)
                    rect(x, y, letter, stroke, level, true); // bar
            }
    }
};

// Dashes of 6 x 2 pixels, 8 pixels apart in a row and 4 between rows: at
// 150 dpi each is a region of its own, more than the region tables hold. Like every page
// here it carries the noise of a scan: on noise-free pages the levels fall
// on single histogram bins.
inline GrayPage dashes(uint32_t w, uint32_t h)
{
    GrayPage page(w, h, 235);
    for (uint32_t y = 8; y + 10 < h; y += 4)
        for (uint32_t x = 8; x + 14 < w; x += 8)
            page.rect(x, y, 6, 2, 30, true);
    page.noise(6, 21);
    return page;
}

struct Result {
    long result = 0, status = 0;
    NIDATA ni{};
    std::vector<uint8_t> bits;
    bool black(uint32_t x, uint32_t y) const
    {
        return (bits[y * ni.OutImage.BW.BytesPerLine + x / 8] & (0x80 >> (x % 8))) == 0;
    }
};

inline Result threshold(const GrayPage &page, uint16_t dpi, uint8_t dyThreshold = 20, uint8_t mode = 0)
{
    Result r;
    NIDATA &ni = r.ni;
    ni.InImage.ScanMode = 2;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.SamplePerPixel = 1;
    ni.InImage.Pixel = page.width;
    ni.InImage.Line = page.height;
    ni.InImage.BytesPerLine = page.width;
    ni.InImage.XRes = ni.InImage.YRes = dpi;
    ni.OutImage.OutMode = 1;
    ni.OutImage.BW.DyThreshold = dyThreshold;
    ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>((page.width + 7) / 8);
    ni.OutImage.BW.BackgroundColor = 255;
    ni.OutImage.BW.Mode = mode;
    r.bits.assign(static_cast<size_t>(ni.OutImage.BW.BytesPerLine) * page.height, 0x5A);
    r.result = DoScanEye(r.bits.data(), page.pixels.data(), &ni, page.height, &r.status, 0);
    return r;
}

// Share of ink pixels (strokes have sharp edges here) that came out
// black, and of paper pixels (more than margin pixels from any ink) white.
struct Agreement {
    uint64_t inkTotal = 0, inkBlack = 0, paperTotal = 0, paperWhite = 0;
    double ink() const { return static_cast<double>(inkBlack) / std::max<uint64_t>(inkTotal, 1); }
    double paper() const { return static_cast<double>(paperWhite) / std::max<uint64_t>(paperTotal, 1); }
};

// Ink grown by margin pixels in both directions (a separable maximum, each
// pass a running count of the ink in its window, so that wide margins on
// large pages stay cheap).
inline std::vector<uint8_t> grow(const GrayPage &page, uint32_t margin)
{
    const int64_t w = page.width, h = page.height, m = margin;
    std::vector<uint8_t> rows(page.ink.size()), out(page.ink.size());
    if (out.empty())
        return out;
    // Marks sample i of a line of n samples (stride apart) when any of
    // samples i - m .. i + m holds ink.
    auto pass = [m](const uint8_t *in, uint8_t *marked, int64_t n, int64_t stride) {
        int64_t count = 0;
        for (int64_t i = 0; i < std::min(n, m); ++i)
            count += in[i * stride] != 0;
        for (int64_t i = 0; i < n; ++i) {
            if (i + m < n)
                count += in[(i + m) * stride] != 0;
            if (i - m - 1 >= 0)
                count -= in[(i - m - 1) * stride] != 0;
            marked[i * stride] = count > 0;
        }
    };
    for (int64_t y = 0; y < h; ++y)
        pass(&page.ink[size_t(y * w)], &rows[size_t(y * w)], w, 1);
    for (int64_t x = 0; x < w; ++x)
        pass(&rows[size_t(x)], &out[size_t(x)], h, w);
    return out;
}

inline Agreement judge(const GrayPage &page, const Result &r, uint32_t margin)
{
    // Paper lies outside the margin and outside the one-pixel rim: outside
    // the wider of the two.
    const std::vector<uint8_t> near = grow(page, std::max<uint32_t>(margin, 1));
    Agreement a;
    for (uint32_t y = 1; y + 1 < page.height; ++y)
        for (uint32_t x = 1; x + 1 < page.width; ++x) {
            const size_t i = static_cast<size_t>(y) * page.width + x;
            if (page.ink[i]) {
                ++a.inkTotal;
                a.inkBlack += r.black(x, y);
            } else if (!near[i]) {
                ++a.paperTotal;
                a.paperWhite += !r.black(x, y);
            }
        }
    return a;
}

} // namespace synthetic

#endif /* LUMIVEX_THRESHOLD_TESTS_SYNTHETIC_PAGES_H */
