// The row-window tracer on drawn shapes with their exact pixel lists, on
// random pages against an independent boundary walk, with rows that do not
// follow each other, and under allocation failure.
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
    EXPECT_EQ(QYTraceRowWindow(&state, ring, 0, INT32_MAX / 8 + 3), QY_PARAERROR) << "columns past int32";
    EXPECT_EQ(QYTraceRowWindow(&state, ring, 0, 3), QY_SUCCESS);
    EXPECT_EQ(state.qy_s_Ring.iNumOfChains, 0);
}

struct Drawn {
    const char *name;
    std::vector<std::string> rows;
    std::vector<Points> outer, holes; // in the order they are finished
};

// Outer boundaries run clockwise, holes anticlockwise, each from the top
// where its closing chain started back to it; the top of any other pair of
// chains comes twice in a row.
TEST(QYTraceRowWindow, DrawnShapesGiveTheirBoundaryPixels)
{
    // clang-format off
    const std::vector<Drawn> cases = {
        {"isolated pixel", {"...", ".#.", "..."}, {}, {}},
        {"two pixels in a row", {"##"}, {{{0, 0}, {1, 0}, {0, 0}}}, {}},
        {"bar: each inner pixel on the way there and back",
         {".....", ".###.", "....."},
         {{{1, 1}, {2, 1}, {3, 1}, {2, 1}, {1, 1}}}, {}},
        {"upright line", {".#.", ".#.", ".#."}, {{{1, 0}, {1, 1}, {1, 2}, {1, 1}, {1, 0}}}, {}},
        {"diagonal", {"#..", ".#.", "..#"}, {{{0, 0}, {1, 1}, {2, 2}, {1, 1}, {0, 0}}}, {}},
        {"anti-diagonal", {"..#", ".#.", "#.."}, {{{2, 0}, {1, 1}, {0, 2}, {1, 1}, {2, 0}}}, {}},
        {"ring: the hole lists the pixels beside it, not the corners",
         {"#####", "#...#", "#...#", "#####"},
         {{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {4, 1}, {4, 2}, {4, 3}, {3, 3}, {2, 3}, {1, 3}, {0, 3}, {0, 2},
           {0, 1}, {0, 0}}},
         {{{1, 0}, {0, 1}, {0, 2}, {1, 3}, {2, 3}, {3, 3}, {4, 2}, {4, 1}, {3, 0}, {2, 0}, {1, 0}}}},
        {"two squares touching at a corner",
         {"##..", "##..", "..##", "..##"},
         {{{0, 0}, {1, 0}, {1, 1}, {2, 2}, {3, 2}, {3, 3}, {2, 3}, {2, 2}, {1, 1}, {0, 1}, {0, 0}}}, {}},
        {"U: two tops, the left one twice in a row",
         {"#.#", "#.#", "###"},
         {{{2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {0, 0}, {0, 0}, {0, 1}, {1, 2}, {2, 1}, {2, 0}}}, {}},
        {"arch: the top inside it opens as a hole would",
         {"###", "#.#", "#.#"},
         {{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {2, 1}, {1, 0}, {1, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 0}}}, {}},
        {"V: two tops joined at the bottom", {"#.#", ".#."},
         {{{2, 0}, {1, 1}, {0, 0}, {0, 0}, {1, 1}, {2, 0}}}, {}},
        {"diamond round a one-pixel hole",
         {".#.", "#.#", ".#."},
         {{{1, 0}, {2, 1}, {1, 2}, {0, 1}, {1, 0}}},
         {{{1, 0}, {0, 1}, {1, 2}, {2, 1}, {1, 0}}}},
        {"U closed by a lid: its two holes",
         {"#####", "#.#.#", "#####"},
         {{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {4, 1}, {4, 2}, {3, 2}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {0, 0}}},
         {{{1, 0}, {0, 1}, {1, 2}, {2, 1}, {1, 0}}, {{3, 0}, {2, 1}, {3, 2}, {4, 1}, {3, 0}}}},
        {"across a byte: the left neighbour is the last bit of the byte before",
         {".......##."},
         {{{7, 0}, {8, 0}, {7, 0}}}, {}},
    };
    // clang-format on
    for (const Drawn &c : cases) {
        SCOPED_TRACE(c.name);
        const Page page(c.rows);
        QYTracerState state{};
        ASSERT_EQ(qytest::traceByRows(page, state), 0);
        EXPECT_EQ(state.qy_s_Ring.iNumOfChains, 0) << "every chain is closed";
        const QYContourList *lists[2] = {&state.qy_s_Outer, &state.qy_s_Holes};
        const std::vector<Points> *expected[2] = {&c.outer, &c.holes};
        for (int kind = 0; kind < 2; ++kind) {
            std::vector<Points> got;
            for (int32_t i = 0; i < lists[kind]->iCount; ++i)
                got.push_back(qytest::pointsOf(lists[kind]->spContours[i]));
            EXPECT_EQ(got, *expected[kind]) << (kind == 0 ? "outer" : "holes");
        }
        EXPECT_TRUE(qytest::tracedAsWalked(page, state.qy_s_Outer.spContours, state.qy_s_Outer.iCount,
                                           state.qy_s_Holes.spContours, state.qy_s_Holes.iCount));
        qytest::freeLists(state);
    }
}

TEST(QYTraceRowWindow, LargestBoxesAndBoxesOfKinds)
{
    // A small blob, a large framed square (outer and hole), a bar. The bar
    // has the widest box of all but the frame's is larger: its width and
    // height count the pixels from the first to the last.
    // clang-format off
    const Page page({"##.........",
                     "##..######.",
                     "....#....#.",
                     "....#....#.",
                     "....######.",
                     "...........",
                     "#########.."});
    // clang-format on
    QYTracerState state{};
    ASSERT_EQ(qytest::traceByRows(page, state), 0);
    ASSERT_EQ(state.qy_s_Outer.iCount, 3);
    ASSERT_EQ(state.qy_s_Holes.iCount, 1);
    EXPECT_EQ(state.qy_s_Outer.iLargest, 1) << "finished in the order blob, frame, bar";
    const QYContour &big = state.qy_s_Outer.spContours[state.qy_s_Outer.iLargest];
    EXPECT_EQ(std::make_tuple(big.iMinX, big.iMinY, big.iMaxX, big.iMaxY), std::make_tuple(4, 1, 9, 4));
    EXPECT_EQ(std::make_tuple(big.iWidth, big.iHeight), std::make_tuple(6, 4));
    EXPECT_EQ(state.qy_s_Outer.iLargestArea, 24);
    const QYContour &bar = state.qy_s_Outer.spContours[2];
    EXPECT_EQ(std::make_tuple(bar.iMinX, bar.iMaxX, bar.iWidth, bar.iHeight), std::make_tuple(0, 8, 9, 1));
    const QYContour &hole = state.qy_s_Holes.spContours[state.qy_s_Holes.iLargest];
    EXPECT_EQ(std::make_tuple(hole.iMinX, hole.iMinY, hole.iMaxX, hole.iMaxY), std::make_tuple(4, 1, 9, 4))
        << "the frame's pixels beside the hole";
    qytest::freeLists(state);

    // Equal areas: the first keeps the index.
    const Page twins({"##.##", "##.##"});
    ASSERT_EQ(qytest::traceByRows(twins, state), 0);
    ASSERT_EQ(state.qy_s_Outer.iCount, 2);
    EXPECT_EQ(state.qy_s_Outer.iLargest, 0);
    qytest::freeLists(state);
}

TEST(QYTraceRowWindow, RandomPagesMatchTheBoundaryWalk)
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
        EXPECT_TRUE(qytest::tracedAsWalked(page, state.qy_s_Outer.spContours, state.qy_s_Outer.iCount,
                                           state.qy_s_Holes.spContours, state.qy_s_Holes.iCount))
            << "round " << round;
        for (const QYContourList *list : {&state.qy_s_Outer, &state.qy_s_Holes}) {
            int64_t largest = -1;
            int32_t first = -1;
            for (int32_t i = 0; i < list->iCount; ++i) {
                const int64_t area = int64_t{list->spContours[i].iWidth} * list->spContours[i].iHeight;
                if (area > largest)
                    largest = area, first = i;
            }
            if (list->iCount > 0)
                EXPECT_EQ(list->iLargest, first) << "the first of the largest boxes";
        }
        qytest::freeLists(state);
    }
    EXPECT_EQ(probe.live(), 0);
}

