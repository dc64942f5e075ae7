// Carrier sheets fed turned by -10 to +10 degrees with the document
// top-aligned under the header (or, where the crop is told so, anywhere
// below it), on a black backing, through the loaded
// libLumivex.so: DeskewCropCont and GetDeskewCropContImage on the scan as
// one image and cut where the scanner's image ended (a random row in the
// backing below the sheet, fixed seed, the asked lines from the next
// image). Each sheet is recognised (the output is the document, not the
// sheet), its document comes out within 1 % (narrow documents, documents
// beside a side and layouts drawn from seeds: within two sample pixels a
// side),
// OpenCV's minAreaRect (test only) finds less than 0.3 degree of
// skew left, and the cut scan comes out within a sample pixel of the whole.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "carrier_page.h"
#include "lumivex/lvcodes.h"
#include "sheet_scan.h"
#include "synthetic_page.h"

namespace {

using lv::cs::test::CarrierPage;
using lv::cs::test::CarrierPageDesign;
using lv::cs::test::Cropped;
using lv::cs::test::Header;

// A type-6 sheet turned by `angle` degrees with one document of
// width x height inches at (x, y) inches on it.
CarrierPageDesign typeSixPage(int dpi, int backing, double angle, double x, double y, double width, double height)
{
    CarrierPageDesign d;
    d.header = Header::T6;
    d.dpi = dpi;
    d.backing = backing;
    d.sheetAngle = angle;
    d.docX = x;
    d.docY = y;
    d.docW = width;
    d.docH = height;
    return d;
}

// A drawn layout cut out: its document whole, or refused where it is
// smaller than the output's least size (sheet_scan.h).
void expectRight(const CarrierPageDesign &d, bool notTopAligned)
{
    SCOPED_TRACE(testing::Message() << d.dpi << " dpi, backing " << d.backing << ", angle " << d.sheetAngle << ", "
                                    << d.docW << " x " << d.docH << " inch at " << d.docX << ", " << d.docY
                                    << " turned " << d.docAngle << (notTopAligned ? ", not top-aligned" : ""));
    const lv::cs::test::LayoutCut cut = lv::cs::test::cutLayout(d, notTopAligned);
    EXPECT_TRUE(cut.right()) << cut.out.width << " x " << cut.out.height << ", differences " << cut.widthError
                             << " and " << cut.lengthError << ", result " << cut.out.result << "/" << cut.out.status;
}

void expectRight(uint32_t seed, const lv::cs::test::SeededLayout &l)
{
    SCOPED_TRACE(testing::Message() << "seed " << seed << " (" << l.kind << ")");
    expectRight(l.design, l.notTopAligned);
}

class TurnedSheets : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(lv::cs::test::loadLibrary("CarrierSheetType=63\n")); }
};

// One scan: the document cut out as one image and as two.
void checkScan(const CarrierPageDesign &d, double docW, double docH, uint32_t seed)
{
    CarrierPage page = lv::cs::test::drawCarrierPage(d);
    const Cropped whole = lv::cs::test::cropAsOneImage(page, 0x01);
    ASSERT_EQ(whole.result, 0) << whole.status;
    EXPECT_EQ(whole.status, SS_OK);
    // The top 0.04 inch below the header and 0.02 inch at the bottom are
    // the sheet crop's insets.
    const double px = d.dpi / 100.0;
    EXPECT_NEAR(whole.width, docW * d.dpi, 0.01 * docW * d.dpi);
    EXPECT_NEAR(whole.height, (docH - 0.06) * d.dpi, 0.01 * docH * d.dpi);
    const double skew = croppage::residualSkew(whole.pixels, whole.width, whole.height, d.channels);
    ASSERT_FALSE(std::isnan(skew));
    EXPECT_LT(std::fabs(skew), 0.3);

    // The scanner's image ends in the backing below the sheet's lowest
    // corner (0.4 inch of it in the drawing).
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> cut(page.height - int32_t(0.35 * d.dpi), page.height - 1);
    const int32_t firstLines = cut(random);
    SCOPED_TRACE(testing::Message() << "first image " << firstLines << " of " << page.height << " lines");
    const Cropped two = lv::cs::test::cropAsTwoImages(page, 0x01, firstLines);
    ASSERT_EQ(two.result, 0) << two.status;
    EXPECT_EQ(two.status, SS_OK);
    // The border searches place their points by the rough document the
    // image holds: the same lines, but a point can round to the next sample
    // pixel when the image ends elsewhere.
    EXPECT_NEAR(two.width, whole.width, px);
    EXPECT_NEAR(two.height, whole.height, px);
    const double twoSkew = croppage::residualSkew(two.pixels, two.width, two.height, d.channels);
    ASSERT_FALSE(std::isnan(twoSkew));
    EXPECT_LT(std::fabs(twoSkew), 0.3);
}

