// Contour tracing checked against the boxes of independently found
// components and an independent boundary walk; list sizes, failures,
// records, chains, histograms and point lists.
#include "analysis/qy/contour.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <deque>
#include <random>
#include <vector>

#include "alloc_probe.h"
#include "contour_pages.h"
#include "analysis/qy/tracked_alloc.h"
#include "families/analysis.h"

namespace {

using qytest::Page;

// Boxes of the components of cells matching want, 8- or 4-connected, as
// (minX, minY, maxX, maxY), those of one cell and those touching the border
// left out as asked.
using Box = std::tuple<int, int, int, int>;
// Floods each unlabelled matching cell breadth first, widening one box as cells leave the queue.
// It shares no code with the tracer, so its boxes are an independent answer. The asked-for
// omissions are applied once a component is complete, and the boxes come back sorted.
std::vector<Box> componentBoxes(const Page &p, bool want, bool eight, bool dropSingles, bool dropBorder)
{
    std::vector<int> label(size_t(p.w * p.h), 0);
    std::vector<Box> boxes;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            if (p.at(x, y) != want || label[size_t(y * p.w + x)])
                continue;
            std::deque<std::pair<int, int>> queue{{x, y}};
            // A cell is labelled when it is queued, not when it is taken out. Otherwise a cell
            // next to two queued cells would enter twice and size would no longer tell a single
            // cell from a larger component.
            label[size_t(y * p.w + x)] = 1;
            int size = 0;
            bool border = false;
            Box box{x, y, x, y};
            while (!queue.empty()) {
                const auto [cx, cy] = queue.front();
                queue.pop_front();
                ++size;
                // The flood goes on after meeting the border. Stopping early would leave cells
                // unlabelled, and the outer scan would start again from them as if they were a
                // component of their own.
                border |= cx == 0 || cy == 0 || cx == p.w - 1 || cy == p.h - 1;
                box = {std::min(std::get<0>(box), cx), std::min(std::get<1>(box), cy), std::max(std::get<2>(box), cx),
                       std::max(std::get<3>(box), cy)};
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        // With 4-connection the diagonal steps are skipped; the cell itself is
                        // skipped either way.
                        if ((!eight && dx != 0 && dy != 0) || (dx == 0 && dy == 0))
                            continue;
                        const int nx = cx + dx, ny = cy + dy;
                        // The range tests must come first. Page::at answers false outside the
                        // page, which would match when want is false, and the label index would
                        // then leave the array.
                        if (nx < 0 || ny < 0 || nx >= p.w || ny >= p.h || p.at(nx, ny) != want ||
                            label[size_t(ny * p.w + nx)])
                            continue;
                        label[size_t(ny * p.w + nx)] = 1;
                        queue.push_back({nx, ny});
                    }
            }
            if (!(dropSingles && size == 1) && !(dropBorder && border))
                boxes.push_back(box);
        }
    // The scan finds components by their first cell, while the tracer lists boundaries in another
    // order. Sorting both sides compares them as collections, with equal boxes still counted
    // separately.
    std::sort(boxes.begin(), boxes.end());
    return boxes;
}

// Collects the boxes in the form componentBoxes gives, checking on the way that each contour has
// the expected kind and that its sizes count both end pixels: columns 1 to 5 make a width of 5.
// The checks do not stop the test, so the box comparison still runs after one fails.
std::vector<Box> contourBoxes(const QYContour *contours, int32_t count, int32_t kind)
{
    std::vector<Box> boxes;
    for (int32_t i = 0; i < count; ++i) {
        const QYContour &c = contours[i];
        EXPECT_EQ(c.iKind, kind);
        EXPECT_EQ(c.iWidth, c.iMaxX - c.iMinX + 1);
        EXPECT_EQ(c.iHeight, c.iMaxY - c.iMinY + 1);
        boxes.emplace_back(c.iMinX, c.iMinY, c.iMaxX, c.iMaxY);
    }
    std::sort(boxes.begin(), boxes.end());
    return boxes;
}

