// Synthetic pages through DoScanEye in both bilevel modes: white and noisy
// blank pages of any size stay white, text on paper keeps its ink black and
// its paper white, and the caller's page is never written. Two pages on two
// threads are in threads_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "lumivex/lvcodes.h"
#include "lumivex/nidata.h"
#include "threshold/dynamic_threshold.h"
#include "synthetic_pages.h"
#include "tests/test_seeds.h"

using namespace synthetic;

// Bilevel mode 0 (block threshold) and 10 (region threshold).
constexpr uint8_t kModes[] = {0, 10};

TEST(DoScanEyePages, WhitePagesOfAnySizeStayWhite)
{
    const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1},   {5, 7},    {17, 23},   {20, 20},  {24, 48},
                                                   {31, 57}, {203, 97}, {1001, 61}, {250, 333}};
    for (const uint8_t mode : kModes)
        for (const uint16_t dpi : {150, 200, 300, 400, 600, 1200})
            for (auto [w, h] : sizes)
                for (const uint8_t paper : {255, 235}) {
                    GrayPage page(w, h, paper);
                    if (paper != 255)
                        page.noise(6, w * 7 + h);
                    const Result r = threshold(page, dpi, 20, mode);
                    // Both modes refuse pages below the window of their
                    // resolution (8 pixels below 200 dpi, 20 from 450).
                    const uint32_t window = dpi < 200 ? 8 : dpi < 250 ? 12 : dpi < 350 ? 16 : dpi < 450 ? 18 : 20;
                    if (w < window || h < window) {
                        EXPECT_EQ(r.result, ERR_FAIL) << w << "x" << h << " at " << dpi << " mode " << int(mode);
                        EXPECT_EQ(r.status, SS_ILLEGALDATA);
                        continue;
                    }
                    ASSERT_EQ(r.result, 0) << w << "x" << h << " at " << dpi << " mode " << int(mode);
                    EXPECT_EQ(+r.ni.OutImage.ImageHeight, h);
                    EXPECT_EQ(+r.ni.OutImage.ImageWidth, w);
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
        uint8_t paper, ink;
    };
    const Case cases[] = {{200, 850, 600, 2, 14, 225, 35},   {300, 1270, 700, 3, 21, 225, 35},
                          {600, 1500, 900, 5, 40, 225, 35},  {1200, 1600, 1100, 9, 80, 225, 35},
                          {300, 1270, 700, 3, 21, 200, 110}, {150, 700, 500, 2, 10, 240, 60}};
    for (const Case &c : cases) {
        // One page per case, for both modes.
        GrayPage page(c.width, c.height, c.paper);
        page.text(c.stroke, c.letter, c.ink, c.dpi);
        page.noise(8, c.dpi + 1);
        for (const uint8_t mode : kModes) {
            const Result r = threshold(page, c.dpi, 20, mode);
            ASSERT_EQ(r.result, 0) << c.dpi;
            const Agreement a = judge(page, r, c.stroke + 2);
            ASSERT_GT(a.inkTotal, 5000u);
            ASSERT_GT(a.paperTotal, 100000u);
            EXPECT_GE(a.ink(), 0.97) << c.dpi << " dpi, ink " << int(c.ink) << ", mode " << int(mode);
            EXPECT_GE(a.paper(), 0.995) << c.dpi << " dpi, ink " << int(c.ink) << ", mode " << int(mode);
        }
    }
}

TEST(DoScanEyePages, BlankPageWithNoiseAndDarkBorder)
{
    for (const uint8_t mode : kModes)
        for (const uint16_t dpi : {200, 300, 600}) {
            GrayPage page(900, 1200, 40); // the backing around the sheet
            page.rect(30, 25, 840, 1150, 232, false);
            page.noise(10, dpi);
            const Result r = threshold(page, dpi, 20, mode);
            ASSERT_EQ(r.result, 0);
            uint64_t black = 0, total = 0;
            for (uint32_t y = 60; y < 1140; ++y)
                for (uint32_t x = 60; x < 840; ++x, ++total)
                    black += r.black(x, y);
            EXPECT_LE(black, total / 1000) << dpi << " dpi, mode " << int(mode) << ": paper must stay white";
        }
}

