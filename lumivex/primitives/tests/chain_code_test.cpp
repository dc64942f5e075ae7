// Chain-code tracer: boundaries of small images as exact point chains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "lumivex/lvcodes.h"
#include "test_buffers.h"
#include "primitives/chain_code.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Chain = std::vector<std::pair<int, int>>;

using Image = lvprimtest::RowImage;

// Owns a contour store for one test and frees it on every way out. The check is an EXPECT because
// ASSERT returns from the function, which a constructor does not allow. By default all three sizes
// are zero, and a trace must still succeed in such a store.
struct Store {
    ChainContourStore s{};
    explicit Store(int32_t points = 0, int32_t w = 0, int32_t h = 0)
    {
        EXPECT_EQ(ChainContourStoreInit(&s, points, w, h), 0);
    }
    ~Store() { ChainContourStoreFree(&s); }
};

// PointCount leaves out the closing point, the repeated start that the follower writes one slot
// further on. Chains lie back to back, so that slot belongs to the next chain once another contour
// has been traced.
Chain chainOf(const ChainContour *r, bool withClosing = false)
{
    Chain c;
    for (int32_t k = 0; k < r->PointCount + (withClosing ? 1 : 0); ++k)
        c.emplace_back(r->Points[k].x, r->Points[k].y);
    return c;
}

// Walks one list through Next and keeps its order, so comparing the result checks the order of the
// contours as well as their points.
std::vector<Chain> chains(const ChainContour *first)
{
    std::vector<Chain> v;
    for (const ChainContour *r = first; r != nullptr; r = r->Next)
        v.push_back(chainOf(r));
    return v;
}

TEST(ChainCode, DirectionsAndOffsets)
{
    // Directions run clockwise from the upper left with y growing downwards: 0 is up-left, 3 is
    // right, 7 is left.
    const int dx[8] = {-1, 0, 1, 1, 1, 0, -1, -1}, dy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
    for (int d = 0; d < 8; ++d)
        EXPECT_EQ(DirectionOfStep(dx[d], dy[d]), d);
    // 8 is the answer for anything that is not a step to one of the eight neighbours, the zero
    // step included.
    EXPECT_EQ(DirectionOfStep(0, 0), 8);
    EXPECT_EQ(DirectionOfStep(2, 0), 8);
    int64_t off[8];
    MakeNeighbourOffsets(10, off);
    // Each offset is dy x 10 + dx for a row pitch of 10: direction 0 gives -10 - 1 = -11,
    // direction 4 gives 10 + 1 = 11.
    const int64_t want[8] = {-11, -10, -9, 1, 11, 10, 9, -1};
    for (int d = 0; d < 8; ++d)
        EXPECT_EQ(off[d], want[d]) << d;
}

// One small picture with the chains expected from it. Both lists must match exactly, in start
// point, direction of travel and order.
struct TraceCase {
    const char *name;
    std::vector<std::string> rows;
    std::vector<Chain> outer, inner;
};