// An object's outer contour spans the object's own pixels; a hole's runs
// through the object pixels beside it, one pixel further on every side.
TEST(QYContours, RandomPagesGiveTheBoxesOfTheirComponents)
{
    qytest::AllocProbe probe;
    // The fixed seed gives the same pages on every run, so a reported round number can be
    // reproduced.
    std::mt19937 random(17);
    for (int round = 0; round < 60; ++round) {
        // Pages one or two pixels wide or high have no interior, so the margin loops below set
        // nothing. Such blank pages exercise the empty lists.
        Page p(1 + int(random() % 40), 1 + int(random() % 30));
        const int density = 20 + int(random() % 50);
        // Keep a background margin so that holes are those of the objects.
        for (int y = 1; y < p.h - 1; ++y)
            for (int x = 1; x < p.w - 1; ++x)
                if (int(random() % 100) < density)
                    p.set(x, y);
        QYContour *outer = nullptr, *holes = nullptr;
        // The starting values are ones no correct result has. As -1 is the proper answer for the
        // largest of an empty list, those two start at -2, so an output left unwritten shows.
        int32_t outerCount = -1, holeCount = -1, largestOuter = -2, largestHole = -2;
        ASSERT_EQ(QYTraceContours(p.bits.data(), p.stride, p.h, &outer, &outerCount, &largestOuter, &holes, &holeCount,
                                  &largestHole),
                  0);
        EXPECT_EQ(contourBoxes(outer, outerCount, QY_CONTOUR_OUTER), componentBoxes(p, true, true, true, false))
            << "round " << round;
        // Holes: 4-connected background inside the objects; bits past the
        // width are background too and join the outside.
        std::vector<Box> holeBoxes = componentBoxes(p, false, false, false, true);
        // One-cell holes are kept, unlike one-pixel objects. A hole of the single cell (2, 2) has
        // the box (2, 2, 2, 2) here and becomes (1, 1, 3, 3), the box of the object pixels round
        // it.
        for (Box &b : holeBoxes)
            b = {std::get<0>(b) - 1, std::get<1>(b) - 1, std::get<2>(b) + 1, std::get<3>(b) + 1};
        std::sort(holeBoxes.begin(), holeBoxes.end());
        EXPECT_EQ(contourBoxes(holes, holeCount, QY_CONTOUR_HOLE), holeBoxes) << "round " << round;
        const QYContour *lists[2] = {outer, holes};
        const int32_t counts[2] = {outerCount, holeCount}, largest[2] = {largestOuter, largestHole};
        for (int kind = 0; kind < 2; ++kind) {
            if (counts[kind] == 0) {
                EXPECT_EQ(largest[kind], -1);
                continue;
            }
            // This has to stop the test on failure, as the value is used as an index on the next
            // line.
            ASSERT_GE(largest[kind], 0);
            const QYContour &l = lists[kind][largest[kind]];
            for (int32_t i = 0; i < counts[kind]; ++i) {
                const int64_t area = int64_t{lists[kind][i].iWidth} * lists[kind][i].iHeight;
                EXPECT_LE(area, int64_t{l.iWidth} * l.iHeight);
                // Areas are those of the boxes, not of the pixels. Boxes before the largest must
                // be strictly smaller, while later ones may equal it, which fixes the choice on a
                // tie to the lowest index.
                if (i < largest[kind])
                    EXPECT_LT(area, int64_t{l.iWidth} * l.iHeight) << "an earlier box of the same area keeps it";
            }
        }
        QYFreeContourArrays(outer, outerCount);
        QYFreeContourArrays(holes, holeCount);
    }
    EXPECT_EQ(probe.live(), 0);
}

// Compares every point and the list order with boundaryWalks. Pixels may lie on the page's edge
// here, so the tracer's handling of the first and last rows and columns is covered too. Isolated
// pixels need no exception, as a walk needs a set neighbour to come from. The two null arguments
// show that the largest indexes are optional.
TEST(QYContours, PointsAndOrderOfTheBoundaryWalk)
{
    qytest::AllocProbe probe;
    std::mt19937 random(134);
    for (int round = 0; round < 40; ++round) {
        Page page(1 + int(random() % 50), 1 + int(random() % 30));
        const int density = 15 + int(random() % 70);
        for (int y = 0; y < page.h; ++y)
            for (int x = 0; x < page.w; ++x)
                if (int(random() % 100) < density)
                    page.set(x, y);
        QYContour *outer = nullptr, *holes = nullptr;
        int32_t outerCount = 0, holeCount = 0;
        ASSERT_EQ(QYTraceContours(page.bits.data(), page.stride, page.h, &outer, &outerCount, nullptr, &holes,
                                  &holeCount, nullptr),
                  0);
        EXPECT_TRUE(qytest::tracedAsWalked(page, outer, outerCount, holes, holeCount)) << "round " << round;
        QYFreeContourArrays(outer, outerCount);
        QYFreeContourArrays(holes, holeCount);
    }
    EXPECT_EQ(probe.live(), 0);
}

