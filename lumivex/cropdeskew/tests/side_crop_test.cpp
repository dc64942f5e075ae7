// Border profiles of a skewed document and the left/right edge sweeps on
// synthetic 100-dpi edge maps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cropdeskew/engine/info_records.h"
#include "cropdeskew/engine/side_crop.h"
#include "sample_strip.h"

namespace {

constexpr uint8_t kEdge = 0xC0;

// ---- border profiles ------------------------------------------------------

constexpr int32_t kPW = 120, kPH = 100, kDepth = 3, kGap = 10, kRun = 60;

struct Profiles {
    std::vector<int32_t> top = std::vector<int32_t>(kPW, 7), left = std::vector<int32_t>(kPH, 7),
                         right = std::vector<int32_t>(kPH, 7), bottom = std::vector<int32_t>(kPW, 7);
    int32_t run(const std::vector<uint8_t> &edge, double angle)
    {
        return cdcCompensateRotatedBorder(edge.data(), kPW, kPH, kPW, angle,
                                          {top.data(), left.data(), right.data(), bottom.data()}, kDepth, kGap, kRun);
    }
};

enum Border {
    kTop,
    kLeft,
    kRight,
    kBottom
};

// Paints value v on `lines` lines from the border inward, over positions
// [from, to] along it, leaving a gap [gapFrom, gapTo] empty.
void paint(std::vector<uint8_t> &edge, Border b, int32_t from, int32_t to, int32_t lines, uint8_t v,
           int32_t gapFrom = -1, int32_t gapTo = -2, int32_t firstLine = 0)
{
    for (int32_t j = firstLine; j < lines; ++j) {
        for (int32_t i = from; i <= to; ++i) {
            if (i >= gapFrom && i <= gapTo)
                continue;
            int32_t x = i, y = j;
            if (b == kBottom)
                y = kPH - 1 - j;
            if (b == kLeft || b == kRight) {
                y = i;
                x = b == kLeft ? j : kPW - 1 - j;
            }
            edge[size_t(y * kPW + x)] = v;
        }
    }
}

TEST(RotatedBorder, EachCrossingRunCountsAtTheEndTheSkewPointsTo)
{
    struct Case {
        Border border;
        double angle;
        int32_t from, to, at;
    };
    // A run with a bridged gap of 5: 3 lines x (80 - 5) edge bytes.
    const Case cases[] = {
        {kTop, 1.0, 10, 89, 10},  {kTop, -1.0, 10, 89, 89},  {kBottom, 1.0, 10, 89, 89}, {kBottom, -1.0, 10, 89, 10},
        {kLeft, 1.0, 10, 89, 89}, {kLeft, -1.0, 10, 89, 10}, {kRight, 1.0, 10, 89, 10},  {kRight, -1.0, 10, 89, 89},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "border " << c.border << " angle " << c.angle);
        std::vector<uint8_t> edge(size_t(kPW * kPH), 0);
        paint(edge, c.border, c.from, c.to, kDepth + 2, kEdge, 40, 44);
        Profiles p;
        ASSERT_EQ(p.run(edge, c.angle), 1);
        const std::vector<int32_t> *got[4] = {&p.top, &p.left, &p.right, &p.bottom};
        for (int32_t b = 0; b < 4; ++b) {
            for (size_t i = 0; i < got[b]->size(); ++i) {
                const int32_t want = b == c.border && int32_t(i) == c.at ? kDepth * 75 : 0;
                EXPECT_EQ((*got[b])[i], want) << "profile " << b << " entry " << i;
            }
        }
    }
}

TEST(RotatedBorder, GapsShortRunsAndFaintBytes)
{
    // A gap of 11 splits the line into runs of 50 and 59: neither is longer than 60.
    std::vector<uint8_t> split(size_t(kPW * kPH), 0);
    paint(split, kTop, 0, 119, kDepth, kEdge, 50, 60);
    Profiles p;
    ASSERT_EQ(p.run(split, 2.0), 1);
    for (int32_t v : p.top)
        EXPECT_EQ(v, 0);

    // Faint bytes (8) on the border line start the run but only bytes above
    // 15 on the counted lines count.
    std::vector<uint8_t> faint(size_t(kPW * kPH), 0);
    paint(faint, kTop, 10, 89, 1, 8);
    paint(faint, kTop, 10, 89, kDepth, kEdge, -1, -2, 1);
    ASSERT_EQ(p.run(faint, 2.0), 1);
    EXPECT_EQ(p.top[10], 2 * 80);
}

