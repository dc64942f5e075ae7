// Tile layouts, their search order and their classes.
#include "orientation/tiles.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "lumivex/lumivex.h"

namespace {

// Lays tiles over pages, in a plain grid or overlapping by half a tile, and checks their number,
// scale, places, search order and classes. Each test passes a page to a layout call with an empty
// set and reads back the tile array. The page built here includes every pixel, and its all-zero
// exclusion still meets the top left tile, so a test that wants that tile inner must move it.
AOPTilePage page(int32_t w, int32_t h, int32_t dpi)
{
    return {w, h, dpi, {0, 0, w - 1, h - 1}, {0, 0, 0, 0}};
}

// Owns the array a layout call puts into the set and releases it even when an ASSERT leaves the
// test early; a copy would release it twice.
struct Tiles {
    AOPTileSet set{};
    ~Tiles() { FreeMemory(set.tiles); }
};

TEST(Tiles, CountsAndScaleFollowThePageAndResolution)
{
    struct Case {
        int32_t w, h, dpi;
        bool overlap;
        int32_t count, scale;
    };
    // 2480 x 3508 at 300 dpi takes 5 columns and 6 rows of 600 pixels, rounded up, so 30 tiles;
    // half steps make that 9 by 11, so 99. At 600 dpi the tile side doubles to 1200 and the count
    // stays 30.
    const Case cases[] = {
        {2480, 3508, 300, false, 30, 1}, {2480, 3508, 300, true, 99, 1}, {2480, 3508, 301, false, 30, 1},
        {4960, 7016, 600, false, 30, 2}, {1654, 2339, 200, false, 12, 1}, {600, 600, 300, true, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "@" << c.dpi << (c.overlap ? " overlap" : ""));
        Tiles t;
        const AOPTilePage p = page(c.w, c.h, c.dpi);
        ASSERT_EQ(c.overlap ? AOP_MakeOverlapTiles(p, &t.set) : AOP_MakeGridTiles(p, &t.set), 0);
        EXPECT_EQ(t.set.count, c.count);
        EXPECT_EQ(t.set.scale, c.scale);
        // Every layout position is used exactly once, whatever the order.
        std::set<std::pair<int32_t, int32_t>> centres;
        const int32_t size = 600 * c.scale;
        for (int32_t i = 0; i < t.set.count; ++i) {
            const AOPTile &tile = t.set.tiles[i];
            centres.insert({tile.centreX, tile.centreY});
            EXPECT_EQ(tile.rect.right - tile.rect.left + 1, size);
            EXPECT_EQ(tile.rect.left, tile.centreX - size / 2);
            EXPECT_EQ(tile.rect.bottom - tile.rect.top + 1, size);
            const int32_t step = c.overlap ? size / 2 : size;
            EXPECT_EQ((tile.centreX - size / 2) % step, 0);
            // Bit 0 marks a half step across and bit 1 a half step down: at scale 1, centre (300,
            // 300) is phase 0, (600, 300) is 1 and (300, 600) is 2.
            EXPECT_EQ(tile.phase, c.overlap ? ((tile.centreX / (size / 2) + 1) % 2) + 2 * ((tile.centreY / (size / 2) + 1) % 2) : 0);
        }
        EXPECT_EQ(int32_t(centres.size()), t.set.count);
    }
}

TEST(Tiles, SearchStartsAtTheCentreThenTheNineRegions)
{
    Tiles four;
    ASSERT_EQ(AOP_MakeGridTiles(page(1200, 1200, 300), &four.set), 0);
    ASSERT_EQ(four.set.count, 4);
    EXPECT_EQ(four.set.tiles[0].centreX, 300) << "equal distances: the lowest position, top left";
    EXPECT_EQ(four.set.tiles[0].centreY, 300);

    Tiles a4;
    ASSERT_EQ(AOP_MakeGridTiles(page(2480, 3508, 300), &a4.set), 0);
    // Attractors (1240,1754), (1240,584), (1240,2923), (413,1754), (2066,1754).
    const std::pair<int32_t, int32_t> expected[] = {{1500, 1500}, {1500, 300}, {1500, 2700}, {300, 1500}, {2100, 1500}};
    // Centres lie 600 apart, starting at 300: for 1240 across, 1500 is 260 away and 900 is 340, so
    // 1500 wins.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(a4.set.tiles[i].centreX, expected[i].first) << i;
        EXPECT_EQ(a4.set.tiles[i].centreY, expected[i].second) << i;
    }
}

TEST(Tiles, ClassesAgainstInclusionAndExclusion)
{
    Tiles whole;
    ASSERT_EQ(AOP_MakeGridTiles(page(1500, 1200, 300), &whole.set), 0);
    for (int32_t i = 0; i < whole.set.count; ++i) {
        const AOPTile &t = whole.set.tiles[i];
        const bool corner = t.rect.left == 0 && t.rect.top == 0; // touches the empty exclusion at (0, 0)
        const bool beyond = t.rect.right >= 1500;
        EXPECT_EQ(t.tileClass, corner || beyond ? AOP_TILE_PARTIAL : AOP_TILE_INNER) << i;
    }

    AOPTilePage excluded = page(1800, 1200, 300);
    excluded.exclusion = {600, 0, 1199, 599}; // exactly the tile at (900, 300)
    Tiles t;
    ASSERT_EQ(AOP_MakeGridTiles(excluded, &t.set), 0);
    for (int32_t i = 0; i < t.set.count; ++i) {
        const AOPTile &tile = t.set.tiles[i];
        int32_t expected = AOP_TILE_INNER;
        if (tile.centreX == 900 && tile.centreY == 300)
            expected = AOP_TILE_OUTER; // (0, 0) is no longer excluded: the corner tile is inner
        EXPECT_EQ(tile.tileClass, expected) << tile.centreX << "," << tile.centreY;
    }

    AOPTilePage included = page(1800, 1200, 300);
    included.inclusion = {0, 600, 1799, 1199};
    // Below the last row, 1199, so it meets no tile and the inclusion alone decides.
    included.exclusion = {1500, 1500, 1500, 1500};
    Tiles in;
    ASSERT_EQ(AOP_MakeGridTiles(included, &in.set), 0);
    for (int32_t i = 0; i < in.set.count; ++i)
        EXPECT_EQ(in.set.tiles[i].tileClass, in.set.tiles[i].centreY == 300 ? AOP_TILE_OUTER : AOP_TILE_INNER);
}

TEST(Tiles, ArrayTooLargeIsRefusedNotWrapped)
{
    Tiles t;
    // Some 6.7 million half steps each way make over 4e13 tiles, more than a 32-bit count holds.
    EXPECT_EQ(AOP_MakeOverlapTiles(page(2000000000, 2000000000, 300), &t.set), -4001);
    EXPECT_EQ(t.set.tiles, nullptr);
    EXPECT_EQ(t.set.count, 0);
}

} // namespace
