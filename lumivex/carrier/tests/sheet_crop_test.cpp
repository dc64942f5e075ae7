// The crop inside a recognised carrier sheet, on sample images of record
// set 1 drawn at 100 dpi: a light sheet whose ordinary crop runs from row
// 20 down to the bottom point the case gives.
#include <gtest/gtest.h>

#include <vector>

#include "carrier/border_finish.h"
#include "carrier/sheet_crop.h"
#include "cropdeskew/carrier_seam.h"
#include "families/carrier.h"

namespace {

constexpr int kW = 300, kDpi = 100;

// The sheet's ordinary crop: top at (150, 20), sides at columns 20 and 280,
// bottom at (150, bottom); an edge map with a pattern in every bit.
CDCInfo &sheet(int height, int bottom)
{
    m2sResetM2S();
    CDCInfo &i = lv::cdc::recordSet(1).info;
    i.SampleWidth = kW;
    i.SampleHeight = height;
    i.SampleResolution = kDpi;
    i.nSmpStride = kW;
    i.pSmpImageLum.assign(size_t(kW) * height, 200);
    i.pSmpImageOrg = i.pSmpImageLum;
    i.nEdgeStride = kW;
    i.nEdgeOriginOffset = 0;
    i.nEdgeMapSize = kW * height;
    i.pEdge.assign(size_t(kW) * height, 0);
    for (size_t k = 0; k < i.pEdge.size(); k += 7)
        i.pEdge[k] = 0x0F; // kinds' low bits only: no edge for a search
    i.nBorderPos_T_X = 150, i.nBorderPos_T_Y = 20;
    i.nBorderPos_L_X = 20, i.nBorderPos_L_Y = bottom / 2;
    i.nBorderPos_R_X = 280, i.nBorderPos_R_Y = bottom / 2;
    i.nBorderPos_B_X = 150, i.nBorderPos_B_Y = bottom;
    i.nDocPos_Top = 20, i.nDocPos_Bottom = bottom;
    lv::cs::cropPositions() = lv::cs::cropPositionsOf(i);
    return i;
}

// A document inside the sheet: lighter samples and its outline in the
// edge map (kinds 0x40 and 0x10, two pixels deep), from (x0, y0) to
// (x1, y1), excluded.
void document(CDCInfo &i, int x0, int y0, int x1, int y1)
{
    const int W = i.SampleWidth;
    auto mark = [&](int x, int y) { i.pEdge[size_t(y) * W + x] = 0x50; };
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x)
            i.pSmpImageLum[size_t(y) * W + x] = 240;
        for (int d = 0; d < 2; ++d) {
            mark(x0 + d, y);
            mark(x1 - 1 - d, y);
        }
    }
    for (int x = x0; x < x1; ++x)
        for (int d = 0; d < 2; ++d) {
            mark(x, y0 + d);
            mark(x, y1 - 1 - d);
        }
    i.pSmpImageOrg = i.pSmpImageLum;
}

CSCropRequest sheetRequest()
{
    CSCropRequest q;
    q.CSPtnHeight = 0.835;
    q.IsCarrierSheet = 17;
    q.CSLeftX = 20, q.CSLeftY = 20, q.CSRightX = 280, q.CSRightY = 20;
    return q;
}

// How far the found bottom lies above the sheet's expected bottom: the
// nominal 12.59 inches below the pattern, or 6.2 inches when the scan ends
// within 4 inches of that line and the bottom lies above it (near it, the
// A5 flag decides).
TEST(CarrierSheetCrop, ShortfallAgainstTheExpectedLength)
{
    struct Case {
        const char *name;
        int height, bottom, a5;
        double shortfall;
    } const cases[] = {
        {"LongScanNominalLength", 1450, 900, 0, (1343 - 900) / 100.0},
        {"ShortScanBottomWellBelowTheLine", 900, 880, 0, (1343 - 880) / 100.0},
        {"ShortScanBottomAboveTheLine", 900, 650, 0, (704 - 650) / 100.0},
        {"NearTheLineWithoutA5", 900, 710, 0, (1343 - 710) / 100.0},
        {"NearTheLineA5", 900, 710, 1, 0.0},
    };
    for (const Case &k : cases) {
        sheet(k.height, k.bottom);
        CSCropRequest q = sheetRequest();
        q.a5Sheet = k.a5;
        double shortfall = -1;
        const int32_t r = cdcsCSCropDeskew(&shortfall, q);
        EXPECT_GE(r, -2) << k.name;
        EXPECT_NEAR(shortfall, k.shortfall, 1e-9) << k.name;
    }
    m2sResetM2S();
}

