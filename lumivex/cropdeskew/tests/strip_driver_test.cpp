// The strip driver: its rules after the crop step (the ID-card margin, the
// rear side taking the front side's size, the infrared plane), what each
// setting of a strip changes, and how the records are dropped and reset
// from strip to strip.
#include "cropdeskew/engine/strip_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "cropdeskew/detection/top_extension.h"
#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/engine/info_records.h"
#include "cropdeskew/engine/model_series.h"
#include "families/cropdeskew.h"
#include "lumivex/lumivex.h"
#include "page_source.h"
#include "strip_run.h"
#include "synthetic_page.h"

namespace {

croppage::Page pageOf(double w, double h, double angle, uint32_t seed, int background = 30)
{
    croppage::PageDesign d;
    d.background = background;
    d.dpi = 200;
    d.docW = w;
    d.docH = h;
    d.angle = angle;
    d.seed = seed;
    return croppage::makePage(d);
}

// One strip of the page at 200 dpi: the strip call and its reset.
lv::cdc::StripResult detect(const croppage::Page &page, lv::cdc::StripParams p)
{
    p.xres = p.yres = 200;
    croptest::StripRun run(croptest::sourceOf(page), p);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.finish(), 1);
    return run.result;
}

// An ID card keeps a margin of 0.04 inch (0.1 with its border) on every
// side; a document of 4.2 inch or more is no ID card and keeps none.
TEST(StripDriver, IdCardTypeKeepsAMarginUnlessTheDocumentIsLong)
{
    const struct {
        double width;
        int32_t type;
        int32_t grow; // pixels on each size at 200 dpi
    } cases[] = {{3.37, 1, 16}, {3.37, 3, 40}, {4.5, 1, 0}, {4.5, 3, 0}};
    // One page and one plain detection per width, for both types.
    for (const double width : {3.37, 4.5}) {
        cdcResetCDC();
        const croppage::Page page = pageOf(width, 2.13, 2.5, 5);
        const lv::cdc::StripResult plain = detect(page, {});
        for (const auto &c : cases) {
            if (c.width != width)
                continue;
            cdcResetCDC();
            lv::cdc::StripParams p;
            p.detectDocType = c.type;
            const lv::cdc::StripResult card = detect(page, p);
            EXPECT_EQ(card.width - plain.width, c.grow) << c.width << " type " << c.type;
            EXPECT_EQ(card.height - plain.height, c.grow) << c.width << " type " << c.type;
        }
    }
    cdcResetCDC();
}

// With DoCropReferFront the rear side's output takes the front side's size;
// without it each side keeps its own.
TEST(StripDriver, RearSideTakesTheFrontSizeWhenAsked)
{
    const croppage::Page front = pageOf(3.0, 4.0, 2.0, 11), rear = pageOf(2.8, 3.8, -2.0, 12);
    for (const bool share : {false, true}) {
        cdcResetCDC();
        lv::cdc::StripParams p;
        p.cropReferFront = share;
        const lv::cdc::StripResult f = detect(front, p);
        p.side = 1;
        const lv::cdc::StripResult r = detect(rear, p);
        if (share) {
            EXPECT_EQ(r.width, f.width);
            EXPECT_EQ(r.height, f.height);
        } else {
            EXPECT_LT(r.width, f.width - 20);
            EXPECT_LT(r.height, f.height - 20);
        }
    }
    cdcResetCDC();
}

