// Edge codes of small sample images: the detectors' thresholds at their
// edges, the backing and dark marks, and the editors that decide which
// gradients stay.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cropdeskew/detection/edge_detectors.h"

namespace {

struct Img {
    int32_t w, h;
    std::vector<uint8_t> px;
    Img(int32_t w_, int32_t h_, uint8_t v = 0) : w(w_), h(h_), px(size_t(w_) * h_, v) {}
    uint8_t &at(int32_t x, int32_t y) { return px[size_t(y) * w + x]; }
    uint8_t at(int32_t x, int32_t y) const { return px[size_t(y) * w + x]; }
    uint8_t *data() { return px.data(); }
    const uint8_t *data() const { return px.data(); }
};

int docEdges(const Img &src, Img &map, int L, int Lv, bool horizontal, int getBg = 0, int bgVal = 0)
{
    return cdcGetDocEdges({src.data(), src.w, src.h, src.w}, {map.data(), map.w, map.h, map.w},
                          {.nDoUseBackgroundLum = 1,
                           .nDoDetectHorizontal = horizontal ? 1 : 0,
                           .nSideBand = 2,
                           .nDoGetBackground = getBg,
                           .backgroundVal = bgVal,
                           .backgroundLumDiff = L,
                           .backgroundLumVDiff = Lv});
}

// Three rows whose row-0 minus row-2 difference per column is d[x], on a
// level of 100.
Img verticalStep(const std::vector<int> &d)
{
    Img img(int32_t(d.size()), 3, 100);
    for (size_t x = 0; x < d.size(); ++x)
        img.at(int32_t(x), 0) = uint8_t(100 + d[x]);
    return img;
}

TEST(DocEdges, AUniformImageWithoutBackingGivesAnEmptyMap)
{
    const Img src(20, 10, 140);
    Img map(20, 10);
    ASSERT_EQ(docEdges(src, map, 0, 0, true), 1);
    for (uint8_t b : map.px)
        EXPECT_EQ(b, 0);
}

// The vertical sum V at column 4 against floor, weak and strong thresholds;
// the wide sum (columns 2, 4, 6) rescues a sum between floor and weak.
TEST(DocEdges, VerticalThresholdsAndTheWideOperator)
{
    struct Case {
        int L;
        std::vector<int> d;
        uint8_t code;
    } cases[] = {
        {0, {1, 1, 1, 1, 1, 1, 1, 1, 1}, 0x80},     // L 0: floor 0, weak 2, strong 11; V 3
        {0, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x00},     // V 0
        {0, {4, 4, 4, 4, 4, 4, 4, 4, 4}, 0x40},     // V 12
        {10, {0, 0, 0, 8, 8, 9, 0, 0, 0}, 0x80},    // L 10: Dv 11, Nv 20, Kv 29; V 25
        {10, {0, 0, 0, 12, 12, 12, 0, 0, 0}, 0x40}, // V 36
        {10, {0, 0, 10, 5, 5, 5, 10, 0, 0}, 0x80},  // V 15, V2 25
        {10, {0, 0, 5, 5, 5, 5, 5, 0, 0}, 0x00},    // V 15, V2 15
        {10, {0, 0, 20, 3, 3, 3, 20, 0, 0}, 0x00},  // V 9 is under the floor
    };
    for (const Case &c : cases) {
        const Img src = verticalStep(c.d);
        Img map(src.w, src.h);
        ASSERT_EQ(docEdges(src, map, c.L, 0, false), 1);
        EXPECT_EQ(map.at(4, 1), c.code) << "L " << c.L << ", d[4] " << c.d[4];
    }
}

// A pixel the vertical rule marked is not tested across the columns.
TEST(DocEdges, AVerticalMarkStopsTheHorizontalTest)
{
    Img src(9, 3);
    for (int32_t x = 0; x < 9; ++x)
        for (int32_t y = 0; y < 3; ++y)
            src.at(x, y) = uint8_t((x <= 4 ? 50 : 150) + (y == 0 ? 9 : 0));
    Img map(9, 3);
    ASSERT_EQ(docEdges(src, map, 10, 0, true), 1);
    EXPECT_EQ(map.at(4, 1), 0x80); // V 27: weak, although Hs is 300
    Img flat(9, 3);
    for (int32_t x = 0; x < 9; ++x)
        for (int32_t y = 0; y < 3; ++y)
            flat.at(x, y) = uint8_t(x <= 4 ? 50 : 150);
    Img map2(9, 3);
    ASSERT_EQ(docEdges(flat, map2, 10, 0, true), 1);
    EXPECT_EQ(map2.at(4, 1), 0x40);
    Img map3(9, 3);
    ASSERT_EQ(docEdges(flat, map3, 10, 0, false), 1);
    EXPECT_EQ(map3.at(4, 1), 0x00);
}

// Border rows compare six pixels with six times the backing: the margin is
// 30 up to a backing of 91 and 26 above it (L 10: limits 240 and 216).
TEST(DocEdges, BorderRowMarginChangesAboveNinetyOne)
{
    for (const int B : {91, 92}) {
        Img src(12, 6, uint8_t(B + 38));
        Img map(12, 6);
        ASSERT_EQ(docEdges(src, map, 10, 0, false, 1, B), 1);
        EXPECT_EQ(map.at(5, 0) & 0x20, B == 91 ? 0 : 0x20) << B;
        EXPECT_EQ(map.at(5, 5) & 0x20, B == 91 ? 0 : 0x20) << B;
    }
}

// Inside, a pixel far from the backing is marked when at least four of its
// eight neighbours are far too (T = min(L + 24, 56) = 34 for L 10).
TEST(DocEdges, InnerBackingMarksNeedFourFarNeighbours)
{
    Img src(12, 8, 30);
    // A 2 x 3 patch of paper: its corners have 3 far neighbours, its middle
    // row 5.
    for (int32_t y = 3; y < 6; ++y)
        for (int32_t x = 5; x < 7; ++x)
            src.at(x, y) = 200;
    Img map(12, 8);
    ASSERT_EQ(docEdges(src, map, 10, 0, false, 1, 30), 1);
    // Middle row of the patch: 5 far neighbours (4 above/below, 1 beside).
    EXPECT_EQ(map.at(5, 4) & 0x20, 0x20);
    // Corners of the patch: 3 far neighbours.
    EXPECT_EQ(map.at(5, 3) & 0x20, 0);
    EXPECT_EQ(map.at(6, 5) & 0x20, 0);
    // Backing pixels are never marked.
    EXPECT_EQ(map.at(2, 2) & 0x20, 0);
}

TEST(DocEdges, RefusesAMapSmallerThanTheSource)
{
    const Img src(10, 10, 1);
    Img map(9, 10);
    EXPECT_EQ(docEdges(src, map, 0, 0, true), -2);
    EXPECT_EQ(cdcGetDocEdges({nullptr, 10, 10, 10}, {map.data(), 9, 10, 9},
                             {.nDoUseBackgroundLum = 1, .nDoDetectHorizontal = 1, .nSideBand = 2}),
              -2);
    // A line-pair backing needs its two sample lines.
    Img big(10, 10);
    EXPECT_EQ(cdcGetDocEdges({src.data(), 10, 10, 10}, {big.data(), 10, 10, 10},
                             {.nDoUseBackgroundLum = 1,
                              .nDoDetectHorizontal = 1,
                              .nSideBand = 2,
                              .nDoGetBackground = 1,
                              .backgroundVal = 30,
                              .backgroundLumDiff = 10,
                              .backgroundLumVDiff = 10,
                              .nIsLinePair = 1}),
              -2);
}

// Line pairs: the sum of a pixel and the one above is compared with twice
// each backing line; only a pixel far from both is marked.
TEST(DocEdges, LinePairBackingMarks)
{
    Img src(6, 4, 40);
    src.at(3, 2) = 200;
    const std::vector<int32_t> bg(6, 40), comBg(6, 60);
    Img map(6, 4);
    ASSERT_EQ(cdcGetDocEdges({src.data(), 6, 4, 6}, {map.data(), 6, 4, 6},
                             {.nDoUseBackgroundLum = 1,
                              .nSideBand = 2,
                              .nDoGetBackground = 1,
                              .backgroundVal = 40,
                              .backgroundLumDiff = 10,
                              .backgroundLumVDiff = 10,
                              .nIsLinePair = 1,
                              .pnSmpLineBg = bg.data(),
                              .pnSmpLineComBg = comBg.data()}),
              1);
    // Pair sums 240 at rows 2 and 3 (J 28): far from 80 and 120.
    EXPECT_EQ(map.at(3, 2) & 0x20, 0x20);
    EXPECT_EQ(map.at(3, 3) & 0x20, 0x20);
    EXPECT_EQ(map.at(3, 1) & 0x20, 0);
    EXPECT_EQ(map.at(0, 0) & 0x20, 0);
}

TEST(DocEdgesV, SingleColumnThresholdsAndBrightMarks)
{
    // L 10: weak 10, strong 14.
    struct Case {
        int d;
        uint8_t code;
    } cases[] = {{10, 0x00}, {12, 0x80}, {14, 0x80}, {15, 0x40}};
    for (const Case &c : cases) {
        Img src(3, 3, 20);
        src.at(1, 0) = uint8_t(20 + c.d);
        Img map(3, 3);
        ASSERT_EQ(
            cdcGetDocEdgesV({src.data(), 3, 3, 3}, {map.data(), 3, 3, 3},
                            {.nDoGetBackground = 0, .backgroundVal = 20, .backgroundLumDiff = 10, .nIsLinePair = 0}),
            1);
        EXPECT_EQ(map.at(1, 1), c.code) << c.d;
    }
    // Backing 20 + L 10 <= 40: brighter than 78 is marked, also in the
    // border rows; 20 + 30 > 40: brighter than 20 + 30 + 38.
    Img src(2, 2, 78);
    src.at(1, 1) = 79;
    Img map(2, 2);
    ASSERT_EQ(cdcGetDocEdgesV({src.data(), 2, 2, 2}, {map.data(), 2, 2, 2},
                              {.nDoGetBackground = 1, .backgroundVal = 20, .backgroundLumDiff = 10, .nIsLinePair = 0}),
              1);
    EXPECT_EQ(map.at(0, 0), 0);
    EXPECT_EQ(map.at(1, 1), 0x20);
    Img map2(2, 2);
    ASSERT_EQ(cdcGetDocEdgesV({src.data(), 2, 2, 2}, {map2.data(), 2, 2, 2},
                              {.nDoGetBackground = 1, .backgroundVal = 20, .backgroundLumDiff = 30, .nIsLinePair = 0}),
              1);
    EXPECT_EQ(map2.at(1, 1), 0);
    // No marks on a line-pair backing.
    Img map3(2, 2);
    ASSERT_EQ(cdcGetDocEdgesV({src.data(), 2, 2, 2}, {map3.data(), 2, 2, 2},
                              {.nDoGetBackground = 1, .backgroundVal = 20, .backgroundLumDiff = 10, .nIsLinePair = 1}),
              1);
    EXPECT_EQ(map3.at(1, 1), 0);
}

// Chrominance: a lone coloured pixel is noise, a 2 x 2 cluster is an edge;
// in the first column three neighbours of one side need only two votes.
TEST(Chrominance, ClustersAreMarkedAndLonePixelsAreNot)
{
    Img chr(8, 6, 0);
    chr.at(5, 1) = 90;
    for (int32_t y = 3; y < 5; ++y)
        for (int32_t x = 2; x < 4; ++x)
            chr.at(x, y) = 90;
    chr.at(0, 2) = 90;
    chr.at(0, 3) = 90;
    Img map(8, 6);
    ASSERT_EQ(cdcGetDocEdgesChrominance(chr.data(), 8, 6, 8, map.data(), 8, 6, 8, 40), 1);
    EXPECT_EQ(map.at(5, 1), 0);
    for (int32_t y = 3; y < 5; ++y)
        for (int32_t x = 2; x < 4; ++x)
            EXPECT_EQ(map.at(x, y), 0x10) << x << "," << y;
    // (0, 2): below is over (1) and nothing beside: 1 vote; (0, 3): above
    // over (1) plus nothing on the right: also 1.
    EXPECT_EQ(map.at(0, 2), 0);
    chr.at(1, 3) = 90; // now (0, 3) has 2 votes and (0, 2) has 2 (diagonal)
    Img map2(8, 6);
    ASSERT_EQ(cdcGetDocEdgesChrominance(chr.data(), 8, 6, 8, map2.data(), 8, 6, 8, 40), 1);
    EXPECT_EQ(map2.at(0, 3), 0x10);
    EXPECT_EQ(map2.at(0, 2), 0x10);
    // The framed form leaves the outer ring alone.
    Img map3(8, 6);
    ASSERT_EQ(cdcGetEdgesChrominance(chr.data(), map3.data(), 8, 6, 8, 8, 40), 1);
    EXPECT_EQ(map3.at(0, 3), 0);
    EXPECT_EQ(map3.at(2, 3), 0x10);
}

// Backing measurement: a vertical edge is found with the horizontal
// operator, and the outer columns are compared with the side backings.
TEST(Edges, GradientsAndSideBackingMarks)
{
    Img src(10, 5, 30);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 5; x < 10; ++x)
            src.at(x, y) = 200;
    Img map(10, 5);
    ASSERT_EQ(cdcGetEdges(1, 1, src.data(), map.data(), 10, 5, 10, 10, 10, 30, 30), 1);
    EXPECT_EQ(map.at(4, 2) & 0x80, 0x80);
    EXPECT_EQ(map.at(2, 2), 0);
    EXPECT_EQ(map.at(0, 2), 0);    // left side is backing
    EXPECT_EQ(map.at(9, 2), 0x20); // right side differs from its backing
    Img map2(10, 5);
    ASSERT_EQ(cdcGetEdges(0, 0, src.data(), map2.data(), 10, 5, 10, 10, 10, 30, 30), 1);
    EXPECT_EQ(map2.at(4, 2), 0); // across rows only: no horizontal change
}

