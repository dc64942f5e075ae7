// The carrier-sheet engine's side call on drawn pages: its checks, the
// pass-through, the angles it snaps, a recognised sheet with its document
// cropped out, and the two sides of a merge.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "carrier/carrier_sheet.h"
#include "carrier/merge_state.h"
#include "carrier/read_out.h"
#include "carrier_page.h"
#include "cropdeskew/carrier_seam.h"
#include "families/carrier.h"

namespace {

using lv::cs::test::CarrierPage;
using lv::cs::test::CarrierPageDesign;
using lv::cs::test::Header;

// A gray 300 x 200 side at 150 dpi, one row array for every call.
struct SmallSide {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(300 * 200, 180);
    std::vector<const uint8_t *> rows;
    SmallSide()
    {
        for (int y = 0; y < 200; ++y)
            rows.push_back(pixels.data() + y * 300);
    }
    CDCSSideImage image() const
    {
        CDCSSideImage s;
        s.rows = rows.data();
        s.width = 300;
        s.height = 200;
        s.bytesPerLine = 300;
        s.xres = s.yres = 150;
        return s;
    }
};

using Outputs = lv::cs::test::SideFields;

CDCParam params(int64_t options)
{
    CDCParam p;
    p.nDoInternalSettings = 1;
    p.nIsFirstDoc = 1;
    p.lResolutionUnit = 300;
    p.lOptions = options;
    return p;
}

// Every refusal in its order, with the outputs cleared and record set 0
// selected again.
TEST(CarrierSheetEngine, RefusesInTheOrderOfItsChecks)
{
    const SmallSide side;
    struct Case {
        const char *name;
        void (*change)(CDCSSideImage &, CDCParam &, CDCSSheetSettings &);
        int32_t code;
    } const cases[] = {
        {"NoRows", [](CDCSSideImage &s, CDCParam &, CDCSSheetSettings &) { s.rows = nullptr; }, -2},
        {"ZeroHeight", [](CDCSSideImage &s, CDCParam &, CDCSSheetSettings &) { s.height = 0; }, -2},
        {"InfraredWithoutStride",
         [](CDCSSideImage &s, CDCParam &, CDCSSheetSettings &) { s.ir = reinterpret_cast<const uint8_t *>(&s); }, -2},
        {"SixteenBits", [](CDCSSideImage &s, CDCParam &, CDCSSheetSettings &) { s.bitsPerSample = 16; }, -4},
        {"TwoSamples", [](CDCSSideImage &s, CDCParam &, CDCSSheetSettings &) { s.samplesPerPixel = 2; }, -4},
        {"Sequence6", [](CDCSSideImage &s, CDCParam &, CDCSSheetSettings &) { s.channelSeq = 6; }, -4},
        {"49Dpi", [](CDCSSideImage &s, CDCParam &, CDCSSheetSettings &) { s.xres = 49; }, -4},
        {"StrideShorterThanTheRow", [](CDCSSideImage &s, CDCParam &, CDCSSheetSettings &) { s.bytesPerLine = 299; },
         -2},
        {"MergeWithoutOutput",
         [](CDCSSideImage &, CDCParam &p, CDCSSheetSettings &h) {
             p.lOptions = 0x480;
             h.nIsDuplex = 1;
         },
         -4},
        {"MergeNotDuplex", [](CDCSSideImage &, CDCParam &p, CDCSSheetSettings &) { p.lOptions = 0x400; }, -2},
        {"NoResolutionUnit", [](CDCSSideImage &, CDCParam &p, CDCSSheetSettings &) { p.lResolutionUnit = 0; }, -2},
    };
    for (const Case &k : cases) {
        CDCSSideImage s = side.image();
        CDCParam p = params(0);
        CDCSSheetSettings sheet{};
        k.change(s, p, sheet);
        CDCSideParam sp;
        Outputs o;
        EXPECT_EQ(LVCarrierSheet_2D(&sheet, &p, &sp, s, o.all()), k.code) << k.name;
        EXPECT_EQ(o.ready, 0) << k.name;
        EXPECT_EQ(o.w, 0) << k.name;
        EXPECT_EQ(o.lines, 0) << k.name;
        EXPECT_EQ(cdcGetSelectedRecordSet(), 0) << k.name;
    }
    CDCSSheetSettings sheet{};
    CDCParam p = params(0);
    CDCSideParam sp;
    Outputs o;
    EXPECT_EQ(LVCarrierSheet_2D(nullptr, &p, &sp, side.image(), o.all()), -2);
    EXPECT_EQ(LVCarrierSheet_2D(&sheet, &p, &sp, side.image(), CDCSSideOutputs{}), -2);
    CDCSSideImage s50 = side.image();
    s50.xres = s50.yres = 50;
    EXPECT_EQ(LVCarrierSheet_2D(&sheet, &p, &sp, s50, o.all()), 1);
    m2sResetM2S();
}

// Order 5 keeps blue in a fourth byte: a three-sample side with it is
// refused as unsupported by the detection and by the read, before a pixel is
// read (the side ends at its last row's last byte, so a read past a pixel
// shows). Order 4 on three samples names a fourth byte that no reader takes.
TEST(CarrierSheetEngine, RefusesAColourOrderOutsideThePixel)
{
    struct Case {
        int samples, seq;
        int32_t code;
    } const cases[] = {{3, 5, -4}, {3, 4, 1}, {3, 2, 1}, {3, 3, 1}, {4, 5, 1}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.samples << " samples, order " << k.seq);
        const int64_t line = 300 * k.samples;
        std::vector<uint8_t> pixels(size_t(line * 200), 180);
        std::vector<const uint8_t *> rows;
        for (int y = 0; y < 200; ++y)
            rows.push_back(pixels.data() + y * line);
        CDCSSideImage s;
        s.rows = rows.data();
        s.width = 300;
        s.height = 200;
        s.bytesPerLine = line;
        s.samplesPerPixel = k.samples;
        s.channelSeq = k.seq;
        s.xres = s.yres = 150;
        CDCSSheetSettings sheet{};
        CDCParam p = params(0);
        CDCSideParam sp;
        Outputs o;
        EXPECT_EQ(LVCarrierSheet_2D(&sheet, &p, &sp, s, o.all()), k.code);
        EXPECT_EQ(o.ready, k.code == 1 ? 1 : 0);
        std::vector<uint8_t> out(size_t(300 * 4 * 200), 0);
        CDCSReadTarget t;
        t.dst = out.data();
        t.bytesPerLine = 300 * 4;
        t.dstSeq = 2;
        t.capacity = int64_t(out.size());
        EXPECT_EQ(LVReadCDCSImage_2D(s, &t), k.code);
        m2sResetM2S();
    }
}