// A letter-size sheet at 100 dpi with a 5 x 7 inch document against its
// header (headerHeight inches of it), scanned as in checkScan.
void checkLetterSizeScan(Header header, double angle, int channels, int backing, double headerHeight, uint32_t seed)
{
    CarrierPageDesign d;
    d.header = header;
    d.dpi = 100;
    d.channels = channels;
    d.backing = backing;
    d.sheetAngle = angle;
    d.docX = 2.1;
    d.docY = headerHeight;
    d.docW = 5.0;
    d.docH = 7.0;
    checkScan(d, d.docW, d.docH, seed);
}

// Type 6 at 200 dpi (1 % of its 2.2-inch document is two sample pixels).
TEST_F(TurnedSheets, TypeSixAtEveryTurn)
{
    const struct {
        double angle;
        int channels;
    } cases[] = {{-10, 1}, {-10, 3}, {-8, 3}, {-5, 1}, {-2, 1}, {0, 3}, {3, 1}, {6, 3}, {8, 3}, {10, 1}};
    uint32_t seed = 1036;
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << "angle " << k.angle << ", channels " << k.channels);
        CarrierPageDesign d = typeSixPage(200, 15, k.angle, 0.6, 0.835, 2.2, 3.0); // against the header
        d.channels = k.channels;
        checkScan(d, d.docW, d.docH, seed++);
    }
}

// Type 6 on a mid-gray backing, brighter than the header's threshold: the
// backing beside the sheet is no part of its pattern at any turn (on this
// page's layout the stretch of it that the sample rows cross grows with a
// turn to the right). Each sheet is recognised: the output is its document.
TEST_F(TurnedSheets, TypeSixOnAMidGrayBacking)
{
    for (const double angle : {-10.0, -6.0, 0.0, 7.0, 8.0, 10.0}) {
        SCOPED_TRACE(testing::Message() << "angle " << angle);
        CarrierPageDesign d = typeSixPage(200, 128, angle, 0.6, 0.835, 2.2, 3.0);
        CarrierPage page = lv::cs::test::drawCarrierPage(d);
        const Cropped whole = lv::cs::test::cropAsOneImage(page, 0x01);
        ASSERT_EQ(whole.result, 0) << whole.status;
        EXPECT_EQ(whole.status, SS_OK);
        EXPECT_NEAR(whole.width, d.docW * d.dpi, 0.01 * d.docW * d.dpi);
        EXPECT_NEAR(whole.height, (d.docH - 0.06) * d.dpi, 0.01 * d.docH * d.dpi);
    }
}

// Type 6 with its document anywhere across the sheet: at 0.15 and 0.3 inch
// its left edge lies beside or just inside the pattern's left end (the
// 3-inch pattern starts 0.25 inch in on this 3.5-inch sheet), at 1.0 and
// 1.15 inch its right edge beyond the pattern's right end; 0.6 inch keeps
// it inside. On the black and the mid-gray backing, the sheet turned by
// -10 to +10 degrees: the document comes out whole, within 1 % (about one
// 100-dpi sample pixel a side), as at 0.6 inch.
TEST_F(TurnedSheets, TypeSixDocumentsAcrossTheSheet)
{
    for (const int backing : {15, 128})
        for (const double x : {0.15, 0.3, 0.6, 1.0, 1.15})
            for (const double angle : {-10.0, -4.0, 0.0, 3.0, 7.0, 10.0}) {
                SCOPED_TRACE(testing::Message()
                             << "backing " << backing << ", document at " << x << " inch, angle " << angle);
                CarrierPageDesign d = typeSixPage(200, backing, angle, x, 0.835, 2.2, 3.0);
                CarrierPage page = lv::cs::test::drawCarrierPage(d);
                const Cropped whole = lv::cs::test::cropAsOneImage(page, 0x01);
                ASSERT_EQ(whole.result, 0) << whole.status;
                EXPECT_NEAR(whole.width, d.docW * d.dpi, 0.01 * d.docW * d.dpi);
                EXPECT_NEAR(whole.height, (d.docH - 0.06) * d.dpi, 0.01 * d.docH * d.dpi);
            }
}

