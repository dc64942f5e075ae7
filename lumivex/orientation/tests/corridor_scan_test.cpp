// The corridor walk's search for its next stop: the vector build against
// the portable one, and both against the windows' definition.
#include "orientation/corridor_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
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
        std::vector<int32_t> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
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

// The even point of least squared distance below 201, the first of equals,
// read off every point.
int32_t nearestEven(const std::vector<int32_t> &x, const std::vector<int32_t> &y, int32_t cx, int32_t cy)
{
    int32_t start = -1;
    int64_t best = 201;
    for (size_t i = 0; i < x.size(); i += 2) {
        const int64_t dx = x[i] - cx, dy = y[i] - cy;
        if (dx * dx + dy * dy < best) {
            best = dx * dx + dy * dy;
            start = int32_t(i);
        }
    }
    return start;
}

// Seeded outlines of unit steps (a walk in the 0-99 box, as the recogniser
// densifies) and of free points, every length around the vector width and
// longer ones, centres near and far, in the box and out of it: both builds
// give the even point the definition gives. Ties are common on a walk
// (points at equal distance on both sides of the centre), so the first of
// equals is tested too.
TEST(CorridorScan, BothBuildsFindTheSameStart)
{
    std::mt19937 rng(7373);
    const auto draw = [&](int32_t lo, int32_t hi) { return lo + int32_t(rng() % uint32_t(hi - lo + 1)); };
    int found = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        const int32_t n = trial < 2000 ? trial % 40 : draw(40, 1200);
        const bool unitSteps = trial % 2 == 0;
        std::vector<int32_t> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
        int32_t px = draw(0, 99), py = draw(0, 99);
        for (int32_t i = 0; i < n; ++i) {
            if (unitSteps) {
                px = std::clamp(px + draw(-1, 1), 0, 99);
                py = std::clamp(py + draw(-1, 1), 0, 99);
            } else {
                px = draw(0, 99);
                py = draw(0, 99);
            }
            x[size_t(i)] = px;
            y[size_t(i)] = py;
        }
        const int32_t cx = n > 0 && trial % 3 == 0 ? x[size_t(draw(0, n - 1))] + draw(-3, 3) : draw(-30, 130);
        const int32_t cy = n > 0 && trial % 3 == 0 ? y[size_t(draw(0, n - 1))] + draw(-3, 3) : draw(-30, 130);
        const int32_t expected = nearestEven(x, y, cx, cy);
        found += expected >= 0 ? 1 : 0;
        const int32_t fast = AOCorridorStart(x.data(), y.data(), n, unitSteps, cx, cy);
        lvprim::usePortableKernels(true);
        const int32_t portable = AOCorridorStart(x.data(), y.data(), n, unitSteps, cx, cy);
        lvprim::usePortableKernels(false);
        ASSERT_EQ(fast, expected) << "trial " << trial << " length " << n;
        ASSERT_EQ(portable, expected) << "trial " << trial << " length " << n;
    }
    EXPECT_GT(found, 1000) << "most trials have a start";
}

// Two even points at the same distance, the first at every place of a run:
// the first is the start, in both builds.
TEST(CorridorScan, TheFirstOfEqualStartsIsTaken)
{
    for (int32_t n = 2; n <= 34; ++n)
        for (int32_t first = 0; first + 2 < n; first += 2) {
            std::vector<int32_t> x(static_cast<size_t>(n), 90), y(static_cast<size_t>(n), 90);
            x[size_t(first)] = 47; // 3 left of the centre
            x[size_t(n - 1 - (n - 1) % 2)] = 53; // the last even point, 3 right
            y[size_t(first)] = y[size_t(n - 1 - (n - 1) % 2)] = 50;
            for (const bool portable : {false, true}) {
                lvprim::usePortableKernels(portable);
                EXPECT_EQ(AOCorridorStart(x.data(), y.data(), n, false, 50, 50), first) << n << " " << portable;
                lvprim::usePortableKernels(false);
            }
        }
}

} // namespace
