// Histogram tools.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "primitives/histogram.h"

namespace {

using Hist = std::array<int32_t, 256>;

Hist triangle(int level, int32_t top, int32_t slope)
{
    Hist h{};
    for (int i = 0; i < 256; ++i) {
        const int32_t v = top - slope * std::abs(i - level);
        h[i] = v > 0 ? v : 0;
    }
    return h;
}

TEST(Histogram, SmoothingSpreadsOneBinOverFive)
{
    struct Case {
        int level;
        std::vector<std::pair<int, int32_t>> expected;
    };
    const Case cases[] = {
        {100, {{98, 1}, {99, 4}, {100, 6}, {101, 4}, {102, 1}}},
        {0, {{0, 6}, {1, 4}, {2, 1}}},
        {255, {{253, 1}, {254, 4}, {255, 6}}},
    };
    for (const Case &c : cases) {
        Hist h{};
        h[c.level] = 16;
        EXPECT_EQ(SmoothHistogram5(h.data()), 0);
        Hist expected{};
        for (auto [level, value] : c.expected)
            expected[level] = value;
        EXPECT_EQ(h, expected) << c.level;
    }
    // Results come from the input bins, not from bins already smoothed.
    Hist h{};
    h[10] = 160;
    h[11] = 160;
    SmoothHistogram5(h.data());
    EXPECT_EQ(h[10], (4 * 0 + 6 * 160 + 4 * 160) >> 4);
    EXPECT_EQ(h[11], (4 * 160 + 6 * 160) >> 4);
}

TEST(Histogram, AddingAccumulatesBinsAndTotal)
{
    Hist source{}, target{};
    source[3] = 5;
    source[200] = 7;
    int32_t total = 1;
    AddHistogram(source.data(), 12, target.data(), &total);
    AddHistogram(source.data(), 12, target.data(), &total);
    EXPECT_EQ(target[3], 10);
    EXPECT_EQ(target[200], 14);
    EXPECT_EQ(total, 25);
}

TEST(Histogram, OtsuSplitsBetweenClasses)
{
    std::vector<uint64_t> counts(11, 0);
    counts[0] = 10;
    counts[10] = 10;
    double lo = -1, hi = -1;
    EXPECT_EQ(OtsuThreshold(counts.data(), 11, &lo, &hi), 0);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 10.0);

    std::vector<uint64_t> single(11, 0);
    single[4] = 30;
    lo = hi = -1;
    EXPECT_EQ(OtsuThreshold(single.data(), 11, &lo, &hi), 0);
    EXPECT_EQ(lo, -1.0);
    EXPECT_EQ(hi, -1.0);
    EXPECT_EQ(OtsuThreshold(single.data(), 0, &lo, &hi), 0);

    // Two clusters 40..49 and 200..209: the threshold is the last bin of
    // the lower cluster (ties keep the earlier bin).
    std::vector<uint64_t> two(256, 0);
    for (int i = 40; i < 50; ++i)
        two[i] = 100;
    for (int i = 200; i < 210; ++i)
        two[i] = 100;
    EXPECT_EQ(OtsuThreshold(two.data(), 256, &lo, &hi), 49);
    EXPECT_DOUBLE_EQ(lo, 44.5);
    EXPECT_DOUBLE_EQ(hi, 204.5);
}

TEST(Histogram, PeakWidthOfATriangle)
{
    const Hist h = triangle(100, 1000, 50);
    int32_t symmetric = -1, right = -1, left = -1;
    GetHistogramPeakWidth(h.data(), 100000, &symmetric, &right, &left);
    EXPECT_EQ(right, 15);
    EXPECT_EQ(left, 16);
    EXPECT_EQ(symmetric, 1);

    // A lopsided peak: steep on the left, shallow on the right.
    Hist lop{};
    for (int i = 90; i <= 100; ++i)
        lop[i] = 1000 - 90 * (100 - i);
    for (int i = 101; i < 160; ++i)
        lop[i] = std::max(0, 1000 - 15 * (i - 100));
    GetHistogramPeakWidth(lop.data(), 100000, &symmetric, &right, &left);
    EXPECT_EQ(right, 49); // first level below 270: 1000 - 15 k < 270, k = 49
    EXPECT_EQ(left, 10);  // 1000 - 90 k < 270 at k = 9, plus one
    EXPECT_EQ(symmetric, 0);

    const Hist empty{};
    left = 42;
    GetHistogramPeakWidth(empty.data(), 100000, &symmetric, &right, &left);
    EXPECT_EQ(right, 255);
    EXPECT_EQ(left, 42);
}

