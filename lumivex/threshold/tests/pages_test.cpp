// Synthetic pages through DoScanEye: white and noisy blank pages of any
// size stay white, text on paper keeps its ink black and its paper white,
// the caller's page is never written, and two pages on two threads give
// what they give one after the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include "lumivex/lvcodes.h"
#include "lumivex/nidata.h"
#include "threshold/dynamic_threshold.h"

namespace {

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

struct Result {
    long result = 0, status = 0;
    NIDATA ni{};
    std::vector<uint8_t> bits;
    bool black(uint32_t x, uint32_t y) const
    {
        return (bits[y * ni.OutImage.BW.BytesPerLine + x / 8] & (0x80 >> (x % 8))) == 0;
    }
};

Result threshold(const GrayPage &page, uint16_t dpi, uint8_t dyThreshold = 20)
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

// Ink grown by margin pixels in both directions (a separable maximum).
std::vector<uint8_t> grow(const GrayPage &page, uint32_t margin)
{
    const int64_t w = page.width, h = page.height, m = margin;
    std::vector<uint8_t> rows(page.ink.size()), out(page.ink.size());
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            uint8_t v = 0;
            for (int64_t d = std::max<int64_t>(0, x - m); d <= std::min(w - 1, x + m) && !v; ++d)
                v = page.ink[y * w + d];
            rows[y * w + x] = v;
        }
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            uint8_t v = 0;
            for (int64_t d = std::max<int64_t>(0, y - m); d <= std::min(h - 1, y + m) && !v; ++d)
                v = rows[d * w + x];
            out[y * w + x] = v;
        }
    return out;
}

Agreement judge(const GrayPage &page, const Result &r, uint32_t margin)
{
    const std::vector<uint8_t> near = grow(page, margin);
    const std::vector<uint8_t> rim = grow(page, 1);
    Agreement a;
    for (uint32_t y = 1; y + 1 < page.height; ++y)
        for (uint32_t x = 1; x + 1 < page.width; ++x) {
            const size_t i = static_cast<size_t>(y) * page.width + x;
            if (page.ink[i]) {
                ++a.inkTotal;
                a.inkBlack += r.black(x, y);
            } else if (!near[i] && !rim[i]) {
                ++a.paperTotal;
                a.paperWhite += !r.black(x, y);
            }
        }
    return a;
}

} // namespace

TEST(DoScanEyePages, WhitePagesOfAnySizeStayWhite)
{
    const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1},   {5, 7},    {17, 23},   {24, 48},
                                                   {31, 57}, {203, 97}, {1001, 61}, {250, 333}};
    for (const uint16_t dpi : {150, 200, 300, 400, 600, 1200})
        for (auto [w, h] : sizes)
            for (const uint8_t paper : {255, 235}) {
                GrayPage page(w, h, paper);
                if (paper != 255)
                    page.noise(6, w * 7 + h);
                const Result r = threshold(page, dpi);
                ASSERT_EQ(r.result, 0) << w << "x" << h << " at " << dpi;
                EXPECT_EQ(+r.ni.OutImage.ImageHeight, h);
                EXPECT_EQ(+r.ni.OutImage.ImageWidth, r.ni.OutImage.BW.BytesPerLine * 8u);
                for (uint32_t y = 0; y < h; ++y)
                    for (uint32_t x = 0; x < w; ++x)
                        ASSERT_FALSE(r.black(x, y)) << w << "x" << h << " paper " << int(paper) << " at " << dpi
                                                    << " dpi, pixel " << x << "," << y;
            }
}

TEST(DoScanEyePages, TextOnPaperKeepsInkAndPaper)
{
    struct Case {
        uint16_t dpi;
        uint32_t width, height, stroke, letter;
    };
    const Case cases[] = {
        {200, 850, 600, 2, 14}, {300, 1270, 700, 3, 21}, {600, 1500, 900, 5, 40}, {1200, 1600, 1100, 9, 80}};
    for (const Case &c : cases) {
        GrayPage page(c.width, c.height, 225);
        page.text(c.stroke, c.letter, 35, c.dpi);
        page.noise(8, c.dpi + 1);
        const Result r = threshold(page, c.dpi);
        ASSERT_EQ(r.result, 0) << c.dpi;
        const Agreement a = judge(page, r, c.stroke + 2);
        ASSERT_GT(a.inkTotal, 5000u);
        ASSERT_GT(a.paperTotal, 100000u);
        EXPECT_GE(a.ink(), 0.97) << c.dpi << " dpi";
        EXPECT_GE(a.paper(), 0.995) << c.dpi << " dpi";
    }
}

TEST(DoScanEyePages, BlankPageWithNoiseAndDarkBorder)
{
    for (const uint16_t dpi : {200, 300, 600}) {
        GrayPage page(900, 1200, 40); // the backing around the sheet
        page.rect(30, 25, 840, 1150, 232, false);
        page.noise(10, dpi);
        const Result r = threshold(page, dpi);
        ASSERT_EQ(r.result, 0);
        uint64_t black = 0, total = 0;
        for (uint32_t y = 60; y < 1140; ++y)
            for (uint32_t x = 60; x < 840; ++x, ++total)
                black += r.black(x, y);
        EXPECT_LE(black, total / 1000) << dpi << " dpi: paper must stay white";
    }
}

