// Worked cases of the region threshold of bilevel mode 10 as tables with
// exact outputs: resolution bands and the work plan, histogram levels, edge
// levels and the method choice, class levels, the region map clean-up,
// region levels, flat regions, the local-mean decision and the packing.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "threshold/edge_maps.h"
#include "threshold/flat_color.h"
#include "threshold/local_mean.h"
#include "threshold/page_state.h"
#include "threshold/region_levels.h"
#include "threshold/second_generation.h"
#include "threshold/work_images.h"

using namespace lv::threshold;

namespace {

PageState steps(int32_t cs)
{
    PageState s;
    s.contrastStep = cs;
    s.halfContrastStep = cs / 2;
    s.doubleContrastStep = 2 * cs;
    return s;
}

} // namespace

TEST(RegionThreshold, ResolutionBands)
{
    struct Case {
        uint16_t dpi;
        int window, margin, factor;
    };
    const Case cases[] = {{75, 8, 4, 1},    {150, 8, 4, 1},   {199, 8, 4, 1},   {200, 12, 6, 2},  {249, 12, 6, 2},
                          {250, 16, 8, 3},  {300, 16, 8, 3},  {349, 16, 8, 3},  {350, 18, 9, 3},  {400, 18, 9, 3},
                          {449, 18, 9, 3},  {450, 20, 10, 4}, {600, 20, 10, 4}, {749, 20, 10, 4}, {750, 20, 10, 6},
                          {800, 20, 10, 6}, {1200, 20, 10, 6}};
    for (const Case &c : cases) {
        const ResolutionBand b = ResolutionBandFor(c.dpi);
        EXPECT_EQ(b.window, c.window) << c.dpi;
        EXPECT_EQ(b.margin, c.margin) << c.dpi;
        EXPECT_EQ(b.factor, c.factor) << c.dpi;
    }
}

TEST(RegionThreshold, WorkPlanDecidesTheRegionTables)
{
    // 600 x 480 at 150 dpi: the block has room for 971 regions and 343
    // region histograms.
    const WorkPlan small = PlanWork(600, 480, ResolutionBandFor(150));
    EXPECT_EQ(small.blockSize, 3558326u);
    EXPECT_EQ(small.maxRegions, 971);
    EXPECT_EQ(small.maxHistograms, 343);
    // An A4 page at 300 dpi gets the smaller block, in which the tables do
    // not fit: its regions are levelled as flat regions.
    const WorkPlan a4 = PlanWork(2480, 3508, ResolutionBandFor(300));
    EXPECT_EQ(a4.maxRegions, 0);
    EXPECT_LT(a4.blockSize, 52428800u);
}

TEST(RegionThreshold, HistogramLevelsOfAWhitePageWithASmallDarkPeak)
{
    // A small, smooth dark peak (less than 2f a bin) and a large, steep paper
    // peak at 220 with nothing above it.
    uint32_t hist[258] = {};
    for (int b = 30; b <= 50; ++b)
        hist[b] = 40 + 6 * (10 - std::abs(b - 40));
    for (int b = 214; b <= 226; ++b)
        hist[b] = 12000 - 1500 * std::abs(b - 220);
    const uint32_t count = std::accumulate(hist, hist + 256, 0u);
    int32_t peak[10] = {}, valley[10] = {};
    uint8_t mean = 200, absBlack = 0;
    const PageState state = steps(20);
    EXPECT_EQ(FindPeaksAndValleys(hist, count, peak, valley, 9, &mean, 255, &absBlack, state), kProcessMethod);
    EXPECT_EQ(peak[0], 220);
    EXPECT_EQ(absBlack, 127);
    EXPECT_EQ(valley[8], 127);
    EXPECT_EQ(valley[9], 128);
}

TEST(RegionThreshold, HistogramLevelsOfAnEmptyPaperArea)
{
    uint32_t hist[258] = {};
    int32_t peak[10], valley[10];
    std::fill(peak, peak + 10, 77);
    std::fill(valley, valley + 10, 77);
    uint8_t mean = 0, absBlack = 9;
    FindPeaksAndValleys(hist, 0, peak, valley, 9, &mean, 255, &absBlack, steps(20));
    // Nothing counted: the first walk runs past the last bin, the other
    // slots are cleared, and the levels fall back to the middle.
    EXPECT_EQ(peak[0], 256);
    EXPECT_EQ(peak[1], 0);
    EXPECT_EQ(peak[8], 0);
    EXPECT_EQ(absBlack, 127);
    EXPECT_EQ(valley[8], 127);
    EXPECT_EQ(valley[9], 63);
}

