// The carrier-sheet crop's helpers on sample images of record set 1.
#include <gtest/gtest.h>

#include <algorithm>

#include "carrier/sheet_edges.h"
#include "cropdeskew/carrier_seam.h"
#include "families/carrier.h"

namespace {

// A 200 x 150 sample at 100 dpi: backing 30, a document of 220 over
// columns 50 to 149; an edge map marked everywhere (weak edges).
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

// The background check on the same samples, with an edge map: a row's
// samples (here the inner ones at columns 56 to 60, on the document, and
// the outer ones at 44 to 40, on the backing) stop at the first edge past
// the border's own, the edge pixels from the border point on, two more at
// most. Without samples a side keeps its flag.
TEST(CarrierBackgroundCheck, SamplesStopAtAnEdgePastTheBordersOwn)
{
    const struct {
        const char *what;
        int32_t from, to; // the edge columns, -1 for none
        int32_t left, outLeft;
    } cases[] = {
        {"no edge", -1, -1, 0, 0},
        {"the border's own edge", 50, 52, 0, 0},
        {"a document's edge between the border and the inner samples", 53, 54, 1, 0},
        {"an edge going on past the border's own", 50, 53, 1, 0},
        {"an edge inside the inner samples, after two of them", 58, 58, 0, 0},
        {"the sheet's edge between the border and the outer samples", 46, 47, 0, 1},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        CDCInfo &i = samples();
        std::fill(i.pEdge.begin(), i.pEdge.end(), uint8_t(0x20));
        for (int y = 0; y < 150; ++y)
            for (int x = k.from; x >= 0 && x <= k.to; ++x)
                i.pEdge[size_t(y) * 200 + x] = 0x60;
        CSBackgroundCheck check{1, 100, 20, 6, 5};
        check.edge = i.pEdge.data();
        check.edgeStride = 200;
        int32_t left = 1, right = 1, outL = 1, outR = 1;
        cdcsCheckCSBackground(i, check, &left, &right, &outL, &outR);
        EXPECT_EQ(left, k.left);
        EXPECT_EQ(outL, k.outLeft);
        EXPECT_EQ(right, 0); // no edge on the right: the document's samples
        EXPECT_EQ(outR, 0);
    }
    // Nor are samples taken outside the sheet: its border columns at 47 and
    // 153 leave the outer ones out (44 to 40 and 156 to 160), not the inner.
    CDCInfo &i = samples();
    CSBackgroundCheck check{1, 100, 20, 6, 5};
    check.sheetLeft = 47;
    check.sheetRight = 153;
    int32_t left = 1, right = 1, outL = 1, outR = 1;
    cdcsCheckCSBackground(i, check, &left, &right, &outL, &outR);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 0);
    EXPECT_EQ(outL, 1);
    EXPECT_EQ(outR, 1);
    m2sResetM2S();
}

// A sheet at 100 dpi between the border columns 50 and 150 (the crop's
// border points, 0.02 inch inside its edges): its edges two pixels deep at
// columns 47-48 and 152-153, its sleeve between them (region kind only),
// the top point at row 20, the bottom one at row 130. Rows to 24 (the
// pattern's lower line and 0.04 inch) and from 126 (0.04 inch above the
// expected bottom) go whole.
struct SheetEdges {
    CDCInfo &i = samples();
    SheetEdges()
    {
        std::fill(i.pEdge.begin(), i.pEdge.end(), uint8_t(0x20));
        column(47, 48);
        column(152, 153);
    }
    uint8_t &at(int x, int y) { return i.pEdge[size_t(y) * 200 + x]; }
    void column(int x0, int x1)
    {
        for (int y = 0; y < 150; ++y)
            for (int x = x0; x <= x1; ++x)
                at(x, y) = 0x60;
    }
    CSSheetSides remove(int32_t cropLeft, int32_t cropRight, int32_t patternRight = 140)
    {
        CSEdgeRemoval r;
        r.cropLeft = cropLeft;
        r.cropRight = cropRight;
        r.cropBottom = 1;
        r.refLX = 60;
        r.refLY = 20;
        r.refRX = patternRight;
        r.refRY = 20;
        return cdcsCSRemoveEdge(i, r);
    }
    ~SheetEdges() { m2sResetM2S(); }
};

