// The per-block revision from variation data: blocks moved to their
// standard places, averaged lines inserted into blocks that came out small.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "families/repair.h"
#include "frame/settings.h"
#include "magnification_files.h"
#include "repair/geometry/block_revision.h"
#include "repair/geometry/magnification.h"

namespace {

constexpr int kSide = 500;

// A page whose value tells the column: x / 2.
std::vector<uint8_t> columnPage()
{
    std::vector<uint8_t> p(size_t(kSide) * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            p[size_t(y) * kSide + x] = uint8_t(x / 2);
    return p;
}

class BlockRevision : public ::testing::Test {
protected:
    // ADF data at 300 dpi: 3 x 3 blocks of the standard 100, measured `measured`.
    void load(int measured)
    {
        geotest::ChartData chart;
        chart.standard = 100;
        chart.measuredWidth = chart.measuredHeight = measured;
        geotest::writeChartData(lv::libraryFolder(), "FarneIMPD", chart);
        IM_Terminate();
        ASSERT_EQ(IM_Initialize(), 0);
    }
    void TearDown() override
    {
        IM_Terminate();
        std::filesystem::remove(lv::libraryFolder() + "FarneIMPD.ini");
        std::filesystem::remove(lv::libraryFolder() + "FarneIMPD300.ini");
    }
    long revise(const std::vector<uint8_t> &src, std::vector<uint8_t> &des)
    {
        const IMRevisionOriRequest rq{src.data(),  des.data(), 300, 100, 100, IMBlockGrid{3, 3, 9, kSide, kSide},
                                      IM_FEED_ADF, 0,          0,   300};
        return IM_Revision_OriImage(rq);
    }
};

TEST_F(BlockRevision, BlocksWithoutVariationAreCopiedInPlace)
{
    load(100);
    const std::vector<uint8_t> src = columnPage();
    std::vector<uint8_t> des(src.size(), 7);
    ASSERT_EQ(revise(src, des), 0);
    // The inner block (1, 1) sits at (200, 200), copied unchanged (its
    // corner mark too is covered by the copy).
    for (int y = 200; y < 300; y += 7)
        for (int x = 200; x < 300; x += 5)
            EXPECT_EQ(des[size_t(y) * kSide + x], src[size_t(y) * kSide + x]) << x << "," << y;
}

TEST_F(BlockRevision, SmallBlocksGetAveragedColumnsAtTheirInterval)
{
    load(98); // two columns and two rows short: M = ceil(100 / 3) = 34
    const std::vector<uint8_t> src = columnPage();
    std::vector<uint8_t> des(src.size(), 7);
    ASSERT_EQ(revise(src, des), 0);
    const int bx = 198, row = 198 + 10; // block (1, 1): corner (198, 198); output row 10 is a copied row
    const uint8_t *out = &des[size_t(row) * kSide + bx];
    const uint8_t *in = &src[size_t(row) * kSide + bx];
    EXPECT_EQ(out[32], in[32]);
    EXPECT_EQ(out[33], (in[32] + in[33]) >> 1); // inserted
    EXPECT_EQ(out[34], in[33]);
    EXPECT_EQ(out[66], (in[64] + in[65]) >> 1); // the second insertion
    EXPECT_EQ(out[99], in[97]);
}

TEST_F(BlockRevision, MissingDataIsRefused)
{
    IM_Terminate();
    const std::vector<uint8_t> src = columnPage();
    std::vector<uint8_t> des(src.size(), 7);
    EXPECT_EQ(revise(src, des), -4005);
    // More blocks asked for than the set holds: refused, nothing read past it.
    load(100);
    const IMRevisionOriRequest rq{src.data(),  des.data(), 300, 100, 100, IMBlockGrid{4, 4, 16, kSide, kSide},
                                  IM_FEED_ADF, 0,          0,   300};
    EXPECT_EQ(IM_Revision_OriImage(rq), -4005);
}

} // namespace
