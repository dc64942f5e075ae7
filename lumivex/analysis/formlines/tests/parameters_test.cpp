// The parameter block and line request from the resolution.
#include <gtest/gtest.h>

#include "analysis/formlines/parameters.h"

namespace {

// Pins the parameter block and the line request to numbers worked out beforehand, so that a change
// in scaling or rounding shows at once. Each Worked row holds one resolution and the pixel values
// expected for it, and the test fills a new block per row. Two columns serve twice: the object
// width also stands for the height, and the thin extent for the position tolerance. The other
// tests cover values given as constants, the reset of the running bounds and the scaling of a
// requested length.
struct Worked {
    unsigned dpi;
    int32_t minObjectWidth, thicknessMargin, minLineSpacing, maxThinExtent, maxStrokeWidth, minStrokeLength,
        defaultLineLength, joinReach, minSideLength, maxSegmentLength, maxSegmentThickness;
};

TEST(FormLineParameters, MatchTheWorkedValuesAtEachResolution)
{
    const Worked table[] = {
        {200, 110, 11, 15, 8, 12, 31, 62, 25, 23, 251, 28},
        {300, 165, 17, 23, 12, 18, 47, 94, 38, 35, 377, 42},
        {600, 330, 35, 47, 24, 36, 94, 188, 76, 70, 755, 85},
    };
    for (const Worked &w : table) {
        SCOPED_TRACE(w.dpi);
        FLRParameters p;
        FLRInitParameters(&p, w.dpi);
        EXPECT_EQ(p.iMinObjectWidth, w.minObjectWidth);
        EXPECT_EQ(p.iMinObjectHeight, w.minObjectWidth);
        EXPECT_EQ(p.iThicknessMargin, w.thicknessMargin);
        EXPECT_EQ(p.iMinLineSpacing, w.minLineSpacing);
        EXPECT_EQ(p.iMaxThinExtent, w.maxThinExtent);
        EXPECT_EQ(p.iMaxStrokeWidth, w.maxStrokeWidth);
        EXPECT_EQ(p.iMinStrokeLength, w.minStrokeLength);
        EXPECT_EQ(p.iDefaultLineLength, w.defaultLineLength);
        EXPECT_EQ(p.iJoinReach, w.joinReach);
        EXPECT_EQ(p.iMinSideLength, w.minSideLength);
        EXPECT_EQ(p.iMaxSegmentLength, w.maxSegmentLength);
        EXPECT_EQ(p.iMaxSegmentThickness, w.maxSegmentThickness);
        EXPECT_EQ(p.iPositionTolerance, w.maxThinExtent);
        // Rounds to the nearest pixel by adding half the divisor: at 300 dpi 6127 / 254 gives 24,
        // where 6000 / 254 alone would give 23.
        EXPECT_EQ(p.iThinLineLimit, (20 * int(w.dpi) + 127) / 254);
    }
}

TEST(FormLineParameters, FixedValuesAndRunningBounds)
{
    FLRParameters p;
    FLRInitParameters(&p, 300);
    EXPECT_EQ(p.iLengthRatioX10, 80);
    EXPECT_EQ(p.iSpanRatioX10, 20);
    EXPECT_EQ(p.iAngleTolerance, 3200);
    EXPECT_EQ(p.iAngleToleranceWide, 3600);
    EXPECT_EQ(p.iMinScorePercent, 86);
    EXPECT_EQ(p.iMinScorePercentHigh, 90);
    EXPECT_EQ(p.iMaxJoinGap, 0);
    EXPECT_EQ(p.iSpeckSearchMm, 2);
    EXPECT_EQ(p.iMaxSubObjects, 3000);
    // Puts in values unlike the reset ones, so the checks below cannot pass on what the
    // initialisation left.
    p.iAllMainThicknessHigh = 7;
    p.iAllSecondThicknessLow = 3;
    FLRResetRunningThickness(&p);
    EXPECT_EQ(p.iAllMainThicknessHigh, -1);
    EXPECT_EQ(p.iAllMainThicknessLow, 80);
    EXPECT_EQ(p.iAllSecondThicknessHigh, -1);
    EXPECT_EQ(p.iAllSecondThicknessLow, 80);
}

TEST(FormLineParameters, LineLengthScalesFrom300DpiTowardZero)
{
    struct Case {
        int16_t length;
        unsigned dpi;
        int32_t pixels;
    } table[] = {{300, 300, 300}, {300, 200, 200}, {-1, 200, -1}, {1, 299, 0}, {32767, 1200, 131068}};
    for (const Case &c : table) {
        // Lengths scale by dpi / 300, dropping the fraction: 1 at 299 dpi becomes 0. A length of
        // -1 passes through unscaled, as scaling would turn it into 0. The largest length at 1200
        // dpi gives 131068, beyond 16 bits, so the product needs the wider type.
        const FLRLineRequest r = FLRMakeLineRequest(3, c.length, c.dpi);
        EXPECT_EQ(r.iLinePixelLength, c.pixels) << c.length << " at " << c.dpi;
        EXPECT_EQ(r.byteLinesToRemove, 3);
    }
}

} // namespace