TEST(ChainCode, TracesExactChains)
{
    // Outer chains run clockwise on screen from the topmost, then leftmost pixel. Inner chains run
    // the other way and consist of object pixels around the hole, starting with the one above the
    // hole's first pixel. Steps may be diagonal, so the ring's inner chain has four points and
    // skips the corners. A line one pixel thick is walked on both sides: the 3x1 line lists its
    // middle pixel twice, while the return to the start is not listed.
    const TraceCase cases[] = {
        {"single pixel", {"...", ".#.", "..."}, {{{1, 1}}}, {}},
        {"pixel filling the image", {"#"}, {{{0, 0}}}, {}},
        {"2x1", {"##"}, {{{0, 0}, {1, 0}}}, {}},
        {"3x1 line goes there and back", {"###"}, {{{0, 0}, {1, 0}, {2, 0}, {1, 0}}}, {}},
        {"diagonal", {"#..", ".#.", "..#"}, {{{0, 0}, {1, 1}, {2, 2}, {1, 1}}}, {}},
        {"3x3 ring",
         {"###", "#.#", "###"},
         {{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}}},
         {{{1, 0}, {0, 1}, {1, 2}, {2, 1}}}},
        {"2x2 block", {"....", ".##.", ".##.", "...."}, {{{1, 1}, {2, 1}, {2, 2}, {1, 2}}}, {}},
        {"two objects in raster order of their tops", {"...#", "#...", "#..."}, {{{3, 0}}, {{0, 1}, {0, 2}}}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Image im(c.rows);
        Store st;
        ASSERT_EQ(TraceChainContours(im.bytes.data(), im.w, im.h, 0x80, &st.s), 0);
        EXPECT_EQ(chains(st.s.OuterFirst), c.outer);
        EXPECT_EQ(chains(st.s.InnerFirst), c.inner);
        // The counters are kept apart from the links, so they are compared separately.
        EXPECT_EQ(st.s.OuterCount, int32_t(c.outer.size()));
        EXPECT_EQ(st.s.InnerCount, int32_t(c.inner.size()));
        for (const ChainContour *r = st.s.OuterFirst; r != nullptr; r = r->Next)
            EXPECT_EQ(r->Kind, kChainOuter);
        for (const ChainContour *r = st.s.InnerFirst; r != nullptr; r = r->Next)
            EXPECT_EQ(r->Kind, kChainInner);
    }
}

TEST(ChainCode, ContoursLieBackToBackInTraceOrder)
{
    Image im({"##..#", ".....", "#####", "#...#", "#####"});
    Store st;
    ASSERT_EQ(TraceChainContours(im.bytes.data(), im.w, im.h, 1, &st.s), 0);
    EXPECT_EQ(chains(st.s.OuterFirst),
              (std::vector<Chain>{
                  {{0, 0}, {1, 0}},
                  {{4, 0}},
                  {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {4, 3}, {4, 4}, {3, 4}, {2, 4}, {1, 4}, {0, 4}, {0, 3}}}));
    EXPECT_EQ(chains(st.s.InnerFirst),
              (std::vector<Chain>{{{1, 2}, {0, 3}, {1, 4}, {2, 4}, {3, 4}, {4, 3}, {3, 2}, {2, 2}}}));
    // Offsets into the point buffer: the hole is traced after the frame.
    std::vector<int64_t> at;
    for (const ChainContour *r = st.s.OuterFirst; r != nullptr; r = r->Next)
        at.push_back(r->Points - st.s.Points);
    at.push_back(st.s.InnerFirst->Points - st.s.Points);
    // Each start is the sum of the lengths before it: 0, then 2 for the pair, 2 + 1 = 3 for the
    // single pixel, and 3 + 12 = 15 for the frame. The hole's 8 points bring the total to 23, with
    // no slot lost to closing points.
    EXPECT_EQ(at, (std::vector<int64_t>{0, 2, 3, 15}));
    EXPECT_EQ(st.s.PointsUsed, 23);
}