// A bottom below the expected one is cut to it and the cut length goes
// into the bottom adjustment; the edge map comes back as it was. Without
// an edge for the bottom search to find, the document's length is not
// known: it is answered with 2 and the border points go back.
TEST(CarrierSheetCrop, BottomCutToTheSheetAndEdgeMapKept)
{
    for (const bool withDocument : {true, false}) {
        CDCInfo &i = sheet(1450, 1400);
        if (withDocument)
            document(i, 60, 150, 240, 1000);
        const std::vector<uint8_t> edges = i.pEdge;
        double shortfall = -1;
        const int32_t r = cdcsCSCropDeskew(&shortfall, sheetRequest());
        EXPECT_EQ(r, withDocument ? 1 : 2);
        EXPECT_EQ(shortfall, 0.0);
        EXPECT_EQ(i.pEdge, edges);
        EXPECT_EQ(lv::cs::sideState().nIsTooSmallDoc[0], withDocument ? 0 : 1);
        if (withDocument) {
            // Below the pattern (row 104) plus 0.04 inch at the top, the
            // bottom at the document's. The bottom was cut from row 1400
            // to the expected row 1343 before the bottom search: the 0.57
            // inch cut stays in the bottom adjustment.
            EXPECT_EQ(i.nBorderPos_T_Y, 104 + 4);
            EXPECT_NEAR(i.nBorderPos_B_Y, 1000, 4);
            EXPECT_GT(i.dCropHeightAdjust, 0.5);
        } else {
            EXPECT_EQ(i.nBorderPos_T_Y, 20);
            EXPECT_EQ(i.nBorderPos_B_Y, 1400);
            EXPECT_EQ(i.dCropHeightAdjust, 0.0);
        }
    }
    m2sResetM2S();
}

// Failures and the too-small case put the border points back and mark the
// side too small.
TEST(CarrierSheetCrop, FailuresRestoreTheBorders)
{
    struct Case {
        const char *name;
        size_t edgeBytesKept; // of the edge map, from its start
        int bottom;
        int32_t result;
    } const cases[] = {
        {"NoEdgeMap", 0, 900, -6},
        {"EdgeMapShorterThanTheRecord", size_t(kW) * 450, 900, -6},
        {"TooSmallBelowThePattern", size_t(kW) * 900, 200, 2},
    };
    for (const Case &k : cases) {
        CDCInfo &i = sheet(900, k.bottom);
        i.pEdge.resize(k.edgeBytesKept);
        double shortfall = -1;
        EXPECT_EQ(cdcsCSCropDeskew(&shortfall, sheetRequest()), k.result) << k.name;
        EXPECT_EQ(lv::cs::sideState().nIsTooSmallDoc[0], 1) << k.name;
        EXPECT_EQ(i.nBorderPos_T_Y, 20) << k.name;
        EXPECT_EQ(i.nBorderPos_B_Y, k.bottom) << k.name;
        EXPECT_EQ(shortfall, 0.0) << k.name;
    }
    m2sResetM2S();
}