TEST(QYContours, ListsAreMadeForThreeHundredAndGrowByAHundred)
{
    // Rows of pixel pairs, one outer contour each: 301 of them.
    Page page(4, 2 * 301);
    // Pairs are used because an isolated pixel has no contour, and the blank odd rows keep the
    // pairs from joining. The 301st pair lies in row 600.
    for (int y = 0; y < page.h; y += 2)
        page.set(1, y), page.set(2, y);
    qytest::AllocProbe probe;
    QYContour *outer = nullptr, *holes = nullptr;
    int32_t outerCount = 0, holeCount = -1;
    ASSERT_EQ(QYTraceContours(page.bits.data(), page.stride, page.h, &outer, &outerCount, nullptr, &holes, &holeCount,
                              nullptr),
              0);
    EXPECT_EQ(outerCount, 301);
    EXPECT_EQ(holeCount, 0);
    ASSERT_NE(holes, nullptr) << "an empty list is still a block";
    // The probe's blocks are malloc's own: their usable sizes show the room.
    auto room = [](const QYContour *list) {
        // The allocator may round a block up. The division drops that slack as long as it is
        // smaller than one contour, leaving the number of entries asked for.
        return malloc_usable_size(const_cast<QYContour *>(list)) / sizeof(QYContour);
    };
    EXPECT_EQ(room(holes), 300u);
    EXPECT_EQ(room(outer), 400u) << "full at 300, grown by 100";
    EXPECT_EQ(outer[300].iMinY, 600);
    QYFreeContourArrays(outer, outerCount);
    QYFreeContourArrays(holes, holeCount);
    EXPECT_EQ(probe.live(), 0);
}