TEST(RegionThreshold, EdgeLevelSmoothsOnceWithoutTwoStrongBins)
{
    // One spike of 1000 counts at bin 10 (N = 1000, so 0.007 N = 7): no two
    // neighbouring bins exceed it, the histogram is smoothed once and the
    // 5x5 valley rule finds bin 19 (the 3x3 rule finds none: 254).
    uint32_t h5[256] = {}, h3[256] = {};
    h5[10] = h3[10] = 1000;
    EXPECT_EQ(EdgeLevel(h5, 1000, 10001, EdgeScale::k5x5), 19);
    EXPECT_EQ(h5[10], 288u);
    EXPECT_EQ(h5[11], 105u);
    EXPECT_EQ(EdgeLevel(h3, 1000, 10001, EdgeScale::k3x3), 254);
    uint32_t none[256] = {};
    EXPECT_EQ(EdgeLevel(none, 0, 1, EdgeScale::k3x3), 254);
}

TEST(RegionThreshold, EdgeMethodChoice)
{
    struct Case {
        int32_t level3, level5, step, valley1, valley9;
        uint32_t method;
        int e3, e5;
        bool global;
    };
    const Case cases[] = {
        {40, 30, 0, 130, 60, 0x80000001u, 20, 10, false}, // method word set, but e3 is not above 20
        {41, 30, 0, 130, 60, 0x80000001u, 21, 10, true},
        {41, 30, 0, 127, 60, 0x80000000u, 21, 10, false}, // a dark first valley: region method
        {41, 30, 0, 130, 64, 0x80000000u, 21, 10, false},
        {15, 10, 0, 130, 60, 0x80000000u, 0, 0, false}, // level + step below 20: thresholds 0
        {15, 10, 20, 130, 60, 0x80000000u, 15, 10, false},
        {250, 250, 40, 130, 60, 0x80000001u, 14, 14, false}, // thresholds wrap as bytes
    };
    for (const Case &c : cases) {
        EdgeStepResult r;
        r.level3 = c.level3;
        r.level5 = c.level5;
        uint32_t method = kProcessMethod;
        DecideEdgeMethod(r, c.step, c.valley1, c.valley9, &method);
        EXPECT_EQ(method, c.method) << c.level3 << "/" << c.valley1 << "/" << c.valley9;
        EXPECT_EQ(r.e3, c.e3) << c.level3;
        EXPECT_EQ(r.e5, c.e5) << c.level5;
        EXPECT_EQ(r.global, c.global) << c.level3;
    }
}

namespace {

struct Thumb {
    int64_t tw, th;
    std::vector<uint8_t> t, map5, classes;
    std::vector<uint16_t> e3, e5;
    Thumb(int64_t w, int64_t h, uint8_t v)
        : tw(w), th(h), t(w * h, v), map5(w * h), classes(w * h), e3(w * h), e5(w * h)
    {}
    EdgeStepResult classify(const ThumbBox &box, int32_t step)
    {
        uint32_t method = kProcessMethod;
        return ClassifyEdges({t.data(), map5.data(), classes.data(), e3.data(), e5.data(), tw, th}, box, step, 130, 60,
                             &method);
    }
};

} // namespace

TEST(RegionThreshold, FlatThumbnailHasNoEdges)
{
    Thumb t(40, 30, 200);
    const ThumbBox box{8, 8, 32, 22};
    const EdgeStepResult r = t.classify(box, 20);
    EXPECT_GT(r.e3, 0);
    EXPECT_GT(r.e5, 0);
    for (int64_t y = box.y0; y < box.y1; ++y)
        for (int64_t x = box.x0; x < box.x1; ++x)
            ASSERT_EQ(t.classes[y * t.tw + x], kNoEdge) << x << "," << y;
    // The isolation windows reach two cells left of and above the box.
    for (int64_t y = box.y0 - 2; y < box.y0; ++y)
        for (int64_t x = box.x0 - 2; x < box.x1 - 2; ++x)
            ASSERT_EQ(t.classes[y * t.tw + x], kNoEdge) << x << "," << y;
    // Outside the classified rows and columns nothing is written.
    EXPECT_EQ(t.classes[2 * t.tw + 2], 0);
    EXPECT_EQ(t.classes[(box.y1 + 1) * t.tw + 10], 0);
}

