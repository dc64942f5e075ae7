// The strip-wise bridge on a drawn 150-dpi carrier sheet: a strip and its
// read, the read's refusals (no strip yet, no source lines, a caller's own
// buffer), the strip's checks, and the merged read with nothing merged.
#include <gtest/gtest.h>

#include <vector>

#include "carrier/merge_state.h"
#include "carrier/strip_bridge.h"
#include "carrier_page.h"
#include "families/carrier.h"
#include "families/cropdeskew.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

namespace {

using lv::cs::test::CarrierPage;
using lv::cs::test::CarrierPageDesign;

struct Strip {
    CarrierPage page;
    lv::cdc::CropDeskewContRequest q;
    lv::cdc::CarrierStripFlags cs;
    long bad = 0, lines = 0, w = 0, h = 0, status = 1;
    float angle = 0;
    lv::cdc::CropDeskewContOutputs outputs() { return {&bad, &angle, &lines, &w, &h, &status}; }
};

// A type-6 sheet turned by 4 degrees, gray, one strip of the whole page:
// crop, deskew, page mode, the document not aligned to the sheet's top.
void sheetStrip(Strip *s)
{
    CarrierPageDesign d;
    d.sheetAngle = 4;
    s->page = lv::cs::test::drawCarrierPage(d);
    lv::cdc::CropDeskewContRequest &q = s->q;
    q.nDoInternalSettings = 1;
    q.nIsFirstDoc = 1;
    q.options.nDoCropping = q.options.nDoDeskewing = q.options.nIsPageMode = 1;
    q.options.nDoUseBackgroundChr = 1;
    q.nDoSetPaddedColor = 1;
    q.lSrcBitsPerPixel = 8;
    q.lSrcWidth = s->page.width;
    q.lSrcHeight = s->page.height;
    q.lSrcBytesPerLine = s->page.bytesPerLine;
    q.lXResolution = q.lYResolution = 150;
    q.lResolutionUnit = 300;
    q.byFillR = q.byFillG = q.byFillB = 255;
    s->cs.nIsNotTopAlignedDoc = 1;
}

lv::cdc::ReadImageRequest readOf(const Strip &s)
{
    lv::cdc::ReadImageRequest r;
    r.lSrcBitsPerPixel = 8;
    r.lSrcWidth = s.q.lSrcWidth;
    r.lSrcHeight = s.q.lSrcHeight;
    r.lSrcBytesPerLine = s.q.lSrcBytesPerLine;
    r.lXResolution = r.lYResolution = 150;
    return r;
}

struct Read {
    uint8_t *image = nullptr;
    long docType = -1, w = 0, h = 0, status = 1;
    lv::cdc::ReadImageOutputs outputs() { return {&image, nullptr, &docType, &w, &h, &status}; }
    ~Read() { FreeMemory(image); }
};

class StripBridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        m2sResetM2S();
        cdcResetCDC();
        lv::cs::announcedSize() = {};
        m2sSetCarrierSheetType(1, 63);
    }
    void TearDown() override
    {
        m2sSetCarrierSheetType(1, 0);
        m2sResetM2S();
        cdcResetCDC();
    }
};

// The strip announces the document's size; the read delivers it. A read
// without source lines is refused (and resets the engine), not an empty
// success.
TEST_F(StripBridge, StripThenItsRead)
{
    Strip s;
    sheetStrip(&s);
    ASSERT_EQ(m2sCarrierSheet(s.page.pixels.data(), s.q, s.cs, s.outputs()), 0);
    EXPECT_EQ(s.status, SS_OK);
    EXPECT_EQ(m2sIsCarrierSheet(), 32);
    EXPECT_NEAR(double(s.w), 2.2 * 150, 3.3);
    EXPECT_NEAR(double(s.angle), 4.0, 0.3);
    EXPECT_EQ(lv::cs::announcedSize().width, s.w);

    lv::cdc::ReadImageRequest none = readOf(s);
    none.lSrcHeight = 0;
    Read empty;
    EXPECT_EQ(m2sCSReadImage(s.page.pixels.data(), nullptr, none, empty.outputs()), ERR_BADVALUE);
    EXPECT_EQ(empty.status, SS_ILLEGALDATA);
    EXPECT_EQ(empty.image, nullptr);
    EXPECT_EQ(m2sIsCarrierSheet(), 0); // reset

    // The row forms with their argument lists.
    const std::vector<const uint8_t *> rows = s.page.rows();
    const lv::cdc::CropDeskewContRequest &q = s.q;
    ASSERT_EQ(m2sCarrierSheet_2D(0, 0, rows.data(), 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
                                 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 8, 0, q.lSrcWidth, q.lSrcHeight,
                                 q.lSrcBytesPerLine, 150, 150, nullptr, 0, 300, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 0, 0, 0, 0, 255, 255, 255, &s.bad, &s.angle, &s.lines, &s.w, &s.h, &s.status),
              0);
    Read r;
    ASSERT_EQ(m2sCSReadImage_2D(rows.data(), nullptr, &r.image, 8, 0, 0, q.lSrcWidth, q.lSrcHeight, 5,
                                q.lSrcBytesPerLine, 150, 150, nullptr, nullptr, nullptr, 0, 0, &r.docType, &r.w, &r.h,
                                &r.status),
              0);
    EXPECT_EQ(r.status, SS_OK);
    EXPECT_EQ(r.w, s.w);
    EXPECT_EQ(r.h, s.h);
    ASSERT_NE(r.image, nullptr);
    EXPECT_EQ(r.docType, 0);
}