TEST(DoScanEyePages, CallersPageIsNeverWritten)
{
    GrayPage page(400, 300, 128); // 128 is the statistics' own mark
    page.text(3, 20, 30, 5);
    page.noise(3, 9);
    const std::vector<uint8_t> before = page.pixels;
    for (const uint8_t mode : kModes)
        for (const uint16_t dpi : {150, 300}) {
            const Result r = threshold(page, dpi, 20, mode);
            ASSERT_EQ(r.result, 0);
            EXPECT_EQ(page.pixels, before) << "mode " << int(mode);
        }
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
    // Rows hold the whole page: its last column too.
    EXPECT_EQ(+ni.OutImage.BW.BytesPerLine, 126);
    EXPECT_EQ(+ni.OutImage.ImageWidth, 1001u);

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

namespace {

// A page of marks drawn from a seed: bars across or down the page of one
// period, width and ink level on light paper, shifted by a phase; or a
// page that is all ink (solid black, an even dark gray).
struct MarkedPage {
    GrayPage page;
    uint16_t dpi;
    std::string what;
};

MarkedPage markedPage(uint32_t seed, int phaseShift)
{
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const uint16_t dpis[] = {150, 200, 300, 400, 600};
    const uint16_t dpi = dpis[pick(0, 4)];
    const uint32_t w = static_cast<uint32_t>(pick(120, 700)), h = static_cast<uint32_t>(pick(120, 500));
    const int kind = pick(0, 9);
    if (kind == 0) {
        // An even page of ink: black to dark gray.
        const uint8_t level = static_cast<uint8_t>(pick(0, 90));
        GrayPage page(w, h, level);
        page.rect(0, 0, w, h, level, true);
        page.noise(pick(0, 4), seed);
        return {page, dpi,
                std::to_string(w) + " x " + std::to_string(h) + " at " + std::to_string(dpi) + " dpi, even ink " +
                    std::to_string(level)};
    }
    const int period = pick(2, 48), bar = pick(1, std::max(1, period / 2));
    const int phase = (pick(0, period - 1) + phaseShift) % period;
    const uint8_t paper = static_cast<uint8_t>(pick(180, 250)), ink = static_cast<uint8_t>(pick(0, 80));
    const bool across = pick(0, 1) == 0;
    GrayPage page(w, h, paper);
    const uint32_t n = across ? h : w;
    for (uint32_t i = 0; i < n; ++i)
        if ((static_cast<int>(i) + phase) % period < bar) {
            if (across)
                page.rect(0, i, w, 1, ink, true);
            else
                page.rect(i, 0, 1, h, ink, true);
        }
    page.noise(pick(0, 4), seed);
    return {page, dpi,
            std::to_string(w) + " x " + std::to_string(h) + " at " + std::to_string(dpi) + " dpi, " +
                std::string(across ? "rows" : "columns") + " of " + std::to_string(bar) + " in " + std::to_string(period) +
                " at phase " + std::to_string(phase) + ", ink " + std::to_string(ink) + " on " +
                std::to_string(paper)};
}

double inkKept(const GrayPage &page, const Result &r)
{
    uint64_t ink = 0, kept = 0;
    for (uint32_t y = 0; y < page.height; ++y)
        for (uint32_t x = 0; x < page.width; ++x)
            if (page.ink[y * page.width + x] != 0) {
                ++ink;
                kept += r.black(x, y) ? 1 : 0;
            }
    return static_cast<double>(kept) / std::max<uint64_t>(ink, 1);
}

} // namespace

// The default threshold (mode 0, the product's contrast step) on pages of
// marks, each in two phases one pixel apart: no marked page comes back all
// white, and where the marks fall on the page's sampling grid does not
// decide what is kept. MRZ_TEST_SEEDS runs fresh seeds.
TEST(DoScanEyePages, MarksAreKeptWhereverTheyFall)
{
    for (const uint32_t seed : lvtest::testSeeds({11, 12, 13, 14, 15, 16, 17, 18})) {
        double kept[2] = {};
        std::string what[2];
        for (const int shift : {0, 1}) {
            const MarkedPage m = markedPage(seed, shift);
            what[shift] = m.what;
            const Result r = threshold(m.page, m.dpi, 0, 0);
            ASSERT_EQ(r.result, 0) << "seed " << seed << ": " << m.what;
            kept[shift] = inkKept(m.page, r);
        }
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + what[0] + " / " + what[1]);
        EXPECT_GE(kept[0], 0.9);
        EXPECT_GE(kept[1], 0.9);
        EXPECT_LE(std::abs(kept[0] - kept[1]), 0.05);
    }
}