// An infrared plane (paper bright, backing dark) joins the detection; a
// page that started without one cannot continue with one, and a plane
// without a row length is refused.
TEST(StripDriver, InfraredPlaneOfTheStrip)
{
    const croppage::Page page = pageOf(3.0, 4.0, 2.0, 21);
    // Ink is not seen in infrared: the whole paper is bright.
    std::vector<uint8_t> ir(size_t(page.width) * size_t(page.height));
    const double c = std::cos(2.0 * M_PI / 180), n = std::sin(2.0 * M_PI / 180);
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) {
            const double dx = x - page.docLeftX, dy = y - page.docTopY;
            const double u = dx * c - dy * n, v = dx * n + dy * c;
            const bool paper = u >= 0 && u < page.docWidthPx && v >= 0 && v < page.docHeightPx;
            ir[size_t(y) * size_t(page.width) + size_t(x)] = paper ? 230 : 10;
        }
    cdcResetCDC();
    const lv::cdc::StripResult plain = detect(page, {});
    cdcResetCDC();
    lv::cdc::SourceView src = croptest::sourceOf(page);
    src.ir = ir.data();
    src.irBytesPerLine = page.width;
    lv::cdc::StripParams p;
    p.xres = p.yres = 200;
    {
        croptest::StripRun run(src, p);
        ASSERT_EQ(run.code, 1);
        ASSERT_EQ(run.finish(), 1);
        EXPECT_NEAR(run.result.width, plain.width, plain.width * 0.02);
        EXPECT_NEAR(run.result.height, plain.height, plain.height * 0.02);
        EXPECT_NEAR(run.result.angle, plain.angle, 0.1);
    }

    cdcResetCDC();
    p.firstDoc = true;
    {
        croptest::StripRun visible(croptest::sourceOf(page), p);
        ASSERT_EQ(visible.code, 1);
        ASSERT_EQ(visible.finish(), 1);
    }
    p.firstDoc = false;
    EXPECT_EQ(croptest::StripRun(src, p).code, -2);

    src.irBytesPerLine = 0;
    p.firstDoc = true;
    EXPECT_EQ(croptest::StripRun(src, p).code, -2);
    cdcResetCDC();
}

// A strip cut from a wider image (the region starts 10 pixels in): its
// last row ends at its last pixel, before a whole line length, and the
// buffer ends there. The strip call reads no byte past it (the sanitizer
// build checks) and finds what it finds on the same pixels packed; the
// lines it keeps for the next strip hold the strip's pixels, and so do the
// rows given below the strip that its read-back keeps.
TEST(StripDriver, AStripCutFromAWiderImageIsReadWithinItsRows)
{
    const croppage::Page page = pageOf(3.0, 4.0, 2.0, 25);
    const int32_t rowBytes = page.width * 3, offset = 30, stride = rowBytes + 2 * offset;
    std::vector<uint8_t> wide(size_t(page.height - 1) * size_t(stride) + size_t(offset + rowBytes), 77);
    std::vector<const uint8_t *> rows(size_t(page.height));
    for (int32_t y = 0; y < page.height; ++y) {
        uint8_t *row = wide.data() + int64_t(y) * stride + offset;
        std::copy_n(&page.pixels[size_t(y) * size_t(rowBytes)], rowBytes, row);
        rows[size_t(y)] = row;
    }
    lv::cdc::SourceView cut = croptest::sourceOf(page);
    cut.strip = nullptr;
    cut.stripRows = rows.data();
    cut.bytesPerLine = stride;
    lv::cdc::StripParams p;
    p.xres = p.yres = 200;
    cdcResetCDC();
    lv::cdc::StripResult packed;
    {
        croptest::StripRun run(croptest::sourceOf(page), p);
        ASSERT_EQ(run.code, 1);
        packed = run.result;
    }
    cdcResetCDC();
    croptest::StripRun run(cut, p);
    ASSERT_EQ(run.code, 1);
    EXPECT_EQ(run.result.width, packed.width);
    EXPECT_EQ(run.result.height, packed.height);
    EXPECT_NEAR(run.result.angle, packed.angle, 1e-9);
    const lv::cdc::KeptLines &kept = cdcGetInputInfo()->topExNext[0];
    ASSERT_GT(kept.lines, 0);
    ASSERT_EQ(kept.bytesPerLine, stride);
    const int32_t last = kept.lines - 1;
    EXPECT_TRUE(std::equal(kept.image.begin() + int64_t(last) * stride,
                           kept.image.begin() + int64_t(last) * stride + rowBytes,
                           &page.pixels[size_t(page.height - 1) * size_t(rowBytes)]));
    EXPECT_EQ(run.finish(), 1);

    // The same rows as a strip and 40 rows below it, read back: the rows
    // below are kept for the side's next strip, read within their pixels.
    cdcResetCDC();
    constexpr int32_t below = 40;
    cut.height = page.height - below;
    cut.lookAheadRows = rows.data() + cut.height;
    cut.lookAheadLines = below;
    p.pageMode = true;
    lv::cdc::StripResult sr;
    ASSERT_EQ(lv::cdc::LVCropDeskewCont(cut, p, &sr), 1);
    uint8_t *buffer = nullptr;
    lv::cdc::ReadTarget t = croptest::rgbTarget(&buffer);
    EXPECT_EQ(lv::cdc::LVReadCDCImage(0, cut, &t), 1);
    FreeMemory(buffer);
    const lv::cdc::KeptLines &next = cdcGetInputInfo()->topImageNext[0];
    ASSERT_EQ(next.lines, below);
    ASSERT_EQ(next.bytesPerLine, stride);
    EXPECT_TRUE(std::equal(next.image.begin() + int64_t(below - 1) * stride,
                           next.image.begin() + int64_t(below - 1) * stride + rowBytes,
                           &page.pixels[size_t(page.height - 1) * size_t(rowBytes)]));
    cdcResetCDC();
}

