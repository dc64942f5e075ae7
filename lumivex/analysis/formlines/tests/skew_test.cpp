// Object skew from its borders.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/formlines/skew.h"
#include "flr_fixtures.h"

namespace {

// A filled rectangle turned by degrees about its centre, as label 1.
flrtest::LabelImage turnedBar(int width, int height, double lengthPx, double thicknessPx, double degrees)
{
    // Rows start white as '.', and a '#' marks a pixel of the bar; LabelImage receives them with
    // label 1, the value boxOf looks for.
    std::vector<std::string> rows(size_t(height), std::string(size_t(width), '.'));
    const double t = degrees * M_PI / 180, cx = width / 2.0, cy = height / 2.0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Each pixel centre is turned back into the bar's own axes, u along it and v across
            // it, so the test below is a plain half-length and half-thickness check. The limits
            // are inclusive: at 0 degrees with height 40 and thickness 6, cy is 20 and rows 17 to
            // 23 pass, seven rows rather than six.
            const double u = (x - cx) * std::cos(t) + (y - cy) * std::sin(t);
            const double v = -(x - cx) * std::sin(t) + (y - cy) * std::cos(t);
            if (std::fabs(u) <= lengthPx / 2 && std::fabs(v) <= thicknessPx / 2)
                rows[size_t(y)][size_t(x)] = '#';
        }
    return flrtest::LabelImage(rows, 1);
}

// Scans for pixels equal to 1 and widens the box around them; fields not set here stay zero. An
// image without label 1 would keep the starting extremes and get a negative width, so callers must
// draw something first.
FLRObject boxOf(const flrtest::LabelImage &label)
{
    FLRObject o{};
    o.iMinX = o.iMinY = INT32_MAX;
    o.iMaxX = o.iMaxY = -1;
    for (int y = 0; y < label.image.iHeight; ++y)
        for (int x = 0; x < label.image.iWidth; ++x)
            if (label.pixels[size_t(y * label.image.iWidth + x)] == 1) {
                o.iMinX = std::min(o.iMinX, x), o.iMaxX = std::max(o.iMaxX, x);
                o.iMinY = std::min(o.iMinY, y), o.iMaxY = std::max(o.iMaxY, y);
            }
    // Both ends belong to the box, hence the 1: the level rule below spans columns 29 to 3571,
    // which gives a width of 3543.
    o.iWidth = o.iMaxX - o.iMinX + 1;
    o.iHeight = o.iMaxY - o.iMinY + 1;
    return o;
}

TEST(ObjectSkew, ALongRuleGivesSixEqualAngles)
{
    flrtest::LabelImage rule = turnedBar(3600, 40, 3543, 6, 0);
    const FLRObject o = boxOf(rule);
    double angles[12] = {};
    // A value no measurement here returns, so the refused call can be seen to leave the count
    // alone.
    int32_t count = 7;
    // The size is given in bytes: twelve doubles take 96, and one byte less is refused with -13.
    EXPECT_EQ(FLRMeasureBorderAngles(rule.pixels.data(), 3600, 40, 300, &o, 1, angles, 95, &count), -13);
    EXPECT_EQ(count, 7);
    ASSERT_EQ(FLRMeasureBorderAngles(rule.pixels.data(), 3600, 40, 300, &o, 1, angles, 96, &count), 0);
    ASSERT_EQ(count, 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(angles[i], 0.0, 1e-9);
}

TEST(ObjectSkew, ASkewedFrameGivesItsAngle)
{
    for (double degrees : {1.0, -1.5}) {
        flrtest::LabelImage frame = turnedBar(1000, 700, 900, 600, degrees);
        const FLRObject o = boxOf(frame);
        double angles[12] = {};
        int32_t count = 0;
        ASSERT_EQ(FLRMeasureBorderAngles(frame.pixels.data(), 1000, 700, 300, &o, 1, angles, 96, &count), 0);
        // Checked before angles[0] is read, since the array starts zeroed and an unwritten entry
        // would look like a measured 0.
        ASSERT_GE(count, 4);
        // The bottom border first; with y downwards a clockwise turn on the
        // page is a positive angle.
        EXPECT_NEAR(angles[0], degrees, 0.2) << degrees;
    }
}

TEST(ObjectSkew, SmallObjectsHaveNoBorders)
{
    // A square of 35 pixels, about 3 mm at 300 dpi. The call still succeeds, and the starting
    // count of 3 must be overwritten with 0.
    flrtest::LabelImage speck = turnedBar(60, 60, 35, 35, 0);
    const FLRObject o = boxOf(speck);
    double angles[12] = {};
    int32_t count = 3;
    ASSERT_EQ(FLRMeasureBorderAngles(speck.pixels.data(), 60, 60, 300, &o, 1, angles, 96, &count), 0);
    EXPECT_EQ(count, 0);
}

TEST(ObjectSkew, FitLeavesOutTheWorstQuarter)
{
    // Four points lie on y = 10 and the fifth is 20 rows off. Only a fit that drops the fifth
    // gives 0 degrees; keeping it would tilt the line.
    const QYPoint line[] = {{0, 10}, {10, 10}, {20, 10}, {30, 10}, {40, 30}};
    double angle = 9;
    int64_t score = 0;
    ASSERT_EQ(FLRFitEdgeAngle(line, 5, &angle, 2, &score), 0);
    EXPECT_NEAR(angle, 0.0, 1e-9);
    EXPECT_EQ(score, 100);
    EXPECT_EQ(FLRFitEdgeAngle(line, 1, &angle, 2, &score), -10);
    std::vector<QYPoint> many(65, QYPoint{0, 0});
    EXPECT_EQ(FLRFitEdgeAngle(many.data(), 65, &angle, 2, &score), -4);
}

TEST(ObjectSkew, MergeKeepsDisagreeingSections)
{
    // All three edges get the same points, so refitting one pair of them cannot score better than
    // refitting another; the given angles alone tell the sections apart.
    const QYPoint flat[] = {{0, 0}, {10, 0}, {20, 0}, {30, 0}};
    double out[12] = {};
    int32_t n = 0;
    const double oneAgreeing[] = {0.2, 0.3, 1.4};
    ASSERT_EQ(FLRMergeEdgeAngles(flat, 4, flat, 4, flat, 4, oneAgreeing, 0, 2, out, &n, 2, nullptr), 0);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(out[0], 0.2);
    EXPECT_EQ(out[1], 0.3);
    EXPECT_EQ(out[2], 1.4);
    n = 0;
    // The middle angle is 0.4 from both neighbours while the outer two are 0.8 apart, so it could
    // pair with either. The third angle coming out unchanged at 1.0 shows that the first two were
    // paired.
    const double pivot[] = {0.2, 0.6, 1.0};
    ASSERT_EQ(FLRMergeEdgeAngles(flat, 4, flat, 4, flat, 4, pivot, 0, 2, out, &n, 2, nullptr), 0);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(out[2], 1.0) << "equal refits: the first pair (UV) wins";
    EXPECT_EQ(FLRMergeEdgeAngles(flat, 4, flat, 4, flat, 4, pivot, 0, 3, out, &n, 2, nullptr), -11);
    EXPECT_EQ(FLRMergeEdgeAngles(flat, 4, flat, 4, flat, 4, pivot, 2, 1, out, &n, 2, nullptr), -4);
}

} // namespace
