// Dark borders: the one-side erosion's worked cases, the page-level
// threshold rules, and whole pages with dark and torn bands.
#include "cropdeskew/detection/dark_border.h"
#include "cropdeskew/detection/dark_border_side.h"
#include "cropdeskew/detection/fixed_size.h"
#include "synthetic_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A one-channel image and its top side as the erosion sees it.
struct GrayImage {
    int width, height;
    std::vector<uint8_t> px;
    GrayImage(int w, int h, uint8_t v) : width(w), height(h), px(size_t(w) * h, v) {}
    uint8_t &at(int x, int y) { return px[size_t(y) * width + x]; }
    // Dark band from the top edge: depth per column.
    void band(int from, int to, int depth, uint8_t v = 30)
    {
        for (int x = from; x < to; ++x)
            for (int y = 0; y < depth; ++y)
                at(x, y) = v;
    }
};

const int kGrayOrder[3] = {0, 0, 0};

int erodeTop(GrayImage &img, int res, double width, const int32_t *limit = nullptr, int hasIR = 0, int disable = 0)
{
    DarkBorderSide side;
    side.nIsHorizontalSide = 1;
    side.nHasIR = hasIR;
    side.pnBorderLimit = limit;
    side.nDisableBorderDetect = disable;
    side.pImage = img.px.data();
    side.nChannels = 1;
    side.pnChannelOrder = kGrayOrder;
    side.nCount = img.width;
    side.nStepAlong = 1;
    side.nDirection = 1;
    side.nStepAcross = img.width;
    side.nDepthLimit = img.height;
    return cdcErodeDarkBorderIndep(side, darkBorderLengths(width, res, res), nullptr, 104);
}

// Rows painted from the top around column x: the deepest changed row of
// columns x..x+19, plus one (the noise leaves a painted pixel equal to
// the paper with odds of 1 in 13, never in twenty columns at once).
int painted(GrayImage &img, const std::vector<uint8_t> &before, int x)
{
    int deepest = 0;
    for (int c = x; c < x + 20; ++c)
        for (int y = 0; y < img.height; ++y)
            if (img.at(c, y) != before[size_t(y) * img.width + c])
                deepest = std::max(deepest, y + 1);
    return deepest;
}

} // namespace

TEST(DarkBorderSide, LengthsAtTwoHundredDpi)
{
    const DarkBorderLengths l = darkBorderLengths(0.7, 200, 300);
    EXPECT_EQ(l.nMarginDepth, 150); // 0.5 inch across at 300 dpi
    EXPECT_EQ(l.nMarginAlong, 100);
    EXPECT_EQ(l.nRunLimit, 3);
    EXPECT_EQ(l.nProbeStep, 2);
    EXPECT_EQ(l.nDepthStep, 8);
    EXPECT_EQ(l.nMinSegment, 42);
    EXPECT_EQ(l.nMinRun, 200);
    EXPECT_EQ(darkBorderLengths(0.001, 200, 200).nMarginDepth, 4);
    EXPECT_EQ(darkBorderLengths(0.001, 40, 40).nProbeStep, 1);
}

TEST(DarkBorderSide, UniformBandIsPaintedOneDeeperWithWhiteNoise)
{
    // 20 dark rows on white, 200 dpi: the search stops at the first white
    // row (A 22), the end chains cover the side (D 23) and 24 rows take
    // white with noise of -6..+6 clamped at 255.
    GrayImage img(400, 300, 255);
    img.band(0, 400, 20);
    ASSERT_EQ(erodeTop(img, 200, 0.2), 1);
    int lowest = 255;
    for (int x = 0; x < img.width; ++x) {
        for (int y = 0; y < 24; ++y)
            lowest = std::min<int>(lowest, img.at(x, y));
        ASSERT_EQ(img.at(x, 24), 255);
    }
    EXPECT_GE(lowest, 249);
    EXPECT_LT(lowest, 255); // the noise is there
}

TEST(DarkBorderSide, DisabledSearchWithoutLimitsChangesNothing)
{
    GrayImage img(400, 300, 255);
    img.band(0, 400, 20);
    const std::vector<uint8_t> before = img.px;
    ASSERT_EQ(erodeTop(img, 200, 0.2, nullptr, 0, 1), 1);
    EXPECT_EQ(img.px, before);
}