TEST(RotatedBorder, NoSkewAndRefusals)
{
    std::vector<uint8_t> edge(size_t(kPW * kPH), kEdge);
    Profiles p;
    EXPECT_EQ(p.run(edge, 0.09), 1);
    for (const auto *v : {&p.top, &p.left, &p.right, &p.bottom}) {
        for (int32_t e : *v)
            EXPECT_EQ(e, 0);
    }
    EXPECT_EQ(cdcCompensateRotatedBorder(edge.data(), kPW, kPH, kPW, 1.0,
                                         {nullptr, p.left.data(), p.right.data(), p.bottom.data()}, kDepth, kGap, kRun),
              -10);
    EXPECT_EQ(cdcCompensateRotatedBorder(nullptr, kPW, kPH, kPW, 1.0,
                                         {p.top.data(), p.left.data(), p.right.data(), p.bottom.data()}, kDepth, kGap,
                                         kRun),
              -2);
    // An image narrower than the shortest run.
    EXPECT_EQ(cdcCompensateRotatedBorder(edge.data(), 50, kPH, kPW, 1.0,
                                         {p.top.data(), p.left.data(), p.right.data(), p.bottom.data()}, kDepth, kGap,
                                         kRun),
              -2);
    // A gap or depth not below the run length.
    EXPECT_EQ(cdcCompensateRotatedBorder(edge.data(), kPW, kPH, kPW, 1.0,
                                         {p.top.data(), p.left.data(), p.right.data(), p.bottom.data()}, kDepth, kRun,
                                         kRun),
              -2);
    EXPECT_EQ(cdcCompensateRotatedBorder(edge.data(), kPW, kPH, kPW, 1.0,
                                         {p.top.data(), p.left.data(), p.right.data(), p.bottom.data()}, kRun, kGap,
                                         kRun),
              -2);
}

// ---- left and right sweeps ------------------------------------------------

constexpr int32_t kW = 200, kH = 300;

struct Strip {
    CDCInfo info;
    std::vector<int32_t> leftProfile = std::vector<int32_t>(kH, 0), rightProfile = std::vector<int32_t>(kH, 0);

    Strip() { croptest::blankSampleStrip(info, kW, kH, {20, 38, 180, 280}); }
    void edgeAt(int32_t x, int32_t y) { croptest::markEdge(info, x, y); }
    void column(int32_t x, int32_t y0, int32_t y1)
    {
        for (int32_t y = y0; y <= y1; ++y)
            edgeAt(x, y);
    }
    void lum(int32_t x0, int32_t x1, uint8_t v)
    {
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = x0; x <= x1; ++x)
                info.pSmpImageLum[size_t(y * kW + x)] = v;
    }
    // The values the strip step passes at 100 dpi (edge window 8).
    SideCropParams params(bool right, double angle = 0) const
    {
        SideCropParams p;
        p.nEdgeMask = 240;
        p.nKeepShadow = 1;
        p.dAngle = angle;
        p.dTan = std::tan(-0.01745329 * angle);
        p.pnBorderProfile = right ? rightProfile.data() : leftProfile.data();
        p.nMemExtra = 60 + kH;
        p.nTouchCols = 4;
        p.nTouchMinCount = 288;
        p.nProfileNear = 3;
        p.nEdgeWindow = 8;
        p.nShadowRows = 24;
        p.nEdgeThreshold = 160;
        p.nShadowInside = 8;
        p.nShadowOutside = 2;
        p.nShadowMinRun = 4;
        p.nShadowMinLen = 4;
        return p;
    }
};

TEST(SideCrop, StraightEdgesAreFoundAtTheirColumns)
{
    Strip s;
    s.column(40, 20, 279);
    s.column(170, 20, 279);
    int32_t found = 0, shadow = 5;
    ASSERT_EQ(cdcCroppingLeft(s.params(false), &s.info, &found, &shadow), 1);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(shadow, 0);
    EXPECT_EQ(s.info.nBorderPos_L_X, 40);
    // The middle of the 250 search rows (the bottom 0.3 inch stays out).
    EXPECT_EQ(s.info.nBorderPos_L_Y, 145);
    ASSERT_EQ(cdcCroppingRight(s.params(true), &s.info, &found, &shadow), 1);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(s.info.nBorderPos_R_X, 170);
    EXPECT_EQ(s.info.nBorderPos_R_Y, 145);
}

