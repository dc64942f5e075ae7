// Otsu's threshold of 32-bit counts, and the ascending comparator.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <random>
#include <vector>

#include "multidoc/histogram_threshold.h"
#include "multidoc/sort_order.h"

namespace {

// The plain definition: for every split t the between-class variance
// w0 w1 (m1 - m0)^2 over the total squared, the first largest.
int32_t otsuByDefinition(const std::vector<int32_t> &h)
{
    // Negative counts are clamped to 0 in the totals and again in the running sums, so both sides
    // agree on what an empty bin is.
    double n = 0, s = 0;
    for (size_t t = 0; t < h.size(); ++t)
        n += std::max(h[t], 0), s += double(t) * std::max(h[t], 0);
    double w0 = 0, s0 = 0, best = 0;
    int32_t at = 0;
    // The last bin is never tried as a split, since nothing would lie above it.
    for (size_t t = 0; t + 1 < h.size(); ++t) {
        w0 += std::max(h[t], 0), s0 += double(t) * std::max(h[t], 0);
        const double w1 = n - w0;
        // Either class being empty would divide by zero in the means below.
        if (w0 == 0 || w1 == 0)
            continue;
        // With 100 counts at bin 10 and 100 at bin 200, each split from 10 to 199 gives 100 * 100
        // * 190 * 190 / 40000 = 9025.
        const double v = w0 * w1 * (s0 / w0 - (s - s0) / w1) * (s0 / w0 - (s - s0) / w1) / (n * n);
        // A later split has to win by more than rounding error, so tied splits keep the lowest t;
        // a histogram with one filled bin never gets past 0 and answers 0.
        if (v > best * (1 + 1e-12))
            best = v, at = int32_t(t);
    }
    return at;
}

TEST(MultidocOtsu, ThresholdOfThirtyTwoBitCounts)
{
    // In the three-peak case the split at 20 scores 0.3 * 0.7 * 182.86^2, about 7022, and the one
    // at 100 scores 0.4 * 0.6 * 180^2 = 7776, so 100 wins.
    struct Case {
        const char *what;
        std::vector<std::pair<int, int32_t>> counts; // bin, count
        int32_t threshold;
    } const cases[] = {
        {"two peaks: the first of the tied splits", {{10, 100}, {200, 100}}, 10},
        {"neighbouring bins", {{0, 5}, {1, 5}}, 0},
        {"three peaks, the light one heaviest", {{20, 300}, {100, 100}, {220, 600}}, 100},
        {"one bin: no split", {{128, 1000}}, 0},
        {"empty", {}, 0},
        {"a negative count is an empty bin", {{10, 100}, {60, -100000}, {200, 100}}, 10},
        {"counts whose sum passes 32 bits", {{3, INT32_MAX}, {250, INT32_MAX}}, 3},
    };
    for (const Case &c : cases) {
        std::vector<int32_t> h(256, 0);
        for (const auto &[bin, count] : c.counts)
            h[size_t(bin)] = count;
        EXPECT_EQ(lv::mcd::otsuThreshold32(h.data(), 256), c.threshold) << c.what;
    }
    EXPECT_EQ(lv::mcd::otsuThreshold32(nullptr, 256), 0);
    // The bin is filled but the length is 0, so the answer must come from the length and not from
    // the data.
    const int32_t one[1] = {5};
    EXPECT_EQ(lv::mcd::otsuThreshold32(one, 0), 0);
}

// Drawn histograms (fixed seed) of two noisy classes agree with the
// definition worked out in doubles.
TEST(MultidocOtsu, AgreesWithTheDefinitionOnDrawnHistograms)
{
    std::mt19937 rng(20240611);
    for (int round = 0; round < 20; ++round) {
        std::vector<int32_t> h(256, 0);
        // The means close in from 40 and 180 in round 0 to 97 and 161 in round 19, so the classes
        // overlap more and more.
        std::normal_distribution<double> dark(40 + round * 3, 12), light(180 - round, 20);
        for (int i = 0; i < 3000; ++i) {
            const int a = int(dark(rng)), b = int(light(rng));
            if (a >= 0 && a < 256)
                ++h[size_t(a)];
            // The light class gets a draw counted only on even i, which makes it about half the
            // size of the dark one.
            if (i % 2 == 0 && b >= 0 && b < 256)
                ++h[size_t(b)];
        }
        EXPECT_EQ(lv::mcd::otsuThreshold32(h.data(), 256), otsuByDefinition(h)) << "round " << round;
    }
}

TEST(MultidocSortOrder, Int32AscendingIsThreeWayAndSafeAtTheExtremes)
{
    // The orders are compared exactly, not by sign. A comparator that subtracts would fail here:
    // INT32_MIN - 1 does not fit in 32 bits.
    struct Case {
        int32_t a, b;
        int order;
    } const cases[] = {{1, 2, -1},
                       {2, 1, 1},
                       {7, 7, 0},
                       {INT32_MIN, INT32_MAX, -1},
                       {INT32_MAX, INT32_MIN, 1},
                       {INT32_MIN, 1, -1},
                       {-1, 0, -1},
                       {INT32_MIN, INT32_MIN, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(lv::mcd::compareInt32Ascending(&c.a, &c.b), c.order) << c.a << " vs " << c.b;
    // The repeated 5 and -3 reach the equal branch; qsort may swap equals, but equal integers look
    // the same, so the result still matches std::sort.
    std::vector<int32_t> v = {5, INT32_MAX, -3, 0, INT32_MIN, 5, -3, 1000000, INT32_MIN + 1};
    std::vector<int32_t> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    std::qsort(v.data(), v.size(), sizeof(int32_t), lv::mcd::compareInt32Ascending);
    EXPECT_EQ(v, sorted);
}

} // namespace