// With edges from the infrared plane alone, the infrared plane decides the
// document: here it shows a smaller sheet than the visible plane (a paper
// whose margin passes infrared), and only with the setting does the output
// take that sheet's size.
TEST(StripDriver, InfraredEdgesAloneDecideTheDocument)
{
    const croppage::Page page = pageOf(3.0, 4.0, 2.0, 23);
    const double c = std::cos(2.0 * M_PI / 180), n = std::sin(2.0 * M_PI / 180);
    const double inset = 0.5 * 200; // pixels on every side of the visible sheet
    std::vector<uint8_t> ir(size_t(page.width) * size_t(page.height));
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) {
            const double dx = x - page.docLeftX, dy = y - page.docTopY;
            const double u = dx * c - dy * n, v = dx * n + dy * c;
            const bool paper =
                u >= inset && u < page.docWidthPx - inset && v >= inset && v < page.docHeightPx - inset;
            ir[size_t(y) * size_t(page.width) + size_t(x)] = paper ? 230 : 10;
        }
    lv::cdc::SourceView src = croptest::sourceOf(page);
    src.ir = ir.data();
    src.irBytesPerLine = page.width;
    lv::cdc::StripResult sized[2];
    for (const bool irOnly : {false, true}) {
        cdcResetCDC();
        lv::cdc::StripParams p;
        p.xres = p.yres = 200;
        p.useIREdgeOnly = irOnly;
        croptest::StripRun run(src, p);
        ASSERT_EQ(run.code, 1) << irOnly;
        ASSERT_EQ(run.finish(), 1) << irOnly;
        sized[irOnly ? 1 : 0] = run.result;
    }
    cdcResetCDC();
    const double small = 2.0 * inset;
    EXPECT_NEAR(sized[0].width, page.docWidthPx, page.docWidthPx * 0.03);
    EXPECT_NEAR(sized[0].height, page.docHeightPx, page.docHeightPx * 0.03);
    EXPECT_NEAR(sized[1].width, page.docWidthPx - small, page.docWidthPx * 0.03);
    EXPECT_NEAR(sized[1].height, page.docHeightPx - small, page.docHeightPx * 0.03);
    EXPECT_NEAR(sized[1].angle, sized[0].angle, 0.2);
}

// One strip of the page at 200 dpi; the records stay for inspection until
// the run's reset.
croptest::StripRun runStrip(const croppage::Page &page, lv::cdc::StripParams p)
{
    p.xres = p.yres = 200;
    return croptest::StripRun(croptest::sourceOf(page), p);
}

