// Seed fills against an independent 8-connected flood fill.
#include "analysis/qy/seed_fill.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

#include "analysis/qy/tracked_alloc.h"
#include "families/analysis.h"
#include "probed_test.h"

namespace {

constexpr QYOwnerTag kOwner = 0x6000;

// Breadth-first 8-connected fill: the reference region and its box.
template <typename Member>
QYRegionBox referenceFill(std::vector<uint8_t> &map, int w, int h, int x0, int y0, uint8_t fill, Member member)
{
    QYRegionBox box{x0, x0, y0, y0, 0, 0, 0};
    std::deque<std::pair<int, int>> queue{{x0, y0}};
    // A pixel is marked when it is queued, not when it is popped, so it enters the queue once and
    // is counted once. This needs a fill value that member() rejects; otherwise the loop would
    // keep queueing the same pixels.
    map[size_t(y0 * w + x0)] = fill;
    while (!queue.empty()) {
        const auto [x, y] = queue.front();
        queue.pop_front();
        ++box.iPixelNumber;
        // The whole box is rebuilt here, so the count just raised has to be passed through. Width
        // and height stay 0 until the queue is empty.
        box = {std::min(box.iMinX, x), std::max(box.iMaxX, x), std::min(box.iMinY, y), std::max(box.iMaxY, y),
               box.iPixelNumber, 0, 0};
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx, ny = y + dy;
                // The bounds tests come before the map read and short-circuit it. The centre pixel
                // (dx = dy = 0) needs no test of its own, because it already holds the fill.
                if (nx < 0 || ny < 0 || nx >= w || ny >= h || !member(map[size_t(ny * w + nx)]))
                    continue;
                map[size_t(ny * w + nx)] = fill;
                queue.push_back({nx, ny});
            }
    }
    // Both limits are inclusive, hence the + 1: columns 0 to 3 give a width of 4.
    box.iWidth = box.iMaxX - box.iMinX + 1;
    box.iHeight = box.iMaxY - box.iMinY + 1;
    return box;
}

void expectBox(const QYRegionBox &a, const QYRegionBox &b)
{
    EXPECT_EQ(a.iMinX, b.iMinX);
    EXPECT_EQ(a.iMaxX, b.iMaxX);
    EXPECT_EQ(a.iMinY, b.iMinY);
    EXPECT_EQ(a.iMaxY, b.iMaxY);
    EXPECT_EQ(a.iPixelNumber, b.iPixelNumber);
    EXPECT_EQ(a.iWidth, b.iWidth);
    EXPECT_EQ(a.iHeight, b.iHeight);
}

// Both seed lists start without a block and are passed to one fill after another within a test, so
// later fills also run with lists an earlier map has left behind.
class SeedFill : public qytest::ProbedTest<1, kOwner> {
protected:
    QYBuffer first{nullptr, 0, 0, kOwner, QY_ALLOC_TRACKED};
    QYBuffer second{nullptr, 0, 0, kOwner, QY_ALLOC_TRACKED};
};

