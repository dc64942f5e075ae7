// The corridor walk's search for its next stop: the vector build against
// the portable one, and both against the windows' definition.
#include "orientation/corridor_scan.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "primitives/processor_kernels.h"

namespace {

bool stopsAt(int32_t x, int32_t y, const AOCorridorWindow &w)
{
    const bool inPoint = x > w.pointLowX && x < w.pointHighX && y > w.pointLowY && y < w.pointHighY;
    const bool inSegment = x >= w.segmentLowX && x <= w.segmentHighX && y >= w.segmentLowY && y <= w.segmentHighY;
    return inPoint || !inSegment;
}

// Each build's answer, the portable one second.
std::pair<int32_t, int32_t> bothBuilds(const int32_t *x, const int32_t *y, int32_t from, int32_t to,
                                       const AOCorridorWindow &w)
{
    const int32_t fast = AOCorridorStop(x, y, from, to, w);
    lvprim::usePortableKernels(true);
    const int32_t portable = AOCorridorStop(x, y, from, to, w);
    lvprim::usePortableKernels(false);
    return {fast, portable};
}

// Runs of every length around the vector width, the stop (if any) at every
// place in them, each reading arrays of exactly the run's end (a read past
// it is an overflow the sanitiser reports).
TEST(CorridorScan, BothBuildsFindTheFirstStopAtEveryPlace)
{
    const AOCorridorWindow w{40, 60, 40, 60, 20, 80, 20, 80};
    for (int32_t from : {0, 3}) {
        for (int32_t length = 0; length <= 35; ++length) {
            const int32_t to = from + length;
            for (int32_t stop = from; stop <= to; ++stop) {
                for (const bool entering : {true, false}) {
                    // Points on the corridor between the windows: no stop.
                    auto x = std::make_unique<int32_t[]>(size_t(to)), y = std::make_unique<int32_t[]>(size_t(to));
                    for (int32_t i = 0; i < to; ++i) {
                        x[size_t(i)] = 25 + i % 10;
                        y[size_t(i)] = 30;
                    }
                    if (stop < to) {
                        x[size_t(stop)] = entering ? 50 : 81; // the point window, or out of the segment
                        y[size_t(stop)] = entering ? 50 : 30;
                    }
                    const auto [fast, portable] = bothBuilds(x.get(), y.get(), from, to, w);
                    EXPECT_EQ(fast, stop) << "from " << from << " length " << length;
                    EXPECT_EQ(portable, stop) << "from " << from << " length " << length;
                }
            }
        }
    }
}

// Seeded points and windows, edges included (a point on an open bound does
// not enter, on a closed one does not leave): the first point the windows'
// definition stops at, in both builds.
TEST(CorridorScan, SeededRunsStopWhereTheWindowsSay)
{
    std::mt19937 rng(73);
    const auto draw = [&](int32_t lo, int32_t hi) { return lo + int32_t(rng() % uint32_t(hi - lo + 1)); };
    for (int trial = 0; trial < 3000; ++trial) {
        const int32_t px = draw(0, 99), py = draw(0, 99), sx = draw(-20, 99), sy = draw(-20, 99);
        const AOCorridorWindow w{px - 10, px + 10, py - 10, py + 10, sx, sx + draw(0, 80), sy, sy + draw(0, 80)};
        const int32_t n = draw(0, 70), from = draw(0, n);
        std::vector<int32_t> x(size_t(n)), y(size_t(n));
        for (int32_t i = 0; i < n; ++i) {
            x[size_t(i)] = draw(sx - 1, w.segmentHighX + 1);
            y[size_t(i)] = draw(sy - 1, w.segmentHighY + 1);
        }
        int32_t expected = from;
        while (expected < n && !stopsAt(x[size_t(expected)], y[size_t(expected)], w))
            ++expected;
        const auto [fast, portable] = bothBuilds(x.data(), y.data(), from, n, w);
        ASSERT_EQ(fast, expected) << "trial " << trial;
        ASSERT_EQ(portable, expected) << "trial " << trial;
    }
}

} // namespace
