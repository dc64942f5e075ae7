// The row-window tracer on drawn shapes with their exact corner loops, on
// random pages against an independent crack follower, and under
// allocation failure.
#include <gtest/gtest.h>

#include <random>

#include "alloc_probe.h"
#include "contour_pages.h"

namespace {

using qytest::Page;
using qytest::Points;

TEST(QYTraceRowWindow, ShortRowsAndArguments)
{
    QYTracerState state{};
    const uint8_t ring[9] = {};
    EXPECT_EQ(QYTraceRowWindow(&state, ring, 0, 2), QY_NOTHING) << "a row of no image byte";
    EXPECT_EQ(QYTraceRowWindow(&state, ring, 0, 0), QY_NOTHING);
    EXPECT_EQ(QYTraceRowWindow(nullptr, ring, 0, 3), QY_PARAERROR);
    EXPECT_EQ(QYTraceRowWindow(&state, nullptr, 0, 3), QY_PARAERROR);
    EXPECT_EQ(QYTraceRowWindow(&state, ring, -1, 3), QY_PARAERROR);
    EXPECT_EQ(QYTraceRowWindow(&state, ring, 0, INT32_MAX / 8 + 3), QY_PARAERROR) << "corners past int32";
    EXPECT_EQ(QYTraceRowWindow(&state, ring, 0, 3), QY_SUCCESS);
    EXPECT_EQ(state.qy_s_Ring.iNumOfChains, 0);
}

struct Drawn {
    const char *name;
    std::vector<std::string> rows;
    std::vector<Points> outer, holes; // canonical loops, sorted
};

TEST(QYTraceRowWindow, DrawnShapesGiveTheirCornerLoops)
{
    const std::vector<Drawn> cases = {
        {"isolated pixel", {"...", ".#.", "..."}, {}, {}},
        {"bar", {".....", ".###.", "....."}, {{{1, 1}, {4, 1}, {4, 2}, {1, 2}}}, {}},
        {"ring with a hole",
         {"#####", "#...#", "#...#", "#####"},
         {{{0, 0}, {5, 0}, {5, 4}, {0, 4}}},
         {{{1, 3}, {4, 3}, {4, 1}, {1, 1}}}},
        {"two squares touching at a corner",
         {"##..", "##..", "..##", "..##"},
         {{{0, 0}, {2, 0}, {2, 2}, {4, 2}, {4, 4}, {2, 4}, {2, 2}, {0, 2}}},
         {}},
        {"U whose arms join below",
         {"#.#", "#.#", "###"},
         {{{0, 0}, {1, 0}, {1, 2}, {2, 2}, {2, 0}, {3, 0}, {3, 3}, {0, 3}}},
         {}},
        {"diagonal",
         {"#..", ".#.", "..#"},
         {{{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {3, 2}, {3, 3}, {2, 3}, {2, 2}, {1, 2}, {1, 1}, {0, 1}}},
         {}},
        {"anti-diagonal",
         {"..#", ".#.", "#.."},
         {{{2, 0}, {3, 0}, {3, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 3}, {0, 3}, {0, 2}, {1, 2}, {1, 1}, {2, 1}}},
         {}},
        {"diamond round a one-pixel hole",
         {".#.", "#.#", ".#."},
         {{{1, 0}, {2, 0}, {2, 1}, {3, 1}, {3, 2}, {2, 2}, {2, 3}, {1, 3}, {1, 2}, {0, 2}, {0, 1}, {1, 1}}},
         {{{1, 2}, {2, 2}, {2, 1}, {1, 1}}}},
        {"U closed by a lid: its hole",
         {"#####", "#.#.#", "#####"},
         {{{0, 0}, {5, 0}, {5, 3}, {0, 3}}},
         {{{1, 2}, {2, 2}, {2, 1}, {1, 1}}, {{3, 2}, {4, 2}, {4, 1}, {3, 1}}}},
    };
    for (const Drawn &c : cases) {
        SCOPED_TRACE(c.name);
        const Page page(c.rows);
        QYTracerState state{};
        ASSERT_EQ(qytest::traceByRows(page, state), 0);
        EXPECT_EQ(state.qy_s_Ring.iNumOfChains, 0) << "every chain is closed";
        const qytest::Loops loops = qytest::loopsOf(state.qy_s_Outer, state.qy_s_Holes);
        EXPECT_EQ(loops.outer, c.outer);
        EXPECT_EQ(loops.holes, c.holes);
        EXPECT_EQ(loops, qytest::referenceLoops(page));
        const QYContourList *lists[2] = {&state.qy_s_Outer, &state.qy_s_Holes};
        for (int kind = 0; kind < 2; ++kind)
            for (int32_t i = 0; i < lists[kind]->iCount; ++i) {
                const QYContour &k = lists[kind]->spContours[i];
                EXPECT_EQ(k.iKind, kind == 0 ? QY_CONTOUR_OUTER : QY_CONTOUR_HOLE);
                const Points p = qytest::pointsOf(k);
                EXPECT_EQ(k.iMinX, std::min_element(p.begin(), p.end())->first);
                EXPECT_EQ(k.iMaxX, std::max_element(p.begin(), p.end())->first);
                EXPECT_EQ(k.iWidth, k.iMaxX - k.iMinX + 1);
                EXPECT_EQ(k.iHeight, k.iMaxY - k.iMinY + 1);
            }
        qytest::freeLists(state);
    }
}

TEST(QYTraceRowWindow, LargestBoxesAndBoxesOfKinds)
{
    // A small blob, a large framed square (outer and hole), a mid blob.
    // clang-format off
    const Page page({"##.........",
                     "##..######.",
                     "....#....#.",
                     "....#....#.",
                     "....######.",
                     "...........",
                     "###........"});
    // clang-format on
    QYTracerState state{};
    ASSERT_EQ(qytest::traceByRows(page, state), 0);
    ASSERT_EQ(state.qy_s_Outer.iCount, 3);
    ASSERT_EQ(state.qy_s_Holes.iCount, 1);
    const QYContour &big = state.qy_s_Outer.spContours[state.qy_s_Outer.iLargest];
    EXPECT_EQ(std::make_tuple(big.iMinX, big.iMinY, big.iMaxX, big.iMaxY), std::make_tuple(4, 1, 10, 5));
    EXPECT_EQ(std::make_tuple(big.iWidth, big.iHeight), std::make_tuple(7, 5));
    const QYContour &hole = state.qy_s_Holes.spContours[state.qy_s_Holes.iLargest];
    EXPECT_EQ(std::make_tuple(hole.iMinX, hole.iMinY, hole.iMaxX, hole.iMaxY), std::make_tuple(5, 2, 9, 4));
    qytest::freeLists(state);
}

TEST(QYTraceRowWindow, RandomPagesMatchTheCrackFollower)
{
    qytest::AllocProbe probe;
    std::mt19937 random(34);
    for (int round = 0; round < 150; ++round) {
        Page page(1 + int(random() % 45), 1 + int(random() % 30));
        const int density = 10 + int(random() % 80);
        for (int y = 0; y < page.h; ++y)
            for (int x = 0; x < page.w; ++x)
                if (int(random() % 100) < density)
                    page.set(x, y);
        QYTracerState state{};
        ASSERT_EQ(qytest::traceByRows(page, state), 0);
        EXPECT_EQ(state.qy_s_Ring.iNumOfChains, 0);
        EXPECT_EQ(qytest::loopsOf(state.qy_s_Outer, state.qy_s_Holes), qytest::referenceLoops(page))
            << "round " << round;
        for (const QYContourList *list : {&state.qy_s_Outer, &state.qy_s_Holes}) {
            int64_t largest = -1;
            int32_t first = -1;
            for (int32_t i = 0; i < list->iCount; ++i) {
                const int64_t area = int64_t{list->spContours[i].iWidth} * list->spContours[i].iHeight;
                if (area > largest)
                    largest = area, first = i;
            }
            EXPECT_EQ(list->iCount > 0 ? list->iLargest : -1, first) << "the first of the largest boxes";
        }
        qytest::freeLists(state);
    }
    EXPECT_EQ(probe.live(), 0);
}

TEST(QYTraceRowWindow, AllocationFailuresReleaseEverything)
{
    const Page page({"#####.#", "#.#.#..", "#####.#", "..#..##", ".#.#.##"});
    qytest::AllocProbe probe;
    QYTracerState clean{};
    ASSERT_EQ(qytest::traceByRows(page, clean), 0);
    const long needed = probe.calls();
    qytest::freeLists(clean);
    for (long failAt = 0; failAt < needed; ++failAt) {
        probe.failFrom(probe.calls() + failAt);
        QYTracerState state{};
        EXPECT_EQ(qytest::traceByRows(page, state), QY_LOWMEMORY) << "failing call " << failAt;
        probe.failFrom(-1);
        qytest::freeLists(state);
        EXPECT_EQ(probe.live(), 0) << "failing call " << failAt;
    }
}

} // namespace
