// Quantisation tables, restart intervals, version text and result codes of
// the driver's JFIF writer.

#include "jfif/JFIFWriter.h"
#include "zvlld/zvstatus.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using namespace zvlld;

namespace {

using Row = std::array<uint8_t, 8>;
// Copies the eight bytes into a std::array because EXPECT_EQ then compares them by value; two raw
// pointers would be compared as addresses.
Row FirstRow(const uint8_t *table)
{
    Row r;
    std::memcpy(r.data(), table, 8);
    return r;
}

TEST(ZVJFIFTables, LevelTablesScaleWithTheDocument)
{
    uint8_t luma[64], chroma[64];
    ASSERT_EQ(1, ZVJFIFGetQuantTb(2, 3, 1, 2480, 3508, luma, chroma));
    // Against the base row 16, 11, 10 ... 61 further down, 61 shrinks to 13 (about 0.21), but 10
    // gives 4 rather than 2: small entries stop at 4.
    EXPECT_EQ((Row{4, 4, 4, 4, 5, 9, 11, 13}), FirstRow(luma));
    EXPECT_EQ((Row{4, 4, 5, 10, 21, 21, 21, 21}), FirstRow(chroma));
    // A large document at level 1 (250000 blocks): the factor (0.81) is
    // held at 1, so the tables are the Annex K bases.
    ASSERT_EQ(1, ZVJFIFGetQuantTb(1, 1, 0, 4000, 4000, luma, chroma));
    EXPECT_EQ((Row{16, 11, 10, 16, 24, 40, 51, 61}), FirstRow(luma));
    EXPECT_EQ((Row{17, 18, 24, 47, 99, 99, 99, 99}), FirstRow(chroma));
}

TEST(ZVJFIFTables, LevelTablesRefuseWhatTheyCannotBuild)
{
    uint8_t luma[64], chroma[64];
    // The tables stay uninitialised here because only the return codes are read. The refusals
    // cover the leading pair 2, 2, a third argument of 4, and either table pointer being null.
    EXPECT_EQ(-1, ZVJFIFGetQuantTb(2, 2, 0, 100, 100, luma, chroma));
    EXPECT_EQ(-1, ZVJFIFGetQuantTb(2, 3, 4, 100, 100, luma, chroma));
    EXPECT_EQ(-1, ZVJFIFGetQuantTb(2, 3, 0, 100, 100, luma, nullptr));
    EXPECT_EQ(-1, ZVJFIFGetQuantTbQuality(50, 0, 3, nullptr, chroma));
}

TEST(ZVJFIFTables, QualityTables)
{
    uint8_t luma[64], chroma[64];
    ASSERT_EQ(1, ZVJFIFGetQuantTbQuality(50, 0, 3, luma, chroma));
    EXPECT_EQ((Row{4, 4, 4, 4, 5, 8, 11, 13}), FirstRow(luma));
    // The lower bound of 4 has to hold for all 64 entries, not just the row compared above.
    for (uint8_t v : luma) {
        EXPECT_GE(v, 4);
    }
}

struct DriCase {
    int sampling, bits, width, strip;
    int result;
    // Expected output value, checked on refusals too: 0 for results -1 and -3, but the oversized
    // count itself for -8.
    int32_t dri;
};

class ZVJFIFDri : public ::testing::TestWithParam<DriCase> {};

TEST_P(ZVJFIFDri, CountsTheMcusOfAStrip)
{
    const DriCase &c = GetParam();
    // 77 matches no expected count, so a call that left the output untouched would fail even in
    // the refused cases.
    int32_t dri = 77;
    EXPECT_EQ(c.result, ZVJFIFGetDRI(c.sampling, c.bits, c.width, c.strip, &dri));
    EXPECT_EQ(c.dri, dri);
}

// Sampling 3 has 16x16 MCUs: 2480 / 16 = 155 across times 128 / 16 = 8 rows gives 1240, while 120
// lines are not whole rows. Partial columns round up: width 20 gives 2 MCUs of 16 or 3 of 8. The
// last count, 128000, exceeds the 16-bit restart interval.
INSTANTIATE_TEST_SUITE_P(Cases, ZVJFIFDri,
                         ::testing::Values(DriCase{3, 24, 2480, 128, 1, 1240}, DriCase{3, 24, 2480, 120, -1, 0},
                                           DriCase{0, 8, 2480, 120, 1, 15 * 310}, DriCase{1, 24, 20, 8, 1, 2},
                                           DriCase{2, 24, 20, 16, 1, 3}, DriCase{0, 1, 2480, 128, -3, 0},
                                           DriCase{0, 16, 2480, 128, -1, 0}, DriCase{5, 24, 2480, 128, -1, 0},
                                           DriCase{0, 8, 0, 128, -1, 0}, DriCase{0, 8, 8000, 1024, -8, 1000 * 128}));

TEST(ZVJFIFTables, VersionTextIsCutToTheBuffer)
{
    char text[8];
    // The fill exposes any byte written past the given size.
    std::memset(text, 'x', sizeof text);
    // The result is the full text length, 6, even though only three characters fit and no
    // terminator is added.
    EXPECT_EQ(6, ZVJFIFGetVersion(3, text));
    EXPECT_EQ(0, std::memcmp(text, "1.4", 3));
    EXPECT_EQ('x', text[3]);
    EXPECT_EQ(6, ZVJFIFGetVersion(8, text));
    EXPECT_STREQ("1.48.0", text);
    EXPECT_EQ(0, ZVJFIFGetVersion(0, text));
    EXPECT_EQ(0, ZVJFIFGetVersion(8, nullptr));
}

TEST(ZVJFIFTables, WriterResultsMapToDriverCodes)
{
    // Several writer errors share one driver code, so the mapping cannot be reversed. The unlisted
    // -9 yields 0, just as success (1) does.
    const std::pair<int, int32_t> rows[] = {{-8, -UVAR_PARAMETER_CHECK_ERROR},
                                            {-7, -UVAR_UNKNOW_ERROR},
                                            {-6, -UVAR_ALLOCATE_MEMORY_FAILED},
                                            {-5, -UVAR_ALLOCATE_MEMORY_FAILED},
                                            {-4, -UVAR_UNKNOW_ERROR},
                                            {-3, -UVAR_PARAMETER_CHECK_ERROR},
                                            {-2, -UVAR_UNKNOW_ERROR},
                                            {-1, -UVAR_PARAMETER_CHECK_ERROR},
                                            {1, 0},
                                            {-9, 0}};
    for (auto [error, code] : rows)
        EXPECT_EQ(code, AnalyzeZVJFIFWriterErr(error)) << error;
}

} // namespace
