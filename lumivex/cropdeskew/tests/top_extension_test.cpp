// Lines kept across strips.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cropdeskew/detection/top_extension.h"

namespace {

// Checks which lines of a strip are kept for the next one, for the image and its infrared
// companion, and how many are used at a given angle. Each line is filled with its own index, so a
// kept buffer's first and last bytes tell which lines were copied. The row pointers point into px,
// which must not be resized, and a copied Lines would still point into the original.
struct Lines {
    std::vector<uint8_t> px;
    std::vector<const uint8_t *> rows;
    Lines(int32_t bpl, int32_t n) : px(size_t(bpl * n))
    {
        for (int32_t y = 0; y < n; ++y) {
            std::fill(px.begin() + y * bpl, px.begin() + (y + 1) * bpl, uint8_t(y));
            rows.push_back(&px[size_t(y * bpl)]);
        }
    }
};

TEST(TopExtension, LinesUsedGrowWithTheLastAngle)
{
    // The sign of the angle makes no difference, and fractions are rounded: 60 percent of 3 lines
    // is 1.8, expected as 2.
    struct Case {
        int32_t lines;
        double angle;
        int32_t used;
    } cases[] = {{100, 0.0, 60}, {100, 45.0, 100}, {100, -45.0, 100}, {100, 10.0, 67},
                 {0, 10.0, 0},   {-5, 0.0, 0},     {3, 0.0, 2}};
    for (const Case &c : cases)
        EXPECT_EQ(lv::cdc::topExLinesUsed(c.lines, c.angle), c.used) << c.lines << " at " << c.angle;
}

TEST(TopExtension, KeepsAQuarterOfTheWidthFromTheStripsEnd)
{
    Lines strip(12, 40);
    CDCInputInfo side;
    ASSERT_EQ(cdcSetTopExImageNext(&side, strip.rows.data(), 40, 40, 12, nullptr, 0), 1);
    // A width of 40 gives 40 / 4 = 10 lines, at 12 bytes each 120 bytes.
    ASSERT_EQ(side.topExNext[0].lines, 10);
    EXPECT_EQ(side.topExNext[0].image.size(), 120u);
    EXPECT_EQ(side.topExNext[0].image.front(), 30) << "lines 30 to 39";
    EXPECT_EQ(side.topExNext[0].image.back(), 39);
    // A quarter of 400 would be 100 lines, but the strip has 40.
    ASSERT_EQ(cdcSetTopExImageNext(&side, strip.rows.data(), 400, 40, 12, nullptr, 0), 1);
    EXPECT_EQ(side.topExNext[0].lines, 40) << "never more lines than the strip has";
    // The side still holds 40 lines here, so this also shows that they are dropped.
    side.nIsPageMode = 1;
    ASSERT_EQ(cdcSetTopExImageNext(&side, strip.rows.data(), 40, 40, 12, nullptr, 0), 1);
    EXPECT_EQ(side.topExNext[0].lines, 0) << "page mode keeps nothing";
    EXPECT_TRUE(side.topExNext[0].image.empty());
}

TEST(TopExtension, InfraredLinesFollowTheirImage)
{
    Lines strip(12, 40);
    std::vector<uint8_t> ir(40 * 5);
    // Starting at 100 keeps infrared values apart from image values, which end at 39.
    for (size_t i = 0; i < ir.size(); ++i)
        ir[i] = uint8_t(i / 5 + 100);
    CDCInputInfo side;
    side.nDoHasIRImage[0] = 1;
    // A side marked as having infrared refuses a call without infrared data.
    EXPECT_EQ(cdcSetTopExImageNext(&side, strip.rows.data(), 40, 40, 12, nullptr, 0), -2);
    ASSERT_EQ(cdcSetTopExImageNext(&side, strip.rows.data(), 40, 40, 12, ir.data(), 5), 1);
    ASSERT_EQ(side.topExNext[0].ir.size(), 50u);
    EXPECT_EQ(side.topExNext[0].ir.front(), 130);
    EXPECT_EQ(side.topExNext[0].ir.back(), 139);
}

TEST(TopExtension, TopImageKeepsAllLinesAndNoLinesReleases)
{
    Lines lines(8, 6);
    CDCInputInfo side;
    ASSERT_EQ(cdcSetTopImageNext(&side, lines.rows.data(), 6, 8, nullptr, 0), 1);
    EXPECT_EQ(side.topImageNext[0].lines, 6);
    EXPECT_EQ(side.topImageNext[0].image.size(), 48u);
    // Byte 47 is the last of 6 lines of 8 bytes, so it holds index 5.
    EXPECT_EQ(side.topImageNext[0].image[47], 5);
    ASSERT_EQ(cdcSetTopImageNext(&side, nullptr, 0, 8, nullptr, 0), 1);
    EXPECT_EQ(side.topImageNext[0].lines, 0);
    EXPECT_TRUE(side.topImageNext[0].image.empty());
}

} // namespace
