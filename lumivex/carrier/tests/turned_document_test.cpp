// Documents turned by -10 to +10 degrees inside carrier sheets fed nearly
// straight (a random turn within 2 degrees, fixed seed), with the
// CSNotTopAlignedDoc setting on: the sheet crop measures the document's own
// skew and cuts along it. Every header type (on black; the bars of types 3
// and 4 on mid-gray, the turned-sheet test has them on black), through the
// loaded libLumivex.so with DeskewCropCont and
// GetDeskewCropContImage, the scan as one image and cut in the backing
// below the sheet: the document within 1 %, less
// than 0.3 degree of skew left (OpenCV minAreaRect, test only), the cut
// scan within a sample pixel of the whole.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "carrier_page.h"
#include "lumivex/lvcodes.h"
#include "sheet_scan.h"
#include "synthetic_page.h"

namespace {

using lv::cs::test::CarrierPage;
using lv::cs::test::CarrierPageDesign;
using lv::cs::test::Cropped;
using lv::cs::test::Header;

class TurnedDocuments : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(lv::cs::test::loadLibrary("CarrierSheetType=63\nCSNotTopAlignedDoc=1\n"));
    }
};

TEST_F(TurnedDocuments, EveryTypeFindsTheDocumentsOwnSkew)
{
    std::mt19937 random(2036);
    std::uniform_real_distribution<double> feed(-2.0, 2.0);
    // Type 2 draws as type 1 and is told apart only by an even type
    // setting (the engine test covers it); the letter-size sheets at
    // 100 dpi, where 1 % of a 5-inch document is five sample pixels.
    const struct {
        Header header;
        const char *name;
        int dpi, backing;
        double docW, docH, docX, docY;
    } types[] = {{Header::T6, "T6", 200, 15, 2.2, 3.0, 0.65, 1.2},
                 {Header::T5, "T5", 100, 15, 5.0, 7.0, 2.1, 2.0},
                 {Header::T1, "T1", 100, 15, 5.0, 7.0, 2.1, 2.0},
                 {Header::T3, "T3", 100, 128, 5.0, 7.0, 2.1, 2.0},
                 {Header::T4, "T4", 100, 128, 5.0, 7.0, 2.1, 2.0}};
    // Each type takes one of two sets of turns, both spanning the range.
    const std::vector<double> turns[2] = {{-10, -3, 8}, {-7, 10}};
    int n = 0;
    for (const auto &t : types)
        for (const double turn : turns[(&t - types) % 2]) {
            const int channels = (n++ % 2) == 0 ? 1 : 3;
            CarrierPageDesign d;
            d.header = t.header;
            d.dpi = t.dpi;
            d.channels = channels;
            d.backing = t.backing;
            d.sheetAngle = feed(random);
            d.docAngle = turn;
            d.docW = t.docW;
            d.docH = t.docH;
            d.docX = t.docX;
            d.docY = t.docY;
            SCOPED_TRACE(testing::Message() << t.name << ", document " << turn << ", sheet " << d.sheetAngle
                                            << ", channels " << channels);
            CarrierPage page = lv::cs::test::drawCarrierPage(d);
            const Cropped whole = lv::cs::test::cropAsOneImage(page, 0x01);
            ASSERT_EQ(whole.result, 0) << whole.status;
            EXPECT_EQ(whole.status, SS_OK);
            // The top 0.04 inch and the bottom 0.02 inch are the sheet
            // crop's insets.
            const double px = d.dpi / 100.0;
            EXPECT_NEAR(whole.width, t.docW * d.dpi, 0.01 * t.docW * d.dpi);
            EXPECT_NEAR(whole.height, (t.docH - 0.06) * d.dpi, 0.01 * t.docH * d.dpi);
            const double skew = croppage::residualSkew(whole.pixels, whole.width, whole.height, channels);
            ASSERT_FALSE(std::isnan(skew));
            EXPECT_LT(std::fabs(skew), 0.3);

            std::uniform_int_distribution<int32_t> cut(page.height - int32_t(0.35 * d.dpi), page.height - 1);
            const int32_t firstLines = cut(random);
            const Cropped two = lv::cs::test::cropAsTwoImages(page, 0x01, firstLines);
            ASSERT_EQ(two.result, 0) << two.status << " first image " << firstLines;
            EXPECT_EQ(two.status, SS_OK);
            // The side searches place their points by the rough document the
            // image holds: the same lines, but a point can round to the next
            // sample pixel when the image ends elsewhere.
            EXPECT_NEAR(two.width, whole.width, px) << "first image " << firstLines << " of " << page.height;
            EXPECT_NEAR(two.height, whole.height, px) << "first image " << firstLines << " of " << page.height;
            const double twoSkew = croppage::residualSkew(two.pixels, two.width, two.height, channels);
            ASSERT_FALSE(std::isnan(twoSkew));
            EXPECT_LT(std::fabs(twoSkew), 0.3);
        }
}

} // namespace
