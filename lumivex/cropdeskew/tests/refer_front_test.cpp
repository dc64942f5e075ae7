// The rear side of a duplex page cropped and sized like its front.
#include <gtest/gtest.h>

#include <cstdint>

#include "cropdeskew/engine/info_records.h"
#include "cropdeskew/engine/refer_front.h"

namespace {

// A 300-dpi page, 100-dpi samples. The front's points in strip pixels:
// top (1275, 150), left (300, 1650), right (2250, 1650), bottom (1275, 3150).
constexpr int32_t kStripWidth = 2550;

// Built anew for each test and case, because cdcCropReferFront writes its result over the same
// record it reads. The points are set before cdcSaveFrontForRear runs, since that call copies them
// as the front's; 17 is the request height kept with them.
CDCInfo frontSaved()
{
    CDCInfo i;
    i.DoCropReferFront = 1;
    i.SampleResolution = 100;
    i.fSmpScaleX = i.fSmpScaleY = 3.0f;
    i.nBorderPos_T_X = 1275;
    i.nBorderPos_T_Y = 150;
    i.nBorderPos_L_X = 300;
    i.nBorderPos_L_Y = 1650;
    i.nBorderPos_R_X = 2250;
    i.nBorderPos_R_Y = 1650;
    i.nBorderPos_B_X = 1275;
    i.nBorderPos_B_Y = 3150;
    i.dCropHeightAdjust = 0.02;
    i.nSideFailed[0] = 0;
    cdcSaveFrontForRear(&i, 0, 17);
    return i;
}

// What the rear strip found for itself. The found flags and the points go top, left, right,
// bottom, and only the top and left points are given.
struct Rear {
    int32_t tx, ty, lx, ly; // sample pixels, before the 2-pixel inset
    int32_t found[4];
    int32_t running;
    double angle;
};

struct Want {
    int32_t t, u;
};

// The kept array holds the four X values first, then the four Y values, each in the order top,
// left, right, bottom.
TEST(ReferFront, FrontIsKeptOnlyWithSharingOn)
{
    CDCInfo i = frontSaved();
    const int32_t want[8] = {1275, 300, 2250, 1275, 150, 1650, 1650, 3150};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(i.nFrontBorderPos[k], want[k]) << k;
    EXPECT_DOUBLE_EQ(i.dFrontCropHeightAdjust, 0.02);
    EXPECT_EQ(i.nFrontRequestHeightLast, 17);
    // A rear strip or sharing off keeps nothing.
    i.nBorderPos_T_X = 1;
    // The top X was changed to 1 and the height to 5, so a save that wrongly went through would
    // show up in slot 0 or in the height.
    cdcSaveFrontForRear(&i, 1, 5);
    EXPECT_EQ(i.nFrontBorderPos[0], 1275);
    i.DoCropReferFront = 0;
    cdcSaveFrontForRear(&i, 0, 5);
    EXPECT_EQ(i.nFrontBorderPos[0], 1275);
    EXPECT_EQ(i.nFrontRequestHeightLast, 17);
}

// The mirror of front X 1275 is 2550 - 1275 = 1275, or 425 in samples of 3 pixels; the left line
// is the front's right one, 2550 - 2250 = 300. With the inset of 2, row 53 means (53 + 2) * 3 =
// 165, 15 below the front's 150, and column 101 means 309, 9 past 300. Row 98 gives 150 pixels,
// half an inch at 300 dpi, which is over the limit.
TEST(ReferFront, RearTakesTheMirroredFrontMovedByItsOwnOffset)
{
    const struct {
        const char *what;
        Rear rear;
        Want want;
    } cases[] = {
        {"rear sees the mirror exactly", {425, 48, 98, 550, {1, 1, 0, 0}, 1, 0.0}, {0, 0}},
        {"rear sees the mirror exactly, skewed", {425, 48, 98, 550, {1, 1, 0, 0}, 1, 3.0}, {0, 0}},
        {"rear lies 5 rows lower and 3 columns right", {425, 53, 101, 550, {1, 1, 0, 0}, 1, 0.0}, {15, 9}},
        {"offsets above 0.4 inch are not taken", {425, 98, 150, 550, {1, 1, 0, 0}, 1, 0.0}, {0, 0}},
        {"neither line found: no offsets", {425, 53, 101, 550, {0, 0, 0, 0}, 1, 0.0}, {0, 0}},
        {"top not found: the left line alone", {999, 999, 101, 550, {0, 1, 0, 0}, 1, 0.0}, {0, 9}},
        {"left not found: the top line alone", {425, 53, 999, 999, {1, 0, 0, 0}, 1, 0.0}, {15, 0}},
        {"a failed step: no offsets", {425, 53, 101, 550, {1, 1, 0, 0}, -9, 0.0}, {0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CDCInfo i = frontSaved();
        i.nSideFailed[0] = 1;
        i.nBorderPos_T_X = c.rear.tx;
        i.nBorderPos_T_Y = c.rear.ty;
        i.nBorderPos_L_X = c.rear.lx;
        i.nBorderPos_L_Y = c.rear.ly;
        ReferFrontInput in;
        in.nWidth = kStripWidth;
        in.dAngle = c.rear.angle;
        in.nRunningResult = c.rear.running;
        in.pnFound = c.rear.found;
        in.nInset = 2;
        ASSERT_EQ(cdcCropReferFront(in, &i), 1);
        const int32_t t = c.want.t, u = c.want.u;
        // All four points move by the same offset, so the rear keeps the front's size.
        EXPECT_EQ(i.nBorderPos_T_X, 1275 + u);
        EXPECT_EQ(i.nBorderPos_T_Y, 150 + t);
        EXPECT_EQ(i.nBorderPos_L_X, 300 + u);
        EXPECT_EQ(i.nBorderPos_L_Y, 1650 + t);
        EXPECT_EQ(i.nBorderPos_R_X, 2250 + u);
        EXPECT_EQ(i.nBorderPos_R_Y, 1650 + t);
        EXPECT_EQ(i.nBorderPos_B_X, 1275 + u);
        EXPECT_EQ(i.nBorderPos_B_Y, 3150 + t);
        // The height adjustment shrinks by the downward shift in inches: 15 rows at 300 dpi turn
        // 0.02 into -0.03.
        EXPECT_NEAR(i.dCropHeightAdjust, 0.02 - t / 300.0, 1e-12);
        EXPECT_EQ(i.nSideFailed[1], 1);
    }
    ReferFrontInput none;
    CDCInfo i = frontSaved();
    EXPECT_EQ(cdcCropReferFront(none, &i), -2);
}

// The window's end moves by the change in size. A rear of 990 by 1410 becomes 1000 by 1400, so X
// goes from 1100 to 1110 and Y from 1500 to 1490. In the 90 and 270 case both sides turn a
// quarter, so the size is not swapped, yet the window still is: X loses 5 and Y gains 5.
TEST(ReferFront, RearOutputTakesTheFrontSize)
{
    struct Case {
        int32_t frontRot, rearRot, rearW, rearH, cropState, sharing;
        int32_t result, w, h, xEnd, yEnd;
    };
    const Case cases[] = {
        {0, 0, 990, 1410, 0, 1, 1, 1000, 1400, 1110, 1490},
        {0, 180, 990, 1410, 0, 1, 1, 1000, 1400, 1110, 1490},
        // Only the rear turns a quarter: the front's size swaps, the window's
        // axes are those before the turn.
        {0, 90, 1405, 995, 0, 1, 1, 1400, 1000, 1105, 1495},
        {90, 270, 995, 1405, 0, 1, 1, 1000, 1400, 1095, 1505},
        {0, 0, 990, 1410, 1, 1, 0, 990, 1410, 1100, 1500}, // front half reset since
        {0, 0, 990, 1410, 0, 0, 0, 990, 1410, 1100, 1500}, // sharing off
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.frontRot << " " << c.rearRot << " " << c.cropState);
        CDCInfo i;
        i.DoCropReferFront = c.sharing;
        i.nCropState = c.cropState;
        CDCOutputInfo out;
        // The front's size must be kept in the output record before the rear asks for it.
        cdcKeepFrontSize(i, &out, 1000, 1400, c.frontRot);
        out.CropPosX_End = 1100;
        out.CropPosY_End = 1500;
        int32_t w = c.rearW, h = c.rearH;
        EXPECT_EQ(cdcShareFrontSize(i, &out, c.rearRot, &w, &h), c.result);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(out.CropPosX_End, c.xEnd);
        EXPECT_EQ(out.CropPosY_End, c.yEnd);
        if (c.result == 1) {
            EXPECT_EQ(out.OutWidth, c.w);
            EXPECT_EQ(out.OutHeight, c.h);
        }
    }
}

} // namespace