// What a strip's settings leave in the records the crop step, the output
// geometry and the read-back read.
TEST(StripSettings, ReachTheRecordsTheLaterStepsRead)
{
    struct Row {
        const char *what;
        void (*set)(lv::cdc::StripParams &);
        void (*check)(const CDCInfo &, const CDCBackgroundInfo &);
    };
    const Row rows[] = {
        {"edge fills",
         [](lv::cdc::StripParams &p) {
             p.edgeFillTop = 0.05;
             p.edgeFillBottom = 0.1;
             p.edgeFillLeft = 0.03;
             p.edgeFillRight = 0.25;
         },
         [](const CDCInfo &i, const CDCBackgroundInfo &) {
             EXPECT_DOUBLE_EQ(i.EdgeFillT, 0.05);
             EXPECT_DOUBLE_EQ(i.EdgeFillB, 0.1);
             EXPECT_DOUBLE_EQ(i.EdgeFillL, 0.03);
             EXPECT_DOUBLE_EQ(i.EdgeFillR, 0.25);
         }},
        {"compensation pair",
         [](lv::cdc::StripParams &p) {
             p.compensation = 0.03;
             p.compensationDocMax = 5;
         },
         [](const CDCInfo &i, const CDCBackgroundInfo &) {
             EXPECT_DOUBLE_EQ(i.dExtraCropCompensation, 0.03);
             EXPECT_DOUBLE_EQ(i.dExtraCropCompensationDocMax, 5);
         }},
        {"region edge without the backing's luminance",
         [](lv::cdc::StripParams &p) {
             p.backgroundRegionEdge = true;
             p.useBackgroundLum = false;
             p.disableUseBackground = true;
         },
         [](const CDCInfo &, const CDCBackgroundInfo &b) { EXPECT_EQ(b.doGetBackgroundRegionEdge, 0); }},
        {"compensation beyond half an inch", [](lv::cdc::StripParams &p) { p.compensation = -0.7; },
         [](const CDCInfo &i, const CDCBackgroundInfo &) { EXPECT_DOUBLE_EQ(i.dExtraCropCompensation, -0.5); }},
        {"no output", [](lv::cdc::StripParams &p) { p.noOutput = true; },
         [](const CDCInfo &i, const CDCBackgroundInfo &) { EXPECT_EQ(i.IsNoOutput, 1); }},
        {"cut corners", [](lv::cdc::StripParams &p) { p.detectCutCorners = true; },
         [](const CDCInfo &i, const CDCBackgroundInfo &) { EXPECT_EQ(i.doDetectDocCutCorners, 1); }},
        {"switch background", [](lv::cdc::StripParams &p) { p.switchBackground = true; },
         [](const CDCInfo &i, const CDCBackgroundInfo &) { EXPECT_EQ(i.DoSwitchBackground, 1); }},
        {"nothing asked",
         [](lv::cdc::StripParams &) {},
         [](const CDCInfo &i, const CDCBackgroundInfo &b) {
             EXPECT_DOUBLE_EQ(i.EdgeFillT, 0.02);
             EXPECT_EQ(i.IsNoOutput, 0);
             EXPECT_EQ(i.doDetectDocCutCorners, 0);
             EXPECT_EQ(i.DoSwitchBackground, 0);
             EXPECT_EQ(b.doGetBackgroundRegionEdge, 0);
             EXPECT_EQ(b.nDoPadColor, 0);
         }},
        {"region edge on a measured backing", [](lv::cdc::StripParams &p) { p.backgroundRegionEdge = true; },
         [](const CDCInfo &, const CDCBackgroundInfo &b) {
             ASSERT_EQ(b.nDoGetBackground[0], 1);
             ASSERT_EQ(b.nDoUseBackgroundLum, 1);
             EXPECT_EQ(b.doGetBackgroundRegionEdge, 1);
         }},
        {"padding mode and colour of the page",
         [](lv::cdc::StripParams &p) {
             p.padColorMode = 2;
             p.fill[0] = 10;
             p.fill[1] = 20;
             p.fill[2] = 30;
         },
         [](const CDCInfo &, const CDCBackgroundInfo &b) {
             EXPECT_EQ(b.nDoPadColor, 2);
             EXPECT_EQ(b.byPaddedColorR, 10);
             EXPECT_EQ(b.byPaddedColorG, 20);
             EXPECT_EQ(b.byPaddedColorB, 30);
         }},
    };
    const croppage::Page page = pageOf(3.0, 4.0, 2.0, 31);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        cdcResetCDC();
        lv::cdc::StripParams p;
        r.set(p);
        auto run = runStrip(page, p);
        ASSERT_EQ(run.code, 1);
        r.check(*cdcGetCDCInfo(), *cdcGetBackgroundInfo());
    }
    cdcResetCDC();
}

// A document shorter than the compensation's limit gets its window grown
// (or shrunk) on every border; a longer one keeps it.
TEST(StripSettings, CompensationChangesTheWindowOfShortDocuments)
{
    const struct {
        double comp, docMax;
        int32_t grow; // pixels on each dimension at 200 dpi
    } cases[] = {
        {0.05, 5.0, 20},  // int(200 x 0.05 / cos 2 + 0.5) = 10 a border
        {-0.05, 5.0, -18}, // int(-10.006 + 0.5) = -9
        {0.05, 3.9, 0},   // the 4-inch document is not below the limit
        {0.0, 5.0, 0},
    };
    const croppage::Page page = pageOf(3.0, 4.0, 2.0, 41);
    cdcResetCDC();
    lv::cdc::StripResult plain;
    {
        auto run = runStrip(page, {});
        ASSERT_EQ(run.code, 1);
        ASSERT_EQ(run.finish(), 1);
        plain = run.result;
    }
    for (const auto &c : cases) {
        cdcResetCDC();
        lv::cdc::StripParams p;
        p.compensation = c.comp;
        p.compensationDocMax = c.docMax;
        auto run = runStrip(page, p);
        ASSERT_EQ(run.code, 1);
        const lv::cdc::StripResult &r = run.result;
        EXPECT_EQ(r.width - plain.width, c.grow) << c.comp << " below " << c.docMax;
        EXPECT_EQ(r.height - plain.height, c.grow) << c.comp << " below " << c.docMax;
    }
    cdcResetCDC();
}

