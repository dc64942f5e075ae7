// Argument and answer rules of the detection entry and the pipeline.
#include "orientation/entry_rules.h"

#include <gtest/gtest.h>

namespace {

bool same(const AOPRect &a, const AOPRect &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(EntryRules, DepthsAndTheirLowByte)
{
    // Only the low byte counts: 280 - 256 = 24 gives format 4, and 257 leaves 1. Depths without a
    // format, such as 2 and 16, give 0.
    const struct {
        long bpp;
        int32_t format;
    } cases[] = {{1, 1}, {8, 2}, {24, 4}, {32, 8}, {16, 0}, {280, 4}, {256 + 1, 1}, {0, 0}, {2, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(AOFormatOfDepth(c.bpp), c.format) << c.bpp;
}

TEST(EntryRules, ModesMapToPipelineModesAndRectangles)
{
    // Rectangles include their right and bottom edges, so a page of 100 x 200 ends at 99 and 199.
    const AOPRect area{10, 20, 30, 40}, whole{0, 0, 99, 199}, none{0, 0, 0, 0};
    // Modes 2 and 3 take the area as inclusion; 4 and 5 keep the whole page and take it as
    // exclusion. Mode 6 becomes 8, and the values outside 1 to 6 tried here fall back to 0 with
    // the area ignored.
    const struct {
        long aoMode;
        int32_t mode;
        AOPRect inclusion, exclusion;
    } cases[] = {{1, 1, whole, none}, {2, 2, area, none}, {3, 3, area, none}, {4, 4, whole, area},
                 {5, 5, whole, area}, {6, 8, whole, none}, {0, 0, whole, none}, {7, 0, whole, none},
                 {-1, 0, whole, none}};
    for (const auto &c : cases) {
        const AOModeRequest r = AOModeToPipeline(c.aoMode, 100, 200, area);
        EXPECT_EQ(r.mode, c.mode) << c.aoMode;
        EXPECT_TRUE(same(r.inclusion, c.inclusion)) << c.aoMode;
        EXPECT_TRUE(same(r.exclusion, c.exclusion)) << c.aoMode;
    }
}

TEST(EntryRules, DegreesToAngleCodes)
{
    // Codes are degrees times 128. Type 0 snaps to a quarter turn, with 45 already going up to 90
    // and 315 wrapping to 0. Type 1 keeps the exact degree, 271 * 128 = 34688, but answers -1 for
    // 0.
    const struct {
        double degree;
        long type;
        int64_t code;
    } cases[] = {{0, 0, 0},       {44, 0, 0},      {45, 0, 11520},  {134, 0, 11520}, {135, 0, 23040},
                 {224, 0, 23040}, {225, 0, 34560}, {314, 0, 34560}, {315, 0, 0},     {359, 0, 0},
                 {360, 0, -1},    {-1, 0, -1},     {0, 1, -1},      {90, 1, 11520},  {271, 1, 34688},
                 {-1, 1, -1},     {90, 7, 11520}};
    for (const auto &c : cases)
        EXPECT_EQ(AODegreeToAngleCode(c.degree, c.type), c.code) << c.degree << " type " << c.type;
}

TEST(EntryRules, RectangleRepairs)
{
    // Left beyond right: the full width; a valid vertical extent stays.
    EXPECT_TRUE(same(AOP_RepairInclusion(2, {500, 10, 100, 50}, 1000, 800), {0, 10, 999, 50}));
    // Each edge outside the page is pulled back to it, while the valid top of 10 stays.
    EXPECT_TRUE(same(AOP_RepairInclusion(2, {-5, 10, 5000, 900}, 1000, 800), {0, 10, 999, 799}));
    // Mode 0 takes no area, so even a valid rectangle is replaced by the whole page.
    EXPECT_TRUE(same(AOP_RepairInclusion(0, {1, 2, 3, 4}, 1000, 800), {0, 0, 999, 799}));
    EXPECT_TRUE(same(AOP_RepairExclusion(4, {7, 8, 7, 9}), {7, 8, 7, 9})) << "a one-column exclusion stays";
    // An inverted exclusion becomes empty, whereas an inverted inclusion widens to the page.
    EXPECT_TRUE(same(AOP_RepairExclusion(4, {9, 8, 7, 2}), {0, 0, 0, 0}));
    EXPECT_TRUE(same(AOP_RepairExclusion(3, {1, 2, 3, 4}), {0, 0, 0, 0}));
}

} // namespace