TEST(RegionThreshold, DarkLineGivesStrongEdgesAndFlatCellsNone)
{
    const ThumbBox box{8, 8, 32, 22};
    Thumb line(40, 30, 220);
    for (int64_t y = 10; y < 20; ++y)
        line.t[y * 40 + 20] = 20;
    line.classify(box, 0);
    int edges = 0;
    for (int64_t y = 12; y < 18; ++y)
        edges += line.classes[y * 40 + 20] == kEdge3x3;
    EXPECT_EQ(edges, 6);
    EXPECT_EQ(line.classes[15 * 40 + 10], kNoEdge);
    EXPECT_EQ(line.classes[15 * 40 + 28], kNoEdge);
}

TEST(RegionThreshold, EdgeNeighbourCodes)
{
    // A 5x5 map with one strong edge in the middle: its eight neighbours
    // take the code of the direction the edge lies in.
    std::vector<uint8_t> map(25, kNoEdge), scratch(25);
    map[12] = kEdge3x3;
    MarkEdgeNeighbours(map.data(), scratch.data(), 5, 5);
    // The cell left of the edge sees it on its right (64), and so on.
    const uint8_t want[3][3] = {{1, 16, 2}, {64, kEdge3x3, 128}, {4, 32, 8}};
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            EXPECT_EQ(map[(2 + dy) * 5 + 2 + dx], want[dy + 1][dx + 1]) << dx << "," << dy;
    EXPECT_EQ(map[0], kNoEdge);
}

TEST(RegionThreshold, ClassLevelsFromTheValleys)
{
    // valley {40, 90, 140, ...}: k ends at 1.
    const int32_t valley[10] = {40, 90, 140, 0, 0, 0, 0, 0, 200, 128};
    struct Case {
        int32_t peak[10];
        int value;
        uint8_t cls;
    };
    const Case cases[] = {
        // A bright first peak: a wide page, A[0] needs no peak test.
        {{200, 0, 0}, 10, 40},
        {{200, 0, 0}, 40, 40},
        {{200, 0, 0}, 41, 90},
        {{200, 0, 255}, 41, 255}, // A[1] needs B[2] <= 254
        {{200, 0, 0}, 89, 90},
        {{200, 0, 0}, 90, 255},
        {{200, 0, 0}, 128, 128},
        {{200, 0, 0}, 129, 255},
        // Otherwise every level needs the next peak at or below 127.
        {{100, 100, 120}, 30, 40},
        {{100, 150, 120}, 30, 90},
        {{100, 150, 200}, 30, 255},
    };
    for (const Case &c : cases) {
        const ClassLevels levels = DeriveClassLevels(c.peak, valley, 0, 20);
        EXPECT_EQ(levels.k, 1);
        EXPECT_EQ(levels.classOf(c.value), c.cls) << c.value << " peak " << c.peak[0] << "," << c.peak[1];
    }
    // A bright second peak above a dark first valley gets a level of its own.
    const int32_t bright[10] = {100, 170, 120};
    const ClassLevels inserted = DeriveClassLevels(bright, valley, 0, 20);
    EXPECT_EQ(inserted.k, 2);
    EXPECT_EQ(inserted.A[0], 40);
    EXPECT_EQ(inserted.A[1], 96);
    EXPECT_EQ(inserted.A[2], 90);
    // No valley below 128: one level, the black level on a page whose first
    // peak is above 63.
    const int32_t high[10] = {130, 200};
    const int32_t firstPeak[10] = {80};
    EXPECT_EQ(DeriveClassLevels(firstPeak, high, 55, 20).A[0], 55);
    const int32_t darkPeak[10] = {60};
    EXPECT_EQ(DeriveClassLevels(darkPeak, high, 55, 20).A[0], 127);
}

namespace {

// A half-scale grid of W x H cells over a thumbnail without margin whose
// 2x2 blocks hold the given values.
struct Grid {
    int64_t W, H;
    std::vector<uint8_t> thumb, K, G;
    Grid(int64_t w, int64_t h) : W(w), H(h), thumb(4 * w * (h + 1), 200), K(w * (h + 1), 0), G(w * (h + 1), 0) {}
    void cell(int64_t i, int64_t j, uint8_t v)
    {
        for (int64_t a = 0; a < 2; ++a)
            for (int64_t b = 0; b < 2; ++b)
                thumb[(2 * i + a) * 2 * W + 2 * j + b] = v;
    }
    HalfGrid grid() { return HalfGrid{K.data(), G.data(), W, H, thumb.data(), 2 * W, 0}; }
};

} // namespace