// The pages the default threshold used to turn white: bars of 20 on paper
// 235 whose phase put every sample on ink, and pages of ink alone.
TEST(DoScanEyePages, BarsAndEvenInkAreNotTurnedWhite)
{
    struct Case {
        int period, bar, phase;
        uint8_t ink, paper;
    };
    const Case cases[] = {{6, 3, 0, 20, 235}, {6, 3, 3, 20, 235}, {12, 6, 0, 20, 235}, {12, 6, 1, 20, 235},
                          {0, 0, 0, 0, 0},    {0, 0, 0, 60, 60}};
    for (const uint16_t dpi : {200, 300})
        for (const Case &c : cases) {
            GrayPage page(600, 400, c.paper);
            for (uint32_t x = 0; x < page.width; ++x)
                if (c.period == 0 || (static_cast<int>(x) + c.phase) % c.period < c.bar)
                    page.rect(x, 0, 1, page.height, c.ink, true);
            const Result r = threshold(page, dpi, 0, 0);
            ASSERT_EQ(r.result, 0);
            EXPECT_EQ(inkKept(page, r), 1.0) << "period " << c.period << " phase " << c.phase << " ink "
                                             << int(c.ink) << " at " << dpi << " dpi";
        }
}

// Pages without an edge, drawn from seeds: one level anywhere from black to
// white (most of them near the cut), any size and resolution, with or
// without noise too faint to mark an edge. Neither mode has anything to
// compare such a page with but the page itself: both cut it at 128 as it
// was scanned, every pixel, and so agree.
TEST(DoScanEyePages, PagesWithoutAnEdgeAreCutAt128InBothModes)
{
    for (const uint32_t seed : lvtest::testSeeds({1, 2, 3, 4, 5, 6, 7, 8}))
        for (const uint8_t mode : kModes) {
            std::mt19937 rng(seed);
            auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
            const uint16_t dpis[] = {150, 200, 300, 400, 600};
            const uint16_t dpi = dpis[pick(0, 4)];
            const uint32_t w = static_cast<uint32_t>(pick(40, 900)), h = static_cast<uint32_t>(pick(40, 900));
            const int level = pick(0, 3) == 0 ? pick(0, 255) : pick(85, 135);
            const int noise = pick(0, 3);
            GrayPage page(w, h, static_cast<uint8_t>(level));
            if (noise > 0)
                page.noise(noise, seed);
            const Result r = threshold(page, dpi, 20, mode);
            const std::string what = "seed " + std::to_string(seed) + ": " + std::to_string(w) + " x " +
                                     std::to_string(h) + " at " + std::to_string(dpi) + " dpi, level " +
                                     std::to_string(level) + ", noise " + std::to_string(noise) + ", mode " +
                                     std::to_string(mode);
            ASSERT_EQ(r.result, 0) << what;
            uint64_t wrong = 0;
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    wrong += r.black(x, y) != (page.pixels[size_t{y} * w + x] < 128);
            EXPECT_EQ(wrong, 0u) << what;
        }
}