// Type-6 documents that are narrow or lie beside a side of the sheet, at
// 150, 200 and 300 dpi: a 1.1 to 1.2-inch document turned by 5 degrees
// (its bottom edge holds fewer edge pixels than a page's), a 1.5-inch one
// 0.2 inch from a side on black to dark-gray backings (its corner near the
// middle stripe the bottom sweep leaves out there), 2.2-inch ones with a
// side 0 to 0.09 inch from the sheet's (an edge right beside the sheet's,
// or none of its own), on the black and on a light-gray backing (where the
// background checks beside the sides run). Each comes out whole: within
// two sample pixels a side.
TEST_F(TurnedSheets, TypeSixNarrowDocumentsAndDocumentsBesideTheSides)
{
    const struct {
        int dpi, backing;
        double angle, docW, docX;
    } cases[] = {
        {200, 15, 5, 1.2, 1.2}, {150, 15, -5, 1.1, 0.6}, {300, 128, 5, 1.15, 2.0}, {200, 0, 0, 1.5, 0.2},
        {150, 30, 3, 1.5, 1.8}, {300, 60, -2, 1.5, 0.2}, {200, 15, 0, 2.2, 1.3},   {300, 15, -5, 2.2, 1.25},
        {150, 40, 6, 2.2, 0.0}, {200, 150, 0, 2.2, 1.3}, {150, 140, 4, 2.2, 1.22}, {300, 155, -7, 2.2, 0.03},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.dpi << " dpi, backing " << k.backing << ", angle " << k.angle << ", "
                                        << k.docW << " inch at " << k.docX);
        CarrierPageDesign d = typeSixPage(k.dpi, k.backing, k.angle, k.docX, 0.835, k.docW, 3.0);
        const lv::cs::test::LayoutCut cut = lv::cs::test::cutLayout(d);
        EXPECT_TRUE(cut.whole) << cut.out.width << " x " << cut.out.height << ", differences " << cut.widthError
                               << " and " << cut.lengthError << ", result " << cut.out.result << "/" << cut.out.status;
    }
}

// Narrow type-6 documents that are not top-aligned (the crop searches
// their top), turned in the sheet and lying below the header, at 150, 200
// and 300 dpi: their top edge holds as few edge pixels as their bottom one,
// and the top sweep once passed it and stopped inside the document. Each
// comes out whole.
TEST_F(TurnedSheets, TypeSixNarrowDocumentsBelowTheHeader)
{
    const struct {
        int dpi, backing;
        double angle, docW, docH, docX, docY, docAngle;
    } cases[] = {
        {200, 26, 7.5, 1.05, 3.0, 0.6, 1.35, 3.8},  {300, 18, 9.2, 1.08, 2.1, 0.65, 1.8, 0.4},
        {200, 0, -9.6, 1.2, 3.2, 2.1, 1.25, -0.1},  {300, 126, -4, 1.15, 3.3, 2.05, 0.95, -3.1},
        {150, 40, 3.4, 1.1, 2.35, 0.15, 1.9, -3.2}, {300, 158, -4, 1.07, 2.5, 1.65, 1.3, 2.4},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.dpi << " dpi, backing " << k.backing << ", angle " << k.angle << ", "
                                        << k.docW << " inch at " << k.docX << ", " << k.docY << " turned "
                                        << k.docAngle);
        CarrierPageDesign d = typeSixPage(k.dpi, k.backing, k.angle, k.docX, k.docY, k.docW, k.docH);
        d.docAngle = k.docAngle;
        const lv::cs::test::LayoutCut cut = lv::cs::test::cutLayout(d, true);
        EXPECT_TRUE(cut.whole) << cut.out.width << " x " << cut.out.height << ", differences " << cut.widthError
                               << " and " << cut.lengthError << ", result " << cut.out.result << "/" << cut.out.status;
    }
}