// Infrared: a dark backing above bright paper. The gradient on the last
// dark row has dark marks above and beside it and stays; the one on the
// first bright row has dark marks only above it and is cleared.
TEST(InfraredEdges, GradientsStayOnlyBesideDarkBackingBothWays)
{
    Img ir(12, 10, 220);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 12; ++x)
            ir.at(x, y) = 20;
    Img map(12, 10);
    ASSERT_EQ(cdcGetDocIREdges({ir.data(), 12, 10, 12}, {map.data(), 12, 10, 12}, {1, 0, 1, 100}), 1);
    EXPECT_EQ(map.at(6, 4), 0xC0 | 0x20);
    EXPECT_EQ(map.at(6, 5), 0);
    EXPECT_EQ(map.at(6, 2), 0x20);
    EXPECT_EQ(map.at(6, 8), 0);
    // A threshold of 0: nothing is dark, no difference counts.
    Img map0(12, 10);
    ASSERT_EQ(cdcGetDocIREdges({ir.data(), 12, 10, 12}, {map0.data(), 12, 10, 12}, {1, 0, 1, 0}), 1);
    for (uint8_t b : map0.px)
        EXPECT_EQ(b, 0);
}

TEST(InfraredEdges, MergeLetsTheInfraredMapDecide)
{
    // Visible codes stay only where the infrared map has a code; the
    // infrared gradient joins them, its dark (backing) mark does not.
    Img visible(4, 2, 0x80), ir(4, 2, 0);
    visible.at(3, 0) = 0;
    ir.at(1, 0) = 0x20;
    ir.at(3, 0) = 0x20;
    ir.at(2, 1) = 0xC0;
    ASSERT_EQ(cdcMergeIREdges(ir.data(), visible.data(), 4, 2, 4), 1);
    EXPECT_EQ(visible.px, (std::vector<uint8_t>{0, 0x80, 0, 0, 0, 0, 0xC0, 0}));
    Img none(4, 2, 0), again(4, 2, 0x90);
    ASSERT_EQ(cdcMergeIREdges(none.data(), again.data(), 4, 2, 4), 1);
    for (uint8_t b : again.px)
        EXPECT_EQ(b, 0);
}

