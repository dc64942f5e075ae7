// Text-line direction from the candidates of a tile.
#include "orientation/line_direction.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The bounds are inclusive: side 20 around centre 100 covers 90 to 109. Fields not set here stay
// zero.
AOPCandidate square(int32_t cx, int32_t cy, int32_t side)
{
    AOPCandidate c{};
    c.width = c.height = side;
    c.minX = cx - side / 2;
    c.maxX = c.minX + side - 1;
    c.minY = cy - side / 2;
    c.maxY = c.minY + side - 1;
    c.centreX = cx;
    c.centreY = cy;
    return c;
}

// Owns the scratch arrays; view() hands out raw pointers into them, so a Work must outlive the
// calls that use it. The tests pass one Work to several calls without clearing it, so results must
// not depend on what an earlier call left there.
struct Work {
    std::vector<int32_t> projections = std::vector<int32_t>(1000);
    std::vector<int32_t> profile = std::vector<int32_t>(AOP_PROFILE_BINS);
    AOPProjectionWork view() { return {projections.data(), profile.data()}; }
};

TEST(LineDirection, PairBinsFollowTheAngleConvention)
{
    // y grows downward, so a step right and up, (10, -10), is 45 degrees, and right and down is
    // 360 - 45 = 315.
    EXPECT_EQ(AOP_PairBin(10, -10), 45);
    EXPECT_EQ(AOP_PairBin(10, 10), 315);
    EXPECT_EQ(AOP_PairBin(0, 5), 270);
    EXPECT_EQ(AOP_PairBin(0, -5), 90);
    EXPECT_EQ(AOP_PairBin(-10, 0), 0);
    EXPECT_EQ(AOP_PairBin(-10, -10), 315) << "atan of a negative dx reads the same as its mirror";
}

TEST(LineDirection, RowsColumnsAndTooFewCandidates)
{
    Work w;
    // With two candidates the call returns 1 and must leave this -1 in place; three are enough for
    // an answer.
    int32_t direction = -1;
    const std::vector<AOPCandidate> two = {square(100, 100, 20), square(120, 100, 20)};
    EXPECT_EQ(AOP_LineDirection(two.data(), 2, w.view(), &direction), 1);
    EXPECT_EQ(direction, -1);

    const std::vector<AOPCandidate> row = {square(100, 100, 20), square(120, 100, 20), square(140, 100, 20)};
    ASSERT_EQ(AOP_LineDirection(row.data(), 3, w.view(), &direction), 0);
    EXPECT_EQ(direction, 0);

    // Cleared so that the 0 found for the row cannot pass for an answer here.
    direction = -1;
    const std::vector<AOPCandidate> column = {square(100, 100, 20), square(100, 130, 20), square(100, 160, 20)};
    ASSERT_EQ(AOP_LineDirection(column.data(), 3, w.view(), &direction), 0);
    EXPECT_EQ(direction, 90);

    // A page of three text lines, eight characters each, slanted rows keep 0.
    std::vector<AOPCandidate> lines;
    for (int32_t l = 0; l < 3; ++l)
        for (int32_t k = 0; k < 8; ++k)
            lines.push_back(square(60 + 26 * k, 100 + 60 * l, 20));
    direction = -1;
    ASSERT_EQ(AOP_LineDirection(lines.data(), int32_t(lines.size()), w.view(), &direction), 0);
    EXPECT_EQ(direction, 0);
    // The same page turned a quarter: columns.
    for (AOPCandidate &c : lines)
        c = square(c.centreY, c.centreX, 20);
    direction = -1;
    ASSERT_EQ(AOP_LineDirection(lines.data(), int32_t(lines.size()), w.view(), &direction), 0);
    EXPECT_EQ(direction, 90);
}

} // namespace