// Type-6 layouts drawn from fixed seeds (any number of others:
// tools/carrier-layouts.sh): documents anywhere across the sheet, narrow
// ones and ones beside a side, at every resolution, turn and backing of the
// drawer; the last one lies 0.04 inch from the sheet's right side on a
// light backing (the check beside its found border once sampled the
// backing past the sheet's side and put the border back there). Then the
// further layouts: documents not top-aligned, turned in the sheet, and
// documents on backings up to the sleeve's level. Each comes out whole.
TEST_F(TurnedSheets, TypeSixLayoutsFromSeeds)
{
    for (const uint32_t seed :
         {60001u, 60002u, 60003u, 60004u, 60005u, 60006u, 60007u, 60008u, 60009u, 60010u, 60011u, 60012u, 1304067u})
        expectRight(seed, lv::cs::test::typeSixLayout(seed));
    for (uint32_t seed = 70001; seed <= 70012; ++seed)
        expectRight(seed, lv::cs::test::furtherTypeSixLayout(seed));
}

// Top-aligned type-6 layouts of the every-backing drawer, their seeds
// chosen for the backing they draw. On backings within the background's
// difference of the header's printed ground (73 to 87 here) the header has
// no top edge: the sheet was not recognised and the whole sheet came out.
// On backings about the sleeve's level (195 to 204 here) the sleeve shows
// no bottom edge: a document shorter than 1.2 inches came out with the
// header, at the sheet's width and its own length below the header; and a
// document within 0.1 inch of a side came out up to 0.1 inch narrow, its
// corner taken along the ordinary crop's bottom rather than traced. Each
// comes out whole, a short one refused where it is under the output's
// least size.
TEST_F(TurnedSheets, TypeSixLayoutsOnTheHeadersGroundAndTheSleevesLevel)
{
    for (const uint32_t seed : {80076u, 80749u, 80314u, 80466u, 80632u, 80142u, 80053u, 80024u, 80309u, 80623u,
                                80791u, 80435u, 80171u, 80127u, 80587u, 80092u, 80294u, 80525u, 80582u, 80598u})
        expectRight(seed, lv::cs::test::backingTypeSixLayout(seed));
}

// A type-6 document reaches down to the sleeve's nominal bottom (4.07
// inches below the header; the sleeve goes on 0.3 inch below it): its
// bottom lies within 0.3 inch of it. Held at 0.2 inch above the nominal
// bottom, where the sleeve's own bottom edge was erased, such a document
// lost its bottom edge and was cut at its last line of text, 0.3 to 0.5
// inch short, with success; where the sleeve matches the backing as well.
// Top-aligned ones on every kind of backing, then layouts over the whole
// sleeve drawn from seeds: top-aligned to the bottom, and not top-aligned
// slid down to it. Each comes out whole.
TEST_F(TurnedSheets, TypeSixDocumentsReachingTheSleevesBottom)
{
    const struct {
        int dpi, backing;
        double angle, docW, docX, docH;
    } cases[] = {
        {200, 15, 2, 2.2, 0.6, 3.84},  {150, 60, -6, 1.6, 1.1, 3.9},  {300, 128, 8, 3.0, 0.2, 3.96},
        {200, 170, -3, 1.3, 2.0, 4.0}, {150, 200, 5, 2.5, 0.5, 4.05}, {300, 230, -9, 1.9, 1.4, 4.07},
    };
    for (const auto &k : cases)
        expectRight(typeSixPage(k.dpi, k.backing, k.angle, k.docX, 0.835, k.docW, k.docH), false);
    for (const uint32_t seed : {1033u, 1065u, 1097u, 1201u, 1333u, 1361u, 1397u, 1003u, 1055u, 1175u, 1271u})
        expectRight(seed, lv::cs::test::sleeveTypeSixLayout(seed));
}

