// The working images and the background marking, on exact small inputs.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "multidoc/mark_background.h"
#include "multidoc/working_images.h"

namespace {

using namespace lv::mcd;

TEST(MultidocScale, GeometryAndRatiosFollowTheResolution)
{
    struct Case {
        int64_t w, h;
        int res;
        int64_t ow, oh;
        double ratio;
    } cases[] = {{1001, 1001, 100, 1001, 1001, 1.0}, {1001, 1001, 75, 1001, 1001, 1.0},
                 {1001, 1001, 200, 501, 501, 2.0},   {2550, 3300, 300, 850, 1100, 3.0},
                 {100, 7, 101, 100, 7, 1.01},        {4961, 7016, 600, 827, 1170, 6.0}};
    for (const Case &c : cases) {
        const ScaleGeometry g = scaleGeometry(c.w, c.h, c.res, c.res);
        EXPECT_EQ(g.width, c.ow) << c.res;
        EXPECT_EQ(g.height, c.oh) << c.res;
        EXPECT_DOUBLE_EQ(g.ratioX, c.ratio);
    }
}

TEST(MultidocScale, SamplesTwoByTwoMeansAndTheLastRowAndColumnBackwards)
{
    // 5 x 3 source, ratio 2: destination 3 x 2.
    const uint8_t src[15] = {0, 10, 20, 30, 40, 100, 110, 120, 130, 140, 200, 210, 220, 230, 240};
    uint8_t dst[6];
    scaleSample(src, 5, 3, dst, 3, 2, 2.0, 2.0);
    // (0,0): ((0+10)/2 + (100+110)/2)/2 = (5+105)/2 = 55
    // (1,0): x=2: ((20+30)/2 + (120+130)/2)/2 = (25+125)/2 = 75
    // (2,0): x=4 last column: columns 3,4: ((30+40)/2 + (130+140)/2)/2 = (35+135)/2 = 85
    // (0,1): y=2 last row: rows 1,2: ((100+110)/2 + (200+210)/2)/2 = (105+205)/2 = 155
    // (2,1): last row and column: the single pixel 240
    const uint8_t expected[6] = {55, 75, 85, 155, 175, 240};
    EXPECT_EQ(0, std::memcmp(dst, expected, 6));
}

TEST(MultidocGray, DarkColouredInkIsLiftedOffBlack)
{
    struct Case {
        uint8_t rgb[3];
        uint8_t gray;
    } cases[] = {{{30, 0, 0}, 50}, {{30, 20, 25}, 30}, {{200, 0, 0}, 200}, {{39, 13, 39}, 59}, {{40, 0, 0}, 40}};
    for (const Case &c : cases) {
        uint8_t g = 0;
        rgbToGray(c.rgb, 1, 1, 3, 0, GrayRule{}, &g);
        EXPECT_EQ(g, c.gray) << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]);
    }
    // Four-byte pixels with the pad first (mode 16) are read from byte 1.
    const uint8_t xrgb[4] = {255, 30, 0, 0};
    uint8_t g = 0;
    rgbToGray(xrgb, 1, 1, 4, 1, GrayRule{}, &g);
    EXPECT_EQ(g, 50);
}

// A lid scans neutral. On a gray lid a strongly coloured pixel centred
// below the lid's level reads as its darkest channel, so the blue header
// of a card does not read as a lid of its brightest channel's level; one
// centred above, and every pixel of nearly one gray, keep the brightest.
TEST(MultidocGray, StrongColourIsKeptOffAGrayLid)
{
    struct Case {
        uint8_t rgb[3];
        GrayRule rule;
        uint8_t gray;
    } cases[] = {
        {{34, 72, 150}, {150}, 34},   {{34, 72, 150}, {128}, 34},  {{34, 72, 150}, {0}, 150},
        {{34, 72, 150}, {92}, 150},   {{34, 72, 150}, {93}, 34},   {{200, 60, 60}, {70}, 200},
        {{148, 152, 150}, {150}, 152}, {{34, 72, 150}, {215}, 34}, {{39, 13, 13}, {61}, 13},
    };
    for (const Case &c : cases) {
        uint8_t g = 0;
        rgbToGray(c.rgb, 1, 1, 3, 0, c.rule, &g);
        EXPECT_EQ(g, c.gray) << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]) << " lid "
                             << int(c.rule.lid);
    }
}

TEST(MultidocTestArea, MarginsBecomeRoundedCutsOrAreRefused)
{
    TestAreaCuts c;
    ASSERT_TRUE(testAreaCuts(2.0, 2.0, 2.0, 2.0, 850, 1100, 100, 100, &c));
    EXPECT_EQ(c.left, 8);
    EXPECT_EQ(c.top, 8);
    EXPECT_EQ(c.right, 8);
    EXPECT_EQ(c.bottom, 8);
    EXPECT_EQ(c.width, 834);
    EXPECT_EQ(c.height, 1084);
    // 30 mm top and bottom on a 50 mm (197 px) high image: refused.
    EXPECT_FALSE(testAreaCuts(30, 30, 0, 0, 400, 197, 100, 100, &c));
    // A fraction of exactly 0.5 goes up: 0.127 mm at 100 dpi is 0.5 px.
    ASSERT_TRUE(testAreaCuts(0.127, 0, 0, 0, 10, 10, 100, 100, &c));
    EXPECT_EQ(c.top, 1);
}