TEST(RegionThreshold, GrayPassKeeps128Free)
{
    Grid g(3, 3);
    // Block minima 127 (upper pair) and 129 (lower pair) average to 128.
    g.thumb[2 * 6 + 2] = 127;
    g.thumb[2 * 6 + 3] = 130;
    g.thumb[3 * 6 + 2] = 129;
    g.thumb[3 * 6 + 3] = 131;
    const int32_t peak[10] = {200}, valley[10] = {60, 140};
    BackgroundSeparation(g.grid(), peak, valley, 0, 255, steps(20));
    EXPECT_EQ(g.G[1 * 3 + 1], 129);
}

TEST(RegionThreshold, DarkBackingBesideThePaperIsOutside)
{
    // BG 60 and B[0] 20: rows starting with 30 and 35 lose both cells to
    // the outside, in the first and last rows (HCS 0) and in the others.
    Grid g(4, 3);
    for (int64_t i = 0; i < 3; ++i) {
        g.cell(i, 0, 30);
        g.cell(i, 1, 35);
    }
    const int32_t peak[10] = {20}, valley[10] = {100, 200};
    BackgroundSeparation(g.grid(), peak, valley, 0, 60, steps(0));
    for (int64_t i = 0; i < 3; ++i) {
        EXPECT_EQ(g.K[i * 4 + 0], kOutsidePaper) << i;
        EXPECT_EQ(g.K[i * 4 + 1], kOutsidePaper) << i;
        EXPECT_EQ(g.K[i * 4 + 2], kBackground) << i;
        EXPECT_EQ(g.K[i * 4 + 3], kBackground) << i;
    }
    // A contrast step of 60 keeps the first and last rows inside (30 + 30
    // is not below 60), the middle row still loses them.
    Grid h(4, 3);
    for (int64_t i = 0; i < 3; ++i) {
        h.cell(i, 0, 30);
        h.cell(i, 1, 35);
    }
    BackgroundSeparation(h.grid(), peak, valley, 0, 60, steps(60));
    EXPECT_NE(h.K[0], kOutsidePaper);
    EXPECT_EQ(h.K[4], kOutsidePaper);
    EXPECT_NE(h.K[8], kOutsidePaper);
}

TEST(RegionThreshold, RegionMapMarksOpenBackgroundAndBridgesEnclosedCells)
{
    // 5 x 5, content (level 40) left and right of the centre only: mask 24.
    std::vector<uint8_t> open(25, kBackground), scratch(25);
    open[11] = open[13] = 40;
    PrepareRegionMap(open.data(), scratch.data(), 5, 5);
    EXPECT_EQ(open[12], kMarkedBackground);
    // Content above, below, left and right: mask 90, enclosed; the cell above
    // bridges its class into it.
    std::vector<uint8_t> closed(25, kBackground);
    closed[7] = closed[11] = closed[13] = closed[17] = 40;
    PrepareRegionMap(closed.data(), scratch.data(), 5, 5);
    EXPECT_EQ(closed[12], 40);
    // The border rows and columns are outside.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(closed[i], kOutsidePaper);
        EXPECT_EQ(closed[20 + i], kOutsidePaper);
        EXPECT_EQ(closed[5 * i], kOutsidePaper);
        EXPECT_EQ(closed[5 * i + 4], kOutsidePaper);
    }
}

TEST(RegionThreshold, RegionLevelRules)
{
    struct Case {
        const char *name;
        int bin, cells;
        uint32_t holes;
        uint8_t minLevel;
        int32_t cs;
        uint8_t level;
    };
    const Case cases[] = {
        // Empty below 164: one rule, then the clamp to 16..116.
        {"level 200 clamps to 116", -1, 100, 0, 200, 220, 116},
        {"level 10 clamps to 16", -1, 100, 0, 10, 12, 16},
        {"large flat region keeps its minimum", -1, 200, 0, 200, 220, 200},
        // A single peak at the top of the walk, no valley after it.
        {"single peak, holes", 162, 50, 2, 40, 20, 16},
        {"single peak, no holes", 162, 50, 0, 40, 20, 20},
        // A peak at 61 with its valley at 65 (lowE 59).
        {"peak with valley", 60, 37, 0, 90, 20, 65},
    };
    for (const Case &c : cases) {
        uint32_t hist[256] = {};
        if (c.bin >= 0)
            hist[c.bin] = static_cast<uint32_t>(c.cells);
        const RegionFacts facts{c.minLevel, static_cast<uint32_t>(c.cells), c.holes};
        EXPECT_EQ(RegionLevel(hist, facts, steps(c.cs)), c.level) << c.name;
    }
}