// Gradients keep their bits only with a marked region along a row or a
// column next to them (ranges 50, inner 8, ratios 0.7: 35 marked pixels).
TEST(RegionEdges, GradientsBesideARegionStayOthersLoseTheirBits)
{
    Img map(120, 60, 0);
    // A region of 40 marked columns on row 10, a gradient right of it and
    // one far away on row 40.
    for (int32_t x = 20; x < 60; ++x)
        map.at(x, 10) = 0x20;
    map.at(60, 10) = 0xC0;
    map.at(100, 40) = 0xC0 | 0x10;
    Img out(120, 60, 0xEE);
    ASSERT_EQ(
        cdcGetDocBGRegionEdgesOnly({map.data(), 120, 60, 120}, {out.data(), 120, 60, 120}, {50, 8, 50, 8, 0.7, 0.7}),
        1);
    EXPECT_EQ(out.at(60, 10), 0xC0);
    EXPECT_EQ(out.at(100, 40), 0x10);
    EXPECT_EQ(out.at(30, 10), 0x20);
    EXPECT_EQ(out.at(0, 0), 0);
    // The region must start within the inner 8 pixels: moved 10 away, the
    // gradient loses its bits. In place this time.
    map.at(60, 10) = 0;
    map.at(69, 10) = 0xC0;
    ASSERT_EQ(
        cdcGetDocBGRegionEdgesOnly({map.data(), 120, 60, 120}, {map.data(), 120, 60, 120}, {50, 8, 50, 8, 0.7, 0.7}),
        1);
    EXPECT_EQ(map.at(69, 10), 0);
    // Ratios giving counts below 1 only copy.
    Img copy(120, 60, 0xEE);
    ASSERT_EQ(cdcGetDocBGRegionEdgesOnly({map.data(), 120, 60, 120}, {copy.data(), 120, 60, 120},
                                         {50, 8, 50, 8, 0.005, 0.005}),
              1);
    EXPECT_EQ(copy.px, map.px);
}

} // namespace