// Documents that are not top-aligned (AutoCrop bit 7), turned in the
// sleeve and lying anywhere in it, on the backings where they came out
// wrong with success: about the header's printed ground (the crop engine,
// told to keep the edges of what stands out of the backing's level only,
// lost the header's, and the whole sheet came out), about the sleeve's
// level (the ordinary crop took its skew from the header and the turned
// document together: the header's slots were read off their rows and the
// sheet was not recognised, or, read still, the sheet's lines were laid at
// the document's skew and the document came out over an inch wide), and
// against the header (its top edge erased with the header's, the top was
// found at its first line of text). Then layouts drawn from seeds. Each
// comes out whole.
TEST_F(TurnedSheets, TypeSixDocumentsNotTopAlignedOnEveryBacking)
{
    const struct {
        int dpi, backing;
        double angle, docW, docX, docY, docH, docAngle;
    } cases[] = {
        {200, 45, 7, 2.2, 1.1, 1.3, 2.6, -0.5},        {300, 60, -4, 1.8, 0.7, 0.95, 3.2, -2},
        {150, 100, 5, 1.4, 1.1, 1.3, 1.5, -3},         {200, 118, -2, 2.9, 0.3, 2.0, 2.3, 1.5},
        {300, 190, -4, 1.15, 2.1, 1.25, 2.95, 3},      {200, 200, 4.5, 1.25, 1.7, 1.1, 2.5, -3.4},
        {150, 215, -9, 2.0, 1.3, 1.1, 3.2, -4},        {200, 10, -7, 1.05, 1.5, 0.85, 3.88, -1.4},
        {200, 125, -4.4, 2.64, 0.08, 0.86, 4.0, -1.2},
    };
    for (const auto &k : cases) {
        CarrierPageDesign d = typeSixPage(k.dpi, k.backing, k.angle, k.docX, k.docY, k.docW, k.docH);
        d.docAngle = k.docAngle;
        expectRight(d, true);
    }
    for (const uint32_t seed :
         {1006u, 1046u, 1138u, 1166u, 1190u, 1218u, 1290u, 1382u, 1103u, 1247u, 5500266u, 5500542u})
        expectRight(seed, lv::cs::test::sleeveTypeSixLayout(seed));
    expectRight(lv::cs::test::notTopAlignedTypeSixLayout(5500332).design, true);
}

// Short and narrow documents: one shorter than 1.2 inches kept the sheet's
// length and one narrower than an inch the sheet's width, with success
// (and one shorter than 0.8 inch not top-aligned came out at a length
// that was neither). Each now comes out at its own size; one under the
// output's least size (0.8 inch a side after the crop's insets) is
// refused: status -1024, with the sheet. Top-aligned and not.
TEST_F(TurnedSheets, TypeSixSmallDocumentsComeOutAtTheirSizeOrAreRefused)
{
    const struct {
        int dpi, backing;
        double angle, docW, docX, docY, docH;
        bool notTopAligned;
    } cases[] = {
        {150, 45, 8, 1.1, 1.3, 0.835, 0.7, false},   {300, 20, 1.2, 1.1, 2.3, 0.835, 0.7, false},
        {200, 130, -6, 2.5, 0.5, 0.835, 1.0, false}, {300, 0, 4, 3.2, 0.1, 0.835, 1.15, false},
        {150, 100, -9, 1.5, 1.9, 0.835, 0.5, false}, {200, 60, 3, 1.2, 0.4, 0.835, 0.95, false},
        {200, 15, 2, 0.6, 1.1, 0.835, 3.0, false},   {200, 128, 2, 0.9, 1.1, 0.835, 3.0, false},
        {150, 15, -4, 0.7, 1.1, 0.835, 3.0, false},  {300, 40, 7, 0.95, 1.1, 0.835, 3.0, false},
        {200, 111, 3, 1.3, 1.0, 3.9, 0.77, true},    {300, 170, -5, 2.4, 0.6, 2.2, 0.6, true},
        {150, 30, 6, 2.0, 0.8, 1.7, 1.0, true},      {200, 210, -3, 0.92, 1.9, 1.4, 2.1, true},
    };
    for (const auto &k : cases) {
        const CarrierPageDesign d = typeSixPage(k.dpi, k.backing, k.angle, k.docX, k.docY, k.docW, k.docH);
        SCOPED_TRACE(testing::Message() << d.dpi << " dpi, backing " << d.backing << ", angle " << d.sheetAngle << ", "
                                        << d.docW << " x " << d.docH << " inch at " << d.docX << ", " << d.docY
                                        << (k.notTopAligned ? ", not top-aligned" : ""));
        const lv::cs::test::LayoutCut cut = lv::cs::test::cutLayout(d, k.notTopAligned);
        // The sizes keep clear of the least size's band (belowLeastSize).
        if (d.docW < 0.8 || d.docH < 0.8)
            EXPECT_TRUE(cut.refused) << cut.out.width << " x " << cut.out.height << ", result " << cut.out.result << "/"
                                     << cut.out.status;
        else
            EXPECT_TRUE(cut.whole) << cut.out.width << " x " << cut.out.height << ", differences " << cut.widthError
                                   << " and " << cut.lengthError << ", result " << cut.out.result << "/"
                                   << cut.out.status;
    }
}

