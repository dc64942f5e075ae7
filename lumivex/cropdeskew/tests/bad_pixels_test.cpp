// Bad-pixel columns on synthetic 300-dpi strips: streaks, stretches,
// growth by one column, the region raise, short strips and side padding.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "cropdeskew/engine/bad_pixels.h"

namespace {

constexpr int32_t kRes = 300;

// One strip with the detector's result arrays. In poi, 255 is a good column and 0 a bad one; pos
// starts as each column's own index. The entries of lines point into px, so px must not be
// resized, and a copied Strip would still point at the pixels of the first.
struct Strip {
    int32_t w, h, channels;
    std::vector<uint8_t> px;
    std::vector<const uint8_t *> lines;
    std::vector<uint8_t> poi;
    std::vector<int16_t> pos;
    int32_t count = -1;

    Strip(int32_t width, int32_t height, int ch = 1, uint8_t level = 128)
        : w(width), h(height), channels(ch), px(size_t(width * height * ch), level), poi(size_t(width), 255),
          pos(size_t(width))
    {
        for (int32_t y = 0; y < h; ++y)
            lines.push_back(&px[size_t(y * w * channels)]);
        std::iota(pos.begin(), pos.end(), int16_t(0));
    }
    // Writes the same value to all channels from fromLine down to the last line; lines above it
    // keep the strip's level, which makes a column that is steady at first and differs later.
    void column(int32_t x, uint8_t v, int32_t fromLine = 0)
    {
        for (int32_t y = fromLine; y < h; ++y)
            for (int k = 0; k < channels; ++k)
                px[size_t((y * w + x) * channels + k)] = v;
    }
    // Nothing is reset here, so poi, pos and count carry over into a second call. Use a fresh
    // Strip for each independent search.
    void detect(int adaptive = 0, uint8_t region = 0, int sideDiff = 1, int32_t sidePad = 0)
    {
        lv::cdc::BadPixelSearch search;
        search.nBadPixelsAdaptiveMode = adaptive;
        search.byBadPixelsSetRegionThr = region;
        search.nDoDetectSideDiff = sideDiff;
        search.nSidePad = sidePad;
        search.nMaxDistance = kRes;
        cdcGetBadPixels_8u({lines.data(), 8, channels, 0, w, h, w * channels, kRes, kRes}, search,
                           {poi.data(), pos.data(), &count});
    }
    // Columns come out in ascending order, so tests can compare with a literal list.
    std::vector<int32_t> bad() const
    {
        std::vector<int32_t> b;
        for (int32_t x = 0; x < w; ++x)
            if (poi[size_t(x)] == 0)
                b.push_back(x);
        return b;
    }
};

TEST(BadPixels, OneStreakIsOneStretchFilledFromTheRight)
{
    for (int ch : {1, 3}) {
        Strip s(600, 300, ch);
        s.column(300, 200);
        s.detect();
        EXPECT_EQ(s.bad(), std::vector<int32_t>{300}) << ch << " channels";
        // Columns 299 and 301 are both good and one step away; on this tie the right one is taken.
        EXPECT_EQ(s.pos[300], 301);
        EXPECT_EQ(s.pos[299], 299) << "good columns keep their own index";
        EXPECT_EQ(s.count, 1);
    }
}

TEST(BadPixels, AdjacentStreaksCountOnceAndAStreakGrowsByItsNoisyNeighbour)
{
    Strip pair(600, 300);
    pair.column(300, 200);
    pair.column(301, 30);
    pair.detect();
    EXPECT_EQ(pair.bad(), (std::vector<int32_t>{300, 301}));
    EXPECT_EQ(pair.count, 1);
    EXPECT_EQ(pair.pos[300], 299) << "the nearest good column, right before left: 301 is bad";
    // To the left, 300 is bad and 299 is two steps away, so 302 at one step wins.
    EXPECT_EQ(pair.pos[301], 302);

    // Column 301 is steady on the first two sampled lines (enough to stay
    // good by its count) and differs from the column G further right later.
    Strip grow(600, 300);
    grow.column(300, 200);
    // The same column pattern without a streak beside it stays good, as column 300 shows in the
    // region test below. Here it turns bad because it adjoins the streak at 300.
    grow.column(301, 170, 36);
    grow.detect();
    EXPECT_EQ(grow.bad(), (std::vector<int32_t>{300, 301}));
    EXPECT_EQ(grow.count, 1);
}

TEST(BadPixels, StreaksNearTheEndsAreMarkedButNotCounted)
{
    Strip s(600, 300);
    s.column(5, 200);
    s.column(590, 200);
    s.detect();
    EXPECT_EQ(s.bad(), (std::vector<int32_t>{5, 590}));
    // At 300 dpi 0.2 inch is 60 columns. Column 5 is that close to the left end and 590 to the
    // right end of 600, so both are left out of the count, though pos still sends them to another
    // column.
    EXPECT_EQ(s.count, 0) << "within 0.2 inch of either end";
    EXPECT_NE(s.pos[5], 5);
    EXPECT_NE(s.pos[590], 590);
}

TEST(BadPixels, ARegionBitAsksForMoreSteadyLines)
{
    // Columns steady only on the first two sampled lines: good by the base
    // count, bad where the region raise applies (region 0 is columns 0-74).
    for (uint8_t region : {uint8_t(0), uint8_t(1)}) {
        // Value 1 sets only bit 0, so column 40 in region 0 gets the raise while column 300, with
        // identical pixels, does not. The run with 0 shows that both are good without it.
        Strip s(600, 300);
        s.column(40, 170, 36);
        s.column(300, 170, 36);
        s.detect(0, region);
        const std::vector<int32_t> bad = s.bad();
        const bool b40 = std::find(bad.begin(), bad.end(), 40) != bad.end();
        const bool b300 = std::find(bad.begin(), bad.end(), 300) != bad.end();
        EXPECT_EQ(b40, region != 0);
        EXPECT_FALSE(b300);
    }
}

TEST(BadPixels, TooSmallStripsMarkNothing)
{
    // Too few lines in the first two cases, too few columns in the third. The streak at the middle
    // would otherwise be found, and the count must change from -1 to 0 even though nothing is
    // marked.
    struct Case {
        int32_t w, h;
    } cases[] = {{600, 31}, {600, 230}, {230, 300}};
    for (const Case &c : cases) {
        Strip s(c.w, c.h);
        s.column(c.w / 2, 200);
        s.detect();
        EXPECT_TRUE(s.bad().empty()) << c.w << " x " << c.h;
        EXPECT_EQ(s.count, 0);
    }
}

TEST(BadPixels, AdaptiveModeOnAShortStripKeepsSteadyColumnsGood)
{
    // 240 lines: the adaptive count (2) is below the base count (3).
    Strip s(600, 240);
    s.column(300, 200);
    s.detect(1);
    // The list must hold the streak alone: a wrong line count on this short strip would show up as
    // steady columns marked bad.
    EXPECT_EQ(s.bad(), std::vector<int32_t>{300});
    EXPECT_EQ(s.count, 1);
}

TEST(BadPixels, SidePaddingKeepsTheMarginsGood)
{
    Strip s(600, 300);
    s.column(5, 200);
    // A side padding of 10 covers column 5, which the end test above marks as bad with no padding.
    // Its pos entry must stay its own index as well.
    s.detect(0, 0, 0, 10);
    EXPECT_TRUE(s.bad().empty());
    EXPECT_EQ(s.pos[5], 5);
}

} // namespace
