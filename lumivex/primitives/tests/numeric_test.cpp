// Small numeric helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "lumivex/lumivex.h"
#include "primitives/numeric.h"

namespace {

// Pins down the small numeric helpers: sort comparators, trigonometry in degrees, centroids, line
// fits, and the tables for ratios and weights. The list functions walk linked nodes, which chain
// builds inside a vector, so that vector must outlive each use of the list. Failures come back as
// negative codes, while the centroid functions return the number of points on success. Table
// makers hand their arrays to the caller, who releases them with FreeMemory.
std::vector<PointListNode> chain(std::initializer_list<std::pair<int32_t, int32_t>> points)
{
    std::vector<PointListNode> nodes;
    for (auto [x, y] : points)
        nodes.push_back({x, y, nullptr});
    // Links are set only once all nodes are in, because a growing vector moves its elements and
    // would leave earlier pointers dangling. Writing k + 1 < size() also avoids wrapping below
    // zero for an empty list.
    for (size_t k = 0; k + 1 < nodes.size(); ++k)
        nodes[k].next = &nodes[k + 1];
    return nodes;
}

TEST(Numeric, ComparatorsNeverAnswerZero)
{
    struct Case {
        int32_t a, b, ascending, descending;
    };
    // Equal values answer 1 in both directions, so a result of 1 doesn't prove that the elements
    // differ.
    for (const Case &c : {Case{5, 5, 1, 1}, Case{4, 5, -1, 1}, Case{-3, 2, -1, 1}, Case{7, 2, 1, -1}}) {
        EXPECT_EQ(CompareI32Ascending(&c.a, &c.b), c.ascending) << c.a << " " << c.b;
        EXPECT_EQ(CompareI32Descending(&c.a, &c.b), c.descending) << c.a << " " << c.b;
    }
    const uint8_t u1 = 200, u2 = 3;
    EXPECT_EQ(CompareU8Ascending(&u1, &u2), 1);
    EXPECT_EQ(CompareU8Descending(&u1, &u2), -1);
    const double d1 = 1.5, d2 = 1.5, nan = std::nan("");
    EXPECT_EQ(CompareF64Ascending(&d1, &d2), 1);
    EXPECT_EQ(CompareF64Descending(&d1, &d2), 1);
    // Comparisons with NaN are false, and the answer is then -1, whether NaN comes first, as here,
    // or second, as in the next line.
    EXPECT_EQ(CompareF64Ascending(&nan, &d1), -1);
    EXPECT_EQ(CompareF64Descending(&d1, &nan), -1);
    std::vector<int32_t> values = {5, -1, 9, 5, 0};
    std::qsort(values.data(), values.size(), sizeof(int32_t), CompareI32Descending);
    EXPECT_EQ(values, (std::vector<int32_t>{9, 5, 5, 0, -1}));
    EXPECT_EQ(MaxOfThree(-4, 7, 2), 7);
    EXPECT_EQ(MinOfThree(-4, 7, 2), -4);
}

TEST(Numeric, DegreeTrigonometry)
{
    EXPECT_NEAR(SinDeg(30), 0.5, 1e-12);
    EXPECT_NEAR(CosDeg(60), 0.5, 1e-12);
    EXPECT_NEAR(TanDeg(45), 1.0, 1e-12);
    EXPECT_NEAR(SinDeg(-90), -1.0, 1e-12);
}

TEST(Numeric, Centroids)
{
    auto nodes = chain({{1, 1}, {2, 2}});
    int32_t ci[2] = {-9, -9};
    double cd[2] = {-9, -9};
    // The integer centroid drops the fraction: 3 / 2 gives 1, where the double version gives 1.5.
    EXPECT_EQ(PointListCentroidInt(nodes.data(), ci), 2);
    EXPECT_EQ(ci[0], 1);
    EXPECT_EQ(ci[1], 1);
    EXPECT_EQ(PointListCentroid(nodes.data(), cd), 2);
    EXPECT_EQ(cd[0], 1.5);
    EXPECT_EQ(cd[1], 1.5);
    auto negative = chain({{-3, 0}, {0, 0}});
    EXPECT_EQ(PointListCentroidInt(negative.data(), ci), 2);
    EXPECT_EQ(ci[0], -1); // toward zero
    EXPECT_EQ(PointListCentroid(nullptr, cd), -1013);
    EXPECT_EQ(PointListCentroidInt(nodes.data(), nullptr), -1013);

    // Coordinates lie flat as x, y pairs, and the count is in points: (0 + 4 + 8) / 3 = 4 and (0 +
    // 2 + 1) / 3 = 1.
    const int32_t points[] = {0, 0, 4, 2, 8, 1};
    EXPECT_EQ(PointArrayCentroid(points, 3, cd), 3);
    EXPECT_EQ(cd[0], 4.0);
    EXPECT_EQ(cd[1], 1.0);
    // The marker 42 shows that a count of zero leaves the output untouched.
    cd[0] = 42;
    EXPECT_EQ(PointArrayCentroid(points, 0, cd), -1007);
    EXPECT_EQ(cd[0], 42);
    EXPECT_EQ(PointArrayCentroid(nullptr, 3, cd), -1013);
}

TEST(Numeric, LineFits)
{
    struct Case {
        const char *name;
        std::vector<std::pair<int32_t, int32_t>> points;
        int32_t mode;
        int result;
        int32_t u, v, w;
        int64_t score;
    };
    // The fitted line is u * x + v * y + w = 0 in scaled integers. For y = 2x + 1, dividing
    // -65536, 32768, -32768 by 32768 gives -2x + y - 1 = 0. Mode 2 fits y on x, mode 1 fits x on
    // y, and mode 3 also takes vertical lines: 16384x - 65536 = 0 is x = 4. Equal points give no
    // direction and fail.
    const Case cases[] = {
        {"y on x", {{0, 1}, {1, 3}, {2, 5}}, 2, 0, -65536, 32768, -32768, 100},
        {"vertical in mode 3", {{4, 0}, {4, 7}, {4, 9}}, 3, 0, 16384, 0, -65536, 100},
        {"horizontal in mode 3", {{0, 3}, {5, 3}, {9, 3}}, 3, 0, 0, 16384, -49152, 100},
        {"x on y", {{1, 0}, {3, 1}, {5, 2}}, 1, 0, 32768, -65536, -32768, 100},
        {"two equal points", {{2, 2}, {2, 2}}, 3, -1, 0, 0, 0, 0},
        {"bad mode", {{0, 0}, {1, 1}}, 4, -1, 0, 0, 0, 0},
        {"one point", {{0, 0}}, 2, -1, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        std::vector<PointListNode> nodes;
        for (auto [x, y] : c.points)
            nodes.push_back({x, y, nullptr});
        for (size_t k = 0; k + 1 < nodes.size(); ++k)
            nodes[k].next = &nodes[k + 1];
        int32_t u = 0, v = 0, w = 0;
        int64_t score = 0;
        EXPECT_EQ(FitLineToPointList(nodes.data(), &u, &v, &w, c.mode, &score), c.result) << c.name;
        if (c.result != 0)
            continue;
        EXPECT_EQ(u, c.u) << c.name;
        EXPECT_EQ(v, c.v) << c.name;
        EXPECT_EQ(w, c.w) << c.name;
        EXPECT_EQ(score, c.score) << c.name;
    }
    // y = 1/3 misses the points by -1/3, 2/3, -1/3: mean square 2/9, score
    // (int)(100 - 10/9).
    auto noisy = chain({{0, 0}, {1, 1}, {2, 0}});
    int64_t score = 0;
    ASSERT_EQ(FitLineToPointList(noisy.data(), nullptr, nullptr, nullptr, 2, &score), 0);
    // The exact score is about 98.9, and the cast cuts it to 98 instead of rounding to 99.
    EXPECT_EQ(score, 98);
}

TEST(Numeric, RatioTables)
{
    int32_t *xf = nullptr, *yf = nullptr, *xs = nullptr, *ys = nullptr;
    int32_t numerator = 0, period = 0;
    ASSERT_EQ(MakeRatioTables(200, 300, &xf, &yf, &xs, &ys, &numerator, &period), 0);
    EXPECT_EQ(period, 3);
    EXPECT_EQ(numerator, 2);
    // Entry j describes position j * 2 / 3 as a whole step and a fraction in sixtieths. Position
    // 2/3 gives 0 and 40; position 4/3 gives 1 and 19, although an exact third would be 20, so
    // changing the arithmetic can shift entries. The y values are read one period apart, at j * 3.
    const int32_t steps[3] = {0, 0, 1}, fractions[3] = {0, 40, 19};
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(xs[j], steps[j]) << j;
        EXPECT_EQ(xf[j], fractions[j]) << j;
        EXPECT_EQ(ys[j * 3], steps[j]) << j;
        EXPECT_EQ(yf[j * 3], fractions[j]) << j;
    }
    for (int32_t *t : {xf, yf, xs, ys})
        FreeMemory(t);
    // The marker must survive both calls below. An unsupported ratio such as 250 to 300 returns
    // -4002, but 700 to 300 returns 0 with period 0, so a caller has to check the period as well
    // as the result.
    numerator = 77;
    EXPECT_EQ(MakeRatioTables(250, 300, &xf, &yf, &xs, &ys, &numerator, &period), -4002);
    xf = yf = xs = ys = nullptr;
    ASSERT_EQ(MakeRatioTables(700, 300, &xf, &yf, &xs, &ys, &numerator, &period), 0);
    EXPECT_EQ(period, 0);
    EXPECT_EQ(numerator, 77);
}

TEST(Numeric, WeightTables)
{
    const int32_t w1[4] = {1, 2, 3, 4}, w2[4] = {5, 6, 7, 8};
    int32_t **t1 = nullptr, **t2 = nullptr, **t3 = nullptr;
    ASSERT_EQ(MakeWeightTables(w1, w2, 2, &t1, &t2, &t3), 0);
    // For weight k and pixel value v, the tables hold w1[k] * v * 60, w2[k] * v * 60 and w1[k] *
    // w2[k] * v.
    EXPECT_EQ(t1[3][10], 4 * 10 * 60);
    EXPECT_EQ(t2[1][255], 6 * 60 * 255);
    EXPECT_EQ(t3[2][7], 3 * 7 * 7);
    EXPECT_EQ(t1[0][0], 0);
    for (int32_t **t : {t1, t2, t3}) {
        // Each of the 2 * 2 rows is its own allocation, so the rows go first, while the array that
        // points to them still exists.
        for (int k = 0; k < 4; ++k)
            FreeMemory(t[k]);
        FreeMemory(t);
    }
}

} // namespace
