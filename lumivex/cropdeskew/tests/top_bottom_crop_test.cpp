// The top/bottom sweeps, their corner traces and the carrier-sheet bottom
// corner rule on synthetic 100-dpi edge maps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "cropdeskew/engine/info_records.h"
#include "cropdeskew/engine/top_bottom_crop.h"
#include "sample_strip.h"

namespace {

constexpr int32_t kW = 200, kH = 300;

struct Strip {
    CDCInfo info;
    std::vector<int32_t> profile = std::vector<int32_t>(kW, 0);
    int32_t found[4] = {0, 1, 1, 0}, shadow[4] = {0, 0, 0, 0};

    Strip()
    {
        croptest::blankSampleStrip(info, kW, kH, {38, 28, 172, 280});
        info.nBorderPos_L_X = 50;
        info.nBorderPos_L_Y = 150;
        info.nBorderPos_R_X = 150;
        info.nBorderPos_R_Y = 150;
    }
    void edgeAt(int32_t x, int32_t y) { croptest::markEdge(info, x, y); }
    void row(int32_t y, int32_t x0, int32_t x1)
    {
        for (int32_t x = x0; x <= x1; ++x)
            edgeAt(x, y);
    }
    void lumRows(int32_t y0, int32_t y1, uint8_t v)
    {
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = 0; x < kW; ++x)
                info.pSmpImageLum[size_t(y * kW + x)] = v;
    }
    // Values close to those of the strip step at 100 dpi (edge window 8).
    TopBottomCropParams params() const
    {
        TopBottomCropParams p;
        p.nDoKeepShadow = 1;
        p.nKeepShadow = 1;
        p.pnBorderProfile = profile.data();
        p.nMemExtra = 60 + kW;
        p.nAboveRows = 100;
        p.nShadowWindow = 8;
        p.nEdgeDepth = 8;
        p.nThreshold = 128;
        p.nCornerRun = 16;
        p.nRowThreshold = 15;
        p.nWindowRows = 24;
        p.nWindowThreshold = 230;
        p.nCornerShadowInside = 8;
        p.nShadowInsideTB = 8;
        p.nCornerShadowOutside = 2;
        p.nShadowOutsideTB = 5;
        p.nCornerGap = 4;
        p.nCornerMargin = 4;
        p.nCornerShadowMin = 5;
        p.nCornerShadowMax = 15;
        p.nShadowMinRun = 4;
        p.nShadowMaxRun = 6;
        p.nShadowMinLen = 4;
        return p;
    }
};

TEST(TopBottomCrop, StraightEdgesAreFoundAtTheirRows)
{
    Strip s;
    s.row(40, 30, 169);
    s.row(250, 30, 169);
    ASSERT_EQ(cdcCroppingTop(s.params(), &s.info, s.found, s.shadow), 1);
    EXPECT_EQ(s.found[0], 1);
    EXPECT_EQ(s.info.nBorderPos_T_X, 100);
    EXPECT_EQ(s.info.nBorderPos_T_Y, 40);
    ASSERT_EQ(cdcCroppingBottom(s.params(), &s.info, s.found, s.shadow), 1);
    EXPECT_EQ(s.found[3], 1);
    EXPECT_EQ(s.info.nBorderPos_B_X, 100);
    EXPECT_EQ(s.info.nBorderPos_B_Y, 250);
    // Without corner detection the side points stay.
    EXPECT_EQ(s.info.nBorderPos_L_X, 50);
    EXPECT_EQ(s.info.nBorderPos_R_X, 150);
}

TEST(TopBottomCrop, SkewedTopEdgeGivesAPointOnTheLine)
{
    Strip s;
    TopBottomCropParams p = s.params();
    p.dTan = -0.1;
    // The line of the sweep's own fixed-point offsets through row 60 at the middle column.
    for (int32_t c = 0; c < kW; ++c)
        s.edgeAt(c, 60 + ((2048 + (c - 100) * -409) >> 12));
    ASSERT_EQ(cdcCroppingTop(p, &s.info, s.found, s.shadow), 1);
    EXPECT_EQ(s.found[0], 1);
    EXPECT_EQ(s.info.nBorderPos_T_X, 100);
    EXPECT_EQ(s.info.nBorderPos_T_Y, 60);
}