TEST(Histogram, PeakShapeTests)
{
    struct Case {
        const char *name;
        Hist h;
        int32_t total;
        int32_t single, two;
    };
    // The two-peak test takes a main peak inside 46..139 with a big second
    // peak, or a main peak outside it whose second peak is below half.
    Hist pair{};
    const Hist a = triangle(100, 5000, 500), b = triangle(200, 4000, 400);
    for (int i = 0; i < 256; ++i)
        pair[i] = a[i] + b[i];
    Hist wide = triangle(128, 5000, 50);
    const Case cases[] = {
        {"one narrow peak outside 46..139", triangle(180, 5000, 500), 100000, 1, 1},
        {"one narrow peak inside 46..139", triangle(100, 5000, 500), 100000, 1, 0},
        {"two narrow peaks", pair, 100000, 0, 1},
        {"one wide peak", wide, 100000, 0, 0},
    };
    for (const Case &c : cases) {
        int32_t flag = -1;
        CheckSinglePeakHistogram(c.h.data(), c.total, &flag);
        EXPECT_EQ(flag, c.single) << c.name;
        flag = -1;
        CheckTwoPeakHistogram(c.h.data(), c.total, &flag);
        EXPECT_EQ(flag, c.two) << c.name;
    }
}

TEST(Histogram, TwoPeakWidthsWalkBothPeaks)
{
    Hist h{};
    const Hist a = triangle(60, 1000, 100), b = triangle(180, 1000, 100);
    for (int i = 0; i < 256; ++i)
        h[i] = a[i] + b[i];
    int32_t w1 = -1, w2 = -1;
    // floor 250: sides end where the count drops to 200 or less (L1) / below 250 (L2)
    TwoPeakWidths(h.data(), 100000, 60, 1000, 180, 1000, &w1, &w2);
    EXPECT_EQ(w1, 9 + 8); // left f = 8 (count 200) + 1, right f = 8
    EXPECT_EQ(w2, 9 + 8);
    // A level of 0 ends both its sides with width 0.
    w1 = w2 = -1;
    TwoPeakWidths(h.data(), 100000, 0, 1000, 180, 1000, &w1, &w2);
    EXPECT_EQ(w1, 0);
    EXPECT_EQ(w2, 17);
    // The right side of L1 ending beyond L2 counts 100.
    Hist plateau{};
    for (int i = 50; i <= 150; ++i)
        plateau[i] = 900;
    TwoPeakWidths(plateau.data(), 100000, 60, 1000, 100, 1000, &w1, &w2);
    EXPECT_EQ(w1, 12 + 100);
    EXPECT_EQ(w2, 100 + 51);
}

TEST(Histogram, RegionPeaks)
{
    std::vector<uint8_t> plane(20 * 10, 200);
    Hist h{};
    int32_t count = 0;
    RegionPeaks p{-1, -1, -1, -1};
    RegionHistogramPeaks(lv::ImageView{plane.data(), 20, 10, 20}, {2, 1, 11, 5}, h.data(), &count, &p);
    EXPECT_EQ(p.lightLevel, 200);
    EXPECT_EQ(p.lightCount, 50);
    EXPECT_EQ(p.darkLevel, 0);
    EXPECT_EQ(p.darkCount, 0);
    EXPECT_EQ(count, 50);
    EXPECT_EQ(h[200], 50);

    // Ties go to the level that reached the count last.
    const uint8_t row[4] = {10, 20, 20, 10};
    Hist h2{};
    count = 0;
    RegionHistogramPeaks(lv::ImageView{row, 4, 1, 4}, {0, 0, 3, 0}, h2.data(), &count, &p);
    EXPECT_EQ(p.darkLevel, 10);
    EXPECT_EQ(p.darkCount, 2);
    // No light pixel: the light peak is searched among the dark levels.
    std::vector<uint8_t> dark(100, 20);
    for (int k = 0; k < 10; ++k)
        dark[k] = 100;
    Hist h3{};
    count = 0;
    RegionHistogramPeaks(lv::ImageView{dark.data(), 100, 1, 100}, {0, 0, 99, 0}, h3.data(), &count, &p);
    EXPECT_EQ(p.darkLevel, 20);
    EXPECT_EQ(p.darkCount, 90);
    EXPECT_EQ(p.lightLevel, 100);
    EXPECT_EQ(p.lightCount, 10);
}

} // namespace