TEST(DarkBorderSide, InfraredLimitDecidesTheDepth)
{
    // The band is 20 deep, but the infrared image says 10 pixels lie
    // outside the document: 11 + 1 rows are painted.
    GrayImage img(400, 300, 240);
    img.band(0, 400, 20);
    const std::vector<uint8_t> before = img.px;
    std::vector<int32_t> limit(400, 10);
    ASSERT_EQ(erodeTop(img, 200, 0.2, limit.data(), 1), 1);
    EXPECT_EQ(painted(img, before, 200), 12);
    EXPECT_LT(img.at(200, 12), 100);
}

TEST(DarkBorderSide, NarrowBumpFollowsItsFlanks)
{
    // Depth 10 along the side, a 0.1 inch bump of depth 40 in the middle:
    // the profile there becomes 10 (11 rows painted), the dark rows below
    // stay.
    GrayImage img(600, 300, 240);
    img.band(0, 600, 8);
    img.band(290, 310, 38);
    const std::vector<uint8_t> before = img.px;
    ASSERT_EQ(erodeTop(img, 200, 0.2), 1);
    EXPECT_EQ(painted(img, before, 290), 11);
    EXPECT_LT(img.at(300, 11), 100);
    EXPECT_LT(img.at(300, 37), 100);
    EXPECT_EQ(painted(img, before, 100), 12);
}

TEST(DarkBorderSide, ShortInnerStretchIsDroppedButKeptAtTheEnds)
{
    GrayImage middle(600, 300, 240);
    middle.band(250, 350, 10);
    const std::vector<uint8_t> before = middle.px;
    ASSERT_EQ(erodeTop(middle, 200, 0.2), 1);
    EXPECT_EQ(middle.px, before);

    GrayImage end(600, 300, 240);
    end.band(0, 100, 10);
    const std::vector<uint8_t> endBefore = end.px;
    ASSERT_EQ(erodeTop(end, 200, 0.2), 1);
    EXPECT_EQ(painted(end, endBefore, 40), 14); // A 12, D 13
}

TEST(DarkBorderSide, StrongHueStopsTheSearch)
{
    // A colour band of gray 30, 20 rows deep; a red row at depth 10 ends
    // the search there (A 12, 14 rows painted) instead of at the white.
    const int w = 400, h = 300;
    auto run = [&](bool red) {
        std::vector<uint8_t> px(size_t(w) * h * 3, 240);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t *p = &px[(size_t(y) * w + x) * 3];
                p[0] = p[1] = p[2] = 30;
                if (red && y == 10) {
                    p[0] = 200;
                    p[1] = p[2] = 0;
                }
            }
        const int order[3] = {0, 1, 2};
        const DarkBorderTables tables = buildDarkBorderTables(true);
        DarkBorderSide side;
        side.nIsHorizontalSide = 1;
        side.pImage = px.data();
        side.nChannels = 3;
        side.pnChannelOrder = order;
        side.nCount = w;
        side.nStepAlong = 3;
        side.nStepAcross = w * 3;
        side.nDepthLimit = h;
        const std::vector<uint8_t> before = px;
        EXPECT_EQ(cdcErodeDarkBorderIndep(side, darkBorderLengths(0.2, 200, 200), &tables, 104), 1);
        int deepest = 0;
        for (int x = 200; x < 220; ++x)
            for (int y = 0; y < h; ++y)
                for (int c = 0; c < 3; ++c)
                    if (px[(size_t(y) * w + x) * 3 + c] != before[(size_t(y) * w + x) * 3 + c])
                        deepest = std::max(deepest, y + 1);
        return deepest;
    };
    EXPECT_EQ(run(false), 24);
    EXPECT_EQ(run(true), 14);
}

TEST(DarkBorderSide, RefusesMissingArguments)
{
    GrayImage img(400, 300, 255);
    DarkBorderSide side;
    side.pImage = img.px.data();
    side.nCount = 400;
    side.nDepthLimit = 300;
    side.nStepAlong = 1;
    side.nStepAcross = 400;
    EXPECT_EQ(cdcErodeDarkBorderIndep(side, darkBorderLengths(0.2, 200, 200), nullptr, 104), -2); // no order
    side.pnChannelOrder = kGrayOrder;
    side.nChannels = 3;
    EXPECT_EQ(cdcErodeDarkBorderIndep(side, darkBorderLengths(0.2, 200, 200), nullptr, 104), -2); // no tables
    side.nDepthLimit = 20; // too shallow for the lengths: nothing to do
    EXPECT_EQ(cdcErodeDarkBorderIndep(side, darkBorderLengths(0.2, 200, 200), nullptr, 104), 1);
}