// The dark-border extra crop widens the window of a document on a bright
// backing only (above 90); on a dark one the borders stay.
TEST(StripSettings, DarkBorderExtraCropOnBrightBackingsOnly)
{
    for (const int backing : {30, 140}) {
        const croppage::Page page = pageOf(3.0, 4.0, 1.5, 51, backing);
        cdcResetCDC();
        lv::cdc::StripResult plain;
        {
            auto run = runStrip(page, {});
            ASSERT_EQ(run.code, 1) << backing;
            ASSERT_EQ(cdcGetBackgroundInfo()->nDoGetBackground[0], 1) << backing;
            ASSERT_EQ(run.finish(), 1) << backing;
            plain = run.result;
        }
        cdcResetCDC();
        lv::cdc::StripParams p;
        p.extraDarkBorder = 0.05;
        auto run = runStrip(page, p);
        ASSERT_EQ(run.code, 1) << backing;
        const lv::cdc::StripResult &r = run.result;
        const int32_t grow = cdcGetBackgroundInfo()->backgroundVal[0] > 90 ? 20 : 0;
        EXPECT_EQ(grow, backing > 90 ? 20 : 0) << "backing measured as " << cdcGetBackgroundInfo()->backgroundVal[0];
        EXPECT_NEAR(r.width - plain.width, grow, 1) << backing;
        EXPECT_NEAR(r.height - plain.height, grow, 1) << backing;
    }
    cdcResetCDC();
}

// With the bottom only, the backing is measured below the document even when
// the strip's first lines show another level.
TEST(StripSettings, BackgroundAtTheBottomOnly)
{
    croppage::Page page = pageOf(3.0, 4.0, 1.0, 61);
    // The first 0.3 inch: a lighter, even backing band.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < page.width * 3; ++x)
            page.pixels[size_t(y) * size_t(page.width) * 3 + size_t(x)] = 60;
    for (const bool bottom : {false, true}) {
        cdcResetCDC();
        lv::cdc::StripParams p;
        p.backgroundAtBottomOnly = bottom;
        auto run = runStrip(page, p);
        ASSERT_EQ(run.code, 1) << bottom;
        const CDCBackgroundInfo &bg = *cdcGetBackgroundInfo();
        ASSERT_EQ(bg.nDoGetBackground[0], 1) << bottom;
        EXPECT_NEAR(bg.backgroundVal[0], bottom ? 30 : 60, 4) << bottom;
    }
    cdcResetCDC();
}

// The background-use flags: the per-model rule turns the luminance on for a
// black backing unless the caller fixed the flags; the chrominance flag is
// taken as given when fixed.
TEST(StripSettings, FixedBackgroundUseFlagsStayAsGiven)
{
    const struct {
        bool lum, chr, fixed;
        int32_t wantLum, wantChr;
    } cases[] = {
        {false, true, true, 0, 1},
        {false, false, true, 0, 0},
        {false, false, false, 1, -1}, // -1: whatever the model rule says
    };
    const croppage::Page page = pageOf(3.0, 4.0, 2.0, 71, 8);
    for (const auto &c : cases) {
        cdcResetCDC();
        lv::cdc::StripParams p;
        p.useBackgroundLum = c.lum;
        p.useBackgroundChr = c.chr;
        p.disableUseBackground = c.fixed;
        auto run = runStrip(page, p);
        ASSERT_EQ(run.code, 1);
        const CDCBackgroundInfo &bg = *cdcGetBackgroundInfo();
        ASSERT_EQ(bg.nDoGetBackground[0], 1);
        EXPECT_EQ(bg.nDoUseBackgroundLum, c.wantLum) << c.lum << c.chr << c.fixed;
        if (c.wantChr >= 0)
            EXPECT_EQ(bg.nDoUseBackgroundChr, c.wantChr) << c.lum << c.chr << c.fixed;
    }
    cdcResetCDC();
}

