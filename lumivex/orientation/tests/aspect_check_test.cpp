// The aspect-ratio check of the uprighted candidate.
#include "orientation/aspect_check.h"

#include <gtest/gtest.h>

#include <vector>

#include "shape_fixtures.h"

namespace {

using shape_fixtures::OutlineOf;

// The bounds are ten thousandths of width over height, taken after the outline is turned so that
// the chosen point lies at the bottom. A square gives 10000, a bar 20 wide and 60 high 3333.
AOShapeTemplate range(int32_t low, int32_t high)
{
    AOShapeTemplate t{};
    t.iAspectMin = low;
    t.iAspectMax = high;
    return t;
}

TEST(AspectCheck, SquareUprightedAtItsBottomPoint)
{
    const std::vector<QYPoint> square = OutlineOf({{0, 0}, {40, 0}, {40, 40}, {0, 40}});
    const auto n = int32_t(square.size());
    int32_t bottom = 0;
    // The shape sits 100 cells in, so (120, 140) is the middle of its bottom side. The search has
    // no end test and relies on that point being in the outline.
    while (!(square[size_t(bottom)].x == 120 && square[size_t(bottom)].y == 140))
        ++bottom;
    double centre[2] = {-1, -1};
    EXPECT_EQ(AOCheckAspectRatio(square.data(), n, centre, bottom, range(9000, 11000)), 1);
    EXPECT_DOUBLE_EQ(centre[0], 120.0) << "the centre is computed and stored";
    EXPECT_EQ(AOCheckAspectRatio(square.data(), n, centre, bottom, range(11000, 20000)), 0);
}

TEST(AspectCheck, BarOnEitherSideGivesItsRatio)
{
    const std::vector<QYPoint> standing = OutlineOf({{0, 0}, {20, 0}, {20, 60}, {0, 60}});
    const std::vector<QYPoint> lying = OutlineOf({{0, 0}, {60, 0}, {60, 20}, {0, 20}});
    const auto at = [](const std::vector<QYPoint> &p, QYPoint q) {
        int32_t i = 0;
        while (p[size_t(i)].x != q.x || p[size_t(i)].y != q.y)
            ++i;
        return i;
    };
    double c1[2] = {-1, -1}, c2[2] = {-1, -1};
    // Below the standing bar's centre; beside the lying one's.
    const int32_t below = at(standing, {110, 160}), beside = at(lying, {160, 110});
    EXPECT_EQ(AOCheckAspectRatio(standing.data(), int32_t(standing.size()), c1, below, range(3200, 3400)), 1);
    EXPECT_EQ(AOCheckAspectRatio(lying.data(), int32_t(lying.size()), c2, beside, range(3200, 3400)), 1);
    // The neighbours tried after it are turned a little off: 3628, 3913, 4190.
    EXPECT_EQ(AOCheckAspectRatio(lying.data(), int32_t(lying.size()), c2, beside, range(3400, 3600)), 0);
    // One neighbour in range is enough: 4190 passes here, while 3400 to 3600 falls between 3333
    // and 3628 and takes none.
    EXPECT_EQ(AOCheckAspectRatio(lying.data(), int32_t(lying.size()), c2, beside, range(4100, 4200)), 1);
}

TEST(AspectCheck, ThinContourFailsEveryTriedPoint)
{
    // A one-cell line traced down and back up its single column.
    std::vector<QYPoint> line;
    for (int y = 0; y < 30; ++y)
        line.push_back({50, y});
    for (int y = 28; y > 0; --y)
        line.push_back({50, y});
    double centre[2] = {-1, -1};
    // The range is wide open, so the refusals come from the outline having no width. Index 40 is
    // on the way back up, at y = 18.
    for (int32_t l : {0, 10, 40})
        EXPECT_EQ(AOCheckAspectRatio(line.data(), int32_t(line.size()), centre, l, range(0, 100000)), 0) << l;
}

} // namespace
