// The crop step and the strip driver on the carrier sheet's record set:
// sample-pixel points, the saved side points, the sheet's tuning, the edge
// map left as found, the output size of the moved points.
#include <gtest/gtest.h>

#include <vector>

#include "cropdeskew/engine/crop_deskew.h"
#include "cropdeskew/engine/info_records.h"
#include "cropdeskew/engine/strip_driver.h"
#include "families/cropdeskew.h"
#include "page_source.h"
#include "sample_strip.h"
#include "strip_run.h"
#include "synthetic_page.h"

namespace {

using croptest::Box;
using croptest::stripWithDocument;

CropDeskewArgs args(int32_t instance, int32_t stripW, int32_t stripH)
{
    CropDeskewArgs a;
    a.nInstance = instance;
    a.nDoGetBackground = 1;
    a.nBackgroundVal = 30;
    a.nDoDetectHorizontal = 1;
    a.nWidth = stripW;
    a.nHeight = stripH;
    return a;
}

int32_t rndScale(int32_t v, double scale) { return int32_t(v * scale + 0.5); }

// The same document on both sets: set 1 keeps sample pixels, which scale
// to exactly set 0's strip pixels (no extra crop, no limit reached here);
// the three saved side pairs lie on the found lines.
TEST(CarrierRecordSet, PointsStayInSamplePixelsWithTheSidePointsSaved)
{
    const Box doc{50, 40, 640, 850};
    CDCInfo ordinary = stripWithDocument(700, 1000, doc);
    CDCInfo sheet = stripWithDocument(700, 1000, doc);
    int32_t request = -1;
    ASSERT_EQ(cdcCropDeskew(args(0, 2100, 3000), &ordinary, &request), 1);
    ASSERT_EQ(cdcCropDeskew(args(1, 2100, 3000), &sheet, &request), 1);
    EXPECT_EQ(request, 0);
    const int32_t sx[4] = {sheet.nBorderPos_T_X, sheet.nBorderPos_L_X, sheet.nBorderPos_R_X, sheet.nBorderPos_B_X};
    const int32_t sy[4] = {sheet.nBorderPos_T_Y, sheet.nBorderPos_L_Y, sheet.nBorderPos_R_Y, sheet.nBorderPos_B_Y};
    const int32_t ox[4] = {ordinary.nBorderPos_T_X, ordinary.nBorderPos_L_X, ordinary.nBorderPos_R_X,
                           ordinary.nBorderPos_B_X};
    const int32_t oy[4] = {ordinary.nBorderPos_T_Y, ordinary.nBorderPos_L_Y, ordinary.nBorderPos_R_Y,
                           ordinary.nBorderPos_B_Y};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(rndScale(sx[k], 3.0), ox[k]) << k;
        EXPECT_EQ(rndScale(sy[k], 3.0), oy[k]) << k;
    }
    EXPECT_NEAR(sheet.nBorderPos_L_X, doc.left + 2, 1);
    EXPECT_NEAR(sheet.nBorderPos_R_X, doc.right - 2, 1);
    for (const int32_t x : {sheet.nSideCropPos_L_X, sheet.nTopCropPos_L_X, sheet.nBottomCropPos_L_X})
        EXPECT_NEAR(x, doc.left + 2, 1);
    for (const int32_t x : {sheet.nSideCropPos_R_X, sheet.nTopCropPos_R_X, sheet.nBottomCropPos_R_X})
        EXPECT_NEAR(x, doc.right - 2, 1);
    EXPECT_GT(sheet.nTopCropPos_L_Y, doc.top);
    EXPECT_LT(sheet.nBottomCropPos_R_Y, doc.bottom);
    // The ordinary set leaves its saved points alone.
    EXPECT_EQ(ordinary.nSideCropPos_L_X, 0);
    EXPECT_EQ(ordinary.nBottomCropPos_R_X, 0);
}

// The sheet's tuning asks for a document of at least 1 inch by 0.9 inch;
// the ordinary one for 0.8 by 0.8.
TEST(CarrierRecordSet, SheetTuningRefusesSmallerDocuments)
{
    const struct {
        const char *name;
        Box doc;
        int32_t ordinary, sheet;
    } cases[] = {
        {"NineTenthsWide", {40, 50, 50 + 94, 300}, 1, 2},
        {"EightyFiveHundredthsHigh", {40, 50, 400, 40 + 89}, 1, 2},
        {"LargeEnoughForBoth", {40, 50, 200, 300}, 1, 1},
    };
    for (const auto &c : cases) {
        for (const int32_t set : {0, 1}) {
            CDCInfo info = stripWithDocument(500, 400, c.doc);
            int32_t request = 0;
            EXPECT_EQ(cdcCropDeskew(args(set, 1500, 1200), &info, &request), set == 0 ? c.ordinary : c.sheet)
                << c.name << " set " << set;
        }
    }
}