// Neither crop nor deskew: the side passes unchanged with its source size,
// and its single read copies it with the fill colour as its padding (a
// gray side's is the colour's luminance). The orientation is snapped.
TEST(CarrierSheetEngine, PassThroughAndSnappedAngles)
{
    const SmallSide side;
    const struct {
        int64_t angle;
        int32_t snapped;
    } angles[] = {{45, 90}, {44, 0}, {315, 0}, {-90, 270}, {405, 90}};
    for (const auto &a : angles) {
        CDCSSheetSettings sheet{};
        CDCParam p = params(0);
        p.byFillR = 255;
        p.lOrientationAngle = a.angle;
        sheet.nFrontRotateAngle = a.angle;
        CDCSideParam sp;
        Outputs o;
        ASSERT_EQ(LVCarrierSheet_2D(&sheet, &p, &sp, side.image(), o.all()), 1) << a.angle;
        EXPECT_EQ(o.ready, 1);
        EXPECT_EQ(o.w, 300);
        EXPECT_EQ(o.h, 200);
        EXPECT_EQ(o.ox, 0);
        EXPECT_EQ(lv::cs::parameters().nIsPassThrough, 1);
        EXPECT_EQ(lv::cs::parameters().lOrientationAngle, a.snapped) << a.angle;
        EXPECT_EQ(lv::cs::parameters().nFrontRotateAngle, a.snapped) << a.angle;
        std::vector<uint8_t> out(300 * 200, 0);
        CDCSReadTarget t;
        t.dst = out.data();
        t.bytesPerLine = 300;
        t.capacity = int64_t(out.size());
        ASSERT_EQ(LVReadCDCSImage_2D(side.image(), &t), 1);
        EXPECT_EQ(out, side.pixels);
        EXPECT_EQ(t.padR, 76);
        EXPECT_EQ(t.padB, 76);
        EXPECT_EQ(t.irPad, 255);
        // Too small a buffer is refused, not written past.
        t.capacity = 300 * 199;
        EXPECT_EQ(LVReadCDCSImage_2D(side.image(), &t), -2);
    }
    m2sResetM2S();
}

