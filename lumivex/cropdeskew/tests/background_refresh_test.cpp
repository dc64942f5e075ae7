// The backing level refreshed from the band above a continued document:
// when it runs, which pixels of the band count, and the new levels.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cropdeskew/engine/background_refresh.h"

namespace {

// A gray strip of 400 x 100 at 100 dpi (sample scale 1): the band is rows
// 20..34 (a quarter inch plus 0.15 inch above the top point's row 60),
// columns 120..279 (0.8 inch either side of column 200), less the middle
// half inch 175..224.
struct Strip {
    CDCBackgroundInfo bg;
    CDCInputInfo in;
    CDCInfo info;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(400 * 100, 200);
    std::vector<const uint8_t *> rows;
    Strip()
    {
        bg.backgroundVal[0] = bg.backgroundValL[0] = bg.backgroundValR[0] = 40;
        bg.backgroundLumDiff[0] = 10;
        in.nYResolution = 100;
        in.dSzEOPGap = 0.5;
        info.SampleResolution = 100;
        info.nBorderPos_T_X = 200;
        info.nBorderPos_T_Y = 60;
        for (int32_t y = 0; y < 100; ++y)
            rows.push_back(pixels.data() + size_t(y) * 400);
    }
    void band(int32_t x0, int32_t x1, uint8_t v)
    {
        for (int32_t y = 20; y < 35; ++y)
            for (int32_t x = x0; x < x1; ++x)
                pixels[size_t(y) * 400 + size_t(x)] = v;
    }
    int32_t run() { return cdcBgCompensation(&bg, &in, &info, rows.data(), 8, 1, 0, 400, 100, 400); }
};

TEST(BackgroundRefresh, BandNearTheLevelMovesAllThreeLevels)
{
    Strip s;
    s.band(120, 280, 50); // within 16 of 40
    s.band(175, 225, 45); // the middle half inch: not counted
    s.band(130, 140, 57); // 17 from 40: not near
    ASSERT_EQ(s.run(), 1);
    // mean 50, 0.6 of it 30: 0.4 * 40 + 30 + 0.5 = 46.5
    EXPECT_EQ(s.bg.backgroundVal[0], 46);
    EXPECT_EQ(s.bg.backgroundValL[0], 46);
    EXPECT_EQ(s.bg.backgroundValR[0], 46);
    // The rows just outside the band do not count: a second run on a strip
    // whose band is bright but whose neighbours are near keeps the levels.
    Strip t;
    for (int32_t y : {19, 35})
        for (int32_t x = 120; x < 280; ++x)
            t.pixels[size_t(y) * 400 + size_t(x)] = 40;
    ASSERT_EQ(t.run(), 1);
    EXPECT_EQ(t.bg.backgroundVal[0], 40);
}

TEST(BackgroundRefresh, OnlyOnAContinuedDocumentWithAGap)
{
    struct Case {
        const char *what;
        void (*change)(Strip &);
    } const cases[] = {
        {"first strip", [](Strip &s) { s.in.nIsFirstStrip = 1; }},
        {"page mode", [](Strip &s) { s.in.nIsPageMode = 1; }},
        {"line pair", [](Strip &s) { s.bg.nIsLinePair[0] = 1; }},
        {"gap 0.35", [](Strip &s) { s.in.dSzEOPGap = 0.35; }},
        {"top 0.2 inch down with gap 0.5", [](Strip &s) { s.info.nBorderPos_T_Y = 20; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Strip s;
        s.band(120, 280, 50);
        c.change(s);
        EXPECT_EQ(s.run(), 1);
        EXPECT_EQ(s.bg.backgroundVal[0], 40);
    }
}

TEST(BackgroundRefresh, UnusableColumnsAndNoBand)
{
    // Columns flagged unusable are left out: only the 52-valued ones count
    // (0.4 * 40 + 31.2 + 0.5 = 47.7), not the 44-valued unusable ones.
    Strip s;
    s.band(120, 150, 52);
    s.band(150, 280, 44);
    s.in.poi.init(400, 8);
    for (int32_t x = 150; x < 280; ++x)
        s.in.poi.bytes()[x] = 0;
    ASSERT_EQ(s.run(), 1);
    EXPECT_EQ(s.bg.backgroundVal[0], 47);
    // Nothing near the level: result 1, levels kept.
    Strip far;
    ASSERT_EQ(far.run(), 1);
    EXPECT_EQ(far.bg.backgroundVal[0], 40);
    // No band: a sample resolution of 0, a top point left of the line, two
    // channels, rows shorter than their pixels.
    Strip noRes;
    noRes.info.SampleResolution = 0;
    EXPECT_EQ(noRes.run(), 103);
    Strip left;
    left.info.nBorderPos_T_X = 0;
    EXPECT_EQ(left.run(), 103);
    Strip two;
    EXPECT_EQ(cdcBgCompensation(&two.bg, &two.in, &two.info, two.rows.data(), 8, 2, 0, 200, 100, 400), 103);
    EXPECT_EQ(cdcBgCompensation(&two.bg, &two.in, &two.info, two.rows.data(), 8, 3, 1, 400, 100, 400), 103);
}

TEST(BackgroundRefresh, ColourBandUsesItsLuminanceAndTheKeptRows)
{
    // A colour strip of 30 rows whose band starts in 50 rows kept above it:
    // the band is rows 20..34 of kept + strip, (306 R + 601 G + 116 B) >> 10.
    Strip s;
    std::vector<uint8_t> strip(size_t(400) * 3 * 30, 200);
    std::vector<const uint8_t *> rows;
    for (int32_t y = 0; y < 30; ++y)
        rows.push_back(strip.data() + size_t(y) * 1200);
    s.in.topEx[0].lines = 50;
    s.in.topEx[0].bytesPerLine = 1200;
    s.in.topEx[0].image.assign(size_t(50) * 1200, 0);
    s.info.nBorderPos_T_Y = 10; // plus 50 kept rows: the same band rows 20..34
    s.in.dSzEOPGap = 0.65;      // 0.1 + 0.65 > 0.7
    for (int32_t y = 20; y < 35; ++y)
        for (int32_t x = 120; x < 280; ++x) {
            uint8_t *p = s.in.topEx[0].image.data() + size_t(y) * 1200 + size_t(x) * 3;
            p[0] = 60; // R
            p[1] = 40;
            p[2] = 20; // luminance (18360 + 24040 + 2320) >> 10 = 43
        }
    ASSERT_EQ(cdcBgCompensation(&s.bg, &s.in, &s.info, rows.data(), 8, 3, 1, 400, 30, 1200), 1);
    // 43 * 0.6 = 25.8: 16 + 25.8 + 0.5 = 42.3
    EXPECT_EQ(s.bg.backgroundVal[0], 42);
}

} // namespace
