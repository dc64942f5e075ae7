// The carrier-sheet engine's single read on a drawn side cut through its
// document: the infrared rows that go with the rows below the side, and a
// read without a destination, which runs only when the side's crop was
// told to build no output image.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "carrier/carrier_sheet.h"
#include "carrier/merge_state.h"
#include "carrier_page.h"
#include "families/carrier.h"
#include "frame/tests/test_support.h"

namespace {

using lv::cs::test::CarrierPage;
using lv::cs::test::CarrierPageDesign;

constexpr int64_t kStripCrop = 0x1 | 0x2 | 0x40;
constexpr int64_t kNoOutput = 0x80;
constexpr uint8_t kFurtherIR = 60;

// A 2.2 x 3 inch document alone on a dark backing, turned by 10 degrees,
// gray at 150 dpi (30 and 250 only); the side ends at 77 % of the page,
// between the two ends of the document's bottom edge (its lower left
// corner lies 0.1 inch below), and the rest are the rows below it. The
// side's infrared plane shows what the side shows, the rows below are
// drawn a flat 60 in infrared.
struct CutSide {
    CarrierPage page;
    std::vector<const uint8_t *> rows, further;
    int64_t kept = 0;
    std::vector<uint8_t> ir, irFurther;
    CutSide()
    {
        CarrierPageDesign d;
        d.sheet = false;
        d.backing = 30;
        d.sheetAngle = 10;
        page = lv::cs::test::drawCarrierPage(d);
        kept = int64_t(page.height * 0.77);
        rows = page.rows();
        further.assign(rows.begin() + kept, rows.end());
        rows.resize(size_t(kept));
        ir.assign(page.pixels.begin(), page.pixels.begin() + kept * page.bytesPerLine);
        irFurther.assign(further.size() * size_t(page.width), kFurtherIR);
    }
    CDCSSideImage image(bool withIR) const
    {
        CDCSSideImage s = lv::cs::test::sideImage(page, rows.data());
        s.height = kept;
        if (withIR) {
            s.ir = ir.data();
            s.irBytesPerLine = page.width;
        }
        return s;
    }
};

// The side's call on a fresh document.
lv::cs::test::SideFields cropSide(const CutSide &side, int64_t options, bool withIR)
{
    m2sResetM2S();
    CDCSSheetSettings sheet{};
    CDCParam p;
    p.nDoInternalSettings = 1;
    p.nIsFirstDoc = 1;
    p.lResolutionUnit = 300;
    p.lOptions = options;
    CDCSideParam sp;
    lv::cs::test::SideFields o;
    EXPECT_EQ(LVCarrierSheet_2D(&sheet, &p, &sp, side.image(withIR), o.all()), 1);
    return o;
}

// The document's corner lies below the side: its output needs rows from
// below, and their infrared rows come with them. The infrared output's top
// row is the side's, its lowest rows in part the rows below (60); down
// each column the rows below follow the side's and nothing follows them
// but the infrared padding (255).
TEST(CarrierSingleRead, FurtherInfraredRowsGoWithTheFurtherRows)
{
    const CutSide side;
    const lv::cs::test::SideFields o = cropSide(side, kStripCrop, true);
    ASSERT_GT(o.lines, 0);
    ASSERT_GT(o.w, 0);
    std::vector<uint8_t> out(size_t(o.w * o.h), 3), ir(out.size(), 3);
    CDCSReadTarget t;
    t.dst = out.data();
    t.bytesPerLine = t.irBytesPerLine = o.w;
    t.capacity = t.irCapacity = int64_t(out.size());
    t.irDst = ir.data();
    t.requestRows = side.further.data();
    t.requestLines = int64_t(side.further.size());
    t.irRequest = side.irFurther.data();
    ASSERT_EQ(LVReadCDCSImage_2D(side.image(true), &t), 1);
    ASSERT_EQ(t.width, o.w);
    ASSERT_EQ(t.height, o.h);
    int64_t fromBelow = 0;
    for (int64_t x = 0; x < o.w; ++x) {
        bool below = false;
        for (int64_t y = 0; y < o.h; ++y) {
            const int v = ir[size_t(y * o.w + x)];
            ASSERT_TRUE(v == 30 || v == 250 || v == kFurtherIR || v == 255) << x << "," << y << ": " << v;
            ASSERT_TRUE(!below || v == kFurtherIR || v == 255) << x << "," << y << ": " << v << " below the side";
            below = below || v == kFurtherIR;
            fromBelow += v == kFurtherIR ? 1 : 0;
        }
        EXPECT_NE(ir[size_t(x)], kFurtherIR) << x;
    }
    EXPECT_GT(fromBelow, 0);
    m2sResetM2S();
}

// A read without a destination. When the crop was told to build no output
// image it still runs: it reports the size and ends the side's strip, so
// that a second read finds none. Otherwise it warns, writes nothing and
// leaves the strip to the read that brings a buffer.
TEST(CarrierSingleRead, WithoutADestinationOnlyUnderNoOutput)
{
    const CutSide side;
    const struct {
        const char *name;
        int64_t options;
        bool runs;
    } cases[] = {{"no output asked", kStripCrop | kNoOutput, true}, {"output asked", kStripCrop, false}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        const lv::cs::test::SideFields o = cropSide(side, k.options, false);
        ASSERT_GT(o.w, 0);
        CDCSReadTarget t;
        {
            lvtest::LogCapture capture(9);
            ASSERT_EQ(LVReadCDCSImage_2D(side.image(false), &t), 1);
            const std::string log = capture.log();
            EXPECT_EQ(log.find("LVReadCDCSImage_2D Warning!! No output image buffer.\n") != std::string::npos, !k.runs);
        }
        EXPECT_EQ(t.width, k.runs ? o.w : 0);
        EXPECT_EQ(t.height, k.runs ? o.h : 0);
        std::vector<uint8_t> out(size_t(o.w * o.h), 3);
        CDCSReadTarget second;
        second.dst = out.data();
        second.bytesPerLine = o.w;
        second.capacity = int64_t(out.size());
        EXPECT_EQ(LVReadCDCSImage_2D(side.image(false), &second), k.runs ? -6 : 1);
        if (!k.runs) {
            EXPECT_EQ(second.width, o.w);
            EXPECT_NE(std::count(out.begin(), out.end(), 3), int64_t(out.size()));
        }
    }
    m2sResetM2S();
}

} // namespace