TEST(ChainCode, PatternSelectsTheObjectPixels)
{
    // Bits 2 of the pattern pick 4 and 6; a pattern of 0 picks the zeros.
    const Bytes image = {4, 3, 6, 0, //
                         0, 0, 0, 0};
    // A pixel belongs to the object when it shares a bit with the pattern: 4 and 6 share 0x04, and
    // 3 alone shares 0x01. With pattern 0 the object is (3, 0) and the whole lower row. Its chain
    // goes left to (0, 1) and back to (2, 1), from where one diagonal step closes it at (3, 0), so
    // (3, 1) is listed once.
    struct Case {
        uint8_t pattern;
        std::vector<Chain> outer;
    } cases[] = {
        {0x04, {{{0, 0}}, {{2, 0}}}},
        {0x01, {{{1, 0}}}},
        {0x00, {{{3, 0}, {3, 1}, {2, 1}, {1, 1}, {0, 1}, {1, 1}, {2, 1}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.pattern));
        Store st;
        ASSERT_EQ(TraceChainContours(image.data(), 4, 2, c.pattern, &st.s), 0);
        EXPECT_EQ(chains(st.s.OuterFirst), c.outer);
        EXPECT_EQ(st.s.InnerFirst, nullptr);
    }
}

TEST(ChainCode, FollowStopsAtItsCapacity)
{
    // Framed map of a 2x1 object: rows of 4 bytes.
    Bytes map = {0, 0, 0, 0, //
                 0, 1, 1, 0, //
                 0, 0, 0, 0};
    int64_t off[8];
    MakeNeighbourOffsets(4, off);
    ChainPoint pts[3] = {};
    // Following writes marks into the map, so each of the two runs starts from a fresh copy.
    Bytes copy = map;
    EXPECT_EQ(FollowChainContour(1, 1, 1, copy.data(), 4, off, pts, 2), -1); // the closing point does not fit
    copy = map;
    // Two points need three slots: the count returned is 2, and the repeated start goes into
    // pts[2].
    ASSERT_EQ(FollowChainContour(1, 1, 1, copy.data(), 4, off, pts, 3), 2);
    EXPECT_EQ(pts[2].x, 1);
    EXPECT_EQ(pts[2].y, 1);
    // Examined pixels carry bit 1; object bits stay.
    EXPECT_EQ(copy[2], 2);     // above the right pixel
    EXPECT_EQ(copy[6], 1 | 2); // the right pixel itself
    EXPECT_EQ(copy[0], 0);     // the upper left corner is never looked at from the start direction
    // Start directions are 0 to 7, so 8 is refused.
    EXPECT_EQ(FollowChainContour(1, 1, 8, copy.data(), 4, off, pts, 3), ERR_BADVALUE);
}

TEST(ChainCode, BoundsOfOuterContoursOnly)
{
    Image im({".....", ".###.", ".#.#.", ".####", "....."});
    Store st;
    ASSERT_EQ(TraceChainContours(im.bytes.data(), im.w, im.h, 0xFF, &st.s), 0);
    ChainContourBounds(&st.s);
    ASSERT_EQ(st.s.OuterCount, 1);
    const ChainContour &r = *st.s.OuterFirst;
    // Right and Bottom are inclusive, so Width is 4 - 1 + 1 = 4. The centre is the halved sum of
    // the edges, rounded down: (1 + 4) / 2 gives 2.
    EXPECT_EQ(std::vector<int32_t>({r.Left, r.Top, r.Right, r.Bottom, r.Width, r.Height, r.CentreX, r.CentreY}),
              std::vector<int32_t>({1, 1, 4, 3, 4, 3, 2, 2}));
    ASSERT_EQ(st.s.InnerCount, 1);
    // The hole's record keeps zero bounds, so its box must not be read as a real one.
    EXPECT_EQ(st.s.InnerFirst->Width, 0);
    EXPECT_EQ(st.s.InnerFirst->Right, 0);

    Store empty;
    ChainContourBounds(&empty.s); // nothing to do
    EXPECT_EQ(empty.s.OuterFirst, nullptr);
}

TEST(ChainCode, PaintOrsTheColours)
{
    Image im({"###", "#.#", "###"});
    Store st;
    ASSERT_EQ(TraceChainContours(im.bytes.data(), im.w, im.h, 0x80, &st.s), 0);
    Bytes rgb(3 * 3 * 3, 0);
    rgb[0] = 0x80; // kept under the OR
    PaintChainContours(rgb.data(), 3, 3, {0x01, 0x02, 0x04}, {0x10, 0x20, 0x40}, &st.s);
    // The first colour is for outer chains, the second for inner ones. The corner is on the outer
    // chain only and gets 0x80 | 0x01 = 0x81; the edge pixel gets both, 0x01 | 0x10 = 0x11.
    const Bytes corner = {0x81, 0x02, 0x04}, edge = {0x11, 0x22, 0x44}, hole = {0, 0, 0};
    EXPECT_EQ(Bytes(rgb.begin(), rgb.begin() + 3), corner);
    EXPECT_EQ(Bytes(rgb.begin() + 3, rgb.begin() + 6), edge); // (1, 0) is on both chains
    EXPECT_EQ(Bytes(rgb.begin() + 12, rgb.begin() + 15), hole);
    // A smaller image than the traced one: points outside are skipped.
    Bytes small(3 * 2 * 2, 0);
    PaintChainContours(small.data(), 2, 2, {1, 1, 1}, {2, 2, 2}, &st.s);
    // Pixels (1, 0) and (0, 1) lie on both chains and become 1 | 2 = 3. The hole at (1, 1) stays
    // 0.
    EXPECT_EQ(small, (Bytes{1, 1, 1, 3, 3, 3, 3, 3, 3, 0, 0, 0}));
}

TEST(ChainCode, AddAndRemoveRecords)
{
    Store st;
    ChainPoint pts[3] = {{1, 2}, {3, 4}, {5, 6}};
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ(ChainContourAdd(pts + k, 1, kChainOuter, &st.s), 0);
    ASSERT_EQ(ChainContourAdd(pts, 3, 7, &st.s), 0); // any other kind goes to the inner list
    EXPECT_EQ(st.s.OuterCount, 3);
    EXPECT_EQ(st.s.InnerCount, 1);
    // A record needs at least one point and a non-null pointer to it.
    EXPECT_EQ(ChainContourAdd(pts, 0, kChainOuter, &st.s), ERR_BADVALUE);
    EXPECT_EQ(ChainContourAdd(nullptr, 1, kChainOuter, &st.s), ERR_BADVALUE);

    // Removing from the middle has to mend the links in both directions; the Previous check covers
    // the backward one.
    ChainContour *middle = st.s.OuterFirst->Next;
    ChainContourRemove(middle, &st.s);
    EXPECT_EQ(chains(st.s.OuterFirst), (std::vector<Chain>{{{1, 2}}, {{5, 6}}}));
    EXPECT_EQ(st.s.OuterLast->Previous, st.s.OuterFirst);
    EXPECT_EQ(st.s.OuterCount, 2);
    // Taking the last and then the only remaining record tests both ends of the list, which must
    // finish with First and Last null.
    ChainContourRemove(st.s.OuterLast, &st.s);
    ChainContourRemove(st.s.OuterFirst, &st.s);
    EXPECT_EQ(st.s.OuterFirst, nullptr);
    EXPECT_EQ(st.s.OuterLast, nullptr);
    EXPECT_EQ(st.s.OuterCount, 0);
    ChainContourRemove(st.s.InnerFirst, &st.s);
    EXPECT_EQ(st.s.InnerCount, 0);
    // Every chunk came back: the block is empty again.
    EXPECT_EQ(st.s.Pool.First->Used, 0);
    EXPECT_EQ(st.s.Pool.First->Capacity, kChainPoolBlockSize);
}

TEST(ChainCode, StoreIsReusedAcrossImages)
{
    Store st(0, 0, 0);
    // A checkerboard: many single-point-free diagonal chains, one record each.
    std::vector<std::string> rows;
    for (int y = 0; y < 64; ++y) {
        std::string r;
        for (int x = 0; x < 64; ++x)
            r += ((x / 2 + y / 2) % 2) ? '#' : '.';
        rows.push_back(r);
    }
    Image big(rows);
    ASSERT_EQ(TraceChainContours(big.bytes.data(), big.w, big.h, 1, &st.s), 0);
    // The cells are 2 x 2 pixels, so 64 x 32 = 2048 pixels are object. The capacity must allow at
    // least four entries for each, 8192 in all.
    EXPECT_GE(st.s.PointCapacity, 4 * 64 * 32);
    EXPECT_GT(st.s.OuterCount + st.s.InnerCount, 0);
    // These addresses are kept to show after the next trace that nothing was allocated anew.
    const ChainPoint *points = st.s.Points;
    const uint8_t *map = st.s.Map;
    const PoolBlock *block = st.s.Pool.First;

    Image small({"#"});
    ASSERT_EQ(TraceChainContours(small.bytes.data(), 1, 1, 1, &st.s), 0);
    EXPECT_EQ(chains(st.s.OuterFirst), (std::vector<Chain>{{{0, 0}}}));
    EXPECT_EQ(st.s.InnerFirst, nullptr);
    // A trace starts over: the big image's contours are gone and only the single new point counts.
    EXPECT_EQ(st.s.PointsUsed, 1);
    // Buffers and pool only grow: the same memory serves the small image.
    EXPECT_EQ(st.s.Points, points);
    EXPECT_EQ(st.s.Map, map);
    EXPECT_EQ(st.s.Pool.First, block);
    // The map has a frame one pixel wide on each side, so a 1 x 1 image needs 3 x 3. The size
    // describes the current image, not the larger memory behind it.
    EXPECT_EQ(st.s.MapWidth, 3);
    EXPECT_EQ(st.s.MapHeight, 3);
}

TEST(ChainCode, RefusedInputs)
{
    Store st;
    // One byte stands for every image size below, so the large request must fail before a second
    // pixel is read.
    const uint8_t px = 1;
    EXPECT_EQ(TraceChainContours(nullptr, 1, 1, 1, &st.s), ERR_BADVALUE);
    EXPECT_EQ(TraceChainContours(&px, 0, 1, 1, &st.s), ERR_BADVALUE);
    EXPECT_EQ(TraceChainContours(&px, 1, -1, 1, &st.s), ERR_BADVALUE);
    EXPECT_EQ(TraceChainContours(&px, 1, 1, 1, nullptr), ERR_BADVALUE);
    // The framed map would pass 32 bits: refused before the image is read.
    EXPECT_EQ(TraceChainContours(&px, 70000, 70000, 1, &st.s), ERR_LOWMEMORY);

    ChainContourStore s{};
    EXPECT_EQ(ChainContourStoreInit(&s, INT32_MAX, 0, 0), ERR_LOWMEMORY);
    EXPECT_EQ(s.Points, nullptr);
    // Sixteen points alone would be fine, but the map of 70002 x 70002 bytes, about 4.9 billion,
    // is beyond 32 bits. The refusal must leave both pointers null, not just the map's.
    EXPECT_EQ(ChainContourStoreInit(&s, 16, 70000, 70000), ERR_LOWMEMORY);
    EXPECT_EQ(s.Points, nullptr);
    EXPECT_EQ(s.Map, nullptr);
    EXPECT_EQ(ChainContourStoreInit(&s, -1, 0, 0), ERR_BADVALUE);
    EXPECT_EQ(ChainContourStoreInit(nullptr, 1, 1, 1), ERR_BADVALUE);
    // The same structure can be initialised after refused attempts. The map gets the frame on top
    // of the image size: 4 + 2 by 3 + 2.
    ASSERT_EQ(ChainContourStoreInit(&s, 16, 4, 3), 0);
    EXPECT_NE(s.Points, nullptr);
    EXPECT_EQ(s.PointCapacity, 16);
    EXPECT_EQ(s.MapWidth, 6);
    EXPECT_EQ(s.MapHeight, 5);
    EXPECT_EQ(ChainContourStoreFree(&s), 0);
    EXPECT_EQ(s.Points, nullptr);
    EXPECT_EQ(s.Map, nullptr);
}

} // namespace

