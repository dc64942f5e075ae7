// Outlines of the ink regions of a tile mask.
#include "orientation/components.h"

#include <gtest/gtest.h>

#include <vector>

#include "orientation/tile_mask.h"

namespace {

// Owns the buffers that an extraction works on. The store and both lists hold raw pointers into
// the vectors, so the vectors must be declared first, and a copied Tile would still point into the
// buffers of the original.
struct Tile {
    std::vector<uint8_t> mask = std::vector<uint8_t>(AOP_MASK_CELLS, 0);
    std::vector<uint8_t> visited = std::vector<uint8_t>(AOP_MASK_CELLS, 0);
    std::vector<QYPoint> points = std::vector<QYPoint>(AOP_POINT_STORE_CAPACITY);
    std::vector<AOPComponent> outerRecords = std::vector<AOPComponent>(AOP_COMPONENT_CAPACITY);
    std::vector<AOPComponent> innerRecords = std::vector<AOPComponent>(AOP_COMPONENT_CAPACITY);
    AOPPointStore store{points.data(), 0};
    AOPComponentList outer{outerRecords.data(), 0};
    AOPComponentList inner{innerRecords.data(), 0};
    AOPExtraction work() { return {mask.data(), visited.data(), &store, &outer, &inner}; }
    // Writes a rectangle without bounds checks, so it must lie inside the mask. Passing 0 for v
    // cuts a hole in earlier ink.
    void fill(int32_t left, int32_t top, int32_t w, int32_t h, uint8_t v = 255)
    {
        for (int32_t y = top; y < top + h; ++y)
            for (int32_t x = left; x < left + w; ++x)
                mask[y * AOP_MASK_SIDE + x] = v;
    }
};

TEST(Components, TracesOfSmallShapes)
{
    Tile t;
    t.fill(10, 10, 1, 1);
    EXPECT_EQ(AOP_TraceContour(10, 10, 0, t.work()), 1) << "an isolated cell";
    t.fill(20, 20, 3, 3);
    // The store's count is still 0 after the first trace, so this one writes from the start of the
    // buffer again, and points[8] is its ninth point.
    const int32_t n = AOP_TraceContour(20, 20, 0, t.work());
    ASSERT_EQ(n, 9) << "eight boundary cells and the start again";
    EXPECT_EQ(t.points[8].x, 20);
    EXPECT_EQ(t.points[8].y, 20);
    AOPComponent box{};
    AOP_ContourBox(t.points.data(), n, &box);
    EXPECT_EQ(box.width, 3);
    EXPECT_EQ(box.height, 3);
    EXPECT_EQ(box.centreX, 21);
    EXPECT_EQ(box.centreY, 21);
    EXPECT_EQ(t.store.count, 0) << "tracing does not keep the points";
}

TEST(Components, RingGivesOneOuterAndOneInnerOutline)
{
    Tile t;
    t.fill(100, 100, 8, 8);
    t.fill(102, 102, 4, 4, 0);
    t.fill(200, 200, 1, 1); // dropped: one point
    AOP_ExtractComponents(t.work());
    ASSERT_EQ(t.outer.count, 1);
    ASSERT_EQ(t.inner.count, 1);
    // An 8 x 8 square has 28 boundary cells, plus the repeated start. Around the 4 x 4 hole the
    // trace takes 16 ink cells, cutting the corners diagonally, plus its start.
    EXPECT_EQ(t.outer.records[0].count, 29);
    EXPECT_EQ(t.inner.records[0].count, 17);
    EXPECT_EQ(t.inner.records[0].points[0].x, 102) << "traced from the first cell above the hole";
    EXPECT_EQ(t.inner.records[0].points[0].y, 101);
    EXPECT_EQ(t.store.count, 29 + 17);
    // Both lists share one point store, and the inner outline follows directly after the 29 outer
    // points.
    EXPECT_EQ(t.inner.records[0].points, t.outer.records[0].points + 29);
}

TEST(Components, ListsStopAtTheirCapacity)
{
    Tile t;
    // 1050 separate 2 x 2 squares (outlines of 5 points are too short: use 3 x 2).
    int32_t made = 0;
    // Steps of 5 and 4 leave two empty cells between the 3 x 2 shapes, so none join, even
    // diagonally.
    for (int32_t y = 2; y < 590 && made < 1050; y += 4)
        for (int32_t x = 2; x < 590 && made < 1050; x += 5, ++made)
            t.fill(x, y, 3, 2);
    ASSERT_EQ(made, 1050);
    AOP_ExtractComponents(t.work());
    EXPECT_EQ(t.outer.count, AOP_COMPONENT_CAPACITY);
    // The shapes are identical, so this product shows that outlines beyond the capacity leave no
    // points in the store.
    EXPECT_EQ(t.store.count, AOP_COMPONENT_CAPACITY * t.outer.records[0].count);
}

TEST(Components, PartialTilesKeepOutlinesInsideTheInclusion)
{
    Tile t;
    t.fill(50, 50, 4, 4);  // cells 50..53
    // Cell 150 starts at pixel 1000 + 150 * 2 = 1300, past the inclusion's right edge of 1200.
    t.fill(150, 50, 4, 4); // cells 150..153
    // Tile at source (1000, 2000), scale 2: cells 50..53 are pixels 1100..1107.
    const AOPClip clip{1000, 2000, 2, {1100, 2100, 1200, 2107}, {0, 0, 0, 0}};
    AOP_ExtractComponentsClipped(t.work(), clip);
    ASSERT_EQ(t.outer.count, 1) << "the second square lies beyond the inclusion";
    EXPECT_EQ(t.outer.records[0].minX, 50);

    Tile u;
    u.fill(50, 50, 4, 4);
    const AOPClip tight{1000, 2000, 2, {1100, 2100, 1105, 2107}, {0, 0, 0, 0}}; // right edge is cell 52
    AOP_ExtractComponentsClipped(u.work(), tight);
    EXPECT_EQ(u.outer.count, 0) << "one cell beyond the inclusion";

    Tile v;
    v.fill(50, 50, 4, 4);
    // The inclusion covers the whole square, so only the exclusion can drop it. Pixel (1106, 2106)
    // falls in cell (53, 53), the square's last corner.
    const AOPClip excluded{1000, 2000, 2, {0, 0, 100000, 100000}, {1106, 2106, 1106, 2106}};
    AOP_ExtractComponentsClipped(v.work(), excluded);
    EXPECT_EQ(v.outer.count, 0) << "touches the exclusion";
}

// Column 8 holds the size, column 7 a second key and column 0 the record's original place. The
// sizes come out as 100, 100, 20, 200, 400, 5, so the order is not plainly numeric. Of the two
// records with 100, the one with 50 in column 7 precedes the one with 200.
TEST(Components, SizeBandOrder)
{
    int32_t records[7][11] = {};
    const int32_t v[7] = {0, 400, 20, 100, 100, 200, 5};
    const int32_t w[7] = {0, 0, 0, 200, 50, 0, 0};
    for (int i = 0; i < 7; ++i) {
        records[i][8] = v[i];
        records[i][7] = w[i];
        records[i][0] = i;
    }
    AOPSizeBandList list{records, 7};
    AOP_OrderBySizeBand(&list);
    // The record with size 0 is no longer counted, which takes 7 down to 6.
    EXPECT_EQ(list.count, 6);
    const int32_t expected[6] = {4, 3, 2, 5, 1, 6};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(records[i][0], expected[i]) << i;
    EXPECT_EQ(records[6][0], 0);
}

} // namespace