TEST(RegionThreshold, RegionsOfMoreThan36CellsGetAHistogram)
{
    for (const int extra : {0, 1}) {
        Grid g(12, 9);
        // K: background everywhere, a 6x6 content block of class 90 (plus
        // one cell), gray 60.
        std::fill(g.K.begin(), g.K.end(), kMarkedBackground);
        for (int64_t i = 2; i < 8; ++i)
            for (int64_t j = 2; j < 8; ++j) {
                g.K[i * 12 + j] = 90;
                g.G[i * 12 + j] = 60;
            }
        if (extra) {
            g.K[2 * 12 + 8] = 90;
            g.G[2 * 12 + 8] = 60;
        }
        g.K[0] = kOutsidePaper;
        std::vector<uint8_t> region(g.thumb.size(), 0);
        ASSERT_TRUE(RegionLevels(g.grid(), region.data(), 100, 10, steps(20)));
        EXPECT_EQ(region[(2 * 3) * 24 + 2 * 3], extra ? 65 : 90) << "36 + " << extra << " cells";
        EXPECT_EQ(region[0], kOutsidePaper);
        EXPECT_EQ(region[1 * 24 + 23], kBackground);
        // No room for histograms: the minimum stays.
        std::vector<uint8_t> none(g.thumb.size(), 0);
        ASSERT_TRUE(RegionLevels(g.grid(), none.data(), 100, 0, steps(20)));
        EXPECT_EQ(none[(2 * 3) * 24 + 2 * 3], 90);
        // Too many regions for the tables.
        EXPECT_FALSE(RegionLevels(g.grid(), none.data(), 1, 10, steps(20)));
    }
}

TEST(RegionThreshold, FlatRegionLevelRules)
{
    struct Case {
        const char *name;
        uint32_t cnt1, sum1, cnt2, sum2, minW;
        uint8_t seed;
        int64_t cells;
        int32_t level;
    };
    const Case cases[] = {
        {"m2 between minW and m1", 200, 200 * 150, 300, 300 * 90, 120, 60, 100000, 105},
        {"m2 alone", 200, 200 * 150, 300, 300 * 130, 120, 60, 100000, 130},
        {"same as the seed moves by one", 200, 200 * 150, 300, 300 * 60, 200, 60, 100000, 61},
        {"above 198 becomes 127", 200, 200 * 150, 300, 300 * 199, 120, 60, 100000, 127},
        {"128..198 kept on a large page", 200, 200 * 150, 300, 300 * 150, 120, 60, 100000, 150},
        {"128..198 becomes 127 for a region of most cells", 200, 200 * 150, 300, 300 * 150, 120, 60, 300, 127},
        {"few edge cells near m1", 200, 200 * 255, 5, 5 * 250, 120, 60, 100000, 15}, // 250 + 20 wraps, raised to 15
        {"few edge cells far from m1", 200, 200 * 100, 5, 5 * 70, 120, 60, 100000, 100},
    };
    for (const Case &c : cases) {
        FlatStats st;
        st.cnt1 = c.cnt1;
        st.sum1 = c.sum1;
        st.cnt2 = c.cnt2;
        st.sum2 = c.sum2;
        st.minW = c.minW;
        EXPECT_EQ(FlatRegionLevel(st, c.seed, 40, c.cells, steps(20)), c.level) << c.name;
    }
}

namespace {

// Flat maps of n x rows cells over a b x d thumbnail with margin e.
struct Flat {
    int64_t n, rows, b, d, e;
    std::vector<uint8_t> M, G, W, region, edge;
    Flat(int64_t n_, int64_t rows_, uint8_t fill)
        : n(n_), rows(rows_), b(2 * n_ + 8), d(2 * rows_ + 8), e(4), M(n_ * rows_, fill), G(n_ * rows_, 200),
          W(n_ * rows_), region(b * d, 0), edge(b * d, kNoEdge)
    {}
    FlatMaps maps() { return FlatMaps{M.data(), G.data(), W.data(), region.data(), edge.data(), n, rows, b, d, e}; }
    uint8_t at(int64_t x, int64_t y) const { return region[(e + 2 * y) * b + e + 2 * x]; }
};

} // namespace