// A type-6 sheet: its document's bottom is searched from just below the
// sleeve's pocket (row 521, 4.17 inches below the pattern at row 104),
// wherever the ordinary crop ended: at the sleeve's bottom (row 560), or
// at the document's where the sleeve matches the backing (0.96 inch below
// the pattern for a short document, 2.96 inches for a long one), or lower
// in the pocket (row 505, 0.14 inch above its end, where the bottom held
// 0.2 inch above the nominal length cut it). The rough box is put back
// afterwards; the bottom adjustment holds the move from the ordinary
// crop's bottom and the 0.02 inch inset. Where the pocket's end lies past
// the image, the short document is too small and the long one keeps the
// found bottom with its shortfall against the expected bottom (row 491).
TEST(CarrierSheetCrop, BottomSearchedFromThePocketsEnd)
{
    struct Case {
        const char *name;
        int height, bottom, document;
        int32_t result;
        double shortfall;
    } const cases[] = {{"ShortDocumentSleeveSeen", 620, 560, 200, 1, 0.0},
                       {"ShortDocumentSleeveNotSeen", 600, 200, 200, 1, 0.0},
                       {"LongDocumentSleeveNotSeen", 600, 400, 400, 1, 0.0},
                       {"DocumentReachingThePocketsEnd", 620, 560, 505, 1, 0.0},
                       {"ShortDocumentPocketPastTheImage", 500, 200, 200, 2, 0.0},
                       {"LongDocumentPocketPastTheImage", 500, 400, 400, 1, (491 - 400) / 100.0}};
    for (const Case &k : cases) {
        CDCInfo &i = sheet(k.height, k.bottom);
        document(i, 60, 104, 240, k.document);
        CSCropRequest q = sheetRequest();
        q.IsCarrierSheet = 32;
        double shortfall = -1;
        EXPECT_EQ(cdcsCSCropDeskew(&shortfall, q), k.result) << k.name;
        EXPECT_NEAR(shortfall, k.shortfall, 1e-9) << k.name;
        EXPECT_EQ(i.nDocPos_Bottom, k.bottom) << k.name;
        EXPECT_EQ(lv::cs::sideState().nIsTooSmallDoc[0], k.result == 1 ? 0 : 1) << k.name;
        if (k.result == 1 && k.height > 521) {
            EXPECT_EQ(i.nBorderPos_T_Y, 104 + 4) << k.name;
            EXPECT_NEAR(i.nBorderPos_B_Y, k.document - 2, 3) << k.name;
            EXPECT_NEAR(i.dCropHeightAdjust, -(521 - k.bottom) / 100.0 + 0.02, 1e-9) << k.name;
        } else if (k.result == 2) {
            EXPECT_EQ(i.nBorderPos_B_Y, k.bottom) << k.name;
        }
    }
    m2sResetM2S();
}

// A rear side that refers to the front takes the front's shortfall and
// too-small flag without a search.
TEST(CarrierSheetCrop, RearReusesTheFront)
{
    CDCInfo &i = sheet(1450, 900);
    i.DoCropReferFront = 1;
    double front = 0;
    ASSERT_GE(cdcsCSCropDeskew(&front, sheetRequest()), -2);
    ASSERT_GT(front, 4.0);
    lv::cs::sideState().nRearCounter = 0;
    lv::cs::sideState().nIsTooSmallDoc[1] = 0;
    CSCropRequest rear = sheetRequest();
    rear.side = 1;
    rear.isDuplex = 1;
    i.nBorderPos_B_Y = 1400;
    double shortfall = -1;
    EXPECT_EQ(cdcsCSCropDeskew(&shortfall, rear), 1);
    EXPECT_EQ(shortfall, front);
    EXPECT_EQ(i.nBorderPos_B_Y, 1400); // nothing searched
    m2sResetM2S();
}

} // namespace

namespace {

// A document of 5 x 7 inches inside a 8.6 x 14 inch sheet at 100 dpi, its
// outline in the edge map (kinds 0x40 and 0x10, two pixels deep): the side
// searches move the sheet's side points onto the document's edges.
TEST(CarrierSheetCrop, SidesFoundOnTheDocumentInside)
{
    constexpr int W = 900, H = 1450, x0 = 200, x1 = 700, y0 = 300, y1 = 1000;
    m2sResetM2S();
    CDCInfo &i = lv::cdc::recordSet(1).info;
    i.SampleWidth = W;
    i.SampleHeight = H;
    i.SampleResolution = kDpi;
    i.nSmpStride = W;
    i.pSmpImageLum.assign(size_t(W) * H, 200);
    i.nEdgeStride = W;
    i.nEdgeMapSize = W * H;
    i.pEdge.assign(size_t(W) * H, 0);
    document(i, x0, y0, x1, y1);
    i.nBorderPos_T_X = 450, i.nBorderPos_T_Y = 20;
    i.nBorderPos_L_X = 20, i.nBorderPos_L_Y = 700;
    i.nBorderPos_R_X = 880, i.nBorderPos_R_Y = 700;
    i.nBorderPos_B_X = 450, i.nBorderPos_B_Y = 1420;
    i.nDocPos_Top = 20, i.nDocPos_Bottom = 1420;
    lv::cs::cropPositions() = lv::cs::cropPositionsOf(i);
    CSCropRequest q = sheetRequest();
    q.CSLeftX = 20, q.CSRightX = 880;
    double shortfall = -1;
    const int32_t r = cdcsCSCropDeskew(&shortfall, q);
    EXPECT_GE(r, 1);
    EXPECT_NEAR(i.nBorderPos_L_X, x0, 4);
    EXPECT_NEAR(i.nBorderPos_R_X, x1, 4);
    m2sResetM2S();
}

} // namespace