TEST(TopBottomCrop, NothingFoundKeepsTheRoughBox)
{
    Strip s;
    s.found[0] = s.found[3] = 1;
    s.shadow[0] = s.shadow[3] = -3;
    ASSERT_EQ(cdcCroppingTop(s.params(), &s.info, s.found, s.shadow), 1);
    EXPECT_EQ(s.found[0], 0);
    EXPECT_EQ(s.shadow[0], 0);
    EXPECT_EQ(s.info.nBorderPos_T_X, 100);
    EXPECT_EQ(s.info.nBorderPos_T_Y, 38);
    ASSERT_EQ(cdcCroppingBottom(s.params(), &s.info, s.found, s.shadow), 1);
    EXPECT_EQ(s.found[3], 0);
    EXPECT_EQ(s.shadow[3], 0);
    EXPECT_EQ(s.info.nBorderPos_B_X, 100);
    EXPECT_EQ(s.info.nBorderPos_B_Y, 280);
    // A later strip whose carried-over rows reach below the rough top.
    s.info.nIsNotFirstStrip = 1;
    s.info.nSmpTopExLines = 50;
    ASSERT_EQ(cdcCroppingTop(s.params(), &s.info, s.found, s.shadow), 1);
    EXPECT_EQ(s.info.nBorderPos_T_Y, 50);
}

TEST(TopBottomCrop, BottomCloseToTheTopIsDropped)
{
    Strip s;
    s.row(40, 30, 169);
    s.row(100, 30, 169); // 0.6 inch below the top
    ASSERT_EQ(cdcCroppingTop(s.params(), &s.info, s.found, s.shadow), 1);
    ASSERT_EQ(cdcCroppingBottom(s.params(), &s.info, s.found, s.shadow), 1);
    EXPECT_EQ(s.found[3], 0);
    EXPECT_EQ(s.info.nBorderPos_B_Y, 280);
}

TEST(TopBottomCrop, DarkBackgroundSkipsTheMiddleStripe)
{
    for (int dark : {0, 1}) {
        Strip s;
        s.row(40, 92, 107);
        TopBottomCropParams p = s.params();
        p.nThreshold = 10;
        p.nIsDarkBg = dark;
        p.nMidSkip = 20;
        ASSERT_EQ(cdcCroppingTop(p, &s.info, s.found, s.shadow), 1);
        EXPECT_EQ(s.found[0], dark ? 0 : 1);
        EXPECT_EQ(s.info.nBorderPos_T_Y, dark ? 38 : 40);
    }
}

// The skipped stripe (here columns 80 to 119) leaves the row's count, not
// the corner runs: an edge ending in the stripe has its corner there, one
// going through it at its far end; with or without the stripe alike.
TEST(TopBottomCrop, CornersSeeThroughTheSkippedStripe)
{
    struct Case {
        int32_t from, to, wantLeft, wantRight;
    };
    const Case cases[] = {
        {30, 90, 29, 92},    // ends inside the stripe
        {100, 169, 99, 171}, // starts inside it
        {30, 169, 29, 171},  // goes through it
    };
    for (const Case &c : cases)
        for (const int dark : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << c.from << ".." << c.to << (dark ? ", stripe skipped" : ""));
            Strip s;
            s.row(250, c.from, c.to);
            // Side lines inside every corner, so that each moves out to it.
            s.info.nBorderPos_L_X = 120;
            s.info.nBorderPos_R_X = 60;
            TopBottomCropParams p = s.params();
            p.nThreshold = 10;
            p.nDoDetectCorner = 1;
            p.nIsDarkBg = dark;
            p.nMidSkip = 20;
            ASSERT_EQ(cdcCroppingBottom(p, &s.info, s.found, s.shadow), 1);
            EXPECT_EQ(s.info.nBorderPos_B_Y, 250);
            EXPECT_EQ(s.info.nBorderPos_L_X, c.wantLeft);
            EXPECT_EQ(s.info.nBorderPos_R_X, c.wantRight);
        }
}