TEST(DoScanEyePages, CallersPageIsNeverWritten)
{
    GrayPage page(400, 300, 128); // 128 is the statistics' own mark
    page.text(3, 20, 30, 5);
    page.noise(3, 9);
    const std::vector<uint8_t> before = page.pixels;
    const Result r = threshold(page, 300);
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(page.pixels, before);
}

TEST(DoScanEyePages, RecordDefaultsAndRefusals)
{
    GrayPage page(1001, 80, 230);
    Result r;
    NIDATA &ni = r.ni;
    ni.InImage.ScanMode = 2;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.SamplePerPixel = 1;
    ni.InImage.Pixel = 1001;
    ni.InImage.Line = 80;
    ni.InImage.BytesPerLine = 1001;
    ni.InImage.XRes = 300;
    ni.OutImage.OutMode = 1;
    std::vector<uint8_t> bits(126 * 80, 0);
    long status = 0;
    ASSERT_EQ(DoScanEye(bits.data(), page.pixels.data(), &ni, 80, &status, 0), 0);
    EXPECT_EQ(+ni.OutImage.BW.DyThreshold, 20); // the product default
    EXPECT_EQ(+ni.OutImage.BW.BytesPerLine, 125);
    EXPECT_EQ(+ni.OutImage.ImageWidth, 1000u);

    // Output mode without bit 0: nothing written, the width is the page's.
    NIDATA gray = ni;
    gray.OutImage.OutMode = 2;
    std::vector<uint8_t> untouched(126 * 80, 0x33);
    ASSERT_EQ(DoScanEye(untouched.data(), page.pixels.data(), &gray, 80, &status, 0), 0);
    EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](uint8_t b) { return b == 0x33; }));
    EXPECT_EQ(+gray.OutImage.ImageWidth, 1001u);

    NIDATA four = ni;
    four.InImage.SamplePerPixel = 4;
    EXPECT_EQ(DoScanEye(bits.data(), page.pixels.data(), &four, 80, &status, 0), ERR_NOTSUPPORT);
    EXPECT_EQ(status, SS_BITSUNSUPPORTED);

    NIDATA deep = ni;
    deep.InImage.BitsPerPixel = 16;
    status = 0;
    EXPECT_EQ(DoScanEye(bits.data(), page.pixels.data(), &deep, 80, &status, 0), ERR_NOTSUPPORT);
    EXPECT_EQ(status, SS_BITSUNSUPPORTED);
}

TEST(DoScanEyePages, ColourPagesByFilter)
{
    // Red ink on white: luminance sees it, the red channel does not.
    const uint32_t w = 600, h = 400;
    std::vector<uint8_t> rgb(w * h * 3, 240);
    for (uint32_t y = 100; y < 300; ++y)
        for (uint32_t x = 200; x < 212; ++x) {
            uint8_t *p = &rgb[(y * w + x) * 3];
            p[0] = 230;
            p[1] = 20;
            p[2] = 20;
        }
    for (const uint8_t filter : {0, 1}) {
        NIDATA ni{};
        ni.InImage.ScanMode = 4;
        ni.InImage.BitsPerPixel = 24;
        ni.InImage.SamplePerPixel = 3;
        ni.InImage.Pixel = w;
        ni.InImage.Line = h;
        ni.InImage.BytesPerLine = w * 3;
        ni.InImage.XRes = 300;
        ni.OutImage.OutMode = 1;
        ni.OutImage.BW.DyThreshold = 20;
        ni.OutImage.BW.ColorFilter = filter;
        ni.OutImage.BW.BytesPerLine = w / 8;
        std::vector<uint8_t> bits(w / 8 * h);
        long status = 0;
        ASSERT_EQ(DoScanEye(bits.data(), rgb.data(), &ni, h, &status, 0), 0);
        const bool black = (bits[200 * (w / 8) + 205 / 8] & (0x80 >> (205 % 8))) == 0;
        EXPECT_EQ(black, filter == 0) << "filter " << int(filter);
    }
}

TEST(DoScanEyePages, TwoPagesOnTwoThreads)
{
    GrayPage a(1200, 900, 220), b(800, 1100, 60);
    a.text(3, 21, 40, 1);
    a.noise(6, 2);
    b.rect(100, 100, 600, 900, 210, false);
    b.text(3, 21, 20, 3);
    b.noise(6, 4);
    const Result soloA = threshold(a, 300, 20), soloB = threshold(b, 600, 35);
    Result ta, tb;
    for (int round = 0; round < 3; ++round) {
        std::thread first([&] { ta = threshold(a, 300, 20); });
        std::thread second([&] { tb = threshold(b, 600, 35); });
        first.join();
        second.join();
        EXPECT_EQ(ta.bits, soloA.bits);
        EXPECT_EQ(tb.bits, soloB.bits);
    }
}
