// The carrier-sheet crop's helpers on sample images of record set 1.
#include <gtest/gtest.h>

#include "carrier/sheet_edges.h"
#include "cropdeskew/carrier_seam.h"
#include "families/carrier.h"

namespace {

// A 200 x 150 sample at 100 dpi: backing 30, a document of 220 over
// columns 50 to 149; an edge map marked everywhere.
CDCInfo &samples()
{
    m2sResetM2S();
    CDCInfo &i = lv::cdc::recordSet(1).info;
    i.SampleWidth = 200;
    i.SampleHeight = 150;
    i.SampleResolution = 100;
    i.nSmpStride = 200;
    i.pSmpImageLum.assign(200 * 150, 30);
    for (int y = 0; y < 150; ++y)
        for (int x = 50; x < 150; ++x)
            i.pSmpImageLum[size_t(y) * 200 + x] = 220;
    i.nEdgeStride = 200;
    i.nEdgeOriginOffset = 0;
    i.pEdge.assign(200 * 150, 0x80);
    i.nBorderPos_T_X = 100;
    i.nBorderPos_T_Y = 20;
    i.nBorderPos_L_X = 50;
    i.nBorderPos_L_Y = 70;
    i.nBorderPos_R_X = 150;
    i.nBorderPos_R_Y = 70;
    i.nBorderPos_B_X = 100;
    i.nBorderPos_B_Y = 130;
    return i;
}

TEST(CarrierBackgroundCheck, InnerAndOuterMeansAgainstTheLevel)
{
    CDCInfo &i = samples();
    int32_t left = 1, right = 1, outL = 1, outR = 1;
    cdcsCheckCSBackground(i, {1, 30, 20, 6, 5}, &left, &right, &outL, &outR);
    EXPECT_EQ(left, 0); // the document inside differs from the backing level
    EXPECT_EQ(right, 0);
    EXPECT_EQ(outL, 1); // the backing outside does not
    EXPECT_EQ(outR, 1);
    left = right = 1;
    cdcsCheckCSBackground(i, {0, 30, 20, 6, 5}, &left, &right, nullptr, nullptr);
    EXPECT_EQ(left, 1);
    cdcsCheckCSBackground(i, {1, 220, 20, 6, 5}, &left, &right, &outL, &outR);
    EXPECT_EQ(left, 1);
    EXPECT_EQ(outL, 0);
    m2sResetM2S();
}

TEST(CarrierEdgeRemoval, ClearsTheSheetAroundTheDocument)
{
    CDCInfo &i = samples();
    CSEdgeRemoval r;
    r.cropLeft = 1;
    r.cropBottom = 1;
    r.refLX = 60;
    r.refLY = 20;
    r.refRX = 140;
    r.refRY = 20;
    cdcsCSRemoveEdge(i, r);
    // Kept: rows 25 .. 125, and the columns from 0.08 inch inside the left
    // border (the searched side: the sheet's edge goes, the document may
    // lie left of the pattern's end at 60) to 0.2 inch outside the right
    // pattern end (not searched), 59 .. 159.
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x) {
            const bool kept = y >= 25 && y <= 125 && x >= 59 && x <= 159;
            ASSERT_EQ(i.pEdge[size_t(y) * 200 + x], kept ? 0x80 : 0) << x << "," << y;
        }
    m2sResetM2S();
}

TEST(CarrierEdgeRemoval, BackgroundLikeSideEdgesLoseTheirKinds)
{
    CDCInfo &i = samples();
    for (auto &e : i.pEdge)
        e = 0x30;
    CSEdgeRemoval r;
    r.refLX = 10;
    r.refRX = 190;
    r.checkBackground = 1;
    r.level = 30;
    r.thr = 10;
    cdcsCSRemoveEdge(i, r);
    // Left limit 50 - 20 = 30: columns 31 .. 49 look like the backing, 50 on do not.
    const uint8_t *row = i.pEdge.data() + 80 * 200;
    EXPECT_EQ(row[30], 0);
    EXPECT_EQ(row[40], 0);
    EXPECT_EQ(row[60], 0x30);
    m2sResetM2S();
}

} // namespace
