// Two-line straightening on generated zones: leaning character columns
// become upright, a zone without pairs keeps its geometry, bad rows are
// refused with the images untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "recognition/mrd_straighten.h"

namespace {

constexpr int kW = 240, kH = 100;
constexpr int kTop[2] = {10, 60}, kBottom[2] = {30, 80};

struct Zone {
    std::vector<uint8_t> gap, gray, bilevel;
    Zone() : gap(kW * kH, 0), gray(kW * kH, 255), bilevel(kW * kH, 0) {}
    // The gap map of both lines from the bilevel image's ink.
    void mapGaps()
    {
        for (int l = 0; l < 2; ++l)
            for (int x = 0; x < kW; ++x) {
                bool ink = false;
                for (int y = kTop[l]; y <= kBottom[l]; ++y)
                    ink = ink || bilevel[size_t(y * kW + x)] != 0;
                for (int y = kTop[l]; y <= kBottom[l]; ++y)
                    gap[size_t(y * kW + x)] = ink ? 0 : 0x80;
            }
    }
};

// Centres of the ink runs of one row of the bilevel image.
std::vector<double> inkCentres(const std::vector<uint8_t> &bilevel, int y)
{
    std::vector<double> out;
    int start = -1;
    for (int x = 0; x <= kW; ++x) {
        bool ink = x < kW && bilevel[size_t(y * kW + x)] != 0;
        if (ink && start < 0)
            start = x;
        if (!ink && start >= 0) {
            out.push_back((start + x - 1) * 0.5);
            start = -1;
        }
    }
    return out;
}

TEST(ZoneStraightening, LeaningColumnsBecomeUpright)
{
    Zone z;
    // Bars seven columns wide, one pitch of 20 apart, leaning one column
    // per 25 rows, on both lines' rows.
    for (int l = 0; l < 2; ++l)
        for (int y = kTop[l]; y <= kBottom[l]; ++y)
            for (int k = 0; k < 9; ++k) {
                double centre = 30 + 20 * k + (y - 45) / 25.0;
                for (int x = 0; x < kW; ++x)
                    if (std::fabs(x - centre) <= 3.0) {
                        z.bilevel[size_t(y * kW + x)] = 255;
                        z.gray[size_t(y * kW + x)] = 0;
                    }
            }
    z.mapGaps();
    ASSERT_EQ(MRDStraightenLines(z.gap.data(), z.gray.data(), z.bilevel.data(), kW, kH, kTop[0], kBottom[0], kTop[1],
                                 kBottom[1]),
              0);
    // Before: the top and bottom rows' bars stand about 2.8 columns apart.
    std::vector<double> first = inkCentres(z.bilevel, kTop[0]);
    ASSERT_GE(first.size(), 7u);
    for (int y : {kTop[0] + 5, kBottom[0], kTop[1], kBottom[1]}) {
        std::vector<double> row = inkCentres(z.bilevel, y);
        ASSERT_EQ(row.size(), first.size()) << "row " << y;
        // The bars between the first and the last axis are upright.
        for (size_t k = 1; k + 1 < row.size(); ++k)
            EXPECT_NEAR(row[k], first[k], 1.0) << "bar " << k << " row " << y;
    }
    // The gap map follows the straightened ink.
    for (int x = 0; x < kW; ++x) {
        bool ink = false;
        for (int y = kTop[1]; y <= kBottom[1]; ++y)
            ink = ink || z.bilevel[size_t(y * kW + x)] != 0;
        EXPECT_EQ(z.gap[size_t(kTop[1] * kW + x)], ink ? 0 : 0x80) << x;
        EXPECT_EQ(z.gap[size_t(45 * kW + x)], 0) << "between the lines";
    }
}

TEST(ZoneStraightening, WithoutPairsTheGeometryStays)
{
    Zone z;
    std::mt19937 rng(20145);
    for (size_t i = 0; i < z.gray.size(); ++i) {
        z.gray[i] = uint8_t(rng());
        z.bilevel[i] = rng() % 3 == 0 ? 255 : 0;
    }
    // No ink along either middle row: no runs, no pairs.
    std::fill(z.gap.begin(), z.gap.end(), 0x80);
    Zone before = z;
    ASSERT_EQ(MRDStraightenLines(z.gap.data(), z.gray.data(), z.bilevel.data(), kW, kH, kTop[0], kBottom[0], kTop[1],
                                 kBottom[1]),
              0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW - 1; ++x) {
            size_t i = size_t(y * kW + x);
            ASSERT_EQ(z.gray[i], before.gray[i]) << x << "," << y;
            ASSERT_EQ(z.bilevel[i], before.bilevel[i]) << x << "," << y;
        }
}

TEST(ZoneStraightening, RowsOutsideTheImagesAreRefused)
{
    Zone z;
    z.bilevel[5] = 255;
    Zone before = z;
    struct Case {
        int top1, bottom1, top2, bottom2;
    } cases[] = {{-1, 30, 60, 80}, {10, 30, 60, kH}, {30, 10, 60, 80}};
    for (const Case &c : cases) {
        EXPECT_EQ(MRDStraightenLines(z.gap.data(), z.gray.data(), z.bilevel.data(), kW, kH, c.top1, c.bottom1, c.top2,
                                     c.bottom2),
                  -4002);
        EXPECT_EQ(z.bilevel, before.bilevel);
        EXPECT_EQ(z.gap, before.gap);
    }
}

} // namespace
