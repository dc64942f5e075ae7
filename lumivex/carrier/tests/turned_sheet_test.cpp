// Type-6 carrier sheets fed turned by -10 to +10 degrees with the document
// top-aligned under the header, on a black backing, through the loaded
// libLumivex.so: DeskewCropCont and GetDeskewCropContImage on the scan as
// one image and cut where the scanner's image ended (a random row in the
// backing below the sheet, fixed seed, the asked lines from the next
// image). Each sheet is recognised (the output is the document, not the
// sheet), its document comes out within 1 % (and two sample pixels) at
// 300 dpi, OpenCV's minAreaRect (test only) finds less than 0.3 degree of
// skew left, and the cut scan gives the same pixels as the whole one.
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

class TurnedSheets : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(lv::cs::test::loadLibrary("CarrierSheetType=63\n")); }
};

TEST_F(TurnedSheets, TopAlignedDocumentAtEveryTurn)
{
    std::mt19937 random(1036);
    const struct {
        double angle;
        int channels;
    } cases[] = {{-10, 1}, {-10, 3}, {-8, 3}, {-6, 1}, {-4, 3}, {-2, 1}, {0, 3},
                 {2, 1},   {4, 3},   {6, 1},  {8, 3},  {10, 1}, {10, 3}};
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << "angle " << k.angle << ", channels " << k.channels);
        CarrierPageDesign d;
        d.header = Header::T6;
        d.dpi = 300;
        d.channels = k.channels;
        d.backing = 15;
        d.sheetAngle = k.angle;
        d.docX = 0.6;
        d.docY = 0.835; // against the header
        d.docW = 2.2;
        d.docH = 3.0;
        CarrierPage page = lv::cs::test::drawCarrierPage(d);
        const Cropped whole = lv::cs::test::cropAsOneImage(page, 0x01);
        ASSERT_EQ(whole.result, 0) << whole.status;
        EXPECT_EQ(whole.status, SS_OK);
        // The top 0.04 inch below the header and 0.02 inch at the bottom
        // are the sheet crop's insets. Within 1 % and two pixels of the
        // 100-dpi samples: the side points are whole sample pixels, and the
        // bottom search moves a side out to its traced corner when that
        // lies past the side's line.
        const double px = d.dpi / 100.0;
        EXPECT_NEAR(whole.width, 2.2 * d.dpi, 0.01 * 2.2 * d.dpi + 2 * px);
        EXPECT_NEAR(whole.height, 2.94 * d.dpi, 0.01 * 2.94 * d.dpi + 2 * px);
        const double skew = croppage::residualSkew(whole.pixels, whole.width, whole.height, k.channels);
        ASSERT_FALSE(std::isnan(skew));
        EXPECT_LT(std::fabs(skew), 0.3);

        // The scanner's image ends in the backing below the sheet's lowest
        // corner (0.4 inch of it in the drawing).
        std::uniform_int_distribution<int32_t> cut(page.height - int32_t(0.35 * d.dpi), page.height - 1);
        const int32_t firstLines = cut(random);
        SCOPED_TRACE(testing::Message() << "first image " << firstLines << " of " << page.height << " lines");
        const Cropped two = lv::cs::test::cropAsTwoImages(page, 0x01, firstLines);
        ASSERT_EQ(two.result, 0) << two.status;
        EXPECT_EQ(two.width, whole.width);
        EXPECT_EQ(two.height, whole.height);
        EXPECT_TRUE(two.pixels == whole.pixels);
    }
}

} // namespace
