// Contour tracing checked against independent component counts and the
// areas the traced corner polygons enclose; records, chains, histograms
// and point lists.
#include "analysis/qy/contour.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

#include "alloc_probe.h"
#include "contour_pages.h"
#include "analysis/qy/tracked_alloc.h"
#include "families/analysis.h"

namespace {

struct Page {
    int w, h, stride;
    std::vector<uint8_t> bits;
    bool at(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < w && y < h && ((bits[size_t(y * stride + x / 8)] >> (7 - x % 8)) & 1);
    }
    void set(int x, int y) { bits[size_t(y * stride + x / 8)] |= uint8_t(0x80 >> (x % 8)); }
};

// Components of cells matching want, 8- or 4-connected; sizes out.
std::vector<int> components(const Page &p, bool want, bool eight, bool dropBorder)
{
    std::vector<int> label(size_t(p.w * p.h), 0), sizes;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            if (p.at(x, y) != want || label[size_t(y * p.w + x)])
                continue;
            std::deque<std::pair<int, int>> queue{{x, y}};
            label[size_t(y * p.w + x)] = 1;
            int size = 0;
            bool border = false;
            while (!queue.empty()) {
                const auto [cx, cy] = queue.front();
                queue.pop_front();
                ++size;
                border |= cx == 0 || cy == 0 || cx == p.w - 1 || cy == p.h - 1;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        if ((!eight && dx != 0 && dy != 0) || (dx == 0 && dy == 0))
                            continue;
                        const int nx = cx + dx, ny = cy + dy;
                        if (nx < 0 || ny < 0 || nx >= p.w || ny >= p.h || p.at(nx, ny) != want ||
                            label[size_t(ny * p.w + nx)])
                            continue;
                        label[size_t(ny * p.w + nx)] = 1;
                        queue.push_back({nx, ny});
                    }
            }
            if (!(dropBorder && border))
                sizes.push_back(size);
        }
    return sizes;
}

int64_t polygonArea2(const QYContour &c)
{
    int64_t sum = 0;
    for (int32_t i = 0; i < c.iPointNumber; ++i) {
        const int32_t j = (i + 1) % c.iPointNumber;
        sum += int64_t{c.piX[i]} * c.piY[j] - int64_t{c.piX[j]} * c.piY[i];
    }
    return sum;
}

TEST(QYContours, RandomPagesMatchComponentsAndAreas)
{
    qytest::AllocProbe probe;
    std::mt19937 random(17);
    for (int round = 0; round < 60; ++round) {
        Page p{1 + int(random() % 40), 1 + int(random() % 30), 0, {}};
        p.stride = (p.w + 7) / 8;
        p.bits.assign(size_t(p.stride * p.h), 0);
        const int density = 20 + int(random() % 50);
        // Keep a background margin so that holes are those of the objects.
        for (int y = 1; y < p.h - 1; ++y)
            for (int x = 1; x < p.w - 1; ++x)
                if (int(random() % 100) < density)
                    p.set(x, y);
        QYContour *outer = nullptr, *holes = nullptr;
        int32_t outerCount = -1, holeCount = -1, largestOuter = -2, largestHole = -2;
        ASSERT_EQ(QYTraceContours(p.bits.data(), p.stride, p.h, &outer, &outerCount, &largestOuter, &holes, &holeCount,
                                  &largestHole),
                  0);
        const std::vector<int> objects = components(p, true, true, false);
        int64_t pixels = 0, singles = 0;
        for (int s : objects)
            pixels += s, singles += s == 1;
        EXPECT_EQ(outerCount, int32_t(objects.size()) - singles) << "round " << round;
        // Holes: 4-connected background inside the objects; the page is
        // padded so the outside background touches the border. Bits past
        // the width are background too and join the outside.
        EXPECT_EQ(holeCount, int32_t(components(p, false, false, true).size())) << "round " << round;
        int64_t enclosed = 0;
        for (int32_t i = 0; i < outerCount; ++i) {
            EXPECT_EQ(outer[i].iKind, QY_CONTOUR_OUTER);
            EXPECT_GT(polygonArea2(outer[i]), 0);
            enclosed += polygonArea2(outer[i]) / 2;
        }
        for (int32_t i = 0; i < holeCount; ++i) {
            EXPECT_EQ(holes[i].iKind, QY_CONTOUR_HOLE);
            enclosed += polygonArea2(holes[i]) / 2; // negative
        }
        EXPECT_EQ(enclosed, pixels - singles) << "outer areas less holes are the object pixels";
        if (outerCount > 0) {
            ASSERT_GE(largestOuter, 0);
            for (int32_t i = 0; i < outerCount; ++i)
                EXPECT_LE(int64_t{outer[i].iWidth} * outer[i].iHeight,
                          int64_t{outer[largestOuter].iWidth} * outer[largestOuter].iHeight);
        }
        QYFreeContourArrays(outer, outerCount);
        QYFreeContourArrays(holes, holeCount);
    }
    EXPECT_EQ(probe.live(), 0);
}

