// Detection only on a whole page: the options word the page's strip gets,
// the facade's refusals with their result and status, the side the page is
// measured as, what comes back for a turned page, and the neutral state the
// engine is left in; the page given as one buffer gives what its rows give.
#include "cropdeskew/engine/detect_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

#include "cropdeskew/engine/carrier_entry.h"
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
        return cdcCropDeskewInfo_2D(s, page, {&badPixels, &docType, &angle, &ox, &oy, &w, &h, &corners, &status});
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
        // Order 5 keeps blue in a fourth byte, past a three-byte pixel.
        {"sequence 5 on three bytes", [](DetectInfoPage &p, DetectInfoSettings &, const uint8_t *) { p.sequence = 5; },
         ERR_NOTSUPPORT, SS_BITSUNSUPPORTED},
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
        // Without the carrier-sheet family (this program's load installs
        // it; the case takes it away): its route is refused.
        {"carrier sheet", [](DetectInfoPage &, DetectInfoSettings &s, const uint8_t *) { s.carrierSheet = 1; },
         ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED},
    };
    const lv::cdc::CarrierSheetEntry installed = lv::cdc::carrierSheetEntry();
    lv::cdc::installCarrierSheetEntry({});
    for (const auto &c : cases) {
        PageRun r(page);
        DetectInfoSettings s;
        c.change(r.page, s, ir.data());
        EXPECT_EQ(r.run(s), c.result) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
    }
    lv::cdc::installCarrierSheetEntry(installed);
    // Without a status pointer nothing can be reported.
    PageRun r(page);
    EXPECT_EQ(
        cdcCropDeskewInfo_2D({}, r.page, {nullptr, nullptr, &r.angle, &r.ox, &r.oy, &r.w, &r.h, nullptr, nullptr}),
        ERR_BADVALUE);
    EXPECT_EQ(
        cdcCropDeskewInfo_2D({}, r.page, {nullptr, nullptr, nullptr, &r.ox, &r.oy, &r.w, &r.h, nullptr, &r.status}),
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

// A page laid into one buffer whose lines are pitch bytes apart (pitch at
// least the line's bytes); the bytes past each line are noise, so a reader
// that takes the wrong line length sees it.
struct FlatPage {
    std::vector<uint8_t> buffer;
    std::vector<const uint8_t *> rows;
    DetectInfoPage page;

    FlatPage(const croppage::Page &p, int channels, int64_t pitch) : buffer(size_t(pitch) * size_t(p.height))
    {
        for (size_t i = 0; i < buffer.size(); ++i)
            buffer[i] = uint8_t((i * 2654435761u) >> 13);
        for (int y = 0; y < p.height; ++y) {
            uint8_t *line = buffer.data() + size_t(y) * size_t(pitch);
            const uint8_t *from = p.pixels.data() + size_t(y) * p.width * 3;
            for (int x = 0; x < p.width; ++x) {
                if (channels == 3)
                    std::copy(from + x * 3, from + x * 3 + 3, line + x * 3);
                else
                    line[x] = uint8_t((from[x * 3] + from[x * 3 + 1] + from[x * 3 + 2]) / 3);
            }
            rows.push_back(line);
        }
        page.rows = rows.data();
        page.channels = channels;
        page.sequence = channels == 3 ? 1 : 0;
        page.width = p.width;
        page.height = p.height;
        page.bytesPerLine = pitch;
        page.xres = page.yres = 200;
    }
};

// Everything the facade hands back, read through either form.
struct FacadeOut {
    long result = 99, badPixels = -1, docType = -1, ox = -1, oy = -1, w = -1, h = -1, corners = -7, status = 99;
    float angle = -99;
    bool operator==(const FacadeOut &o) const
    {
        return result == o.result && badPixels == o.badPixels && docType == o.docType && ox == o.ox && oy == o.oy &&
               w == o.w && h == o.h && corners == o.corners && status == o.status && angle == o.angle;
    }
};

std::ostream &operator<<(std::ostream &os, const FacadeOut &o)
{
    return os << "result " << o.result << " status " << o.status << " angle " << o.angle << " origin " << o.ox << ','
              << o.oy << " size " << o.w << 'x' << o.h << " type " << o.docType << " bad " << o.badPixels << " corners "
              << o.corners;
}

FacadeOut rowFacade(const DetectInfoSettings &s, const DetectInfoPage &page)
{
    FacadeOut o;
    o.result = cdcCropDeskewInfo_2D(
        s, page, {&o.badPixels, &o.docType, &o.angle, &o.ox, &o.oy, &o.w, &o.h, &o.corners, &o.status});
    return o;
}

FacadeOut flatFacade(const DetectInfoSettings &s, const uint8_t *buffer, const DetectInfoPage &page)
{
    FacadeOut o;
    DetectInfoPage noRows = page;
    noRows.rows = nullptr; // the flat form builds its own
    o.result = cdcCropDeskewInfo(s, buffer, noRows,
                                 {&o.badPixels, &o.docType, &o.angle, &o.ox, &o.oy, &o.w, &o.h, &o.corners, &o.status});
    return o;
}

bool sameResult(const lv::cdc::DetectInfoResult &a, const lv::cdc::DetectInfoResult &b)
{
    return a.badPixels == b.badPixels && a.docType == b.docType && a.angle == b.angle && a.originX == b.originX &&
           a.originY == b.originY && a.width == b.width && a.height == b.height && a.haveCorners == b.haveCorners;
}

TEST(DetectInfo, FlatPageGivesWhatItsRowsGive)
{
    const struct {
        const char *name;
        double angle;
        int channels, extraPitch;
        bool cut;
        DetectInfoSettings s;
    } cases[] = {
        {"colour, padded lines", -7, 3, 13, false, {}},
        {"colour, cut corner looked for", 0, 3, 0, true,
         [] {
             DetectInfoSettings s;
             s.detectCutCorners = 1;
             return s;
         }()},
        {"gray, dark backing enabled, padded lines", 2, 1, 5, false,
         [] {
             DetectInfoSettings s;
             s.enableBGColor = 1;
             s.bgColor = 30;
             return s;
         }()},
    };
    for (const auto &c : cases) {
        croppage::Page page = pageOf(c.angle);
        if (c.cut)
            cutTopRightCorner(&page, 30);
        const FlatPage flat(page, c.channels, int64_t(page.width) * c.channels + c.extraPitch);

        cdcResetCDC();
        const FacadeOut byRows = rowFacade(c.s, flat.page);
        cdcResetCDC();
        const FacadeOut byBuffer = flatFacade(c.s, flat.buffer.data(), flat.page);
        EXPECT_EQ(byBuffer, byRows) << c.name;
        // The row form itself found the document, so the match means
        // something.
        EXPECT_EQ(byRows.result, LV_OK) << c.name;
        EXPECT_NEAR(byRows.angle, c.angle, 0.1) << c.name;
        EXPECT_NEAR(byRows.w, page.docWidthPx - 8, page.docWidthPx * 0.01) << c.name;
        EXPECT_EQ(byRows.corners, c.cut ? 1 : -7) << c.name;

        // The library layer likewise.
        lv::cdc::DetectInfoResult rowsOut, bufferOut;
        rowsOut.angle = -99;
        cdcResetCDC();
        const int rowsCode = LVCropDeskewInfo_2D(c.s, flat.page, &rowsOut);
        cdcResetCDC();
        const int bufferCode = LVCropDeskewInfo(c.s, flat.buffer.data(), flat.page, &bufferOut);
        EXPECT_EQ(bufferCode, rowsCode) << c.name;
        EXPECT_EQ(rowsCode, 1) << c.name;
        EXPECT_TRUE(sameResult(bufferOut, rowsOut)) << c.name;
        EXPECT_EQ(rowsOut.angle, byRows.angle) << c.name;
        // Neutral afterwards, as after the row form.
        EXPECT_EQ(cdcIsPageInProgress(0) + cdcIsPageInProgress(1), 0) << c.name;
        EXPECT_EQ(cdcDefaultBackgroundColor(0, 8, 0, 0, 0, 0, nullptr, nullptr, nullptr), 255) << c.name;
    }
    cdcResetCDC();
}

TEST(DetectInfo, FlatPageRefusalsGiveTheirCodes)
{
    cdcResetCDC();
    const croppage::Page page = pageOf(2);
    const FlatPage flat(page, 3, int64_t(page.width) * 3);
    const uint8_t *const buffer = flat.buffer.data();
    // The buffer's own checks (own: refused before rows are pointed into
    // it), then the row form's checks passed on. A line length of 1 passes
    // the facade's own check and is refused by the row form's check of the
    // line against the width; the library layer refuses it itself, since
    // the last line would be read past the buffer's end.
    const struct {
        const char *name;
        bool noBuffer;
        void (*change)(DetectInfoPage &, DetectInfoSettings &);
        long result, status;
        bool own;
    } cases[] = {
        {"no buffer", true, [](DetectInfoPage &, DetectInfoSettings &) {}, ERR_BADVALUE, SS_NULLPARAMETER, true},
        {"height 0", false, [](DetectInfoPage &p, DetectInfoSettings &) { p.height = 0; }, ERR_BADVALUE,
         SS_NULLPARAMETER, true},
        {"height -3", false, [](DetectInfoPage &p, DetectInfoSettings &) { p.height = -3; }, ERR_BADVALUE,
         SS_NULLPARAMETER, true},
        {"line length 0", false, [](DetectInfoPage &p, DetectInfoSettings &) { p.bytesPerLine = 0; }, ERR_BADVALUE,
         SS_NULLPARAMETER, true},
        {"line length 1", false, [](DetectInfoPage &p, DetectInfoSettings &) { p.bytesPerLine = 1; }, ERR_BADVALUE,
         SS_ILLEGALDATA, true},
        {"16 bits", false, [](DetectInfoPage &p, DetectInfoSettings &) { p.depth = 16; }, ERR_NOTSUPPORT,
         SS_BITSUNSUPPORTED, false},
        {"width 0", false, [](DetectInfoPage &p, DetectInfoSettings &) { p.width = 0; }, ERR_BADVALUE, SS_ILLEGALDATA,
         false},
        {"sequence 0 with colour", false, [](DetectInfoPage &p, DetectInfoSettings &) { p.sequence = 0; },
         ERR_NOTSUPPORT, SS_BITSUNSUPPORTED, false},
        {"sequence 5 on three bytes", false, [](DetectInfoPage &p, DetectInfoSettings &) { p.sequence = 5; },
         ERR_NOTSUPPORT, SS_BITSUNSUPPORTED, false},
        // Without the carrier-sheet family (taken away for these cases).
        {"carrier sheet", false, [](DetectInfoPage &, DetectInfoSettings &s) { s.carrierSheet = 1; }, ERR_NOTSUPPORT,
         SS_FUNCTIONUNSPPORTED, false},
    };
    const lv::cdc::CarrierSheetEntry installed = lv::cdc::carrierSheetEntry();
    lv::cdc::installCarrierSheetEntry({});
    for (const auto &c : cases) {
        DetectInfoPage p = flat.page;
        DetectInfoSettings s;
        c.change(p, s);
        const uint8_t *const from = c.noBuffer ? nullptr : buffer;
        const FacadeOut got = flatFacade(s, from, p);
        EXPECT_EQ(got.result, c.result) << c.name;
        EXPECT_EQ(got.status, c.status) << c.name;

        // The library layer: its own refusals are -2 and leave the engine
        // as it was (the caller's default colour stays); the others give
        // the row form's code on the same lines and end neutral.
        int expected = -2;
        if (!c.own) {
            cdcResetCDC();
            expected = LVCropDeskewInfo_2D(s, p, nullptr);
        }
        cdcResetCDC();
        LVCDCSetDefaultBackgroundColor(8, 1, 40, 0, 0);
        EXPECT_EQ(LVCropDeskewInfo(s, from, p, nullptr), expected) << c.name;
        EXPECT_EQ(cdcDefaultBackgroundColor(0, 8, 0, 0, 0, 0, nullptr, nullptr, nullptr), c.own ? 40 : 255) << c.name;
        LVCDCSetDefaultBackgroundColor(8, 0, 255, 0, 0);
        cdcResetCDC();
    }
    lv::cdc::installCarrierSheetEntry(installed);
    // The row form refuses order 5 on three-byte pixels itself (the buffer
    // ends at its last line's last byte, so a read past a pixel shows).
    DetectInfoPage fourthFirst = flat.page;
    fourthFirst.sequence = 5;
    cdcResetCDC();
    EXPECT_EQ(LVCropDeskewInfo(DetectInfoSettings{}, buffer, fourthFirst, nullptr), -4);
    cdcResetCDC();
    // Without a status pointer the refusal still comes back.
    float angle = 0;
    long ox = 0, oy = 0, w = 0, h = 0;
    EXPECT_EQ(cdcCropDeskewInfo({}, nullptr, flat.page, {nullptr, nullptr, &angle, &ox, &oy, &w, &h, nullptr, nullptr}),
              ERR_BADVALUE);
}

TEST(DetectInfo, FlatPageWhoseRowTableCannotBeHadIsOutOfMemory)
{
    // 2^29 lines need a row table of 4 GiB, more than the library's
    // allocator takes: the rows are never built, the buffer never read.
    cdcResetCDC();
    const std::vector<uint8_t> line(64, 200);
    DetectInfoPage p;
    p.channels = 1;
    p.width = 64;
    p.height = int32_t(1) << 29;
    p.bytesPerLine = 64;
    p.xres = p.yres = 200;
    FacadeOut got = flatFacade({}, line.data(), p);
    EXPECT_EQ(got.result, ERR_LOWMEMORY);
    EXPECT_EQ(got.status, SS_LOWMEMORY);
    EXPECT_EQ(got.angle, -99) << "no output is written";
    float angle = 0;
    long ox = 0, oy = 0, w = 0, h = 0;
    EXPECT_EQ(cdcCropDeskewInfo({}, line.data(), p, {nullptr, nullptr, &angle, &ox, &oy, &w, &h, nullptr, nullptr}),
              ERR_LOWMEMORY);
    EXPECT_EQ(LVCropDeskewInfo({}, line.data(), p, nullptr), -9);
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