TEST(TopBottomCrop, WindowTriggerMovesTheLineByTheAgeOfTheFirstStrongRow)
{
    Strip s;
    // Fifteen rows of 16 edge pixels each (above the row threshold of 15)
    // outside the middle inch: eight of them never pass the score sum (128),
    // the window of 48 rows passes 230 at the fifteenth.
    for (int32_t y = 60; y < 75; ++y)
        s.row(y, 0, 15);
    ASSERT_EQ(cdcCroppingTop(s.params(), &s.info, s.found, s.shadow), 1);
    EXPECT_EQ(s.found[0], 1);
    EXPECT_EQ(s.info.nBorderPos_T_X, 15);
    EXPECT_EQ(s.info.nBorderPos_T_Y, 74 - 15);
}

TEST(TopBottomCrop, PageContinuationPassesAnEdgeAboveTheStripFirst)
{
    // A steep line crosses row 0 from above the strip (the previous strip's
    // top edge); the real top lies at row 60 of the middle column.
    auto off = [](int32_t c) { return (2048 + (c - 100) * -409) >> 12; };
    for (int cont : {0, 1}) {
        SCOPED_TRACE(cont);
        Strip s;
        for (int32_t c = 0; c < kW; ++c) {
            if (off(c) - 1 >= 0)
                s.edgeAt(c, off(c) - 1);
            s.edgeAt(c, 60 + off(c));
        }
        TopBottomCropParams p = s.params();
        p.dTan = -0.1;
        p.nIsPageContinuation = cont;
        p.nAboveRows = 1;
        p.nThreshold = 50;
        p.nRowThreshold = 5;
        p.nWindowThreshold = 100000;
        ASSERT_EQ(cdcCroppingTop(p, &s.info, s.found, s.shadow), 1);
        EXPECT_EQ(s.found[0], 1);
        EXPECT_EQ(s.info.nBorderPos_T_Y, cont ? 60 : 0);
    }
}

TEST(TopBottomCrop, CornersMoveSideLinesOutToTheTracedEnds)
{
    struct Case {
        int32_t from, to, leftX, rightX, wantLeft, wantRight;
    };
    const Case cases[] = {
        {30, 169, 50, 150, 29, 171}, // lines inside the corners move out
        {30, 169, 20, 180, 20, 180}, // lines already outside stay
        {0, 169, 50, 150, -1, 171},  // a seed at column 0 gives column -1
        {30, 199, 50, 150, 29, 200}, // the trace ends at the image border
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << ".." << c.to);
        Strip s;
        s.row(40, c.from, c.to);
        s.info.nBorderPos_L_X = c.leftX;
        s.info.nBorderPos_R_X = c.rightX;
        TopBottomCropParams p = s.params();
        p.nDoDetectCorner = 1;
        ASSERT_EQ(cdcCroppingTop(p, &s.info, s.found, s.shadow), 1);
        EXPECT_EQ(s.info.nBorderPos_T_Y, 40);
        EXPECT_EQ(s.info.nBorderPos_L_X, c.wantLeft);
        EXPECT_EQ(s.info.nBorderPos_R_X, c.wantRight);
        EXPECT_EQ(s.found[1], 1);
        EXPECT_EQ(s.found[2], 1);
    }
}

// A document turned so that its left side leans outward going up, its top
// against a band of edges that goes on to the left (a carrier sheet's
// header): the bottom's corner trace must not climb the side and follow the
// band, which would move the left line well past the side.
TEST(TopBottomCrop, CornerTraceStaysNearTheBottomLine)
{
    auto off = [](int32_t c) { return (2048 + (c - 100) * -410) >> 12; };
    for (const bool band : {false, true}) {
        SCOPED_TRACE(band ? "band beyond the top corner" : "side alone");
        Strip s;
        for (int32_t c = 40; c <= 169; ++c)
            s.edgeAt(c, 250 + off(c));
        // The side through the bottom-left corner (40, 256), square to the bottom.
        const auto sideX = [](int32_t y) { return 40 + int32_t(std::lround((y - 256) * 0.1)); };
        for (int32_t y = 120; y < 256; ++y)
            s.edgeAt(sideX(y), y);
        if (band)
            for (int32_t c = 5; c < sideX(120); ++c)
                s.edgeAt(c, 120 + off(c) - off(sideX(120)));
        s.info.nBorderPos_L_X = sideX(150);
        s.info.nBorderPos_R_X = 190;
        TopBottomCropParams p = s.params();
        p.dTan = -0.1;
        p.nDoDetectCorner = 1;
        ASSERT_EQ(cdcCroppingBottom(p, &s.info, s.found, s.shadow), 1);
        EXPECT_EQ(s.found[3], 1);
        // The trace ends a column past the side's edge pixels a few rows
        // up: the line moves out by that column at most.
        EXPECT_GE(s.info.nBorderPos_L_X, sideX(150) - 1);
        EXPECT_LE(s.info.nBorderPos_L_X, sideX(150));
        EXPECT_EQ(s.info.nBorderPos_R_X, 190);
    }
}