TEST(QYContours, RasterOrderAndStartsOfTheCrackFollower)
{
    qytest::AllocProbe probe;
    std::mt19937 random(134);
    for (int round = 0; round < 40; ++round) {
        qytest::Page page(1 + int(random() % 50), 1 + int(random() % 30));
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
        const qytest::Loops expected = qytest::referenceLoops(page, false);
        qytest::Loops got;
        for (int32_t i = 0; i < outerCount; ++i)
            got.outer.push_back(qytest::pointsOf(outer[i]));
        for (int32_t i = 0; i < holeCount; ++i)
            got.holes.push_back(qytest::pointsOf(holes[i]));
        EXPECT_EQ(got, expected) << "round " << round << ": the same loops, starts and order";
        QYFreeContourArrays(outer, outerCount);
        QYFreeContourArrays(holes, holeCount);
    }
    EXPECT_EQ(probe.live(), 0);
    // A failed allocation anywhere gives -2 and leaves nothing behind.
    const qytest::Page page({"#####.#", "#.#.#..", "#####.#", "..#..##"});
    for (long failAt = 0;; ++failAt) {
        probe.failFrom(probe.calls() + failAt);
        QYContour *outer = nullptr;
        int32_t count = -1;
        const int32_t result =
            QYTraceContours(page.bits.data(), page.stride, page.h, &outer, &count, nullptr, nullptr, nullptr, nullptr);
        probe.failFrom(-1);
        if (result == QY_SUCCESS) {
            EXPECT_GT(failAt, 5);
            QYFreeContourArrays(outer, count);
            break;
        }
        EXPECT_EQ(result, QY_LOWMEMORY);
        EXPECT_EQ(outer, nullptr);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(probe.live(), 0) << "failing call " << failAt;
    }
}

TEST(QYContours, SquareRingAndIsolatedPixel)
{
    Page p{8, 8, 1, std::vector<uint8_t>(8, 0)};
    for (int y = 1; y <= 5; ++y)
        for (int x = 1; x <= 5; ++x)
            if (x == 1 || x == 5 || y == 1 || y == 5)
                p.set(x, y);
    p.set(7, 7);
    QYContour *outer = nullptr, *holes = nullptr;
    int32_t outerCount = 0, holeCount = 0;
    ASSERT_EQ(QYTraceContours(p.bits.data(), 1, 8, &outer, &outerCount, nullptr, &holes, &holeCount, nullptr), 0);
    ASSERT_EQ(outerCount, 1) << "the isolated pixel has no contour";
    ASSERT_EQ(holeCount, 1);
    EXPECT_EQ(outer[0].iPointNumber, 4);
    EXPECT_EQ((std::vector<int32_t>(outer[0].piX, outer[0].piX + 4)), (std::vector<int32_t>{1, 6, 6, 1}));
    EXPECT_EQ((std::vector<int32_t>(outer[0].piY, outer[0].piY + 4)), (std::vector<int32_t>{1, 1, 6, 6}));
    EXPECT_EQ(holes[0].iMinX, 2);
    EXPECT_EQ(holes[0].iMaxX, 5);
    EXPECT_EQ(polygonArea2(holes[0]), -18);

    QYContourRecord *records = nullptr;
    int32_t recordCount = 0;
    ASSERT_EQ(QYBuildContourRecords(2, &records, &recordCount, outer, outerCount, 100, 100, holes, holeCount, 100, 100),
              0);
    ASSERT_EQ(recordCount, 1);
    EXPECT_EQ(records[0].iHoleNumber, 1);
    EXPECT_EQ(records[0].iHoleFilled, 1);
    EXPECT_EQ(records[0].apHoles[0]->iPointNumber, 4);
    EXPECT_EQ(records[0].pContour->pPoints[2], 6) << "points as pairs";
    QYFreeContourRecords(&records, recordCount);
    EXPECT_EQ(records, nullptr);
    ASSERT_EQ(QYBuildContourRecords(2, &records, &recordCount, outer, outerCount, 2, 2, holes, holeCount, 100, 100), 0);
    EXPECT_EQ(records, nullptr) << "limits below every outer contour";
    EXPECT_EQ(recordCount, 0);
    EXPECT_EQ(QYBuildContourRecords(2, &records, &recordCount, outer, 0, 2, 2, holes, holeCount, 100, 100),
              QY_PARAERROR);
    QYFreeContourArrays(outer, outerCount);
    QYFreeContourArrays(holes, holeCount);
    QYFreeAllPools();
}

