// Block means: the cells of both grids, the rounding of a cell's mean, a
// thin line's share wherever it falls, and the refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "lumivex/lumivex.h"
#include "primitives/block_means.h"

namespace {

struct Reduced {
    std::vector<uint8_t> plane;
    uint64_t w = 0, h = 0;
    int done = 0;
};

Reduced reduce(const std::vector<uint8_t> &page, uint64_t width, uint64_t height, int32_t factor, CellGrid grid,
               uint64_t depth = 1, uint64_t red = 0)
{
    Reduced r;
    uint8_t *plane = nullptr;
    PageRows rows;
    rows.depth = depth, rows.red = red;
    rows.row = [&](uint64_t y, uint8_t *) { return page.data() + y * width * depth; };
    r.done = BlockMeans(width, height, factor, grid, rows, &plane, &r.w, &r.h);
    if (plane) {
        r.plane.assign(plane, plane + r.w * r.h);
        FreeMemory(plane);
    }
    return r;
}

TEST(BlockMeans, CellsOfBothGridsAndTheirRoundedMeans)
{
    // A 5 x 3 page of values x + 10 y; cells of 2 x 2.
    const uint64_t w = 5, h = 3;
    std::vector<uint8_t> page(w * h);
    for (uint64_t y = 0; y < h; ++y)
        for (uint64_t x = 0; x < w; ++x)
            page[y * w + x] = uint8_t(x + 10 * y);
    struct Case {
        CellGrid grid;
        std::vector<uint8_t> expected; // 2 x 1
    };
    // Top-left: cells (0-1, 0-1) and (2-3, 0-1): means 5.5 and 7.5 round up.
    // Bottom-right: cells (1-2, 1-2) and (3-4, 1-2): 16.5 and 18.5.
    for (const Case &c : {Case{CellGrid::TopLeft, {6, 8}}, Case{CellGrid::BottomRight, {17, 19}}}) {
        const Reduced r = reduce(page, w, h, 2, c.grid);
        ASSERT_EQ(r.done, 1);
        EXPECT_EQ(r.w, 2u);
        EXPECT_EQ(r.h, 1u);
        EXPECT_EQ(r.plane, c.expected);
    }
    // Factor 1 is the page itself.
    const Reduced same = reduce(page, w, h, 1, CellGrid::BottomRight);
    EXPECT_EQ(same.plane, page);
}

TEST(BlockMeans, AThinLineCountsByItsShareWhereverItFalls)
{
    // A line two pixels wide of level 0 on 200, cells of 4: whatever its
    // row, the darkest cell row is at most 150 (200 - 200 x 2 / 4 / 2 x 2).
    const uint64_t w = 16, h = 16;
    for (uint64_t at = 0; at + 2 <= h; ++at) {
        std::vector<uint8_t> page(w * h, 200);
        for (uint64_t y = at; y < at + 2; ++y)
            std::fill_n(page.begin() + long(y * w), w, 0);
        const Reduced r = reduce(page, w, h, 4, CellGrid::TopLeft);
        ASSERT_EQ(r.done, 1);
        int darkest = 255, total = 0;
        for (uint8_t v : r.plane) {
            darkest = std::min<int>(darkest, v);
            total += 200 - v;
        }
        EXPECT_LE(darkest, 150) << at;
        EXPECT_EQ(total, 4 * 100) << at; // the line's whole darkness, spread
    }
}

TEST(BlockMeans, ColourCellsAreTheGrayOfTheirMeanColour)
{
    // 2 x 2 cells of four-byte X R G B pixels: gray (19595 R + 38470 G +
    // 7471 B) / 65536 of the cell's mean colour, rounded.
    const uint64_t w = 2, h = 2;
    const std::vector<uint8_t> page = {0, 200, 100, 0, 0, 100, 50, 40, 0, 200, 100, 0, 0, 100, 50, 40};
    const Reduced r = reduce(page, w, h, 2, CellGrid::BottomRight, 4, 1);
    ASSERT_EQ(r.done, 1);
    const double R = 150, G = 75, B = 20;
    EXPECT_EQ(r.plane, std::vector<uint8_t>{uint8_t((19595 * R + 38470 * G + 7471 * B) / 65536 + 0.5)});
}

TEST(BlockMeans, RefusesAFactorBelowOneAndOtherDepths)
{
    const std::vector<uint8_t> page(64, 9);
    struct Case {
        int32_t factor;
        uint64_t depth, red;
    };
    for (const Case &c : {Case{0, 1, 0}, Case{-3, 1, 0}, Case{2, 2, 0}, Case{2, 3, 1}, Case{2, 5, 0}}) {
        uint8_t *plane = nullptr;
        uint64_t w = 7, h = 7;
        PageRows rows;
        rows.depth = c.depth, rows.red = c.red;
        rows.row = [&](uint64_t, uint8_t *) { return page.data(); };
        EXPECT_EQ(BlockMeans(4, 4, c.factor, CellGrid::TopLeft, rows, &plane, &w, &h), 0) << c.factor << c.depth;
        EXPECT_EQ(plane, nullptr);
        EXPECT_EQ(w, 7u);
    }
}

} // namespace