TEST(RegionThreshold, FlatRegionsTakeTheirSeedLevelWhole)
{
    const int32_t valley[10] = {40, 0, 0, 0, 0, 0, 0, 0, 0, 200};
    // A region of 254 cells seeds with 127, one of level 10 with 15; the
    // 120 x 100 region is far longer than any fill path a recursion could
    // take, and every cell of it is levelled.
    for (const auto &[value, seed] : {std::pair<uint8_t, uint8_t>{254, 127}, {10, 15}, {90, 90}}) {
        Flat f(120, 100, value);
        FlatColor(f.maps(), 255, 0, 0, 120, 100, valley, steps(20));
        for (int64_t y = 0; y < 100; ++y)
            for (int64_t x = 0; x < 120; ++x)
                ASSERT_EQ(f.at(x, y), seed) << int(value) << " at " << x << "," << y;
        EXPECT_EQ(f.region[0], 0) << "the margin is not written";
    }
}

TEST(RegionThreshold, FlatRegionWithEdgesIsRelevelled)
{
    const int32_t valley[10] = {40, 0, 0, 0, 0, 0, 0, 0, 0, 200};
    // A 40 x 40 region of level 60 inside a ring of cells of no region;
    // 300 of its cells lie on strong edges at gray 90.
    Flat f(44, 44, 255);
    for (int64_t y = 2; y < 42; ++y)
        for (int64_t x = 2; x < 42; ++x)
            f.M[y * 44 + x] = 60;
    int marked = 0;
    for (int64_t y = 4; y < 40 && marked < 300; ++y)
        for (int64_t x = 4; x < 40 && marked < 300; x += 2, ++marked) {
            f.edge[(f.e + 2 * y) * f.b + f.e + 2 * x] = kEdge3x3;
            f.G[y * 44 + x] = 90;
        }
    FlatColor(f.maps(), 255, 0, 0, 44, 44, valley, steps(20));
    // 150 < cnt2 <= 500: the level is the edge cells' mean.
    EXPECT_EQ(f.at(20, 20), 90);
    EXPECT_EQ(f.at(2, 2), 90);
    EXPECT_EQ(f.at(0, 0), 255);
}

TEST(RegionThreshold, CellsOutsideThePaperBoxKeepTheirMapValue)
{
    const int32_t valley[10] = {40, 0, 0, 0, 0, 0, 0, 0, 0, 200};
    Flat f(20, 20, 90);
    FlatColor(f.maps(), 255, 5, 5, 15, 15, valley, steps(20));
    // Inside the box, row y1 and column x1 as well: the seed level.
    EXPECT_EQ(f.at(5, 5), 90);
    EXPECT_EQ(f.at(15, 15), 90);
    EXPECT_EQ(f.at(0, 0), 90);
    EXPECT_EQ(f.at(19, 19), 90);
}

TEST(RegionThreshold, ContrastTables)
{
    const ContrastTables none(0), forty(40);
    EXPECT_EQ(none.weak[150], 143);
    EXPECT_EQ(none.strong[150], 149);
    EXPECT_EQ(forty.weak[150], 123);
    EXPECT_EQ(forty.strong[150], 129);
    EXPECT_EQ(none.strong[255], 254);
    EXPECT_EQ(none.weak[0], 0);
}

namespace {

// One decided row: a 16 x 3 page (margin 4, factor 1) of one gray level,
// one region level and one edge class.
struct Decision {
    static constexpr int64_t w = 16, h = 3, m = 4, P = w + 2 * m, L = h + 2 * m, tw = P;
    std::vector<uint8_t> buffer, region, edge, out;
    Decision(uint8_t gray, uint8_t level, uint8_t cls)
        : buffer(P * L, gray), region(tw * L, level), edge(tw * L, cls), out(w * h, 7)
    {}
    void run(int32_t cs = 0)
    {
        DecidePage(DecisionInput{buffer.data(), region.data(), edge.data(), w, h, m, 1, tw, {0, 0, w, h}, cs},
                   out.data());
    }
};

} // namespace

TEST(RegionThreshold, DecisionCodes)
{
    struct Case {
        uint8_t gray, level, cls, code;
    };
    const Case cases[] = {
        {96, 127, kNoEdge, 164}, {95, 127, kNoEdge, 64}, {96, 127, kEdge5x5, 129},  {95, 127, kEdge5x5, 32},
        {80, 80, kNoEdge, 164},  {79, 80, kNoEdge, 64},  {200, 255, kNoEdge, 255},  {20, 255, kNoEdge, 255},
        {77, 254, kEdge3x3, 77}, {77, 128, kNoEdge, 77}, {200, 255, kEdge3x3, 255}, {60, 90, kEdge3x3, 32},
    };
    for (const Case &c : cases) {
        // A page of one level: the local mean is the level itself, which
        // is never below its own contrast-table entry.
        Decision d(c.gray, c.level, c.cls);
        d.run();
        EXPECT_EQ(d.out[1 * 16 + 8], c.code) << int(c.gray) << " level " << int(c.level) << " class " << int(c.cls);
    }
}