TEST(QYContours, ChainRingPairsAndPoints)
{
    QYChainRing ring{};
    ASSERT_EQ(QYChainRingAddPair(&ring, 1, 0), 0);
    ASSERT_EQ(QYChainRingAddPair(&ring, 0, 1), 0);
    EXPECT_EQ(ring.iNumOfChains, 4);
    EXPECT_EQ(ring.iLabelCounter, 4);
    std::vector<int32_t> labels;
    QYChainNode *node = ring.pCurrent;
    for (int i = 0; i < 4; ++i, node = node->pNext)
        labels.push_back(node->iLabel);
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, (std::vector<int32_t>{2, 2, 4, 4}));
    QYChainNode *forward = ring.pCurrent->pPrev; // first of the second pair: direction 0
    EXPECT_EQ(forward->iDirection, 0u);
    EXPECT_EQ(forward->pPartner, nullptr);
    EXPECT_EQ(ring.pCurrent->pPartner, forward);
    // Kinds give the corners of the pixel; the block grows past 3 points.
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(QYChainAddPoint(10 + i, uint32_t(i % 4), forward, 20), 0);
    EXPECT_EQ(forward->pPoints[0].x, 9);
    EXPECT_EQ(forward->pPoints[1].y, 19);
    EXPECT_EQ(forward->pPoints[29].x, 38) << "kind 1: (x - 1, y - 1)";
    QYChainNode *backward = ring.pCurrent;
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(QYChainAddPoint(i, 6, backward, 0), 0);
    EXPECT_EQ(backward->pCursor->x, 4) << "a backward chain prepends";
    QYTracerState state{};
    state.qy_s_Ring = ring;
    ASSERT_EQ(QYFinishContour(&state, backward, QY_CONTOUR_HOLE), 0);
    ASSERT_EQ(state.qy_s_Holes.iCount, 1);
    const QYContour &done = state.qy_s_Holes.spContours[0];
    EXPECT_EQ(done.iPointNumber, 5 + 30) << "the chain and its continuation";
    EXPECT_EQ(done.piX[0], 4);
    EXPECT_EQ(done.piX[5], 9);
    EXPECT_EQ(state.qy_s_Ring.iNumOfChains, 2);
    QYFinishContour(&state, state.qy_s_Ring.pCurrent, QY_CONTOUR_OUTER);
    EXPECT_EQ(state.qy_s_Ring.iNumOfChains, 0);
    QYFreeContourArrays(state.qy_s_Holes.spContours, state.qy_s_Holes.iCount);
    QYFreeContourArrays(state.qy_s_Outer.spContours, state.qy_s_Outer.iCount);
}

TEST(QYContours, HistogramsAndPointLists)
{
    const uint8_t rgb[6] = {1, 2, 3, 1, 5, 6};
    QYImage image{const_cast<uint8_t *>(rgb), 2, 1, 0, 0, 24, 6, 0, 0};
    std::vector<int32_t> a(256), b(256), c(256);
    ASSERT_EQ(QYImageHistograms(&image, a.data(), 256, b.data(), 256, c.data(), 256), 0);
    EXPECT_EQ(a[1], 2);
    EXPECT_EQ(b[5], 1);
    EXPECT_EQ(c[6], 1);
    ASSERT_EQ(QYImageHistograms(&image, nullptr, 0, b.data(), 256, c.data(), 256), 0);
    EXPECT_EQ(b[2], 2);
    EXPECT_EQ(c[3], 1) << "C is not counted with B alone";
    EXPECT_EQ(QYImageHistograms(&image, a.data(), 255, nullptr, 0, nullptr, 0), QY_TOOSMALL);
    image.ucBitsPerPixel = 8;
    EXPECT_EQ(QYImageHistograms(&image, nullptr, 0, b.data(), 256, nullptr, 0), QY_PARAERROR);

    qytest::AllocProbe probe;
    const int32_t points[6] = {1, 2, 3, 4, 5, 6};
    QYPointNode *list = QYMakePointList(points, 3);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->next->next->y, 6);
    EXPECT_EQ(list->next->next->next, nullptr);
    QYFreePointList(&list);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(QYMakePointList(points, 0), nullptr);
    probe.failFrom(probe.calls() + 2);
    EXPECT_EQ(QYMakePointList(points, 3), nullptr);
    probe.failFrom(-1);
    EXPECT_EQ(probe.live(), 0) << "a half-built list is released";
}

} // namespace