TEST(SideCrop, SkewedEdgesGiveAPointOnTheLine)
{
    for (double angle : {2.0, -2.0, 5.0, -5.0}) {
        SCOPED_TRACE(angle);
        Strip s;
        const double tan = std::tan(-0.01745329 * angle);
        // The sweep's reference row: the bottom plus the guard for a left
        // side at a positive angle, else the top.
        const int32_t uLeft = angle > 0 ? kH - 1 : 20, uRight = angle < 0 ? kH - 1 : 20;
        auto xLeft = [&](int32_t y) { return 60 - int32_t(std::lround((y - uLeft) * tan)); };
        auto xRight = [&](int32_t y) { return 150 - int32_t(std::lround((y - uRight) * tan)); };
        for (int32_t y = 20; y < 280; ++y) {
            s.edgeAt(xLeft(y), y);
            s.edgeAt(xRight(y), y);
        }
        int32_t found = 0, shadow = 0;
        ASSERT_EQ(cdcCroppingLeft(s.params(false, angle), &s.info, &found, &shadow), 1);
        EXPECT_EQ(found, 1);
        EXPECT_LE(std::abs(s.info.nBorderPos_L_X - xLeft(s.info.nBorderPos_L_Y)), 1);
        EXPECT_GT(s.info.nBorderPos_L_Y, 100);
        EXPECT_LT(s.info.nBorderPos_L_Y, 200);
        ASSERT_EQ(cdcCroppingRight(s.params(true, angle), &s.info, &found, &shadow), 1);
        EXPECT_EQ(found, 1);
        EXPECT_LE(std::abs(s.info.nBorderPos_R_X - xRight(s.info.nBorderPos_R_Y)), 1);
    }
}

TEST(SideCrop, NothingFoundKeepsTheRoughBox)
{
    Strip s;
    int32_t found = 1, shadow = 3;
    ASSERT_EQ(cdcCroppingLeft(s.params(false), &s.info, &found, &shadow), 1);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(shadow, 0);
    EXPECT_EQ(s.info.nBorderPos_L_X, 38);
    EXPECT_EQ(s.info.nBorderPos_L_Y, 150);
    ASSERT_EQ(cdcCroppingRight(s.params(true), &s.info, &found, &shadow), 1);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(s.info.nBorderPos_R_X, 180);
    EXPECT_EQ(s.info.nBorderPos_R_Y, 150);
}

TEST(SideCrop, RightEdgeHalfAnInchFromTheLeftPointIsDropped)
{
    Strip s;
    s.column(40, 20, 279);
    s.column(90, 20, 279);
    int32_t found = 0, shadow = 0;
    ASSERT_EQ(cdcCroppingLeft(s.params(false), &s.info, &found, &shadow), 1);
    ASSERT_EQ(found, 1);
    ASSERT_EQ(cdcCroppingRight(s.params(true), &s.info, &found, &shadow), 1);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(s.info.nBorderPos_R_X, 180);
    EXPECT_EQ(s.info.nBorderPos_R_Y, 150);
}

TEST(SideCrop, DocumentAgainstTheImageBorder)
{
    struct Case {
        bool right;
        double angle;
        bool profile;
        int32_t y;
    };
    // Rows 20..269 are searched (250 listed); the profile marks rows 60 and 200.
    const Case cases[] = {
        {false, 0.0, true, 145},  {false, 1.0, true, 200}, {false, -1.0, true, 60}, {false, 1.0, false, 207},
        {false, -1.0, false, 82}, {true, 1.0, true, 60},   {true, -1.0, true, 200}, {true, 0.05, true, 145},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.right ? "right" : "left") << " angle " << c.angle);
        Strip s;
        for (int32_t j = 0; j < 4; ++j)
            s.column(c.right ? kW - 1 - j : j, 20, 279);
        if (c.profile) {
            auto &prof = c.right ? s.rightProfile : s.leftProfile;
            prof[60] = prof[200] = 12;
        }
        int32_t found = 0, shadow = 0;
        const int32_t r = c.right ? cdcCroppingRight(s.params(true, c.angle), &s.info, &found, &shadow)
                                  : cdcCroppingLeft(s.params(false, c.angle), &s.info, &found, &shadow);
        ASSERT_EQ(r, 1);
        EXPECT_EQ(found, 1);
        EXPECT_EQ(c.right ? s.info.nBorderPos_R_X : s.info.nBorderPos_L_X, c.right ? kW - 1 : 0);
        EXPECT_EQ(c.right ? s.info.nBorderPos_R_Y : s.info.nBorderPos_L_Y, c.y);
    }
}

