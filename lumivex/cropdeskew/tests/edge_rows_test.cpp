// The document edge detector's row loops, portable and AVX2, against the
// rules written out per column: the vertical gradient with its floor, weak
// and strong limits, the horizontal one where the vertical finds nothing,
// and the backing marks with four far neighbours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cropdeskew/detection/edge_rows.h"
#include "noise_bytes.h"

namespace {

using lv::cdc::EdgeRowKernels;
using lv::cdc::GradeLimits;

// Grades one gradient pair. The floor looks at g alone, so a large g2 can't rescue a flat g. With
// limits {10, 20, 40}, g = 10 gives 0 whatever g2 is, g = 15 with g2 = 25 gives 0x80, g = 40 is
// still 0x80 and g = 41 gives 0x40.
uint8_t ruleGrade(int g, int g2, GradeLimits t)
{
    if (std::abs(g) <= t.floor)
        return 0;
    if (std::abs(g) > t.strong)
        return 0x40;
    return std::abs(g) > t.weak || std::abs(g2) > t.weak ? 0x80 : 0;
}

// The builds to hold against the rules: the portable one, and the AVX2 one
// where the processor has it.
std::vector<const EdgeRowKernels *> builds()
{
    std::vector<const EdgeRowKernels *> b{&lv::cdc::portableEdgeRows()};
    // A null table means no AVX2 build can run here; the loops below dereference each entry, so it
    // must stay out of the list.
    if (lv::cdc::avx2EdgeRows() != nullptr)
        b.push_back(lv::cdc::avx2EdgeRows());
    return b;
}

TEST(EdgeRows, TheAvx2BuildIsThereWhereTheProcessorHasAvx2)
{
    EXPECT_EQ(lv::cdc::avx2EdgeRows() != nullptr, __builtin_cpu_supports("avx2") != 0);
    // Compares addresses: the default choice must be the very table the tests below exercise.
    EXPECT_EQ(&lv::cdc::edgeRows(),
              lv::cdc::avx2EdgeRows() != nullptr ? lv::cdc::avx2EdgeRows() : &lv::cdc::portableEdgeRows());
}

// Columns from..to - 1 are graded. The rules read two columns to each side, so from is at least 2
// and to at most width - 2.
struct GradedCase {
    int32_t width, from, to;
    GradeLimits v, h;
    bool horizontal;
    int spread; // rows vary within 0..spread, so every limit is met
};

TEST(EdgeRows, GradedColumnsFollowTheRule)
{
    // A sum of three byte differences reaches at most 765. The 700/800/900 row can thus pass the
    // floor but never earn a mark, and 40000 is a strong limit no gradient meets. A floor of -5
    // stops nothing, so even g = 0 can be marked through g2. With 4/4/4, whatever passes the floor
    // is strong.
    const GradedCase cases[] = {
        {40, 2, 38, {10, 20, 40}, {12, 25, 50}, true, 60},
        {40, 2, 38, {10, 20, 40}, {12, 25, 50}, false, 60},
        {101, 5, 90, {0, 7, 30}, {0, 9, 35}, true, 255},
        {101, 2, 99, {30, 60, 200}, {25, 50, 180}, true, 255},
        {19, 2, 17, {-5, 3, 5}, {-5, 3, 5}, true, 8},
        {70, 18, 34, {4, 4, 4}, {4, 4, 4}, true, 20},
        {64, 2, 62, {700, 800, 900}, {700, 800, 900}, true, 255},
        {33, 2, 31, {0, 0, 40000}, {0, 0, 40000}, true, 255},
    };
    for (const EdgeRowKernels *build : builds()) {
        // Restarted for each build, so both grade identical rows.
        uint32_t seed = 3;
        for (const GradedCase &c : cases) {
            SCOPED_TRACE(testing::Message() << (build == &lv::cdc::portableEdgeRows() ? "portable" : "AVX2") << ", "
                                            << c.width << " columns, " << c.from << ".." << c.to);
            std::vector<uint8_t> rows[3];
            for (auto &r : rows) {
                r = croptest::noiseImage(size_t(c.width), seed++);
                for (auto &b : r)
                    b = uint8_t(b % (c.spread + 1));
            }
            const uint8_t *P = rows[0].data(), *R = rows[1].data(), *M = rows[2].data();
            std::vector<uint8_t> e = croptest::noiseImage(size_t(c.width), seed++);
            for (auto &b : e)
                b &= 0x31; // bits the row loops do not set stay
            // The row is graded in place; the copy keeps the bits that must survive and the
            // columns outside the range.
            const std::vector<uint8_t> before = e;
            build->gradedRow(P, R, M, e.data(), c.from, c.to, c.v, c.h, c.horizontal);
            for (int32_t x = 0; x < c.width; ++x) {
                uint8_t want = before[size_t(x)];
                if (x >= c.from && x < c.to) {
                    const auto d = [&](int32_t k) { return P[k] - M[k]; };
                    const uint8_t v = ruleGrade(d(x - 1) + d(x) + d(x + 1), d(x - 2) + d(x) + d(x + 2), c.v);
                    want |= v;
                    // The horizontal grade is a fallback: a weak vertical mark already suppresses
                    // it, even where the horizontal one would be strong.
                    if (v == 0 && c.horizontal) {
                        const auto s = [&](int32_t k) { return P[k] + R[k] + M[k]; };
                        want |= ruleGrade(s(x + 1) - s(x - 1), s(x + 2) - s(x - 2), c.h);
                    }
                }
                ASSERT_EQ(e[size_t(x)], want) << "column " << x;
            }
        }
    }
}

TEST(EdgeRows, BackingMarksNeedTheirPixelAndFourNeighboursFar)
{
    // Here the rule reads one column to each side, so from is at least 1 and to at most width - 1.
    struct Case {
        int32_t width, from, to;
        int backing, limit;
    };
    const Case cases[] = {{50, 1, 49, 30, 24}, {120, 7, 101, 128, 0}, {9, 1, 8, 255, 40}, {66, 3, 60, 0, 56}};
    for (const EdgeRowKernels *build : builds()) {
        uint32_t seed = 77;
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.width << " columns, backing " << c.backing);
            std::vector<uint8_t> rows[3];
            // The clamp matters at the ends: for backing 255 an offset of +8 gives 263, which
            // would wrap to 7 and turn a near pixel into a far one.
            for (auto &r : rows) {
                r = croptest::noiseImage(size_t(c.width), seed++);
                // About a third of the pixels near the backing level, the
                // rest anywhere.
                for (auto &b : r)
                    if (b % 3 == 0)
                        b = uint8_t(std::clamp(c.backing + int(b % 17) - 8, 0, 255));
            }
            const uint8_t *P = rows[0].data(), *R = rows[1].data(), *M = rows[2].data();
            std::vector<uint8_t> e(size_t(c.width), 0x01);
            build->backingRow(P, R, M, e.data(), c.from, c.to, c.backing, c.limit);
            int marked = 0;
            for (int32_t x = 0; x < c.width; ++x) {
                // A difference equal to the limit is still near: for backing 30 and limit 24, 54
                // is near and 55 is far.
                const auto far = [&](int v) { return std::abs(c.backing - v) > c.limit ? 1 : 0; };
                bool mark = false;
                if (x >= c.from && x < c.to) {
                    // Counts the eight neighbours only; R[x] is a separate condition, so four far
                    // neighbours around a near pixel leave no mark.
                    const int n = far(P[x - 1]) + far(P[x]) + far(P[x + 1]) + far(R[x - 1]) + far(R[x + 1]) +
                                  far(M[x - 1]) + far(M[x]) + far(M[x + 1]);
                    mark = far(R[x]) != 0 && n >= 4;
                }
                marked += mark ? 1 : 0;
                ASSERT_EQ(e[size_t(x)], mark ? 0x21 : 0x01) << "column " << x;
            }
            // Guards against noise that marks nothing, where a loop that does no work would pass
            // too.
            EXPECT_GT(marked, 0);
        }
    }
}

} // namespace