TEST(QYContours, FailedAllocationsLeaveNothing)
{
    qytest::AllocProbe probe;
    // A failed allocation anywhere gives -2 and leaves nothing behind.
    const Page page({"#####.#", "#.#.#..", "#####.#", "..#..##"});
    // Moves the failure one allocation further each round until the trace finishes before reaching
    // it. That success is the only way out of the loop.
    for (long failAt = 0;; ++failAt) {
        // The position is counted from the calls already made, since the same probe serves all
        // rounds.
        probe.failFrom(probe.calls() + failAt);
        QYContour *outer = nullptr;
        // Neither value is what a failed trace must report, so the checks below show that both
        // outputs were really written.
        int32_t count = -1, largest = 7;
        const int32_t result =
            QYTraceContours(page.bits.data(), page.stride, page.h, &outer, &count, &largest, nullptr, nullptr, nullptr);
        // Failing is switched off before anything is checked, so that the checks' own allocations
        // succeed.
        probe.failFrom(-1);
        if (result == QY_SUCCESS) {
            // Success in the very first rounds would mean that the failures never reached the
            // tracer. A value above 5 proves that at least six failing positions were tried.
            EXPECT_GT(failAt, 5);
            QYFreeContourArrays(outer, count);
            break;
        }
        EXPECT_EQ(result, QY_LOWMEMORY);
        EXPECT_EQ(outer, nullptr);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(largest, -1);
        EXPECT_EQ(probe.live(), 0) << "failing call " << failAt;
    }
    EXPECT_EQ(QYTraceContours(nullptr, 1, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), QY_PARAERROR);
    EXPECT_EQ(QYTraceContours(page.bits.data(), 0, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              QY_PARAERROR);
}

TEST(QYContours, SquareRingAndIsolatedPixel)
{
    Page p(8, 8);
    for (int y = 1; y <= 5; ++y)
        for (int x = 1; x <= 5; ++x)
            if (x == 1 || x == 5 || y == 1 || y == 5)
                p.set(x, y);
    // The ring ends at column and row 5, so this pixel touches nothing, not even diagonally.
    p.set(7, 7);
    QYContour *outer = nullptr, *holes = nullptr;
    int32_t outerCount = 0, holeCount = 0;
    ASSERT_EQ(QYTraceContours(p.bits.data(), 1, 8, &outer, &outerCount, nullptr, &holes, &holeCount, nullptr), 0);
    ASSERT_EQ(outerCount, 1) << "the isolated pixel has no contour";
    ASSERT_EQ(holeCount, 1);
    // Clockwise from the top left, every frame pixel once, the first again.
    const std::vector<int32_t> outerX{1, 2, 3, 4, 5, 5, 5, 5, 5, 4, 3, 2, 1, 1, 1, 1, 1};
    const std::vector<int32_t> outerY{1, 1, 1, 1, 1, 2, 3, 4, 5, 5, 5, 5, 5, 4, 3, 2, 1};
    // The frame has 16 pixels, and the repeated first one makes 17 points.
    EXPECT_EQ(std::vector<int32_t>(outer[0].piX, outer[0].piX + outer[0].iPointNumber), outerX);
    EXPECT_EQ(std::vector<int32_t>(outer[0].piY, outer[0].piY + outer[0].iPointNumber), outerY);
    EXPECT_EQ(std::make_tuple(outer[0].iMinX, outer[0].iMinY, outer[0].iMaxX, outer[0].iMaxY, outer[0].iWidth,
                              outer[0].iHeight),
              std::make_tuple(1, 1, 5, 5, 5, 5));
    // Anticlockwise round the hole, the frame's corners left out.
    const std::vector<int32_t> holeX{2, 1, 1, 1, 2, 3, 4, 5, 5, 5, 4, 3, 2};
    const std::vector<int32_t> holeY{1, 2, 3, 4, 5, 5, 5, 4, 3, 2, 1, 1, 1};
    // Twelve frame pixels have a side on the hole; with the first repeated that is 13 points.
    EXPECT_EQ(std::vector<int32_t>(holes[0].piX, holes[0].piX + holes[0].iPointNumber), holeX);
    EXPECT_EQ(std::vector<int32_t>(holes[0].piY, holes[0].piY + holes[0].iPointNumber), holeY);
    // The hole's own cells span columns 2 to 4, but its box is that of the frame pixels, 1 to 5.
    EXPECT_EQ(std::make_tuple(holes[0].iMinX, holes[0].iMaxX, holes[0].iWidth), std::make_tuple(1, 5, 5));
    EXPECT_EQ(holes[0].iKind, QY_CONTOUR_HOLE);

    // Records: limits on iMaxX - iMinX and iMaxY - iMinY (4 for both here).
    struct Limits {
        int32_t outerWidth, outerHeight, holeWidth, holeHeight;
        int32_t records, holesInFirst;
    };
    // A limit equal to the extent still passes: 4 keeps a contour from 1 to 5 although its width
    // is 5. A limit of 3 on the hole drops only the hole, while 3 on either side of the outer
    // contour leaves no record at all, whatever the hole limits.
    const Limits table[] = {
        {100, 100, 100, 100, 1, 1}, {4, 4, 4, 4, 1, 1},     {4, 4, 3, 4, 1, 0},
        {3, 4, 100, 100, 0, 0},     {4, 3, 100, 100, 0, 0}, {2, 2, 100, 100, 0, 0},
    };
    for (const Limits &l : table) {
        SCOPED_TRACE(testing::Message() << l.outerWidth << " " << l.outerHeight << " " << l.holeWidth << " "
                                        << l.holeHeight);
        QYContourRecord *records = nullptr;
        int32_t recordCount = -1;
        ASSERT_EQ(QYBuildContourRecords(2, &records, &recordCount, outer, outerCount, l.outerWidth, l.outerHeight,
                                        holes, holeCount, l.holeWidth, l.holeHeight),
                  0);
        ASSERT_EQ(recordCount, l.records);
        if (l.records == 0) {
            EXPECT_EQ(records, nullptr);
            continue;
        }
        EXPECT_EQ(records[0].iHoleNumber, l.holesInFirst);
        EXPECT_EQ(records[0].iHoleFilled, l.holesInFirst);
        EXPECT_EQ(records[0].pContour->iPointNumber, 17);
        // Index 2 is the x of the second point, (2, 1); a layout with all x first would give 3
        // here.
        EXPECT_EQ(records[0].pContour->pPoints[2], 2) << "points as pairs";
        EXPECT_EQ(std::make_tuple(records[0].pContour->iMinX, records[0].pContour->iMaxX), std::make_tuple(1, 5));
        if (l.holesInFirst > 0) {
            EXPECT_EQ(records[0].apHoles[0]->iPointNumber, 13);
            EXPECT_EQ(records[0].apHoles[0]->pPoints[1], 1);
        }
        QYFreeContourRecords(&records, recordCount);
        EXPECT_EQ(records, nullptr);
    }
    QYContourRecord *records = nullptr;
    int32_t recordCount = 0;
    // The limits 2, 2, 100, 100 succeeded in the table with no records, so it is the outer count
    // of zero that makes this an error.
    EXPECT_EQ(QYBuildContourRecords(2, &records, &recordCount, outer, 0, 2, 2, holes, holeCount, 100, 100),
              QY_PARAERROR);
    QYFreeContourArrays(outer, outerCount);
    QYFreeContourArrays(holes, holeCount);
    QYFreeAllPools();
}

TEST(QYContours, ChainPointKinds)
{
    // The kinds name the pixels round the one at (10, 20) it acts for.
    struct Kind {
        uint32_t kind;
        int32_t x, y;
    };
    // Kinds 0 to 3 give the left, upper left, upper and upper right neighbours, and 6 the pixel
    // itself. Kinds 4, 5 and 7 are accepted too, but store (0, 0) whatever the position.
    const Kind kinds[] = {{0, 9, 20},  {1, 9, 19}, {2, 10, 19}, {3, 11, 19},
                          {6, 10, 20}, {4, 0, 0},  {5, 0, 0},   {7, 0, 0}};
    QYChainRing ring{};
    ASSERT_EQ(QYChainRingAddPair(&ring, 1, 0), 0);
    // The second chain of the pair was given direction 0, so it appends: its cursor stands one
    // past the newest point, which is therefore at index -1.
    QYChainNode *forward = ring.pCurrent;
    for (const Kind &k : kinds) {
        // The kind and the chain stand between x and y in the argument list, which makes the
        // coordinates easy to misplace.
        ASSERT_EQ(QYChainAddPoint(10, k.kind, forward, 20), 0);
        EXPECT_EQ(forward->pCursor[-1].x, k.x) << "kind " << k.kind;
        EXPECT_EQ(forward->pCursor[-1].y, k.y) << "kind " << k.kind;
        EXPECT_EQ(forward->iLastKind, k.kind);
    }
    QYTracerState state{};
    // Copying the ring hands its chains to the state, which releases them; the local ring must not
    // be used afterwards.
    state.qy_s_Ring = ring;
    QYReleaseChains(&state);
    EXPECT_EQ(QYChainAddPoint(1, 0, nullptr, 1), QY_PARAERROR);
}

TEST(QYContours, ChainRingPairsAndPoints)
{
    QYChainRing ring{};
    ASSERT_EQ(QYChainRingAddPair(&ring, 1, 0), 0);
    QYChainNode *objectFirst = ring.pCurrent->pPrev; // traced backwards, continued by the second
    EXPECT_EQ(objectFirst->pPartner, ring.pCurrent);
    // The directions are swapped against the first pair, so now the second chain is the backward
    // one and names the first as its continuation.
    ASSERT_EQ(QYChainRingAddPair(&ring, 0, 1), 0);
    EXPECT_EQ(ring.iNumOfChains, 4);
    // Both chains of a pair carry one label, and the counter advances by two per pair, hence the
    // labels 2 and 4.
    EXPECT_EQ(ring.iLabelCounter, 4);
    std::vector<int32_t> labels;
    // The chains form a circle, so four steps from any of them visit all four. Sorting the labels
    // makes the starting point irrelevant.
    QYChainNode *node = ring.pCurrent;
    for (int i = 0; i < 4; ++i, node = node->pNext)
        labels.push_back(node->iLabel);
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, (std::vector<int32_t>{2, 2, 4, 4}));
    QYChainNode *forward = ring.pCurrent->pPrev; // first of the second pair: direction 0
    EXPECT_EQ(forward->iDirection, 0u);
    EXPECT_EQ(forward->pPartner, nullptr);
    EXPECT_EQ(ring.pCurrent->pPartner, forward);
    // The block grows past 3 points, 200 bytes at a time.
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(QYChainAddPoint(10 + i, 6, forward, 20), 0);
    EXPECT_EQ(forward->pPoints[0].x, 10);
    EXPECT_EQ(forward->pPoints[29].x, 39);
    // Room for 3 grows by 200 bytes, or 25 points of 8 bytes. 28 are still too few for 30 points,
    // so a second growth gives 53.
    EXPECT_EQ(forward->pPointsEnd - forward->pPoints, 3 + 2 * 25);
    QYChainNode *backward = ring.pCurrent;
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(QYChainAddPoint(i, 6, backward, 0), 0);
    EXPECT_EQ(backward->pCursor->x, 4) << "a backward chain prepends";
    QYTracerState state{};
    state.qy_s_Ring = ring;
    // Closing the backward chain writes its points first, newest to oldest (4 down to 0), then
    // those of its partner from 10 on. Both chains leave the ring, taking the count from 4 to 2.
    ASSERT_EQ(QYFinishContour(&state, backward, QY_CONTOUR_HOLE), 0);
    ASSERT_EQ(state.qy_s_Holes.iCount, 1);
    const QYContour &done = state.qy_s_Holes.spContours[0];
    EXPECT_EQ(done.iPointNumber, 5 + 30) << "the chain and its continuation";
    EXPECT_EQ(done.piX[0], 4);
    EXPECT_EQ(done.piX[4], 0);
    EXPECT_EQ(done.piX[5], 10);
    // The box covers both chains: x from 0 to 39, and y from 0 in the backward chain to 20 in the
    // forward one.
    EXPECT_EQ(std::make_tuple(done.iMinX, done.iMaxX, done.iWidth, done.iHeight), std::make_tuple(0, 39, 40, 21));
    EXPECT_EQ(state.qy_s_Ring.iNumOfChains, 2);
    // A pair without points still adds a contour to the list. It was the last pair, so the ring is
    // left empty and no chains remain to be released.
    ASSERT_EQ(QYFinishContour(&state, objectFirst, QY_CONTOUR_OUTER), 0);
    EXPECT_EQ(state.qy_s_Ring.iNumOfChains, 0);
    EXPECT_EQ(state.qy_s_Ring.pCurrent, nullptr);
    ASSERT_EQ(state.qy_s_Outer.iCount, 1);
    EXPECT_EQ(state.qy_s_Outer.spContours[0].iPointNumber, 0) << "two chains without points";
    QYFreeContourArrays(state.qy_s_Holes.spContours, state.qy_s_Holes.iCount);
    QYFreeContourArrays(state.qy_s_Outer.spContours, state.qy_s_Outer.iCount);
}