// A side range wider than 0.06 inch gives up the margin comparison of the
// side edges.
TEST(StripSettings, AWideSideRangeDropsTheMarginComparison)
{
    const croppage::Page page = pageOf(3.0, 4.0, 2.0, 81);
    for (const double range : {0.06, 0.1}) {
        cdcResetCDC();
        lv::cdc::StripParams p;
        p.detectSideRange = range;
        auto run = runStrip(page, p);
        ASSERT_EQ(run.code, 1) << range;
        const lv::cdc::StripResult &r = run.result;
        EXPECT_EQ(cdcGetBackgroundInfo()->nDoDetectSideDiff[0], range > 0.06 ? 0 : 1) << range;
        EXPECT_NEAR(r.width, page.docWidthPx - 8, page.docWidthPx * 0.01) << range;
    }
    cdcResetCDC();
}

// The per-model corrections of a series apply only with internal settings:
// series 7 lowers the luminance thresholds by 3, and by 3 more while they
// stay at the default or above.
TEST(StripSettings, InternalSettingsApplyTheSeriesCorrections)
{
    lv::cdc::installSeriesTable(lv::cdc::parseSeriesTable("0xA001 0x0701 7\n"));
    const croppage::Page page = pageOf(3.0, 4.0, 2.0, 91);
    int32_t lumDiff[2] = {0, 0};
    for (const bool internal : {false, true}) {
        cdcResetCDC();
        lv::cdc::StripParams p;
        p.vendorID = 0xA001;
        p.productID = 0x0701;
        p.internalSettings = internal;
        auto run = runStrip(page, p);
        ASSERT_EQ(run.code, 1) << internal;
        lumDiff[internal] = cdcGetBackgroundInfo()->backgroundLumDiff[0];
    }
    const int32_t def = cdcDefaultBackgroundLumDiff(0, 8, 0, 0);
    const int32_t lowered = lumDiff[0] - 3 >= def ? lumDiff[0] - 6 : lumDiff[0] - 3;
    EXPECT_EQ(lumDiff[1], lowered) << "plain " << lumDiff[0];
    lv::cdc::installSeriesTable({});
    cdcResetCDC();
}

// Lines saved below a strip for the side's next strip: a continuing strip
// takes them as its top; a strip that starts the side's page afresh (the
// job's first document, or after a strip of the side failed) resets the
// side's records and drops them.
TEST(StripRecords, AFreshStartDropsTheLinesSavedForTheNextStrip)
{
    const croppage::Page page = pageOf(3.0, 4.0, 2.0, 101);
    const struct {
        const char *what;
        bool firstDoc, sideFailed;
        int32_t used;
    } cases[] = {
        {"continuing strip", false, false, 5},
        {"side failed", false, true, 0},
        {"first document", true, false, 0},
    };
    std::vector<uint8_t> backing(size_t(page.width) * 3 * 5, 30);
    std::vector<const uint8_t *> lines;
    for (int y = 0; y < 5; ++y)
        lines.push_back(backing.data() + size_t(y) * size_t(page.width) * 3);
    for (const auto &c : cases) {
        cdcResetCDC();
        {
            auto first = runStrip(page, {});
            ASSERT_EQ(first.code, 1) << c.what;
            ASSERT_EQ(first.finish(), 1) << c.what;
        }
        ASSERT_EQ(cdcSetTopImageNext(cdcGetInputInfo(), lines.data(), 5, page.width * 3, nullptr, 0), 1);
        cdcGetCDCInfo()->nSideFailed[0] = c.sideFailed ? 1 : 0;
        lv::cdc::StripParams p;
        p.firstDoc = c.firstDoc;
        auto next = runStrip(page, p);
        ASSERT_GE(next.code, 1) << c.what;
        EXPECT_EQ(cdcGetInputInfo()->nTopImageNextUsed, c.used) << c.what;
    }
    cdcResetCDC();
}