TEST_F(SeedFill, RandomMapsMatchTheReference)
{
    // The fixed seed gives the same maps on each run, so the round number in a failure message is
    // enough to find the map again.
    std::mt19937 random(21);
    for (int round = 0; round < 300; ++round) {
        const int w = 1 + int(random() % 40), h = 1 + int(random() % 25);
        const int density = 35 + int(random() % 30);
        std::vector<uint8_t> map(size_t(w * h));
        // 0x40 passes the mask 0x70 and 0x80 does not (0x80 & 0x70 = 0), so in the mask rounds the
        // seed can fall inside or outside a region.
        for (uint8_t &p : map)
            p = int(random() % 100) < density ? 0x40 : 0x80;
        const int x0 = int(random() % unsigned(w)), y0 = int(random() % unsigned(h));
        std::vector<uint8_t> expected = map;
        // The image points into map, so the fill under test writes there, while the reference
        // works on the separate copy in expected.
        QYImage image{map.data(), w, h, 0, 0, 8, w, 0, 0};
        QYRegionBox box{};
        if (round % 2 == 0) {
            const auto member = [](uint8_t v) { return (v & 0x70) != 0; };
            if (!member(map[size_t(y0 * w + x0)])) {
                EXPECT_EQ(QYSeedFillByMask(1, &image, x0, y0, 0x70, 1, &box, &first, &second), QY_SEEDREFUSED);
                // A refused round has no region to compare. That a refusal leaves the map
                // unchanged is checked in RefusalsLeaveTheMapAlone.
                continue;
            }
            // Fill 1 is no member under the mask (1 & 0x70 = 0), which the reference needs in
            // order to end.
            const QYRegionBox reference = referenceFill(expected, w, h, x0, y0, 1, member);
            ASSERT_EQ(QYSeedFillByMask(1, &image, x0, y0, 0x70, 1, &box, &first, &second), 0);
            expectBox(box, reference);
        } else {
            // The value is copied before any fill, because both fills overwrite the seed pixel.
            // Either 0x40 or 0x80 can be the region here, and the fill 16 equals neither.
            const uint8_t v0 = map[size_t(y0 * w + x0)];
            const QYRegionBox reference =
                referenceFill(expected, w, h, x0, y0, 16, [v0](uint8_t v) { return v == v0; });
            ASSERT_EQ(QYSeedFillByValue(1, &image, x0, y0, 16, &box, &first, &second), 0);
            expectBox(box, reference);
        }
        // Comparing the whole map also shows that pixels outside the region kept their values.
        ASSERT_EQ(map, expected) << "round " << round;
        // Both lists end empty, but the first keeps a block of at least 16 bytes per column, for
        // example 640 bytes at width 40.
        EXPECT_EQ(first.iDataNumber, 0);
        EXPECT_EQ(second.iDataNumber, 0);
        EXPECT_GE(first.iBufSize, 16 * w);
    }
}

TEST_F(SeedFill, CornerTouchEdgesAndOneRow)
{
    // Two pixels touching at a corner, and a run across the whole width.
    std::vector<uint8_t> map = {
        1, 0, 0, 0, //
        0, 1, 0, 0, //
        0, 0, 0, 0, //
        1, 1, 1, 1, //
    };
    QYImage image{map.data(), 4, 4, 0, 0, 8, 4, 0, 0};
    QYRegionBox box{};
    // Pixel (1,1), index 5, touches the seed only at a corner. A 4-connected fill would count 1
    // pixel instead of 2.
    ASSERT_EQ(QYSeedFillByValue(1, &image, 0, 0, 9, &box, &first, &second), 0);
    EXPECT_EQ(box.iPixelNumber, 2);
    EXPECT_EQ(map[5], 9);
    // The seed lies inside the run, so the fill has to spread both left and right. Row 2 is all 0
    // and kept the first fill away from this row, which therefore still holds 1.
    ASSERT_EQ(QYSeedFillByValue(1, &image, 2, 3, 9, &box, &first, &second), 0);
    EXPECT_EQ(box.iMinX, 0);
    EXPECT_EQ(box.iMaxX, 3);
    EXPECT_EQ(box.iHeight, 1);
    std::vector<uint8_t> row = {3, 3, 0, 3};
    QYImage line{row.data(), 4, 1, 0, 0, 8, 4, 0, 0};
    // With a single row there is no neighbour above or below. The 0 at x = 2 cuts off the last 3,
    // which must stay although it has the seed's value.
    ASSERT_EQ(QYSeedFillByValue(1, &line, 1, 0, 7, &box, &first, &second), 0);
    EXPECT_EQ(row, (std::vector<uint8_t>{7, 7, 0, 3}));
    EXPECT_EQ(box.iPixelNumber, 2);
}

