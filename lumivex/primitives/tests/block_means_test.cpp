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

Reduced reduce(const std::vector<uint8_t> &page, uint64_t width, uint64_t height, int32_t factor, CellGrid grid)
{
    Reduced r;
    uint8_t *plane = nullptr;
    r.done = BlockMeans(
        width, height, factor, grid,
        [&](uint64_t y, uint8_t *row) { std::copy_n(page.data() + y * width, width, row); }, &plane, &r.w, &r.h);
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

TEST(BlockMeans, RefusesAFactorBelowOne)
{
    std::vector<uint8_t> page(16, 9);
    for (int32_t factor : {0, -3}) {
        uint8_t *plane = nullptr;
        uint64_t w = 7, h = 7;
        EXPECT_EQ(BlockMeans(4, 4, factor, CellGrid::TopLeft, [](uint64_t, uint8_t *) {}, &plane, &w, &h), 0);
        EXPECT_EQ(plane, nullptr);
        EXPECT_EQ(w, 7u);
    }
}

} // namespace