// Every strip call starts by dropping the last strip's working data, even one
// refused at once; what lives across strips stays.
TEST(StripRecords, EachCallDropsTheLastStripsWorkingData)
{
    const croppage::Page page = pageOf(3.0, 4.0, 2.0, 111);
    cdcResetCDC();
    // The first strip still waits for its reset when the next call comes.
    auto first = runStrip(page, {});
    ASSERT_EQ(first.code, 1);
    CDCInfo &info = *cdcGetCDCInfo();
    ASSERT_FALSE(info.pSmpImageLum.empty());
    ASSERT_GT(info.SampleWidth, 0);
    const double angle = info.dAngleLast[0];
    ASSERT_NE(angle, 0);
    const int32_t backing = cdcGetBackgroundInfo()->backgroundVal[0];
    cdcGetOutputInfo()->OutWidth = 123;
    cdcGetOutputInfo()->nFrontOutWidth = 77;
    cdcGetDocInfo()->nDocWidth = 456;

    lv::cdc::StripParams p;
    p.firstDoc = false;
    p.xres = p.yres = 49;
    lv::cdc::StripResult r;
    EXPECT_EQ(lv::cdc::LVCropDeskewCont(croptest::sourceOf(page), p, &r), -4);
    EXPECT_TRUE(info.pSmpImageLum.empty());
    EXPECT_EQ(info.SampleWidth, 0);
    EXPECT_EQ(info.nDocPos_Top, -1);
    EXPECT_EQ(cdcGetOutputInfo()->OutWidth, 0);
    EXPECT_EQ(cdcGetDocInfo()->nDocWidth, 0);
    // Kept: the side's angle, its background and the front's size.
    EXPECT_EQ(info.dAngleLast[0], angle);
    EXPECT_EQ(cdcGetBackgroundInfo()->backgroundVal[0], backing);
    EXPECT_EQ(cdcGetOutputInfo()->nFrontOutWidth, 77);
    cdcResetCDC();
}

// A step that fails after the strip's settings were taken gives the working
// buffers back, and marks the side for a fresh start.
TEST(StripRecords, AFailedStepGivesTheWorkingBuffersBack)
{
    const croppage::Page page = pageOf(3.0, 4.0, 2.0, 121);
    std::vector<uint8_t> ir(size_t(page.width) * size_t(page.height), 128);
    cdcResetCDC();
    // The first strip still waits for its reset when the next call comes.
    auto first = runStrip(page, {});
    ASSERT_EQ(first.code, 1);
    ASSERT_GT(cdcGetCDCInfo()->pSmpImageLum.capacity(), 0u);
    // The page started without infrared: a strip with it fails its settings.
    lv::cdc::SourceView src = croptest::sourceOf(page);
    src.ir = ir.data();
    src.irBytesPerLine = page.width;
    lv::cdc::StripParams p;
    p.firstDoc = false;
    p.xres = p.yres = 200;
    lv::cdc::StripResult r;
    EXPECT_EQ(lv::cdc::LVCropDeskewCont(src, p, &r), -2);
    EXPECT_EQ(cdcGetCDCInfo()->pSmpImageLum.capacity(), 0u);
    EXPECT_EQ(cdcGetCDCInfo()->nSideFailed[0], 1);
    cdcResetCDC();
}

// While the caller has the side's page in progress, a strip that starts a
// page is refused; the fresh start of a side whose last strip gave no output
// is not refused.
TEST(StripRecords, APageInProgressRefusesOnlyANewPage)
{
    const croppage::Page page = pageOf(3.0, 4.0, 2.0, 141);
    const struct {
        const char *what;
        bool firstDoc, sideFailed;
        int code;
    } cases[] = {
        {"first document", true, false, -6},
        {"after a strip without output", false, true, 1},
        {"continuing strip", false, false, 1},
    };
    for (const auto &c : cases) {
        cdcResetCDC();
        {
            auto first = runStrip(page, {});
            ASSERT_EQ(first.code, 1) << c.what;
            ASSERT_EQ(first.finish(), 1) << c.what;
        }
        cdcMarkPageInProgress(0);
        cdcGetCDCInfo()->nSideFailed[0] = c.sideFailed ? 1 : 0;
        lv::cdc::StripParams p;
        p.firstDoc = c.firstDoc;
        EXPECT_EQ(runStrip(page, p).code, c.code) << c.what;
    }
    cdcResetCDC();
}