TEST(SideCrop, ShadowInsideTheEdgeIsMeasuredUnlessKept)
{
    Strip s;
    s.column(40, 20, 279);
    s.column(170, 20, 279);
    s.lum(40, 41, 60); // a two-pixel dark band inside each edge, on a bright backing
    s.lum(42, 168, 230);
    s.lum(169, 170, 60);
    for (bool right : {false, true}) {
        SideCropParams p = s.params(right);
        p.nKeepShadow = 0;
        int32_t found = 0, shadow = 0;
        ASSERT_EQ(right ? cdcCroppingRight(p, &s.info, &found, &shadow) : cdcCroppingLeft(p, &s.info, &found, &shadow),
                  1);
        EXPECT_EQ(found, 1);
        EXPECT_EQ(shadow, -1) << (right ? "right" : "left");
        p.nKeepShadow = 1;
        shadow = 9;
        ASSERT_EQ(right ? cdcCroppingRight(p, &s.info, &found, &shadow) : cdcCroppingLeft(p, &s.info, &found, &shadow),
                  1);
        EXPECT_EQ(shadow, 0);
    }
}

// Pixels of the second mask count three quarters, for every such pixel in
// the edge window (8 columns from the swept one towards the image border).
// Two weak half-columns (rows 20-149 and 150-279, 130 rows each, 97 on
// their own against a threshold of 160) add up to 195 while both lie in
// one window: 5 columns apart they are found at the inner one, 10 apart
// the outer one has left the window before the inner one comes in, and
// nothing is found.
TEST(SideCrop, WeakPixelsCountWhileTheyLieInTheWindow)
{
    struct Case {
        bool right;
        int32_t outer, inner;
        bool found;
    };
    const Case cases[] = {
        {false, 40, 45, true}, {false, 40, 50, false}, {true, 160, 155, true}, {true, 160, 150, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.right ? "right" : "left") << " columns " << c.outer << ", " << c.inner);
        Strip s;
        for (int32_t y = 20; y <= 279; ++y)
            s.info.pEdge[size_t(y) * s.info.nEdgeStride + size_t(y < 150 ? c.outer : c.inner)] = 0x80;
        SideCropParams p = s.params(c.right);
        p.nEdgeMask = 0x40;
        p.nEdgeMask2 = 0x80;
        int32_t found = 0, shadow = 0;
        const int32_t r =
            c.right ? cdcCroppingRight(p, &s.info, &found, &shadow) : cdcCroppingLeft(p, &s.info, &found, &shadow);
        ASSERT_EQ(r, 1);
        EXPECT_EQ(found, c.found ? 1 : 0);
        // Found: the inner column, and the middle of the 250 rows that had
        // a weak pixel in the window; else the rough box's side.
        EXPECT_EQ(c.right ? s.info.nBorderPos_R_X : s.info.nBorderPos_L_X, c.found ? c.inner : c.right ? 180 : 38);
        EXPECT_EQ(c.right ? s.info.nBorderPos_R_Y : s.info.nBorderPos_L_Y, c.found ? 145 : 150);
    }
}

TEST(SideCrop, Refusals)
{
    Strip s;
    int32_t found = 0, shadow = 0;
    SideCropParams p = s.params(false);
    p.nShadowRows = 0;
    EXPECT_EQ(cdcCroppingLeft(p, &s.info, &found, &shadow), -2);
    p = s.params(true);
    p.nEdgeWindow = 0;
    EXPECT_EQ(cdcCroppingRight(p, &s.info, &found, &shadow), -2);
    s.info.pEdge.clear();
    EXPECT_EQ(cdcCroppingLeft(s.params(false), &s.info, &found, &shadow), -2);
    EXPECT_EQ(cdcCroppingLeft(s.params(false), nullptr, &found, &shadow), -2);
}

} // namespace