namespace {

/* Bounding boxes (left, top, right, bottom) of the 8-connected components
 * of a 0/1 image, in raster order of their first pixels: flood fill. */
std::vector<std::vector<int32_t>> componentBoxes(const Bytes &img, int w, int h)
{
    std::vector<int> seen(img.size(), 0);
    std::vector<std::vector<int32_t>> boxes;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!img[y * w + x] || seen[y * w + x])
                continue;
            std::vector<int32_t> box = {x, y, x, y};
            std::vector<std::pair<int, int>> todo = {{x, y}};
            // A pixel is marked when it is pushed, not when it is popped, so that several
            // neighbours cannot push it again.
            seen[y * w + x] = 1;
            while (!todo.empty()) {
                auto [px, py] = todo.back();
                todo.pop_back();
                box = {std::min(box[0], px), std::min(box[1], py), std::max(box[2], px), std::max(box[3], py)};
                // The loop also visits the pixel itself, which is already marked and so is passed
                // over.
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = px + dx, ny = py + dy;
                        if (nx >= 0 && ny >= 0 && nx < w && ny < h && img[ny * w + nx] && !seen[ny * w + nx]) {
                            seen[ny * w + nx] = 1;
                            todo.emplace_back(nx, ny);
                        }
                    }
            }
            boxes.push_back(box);
        }
    return boxes;
}

