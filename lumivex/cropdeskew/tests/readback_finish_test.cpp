// The read-back's finishing steps: the window arithmetic of the fixed-size
// search and the margin trim as tables, then whole strips through the strip
// driver and the read-back (an ID card found in the output, the margin
// trimmed when nothing is found, the no-output mode, the strip's working
// data freed), and the infrared output through the read facade.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/engine/info_records.h"
#include "cropdeskew/engine/read_image.h"
#include "cropdeskew/engine/readback_window.h"
#include "cropdeskew/engine/strip_driver.h"
#include "families/cropdeskew.h"
#include "id_card_page.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"
#include "synthetic_page.h"
#include "page_source.h"

namespace {

using namespace lv::cdc;

TEST(ReadBackWindow, SearchAreaAndTrim)
{
    struct Case {
        double margin;
        int32_t xres, yres, w, h;
        WindowRect search, trim;
    } cases[] = {
        // 0.1 inch at 300 dpi: the search sees 18 pixels in, the trim cuts 30.
        {0.1, 300, 300, 1000, 700, {18, 18, 964, 664}, {30, 30, 940, 640}},
        // The ID card's own allowance: the search sees everything.
        {0.04, 300, 300, 1000, 700, {0, 0, 1000, 700}, {12, 12, 976, 676}},
        {0.0, 300, 300, 1000, 700, {0, 0, 1000, 700}, {0, 0, 1000, 700}},
        // Resolutions of their own along each axis.
        {0.1, 200, 300, 800, 700, {12, 18, 776, 664}, {20, 30, 760, 640}},
        // A window narrower than twice the margin keeps one pixel.
        {0.1, 300, 300, 50, 40, {18, 18, 14, 4}, {30, 30, 1, 1}},
        {0.1, 300, 300, 20, 10, {18, 18, -16, -26}, {19, 9, 1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.margin << " inch, " << c.xres << "x" << c.yres << " dpi, " << c.w << "x"
                                        << c.h);
        const WindowRect s = cdcSearchArea(c.margin, c.xres, c.yres, c.w, c.h);
        const WindowRect t = cdcTrimWindow(c.margin, c.xres, c.yres, c.w, c.h);
        EXPECT_EQ(s, c.search) << s.x << "," << s.y << " " << s.w << "x" << s.h;
        EXPECT_EQ(t, c.trim) << t.x << "," << t.y << " " << t.w << "x" << t.h;
        EXPECT_LE(t.x + t.w, c.w);
        EXPECT_LE(t.y + t.h, c.h);
    }
}

TEST(ReadBackWindow, FoundRectangleMovedAndClipped)
{
    struct Case {
        WindowRect area;
        int64_t x, y, w, h;
        WindowRect want;
    } cases[] = {
        {{18, 18, 964, 664}, 100, 50, 300, 200, {118, 68, 300, 200}},
        // A negative origin shortens the rectangle.
        {{0, 0, 1000, 700}, -10, -5, 100, 100, {0, 0, 90, 95}},
        // Past the right and bottom ends: shortened to the output.
        {{18, 18, 964, 664}, 900, 600, 200, 200, {918, 618, 82, 82}},
        // Wholly outside: empty.
        {{0, 0, 1000, 700}, 1200, 10, 50, 50, {1000, 10, 0, 50}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        const WindowRect r = cdcFoundInOutput(c.area, c.x, c.y, c.w, c.h, 1000, 700);
        EXPECT_EQ(r, c.want) << r.x << "," << r.y << " " << r.w << "x" << r.h;
    }
}

TEST(ReadBackWindow, FrontSizeCentredOnTheRearWindow)
{
    struct Case {
        int32_t fw, fh;
        WindowRect r;
        bool taken;
        WindowRect want;
    } cases[] = {
        // Larger front: centred across, moved up by half the difference.
        {1000, 700, {100, 100, 1000, 600}, true, {100, 50, 1000, 700}},
        // Not room enough above: the rectangle starts at the top.
        {1100, 700, {50, 40, 1000, 600}, true, {0, 0, 1100, 700}},
        // Smaller front: centred inside.
        {900, 500, {100, 100, 1000, 600}, true, {150, 150, 900, 500}},
        // Too wide or too tall for the frame, or no front size kept.
        {1300, 700, {50, 40, 1000, 600}, false, {50, 40, 1000, 600}},
        {1000, 900, {100, 100, 1000, 600}, false, {100, 100, 1000, 600}},
        {0, 0, {100, 100, 1000, 600}, false, {100, 100, 1000, 600}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "front " << c.fw << "x" << c.fh);
        WindowRect r = c.r;
        EXPECT_EQ(cdcCentreFrontSize(c.fw, c.fh, 1200, 800, &r), c.taken);
        EXPECT_EQ(r, c.want) << r.x << "," << r.y << " " << r.w << "x" << r.h;
    }
}

// One colour scan in one strip at 300 dpi through the strip driver, then
// the read-back into a buffer allocated for the caller.
struct StripRead {
    int stripCode = 0, readCode = 0;
    StripResult strip;
    ReadTarget target;
    std::vector<uint8_t> px;
};

SourceView viewOf(const uint8_t *px, int32_t w, int32_t h) { return croptest::sourceOf(px, w, h); }

StripRead cropAndRead(const SourceView &src, const StripParams &p)
{
    StripRead out;
    out.stripCode = LVCropDeskewCont(src, p, &out.strip);
    if (out.stripCode < 0)
        return out;
    uint8_t *buffer = nullptr;
    out.target = croptest::rgbTarget(&buffer);
    out.readCode = LVReadCDCImage(p.side, src, &out.target);
    if (buffer != nullptr)
        out.px.assign(buffer, buffer + size_t(out.target.width) * size_t(out.target.height) * 3);
    FreeMemory(buffer);
    return out;
}

StripParams cardParams(int32_t docType)
{
    StripParams p;
    p.xres = p.yres = 300;
    p.pageMode = true;
    p.detectDocType = docType;
    p.padColorMode = 1;
    p.fill[0] = p.fill[1] = p.fill[2] = 0;
    return p;
}

// The card's front and rear found inside the output: the document type the
// search reports, and an output of the card's size (3.14 x 1.89 inch
// within 0.1 inch) that is mostly the card's face.
TEST(ReadBackFinish, IdCardFoundInTheOutput)
{
    struct Case {
        bool front;
        double degrees;
        int32_t type;
    } cases[] = {{true, 2, 1}, {false, -3, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.front ? "front" : "rear");
        cdcResetCDC();
        const cardpage::Scan s = cardpage::drawScan(3.8, 2.5, 1.9, 1.25, c.degrees,
                                                    c.front ? cardpage::frontLayout() : cardpage::rearLayout());
        const StripRead r = cropAndRead(viewOf(s.px.data(), s.width, s.height), cardParams(1));
        ASSERT_EQ(r.stripCode, 1);
        ASSERT_EQ(r.readCode, 1);
        EXPECT_EQ(r.target.docType, c.type);
        EXPECT_NEAR(r.target.width, 3.14 * 300, 30);
        EXPECT_NEAR(r.target.height, 1.89 * 300, 30);
        EXPECT_LE(r.target.width, r.strip.width);
        EXPECT_LE(r.target.height, r.strip.height);
        long sum = 0;
        for (size_t k = 1; k < r.px.size(); k += 3)
            sum += r.px[k];
        EXPECT_GT(sum / long(r.px.size() / 3), 150);
    }
    cdcResetCDC();
}

// Both sides of a card cropped like the front: the front's size, found by
// the search, is kept for the rear side, whose output takes it (centred on
// the card the rear's own search finds) when it fits.
TEST(ReadBackFinish, RearSideTakesTheFrontsSize)
{
    cdcResetCDC();
    const cardpage::Scan front = cardpage::drawScan(3.8, 2.5, 1.9, 1.25, 2, cardpage::frontLayout());
    const cardpage::Scan rear = cardpage::drawScan(3.8, 2.5, 1.9, 1.25, -2.6, cardpage::rearLayout());
    StripParams p = cardParams(1);
    p.cropReferFront = true;
    const StripRead f = cropAndRead(viewOf(front.px.data(), front.width, front.height), p);
    ASSERT_EQ(f.readCode, 1);
    ASSERT_EQ(f.target.docType, 1);
    const CDCOutputInfo &o = selectedRecords().out;
    EXPECT_EQ(o.nFrontLFSSize, 1);
    EXPECT_EQ(o.nFrontOutWidth, f.target.width);
    EXPECT_EQ(o.nFrontOutHeight, f.target.height);
    p.side = 1;
    p.firstDoc = true;
    const StripRead r = cropAndRead(viewOf(rear.px.data(), rear.width, rear.height), p);
    ASSERT_EQ(r.readCode, 1);
    EXPECT_EQ(r.target.docType, 2);
    EXPECT_EQ(r.target.width, f.target.width);
    EXPECT_EQ(r.target.height, f.target.height);
    // The rear side keeps nothing for a further side.
    EXPECT_EQ(o.nFrontOutWidth, 0);
    EXPECT_EQ(o.nFrontLFSSize, 0);

    // Without cropping like the front, the rear keeps the size of its own card.
    cdcResetCDC();
    StripParams own = cardParams(1);
    own.side = 1;
    const StripRead alone = cropAndRead(viewOf(rear.px.data(), rear.width, rear.height), own);
    ASSERT_EQ(alone.readCode, 1);
    EXPECT_EQ(alone.target.docType, 2);
    // (The rear's own card comes out a few pixels off the front's size, so
    // the equal sizes above are the front's.)
    EXPECT_TRUE(alone.target.width != f.target.width || alone.target.height != f.target.height);
    EXPECT_EQ(o.nFrontOutWidth, 0);
    cdcResetCDC();
}

// A plain white slip of card size is no ID card: with the border mode the
// strip reserved 0.1 inch around it, and the trim takes 30 pixels off
// each side of the strip's output.
TEST(ReadBackFinish, NothingFoundTheMarginIsTrimmed)
{
    cdcResetCDC();
    const cardpage::Scan s = cardpage::drawScan(3.8, 2.5, 1.9, 1.25, 1.5, {}, false);
    const SourceView src = viewOf(s.px.data(), s.width, s.height);
    const StripRead r = cropAndRead(src, cardParams(3));
    ASSERT_EQ(r.stripCode, 1);
    ASSERT_EQ(r.readCode, 1);
    EXPECT_EQ(r.target.docType, 0);
    EXPECT_EQ(r.target.width, r.strip.width - 60);
    EXPECT_EQ(r.target.height, r.strip.height - 60);
    // Without the search the same slip keeps the strip's output size.
    cdcResetCDC();
    const StripRead plain = cropAndRead(src, cardParams(0));
    ASSERT_EQ(plain.readCode, 1);
    EXPECT_EQ(plain.target.width, plain.strip.width);
    EXPECT_EQ(plain.target.height, plain.strip.height);
    EXPECT_EQ(r.strip.width, plain.strip.width + 2 * 30);
    cdcResetCDC();
}

// No-output mode: nothing is built or allocated, the size reported is the
// strip's output size, the rows below the strip are kept for the side's
// next strip and the strip's working data is freed, as after a normal read;
// a second read of the strip is refused.
TEST(ReadBackFinish, NoOutputModeKeepsRowsAndFreesTheStrip)
{
    croppage::PageDesign d;
    d.dpi = 150;
    d.docW = 4.0;
    d.docH = 5.0;
    d.angle = 2.0;
    d.background = 30;
    const croppage::Page page = croppage::makePage(d);
    for (const bool noOutput : {true, false}) {
        SCOPED_TRACE(noOutput ? "no output" : "output");
        cdcResetCDC();
        SourceView src = viewOf(page.pixels.data(), page.width, page.height - 40);
        StripParams p;
        p.xres = p.yres = 150;
        p.pageMode = true;
        p.noOutput = noOutput;
        StripResult sr;
        ASSERT_EQ(LVCropDeskewCont(src, p, &sr), 1);
        CDCRecordSet &rs = selectedRecords();
        ASSERT_FALSE(rs.info.pEdge.empty());
        ASSERT_EQ(rs.info.IsNoOutput, noOutput ? 1 : 0);
        // The 40 rows below the strip follow it.
        src.lookAhead = page.pixels.data() + size_t(page.height - 40) * size_t(page.width) * 3;
        src.lookAheadLines = 40;
        uint8_t *buffer = nullptr;
        ReadTarget t = croptest::rgbTarget(noOutput ? nullptr : &buffer);
        ASSERT_EQ(LVReadCDCImage(0, src, &t), 1);
        EXPECT_EQ(t.width, sr.width);
        EXPECT_EQ(t.height, sr.height);
        EXPECT_EQ(t.docType, 0);
        EXPECT_EQ(buffer == nullptr, noOutput);
        FreeMemory(buffer);
        EXPECT_EQ(rs.in.topImageNext[0].lines, 40);
        EXPECT_TRUE(rs.info.pEdge.empty());
        EXPECT_TRUE(rs.info.pSmpImageLum.empty());
        EXPECT_TRUE(rs.in.poi.usable.empty());
        EXPECT_EQ(rs.info.IsNoOutput, 0);
        EXPECT_EQ(rs.info.nSideFailed[0], 0);
        EXPECT_EQ(LVReadCDCImage(0, src, &t), -6);
    }
    cdcResetCDC();
}

// A duplex caller may run both sides' strips before reading either: the
// front's read leaves the records of the rear's strip alone, and the rear
// reads as if it had been read straight after its strip.
TEST(ReadBackFinish, BothStripsBeforeEitherRead)
{
    croppage::PageDesign d;
    d.dpi = 150;
    d.docW = 4.0;
    d.docH = 5.0;
    d.background = 30;
    d.angle = 2.0;
    const croppage::Page front = croppage::makePage(d);
    d.angle = -3.0;
    d.cutCorner = true;
    const croppage::Page rear = croppage::makePage(d);
    const auto params = [](int side) {
        StripParams p;
        p.side = side;
        p.xres = p.yres = 150;
        p.pageMode = true;
        p.detectCutCorners = true; // the read uses the strip's mask
        return p;
    };
    const auto read = [](int side, const SourceView &src, std::vector<uint8_t> *px) {
        uint8_t *buffer = nullptr;
        ReadTarget t = croptest::rgbTarget(&buffer);
        const int code = LVReadCDCImage(side, src, &t);
        if (buffer != nullptr)
            px->assign(buffer, buffer + size_t(t.width) * size_t(t.height) * 3);
        FreeMemory(buffer);
        return code;
    };
    const SourceView f = viewOf(front.pixels.data(), front.width, front.height);
    const SourceView r = viewOf(rear.pixels.data(), rear.width, rear.height);
    StripResult sr;
    cdcResetCDC();
    ASSERT_EQ(LVCropDeskewCont(r, params(1), &sr), 1);
    std::vector<uint8_t> alone;
    ASSERT_EQ(read(1, r, &alone), 1);

    cdcResetCDC();
    ASSERT_EQ(LVCropDeskewCont(f, params(0), &sr), 1);
    ASSERT_EQ(LVCropDeskewCont(r, params(1), &sr), 1);
    std::vector<uint8_t> frontPx, rearPx;
    EXPECT_EQ(read(0, f, &frontPx), 1);
    EXPECT_FALSE(selectedRecords().info.pEdge.empty());
    EXPECT_EQ(read(1, r, &rearPx), 1);
    EXPECT_TRUE(selectedRecords().info.pEdge.empty());
    EXPECT_FALSE(frontPx.empty());
    EXPECT_EQ(rearPx, alone);
    cdcResetCDC();
}

// Rows below the strip beyond half the strip's width are not kept: the
// side's next top gets half the width.
TEST(ReadBackFinish, LookAheadCutToHalfTheWidth)
{
    croppage::PageDesign d;
    d.dpi = 100;
    d.docW = 2.0;
    d.docH = 2.0;
    d.background = 30;
    const croppage::Page page = croppage::makePage(d);
    const int32_t half = page.width / 2;
    const std::vector<uint8_t> below(size_t(page.width) * 3 * size_t(half + 7), 200);
    struct Case {
        int32_t lines, kept;
    } cases[] = {{half + 7, half}, {half, half}, {5, 5}, {0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines);
        cdcResetCDC();
        SourceView src = viewOf(page.pixels.data(), page.width, page.height);
        StripParams p;
        p.xres = p.yres = 100;
        p.pageMode = true;
        StripResult sr;
        ASSERT_EQ(LVCropDeskewCont(src, p, &sr), 1);
        src.lookAhead = below.data();
        src.lookAheadLines = c.lines;
        uint8_t *buffer = nullptr;
        ReadTarget t = croptest::rgbTarget(&buffer);
        ASSERT_EQ(LVReadCDCImage(0, src, &t), 1);
        FreeMemory(buffer);
        EXPECT_EQ(selectedRecords().in.topImageNext[0].lines, c.kept);
    }
    cdcResetCDC();
}

// A read that fails before the build leaves the strip's data in place and
// marks the side; one that fails in the checks of its arguments does not.
TEST(ReadBackFinish, EarlyFailuresAndTheSideMark)
{
    croppage::PageDesign d;
    d.dpi = 150;
    d.docW = 3.0;
    d.docH = 3.0;
    d.background = 30;
    const croppage::Page page = croppage::makePage(d);
    struct Case {
        const char *name;
        int32_t srcChannels, dstChannels;
        bool withIR;
        int code;
        bool marks;
    } cases[] = {
        {"two-channel output", 3, 2, false, -4, false},
        {"infrared the strip did not have", 3, 3, true, -2, true},
        {"gray strip read as colour", 1, 3, false, -4, true},
    };
    const std::vector<uint8_t> ir(size_t(page.width) * size_t(page.height), 100);
    std::vector<uint8_t> gray(size_t(page.width) * size_t(page.height));
    for (size_t k = 0; k < gray.size(); ++k)
        gray[k] = page.pixels[k * 3 + 1];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cdcResetCDC();
        SourceView src = viewOf(page.pixels.data(), page.width, page.height);
        if (c.srcChannels == 1) {
            src.strip = gray.data();
            src.channels = 1;
            src.bytesPerLine = page.width;
            src.sequence = 0;
        }
        StripParams p;
        p.xres = p.yres = 150;
        p.pageMode = true;
        StripResult sr;
        ASSERT_EQ(LVCropDeskewCont(src, p, &sr), 1);
        if (c.withIR) {
            src.ir = ir.data();
            src.irBytesPerLine = page.width;
        }
        uint8_t *buffer = nullptr;
        ReadTarget t;
        t.channels = c.dstChannels;
        t.order[0] = 0, t.order[1] = 1, t.order[2] = 2;
        t.pDes = &buffer;
        EXPECT_EQ(LVReadCDCImage(0, src, &t), c.code);
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(selectedRecords().info.nSideFailed[0], c.marks ? 1 : 0);
        EXPECT_FALSE(selectedRecords().info.pEdge.empty());
    }
    cdcResetCDC();
}

// The infrared output through the read facade: with an infrared strip the
// caller gets an infrared image of the delivered size, the strip's infrared
// samples inside the document and 255 where the output is padding; without
// an infrared destination the same read goes on; an infrared strip the
// strip call did not have is refused.
TEST(ReadBackFinish, InfraredOutputThroughTheReadFacade)
{
    croppage::PageDesign d;
    d.dpi = 200;
    d.docW = 2.5;
    d.docH = 2.0;
    d.angle = 3.0;
    d.background = 30;
    d.cutCorner = true;
    const croppage::Page page = croppage::makePage(d);
    const std::vector<uint8_t> ir(size_t(page.width) * size_t(page.height), 77);
    std::vector<const uint8_t *> rows;
    for (int y = 0; y < page.height; ++y)
        rows.push_back(page.pixels.data() + size_t(y) * size_t(page.width) * 3);
    const auto strip = [&](bool withIR) {
        cdcResetCDC();
        SourceView src = viewOf(page.pixels.data(), page.width, page.height);
        if (withIR) {
            src.ir = ir.data();
            src.irBytesPerLine = page.width;
        }
        StripParams p;
        p.xres = p.yres = 200;
        p.padColorMode = 1; // the caller's fill
        p.fill[0] = p.fill[1] = p.fill[2] = 0;
        // A window wider than the strip: padding on every side.
        p.extraTop = p.extraBottom = p.extraLeft = p.extraRight = 1.5;
        StripResult r;
        EXPECT_EQ(LVCropDeskewCont(src, p, &r), 1);
        cdcSetLastOutputSize(0, r.width, r.height);
        return r;
    };
    struct Read {
        long result = 0, status = 0, width = 0, height = 0;
        std::vector<uint8_t> px, ir;
    };
    const auto read = [&](const uint8_t *irSrc, bool wantIR, long fixedW = 0, long fixedH = 0) {
        Read o;
        uint8_t *dst = nullptr, *irDst = nullptr;
        long docType = 9;
        o.width = fixedW;
        o.height = fixedH;
        ReadImageRequest q;
        q.lSrcBitsPerPixel = 24;
        q.lSrcChannelSeq = q.lDstChannelSeq = 1;
        q.lSrcWidth = page.width;
        q.lSrcHeight = page.height;
        q.lSrcBytesPerLine = page.width * 3;
        q.lXResolution = q.lYResolution = 200;
        q.pIRSrc = irSrc;
        q.lIRSrcBytesPerLine = irSrc != nullptr ? page.width : 0;
        q.nDoFixedSizeCrop = fixedW > 0 ? 1 : 0;
        o.result = cdcReadImage_2D(rows.data(), nullptr, q,
                                   {&dst, wantIR ? &irDst : nullptr, &docType, &o.width, &o.height, &o.status});
        if (dst != nullptr)
            o.px.assign(dst, dst + size_t(o.width) * size_t(o.height) * 3);
        if (irDst != nullptr)
            o.ir.assign(irDst, irDst + size_t(o.width) * size_t(o.height));
        FreeMemory(dst);
        FreeMemory(irDst);
        return o;
    };

    const StripResult withIR = strip(true);
    const Read both = read(ir.data(), true);
    ASSERT_EQ(both.result, LV_OK);
    EXPECT_EQ(both.status, SS_OK);
    ASSERT_EQ(both.width, withIR.width);
    ASSERT_EQ(both.height, withIR.height);
    ASSERT_EQ(both.ir.size(), size_t(both.width) * size_t(both.height));
    long inside = 0, pad = 0, other = 0, black = 0;
    for (size_t k = 0; k < both.ir.size(); ++k) {
        inside += both.ir[k] == 77 ? 1 : 0;
        pad += both.ir[k] == 255 ? 1 : 0;
        other += both.ir[k] != 77 && both.ir[k] != 255 ? 1 : 0;
        // Where the image is padding (the black fill), so is the infrared.
        if (both.px[k * 3] == 0 && both.px[k * 3 + 1] == 0 && both.px[k * 3 + 2] == 0) {
            ++black;
            EXPECT_EQ(both.ir[k], 255) << "pixel " << k;
        }
    }
    EXPECT_GT(black, 0);
    EXPECT_GE(pad, black);
    EXPECT_EQ(other, 0);
    EXPECT_GT(inside, long(both.ir.size()) / 4);

    // A fixed size 40 columns wider and 10 lines taller: the infrared image
    // is placed like the image, 20 pad columns each side and 10 pad lines.
    strip(true);
    const Read fixed = read(ir.data(), true, both.width + 40, both.height + 10);
    ASSERT_EQ(fixed.result, LV_OK);
    ASSERT_EQ(fixed.ir.size(), size_t(both.width + 40) * size_t(both.height + 10));
    long misplaced = 0;
    for (long y = 0; y < fixed.height; ++y)
        for (long x = 0; x < fixed.width; ++x) {
            const bool inside = y < both.height && x >= 20 && x < 20 + both.width;
            const uint8_t want = inside ? both.ir[size_t(y * both.width + x - 20)] : 255;
            misplaced += fixed.ir[size_t(y * fixed.width + x)] != want ? 1 : 0;
        }
    EXPECT_EQ(misplaced, 0);

    strip(true);
    const Read imageOnly = read(ir.data(), false);
    ASSERT_EQ(imageOnly.result, LV_OK);
    EXPECT_EQ(imageOnly.px, both.px);

    strip(false);
    const Read refused = read(ir.data(), true);
    EXPECT_EQ(refused.result, ERR_BADVALUE);
    EXPECT_EQ(refused.status, SS_ILLEGALDATA);
    EXPECT_EQ(refused.width, 0);
    cdcResetCDC();
}

} // namespace