TEST(TopBottomCrop, CornerOfAnUnfoundSideBecomesItsPoint)
{
    Strip s;
    s.row(40, 30, 169);
    s.found[1] = s.found[2] = 0;
    TopBottomCropParams p = s.params();
    p.nDoDetectCorner = 1;
    ASSERT_EQ(cdcCroppingTop(p, &s.info, s.found, s.shadow), 1);
    EXPECT_EQ(s.found[1], 1);
    EXPECT_EQ(s.info.nBorderPos_L_X, 29);
    EXPECT_EQ(s.info.nBorderPos_L_Y, 40);
    EXPECT_EQ(s.info.nBorderPos_R_X, 171);
    EXPECT_EQ(s.info.nBorderPos_R_Y, 40);
}

TEST(TopBottomCrop, LineShadowBelowTheTop)
{
    Strip s;
    s.row(40, 30, 169);
    s.lumRows(40, 41, 60); // two dark rows inside the edge on a bright backing
    s.lumRows(42, kH - 1, 230);
    TopBottomCropParams p = s.params();
    p.nDoKeepShadow = 0;
    ASSERT_EQ(cdcCroppingTop(p, &s.info, s.found, s.shadow), 1);
    EXPECT_EQ(s.found[0], 1);
    EXPECT_EQ(s.shadow[0], -1);
}

TEST(TopBottomCrop, Refusals)
{
    Strip s;
    for (int which = 0; which < 3; ++which) {
        TopBottomCropParams p = s.params();
        (which == 0 ? p.nEdgeDepth : which == 1 ? p.nShadowWindow : p.nWindowRows) = 0;
        EXPECT_EQ(cdcCroppingTop(p, &s.info, s.found, s.shadow), -2);
        EXPECT_EQ(cdcCroppingBottom(p, &s.info, s.found, s.shadow), -2);
    }
    EXPECT_EQ(cdcCroppingTop(s.params(), nullptr, s.found, s.shadow), -2);
}

TEST(BottomCorner, RunEndsAlongTheBottomLineMoveTheSides)
{
    Strip s;
    s.info.nBorderPos_B_X = 100;
    s.info.nBorderPos_B_Y = 250;
    s.row(251, 30, 169);
    s.row(249, 180, 185); // a run of 6 columns is too short to be a corner
    ASSERT_EQ(cdcDetectBottomCorner(240, &s.info, s.found, {s.info.pEdge.data(), kW, kH, kW}, 0.0, 12, 3, 10), 1);
    EXPECT_EQ(s.info.nBorderPos_L_X, 30);
    EXPECT_EQ(s.info.nBorderPos_R_X, 170);
    // Side lines already outside the run stay.
    s.info.nBorderPos_L_X = 10;
    s.info.nBorderPos_R_X = 190;
    ASSERT_EQ(cdcDetectBottomCorner(240, &s.info, s.found, {s.info.pEdge.data(), kW, kH, kW}, 0.0, 12, 3, 10), 1);
    EXPECT_EQ(s.info.nBorderPos_L_X, 10);
    EXPECT_EQ(s.info.nBorderPos_R_X, 190);
    EXPECT_EQ(cdcDetectBottomCorner(240, &s.info, s.found, {nullptr, kW, kH, kW}, 0.0, 12, 3, 10), -2);
}

} // namespace