TEST_F(SeedFill, RefusalsLeaveTheMapAlone)
{
    std::vector<uint8_t> map(9, 0x10);
    const std::vector<uint8_t> before = map;
    QYImage image{map.data(), 3, 3, 0, 0, 8, 3, 0, 0};
    // The seven distinct values serve as a pattern: iMinX still being 1 at the end shows that no
    // refused call wrote a box.
    QYRegionBox box{1, 2, 3, 4, 5, 6, 7};
    // The fill itself passes the mask (0x20 & 0x70 = 0x20), so filled pixels could not be told
    // from unfilled ones.
    EXPECT_EQ(QYSeedFillByMask(1, &image, 1, 1, 0x70, 0x20, &box, &first, &second), QY_UNUSABLE);
    // Here the seed fails the mask instead: 0x10 & 0x01 = 0.
    EXPECT_EQ(QYSeedFillByMask(1, &image, 1, 1, 0x01, 0x20, &box, &first, &second), QY_SEEDREFUSED);
    EXPECT_EQ(QYSeedFillByValue(1, &image, 1, 1, 0x10, &box, &first, &second), QY_SEEDREFUSED);
    EXPECT_EQ(QYSeedFillByValue(1, &image, 3, 1, 0x11, &box, &first, &second), QY_PARAERROR);
    QYBuffer odd{nullptr, 0, 0, kOwner, 4};
    EXPECT_EQ(QYSeedFillByValue(1, &image, 1, 1, 0x11, &box, &odd, &second), QY_UNUSABLE);
    EXPECT_EQ(map, before);
    EXPECT_EQ(box.iMinX, 1) << "the box is not touched";
    uint8_t *list = nullptr;
    int32_t capacity = 0;
    // The fill equals the seed's value, the case the image variant above answers with
    // QY_SEEDREFUSED; this variant returns QY_NOTHING.
    EXPECT_EQ(QYSeedFillByValueEx(1, map.data(), 3, 3, 1, 1, 0x10, &box, &list, &capacity, &list, &capacity, 1,
                                  kOwner),
              QY_NOTHING);
    // Fill 0x11 differs from the map, so mode 2 is what gets refused. Modes 1 and 8 are accepted
    // in the next test.
    EXPECT_EQ(QYSeedFillByValueEx(1, map.data(), 3, 3, 1, 1, 0x11, &box, &list, &capacity, &list, &capacity, 2,
                                  kOwner),
              QY_PARAERROR);
}

TEST_F(SeedFill, GenerationsBeyondTheListsGrowThem)
{
    // A comb: one generation of seeds far beyond 2 x W.
    const int w = 6, h = 200;
    std::vector<uint8_t> map(size_t(w * h), 0);
    // Even rows are full and odd rows hold columns 0, 2 and 4, so all teeth are joined: 100 x 6 +
    // 100 x 3 = 900 pixels in one region.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            map[size_t(y * w + x)] = (y % 2 == 0 || x % 2 == 0) ? 5 : 0;
    std::vector<uint8_t> expected = map;
    const QYRegionBox reference = referenceFill(expected, w, h, 0, 0, 8, [](uint8_t v) { return v == 5; });
    QYImage image{map.data(), w, h, 0, 0, 8, w, 0, 0};
    QYRegionBox box{};
    ASSERT_EQ(QYSeedFillByValue(1, &image, 0, 0, 8, &box, &first, &second), 0);
    expectBox(box, reference);
    EXPECT_EQ(map, expected);

    std::vector<uint8_t> again(size_t(w * h), 5);
    uint8_t *a = nullptr, *b = nullptr;
    int32_t capA = 0, capB = 0;
    for (const int32_t mode : {1, 8}) {
        // The map is reset for each mode, because the run before left it at 8, which is also the
        // fill value. The list pointers and capacities carry over from mode 1 to mode 8.
        std::fill(again.begin(), again.end(), 5);
        ASSERT_EQ(QYSeedFillByValueEx(1, again.data(), w, h, 3, 100, 8, &box, &a, &capA, &b, &capB, mode, kOwner), 0);
        EXPECT_EQ(box.iPixelNumber, w * h);
    }

    probe.failFrom(probe.calls());
    // New empty buffers are needed here: first and second still hold blocks from the comb fill and
    // might serve without the allocation that is meant to fail.
    QYBuffer plain1{nullptr, 0, 0, 0, QY_ALLOC_PLAIN}, plain2{nullptr, 0, 0, 0, QY_ALLOC_PLAIN};
    std::fill(again.begin(), again.end(), 5);
    QYImage fresh{again.data(), w, h, 0, 0, 8, w, 0, 0};
    EXPECT_EQ(QYSeedFillByValue(1, &fresh, 0, 0, 9, &box, &plain1, &plain2), QY_LOWMEMORY);
    EXPECT_EQ(plain1.cpBuf, nullptr);
    probe.failFrom(-1);
}

} // namespace