TEST(DarkBorderRuns, InfraredAndMarkerRuns)
{
    std::vector<uint8_t> ir(10, 176);
    int32_t run[2] = {0, 3};
    ASSERT_EQ(cdcDetectOutOfIRImage(run, ir.data(), 1, 5, 0, 1), 1);
    EXPECT_EQ(run[0], 5);
    ir[0] = 175;
    run[0] = 2;
    ASSERT_EQ(cdcDetectOutOfIRImage(run, ir.data(), 1, 5, 0, 1), 1);
    EXPECT_EQ(run[0], 2);
    EXPECT_EQ(cdcDetectOutOfIRImage(nullptr, ir.data(), 1, 5, 0, 1), -2);

    // Marker 0x80 counts 0x80..0xFE with bit 7 and stops at 255.
    const uint8_t line[] = {0x80, 0xC1, 0xFE, 0xFF, 0x80};
    int32_t r = 0;
    ASSERT_EQ(cdcDetectOutOfImage(&r, line, 1, 5, 0, 1, 0x80), 1);
    EXPECT_EQ(r, 3);
    const uint8_t zeros[] = {0, 0, 1, 0};
    r = 0;
    ASSERT_EQ(cdcDetectOutOfImage(&r, zeros, 1, 4, 0, 1, 0), 1);
    EXPECT_EQ(r, 2);
    const uint8_t odd[] = {1, 3, 255, 1};
    r = 0;
    ASSERT_EQ(cdcDetectOutOfImage(&r, odd, 1, 4, 0, 1, 1), 1);
    EXPECT_EQ(r, 2);
}

TEST(DarkBorderPage, ThresholdAndMixedTextureRules)
{
    using lv::cdc::ColourRecordSummary;
    const ColourRecordSummary paper200{200, 200, 200, 80, 100, 200, 128, 128, 50, 128, 128};
    const ColourRecordSummary paper255{255, 255, 255, 80, 100, 255, 128, 128, 50, 128, 128};
    struct Case {
        ColourRecordSummary first;
        double factor;
        int getBg, scannerBg, threshold;
    } cases[] = {
        {paper200, 1.0, 0, 0, 130},   // round(0.65 x 200); the range's low end is too dark to count
        {paper255, 1.615, 0, 0, 192}, // limited to 192
        {paper200, 1.0, 1, 120, 138}, // near a bright backing: just above it
        {paper200, 1.0, 1, 95, 130},  // backing of 95 is not bright
    };
    for (const Case &c : cases) {
        const auto v = lv::cdc::judgeColours(&c.first, 1, false, c.factor, c.getBg, c.scannerBg, false);
        EXPECT_TRUE(v.thresholdSet);
        EXPECT_EQ(v.threshold, c.threshold) << c.factor << " " << c.scannerBg;
        EXPECT_FALSE(v.mixed);
    }
    // The range's low end gives round(0.95 Y2) when it is the smaller one.
    ColourRecordSummary pale = paper200;
    pale.lowL = 120;
    EXPECT_EQ(lv::cdc::judgeColours(&pale, 1, false, 1.0, 0, 0, false).threshold, 114);
    // A given threshold is never replaced.
    EXPECT_FALSE(lv::cdc::judgeColours(&paper200, 1, false, 1.0, 0, 0, true).thresholdSet);

    // Mixed texture: 40 % of neutral dark, or many chromatic colours.
    const ColourRecordSummary black{20, 20, 20, 40, 100, 20, 128, 128, 10, 128, 128};
    const ColourRecordSummary red{200, 30, 30, 6, 300, 90, 100, 200, 60, 90, 180};
    std::vector<ColourRecordSummary> page = {paper200, black};
    EXPECT_TRUE(lv::cdc::judgeColours(page.data(), 2, false, 1.0, 0, 0, false).mixed);
    page = {paper200, red, red, red};
    EXPECT_FALSE(lv::cdc::judgeColours(page.data(), 4, false, 1.0, 0, 0, false).mixed);
    EXPECT_TRUE(lv::cdc::judgeColours(page.data(), 4, true, 1.0, 0, 0, false).mixed); // small: 3 and 15 %
}