// The letter-size sheets at the ends of the range, at 100 dpi with a 5 x 7
// inch document against the header (0.835 inch of slots, 0.475 of bar).
// The bars lie on mid-gray here (on black below).
TEST_F(TurnedSheets, LetterSizeSheetsAtTheEnds)
{
    const struct {
        Header header;
        const char *name;
        double angle;
        int channels, backing;
        double headerHeight;
    } cases[] = {{Header::T5, "T5", -10, 3, 15, 0.835},
                 {Header::T1, "T1", 10, 1, 15, 0.835},
                 {Header::T3, "T3", -10, 1, 128, 0.475},
                 {Header::T4, "T4", 10, 3, 128, 0.475}};
    uint32_t seed = 2072;
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.name << ", angle " << k.angle << ", channels " << k.channels);
        checkLetterSizeScan(k.header, k.angle, k.channels, k.backing, k.headerHeight, seed++);
    }
}

// Letter-size slot sheets on a backing of their header's printed ground
// (80): the header has no top edge, and the sheet was not recognised at
// some turns (the whole sheet came out). Each comes out as its document.
TEST_F(TurnedSheets, LetterSizeSheetsOnTheirHeadersGround)
{
    const struct {
        Header header;
        const char *name;
        double angle;
        int channels;
    } cases[] = {{Header::T5, "T5", 3, 1}, {Header::T5, "T5", 9, 3}, {Header::T1, "T1", -9, 1}};
    uint32_t seed = 4160;
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.name << ", angle " << k.angle << ", channels " << k.channels);
        checkLetterSizeScan(k.header, k.angle, k.channels, 80, 0.835, seed++);
    }
}

// Bar sheets on a black backing, as dark as their bar: each is recognised
// and its document comes out, not the whole sheet. A document alone on
// that backing, with more than a bar's width of it beside the document, is
// no bar sheet: it comes out whole.
TEST_F(TurnedSheets, BarSheetsOnABlackBacking)
{
    const struct {
        Header header;
        const char *name;
        double angle;
        int channels;
    } cases[] = {
        {Header::T3, "T3", -10, 1}, {Header::T3, "T3", 4, 3}, {Header::T4, "T4", -3, 3}, {Header::T4, "T4", 10, 1}};
    uint32_t seed = 3108;
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.name << ", angle " << k.angle << ", channels " << k.channels);
        checkLetterSizeScan(k.header, k.angle, k.channels, 15, 0.475, seed++);
    }

    CarrierPageDesign alone;
    alone.header = Header::None;
    alone.sheet = false;
    alone.dpi = 100;
    alone.backing = 15;
    alone.sheetW = 12.0;
    alone.docX = 0.3;
    alone.docY = 0.5;
    alone.docW = 3.0;
    alone.docH = 4.0;
    CarrierPage page = lv::cs::test::drawCarrierPage(alone);
    const Cropped whole = lv::cs::test::cropAsOneImage(page, 0x01);
    ASSERT_EQ(whole.result, 0) << whole.status;
    EXPECT_NEAR(whole.width, alone.docW * alone.dpi, 0.01 * alone.docW * alone.dpi);
    EXPECT_NEAR(whole.height, alone.docH * alone.dpi, 0.01 * alone.docH * alone.dpi);
}

} // namespace