/* Holes of an image: 4-connected background regions that do not reach
 * the edge. */
int holeCount(const Bytes &img, int w, int h)
{
    // Background is joined through sides only, the counterpart of 8-connected objects: two object
    // pixels touching at a corner close the gap between them. With diagonal steps here the fill
    // would leak out of holes the tracer reports.
    std::vector<int> seen(img.size(), 0);
    int holes = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (img[y * w + x] || seen[y * w + x])
                continue;
            bool edge = false;
            std::vector<std::pair<int, int>> todo = {{x, y}};
            seen[y * w + x] = 1;
            while (!todo.empty()) {
                auto [px, py] = todo.back();
                todo.pop_back();
                // The fill goes on after touching the edge. Stopping there would leave unmarked
                // remains of the region, which could later be counted as holes.
                edge |= px == 0 || py == 0 || px == w - 1 || py == h - 1;
                const int nb[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
                for (const auto &d : nb) {
                    const int nx = px + d[0], ny = py + d[1];
                    if (nx >= 0 && ny >= 0 && nx < w && ny < h && !img[ny * w + nx] && !seen[ny * w + nx]) {
                        seen[ny * w + nx] = 1;
                        todo.emplace_back(nx, ny);
                    }
                }
            }
            holes += !edge;
        }
    return holes;
}

} // namespace