// The reads' refusals: before any strip, a caller's own buffer, a fixed
// size of nothing; the merged read of a single side's run (the engine's
// wrong calling sequence, -6), its buffer given back.
TEST_F(StripBridge, ReadRefusals)
{
    Strip s;
    sheetStrip(&s);
    Read before;
    EXPECT_EQ(m2sCSReadImage(s.page.pixels.data(), nullptr, readOf(s), before.outputs()), ERR_UNKNOWN);
    EXPECT_EQ(before.status, SS_PROCESSFAILED);

    ASSERT_EQ(m2sCarrierSheet(s.page.pixels.data(), s.q, s.cs, s.outputs()), 0);
    std::vector<uint8_t> own(32);
    Read mine;
    mine.image = own.data();
    EXPECT_EQ(m2sCSReadImage(s.page.pixels.data(), nullptr, readOf(s), mine.outputs()), ERR_BADVALUE);
    EXPECT_EQ(mine.image, own.data());
    mine.image = nullptr;

    ASSERT_EQ(m2sCarrierSheet(s.page.pixels.data(), s.q, s.cs, s.outputs()), 0);
    lv::cdc::ReadImageRequest fixed = readOf(s);
    fixed.nDoFixedSizeCrop = 1;
    Read zero;
    EXPECT_EQ(m2sCSReadImage(s.page.pixels.data(), nullptr, fixed, zero.outputs()), ERR_BADVALUE);
    EXPECT_EQ(zero.status, SS_ILLEGALDATA);

    uint8_t *merged = nullptr;
    long w = 0, h = 0, status = 1;
    EXPECT_EQ(m2sCSReadMergedImage8(&merged, 8, 0, nullptr, 0, &w, &h, &status), ERR_UNKNOWN);
    EXPECT_EQ(status, SS_ILLEGALDATA);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(merged, nullptr);
}

// The strip's checks in their order.
TEST_F(StripBridge, StripRefusals)
{
    Strip s;
    sheetStrip(&s);
    const struct {
        const char *name;
        void (*change)(lv::cdc::CropDeskewContRequest &);
        long result, status;
    } cases[] = {
        {"Sequence6", [](lv::cdc::CropDeskewContRequest &q) { q.lSrcChannelSeq = 6; }, ERR_NOTSUPPORT,
         SS_MODEUNSUPPORTED},
        {"SixteenBits", [](lv::cdc::CropDeskewContRequest &q) { q.lSrcBitsPerPixel = 16; }, ERR_NOTSUPPORT,
         SS_MODEUNSUPPORTED},
        {"ShortRows", [](lv::cdc::CropDeskewContRequest &q) { --q.lSrcBytesPerLine; }, ERR_BADVALUE, SS_ILLEGALDATA},
        {"NoResolution", [](lv::cdc::CropDeskewContRequest &q) { q.lYResolution = 0; }, ERR_BADVALUE,
         SS_ILLEGALDATA},
        {"InfraredWithoutStride",
         [](lv::cdc::CropDeskewContRequest &q) { q.pIRImage = reinterpret_cast<uint8_t *>(&q); }, ERR_BADVALUE,
         SS_ILLEGALDATA},
    };
    for (const auto &c : cases) {
        Strip t;
        t.page = s.page;
        t.q = s.q;
        t.cs = s.cs;
        c.change(t.q);
        EXPECT_EQ(m2sCarrierSheet(t.page.pixels.data(), t.q, t.cs, t.outputs()), c.result) << c.name;
        EXPECT_EQ(t.status, c.status) << c.name;
        EXPECT_EQ(t.w, 0) << c.name;
    }
    // The buffer form's own check; the row form's.
    Strip t;
    t.q = s.q;
    EXPECT_EQ(m2sCarrierSheet(nullptr, t.q, t.cs, t.outputs()), ERR_BADVALUE);
    EXPECT_EQ(t.status, SS_NULLPARAMETER);
    const lv::cdc::CropDeskewContRequest &q = s.q;
    EXPECT_EQ(m2sCarrierSheet_2D(0, 0, nullptr, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0,
                                 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 8, 0, q.lSrcWidth, q.lSrcHeight,
                                 q.lSrcBytesPerLine, 150, 150, nullptr, 0, 300, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 0, 0, 0, 0, 255, 255, 255, &t.bad, &t.angle, &t.lines, &t.w, &t.h, &t.status),
              ERR_BADVALUE);
    EXPECT_EQ(t.status, SS_ILLEGALDATA);
}

} // namespace