TEST(RegionThreshold, EdgePixelsDarkerThanTheirLocalMean)
{
    // Gray 100 in front of a window of mean 150 (light surround): below
    // Tweak[150] = 143 and Tstrong[150] = 149, so black on either edge.
    for (const uint8_t cls : {kEdge5x5, kEdge3x3}) {
        Decision d(150, 80, cls);
        d.buffer[(1 + 4) * 24 + 4 + 8] = 100;
        d.buffer[(1 + 4) * 24 + 4 + 9] = 100;
        d.run();
        EXPECT_EQ(d.out[16 + 8], 0);
        EXPECT_EQ(d.out[16 + 9], 0);
    }
}

TEST(RegionThreshold, LoneDarkPixelIsLightened)
{
    Decision d(200, 100, kNoEdge);
    d.buffer[(1 + 4) * 24 + 4 + 8] = 20; // one dark pixel in light paper
    d.run();
    EXPECT_EQ(d.out[16 + 8], 255);
    Decision pair(200, 100, kNoEdge);
    pair.buffer[(1 + 4) * 24 + 4 + 8] = 20;
    pair.buffer[(1 + 4) * 24 + 4 + 9] = 20;
    pair.run();
    EXPECT_EQ(pair.out[16 + 8], 64);
    EXPECT_EQ(pair.out[16 + 9], 64);
}

TEST(RegionThreshold, DecisionKeepsRowsAndColumnsOutsideThePaper)
{
    Decision d(90, 200, kNoEdge);
    DecidePage(DecisionInput{d.buffer.data(), d.region.data(), d.edge.data(), 16, 3, 4, 1, 24, {4, 1, 12, 2}, 0},
               d.out.data());
    for (int64_t y = 0; y < 3; ++y)
        for (int64_t x = 0; x < 16; ++x) {
            const bool decided = y == 1 && x >= 4 && x < 12;
            EXPECT_EQ(d.out[y * 16 + x], decided ? 64 : 90) << x << "," << y;
        }
}

TEST(RegionThreshold, PackingKeepsTheLastPixelsWithWhitePadding)
{
    // 1001 pixels a row, the last one dark: it is packed when the rows
    // have room for it, the padding bits after it white.
    const long inbytes = 1001, margin = 2, rows = 3, step = inbytes + 2 * margin;
    std::vector<uint8_t> in(static_cast<size_t>(step * (rows + 2 * margin)), 200);
    for (long y = 0; y < rows; ++y) {
        uint8_t *row = &in[(y + margin) * step + margin];
        row[0] = 127;  // below 128: black
        row[9] = 128;  // at the threshold: white
        row[1000] = 0; // the 1001st pixel
    }
    for (const long outbytes : {125L, 126L}) {
        std::vector<uint8_t> out(static_cast<size_t>(outbytes * rows), 0x5A);
        EXPECT_EQ(GraySubArea2BW(out.data(), in.data(), rows, inbytes, outbytes, 128, 255, margin), 0);
        for (long y = 0; y < rows; ++y) {
            const uint8_t *o = &out[y * outbytes];
            EXPECT_EQ(o[0], 0x7F);
            EXPECT_EQ(o[1], 0xFF);
            EXPECT_EQ(o[124], 0xFF);
            if (outbytes == 126) {
                EXPECT_EQ(o[125], 0x7F) << "the 1001st pixel, then white padding";
            }
        }
    }
}

