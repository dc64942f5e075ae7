// The crop step of one strip on drawn 100-dpi samples, and the bottom-corner
// request.
#include "cropdeskew/engine/crop_deskew.h"

#include <gtest/gtest.h>

#include "cropdeskew/engine/info_records.h"
#include "sample_strip.h"

namespace {

using croptest::Box;
using croptest::stripWithDocument;

CropDeskewArgs darkBackingArgs(int32_t stripW, int32_t stripH)
{
    CropDeskewArgs a;
    a.nDoGetBackground = 1;
    a.nBackgroundVal = 30;
    a.nDoDetectHorizontal = 1;
    a.nWidth = stripW;
    a.nHeight = stripH;
    return a;
}

TEST(FindBottomCorner, RequestsLinesFromOneAndAHalfDegrees)
{
    // Bottom line through (1500, 2960) of a 3000 x 3000 strip, side lines
    // through (100, 1500) and (2900, 1500): the lower corner lies below the
    // strip once the skew tips it far enough.
    CDCInfo info;
    info.nBorderPos_B_X = 1500;
    info.nBorderPos_B_Y = 2960;
    info.nBorderPos_L_X = 100;
    info.nBorderPos_L_Y = 1500;
    info.nBorderPos_R_X = 2900;
    info.nBorderPos_R_Y = 1500;
    const struct {
        double angle;
        int32_t request;
    } cases[] = {{0, 0}, {1.49, 0}, {-1.49, 0}, {1.5, 23}, {-1.5, 23}, {3, 57}, {-3, 57}, {6, 119}, {-6, 119}};
    for (const auto &c : cases) {
        int32_t request = -1;
        cdcFindBottomCorner(info, &request, 3000, 3000, c.angle);
        EXPECT_EQ(request, c.request) << c.angle;
    }
}

TEST(CropDeskew, StraightDocumentEndsInsideItsEdgesInStripPixels)
{
    // 6 x 8 inch paper in a 7 x 10 inch strip.
    const Box doc{50, 40, 640, 850};
    CDCInfo info = stripWithDocument(700, 1000, doc);
    int32_t request = -1;
    ASSERT_EQ(cdcCropDeskew(darkBackingArgs(2100, 3000), &info, &request), 1);
    EXPECT_EQ(info.nSideFailed[0], 0);
    EXPECT_DOUBLE_EQ(info.dAngleLast[0], 0);
    EXPECT_EQ(request, 0);
    // Each line 0.02 inch (2 samples) inside its edge, within one sample,
    // then three strip pixels per sample.
    EXPECT_NEAR(info.nBorderPos_T_Y, (doc.top + 2) * 3, 3);
    EXPECT_NEAR(info.nBorderPos_B_Y, (doc.bottom - 2) * 3, 3);
    EXPECT_NEAR(info.nBorderPos_L_X, (doc.left + 2) * 3, 3);
    EXPECT_NEAR(info.nBorderPos_R_X, (doc.right - 2) * 3, 3);
    EXPECT_GT(info.nBorderPos_T_Y, doc.top * 3);
    EXPECT_LT(info.nBorderPos_B_Y, doc.bottom * 3);
    EXPECT_GT(info.nBorderPos_L_X, doc.left * 3);
    EXPECT_LT(info.nBorderPos_R_X, doc.right * 3);
    // The height correction the next strip's bottom positions take: the
    // inset, in inches.
    EXPECT_DOUBLE_EQ(info.dCropHeightAdjust, 0.02);
}

TEST(CropDeskew, ExtraCropMovesTheLinesUnlessTheDocumentWouldVanish)
{
    const Box doc{50, 40, 640, 200}; // 1.5 inch high
    const struct {
        double top, bottom;
        int32_t topMove, bottomMove; // strip pixels, outward
    } cases[] = {
        {0.1, 0.05, 30, 15},    // the window grows by 10 and 5 samples
        {-0.2, -0.2, -57, -57}, // cuts 19 samples each (-20 + 0.5 truncates to -19), 1.06 inch stay
        {-0.4, -0.3, 0, 0},     // would leave 0.76 inch: ignored as a whole
    };
    CDCInfo plain = stripWithDocument(700, 400, doc);
    int32_t request = 0;
    ASSERT_EQ(cdcCropDeskew(darkBackingArgs(2100, 1200), &plain, &request), 1);
    for (const auto &c : cases) {
        CDCInfo info = stripWithDocument(700, 400, doc);
        info.ExtraCropT = c.top;
        info.ExtraCropB = c.bottom;
        ASSERT_EQ(cdcCropDeskew(darkBackingArgs(2100, 1200), &info, &request), 1) << c.top;
        EXPECT_EQ(plain.nBorderPos_T_Y - info.nBorderPos_T_Y, c.topMove) << c.top;
        EXPECT_EQ(info.nBorderPos_B_Y - plain.nBorderPos_B_Y, c.bottomMove) << c.top;
    }
}

TEST(CropDeskew, TooLowDocumentKeepsItsSidesAndGetsTheDefaultTopAndBottom)
{
    const Box doc{50, 40, 640, 110}; // 0.6 inch high, 6 inch wide
    CDCInfo info = stripWithDocument(700, 400, doc);
    int32_t request = -1;
    EXPECT_EQ(cdcCropDeskew(darkBackingArgs(2100, 1200), &info, &request), 2);
    EXPECT_EQ(info.nSideFailed[0], 1);
    EXPECT_EQ(request, 0);
    EXPECT_DOUBLE_EQ(info.dAngleLast[0], 0);
    // Top and bottom: the strip's middle column and the rough box rows.
    EXPECT_EQ(info.nBorderPos_T_X, 1050);
    EXPECT_EQ(info.nBorderPos_B_X, 1050);
    EXPECT_EQ(info.nBorderPos_T_Y, doc.top * 3);
    EXPECT_EQ(info.nBorderPos_B_Y, doc.bottom * 3);
    // The sides were measured: inside the paper, not the rough box.
    EXPECT_GT(info.nBorderPos_L_X, doc.left * 3);
    EXPECT_LT(info.nBorderPos_R_X, doc.right * 3);
    EXPECT_TRUE(info.pROI.empty());
}

TEST(CropDeskew, EdgeAtTheStripBorderKeepsItsPlace)
{
    // The paper reaches the strip's left border: no inset there.
    const Box doc{50, 0, 640, 850};
    CDCInfo info = stripWithDocument(700, 1000, doc);
    int32_t request = 0;
    ASSERT_EQ(cdcCropDeskew(darkBackingArgs(2100, 3000), &info, &request), 1);
    EXPECT_LE(info.nBorderPos_L_X, 3);
    EXPECT_NEAR(info.nBorderPos_R_X, (doc.right - 2) * 3, 3);
}

TEST(CropDeskew, RearSideTakesTheFrontAngleOnceWhenAskedTo)
{
    const Box doc{50, 40, 640, 850};
    CDCInfo info = stripWithDocument(700, 1000, doc);
    info.DoDeskewReferFront = 1;
    int32_t request = 0;
    // The front's first strip records that its angle may be taken over.
    ASSERT_EQ(cdcCropDeskew(darkBackingArgs(2100, 3000), &info, &request), 1);
    EXPECT_EQ(info.nCropState2, 1);
    // A front angle the rear would not find on its own.
    info.dAngleLast[0] = -0.8;
    CropDeskewArgs rear = darkBackingArgs(2100, 3000);
    rear.nIsRearSide = 1;
    ASSERT_EQ(cdcCropDeskew(rear, &info, &request), 1);
    EXPECT_DOUBLE_EQ(info.dAngleLast[1], 0.8);
    EXPECT_EQ(info.nCropState2, 0);
    // The rear's next strip measures its own.
    rear.nIsFirstStrip = 0;
    ASSERT_EQ(cdcCropDeskew(rear, &info, &request), 1);
    EXPECT_DOUBLE_EQ(info.dAngleLast[1], 0);
}

// A card with a dark printed frame on a bright backing: the frame is cut
// away for a card-sized document, not for a longer one unless the
// dark-border mode asks for the cut.
TEST(CropDeskew, CardSizedDocumentLosesItsDarkFrame)
{
    const struct {
        int32_t width; // samples
        int32_t mode;
        bool cut;
    } cases[] = {{337, 0, true}, {370, 0, false}, {370, 3, true}};
    for (const auto &c : cases) {
        const Box card{60, 50, 50 + c.width, 60 + 212};
        CDCInfo info = stripWithDocument(500, 400, card);
        for (int32_t y = 0; y < 400; ++y)
            for (int32_t x = 0; x < 500; ++x) {
                const bool inCard = y >= card.top && y <= card.bottom && x >= card.left && x <= card.right;
                const bool inFrame =
                    inCard && (y < card.top + 8 || y > card.bottom - 8 || x < card.left + 8 || x > card.right - 8);
                info.pSmpImageLum[size_t(y) * 500 + x] = inFrame ? 25 : inCard ? 235 : 200;
            }
        info.pSmpImageOrg = info.pSmpImageLum;
        info.DoErodeDarkBorder = c.mode;
        CropDeskewArgs a = darkBackingArgs(1500, 1200);
        a.nBackgroundVal = 200;
        int32_t request = 0;
        ASSERT_EQ(cdcCropDeskew(a, &info, &request), 1) << c.width;
        const int32_t plainLeft = (card.left + 2) * 3;
        if (c.cut)
            EXPECT_GT(info.nBorderPos_L_X, plainLeft + 12) << c.width << " mode " << c.mode;
        else
            EXPECT_NEAR(info.nBorderPos_L_X, plainLeft, 3) << c.width << " mode " << c.mode;
    }
}

// The next sheet's top already in the strip, below an end-of-page gap:
// its edges are cleared before the bottom search, so the bottom line stays
// on this document.
TEST(CropDeskew, NextSheetBelowTheGapIsNotPartOfTheDocument)
{
    // 0.6 inch gap: the strip ends 0.75 inch below the document, the next
    // sheet's top lies in its last 0.2 inch.
    const Box doc{50, 40, 640, 900}, next{980, 40, 640, 999};
    const auto bottomWith = [&](double gap) {
        CDCInfo info = stripWithDocument(700, 1000, doc);
        for (int32_t x = next.left; x <= next.right; ++x)
            croptest::markEdge(info, x, next.top);
        for (int32_t y = next.top; y <= next.bottom; ++y) {
            croptest::markEdge(info, next.left, y);
            croptest::markEdge(info, next.right, y);
        }
        info.nDocPos_Bottom = next.bottom;
        CropDeskewArgs a = darkBackingArgs(2100, 3000);
        a.dSzEOPGap = gap;
        int32_t request = 0;
        EXPECT_EQ(cdcCropDeskew(a, &info, &request), 1) << gap;
        return info.nBorderPos_B_Y;
    };
    EXPECT_NEAR(bottomWith(0.6), (doc.bottom - 2) * 3, 3);
    EXPECT_GT(bottomWith(0.0), (doc.bottom + 40) * 3);
}

TEST(CropDeskew, RefusesARecordWithoutSamples)
{
    CDCInfo info;
    int32_t request = 0;
    EXPECT_EQ(cdcCropDeskew(CropDeskewArgs{}, &info, &request), -2);
    EXPECT_EQ(cdcCropDeskew(CropDeskewArgs{}, nullptr, &request), -2);
    CDCInfo drawn = stripWithDocument(300, 300, Box{20, 20, 200, 200});
    EXPECT_EQ(cdcCropDeskew(CropDeskewArgs{}, &drawn, nullptr), -2);
}

} // namespace