TEST(CarrierEdgeRemoval, TopAndBottomGoWhole)
{
    SheetEdges s;
    s.remove(1, 1);
    for (int y = 0; y < 150; ++y) {
        const bool kept = y > 24 && y < 126;
        ASSERT_EQ(s.at(100, y), kept ? 0x20 : 0) << y;
        ASSERT_EQ(s.at(46, y), 0) << y; // the backing beside the sheet
    }
}

// Beside a searched side only the sheet's own edge goes, the first run of
// edge pixels from 0.04 inch outside its border column: a document edge
// with a pixel of the sheet between them stays, one that runs into the
// sheet's edge goes with it. A line that runs on from the sheet's edge past
// 0.08 inch inside the border is a document's bottom edge: where no edge of
// the document runs beside the sheet's, the document lies against the side
// (reported as touched) and the line stays from the border inward; beside
// a document's own edge it stays from 0.04 inch inside the border.
TEST(CarrierEdgeRemoval, BesideASearchedSideOnlyTheSheetsEdgeGoes)
{
    const struct {
        const char *what;
        int32_t docFrom, docTo; // the document's left edge columns
        bool bottomLine;        // its bottom edge on row 100, into the sheet's edge
        int32_t firstKept;      // on row 60
        int32_t firstKeptOnTheLine;
        bool touched;
    } cases[] = {
        {"a pixel of the sheet between them", 50, 51, false, 49, -1, false},
        {"the document's edge 0.03 inch in", 51, 52, false, 49, -1, false},
        {"edges run together", 49, 50, false, 51, -1, false},
        {"a bottom edge meeting the sheet's", 49, 50, true, 51, 50, true},
        {"a bottom edge meeting it, the document's side beside it", 50, 51, true, 49, 55, false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        SheetEdges s;
        s.column(k.docFrom, k.docTo);
        if (k.bottomLine)
            for (int x = 47; x <= 120; ++x)
                s.at(x, 100) = 0x60;
        const CSSheetSides touched = s.remove(1, 1);
        EXPECT_EQ(touched.left, k.touched);
        EXPECT_FALSE(touched.right);
        for (int x = 0; x < 60; ++x) {
            const uint8_t was = x >= k.docFrom && x <= k.docTo ? 0x60 : 0x20;
            ASSERT_EQ(s.at(x, 60), x < k.firstKept ? 0 : was) << x;
        }
        if (k.bottomLine)
            for (int x = 0; x <= 120; ++x)
                ASSERT_EQ(s.at(x, 100), x < k.firstKeptOnTheLine ? 0 : 0x60) << x;
        // The right side, searched too, keeps its sleeve up to the sheet's edge.
        EXPECT_EQ(s.at(151, 60), 0x20);
        EXPECT_EQ(s.at(152, 60), 0);
    }
}

// Beside a side that is not searched the sheet's edge goes as well, with
// all from 0.2 inch outside the document the crop found there (the
// pattern's right end at 100 here: from column 120 on).
TEST(CarrierEdgeRemoval, BesideASideNotSearchedTheSheetsEdgeGoesToo)
{
    SheetEdges s;
    s.column(130, 131); // a line of the sheet beyond the document
    const CSSheetSides touched = s.remove(1, 0, 100);
    EXPECT_FALSE(touched.right);
    for (int x = 100; x < 200; ++x)
        ASSERT_EQ(s.at(x, 60), x < 120 ? 0x20 : 0) << x;
}

TEST(CarrierEdgeRemoval, BackgroundLikeSideEdgesLoseTheirKinds)
{
    CDCInfo &i = samples();
    for (auto &e : i.pEdge)
        e = 0x30;
    // The backing's level reaches in to column 79 here.
    for (int y = 0; y < 150; ++y)
        for (int x = 50; x < 80; ++x)
            i.pSmpImageLum[size_t(y) * 200 + x] = 30;
    CSEdgeRemoval r;
    r.refLX = 10;
    r.refRX = 190;
    r.checkBackground = 1;
    r.level = 30;
    r.thr = 10;
    r.edgeKinds = 0x80; // none of the map's kinds: no edge of the sheet's own
    cdcsCSRemoveEdge(i, r);
    // The sheet's border column 50 and 0.04 inch in go; from column 55 the
    // pixels that look like the backing lose their kinds, the document's
    // keep them.
    const uint8_t *row = i.pEdge.data() + 80 * 200;
    EXPECT_EQ(row[30], 0);
    EXPECT_EQ(row[54], 0);
    EXPECT_EQ(row[60], 0);
    EXPECT_EQ(row[90], 0x30);
    m2sResetM2S();
}

} // namespace