// A caller that skips or repeats rows leaves the chains out of step with the
// pixels: an action that finds no chain, or two ends of one direction, is
// refused, and everything open is still released.
TEST(QYTraceRowWindow, RowsOutOfStepAreRefused)
{
    struct Case {
        const char *name;
        std::vector<std::string> rows; // fed as image rows 0, 1, 2 ...
        std::vector<int32_t> feed;     // the rows given, in this order
        int32_t result;                // of the last call
    };
    const std::vector<Case> cases = {
        {"a line's middle without its top", {".#.", ".#.", ".#."}, {1}, QY_PARAERROR},
        {"a bottom met twice", {"#.#", ".#.", "..."}, {0, 1, 1}, QY_PARAERROR},
        {"a top given twice: its chains stay open", {"#", "#"}, {0, 0}, QY_SUCCESS},
    };
    qytest::AllocProbe probe;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Page page(c.rows);
        const int32_t length = page.stride + 2;
        QYTracerState state{};
        int32_t result = QY_SUCCESS;
        for (const int32_t row : c.feed) {
            // The window of this row: the rows above and below as they are.
            std::vector<uint8_t> ring(size_t(3 * length), 0);
            for (int32_t r = row - 1; r <= row + 1; ++r)
                if (r >= 0 && r < page.h)
                    std::memcpy(ring.data() + size_t(((r + 2) % 3) * length) + 1,
                                page.bits.data() + size_t(r * page.stride), size_t(page.stride));
            result = QYTraceRowWindow(&state, ring.data(), row, length);
        }
        EXPECT_EQ(result, c.result);
        qytest::freeLists(state);
        EXPECT_EQ(probe.live(), 0);
    }
}

TEST(QYTraceRowWindow, EndsOfOneDirectionAreNotJoined)
{
    // An object's pair, then a hole's: the object's forward chain lies next
    // to the hole's forward chain. A bottom below the two (010 010 000:
    // 2, 2, 6) taken with the object's backward chain current joins them.
    QYTracerState state{};
    ASSERT_EQ(QYChainRingAddPair(&state.qy_s_Ring, 1, 0), 0);
    ASSERT_EQ(QYChainRingAddPair(&state.qy_s_Ring, 0, 1), 0);
    state.qy_s_Ring.pCurrent = state.qy_s_Ring.pCurrent->pNext; // the object's backward chain
    const uint8_t ring[9] = {0, 0x40, 0, 0, 0, 0, 0, 0x40, 0};  // row 1 in slot 0, row 0 in slot 2
    EXPECT_EQ(QYTraceRowWindow(&state, ring, 1, 3), QY_PARAERROR);
    EXPECT_EQ(state.qy_s_Ring.iNumOfChains, 4) << "nothing joined";
    EXPECT_EQ(state.qy_s_Outer.iCount + state.qy_s_Holes.iCount, 0);
    qytest::freeLists(state);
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