TEST(ChainCode, RandomImagesGiveOneContourPerComponentAndHole)
{
    // The fixed seed makes every run see the same 400 images, so a failing round number can be
    // repeated.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    Store st; // one store for every image, as callers keep it
    for (int round = 0; round < 400; ++round) {
        // The top four bits give 0 to 15, so both sides range from 1 to 16 and single rows and
        // columns occur.
        const int w = 1 + int(next() >> 28), h = 1 + int(next() >> 28);
        // The top six bits give 0 to 63, so the density lies between 20 and 83 percent.
        const uint32_t density = 20 + (next() >> 26); // percent of object pixels
        Bytes img(size_t(w) * h);
        for (auto &v : img)
            v = (next() >> 16) % 100 < density ? 1 : 0;
        SCOPED_TRACE(round);
        ASSERT_EQ(TraceChainContours(img.data(), w, h, 1, &st.s), 0);
        ChainContourBounds(&st.s);
        std::vector<std::vector<int32_t>> boxes;
        int64_t counted = 0;
        for (const ChainContour *list : {st.s.OuterFirst, st.s.InnerFirst})
            for (const ChainContour *r = list; r != nullptr; r = r->Next) {
                counted += r->PointCount;
                for (int32_t k = 0; k < r->PointCount; ++k) {
                    // The modulo pairs the last point with the first, so the closing step is
                    // checked like the others.
                    const ChainPoint p = r->Points[k], q = r->Points[(k + 1) % r->PointCount];
                    ASSERT_TRUE(p.x >= 0 && p.y >= 0 && p.x < w && p.y < h && img[p.y * w + p.x]);
                    // Neighbouring points must be exactly one step apart, diagonals included. A
                    // single point is its own successor at distance 0 and is left out.
                    if (r->PointCount > 1)
                        ASSERT_EQ(std::max(std::abs(p.x - q.x), std::abs(p.y - q.y)), 1);
                }
                if (r->Kind == kChainOuter)
                    boxes.push_back({r->Left, r->Top, r->Right, r->Bottom});
            }
        // The lengths of both lists must add up to the buffer's fill, so no points lie unused
        // between chains.
        EXPECT_EQ(counted, st.s.PointsUsed);
        auto want = componentBoxes(img, w, h);
        // Sorting both sides makes the comparison independent of trace order while equal boxes
        // still have to occur equally often.
        std::sort(want.begin(), want.end());
        std::sort(boxes.begin(), boxes.end());
        ASSERT_EQ(boxes, want);
        EXPECT_EQ(st.s.InnerCount, holeCount(img, w, h));
    }
}