namespace {

struct BlackScan {
    static constexpr int32_t kW = 40, kH = 30;
    std::vector<uint8_t> lum = std::vector<uint8_t>(size_t(kW * kH), 10);
    std::vector<uint8_t> edge = std::vector<uint8_t>(size_t(kW * kH), 0);
    void block(int32_t x0, int32_t x1, int32_t y0, int32_t y1)
    {
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x)
                lum[size_t(y * kW + x)] = 200;
    }
    int run(int background, const uint8_t *roi = nullptr)
    {
        return cdcGetBlackBackgroundEdge({lum.data(), kW, kH, kW}, roi, roi ? kW : 0, edge.data(), kW,
                                         {255, 0, 1, 0, background, 10, 0x08});
    }
    int marked(int32_t y0 = 0, int32_t y1 = kH - 1) const
    {
        int n = 0;
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = 0; x < kW; ++x)
                n += (edge[size_t(y * kW + x)] & 0x08) != 0;
        return n;
    }
};

} // namespace

TEST(BlackBackgroundEdges, DocumentPixelsOnABlackBacking)
{
    // Inside: a pixel far from the backing (T = 30 with a difference of 10)
    // with at least four far neighbours; a block's four corners have three.
    BlackScan inside;
    inside.block(10, 29, 8, 21);
    ASSERT_EQ(inside.run(10), 1);
    EXPECT_EQ(inside.marked(), 20 * 14 - 4);
    EXPECT_EQ(inside.edge[size_t(8 * BlackScan::kW + 10)], 0);
    EXPECT_EQ(inside.edge[size_t(8 * BlackScan::kW + 11)], 0x08);

    // The top row: six-pixel sums against six times the backing (U = 204):
    // columns whose three-column window reaches the document.
    BlackScan top;
    top.block(10, 29, 0, 21);
    ASSERT_EQ(top.run(10), 1);
    for (int32_t x = 0; x < BlackScan::kW; ++x)
        EXPECT_EQ(top.edge[size_t(x)] != 0, x >= 9 && x <= 30) << x;

    // A backing of 70 or more: nothing to do.
    BlackScan bright;
    bright.block(10, 29, 8, 21);
    ASSERT_EQ(bright.run(70), 1);
    EXPECT_EQ(bright.marked(), 0);

    // Pixels outside the region of interest are skipped.
    BlackScan half;
    half.block(10, 29, 8, 21);
    std::vector<uint8_t> roi(size_t(BlackScan::kW * BlackScan::kH), 255);
    for (int32_t y = 0; y < BlackScan::kH; ++y)
        for (int32_t x = 0; x < 20; ++x)
            roi[size_t(y * BlackScan::kW + x)] = 0;
    ASSERT_EQ(half.run(10, roi.data()), 1);
    EXPECT_EQ(half.marked(), 10 * 14 - 2);

    // Too small for its bands, or no image.
    std::vector<uint8_t> tiny(4, 0), map(4, 0);
    EXPECT_EQ(cdcGetBlackBackgroundEdge({tiny.data(), 2, 2, 2}, nullptr, 0, map.data(), 2, {255, 0, 1, 0, 10, 10, 8}),
              -2);
    EXPECT_EQ(cdcGetBlackBackgroundEdge({nullptr, 40, 30, 40}, nullptr, 0, map.data(), 40, {255, 0, 1, 0, 10, 10, 8}),
              -2);
}