// A failed side on set 1 keeps the rough box in sample pixels, the saved
// side points with it; set 0 scales it to strip pixels.
TEST(CarrierRecordSet, FailedSideKeepsTheRoughBoxInSamplePixels)
{
    const Box doc{50, 40, 640, 110}; // 0.6 inch high
    for (const int32_t set : {0, 1}) {
        CDCInfo info = stripWithDocument(700, 400, doc);
        int32_t request = -1;
        ASSERT_EQ(cdcCropDeskew(args(set, 2100, 1200), &info, &request), 2) << set;
        const int32_t scale = set == 0 ? 3 : 1;
        EXPECT_EQ(info.nBorderPos_T_Y, doc.top * scale) << set;
        EXPECT_EQ(info.nBorderPos_B_Y, doc.bottom * scale) << set;
        // The strip's middle column, in its pixels or in samples.
        EXPECT_EQ(info.nBorderPos_T_X, set == 0 ? 1050 : 350) << set;
        EXPECT_EQ(info.nSideFailed[0], 1);
        EXPECT_EQ(request, 0);
    }
    // Both directions too small: every side point is the rough box's.
    CDCInfo tiny = stripWithDocument(700, 400, Box{50, 40, 100, 90});
    int32_t request = 0;
    ASSERT_EQ(cdcCropDeskew(args(1, 2100, 1200), &tiny, &request), 2);
    for (const int32_t x : {tiny.nBorderPos_L_X, tiny.nSideCropPos_L_X, tiny.nTopCropPos_L_X, tiny.nBottomCropPos_L_X})
        EXPECT_EQ(x, 40);
    for (const int32_t x : {tiny.nBorderPos_R_X, tiny.nSideCropPos_R_X, tiny.nTopCropPos_R_X, tiny.nBottomCropPos_R_X})
        EXPECT_EQ(x, 100);
    for (const int32_t y : {tiny.nBorderPos_L_Y, tiny.nTopCropPos_R_Y, tiny.nBottomCropPos_L_Y})
        EXPECT_EQ(y, 200); // half the strip's 1200 lines, in samples
}

// The next sheet below an end-of-page gap: its edges are cleared before
// the bottom search on both sets, but on set 1 the map comes back whole.
TEST(CarrierRecordSet, EdgeMapComesBackAsItWas)
{
    const Box doc{50, 40, 640, 900}, next{980, 40, 640, 999};
    for (const int32_t set : {0, 1}) {
        CDCInfo info = stripWithDocument(700, 1000, doc);
        for (int32_t x = next.left; x <= next.right; ++x)
            croptest::markEdge(info, x, next.top);
        info.nDocPos_Bottom = next.bottom;
        const std::vector<uint8_t> before = info.pEdge;
        CropDeskewArgs a = args(set, 2100, 3000);
        a.dSzEOPGap = 0.6;
        int32_t request = 0;
        ASSERT_EQ(cdcCropDeskew(a, &info, &request), 1) << set;
        EXPECT_EQ(info.pEdge == before, set == 1) << set;
        EXPECT_NEAR(info.nBorderPos_B_Y, (doc.bottom - 2) * (set == 0 ? 3 : 1), 3) << set;
    }
}

croppage::Page pageOf(double angle)
{
    croppage::PageDesign d;
    d.dpi = 150;
    d.docW = 3.0;
    d.docH = 4.0;
    d.angle = angle;
    d.seed = 7;
    return croppage::makePage(d);
}

lv::cdc::StripParams params150()
{
    lv::cdc::StripParams p;
    p.xres = p.yres = 150;
    return p;
}

// A whole strip on set 1: the output size is set 0's (the points are
// converted for the size step alone and stay in sample pixels); the
// carrier sheet's size of those points converted is the same, turned by
// the orientation except in a merge. The size step runs before the strip's
// read, as the carrier-sheet engine runs it.
TEST(CarrierRecordSet, StripOutputSizeAndTheSheetsSizeStep)
{
    const croppage::Page page = pageOf(4.0);
    cdcResetCDC();
    lv::cdc::StripResult ordinary;
    {
        croptest::StripRun run(croptest::sourceOf(page), params150());
        ASSERT_EQ(run.code, 1);
        ordinary = run.result;
    }
    cdcSelectRecordSet(1);
    {
        croptest::StripRun run(croptest::sourceOf(page), params150());
        ASSERT_EQ(run.code, 1);
        EXPECT_EQ(run.result.width, ordinary.width);
        EXPECT_EQ(run.result.height, ordinary.height);
        EXPECT_NEAR(run.result.angle, ordinary.angle, 1e-9);
        CDCInfo &i = *cdcGetCDCInfo();
        // Sample pixels at 100 dpi: the document's 3 inches wide.
        EXPECT_NEAR(i.nBorderPos_R_X - i.nBorderPos_L_X, 296, 8);
        // The sheet's border step leaves source pixels; the size step
        // reads them.
        int32_t *xs[4] = {&i.nBorderPos_T_X, &i.nBorderPos_L_X, &i.nBorderPos_R_X, &i.nBorderPos_B_X};
        int32_t *ys[4] = {&i.nBorderPos_T_Y, &i.nBorderPos_L_Y, &i.nBorderPos_R_Y, &i.nBorderPos_B_Y};
        for (int k = 0; k < 4; ++k) {
            *xs[k] = int32_t(float(*xs[k]) * i.fSmpScaleX + 0.5f);
            *ys[k] = int32_t(float(*ys[k] - i.nSmpTopExLines) * i.fSmpScaleY + 0.5f);
        }
        int32_t w = 0, h = 0, tw = 0, th = 0;
        EXPECT_EQ(cdcGetCSOutputImageSize(0, page.width, page.height, 0, 0, &w, &h), 1);
        EXPECT_NEAR(w, ordinary.width, 2);
        EXPECT_NEAR(h, ordinary.height, 2);
        EXPECT_EQ(cdcGetCSOutputImageSize(0, page.width, page.height, 0, 90, &tw, &th), 1);
        EXPECT_EQ(tw, h);
        EXPECT_EQ(th, w);
        EXPECT_EQ(cdcGetCSOutputImageSize(1, page.width, page.height, 0, 90, &tw, &th), 1);
        EXPECT_EQ(tw, w);
        EXPECT_EQ(th, h);
    }
    cdcSelectRecordSet(1);
    LVResetCDC();
    cdcResetCDC();
}

} // namespace
