// The side fit, the skew decision and the three-point choice on the
// worked values of their rules.
#include <gtest/gtest.h>

#include <cmath>

#include "multidoc/edge_partition.h"

namespace {

using namespace lv::mcd;

TEST(MultidocLeastSquare, VerticalHorizontalAndEmptyStretches)
{
    double b = -1, err = -1;
    const int32_t vx[5] = {40, 40, 40, 40, 40}, vy[5] = {10, 20, 30, 40, 50};
    EXPECT_EQ(leastSquare(vx, vy, 5, &b, &err, {}), 1000.0);
    EXPECT_EQ(b, 40.0);
    EXPECT_EQ(err, 15.0); // fewer than 10 samples kept
    // Three kept samples on a vertical line: horizontal through the second.
    EXPECT_EQ(leastSquare(vx, vy, 3, &b, &err, {}), 0.0);
    EXPECT_EQ(b, 20.0);
    EXPECT_EQ(leastSquare(vx, vy, 0, &b, &err, {}), 0.0);
    EXPECT_EQ(b, 0.0);
    EXPECT_EQ(err, 15.0);
    // A dominant angle of exactly 0: the second kept sample's y.
    const int32_t hx[6] = {0, 5, 10, 15, 20, 25}, hy[6] = {7, 7, 7, 7, 7, 7};
    EXPECT_EQ(leastSquare(hx, hy, 6, &b, &err, {}), 0.0);
    EXPECT_EQ(b, 7.0);
}

TEST(MultidocLeastSquare, SlopedLineMovesNearEndPointsOntoTheSamples)
{
    // y = 0.5 x + 3 sampled at even x; the first end point 5 off the line
    // moves onto the first sample, the last one 12 off stays.
    int32_t vx[12], vy[12];
    for (int i = 0; i < 12; ++i)
        vx[i] = 10 + 4 * i, vy[i] = vx[i] / 2 + 3;
    int32_t x1 = 6, y1 = 11, x2 = 60, y2 = 45;
    double b = 0, err = 0;
    const double m = leastSquare(vx, vy, 12, &b, &err, {&x1, &y1, &x2, &y2});
    EXPECT_DOUBLE_EQ(m, 0.5);
    EXPECT_DOUBLE_EQ(b, 3.0);
    EXPECT_EQ(x1, 10);
    EXPECT_EQ(y1, 8);
    EXPECT_EQ(x2, 60);
    EXPECT_EQ(y2, 45);
}

// Slopes whose folded angles are t (sides 0 and 2 near horizontal, 1 and 3
// near vertical).
void slopesFor(const double t[4], double s[4])
{
    for (int k = 0; k < 4; ++k)
        s[k] = k % 2 == 0 ? -std::tan(t[k]) : 1.0 / std::tan(t[k]);
}

TEST(MultidocSkew, FourAgreeingSidesGiveTheirErrorWeightedMean)
{
    const double t[4] = {0.0101, 0.0103, 0.0099, 0.0102};
    double s[4], e[4] = {2, 3, 2, 4};
    slopesFor(t, s);
    const SkewDecision d = decideSkew(s, e);
    const double expected =
        (0.0101 / 2 + 0.0103 / 3 + 0.0099 / 2 + 0.0102 / 4) / (1.0 / 2 + 1.0 / 3 + 1.0 / 2 + 1.0 / 4);
    EXPECT_NEAR(d.theta, expected, 1e-9);
    EXPECT_TRUE(d.accepted);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(d.flags[k], 1);
}

TEST(MultidocSkew, UprightAndUndecidableSidesTakeTheBox)
{
    double upright[4] = {0, 1000, 0, 1000}, e[4] = {3, 3, 3, 3};
    SkewDecision d = decideSkew(upright, e);
    EXPECT_TRUE(d.boxRule);
    EXPECT_FALSE(d.accepted);
    EXPECT_EQ(d.theta, 0.0);
    // Two zero sides, opposite sides at 0.02 and 0.021 with errors 5, 6.
    const double t[4] = {0.02, 0, 0.021, 0};
    double s[4], e2[4] = {5, 7, 6, 7};
    slopesFor(t, s);
    s[1] = 1000, s[3] = 1000;
    d = decideSkew(s, e2);
    EXPECT_NEAR(d.theta, (0.02 / 5 + 0.021 / 6) / (1.0 / 5 + 1.0 / 6), 1e-9);
    // The same at 0.02 and 0.03 with errors 20 and 30: angle 0.
    const double t3[4] = {0.02, 0, 0.03, 0};
    double e3[4] = {20, 7, 30, 7};
    slopesFor(t3, s);
    s[1] = 1000, s[3] = 1000;
    d = decideSkew(s, e3);
    EXPECT_EQ(d.theta, 0.0);
    EXPECT_FALSE(d.accepted);
}

TEST(MultidocPick3, ChoosesByTolerance)
{
    struct Case {
        int32_t a, b, c, t, out;
    } cases[] = {{10, 11, 12, 5, 10}, {10, 30, 31, 5, 30}, {10, 30, 50, 5, 50},
                 {40, 10, 12, 5, 40}, {5, 5, 20, 5, 20},   {5, 5, 8, 5, 5}};
    for (const Case &c : cases)
        EXPECT_EQ(pick3(c.a, c.b, c.c, c.t), c.out) << c.a << " " << c.b << " " << c.c;
}

TEST(MultidocIdCard, MeasuredCardsAreWidenedToTheCardSize)
{
    CardBox out;
    double cx[4], cy[4];
    // 300 dpi: a 930 x 560 landscape box gets 42 columns on each side and
    // 38 rows above and below (dx = (1015 - 930) >> 1, dy = 637 - 560).
    ASSERT_TRUE(idCardWidened({100, 200, 1030, 760}, 0.0, 300, 300, 3000, 3000, &out, cx, cy));
    EXPECT_EQ(out.x0, 58);
    EXPECT_EQ(out.x1, 1072);
    EXPECT_EQ(out.y0, 162);
    EXPECT_EQ(out.y1, 798);
    // The size bounds: 911..968 by 529..596 pixels, either way round.
    struct Case {
        int32_t w, h;
        bool fits;
    } cases[] = {{911, 529, true},  {968, 596, true},  {910, 560, false}, {969, 560, false},
                 {930, 528, false}, {930, 597, false}, {560, 930, true}};
    for (const Case &c : cases)
        EXPECT_EQ(idCardWidened({0, 0, c.w, c.h}, 0.0, 300, 300, 3000, 3000, &out, cx, cy), c.fits)
            << c.w << " x " << c.h;
}

} // namespace