struct SheetRun {
    int32_t code = 0;
    Outputs o;
    CarrierPage page;
    std::vector<const uint8_t *> rows;
    CDCSSideImage image() const { return lv::cs::test::sideImage(page, rows.data()); }
};

void runSheet(SheetRun &r, const CarrierPageDesign &d, int64_t options, int side = 0, int duplex = 0)
{
    r.page = lv::cs::test::drawCarrierPage(d);
    r.rows = r.page.rows();
    CDCSSheetSettings sheet{};
    sheet.nIsDuplex = duplex;
    sheet.CarrierSheetType = m2sSetCarrierSheetType(0, 0);
    CDCParam p = params(options);
    p.nIsFirstDoc = side == 0 ? 1 : 0;
    CDCSideParam sp;
    sp.nIsRearSide = side;
    r.code = LVCarrierSheet_2D(&sheet, &p, &sp, r.image(), r.o.all());
}

// A type-6 sheet turned in the scanner with a document inside: the sheet
// is recognised and the output is the document, not the sheet, deskewed
// by the sheet's angle.
TEST(CarrierSheetEngine, DocumentCutOutOfARecognisedSheet)
{
    m2sResetM2S();
    m2sSetCarrierSheetType(1, 63);
    CarrierPageDesign d;
    d.sheetAngle = 4;
    SheetRun r;
    runSheet(r, d, 0x1 | 0x2 | 0x10 | 0x40 | 0x200 | 0x2000000);
    ASSERT_EQ(r.code, 1);
    EXPECT_EQ(m2sIsCarrierSheet(), 32);
    EXPECT_EQ(lv::cs::parameters().nIsPassThrough, 0);
    // The document's 2.2 x 3 inches at 150 dpi within 1 %: its sides at
    // the edges found, its top 0.04 inch and its bottom 0.02 inch inside
    // (the sheet crop's insets). The angle is the sheet's.
    EXPECT_NEAR(double(r.o.w), 2.2 * 150, 0.01 * 330);
    EXPECT_NEAR(double(r.o.h), 2.94 * 150, 0.01 * 441);
    EXPECT_NEAR(r.o.angle, 4.0, 0.3);
    std::vector<uint8_t> out(size_t(r.o.w * r.o.h));
    CDCSReadTarget t;
    t.dst = out.data();
    t.bytesPerLine = r.o.w;
    t.capacity = int64_t(out.size());
    ASSERT_EQ(LVReadCDCSImage_2D(r.image(), &t), 1);
    EXPECT_EQ(t.width, r.o.w);
    m2sSetCarrierSheetType(1, 0);
    m2sResetM2S();
}

// A document turned by 7 degrees inside a sheet fed at 0.5: with the top
// searched (not top-aligned), the sheet crop measures the document's own
// angle and the side is deskewed and cut by it; with the top taken under
// the header, the angle stays the sheet's.
TEST(CarrierSheetEngine, DocumentTurnedInsideTheSheetGivesItsOwnAngle)
{
    const struct {
        const char *name;
        int64_t notTopAligned;
        double angle;
    } cases[] = {{"TopSearched", 0x2000000, 0.5 - 7.0}, {"TopUnderTheHeader", 0, 0.5}};
    for (const auto &k : cases) {
        m2sResetM2S();
        m2sSetCarrierSheetType(1, 63);
        CarrierPageDesign d;
        d.backing = 15;
        d.sheetAngle = 0.5;
        d.docAngle = 7;
        d.docX = 0.65;
        d.docY = 1.2;
        SheetRun r;
        runSheet(r, d, 0x1 | 0x2 | 0x10 | 0x40 | 0x200 | k.notTopAligned);
        ASSERT_EQ(r.code, 1) << k.name;
        EXPECT_EQ(m2sIsCarrierSheet(), 32) << k.name;
        EXPECT_NEAR(r.o.angle, k.angle, 0.3) << k.name;
        if (k.notTopAligned != 0) {
            // 2.2 x 3 inches less the insets, within 1 %.
            EXPECT_NEAR(double(r.o.w), 2.2 * 150, 0.01 * 330) << k.name;
            EXPECT_NEAR(double(r.o.h), 2.94 * 150, 0.01 * 450) << k.name;
        }
    }
    m2sSetCarrierSheetType(1, 0);
    m2sResetM2S();
}