TEST(DarkBorderPage, RefusalsAndSizeRules)
{
    const int sides[4] = {1, 1, 1, 1};
    std::vector<uint8_t> img(1200 * 900, 255);
    struct Case {
        int bits, w, h, res;
        const int *sides;
        int result;
    } cases[] = {
        {1, 990, 630, 300, sides, 1},    // black and white: nothing to do
        {16, 990, 630, 300, sides, -4},  // 16 bits
        {8, 990, 630, 300, nullptr, -2}, // no side flags
        {8, 990, 630, 300, sides, 2},    // 3.3 x 2.1 inch card
        {8, 300, 300, 40, sides, 2},     // 40 dpi counts as 200: a 1.5 inch card
        {8, 100, 100, 300, sides, 2},    // under 0.8 inch
    };
    for (const Case &c : cases) {
        const std::vector<uint8_t> before = img;
        DarkBorderRequest req;
        req.pnDoErodeSide = c.sides;
        req.dWidthT = req.dWidthL = req.dWidthR = req.dWidthB = 0.2;
        req.nBitsPerChannel = c.bits;
        EXPECT_EQ(cdcErodeDarkBorder({img.data(), c.w, c.h, c.w, c.bits, 0, c.res, c.res}, req), c.result)
            << c.bits << " " << c.w << "x" << c.h;
        EXPECT_EQ(img, before);
    }
}

TEST(DarkBorderPage, StripColoursDecideWhetherASideIsSearched)
{
    std::vector<uint8_t> dark(1654 * 100, 20), white(1654 * 100, 240);
    int flag = -1;
    ASSERT_EQ(cdcDetectDarkBorder(&flag, dark.data(), 8, 1, 0, 1654, 100, 1654, 200, 200), 1);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(cdcDetectDarkBorder(&flag, white.data(), 8, 1, 0, 1654, 100, 1654, 200, 200), 1);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(cdcDetectDarkBorder(&flag, white.data(), 8, 1, 0, 20, 20, 1654, 200, 200), 2);
    EXPECT_EQ(cdcDetectDarkBorder(&flag, white.data(), 8, 2, 0, 1654, 100, 1654, 200, 200), -2);
    EXPECT_EQ(cdcDetectDarkBorder(&flag, white.data(), 8, 1, 0, 1654, 100, 1654, 40, 200), -4);
}

TEST(DarkBorderPage, DarkAndTornBandsAreGoneFromACroppedPage)
{
    // A cropped 300-dpi colour page (6 x 7 inches, the smallest the erosion
    // takes as a large page) with text, keeping a dark band of the backing:
    // 30 pixels on the left, 24 on top, and a torn bottom edge whose band is
    // 10..40 pixels deep.
    const int dpi = 300, w = 6 * dpi, h = 7 * dpi, ch = 3;
    std::vector<uint8_t> px(size_t(w) * h * ch, 245);
    auto set = [&](int x, int y, uint8_t v) {
        uint8_t *p = &px[(size_t(y) * w + x) * ch];
        p[0] = p[1] = p[2] = v;
    };
    for (int y = 300; y < h - 300; y += 60)
        for (int x = 400; x < w - 400; ++x)
            if ((x / 37) % 5 != 0)
                for (int t = 0; t < 12; ++t)
                    set(x, y + t, 25);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 30; ++x)
            set(x, y, 35);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < w; ++x)
            set(x, y, 35);
    for (int x = 0; x < w; ++x) {
        const int depth = 10 + int(15 + 15 * std::sin(x / 40.0));
        for (int y = h - depth; y < h; ++y)
            set(x, y, 35);
    }
    ASSERT_GE(croppage::darkBand(px, w, h, ch), 24);
    const int sides[4] = {1, 1, 1, 1};
    for (int strong : {0, 1}) {
        std::vector<uint8_t> page = px;
        DarkBorderRequest req;
        req.nAdaptiveMode = 1;
        req.nDoStrongDetect = strong;
        req.pnDoErodeSide = sides;
        req.dWidthT = req.dWidthL = req.dWidthR = req.dWidthB = 0.15;
        req.lDoGetScannerBg = 1;
        req.byScannerBg = 35;
        ASSERT_EQ(cdcErodeDarkBorder({page.data(), w, h, w * ch, 8 * ch, 1, dpi, dpi}, req), 1) << strong;
        EXPECT_LE(croppage::darkBand(page, w, h, ch), 3) << strong;
        // The text stays.
        int text = 0;
        for (int x = 400; x < w - 400; ++x)
            text += page[(size_t(300 + 5) * w + x) * ch] < 100;
        EXPECT_GT(text, (w - 800) / 2) << strong;
    }
}