// Detection only: the strip's read-back builds no image and reports the size
// the strip found; without it the same read-back renders the output.
TEST(StripSettings, NoOutputReadsBackTheSizeAlone)
{
    const croppage::Page page = pageOf(3.0, 4.0, 2.0, 151);
    for (const bool noOutput : {false, true}) {
        cdcResetCDC();
        lv::cdc::StripParams p;
        p.xres = p.yres = 200;
        p.noOutput = noOutput;
        lv::cdc::StripResult r;
        ASSERT_EQ(lv::cdc::LVCropDeskewCont(croptest::sourceOf(page), p, &r), 1) << noOutput;
        uint8_t *buffer = nullptr;
        lv::cdc::ReadTarget t = croptest::rgbTarget(&buffer);
        EXPECT_GE(lv::cdc::LVReadCDCImage(0, croptest::sourceOf(page), &t), 1) << noOutput;
        EXPECT_EQ(t.width, r.width) << noOutput;
        EXPECT_EQ(t.height, r.height) << noOutput;
        EXPECT_EQ(buffer == nullptr, noOutput) << noOutput;
        FreeMemory(buffer);
    }
    cdcResetCDC();
}

// With the region edge asked for, the strip's edge plane is worked over by
// the search for the backing region's edges: it is not the plain plane.
TEST(StripSettings, RegionEdgeWorksOnTheEdgePlane)
{
    const croppage::Page page = pageOf(3.0, 4.0, 2.0, 161);
    size_t marked[2] = {0, 0};
    for (const bool region : {false, true}) {
        cdcResetCDC();
        lv::cdc::StripParams p;
        p.backgroundRegionEdge = region;
        auto run = runStrip(page, p);
        ASSERT_EQ(run.code, 1) << region;
        const CDCInfo &info = *cdcGetCDCInfo();
        ASSERT_GT(info.nEdgeMapSize, 0);
        ASSERT_GE(info.pEdge.size(), size_t(info.nEdgeMapSize));
        marked[region] = size_t(std::count_if(info.pEdge.begin(), info.pEdge.begin() + info.nEdgeMapSize,
                                              [](uint8_t v) { return v != 0; }));
    }
    EXPECT_NE(marked[1], marked[0]);
    cdcResetCDC();
}

// The edge fill tells the read-back's dark-border erosion how deep it may
// reach where the output mask limits it (padding in the document's colour):
// a dark band 0.15 inch deep along the document's top stays with the least
// fill (0.02 inch) and is eroded with a fill of 0.3 inch.
TEST(StripSettings, EdgeFillLetsTheErosionReachDeeper)
{
    // 6 x 7 inches: the smallest page the erosion takes as a large one.
    croppage::Page page = pageOf(6.0, 7.0, 0.0, 131);
    const int band = 30; // 0.15 inch at 200 dpi
    for (int y = int(page.docTopY); y < int(page.docTopY) + band; ++y)
        for (int x = int(page.docLeftX); x < int(page.docLeftX) + page.docWidthPx; ++x)
            for (int c = 0; c < 3; ++c)
                page.pixels[(size_t(y) * size_t(page.width) + size_t(x)) * 3 + size_t(c)] = 50;
    for (const double fill : {0.02, 0.3}) {
        cdcResetCDC();
        lv::cdc::StripParams p;
        p.xres = p.yres = 200;
        p.erodeDarkBorder = 1;
        p.padColorMode = 2;
        p.edgeFillTop = fill;
        lv::cdc::StripResult r;
        ASSERT_EQ(lv::cdc::LVCropDeskewCont(croptest::sourceOf(page), p, &r), 1) << fill;
        uint8_t *buffer = nullptr;
        lv::cdc::ReadTarget t = croptest::rgbTarget(&buffer);
        ASSERT_GE(lv::cdc::LVReadCDCImage(0, croptest::sourceOf(page), &t), 1) << fill;
        ASSERT_NE(buffer, nullptr);
        // Rows 8 to 16 of the output's middle half: inside the band.
        const int w = t.width;
        double sum = 0;
        for (int y = 8; y < 16; ++y)
            for (int x = w / 4; x < 3 * w / 4; ++x)
                sum += buffer[(size_t(y) * size_t(w) + size_t(x)) * 3];
        const double level = sum / (8.0 * (w / 2));
        if (fill < 0.1)
            EXPECT_LT(level, 100) << "the band stays";
        else
            EXPECT_GT(level, 200) << "the band is eroded";
        FreeMemory(buffer);
    }
    cdcResetCDC();
}

} // namespace