// Where the side's next document may start: the crop engine leaves its
// last-image bottom pair in record set 1, and a recognised sheet moves
// both lines down by 0.2 inch and, outside page mode, by the length the
// sheet runs on below the expected bottom of a shorter sheet. Without a
// sheet the pair stays the crop engine's.
TEST(CarrierSheetEngine, NextDocumentTopLinesBelowTheSheet)
{
    const int64_t crop = 0x1 | 0x2 | 0x40 | 0x2000000;
    const struct {
        const char *name;
        int64_t pageMode;
        double sheetH;    // 0: the type's own length
        double shortfall; // inches the expected bottom lies below the sheet's
    } cases[] = {{"Page", 0x10, 0, 0}, {"Strip", 0, 0, 0}, {"ShortSheet", 0, 4.3, 0.835 + 4.07 - 0.2 - 4.3}};
    for (const auto &k : cases) {
        int32_t lines[2][2] = {};
        for (const int64_t recognise : {int64_t(0), int64_t(0x200)}) {
            m2sResetM2S();
            m2sSetCarrierSheetType(1, 63);
            CarrierPageDesign d;
            d.sheetAngle = 2;
            d.sheetH = k.sheetH;
            SheetRun r;
            runSheet(r, d, crop | k.pageMode | recognise);
            ASSERT_EQ(r.code, 1) << k.name;
            ASSERT_EQ(m2sIsCarrierSheet(), recognise != 0 ? 32 : 0) << k.name;
            const CDCInfo &info = lv::cdc::recordSet(1).info;
            lines[recognise != 0][0] = info.nLastImageBottomLeftPos[0];
            lines[recognise != 0][1] = info.nLastImageBottomPos[0];
        }
        // The same crop engine run under both: only the sheet's step moves
        // the lines (0.2 inch is 30 lines at 150 dpi). The shortfall comes
        // from edges found at the 100-dpi samples: within 0.05 inch.
        const double moved = 30 + k.shortfall * 150;
        for (int i = 0; i < 2; ++i)
            EXPECT_NEAR(lines[1][i] - lines[0][i], moved, k.shortfall > 0 ? 0.05 * 150 : 0) << k.name << " line " << i;
    }
    m2sSetCarrierSheetType(1, 0);
    m2sResetM2S();
}

// The letter-size sheets' slot headers (types 1 and 2) and bars (3 and 4)
// at 100 dpi with a 5 x 7 inch document turned with the sheet: each header
// is recognised with the code its type flags give (an odd flag word looks
// for type 1 only, an even one for type 2; either bar gives the flags'
// bits 0x0D) and the output is the document. The type-5 sheet lies on a
// black backing: its slot rows are read across the whole scan, and a gray
// backing beside the header (1.1 inch of it at this turn) reads as marks,
// more than the type-5 gate lets through beside its eight.
TEST(CarrierSheetEngine, LetterSizeHeadersRecognised)
{
    const struct {
        Header header;
        const char *name;
        unsigned type;
        int32_t code;
        int backing;
    } cases[] = {{Header::T5, "T5", 63, 17, 15}, {Header::T5, "T5only", 17, 17, 15}, {Header::T1, "T1", 63, 1, 128},
                 {Header::T2, "T2", 62, 2, 128}, {Header::T3, "T3", 63, 13, 128},    {Header::T4, "T4", 63, 13, 128}};
    for (const auto &k : cases) {
        m2sResetM2S();
        m2sSetCarrierSheetType(1, k.type);
        CarrierPageDesign d;
        d.header = k.header;
        d.dpi = 100;
        d.sheetAngle = -3;
        d.docW = 5;
        d.docH = 7;
        d.docX = 1.5;
        d.docY = 1.5;
        d.backing = k.backing;
        SheetRun r;
        runSheet(r, d, 0x1 | 0x2 | 0x10 | 0x40 | 0x200 | 0x2000000);
        ASSERT_EQ(r.code, 1) << k.name;
        EXPECT_EQ(m2sIsCarrierSheet(), k.code) << k.name;
        EXPECT_NEAR(double(r.o.w), 5.0 * 100, 0.01 * 500) << k.name;
        EXPECT_NEAR(double(r.o.h), 6.94 * 100, 0.01 * 694) << k.name;
        EXPECT_NEAR(r.o.angle, -3.0, 0.3) << k.name;
    }
    m2sSetCarrierSheetType(1, 0);
    m2sResetM2S();
}

} // namespace