TEST(QYContours, HistogramsAndPointLists)
{
    const uint8_t rgb[6] = {1, 2, 3, 1, 5, 6};
    QYImage image{const_cast<uint8_t *>(rgb), 2, 1, 0, 0, 24, 6, 0, 0};
    std::vector<int32_t> a(256), b(256), c(256);
    ASSERT_EQ(QYImageHistograms(&image, a.data(), 256, b.data(), 256, c.data(), 256), 0);
    // Both pixels have 1 as their first byte; the second and third bytes differ between them.
    EXPECT_EQ(a[1], 2);
    EXPECT_EQ(b[5], 1);
    EXPECT_EQ(c[6], 1);
    ASSERT_EQ(QYImageHistograms(&image, nullptr, 0, b.data(), 256, c.data(), 256), 0);
    // Counts are added to what the arrays hold, not started afresh: value 2 was counted once by
    // each call. A caller wanting a single image's histogram must clear the arrays first.
    EXPECT_EQ(b[2], 2);
    EXPECT_EQ(c[3], 1) << "C is not counted with B alone";
    EXPECT_EQ(QYImageHistograms(&image, a.data(), 255, nullptr, 0, nullptr, 0), QY_TOOSMALL);
    image.ucBitsPerPixel = 8;
    // At 8 bits per pixel, asking for B alone is an error.
    EXPECT_EQ(QYImageHistograms(&image, nullptr, 0, b.data(), 256, nullptr, 0), QY_PARAERROR);

    qytest::AllocProbe probe;
    const int32_t points[6] = {1, 2, 3, 4, 5, 6};
    QYPointNode *list = QYMakePointList(points, 3);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->next->next->y, 6);
    EXPECT_EQ(list->next->next->next, nullptr);
    QYFreePointList(&list);
    EXPECT_EQ(list, nullptr);
    // No points also give a null list, so null alone does not tell a failed allocation from empty
    // input.
    EXPECT_EQ(QYMakePointList(points, 0), nullptr);
    // The failure is set beyond the next allocation, so the list has been started when it strikes.
    probe.failFrom(probe.calls() + 2);
    EXPECT_EQ(QYMakePointList(points, 3), nullptr);
    probe.failFrom(-1);
    EXPECT_EQ(probe.live(), 0) << "a half-built list is released";
}

} // namespace
