// Detection only on a whole page: the options word the page's strip gets,
// the facade's refusals with their result and status, the side the page is
// measured as, what comes back for a turned page, and the neutral state the
// engine is left in.
#include "cropdeskew/engine/detect_info.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/engine/info_records.h"
#include "families/cropdeskew.h"
#include "lumivex/lvcodes.h"
#include "synthetic_page.h"

namespace {

using lv::cdc::DetectInfoPage;
using lv::cdc::DetectInfoSettings;

TEST(DetectInfo, OptionsWordFollowsTheSettings)
{
    const auto with = [](auto change) {
        DetectInfoSettings s;
        change(s);
        return s;
    };
    const struct {
        const char *name;
        DetectInfoSettings s;
        bool ir;
        int64_t word;
    } cases[] = {
        {"plain", {}, false, 0xD3},
        {"dark colour 40", with([](DetectInfoSettings &s) { s.enableBGColor = 1, s.bgColor = 40; }), false, 0xF3},
        {"colour 64", with([](DetectInfoSettings &s) { s.enableBGColor = 1, s.bgColor = 64; }), false, 0xF3},
        {"colour 65", with([](DetectInfoSettings &s) { s.enableBGColor = 1, s.bgColor = 65; }), false, 0xD3},
        {"colour 40 not enabled", with([](DetectInfoSettings &s) { s.bgColor = 40; }), false, 0xD3},
        {"cut corners", with([](DetectInfoSettings &s) { s.detectCutCorners = 1; }), false, 0x8000053},
        {"infrared", {}, true, 0x400000D3},
        {"bottom only", with([](DetectInfoSettings &s) { s.detectBGOnBottomOnly = 1; }), false, 0x800000D3},
        {"fill bad pixels", with([](DetectInfoSettings &s) { s.fillBadPixels = 1; }), false, 0x40D3},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lv::cdc::cdcDetectInfoOptions(c.s, c.ir), c.word) << c.name;
}

croppage::Page pageOf(double angle)
{
    croppage::PageDesign d;
    d.dpi = 200;
    d.docW = 4.0;
    d.docH = 5.0;
    d.angle = angle;
    d.seed = uint32_t(100 + angle * 10);
    return croppage::makePage(d);
}

struct PageRun {
    std::vector<const uint8_t *> rows;
    DetectInfoPage page;
    long badPixels = -1, docType = -1, ox = -1, oy = -1, w = -1, h = -1, corners = -7, status = 99;
    float angle = -99;