// A test area of W x H with value v everywhere.
std::vector<uint8_t> flat(int64_t w, int64_t h, uint8_t v) { return std::vector<uint8_t>(size_t(w * h), v); }

TEST(MultidocMark, LevelFromEdgeSamplesIsTheirSumOverTwentyPerPass)
{
    // Background 20, a bright document inside: every pass meets a rising
    // (or falling) edge of 20 -> 200 and takes 21 samples of 20.
    const int64_t w = 120, h = 120;
    std::vector<uint8_t> t = flat(w, h, 20);
    for (int64_t y = 30; y < 90; ++y)
        for (int64_t x = 30; x < 90; ++x)
            t[size_t(y * w + x)] = 200;
    std::vector<uint8_t> mark(size_t((w + 2) * (h + 2)), 0);
    MarkResult r;
    ASSERT_EQ(0, markBackgroundLevels(t.data(), w, h, mark.data(), false, 0, &r));
    // 4 passes of 21 samples of 20 over 20 x 4: 21; the smoothed peak at
    // 20 below it then sets the level 15 above that peak.
    EXPECT_EQ(r.level, 35);
    EXPECT_EQ(mark[size_t(1 * (w + 2) + 1)], 0);
    EXPECT_EQ(mark[size_t(61 * (w + 2) + 61)], 255);
}

TEST(MultidocMark, FallbackHistogramPeakAndTheDarkerPeakBelow)
{
    // No strong edge anywhere: histogram peak at 12 (fallback 17), the search
    // below the level finds the peak at 12 below 17 and makes the level 27.
    const int64_t w = 100, h = 100;
    std::vector<uint8_t> t = flat(w, h, 12);
    std::vector<uint8_t> mark(size_t((w + 2) * (h + 2)), 0);
    MarkResult r;
    ASSERT_EQ(0, markBackgroundLevels(t.data(), w, h, mark.data(), false, 0, &r));
    EXPECT_EQ(r.level, 27);
    // Without a peak of 2001 pixels at or below 69: no background.
    std::vector<uint8_t> bright = flat(w, h, 150);
    EXPECT_EQ(1, markBackgroundLevels(bright.data(), w, h, mark.data(), false, 0, &r));
    // An empty test area has nothing to look at.
    EXPECT_EQ(1, markBackgroundLevels(nullptr, 0, 0, mark.data(), false, 0, &r));
}

TEST(MultidocMark, BlackMarkingKeepsDarkPixelsAndCleansIsolatedMarks)
{
    // Level 27 (as above); pixels 27 and 25 are background, 28 document;
    // an isolated bright pixel is cleaned away.
    const int64_t w = 100, h = 100;
    std::vector<uint8_t> t = flat(w, h, 12);
    for (int64_t y = 40; y < 60; ++y)
        for (int64_t x = 40; x < 60; ++x)
            t[size_t(y * w + x)] = 28;
    t[size_t(10 * w + 10)] = 27;
    t[size_t(10 * w + 80)] = 200;
    std::vector<uint8_t> mark(size_t((w + 2) * (h + 2)), 0);
    MarkResult r;
    ASSERT_EQ(0, markBackgroundLevels(t.data(), w, h, mark.data(), false, 0, &r));
    ASSERT_EQ(r.level, 27);
    auto at = [&](int64_t x, int64_t y) { return mark[size_t((y + 1) * (w + 2) + x + 1)]; };
    EXPECT_EQ(at(50, 50), 255);
    EXPECT_EQ(at(10, 10), 0);
    EXPECT_EQ(at(80, 10), 0);
    EXPECT_EQ(at(30, 30), 0);
}

TEST(MultidocClosing, GapsCloseAndRunsGrowTheirDiamondRows)
{
    const int64_t w = 30, h = 20;
    auto closeImage = [&](std::vector<uint8_t> m) {
        std::vector<uint8_t> a(m.size()), b(m.size());
        dilate(m.data(), w, h, a.data());
        dilate(a.data(), w, h, b.data());
        erode(b.data(), w, h, a.data());
        erode(a.data(), w, h, b.data());
        return b;
    };
    std::vector<uint8_t> single(size_t(w * h), 0);
    single[size_t(10 * w + 10)] = 255;
    EXPECT_EQ(closeImage(single), single);

    // A run of 8 keeps 8 and gains 6 and 4 above and below.
    std::vector<uint8_t> run(size_t(w * h), 0);
    for (int64_t x = 8; x < 16; ++x)
        run[size_t(10 * w + x)] = 255;
    const std::vector<uint8_t> out = closeImage(run);
    auto count = [&](int64_t y) {
        int n = 0;
        for (int64_t x = 0; x < w; ++x)
            n += out[size_t(y * w + x)] == 255;
        return n;
    };
    const int expected[] = {0, 4, 6, 8, 6, 4, 0};
    for (int64_t dy = -3; dy <= 3; ++dy)
        EXPECT_EQ(count(10 + dy), expected[dy + 3]) << dy;

    // A one-pixel horizontal gap between two areas is filled.
    std::vector<uint8_t> gap(size_t(w * h), 0);
    for (int64_t y = 5; y < 15; ++y)
        for (int64_t x = 5; x < 25; ++x)
            gap[size_t(y * w + x)] = x == 14 ? 0 : 255;
    EXPECT_EQ(closeImage(gap)[size_t(10 * w + 14)], 255);
}

} // namespace
