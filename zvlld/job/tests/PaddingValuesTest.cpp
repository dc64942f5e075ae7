// Padding colours from the background the scanner reported and from the
// client's gamma tables.

#include "job/PaddingValues.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace zvlld;

namespace {

using Six = std::array<uint8_t, 6>;

// In `expected` the first three bytes belong to the front and the last three to the rear, one per
// plane. Planes and sides that are not there are 0.
struct BackgroundCase {
    const char *name;
    uint32_t width, planes;
    bool twoSides;
    uint8_t middle, edge; // bytes inside / outside the averaged middle half
    Six expected;
};

class PaddingBackground : public ::testing::TestWithParam<BackgroundCase> {};

// Each side is laid out plane after plane, `width` bytes each. The bytes outside the middle half
// get a different value, so an average that reaches too far comes out wrong.
TEST_P(PaddingBackground, AveragesTheMiddleHalfOfEachBlock)
{
    const BackgroundCase &c = GetParam();
    std::vector<uint8_t> front(c.width * c.planes), rear(c.width * c.planes);
    for (uint32_t p = 0; p < c.planes; ++p)
        for (uint32_t i = 0; i < c.width; ++i) {
            // Rounding down at both ends makes the middle part larger than half for odd sizes:
            // width 10 averages bytes 2 to 7, width 6 bytes 1 to 4, and width 1 its only byte.
            bool inside = i >= c.width / 4 && i < c.width - c.width / 4;
            // Every front plane gets its own value (250, 249, 248), so mixed-up planes show. The
            // rear has half the level, so mixed-up sides show too.
            front[p * c.width + i] = static_cast<uint8_t>(inside ? c.middle - p : c.edge);
            rear[p * c.width + i] = static_cast<uint8_t>(inside ? c.middle / 2 : c.edge);
        }
    Six padding{};
    ASSERT_TRUE(
        PaddingFromBackground(front.data(), c.twoSides ? rear.data() : nullptr, c.width, c.planes, padding.data()));
    EXPECT_EQ(c.expected, padding);
}

// For width 6 the sum is 4 x 255. Dividing it by width / 2 = 3 would give 340, which does not fit
// a byte, and for width 1 that divisor would be 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, PaddingBackground,
    ::testing::Values(BackgroundCase{"gray_width_400", 400, 1, false, 200, 0, {200, 0, 0, 0, 0, 0}},
                      // Widths that are not a multiple of 4 still pad white as white.
                      BackgroundCase{"white_width_6", 6, 1, false, 255, 0, {255, 0, 0, 0, 0, 0}},
                      BackgroundCase{"white_width_1", 1, 1, false, 255, 0, {255, 0, 0, 0, 0, 0}},
                      BackgroundCase{"colour_duplex", 10, 3, true, 250, 7, {250, 249, 248, 125, 125, 125}}),
    [](const auto &info) { return std::string(info.param.name); });

// With nothing to average the function returns false and leaves the caller's padding as it was.
TEST(PaddingValues, ZeroWidthHasNoBackground)
{
    Six padding{1, 2, 3, 4, 5, 6};
    uint8_t dummy = 0;
    EXPECT_FALSE(PaddingFromBackground(&dummy, nullptr, 0, 1, padding.data()));
    EXPECT_EQ((Six{1, 2, 3, 4, 5, 6}), padding);
}

struct GammaCase {
    const char *name;
    uint32_t size, scanMode;
    uint8_t filter;
    bool invert;
    uint8_t red, green, blue; // values at the level offset of each table
    Six expected;
};

// The tables come as four of equal size in one buffer. The first keeps its filler here; the other
// three are red, green and blue.
class PaddingGamma : public ::testing::TestWithParam<GammaCase> {};

