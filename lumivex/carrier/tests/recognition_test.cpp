// The header recognisers on headers drawn from the sheets' inches.
#include <gtest/gtest.h>

#include <cmath>

#include "carrier/header_geometry.h"
#include "carrier/recognition.h"
#include "header_sheet.h"

namespace {

using lv::cs::RecognitionOutputs;
using lv::cs::test::DrawnSheet;
using lv::cs::test::Header;
using lv::cs::test::SheetDrawing;

struct Found {
    int32_t code = -1, invert = -1, black = -1, leftX = -1, leftY = -1, rightX = -1, rightY = -1;
    double height = -1;
    RecognitionOutputs outputs() { return {&code, &invert, &black, &leftX, &leftY, &rightX, &rightY, &height}; }
};

// Runs the engine's order of recognisers on a drawn sheet.
int32_t recognise(DrawnSheet &sheet, int32_t csType, Found &f, int side = 0, int duplex = 0)
{
    lv::cs::SampleView v = sheet.view();
    f.code = 0;
    RecognitionOutputs out = f.outputs();
    const double w = double(sheet.width) / sheet.dpi, l = double(sheet.height) / sheet.dpi;
    int32_t r = cdcsCSRecognition_T6(v, 0, side, duplex, csType, w, l, out);
    if (r == 1 && f.code == 0)
        r = cdcsCSRecognition_T5(v, 0, side, duplex, csType, out);
    if (r == 1 && f.code == 0)
        r = cdcsCSRecognition_T3T4(v, side, duplex, csType, out);
    if (r == 1 && f.code == 0 && csType <= 2)
        r = cdcsCSRecognition_T1T2(v, 0, side, duplex, csType, out);
    return r;
}

struct Case {
    Header header;
    int32_t csType;
    double angle;
    bool mirrored, black;
    int32_t code, invert;
    double leftInches, rightInches; // the pattern's ends along the border
};

class Recognition : public testing::TestWithParam<Case> {};

TEST_P(Recognition, FindsTypeEndsAndTop)
{
    const Case &k = GetParam();
    DrawnSheet sheet = lv::cs::test::drawSheet({k.header, k.angle, k.mirrored, k.black, 100});
    Found f;
    ASSERT_EQ(recognise(sheet, k.csType, f), 1);
    EXPECT_EQ(f.code, k.code);
    EXPECT_EQ(f.invert, k.invert);
    const double c = sheet.c, t = sheet.s / sheet.c;
    // The bar is measured on image columns: its skewed sides narrow it.
    const bool bar = k.header == Header::T3 || k.header == Header::T4;
    const double tol = 3.0 + (bar ? std::fabs(sheet.s) * 0.4 * sheet.dpi : 0.0);
    EXPECT_NEAR(f.leftX, k.leftInches * c * sheet.dpi, tol);
    EXPECT_NEAR(f.rightX, k.rightInches * c * sheet.dpi, tol);
    // The ends lie on the sheet's top border, and so does the moved top point.
    EXPECT_NEAR(f.leftY, sheet.topRowAtX0 + f.leftX * t, 3.0);
    EXPECT_NEAR(f.rightY, sheet.topRowAtX0 + f.rightX * t, 3.0);
    const int32_t tx = (sheet.width - 1) >> 2;
    EXPECT_NEAR(sheet.topY, sheet.topRowAtX0 + tx * t, 2.5);
    if (k.header == Header::T3 || k.header == Header::T4)
        EXPECT_DOUBLE_EQ(f.height, 0.475);
    else
        EXPECT_NEAR(f.height, 0.835, 0.03);
    if (k.header == Header::T6)
        EXPECT_EQ(f.black, k.black ? 1 : 0);
}

// Slot 2 is the pattern's left slot in every drawing (0.25 in).
INSTANTIATE_TEST_SUITE_P(Sheets, Recognition,
                         testing::Values(Case{Header::T6, 32, 0, false, false, 32, 0, 0.3125, 3.163},
                                         Case{Header::T6, 32, 4, true, false, 32, 1, 0.3125, 3.163},
                                         Case{Header::T6, 63, -10, false, false, 32, 0, 0.3125, 3.163},
                                         Case{Header::T6, 32, 2, false, true, 32, 0, 0.3125, 3.163},
                                         Case{Header::T5, 17, 0, false, false, 17, 1, 0.3125, 8.843},
                                         Case{Header::T5, 17, 10, true, false, 17, 0, 0.3125, 8.843},
                                         Case{Header::T5, 63, -3, false, false, 17, 1, 0.3125, 8.843},
                                         Case{Header::T1, 1, -3, false, false, 1, 0, 0.3125, 8.843},
                                         Case{Header::T1, 1, 7, true, false, 1, 1, 0.3125, 8.843},
                                         Case{Header::T2, 2, 0, false, false, 2, 0, 0.3125 + 0.197, 8.843},
                                         Case{Header::T3, 13, 0, false, false, 13, 0, 0.3, 0.3 + 8.593},
                                         Case{Header::T3, 5, -10, false, false, 5, 0, 0.3, 0.3 + 8.593},
                                         Case{Header::T4, 8, 6, false, false, 8, 0, 0.3, 0.3 + 8.396}));

TEST(RecognitionRules, PlainPaperIsNoSheetAndKeepsTheTop)
{
    for (int32_t type : {32, 17, 13, 8, 1, 2}) {
        DrawnSheet sheet = lv::cs::test::drawSheet({Header::None, 3, false, false, 100});
        const int32_t top = sheet.topY;
        Found f;
        EXPECT_EQ(recognise(sheet, type, f), 1) << type;
        EXPECT_EQ(f.code, 0) << type;
        EXPECT_LE(f.leftX, 0) << type; // 0 written, or nothing (type 6 on a wide page)
        EXPECT_EQ(sheet.topY, top) << type;
    }
}

TEST(RecognitionRules, DisabledOrTooSmallOrOversizedWritesNothing)
{
    DrawnSheet sheet = lv::cs::test::drawSheet({Header::T6, 0, false, false, 100});
    lv::cs::SampleView v = sheet.view();
    Found f;
    // Type 6 not enabled.
    EXPECT_EQ(cdcsCSRecognition_T6(v, 0, 0, 0, 17, 3.5, 2.0, f.outputs()), 1);
    EXPECT_EQ(f.code, -1);
    // A document of 3.713 inches or more is never type 6.
    EXPECT_EQ(cdcsCSRecognition_T6(v, 0, 0, 0, 32, 3.713, 2.0, f.outputs()), 1);
    EXPECT_EQ(cdcsCSRecognition_T6(v, 0, 0, 0, 32, 3.5, 6.073, f.outputs()), 1);
    EXPECT_EQ(f.code, -1);
    // The ordinary crop found it too small.
    v.tooSmall = 1;
    EXPECT_EQ(cdcsCSRecognition_T6(v, 0, 0, 0, 32, 3.5, 2.0, f.outputs()), 1);
    EXPECT_EQ(f.code, -1);
    v.tooSmall = 0;
    EXPECT_EQ(cdcsCSRecognition_T6(v, 0, 0, 0, 32, 3.5, 2.0, f.outputs()), 1);
    EXPECT_EQ(f.code, 32);
}

TEST(RecognitionRules, DuplexRearNeedsTheFrontsSheet)
{
    DrawnSheet sheet = lv::cs::test::drawSheet({Header::T5, 0, false, false, 100});
    lv::cs::SampleView v = sheet.view();
    Found f;
    f.code = 0;
    EXPECT_EQ(cdcsCSRecognition_T5(v, 0, 1, 1, 17, f.outputs()), 1);
    EXPECT_EQ(f.code, 0);
    EXPECT_EQ(f.leftX, -1); // nothing written
    f.code = 17;            // the front was a sheet
    EXPECT_EQ(cdcsCSRecognition_T5(v, 0, 1, 1, 17, f.outputs()), 1);
    EXPECT_EQ(f.code, 17);
    EXPECT_EQ(f.invert, 1);
    EXPECT_GT(f.leftX, 0);
}

TEST(RecognitionRules, NullOutputsAreSkipped)
{
    DrawnSheet sheet = lv::cs::test::drawSheet({Header::T4, 0, false, false, 100});
    lv::cs::SampleView v = sheet.view();
    int32_t code = 0;
    RecognitionOutputs only;
    only.IsCarrierSheet = &code;
    EXPECT_EQ(cdcsCSRecognition_T3T4(v, 0, 0, 8, only), 1);
    EXPECT_EQ(code, 8);
}

// A type-6 sheet lying 2 inches in from the image's left edge, turned by
// -10 to +10 degrees: a quarter of its border points' sum falls on the
// backing beside the sheet's top-left corner (gray or black), and the
// pattern level is read under the nearest column that keeps the level
// window on the sheet. The ends are the sheet's, moved with it.
TEST(HeaderGeometry, LevelWindowStaysOnTheSheet)
{
    for (const int backing : {15, 128})
        for (const double angle : {-10.0, -4.0, 0.0, 6.0, 10.0}) {
            SCOPED_TRACE(testing::Message() << "backing " << backing << ", angle " << angle);
            DrawnSheet sheet = lv::cs::test::drawSheet({Header::T6, angle, false, false, 100});
            const int32_t pad = 200, width = sheet.width + pad;
            std::vector<uint8_t> lum(size_t(width) * sheet.height, uint8_t(backing)), edge(lum.size(), 0);
            for (int32_t y = 0; y < sheet.height; ++y)
                for (int32_t x = 0; x < sheet.width; ++x) {
                    // Left of the sheet's left border, the drawing shows backing too.
                    const size_t from = size_t(y) * sheet.width + x, to = size_t(y) * width + x + pad;
                    const bool onSheet = x + (y - sheet.topRowAtX0) * sheet.s / sheet.c >= 0;
                    lum[to] = onSheet ? sheet.lum[from] : uint8_t(backing);
                    edge[to] = onSheet ? sheet.edge[from] : 0;
                }
            lv::cs::SampleView v = sheet.view();
            const double t = sheet.s / sheet.c;
            v.lum = lum.data();
            v.edge = edge.data();
            v.lumStride = v.edgeStride = v.width = width;
            v.leftX += pad;
            v.rightX += pad;
            v.topX = (v.leftX + v.rightX) >> 2;
            int32_t top = int32_t(std::lround(sheet.topRowAtX0 + (v.topX - pad) * t));
            v.topY = &top;
            const lv::cs::HeaderGeometry g(v);
            ASSERT_LT(g.cx, pad); // the measuring column (a quarter of the borders' sum) lies beside the sheet
            Found f;
            f.code = 0;
            ASSERT_EQ(cdcsCSRecognition_T6(v, 0, 0, 0, 32, 3.5, 2.0, f.outputs()), 1);
            EXPECT_EQ(f.code, 32);
            EXPECT_EQ(f.black, 0);
            // The slot grid runs from the image's column 0: the ends are
            // placed to within half a slot (1/16 inch).
            EXPECT_NEAR(f.leftX, pad + 0.3125 * sheet.c * 100, 6.5);
            EXPECT_NEAR(f.rightX, pad + 3.163 * sheet.c * 100, 6.5);
            EXPECT_NEAR(f.leftY, sheet.topRowAtX0 + (f.leftX - pad) * t, 3.0);
        }
}

// A type-6 sheet with backing beside both its sides, as a scan shows it.
// A mid-gray or light backing is brighter than the header's threshold:
// read along the sample rows it would count as marks, a few slots of it in
// full and longer stretches up to eight slots a row, and push the rows past
// the gate's mark count. Only slots on the sheet are read: the sheet is
// recognised on every backing and turn, with its ends where they are
// without the backing.
TEST(HeaderGeometry, BackingBesideTheSheetIsNoSlot)
{
    struct Pads {
        int32_t left, right;
    } pads[] = {{40, 120}, {60, 60}, {110, 40}};
    for (const int backing : {15, 128, 200})
        for (const Pads &pd : pads)
            for (const double angle : {-8.0, 0.0, 8.0}) {
                SCOPED_TRACE(testing::Message() << "backing " << backing << ", pads " << pd.left << " and " << pd.right
                                                << ", angle " << angle);
                DrawnSheet sheet = lv::cs::test::drawSheet({Header::T6, angle, false, false, 100});
                const int32_t width = sheet.width + pd.left + pd.right;
                std::vector<uint8_t> lum(size_t(width) * sheet.height, uint8_t(backing)), edge(lum.size(), 0);
                for (int32_t y = 0; y < sheet.height; ++y)
                    for (int32_t x = 0; x < sheet.width; ++x) {
                        // The drawing's own outside (beyond the sheet's sides and
                        // above its top) is backing too.
                        const double dx = double(x) / sheet.dpi, dy = double(y - sheet.topRowAtX0) / sheet.dpi;
                        const double u = dx * sheet.c + dy * sheet.s, v = -dx * sheet.s + dy * sheet.c;
                        const bool onSheet = u >= 0 && u <= double(sheet.width) / sheet.dpi / sheet.c && v >= 0;
                        const size_t from = size_t(y) * sheet.width + x, to = size_t(y) * width + x + pd.left;
                        lum[to] = onSheet ? sheet.lum[from] : uint8_t(backing);
                        edge[to] = onSheet ? sheet.edge[from] : 0;
                    }
                lv::cs::SampleView v = sheet.view();
                v.lum = lum.data();
                v.edge = edge.data();
                v.lumStride = v.edgeStride = v.width = width;
                v.leftX += pd.left;
                v.rightX += pd.left;
                v.topX = (v.leftX + v.rightX) >> 2;
                const double t = sheet.s / sheet.c;
                int32_t top = int32_t(std::lround(sheet.topRowAtX0 + (v.topX - pd.left) * t));
                v.topY = &top;
                Found f;
                f.code = 0;
                ASSERT_EQ(cdcsCSRecognition_T6(v, 0, 0, 0, 32, 3.5, 2.0, f.outputs()), 1);
                EXPECT_EQ(f.code, 32);
                // Within half a slot (1/16 inch) of the pattern's ends.
                EXPECT_NEAR(f.leftX, pd.left + 0.3125 * sheet.c * 100, 6.5);
                EXPECT_NEAR(f.rightX, pd.left + 3.163 * sheet.c * 100, 6.5);
            }
}

// Slot headers on a backing at their printed ground's level (80): the
// header has no top edge, and the ordinary crop's top lies at its first
// marks (as the crop finds it on drawn sheets: 0.325 inch down on type 6,
// 0.226 on type 5, 0.335 on types 1 and 2), above them, or at the sheet's
// top where a backing a little off the ground shows it. The ground then
// reads the backing's level along the border, and the pattern's top is
// placed its nominal height above its lower edge, the sleeve's top: the
// sheet is recognised and its top moved to its own, at every turn and on
// backings within the background's difference of the ground.
TEST(HeaderGeometry, HeaderOnABackingOfItsGround)
{
    const struct {
        Header header;
        int32_t csType, code;
        double rightInches;
        int backing;
        double topDown; // inches below the sheet's top where the ordinary crop put it
    } cases[] = {
        {Header::T6, 32, 32, 3.163, 80, 0.325}, {Header::T6, 32, 32, 3.163, 80, 0.2},
        {Header::T6, 32, 32, 3.163, 73, 0.325}, {Header::T6, 32, 32, 3.163, 87, 0.325},
        {Header::T6, 32, 32, 3.163, 76, 0.0},   {Header::T5, 17, 17, 8.843, 80, 0.226},
        {Header::T1, 1, 1, 8.843, 84, 0.335},   {Header::T2, 2, 2, 8.843, 77, 0.335},
    };
    for (const auto &k : cases)
        for (const double angle : {-10.0, -3.0, 0.0, 5.0, 10.0}) {
            SCOPED_TRACE(testing::Message() << "code " << k.code << ", backing " << k.backing << ", top " << k.topDown
                                            << " inch down, angle " << angle);
            DrawnSheet sheet = lv::cs::test::drawSheet({k.header, angle, false, false, 100, k.backing});
            const double t = sheet.s / sheet.c;
            const int32_t tx = (sheet.width - 1) >> 2;
            sheet.topY = int32_t(std::lround(sheet.topRowAtX0 + tx * t + k.topDown * sheet.dpi / sheet.c));
            Found f;
            lv::cs::SampleView v = sheet.view();
            v.bgFound = 1;
            v.bgValue = k.backing;
            v.bgLumDiff = 12;
            f.code = 0;
            const RecognitionOutputs out = f.outputs();
            const double w = double(sheet.width) / sheet.dpi, l = double(sheet.height) / sheet.dpi;
            int32_t r = cdcsCSRecognition_T6(v, 0, 0, 0, k.csType, w, l, out);
            if (r == 1 && f.code == 0)
                r = cdcsCSRecognition_T5(v, 0, 0, 0, k.csType, out);
            if (r == 1 && f.code == 0)
                r = cdcsCSRecognition_T1T2(v, 0, 0, 0, k.csType, out);
            ASSERT_EQ(r, 1);
            EXPECT_EQ(f.code, k.code);
            EXPECT_NEAR(sheet.topY, sheet.topRowAtX0 + tx * t, 2.5);
            EXPECT_NEAR(f.height, 0.835, 0.01);
            const double left = k.header == Header::T2 ? 0.3125 + 0.197 : 0.3125;
            EXPECT_NEAR(f.leftX, left * sheet.c * 100, 3.0);
            EXPECT_NEAR(f.rightX, k.rightInches * sheet.c * 100, 3.0);
        }
}

TEST(HeaderGeometry, ReferenceColumnIsAQuarterOfTheBorderSum)
{
    std::vector<uint8_t> lum(3000 * 10), edge(3000 * 10);
    int32_t top = 5;
    lv::cs::SampleView v;
    v.lum = lum.data();
    v.edge = edge.data();
    v.width = 3000;
    v.height = 10;
    v.dpi = 100;
    v.leftX = 100;
    v.rightX = 2500;
    v.topY = &top;
    EXPECT_EQ(lv::cs::HeaderGeometry(v).cx, 650);
    v.leftX = -9000;
    EXPECT_EQ(lv::cs::HeaderGeometry(v).cx, 1500);
    EXPECT_EQ(lv::cs::rnd(-0.7), 0);
    EXPECT_EQ(lv::cs::rnd(-1.7), -1);
}

} // namespace