    explicit PageRun(const croppage::Page &p)
    {
        for (int y = 0; y < p.height; ++y)
            rows.push_back(p.pixels.data() + size_t(y) * p.width * 3);
        page.rows = rows.data();
        page.channels = 3;
        page.sequence = 1;
        page.width = p.width;
        page.height = p.height;
        page.bytesPerLine = int64_t(p.width) * 3;
        page.xres = page.yres = 200;
    }
    long run(const DetectInfoSettings &s)
    {
        return cdcCropDeskewInfo_2D(s, page, &badPixels, &docType, &angle, &ox, &oy, &w, &h, &corners, &status);
    }
};

TEST(DetectInfo, FacadeRefusalsGiveTheirResultAndStatus)
{
    cdcResetCDC();
    const croppage::Page page = pageOf(2);
    const std::vector<uint8_t> ir(size_t(page.width) * page.height, 200);
    const struct {
        const char *name;
        void (*change)(DetectInfoPage &, DetectInfoSettings &, const uint8_t *ir);
        long result, status;
    } cases[] = {
        {"no rows", [](DetectInfoPage &p, DetectInfoSettings &, const uint8_t *) { p.rows = nullptr; }, ERR_BADVALUE,
         SS_NULLPARAMETER},
        {"16 bits", [](DetectInfoPage &p, DetectInfoSettings &, const uint8_t *) { p.depth = 16; }, ERR_NOTSUPPORT,
         SS_BITSUNSUPPORTED},
        {"2 channels", [](DetectInfoPage &p, DetectInfoSettings &, const uint8_t *) { p.channels = 2; }, ERR_NOTSUPPORT,
         SS_BITSUNSUPPORTED},
        {"sequence 6", [](DetectInfoPage &p, DetectInfoSettings &, const uint8_t *) { p.sequence = 6; }, ERR_NOTSUPPORT,
         SS_BITSUNSUPPORTED},
        {"width 0", [](DetectInfoPage &p, DetectInfoSettings &, const uint8_t *) { p.width = 0; }, ERR_BADVALUE,
         SS_ILLEGALDATA},
        {"resolution 0", [](DetectInfoPage &p, DetectInfoSettings &, const uint8_t *) { p.yres = 0; }, ERR_BADVALUE,
         SS_ILLEGALDATA},
        {"short lines", [](DetectInfoPage &p, DetectInfoSettings &, const uint8_t *) { p.bytesPerLine -= 1; },
         ERR_BADVALUE, SS_ILLEGALDATA},
        {"infrared without its line length",
         [](DetectInfoPage &p, DetectInfoSettings &, const uint8_t *ir) { p.ir = ir; }, ERR_BADVALUE, SS_ILLEGALDATA},
        {"colour enable 2", [](DetectInfoPage &, DetectInfoSettings &s, const uint8_t *) { s.enableBGColor = 2; },
         ERR_BADVALUE, SS_ILLEGALDATA},
        {"colour 256",
         [](DetectInfoPage &, DetectInfoSettings &s, const uint8_t *) { s.enableBGColor = 1, s.bgColor = 256; },
         ERR_BADVALUE, SS_ILLEGALDATA},
        {"difference -1",
         [](DetectInfoPage &, DetectInfoSettings &s, const uint8_t *) { s.enableBGLumDiff = 1, s.bgLumDiff = -1; },
         ERR_BADVALUE, SS_ILLEGALDATA},
        {"sequence 0 with colour", [](DetectInfoPage &p, DetectInfoSettings &, const uint8_t *) { p.sequence = 0; },
         ERR_NOTSUPPORT, SS_BITSUNSUPPORTED},
        {"carrier sheet", [](DetectInfoPage &, DetectInfoSettings &s, const uint8_t *) { s.carrierSheet = 1; },
         ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED},
    };
    for (const auto &c : cases) {
        PageRun r(page);
        DetectInfoSettings s;
        c.change(r.page, s, ir.data());
        EXPECT_EQ(r.run(s), c.result) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
    }
    // Without a status pointer nothing can be reported.
    PageRun r(page);
    EXPECT_EQ(cdcCropDeskewInfo_2D({}, r.page, nullptr, nullptr, &r.angle, &r.ox, &r.oy, &r.w, &r.h, nullptr, nullptr),
              ERR_BADVALUE);
    EXPECT_EQ(cdcCropDeskewInfo_2D({}, r.page, nullptr, nullptr, nullptr, &r.ox, &r.oy, &r.w, &r.h, nullptr, &r.status),
              ERR_BADVALUE);
    EXPECT_EQ(r.status, SS_NULLPARAMETER);
}

TEST(DetectInfo, TurnedPageGivesAngleSizeAndOriginAndLeavesTheEngineNeutral)
{
    for (const double angle : {-7.0, 0.0, 4.5}) {
        cdcResetCDC();
        const croppage::Page page = pageOf(angle);
        PageRun r(page);
        DetectInfoSettings s;
        s.enableBGColor = 1;
        s.bgColor = 30;
        s.enableBGLumDiff = 1;
        s.bgLumDiff = 40;
        ASSERT_EQ(r.run(s), LV_OK) << angle;
        EXPECT_EQ(r.status, SS_OK) << angle;
        // The document's own skew, and the document less
        // the 0.02-inch inset on each edge.
        EXPECT_NEAR(r.angle, angle, 0.1) << angle;
        EXPECT_NEAR(r.w, page.docWidthPx - 8, page.docWidthPx * 0.01) << angle;
        EXPECT_NEAR(r.h, page.docHeightPx - 8, page.docHeightPx * 0.01) << angle;
        // The window's corner lies 4 pixels inside the document's corner
        // along both of its edges (within 0.03 inch).
        const double a = angle * M_PI / 180, inX = 4 * std::cos(a) + 4 * std::sin(a),
                     inY = 4 * std::cos(a) - 4 * std::sin(a);
        EXPECT_NEAR(r.ox, page.docLeftX + inX, 6) << angle;
        EXPECT_NEAR(r.oy, page.docTopY + inY, 6) << angle;
        EXPECT_EQ(r.docType, 0);
        EXPECT_EQ(r.badPixels, 0);
        EXPECT_EQ(r.corners, -7) << "have-corners is written only when asked for";
        // Neutral afterwards: the defaults disabled, no page in progress.
        int32_t enabled = -1;
        EXPECT_EQ(cdcDefaultBackgroundColor(0, 8, 0, 0, 0, 0, &enabled, nullptr, nullptr), 255);
        EXPECT_EQ(enabled, 0);
        EXPECT_EQ(cdcDefaultBackgroundLumDiff(0, 8, 0, 0), 18);
        EXPECT_EQ(cdcIsPageInProgress(0), 0);
        EXPECT_EQ(cdcIsPageInProgress(1), 0);
    }
}

TEST(DetectInfo, PageMarksChooseTheSideOrRefuse)
{
    const croppage::Page page = pageOf(3);
    const struct {
        int front, rear;
        long result, status;
        int side; // side measured; -1 none
    } cases[] = {
        {0, 0, LV_OK, SS_OK, 0},
        {0, 1, LV_OK, SS_OK, 0},
        {1, 0, LV_OK, SS_OK, 1},
        {1, 1, ERR_UNKNOWN, SS_ILLEGALDATA, -1},
    };
    for (const auto &c : cases) {
        cdcResetCDC();
        cdcSelectRecordSet(0);
        cdcGetInputInfo()->nIsRearSide = c.side == 0 ? 1 : 0; // the opposite of what is expected
        if (c.front != 0)
            cdcMarkPageInProgress(0);
        if (c.rear != 0)
            cdcMarkPageInProgress(1);
        LVCDCSetDefaultBackgroundColor(8, 1, 40, 0, 0);
        PageRun r(page);
        EXPECT_EQ(r.run({}), c.result) << c.front << c.rear;
        EXPECT_EQ(r.status, c.status) << c.front << c.rear;
        if (c.side >= 0) {
            EXPECT_EQ(cdcGetInputInfo()->nIsRearSide, c.side) << c.front << c.rear;
            EXPECT_NEAR(r.angle, 3, 0.1);
            EXPECT_EQ(cdcIsPageInProgress(0) + cdcIsPageInProgress(1), 0);
            EXPECT_EQ(cdcDefaultBackgroundColor(0, 8, 0, 0, 0, 0, nullptr, nullptr, nullptr), 255);
        } else {
            // Refused before anything is touched: the marks and the
            // caller's default colour stay.
            EXPECT_EQ(cdcIsPageInProgress(0) + cdcIsPageInProgress(1), 2);
            EXPECT_EQ(cdcDefaultBackgroundColor(0, 8, 0, 0, 0, 0, nullptr, nullptr, nullptr), 40);
        }
    }
    LVCDCSetDefaultBackgroundColor(8, 0, 255, 0, 0);
    cdcResetCDC();
}

// A corner of the document cut off with legs of 0.8 inch (backing shows
// through): large enough for the output's corner test, which looks at
// 0.57-inch corners.
void cutTopRightCorner(croppage::Page *page, int backing)
{
    const int legs = 160, right = int(page->docLeftX) + page->docWidthPx, top = int(page->docTopY);
    for (int k = 0; k < legs; ++k)
        for (int x = right - (legs - k); x < right + 2; ++x)
            for (int c = 0; c < 3; ++c)
                page->pixels[(size_t(top + k) * page->width + x) * 3 + c] = uint8_t(backing);
}

TEST(DetectInfo, CutCornersAreReportedOnlyWhenAskedFor)
{
    const struct {
        bool cut;
        int ask;
        long corners;
    } cases[] = {{true, 1, 1}, {false, 1, 0}, {true, 0, -7}};
    for (const auto &c : cases) {
        cdcResetCDC();
        croppage::Page page = pageOf(0);
        if (c.cut)
            cutTopRightCorner(&page, 30);
        PageRun r(page);
        DetectInfoSettings s;
        s.detectCutCorners = c.ask;
        ASSERT_EQ(r.run(s), LV_OK);
        EXPECT_EQ(r.corners, c.corners) << c.cut << c.ask;
        EXPECT_NEAR(r.w, page.docWidthPx - 8, page.docWidthPx * 0.01);
    }
    cdcResetCDC();
}

TEST(DetectInfo, SkewedAngleIsTheRecordedSidesLast)
{
    cdcResetCDC();
    CDCRecordSet &rs = lv::cdc::selectedRecords();
    rs.info.dAngleLast[0] = 1.25;
    rs.info.dAngleLast[1] = -3.5;
    rs.in.nIsRearSide = 0;
    EXPECT_DOUBLE_EQ(LVGetSkewedAngle(), 1.25);
    rs.in.nIsRearSide = 1;
    EXPECT_DOUBLE_EQ(LVGetSkewedAngle(), -3.5);
    cdcResetCDC();
}

} // namespace