TEST_P(PaddingGamma, ReadsTheLevelOfTheClientTables)
{
    const GammaCase &c = GetParam();
    std::vector<uint8_t> tables(c.size, 0x11);
    // 1024 bytes make tables of 256 entries with the level at 220; 2048 bytes make tables of 512
    // with the level at 440.
    const uint32_t table = c.size / 4, level = table == 256 ? 220 : 440;
    const uint8_t at[3] = {c.red, c.green, c.blue};
    for (int t = 1; t <= 3; ++t) {
        tables[t * table + level] = at[t - 1];
        // In the large tables offset 220 holds the value plus one, so the result tells which
        // offset was read: gray gives 90 from 440, colour gives 201 from 220. In the small tables
        // both offsets are the same, and adding 0 keeps the value.
        tables[t * table + 220] = static_cast<uint8_t>(at[t - 1] + (level == 220 ? 0 : 1));
    }
    // No case expects a 9, so all six bytes must be written, zeros included.
    Six padding{9, 9, 9, 9, 9, 9};
    PaddingFromGamma(tables.data(), c.size, c.scanMode, c.filter, c.invert, padding.data());
    EXPECT_EQ(c.expected, padding);
}

// Front and rear get the same three bytes. Filter 1 takes red and 2 green; bilevel modes turn the
// gray level into 0 or 0xFF, and mode 6 adds the neutral chroma 0x80.
INSTANTIATE_TEST_SUITE_P(
    Cases, PaddingGamma,
    ::testing::Values(GammaCase{"gray_weighted", 1024, 2, 0, false, 200, 210, 230, {215, 0, 0, 215, 0, 0}},
                      GammaCase{"gray_filter_green", 1024, 2, 2, false, 200, 210, 230, {210, 0, 0, 210, 0, 0}},
                      GammaCase{"gray_16_bit_tables", 2048, 2, 1, false, 90, 210, 230, {90, 0, 0, 90, 0, 0}},
                      GammaCase{"lineart_light", 1024, 0, 0, false, 200, 210, 230, {0, 0, 0, 0, 0, 0}},
                      GammaCase{"lineart_light_inverted", 1024, 0, 0, true, 200, 210, 230, {0xFF, 0, 0, 0xFF, 0, 0}},
                      GammaCase{"halftone_dark", 1024, 3, 0, false, 100, 100, 100, {0xFF, 0, 0, 0xFF, 0, 0}},
                      GammaCase{"colour", 1024, 4, 0, false, 200, 210, 230, {200, 210, 230, 200, 210, 230}},
                      GammaCase{
                          "colour_16_bit_reads_220", 2048, 4, 0, false, 200, 210, 230, {201, 211, 231, 201, 211, 231}},
                      GammaCase{"ycc_gray", 1024, 6, 0, false, 200, 210, 230, {215, 0x80, 0x80, 215, 0x80, 0x80}},
                      GammaCase{"other_modes", 1024, 7, 0, false, 200, 210, 230, {0, 0, 0, 0, 0, 0}}),
    [](const auto &info) { return std::string(info.param.name); });

struct EopCase {
    const char *name;
    uint32_t scanMode, bits, length;
    std::vector<uint8_t> expected; // the rest of the 8-byte buffer stays 0xAA
};

class PaddingEop : public ::testing::TestWithParam<EopCase> {};

// The 0xAA bytes after the expected part show a write that goes too far. With 16-bit samples only
// whole units are written: 5 bytes of gray fill 4, and 8 bytes of 48-bit colour fill 6. The 24-bit
// case fills all 7 bytes, ending inside a pixel.
TEST_P(PaddingEop, FillsTheRestOfThePageByMode)
{
    const EopCase &c = GetParam();
    std::vector<uint8_t> buffer(8, 0xAA);
    const uint8_t colour[3] = {200, 100, 50};
    EOPPadding(buffer.data(), c.length, colour, c.scanMode, c.bits);
    EXPECT_EQ(c.expected, buffer);
}

INSTANTIATE_TEST_SUITE_P(Modes, PaddingEop,
                         ::testing::Values(EopCase{"gray_8", 2, 8, 3, {200, 200, 200, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
                                           // 16-bit samples of the same level: 200 x 257.
                                           EopCase{"gray_16", 2, 16, 5, {200, 200, 200, 200, 0xAA, 0xAA, 0xAA, 0xAA}},
                                           EopCase{"colour_24", 4, 24, 7, {200, 100, 50, 200, 100, 50, 200, 0xAA}},
                                           EopCase{"colour_48", 4, 48, 8, {200, 200, 100, 100, 50, 50, 0xAA, 0xAA}},
                                           EopCase{"lineart", 0, 1, 2, {200, 200, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