// EraseSurroundedCells on a 5 x 5 map ('#' 255, digits classes).
TEST(EraseSurroundedCells, OpenCellsGoThenTheBordersCopyInward)
{
    auto mapOf = [](const std::vector<std::string> &rows) {
        std::vector<uint8_t> m;
        for (const std::string &r : rows)
            for (char ch : r)
                m.push_back(ch == '#' ? 255 : uint8_t(ch - '0'));
        return m;
    };
    struct Case {
        const char *name;
        int a;
        std::vector<std::string> in, out;
    };
    const Case cases[] = {
        // The centre 1 has eight 255 neighbours: more than 7 erases it.
        {"lone cell", 7, {"#####", "#####", "##1##", "#####", "#####"}, {"#####", "#####", "#####", "#####", "#####"}},
        // Interior 2s have 5 open neighbours (corners) or 3 (edge middles);
        // with a = 4 the corners go; then the borders copy in.
        {"block", 4, {"#####", "#222#", "#222#", "#222#", "#####"}, {"##2##", "##2##", "22222", "##2##", "##2##"}},
        // Nothing open enough with a = 8: only the border copy happens.
        {"a 8", 8, {"12345", "67890", "13579", "24680", "11111"}, {"77899", "77899", "33577", "44688", "44688"}},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> dst = mapOf(c.in), scratch(dst.size());
        lv::threshold::EraseSurroundedCells(dst.data(), scratch.data(), 5, 5, c.a);
        EXPECT_EQ(dst, mapOf(c.out)) << c.name;
    }
}

namespace {

// '#' 255, '*' 254, digits classes.
std::vector<uint8_t> classMap(const std::vector<std::string> &rows)
{
    std::vector<uint8_t> m;
    for (const std::string &r : rows)
        for (char ch : r)
            m.push_back(ch == '#' ? 255 : ch == '*' ? 254 : uint8_t(ch - '0'));
    return m;
}

} // namespace

TEST(GrowRegionMap, MarksOpenBackgroundBridgesGapsAndFillsClosedCells)
{
    struct Case {
        const char *name;
        std::vector<std::string> in, out;
    };
    const Case cases[] = {
        // Every interior cell is open to background; the lone content cell
        // bridges nothing and has background on its four sides.
        {"lone cell", {"#####", "#####", "##1##", "#####", "#####"}, {"#####", "#***#", "#***#", "#***#", "#####"}},
        // The top middle 1 sees content down-left: it bridges into the hole.
        {"hole", {"#####", "#111#", "#1#1#", "#111#", "#####"}, {"#####", "#111#", "#111#", "#111#", "#####"}},
        // Nothing bridges from the border row: the cell closed on left,
        // right and above takes its left neighbour's class.
        {"closed above", {"12345", "16#71", "11111", "11111", "11111"}, {"12345", "16671", "11111", "11111", "11111"}},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> map = classMap(c.in), scratch(map.size());
        GrowRegionMap(map.data(), scratch.data(), nullptr, 5, 5);
        EXPECT_EQ(map, classMap(c.out)) << c.name;
    }
}

TEST(FillBackgroundByContrast, FillsFromLikeNeighboursOrFromMuchLighterContent)
{
    struct Case {
        const char *name;
        int32_t end;
        uint8_t centreGray;
        std::vector<std::string> in, out;
    };
    // Gray 100 everywhere but the centre; the first two cases darken the
    // cells right of and below-right of the centre (80 and 95).
    const Case cases[] = {
        // end 0, contrast step 10: the right neighbour (80) is not above
        // 100 - 10, the down-right one (95) is; the cell under the centre
        // finds that one first too.
        {"first like",
         0,
         100,
         {"#####", "#####", "##.3#", "###4#", "#####"},
         {"#####", "#####", "##43#", "##44#", "#####"}},
        // Centre 100: the 80 and 95 neighbours are both too dark.
        {"none like",
         0,
         100,
         {"#####", "#####", "##.3#", "#####", "#####"},
         {"#####", "#####", "###3#", "#####", "#####"}},
        // end 2: five content neighbours at 100 exceed 50 + 20, more than 2:
        // the centre takes its left neighbour's class.
        {"lighter, end 2",
         2,
         50,
         {"#####", "#123#", "#5.6#", "#####", "#####"},
         {"#####", "#123#", "#556#", "#####", "#####"}},
        {"lighter, end 5",
         5,
         50,
         {"#####", "#123#", "#5.6#", "#####", "#####"},
         {"#####", "#123#", "#5#6#", "#####", "#####"}},
        // Centre 85: 100 is not above 85 + 20.
        {"not lighter",
         2,
         85,
         {"#####", "#123#", "#5.6#", "#####", "#####"},
         {"#####", "#123#", "#5#6#", "#####", "#####"}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> in = c.in;
        in[2][2] = '#';
        std::vector<uint8_t> map = classMap(in), scratch(map.size()), gray(25, 100);
        gray[12] = c.centreGray;
        if (c.end == 0) {
            gray[13] = 80;
            gray[18] = 95;
        }
        FillBackgroundByContrast(map.data(), scratch.data(), gray.data(), 5, 5, c.end, steps(10));
        EXPECT_EQ(map, classMap(c.out)) << c.name;
    }
}
