// Border finishing of a carrier-sheet side on record set 1: minimum size,
// extra crops, margin, source coordinates, and the rear's mirrored front.
#include <gtest/gtest.h>

#include <algorithm>

#include "carrier/border_finish.h"
#include "cropdeskew/carrier_seam.h"
#include "families/carrier.h"

namespace {

// Set 1 holding a square-on document of w x h sample pixels at (50, 40)
// in a 400 x 500 sample at 100 dpi, three source pixels per sample.
CDCInfo &document(int32_t w, int32_t h)
{
    m2sResetM2S();
    CDCInfo &i = lv::cdc::recordSet(1).info;
    i.SampleResolution = 100;
    i.SampleWidth = 400;
    i.SampleHeight = 500;
    i.fSmpScaleX = i.fSmpScaleY = 3.0f;
    i.nScaleOriginPos = 0;
    i.dAngleLast[0] = i.dAngleLast[1] = 0;
    i.nBorderPos_T_X = 50 + w / 2;
    i.nBorderPos_T_Y = 40;
    i.nBorderPos_L_X = 50;
    i.nBorderPos_L_Y = 40 + h / 2;
    i.nBorderPos_R_X = 50 + w;
    i.nBorderPos_R_Y = 40 + h / 2;
    i.nBorderPos_B_X = 50 + w / 2;
    i.nBorderPos_B_Y = 40 + h;
    return i;
}

CDCSFinishRequest request(int32_t carrier, int32_t merge, double margin = 0)
{
    CDCSFinishRequest r;
    r.IsCarrierSheet = carrier;
    r.nIsMergeMode = merge;
    r.dMargin = margin;
    r.lSrcWidth = 1200;
    r.lSrcHeight = 1500;
    return r;
}

TEST(BorderFinish, MinimumWidthOfACarrierSheetDocument)
{
    struct Case {
        int32_t carrier, width;
        int32_t result;
    } cases[] = {{17, 100, 1}, {17, 99, 2}, {0, 80, 1}, {0, 79, 2}};
    for (const Case &k : cases) {
        CDCInfo &i = document(k.width, 200);
        int32_t req = -1;
        EXPECT_EQ(cdcsSetCSParameters(request(k.carrier, 0), &req), k.result) << k.carrier << " " << k.width;
        EXPECT_EQ(lv::cs::sideState().nIsTooSmallDoc[0], k.result == 2 ? 1 : 0);
        // Source coordinates either way: the left point three times its sample.
        EXPECT_EQ(i.nBorderPos_L_X, 150);
        EXPECT_EQ(i.nBorderPos_R_X, 3 * (50 + k.width));
        if (k.result == 2)
            EXPECT_EQ(req, 0);
    }
}

TEST(BorderFinish, ExtraCropsAndMargin)
{
    CDCInfo &i = document(300, 400);
    i.ExtraCropT = 0.1;
    i.ExtraCropL = 0.2;
    ASSERT_EQ(cdcsSetCSParameters(request(17, 1, 0.2), nullptr), 1);
    // Top up 10 samples, then the 20-sample margin; left 20 + 20.
    EXPECT_EQ(i.nBorderPos_T_Y, 3 * (40 - 10 - 20));
    EXPECT_EQ(i.nBorderPos_L_X, 3 * (50 - 20 - 20));
    // Kept inside the image: the margin may reach outside, the crop engine clips.
    EXPECT_EQ(i.nBorderPos_B_Y, 3 * (440 + 20));
}

TEST(BorderFinish, RearTakesTheFrontMirrored)
{
    CDCInfo &i = document(300, 400);
    i.DoCropReferFront = 1;
    int32_t frontReq = -1;
    ASSERT_EQ(cdcsSetCSParameters(request(17, 0), &frontReq), 1);
    const int32_t fl = i.nBorderPos_L_X, fr = i.nBorderPos_R_X, fty = i.nBorderPos_T_Y;
    lv::cs::sideState().nRearCounter = 0;
    // The rear's own points differ; they are not used.
    i.nBorderPos_L_X = 7;
    CDCSFinishRequest rear = request(17, 0);
    rear.nIsRearSide = 1;
    int32_t rearReq = -1;
    ASSERT_EQ(cdcsSetCSParameters(rear, &rearReq), 1);
    EXPECT_EQ(i.nBorderPos_L_X, 1200 - fr);
    EXPECT_EQ(i.nBorderPos_R_X, 1200 - fl);
    EXPECT_EQ(i.nBorderPos_T_Y, fty);
    EXPECT_EQ(rearReq, frontReq);
    i.DoCropReferFront = 0;
    m2sResetM2S();
    EXPECT_EQ(lv::cs::sideState().nRearCounter, 1);
}

// The front's finished points (source pixels, widened by the margin) are
// the carrier sheet's own: the crop engine's copy of the front, in sample
// pixels, which the rear's crop step mirrors about the sample width, stays
// as the crop step left it, merged or not.
TEST(BorderFinish, FrontLeavesTheCropEnginesCopyAlone)
{
    for (const int32_t merge : {0, 1}) {
        CDCInfo &i = document(300, 400);
        i.DoCropReferFront = 1;
        const int32_t kept[8] = {200, 50, 350, 200, 40, 240, 240, 440};
        std::copy(kept, kept + 8, i.nFrontBorderPos);
        i.dFrontCropHeightAdjust = 0.02;
        i.nFrontRequestHeightLast = 7;
        ASSERT_EQ(cdcsSetCSParameters(request(0, merge, 2.0), nullptr), 1) << merge;
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(i.nFrontBorderPos[k], kept[k]) << merge << " " << k;
        EXPECT_EQ(i.dFrontCropHeightAdjust, 0.02) << merge;
        EXPECT_EQ(i.nFrontRequestHeightLast, 7) << merge;
        i.DoCropReferFront = 0;
    }
}

} // namespace
