// Contour store and Moore-neighbour tracer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "primitives/contour_store.h"
#include "test_buffers.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Points = std::vector<std::pair<int, int>>;

using Map = lvprimtest::RowImage;

// Owns a store for one test: the constructor allocates it and the destructor frees it, so a failed
// ASSERT that leaves the test early does not leak. A refused allocation is recorded by EXPECT and
// does not stop the test.
struct Store {
    ContourStore s{};
    Store(int64_t points, int64_t outer, int64_t inner) { EXPECT_EQ(SCInitContourStore(&s, points, outer, inner), 0); }
    ~Store() { SCFreeContourStore(&s); }
};

// With withClosing the slot after the counted points is read too. That slot repeats the contour's
// start only until another contour is stored, because the next one begins there.
Points pointsOf(const ContourRecord &r, bool withClosing = false)
{
    Points p;
    for (int64_t k = 0; k < r.PointCount + (withClosing ? 1 : 0); ++k)
        p.emplace_back(r.Points[k].x, r.Points[k].y);
    return p;
}

// A 7 x 6 block at columns 1-7, rows 1-6, with a 3 x 2 hole at columns 3-5, rows 3-4. The walls
// are two pixels thick, so the outline of the block and the boundary of the hole share no pixel.
const std::vector<std::string> kFrameWithHole = {
    ".........", //
    ".#######.", //
    ".#######.", //
    ".##...##.", //
    ".##...##.", //
    ".#######.", //
    ".#######.", //
    ".........", //
};

TEST(ContourStore, RectangleWithHole)
{
    Map m(kFrameWithHole);
    const Bytes before = m.bytes;
    Store st(10000, 16, 16);
    ASSERT_EQ(SCTraceContoursEx(m.view(), 0, &st.s), 0);
    // The tracer takes a mutable view, so the map has to be compared byte for byte to show that it
    // comes back unchanged.
    EXPECT_EQ(m.bytes, before);
    ASSERT_EQ(st.s.OuterCount, 1);
    ASSERT_EQ(st.s.InnerCount, 1);

    const ContourRecord &outer = st.s.Outer[0];
    EXPECT_EQ(outer.Kind, 1);
    // The perimeter of a 7 x 6 block counted in pixels: 2 * (7 + 6) - 4 = 22, each corner counted
    // once and the closing point left out.
    EXPECT_EQ(outer.PointCount, 22);
    const Points op = pointsOf(outer);
    EXPECT_EQ(op[0], std::make_pair(1, 1));
    EXPECT_EQ(op[1], std::make_pair(2, 1)); // clockwise along the top edge
    EXPECT_EQ(op[6], std::make_pair(7, 1));
    // Its closing slot is where the next contour begins.
    EXPECT_EQ(outer.Left, 1);
    EXPECT_EQ(outer.Right, 7);
    EXPECT_EQ(outer.Top, 1);
    EXPECT_EQ(outer.Bottom, 6);
    EXPECT_EQ(outer.CentreX, 4);
    // The centre is a whole number: (1 + 6) / 2 = 3.5 is kept as 3, while (1 + 7) / 2 gives
    // exactly 4 for x.
    EXPECT_EQ(outer.CentreY, 3);
    EXPECT_EQ(outer.Width, 7);
    EXPECT_EQ(outer.Height, 6);
    EXPECT_EQ(outer.NestedOuter, nullptr);
    EXPECT_EQ(outer.NestedInnerCount, 0);

    const ContourRecord &inner = st.s.Inner[0];
    EXPECT_EQ(inner.Kind, 5);
    EXPECT_EQ(inner.PointCount, 10);
    // The hole is walked the other way round from the outer contour: down its left side, along the
    // bottom and up the right. Diagonal steps cut the corners, so (2, 2) is absent and the count
    // is 3 + 3 + 2 + 2 = 10.
    EXPECT_EQ(pointsOf(inner, true),
              (Points{{3, 2}, {2, 3}, {2, 4}, {3, 5}, {4, 5}, {5, 5}, {6, 4}, {6, 3}, {5, 2}, {4, 2}, {3, 2}}));
    EXPECT_EQ(inner.Points, outer.Points + 22); // back to back, over the closing slot
    // 22 + 10 points. The hole's own closing point lies in slot 32, beyond the count.
    EXPECT_EQ(st.s.PointCount, 32);
}

TEST(ContourStore, SmallShapes)
{
    struct Case {
        const char *name;
        std::vector<std::string> rows;
        Points outer; // the one outer contour
        int inner;    // number of inner contours
    };
    // Neighbours include diagonals: the two diagonal pixels form one contour, and the plus is
    // walked over its four tips without its centre. In the thin ring all eight pixels belong to
    // the outer contour, so nothing unvisited is left from which to start an inner one.
    const Case cases[] = {
        {"plus", {".....", "..#..", ".###.", "..#..", "....."}, {{2, 1}, {3, 2}, {2, 3}, {1, 2}}, 0},
        {"two pixels", {"....", ".##.", "...."}, {{1, 1}, {2, 1}}, 0},
        {"one pixel", {"...", ".#.", "..."}, {{1, 1}}, 0},
        {"diagonal", {"....", ".#..", "..#.", "...."}, {{1, 1}, {2, 2}}, 0},
        {"thin ring: the hole's boundary is already visited",
         {".....", ".###.", ".#.#.", ".###.", "....."},
         {{1, 1}, {2, 1}, {3, 1}, {3, 2}, {3, 3}, {2, 3}, {1, 3}, {1, 2}},
         0},
    };
    for (const Case &c : cases) {
        Map m(c.rows);
        Store st(1000, 4, 4);
        ASSERT_EQ(SCTraceContoursEx(m.view(), 0, &st.s), 0) << c.name;
        ASSERT_EQ(st.s.OuterCount, 1) << c.name;
        EXPECT_EQ(pointsOf(st.s.Outer[0]), c.outer) << c.name;
        EXPECT_EQ(st.s.InnerCount, c.inner) << c.name;
    }
}

TEST(ContourStore, InnerContourFoundFromBelow)
{
    // Thin top wall, thick bottom: the hole's upper boundary pixels are on
    // the outer contour, so the hole is found from the pixel below it.
    Map m({"........", //
           ".######.", //
           ".#....#.", //
           ".######.", //
           ".######.", //
           "........"});
    Store st(1000, 4, 4);
    ASSERT_EQ(SCTraceContoursEx(m.view(), 0, &st.s), 0);
    ASSERT_EQ(st.s.OuterCount, 1);
    ASSERT_EQ(st.s.InnerCount, 1);
    const ContourRecord &inner = st.s.Inner[0];
    EXPECT_EQ(inner.Points[0].x, 2);
    EXPECT_EQ(inner.Points[0].y, 3); // below the hole
    // A pixel visited by the outer contour cannot start an inner one but can still be walked over:
    // the points above row 3 all lie on the outer contour.
    EXPECT_LT(inner.Top, 3);         // its box reaches above the start
    EXPECT_EQ(inner.Kind, 5);
}

TEST(ContourStore, BorderIsNeverTracedAndRestored)
{
    // In these maps each foreground pixel lies on an edge of the map, so there is no interior
    // pixel to start from. The result is success with no contours, not an error.
    for (const auto &rows :
         std::vector<std::vector<std::string>>{{"#####", "#...#", "#####"}, {"##.##"}, {"#", "#", "."}, {"##", "##"}}) {
        Map m(rows);
        const Bytes before = m.bytes;
        Store st(100, 4, 4);
        ASSERT_EQ(SCTraceContoursEx(m.view(), 0, &st.s), 0);
        EXPECT_EQ(st.s.OuterCount + st.s.InnerCount, 0);
        EXPECT_EQ(m.bytes, before);
    }
    // Unlike the tiny maps above, a view with zero width or without data is refused as an invalid
    // argument.
    Store st(100, 4, 4);
    uint8_t one = 1;
    EXPECT_EQ(SCTraceContoursEx(lv::MutableImageView{&one, 0, 1, 0}, 0, &st.s), -4003);
    EXPECT_EQ(SCTraceContoursEx(lv::MutableImageView{nullptr, 1, 1, 1}, 0, &st.s), -4003);
}

TEST(ContourStore, PointCapacityAndGrowth)
{
    Map m(kFrameWithHole); // 72 pixels: a capacity of 22 or 23 is the growing mode
    // The outer contour has 22 points but needs 23 slots, because its closing point must be
    // written as well. One slot short means that no record is added.
    Store tight(22, 4, 4);
    EXPECT_EQ(SCTraceContoursEx(m.view(), 0, &tight.s), -1);
    EXPECT_EQ(tight.s.OuterCount, 0);

    // 23 slots hold the outer contour exactly. The call still fails at the hole, but the record
    // finished before that stays in the store.
    Store roomy(23, 4, 4);
    EXPECT_EQ(SCTraceContoursEx(m.view(), 0, &roomy.s), -1); // the hole does not fit
    EXPECT_EQ(roomy.s.OuterCount, 1);
    EXPECT_EQ(roomy.s.Outer[0].PointCount, 22);

    // The hole needs slots 22 to 32, so the buffer has to grow while the outer contour is already
    // recorded. One step of 65536 points is enough.
    Store growing(23, 4, 4);
    ASSERT_EQ(SCTraceContoursEx(m.view(), 1, &growing.s), 0);
    EXPECT_EQ(growing.s.PointCapacity, 23 + 65536);
    ASSERT_EQ(growing.s.InnerCount, 1);
    // The records were moved onto the new buffer.
    EXPECT_EQ(growing.s.Outer[0].Points, growing.s.Points);
    EXPECT_EQ(growing.s.Inner[0].Points, growing.s.Points + 22);
    // The point data must survive the move as well as the pointers: the hole still starts at x =
    // 3.
    EXPECT_EQ(growing.s.Inner[0].Points[0].x, 3);
}

TEST(ContourStore, RowsLieStrideBytesApart)
{
    // The frame with its hole, rows padded with foreground bytes that lie
    // beyond the width: the contours are those of the packed map.
    Map packed(kFrameWithHole);
    Store expected(10000, 16, 16);
    ASSERT_EQ(SCTraceContoursEx(packed.view(), 0, &expected.s), 0);

    // 9 + 3 = 12 bytes per row. A tracer that stepped by the width would shear the picture, and
    // one that read up to the stride would meet the 255 bytes as foreground.
    const int stride = packed.w + 3;
    Bytes padded(size_t(stride * packed.h), 255);
    for (int y = 0; y < packed.h; ++y)
        std::copy_n(&packed.bytes[size_t(y * packed.w)], packed.w, &padded[size_t(y * stride)]);
    // The copy includes the padding, so a write beyond the width of a row would show up too.
    const Bytes before = padded;
    Store st(10000, 16, 16);
    ASSERT_EQ(SCTraceContoursEx(lv::MutableImageView{padded.data(), packed.w, packed.h, stride}, 0, &st.s), 0);
    EXPECT_EQ(padded, before);
    ASSERT_EQ(st.s.OuterCount, expected.s.OuterCount);
    ASSERT_EQ(st.s.InnerCount, expected.s.InnerCount);
    // For the outer contour the extra slot holds the first point of the hole in both stores, so
    // this also compares where the next contour begins.
    EXPECT_EQ(pointsOf(st.s.Outer[0], true), pointsOf(expected.s.Outer[0], true));
    EXPECT_EQ(pointsOf(st.s.Inner[0], true), pointsOf(expected.s.Inner[0], true));

    // A view narrower than its stride is traced; one wider is refused.
    EXPECT_EQ(SCTraceContoursEx(lv::MutableImageView{padded.data(), stride, packed.h, packed.w}, 0, &st.s), -4003);

    // The single-contour follower reads the same rows.
    ContourPointBuffer one, onePacked;
    // The return value counts the closing point, 22 + 1 = 23, unlike PointCount in a contour
    // record.
    ASSERT_EQ(SCTraceOneContour(lv::ImageView{padded.data(), packed.w, packed.h, stride}, 1, 1, 1, 1, &one), 23);
    ASSERT_EQ(SCTraceOneContour(packed.view(), 1, 1, 1, 1, &onePacked), 23);
    for (int k = 0; k < 23; ++k) {
        EXPECT_EQ(one.points[k].x, onePacked.points[k].x) << k;
        EXPECT_EQ(one.points[k].y, onePacked.points[k].y) << k;
    }
    // The follower allocated these buffers, and the caller has to release them.
    FreeMemory(one.points);
    FreeMemory(onePacked.points);
}

TEST(ContourStore, FastModeChecksCapacityLikeTheGrowingMode)
{
    // A mesh of one-pixel lines with 56 holes. The fast mode (capacity of
    // width x height points) and the growing mode from a tiny buffer share
    // one per-point capacity check and give the same contours.
    const int w = 20, h = 20;
    Bytes map(size_t(w * h), 0);
    // A pixel is foreground when either coordinate is odd: (2, 3) is on a line, (2, 2) is a gap.
    // Row and column 0 stay background, so the mesh keeps clear of the map's edge.
    for (int y = 1; y <= 17; ++y)
        for (int x = 1; x <= 17; ++x)
            map[size_t(y * w + x)] = (x % 2 == 1 || y % 2 == 1) ? 1 : 0;
    const Bytes before = map;
    Store fast(w * h, 128, 128);
    ASSERT_EQ(SCTraceContoursEx(lv::MutableImageView{map.data(), w, h, w}, 0, &fast.s), 0);
    EXPECT_LE(fast.s.PointCount, fast.s.PointCapacity);
    EXPECT_EQ(map, before);
    // Eight points are fewer than the outer contour alone needs, so this run is forced to grow,
    // and the comparisons below show that growth changes neither the order nor the values of the
    // points.
    Store growing(8, 128, 128);
    ASSERT_EQ(SCTraceContoursEx(lv::MutableImageView{map.data(), w, h, w}, 1, &growing.s), 0);
    ASSERT_EQ(growing.s.InnerCount, fast.s.InnerCount);
    EXPECT_EQ(growing.s.OuterCount, 1);
    EXPECT_EQ(growing.s.PointCount, fast.s.PointCount);
    for (int64_t k = 0; k < fast.s.PointCount; ++k) {
        EXPECT_EQ(growing.s.Points[k].x, fast.s.Points[k].x);
        EXPECT_EQ(growing.s.Points[k].y, fast.s.Points[k].y);
        EXPECT_NE(map[size_t(fast.s.Points[k].y * w + fast.s.Points[k].x)], 0);
    }
    // Without growth a buffer one point short of the whole trace fails.
    Store shortOne(fast.s.PointCount, 128, 128);
    EXPECT_EQ(SCTraceContoursEx(lv::MutableImageView{map.data(), w, h, w}, 0, &shortOne.s), -1);
    EXPECT_EQ(map, before);
}

TEST(ContourStore, RecordListsFullOrGrowing)
{
    // Two framed holes side by side: two outer and two inner contours.
    const std::vector<std::string> rows = {
        "...........", //
        ".###..###..", //
        ".#.#..#.#..", //
        ".###..###..", //
        ".###..###..", //
        "...........",
    };
    {
        Map m(rows);
        // Room for one outer and one inner record while the map has two of each. Without growth
        // the filtered trace drops what does not fit and still returns 0, keeping the contours
        // found first, here the left frame.
        Store st(1000, 1, 1);
        ASSERT_EQ(SCTraceContours(m.view(), 0, &st.s, ContourFilters{}), 0);
        EXPECT_EQ(st.s.OuterCount, 1);
        EXPECT_EQ(st.s.InnerCount, 1);
        EXPECT_EQ(st.s.Outer[0].Left, 1);
        // The unfiltered trace stops at the first full list instead.
        Map again(rows);
        Store ex(1000, 1, 1);
        EXPECT_EQ(SCTraceContoursEx(again.view(), 0, &ex.s), -1);
    }
    {
        Map m(rows);
        Store st(1000, 1, 1);
        ASSERT_EQ(SCTraceContours(m.view(), 1, &st.s, ContourFilters{}), 0);
        EXPECT_EQ(st.s.OuterCount, 2);
        EXPECT_EQ(st.s.InnerCount, 2);
        // The record list grows by 1024 entries: 1 + 1024 = 1025.
        EXPECT_EQ(st.s.OuterCapacity, 1025);
    }
}

TEST(ContourStore, Filters)
{
    // A 10 x 2 bar and a 4 x 4 block.
    const std::vector<std::string> rows = {
        "..............", //
        ".##########...", //
        ".##########...", //
        "..............", //
        "...####.......", //
        "...####.......", //
        "...####.......", //
        "...####.......", //
        "..............",
    };
    struct Case {
        const char *name;
        ContourFilters filters;
        std::vector<int64_t> keptLefts; // Left of each kept outer contour
    };
    // The bar covers columns 1-10, rows 1-2 and has 2 * (10 + 2) - 4 = 20 points; the block covers
    // columns 3-6, rows 4-7 and has 12. So a length of 4-15 keeps the block, and inclusion columns
    // from 2 reject the bar, which begins at 1. In the last case the column range stays 0-0, which
    // contains neither shape, so nothing is excluded.
    const Case cases[] = {
        {"all off", {}, {1, 3}},
        {"outer width 3-6, height 1-100", {.outerWidth = {3, 6}, .outerHeight = {1, 100}}, {3}},
        {"length 4-15", {.points = {4, 15}}, {3}},
        {"inclusion rows 0-3", {.inclusionRows = {0, 3}}, {1}},
        {"inclusion columns 2-13", {.inclusionColumns = {2, 13}}, {3}},
        {"exclusion box around the block", {.exclusionRows = {3, 8}, .exclusionColumns = {2, 8}}, {1}},
        {"exclusion rows only still judge columns", {.exclusionRows = {0, 8}}, {1, 3}},
    };
    for (const Case &c : cases) {
        Map m(rows);
        Store st(1000, 8, 8);
        ASSERT_EQ(SCTraceContours(m.view(), 0, &st.s, c.filters), 0) << c.name;
        std::vector<int64_t> lefts;
        for (int64_t k = 0; k < st.s.OuterCount; ++k)
            lefts.push_back(st.s.Outer[k].Left);
        EXPECT_EQ(lefts, c.keptLefts) << c.name;
    }
}

TEST(ContourStore, RemoveAndAdd)
{
    Store st(100, 4, 4);
    for (int k = 0; k < 3; ++k) {
        // The caller writes its points at the free end of the buffer first. SCAddContour then
        // records them and moves PointCount past them, which gives the next round its place.
        ContourPoint *p = st.s.Points + st.s.PointCount;
        p[0] = {k, k};
        ASSERT_EQ(SCAddContour(p, 1, k, k, k, k, 1, 0, &st.s), 0);
    }
    ASSERT_EQ(SCAddContour(st.s.Points + st.s.PointCount, 0, 0, 0, 0, 0, 7, 0, &st.s), 0);
    EXPECT_EQ(st.s.Inner[0].Kind, 5); // any other kind is inner
    EXPECT_EQ(st.s.PointCount, 3);

    // Null record, last index: the list only shrinks.
    ASSERT_EQ(SCRemoveContour(1, 2, nullptr, &st.s), 0);
    EXPECT_EQ(st.s.OuterCount, 2);
    EXPECT_EQ(st.s.Outer[1].Left, 1);
    // Removing the first moves the last into its place.
    ASSERT_EQ(SCRemoveContour(1, 0, nullptr, &st.s), 0);
    EXPECT_EQ(st.s.OuterCount, 1);
    EXPECT_EQ(st.s.Outer[0].Left, 1);
    ASSERT_EQ(SCRemoveContour(1, 0, &st.s.Outer[0], &st.s), 0);
    EXPECT_EQ(st.s.OuterCount, 0);
    EXPECT_EQ(SCRemoveContour(1, 0, nullptr, &st.s), 0); // empty list
    EXPECT_EQ(st.s.OuterCount, 0);

    // A reset empties the lists but keeps the allocated capacity for the next trace.
    ASSERT_EQ(SCResetContourStore(&st.s), 0);
    EXPECT_EQ(st.s.InnerCount, 0);
    EXPECT_EQ(st.s.PointCapacity, 100);

    // Not wrapped in Store, whose constructor expects success. A refused size must leave the
    // pointers null.
    ContourStore refused{};
    EXPECT_EQ(SCInitContourStore(&refused, int64_t(1) << 31, 1, 1), -4001);
    EXPECT_EQ(refused.Points, nullptr);
    EXPECT_EQ(refused.Outer, nullptr);
}

TEST(ContourStore, FollowWithinCapacity)
{
    Map m(kFrameWithHole);
    // Byte steps to the eight neighbours for rows packed at the map's width of 9: one pixel right
    // is +1, one row down is +9.
    int64_t offsets[8];
    for (int d = 0; d < 8; ++d)
        offsets[d] = kContourDy[d] * m.w + kContourDx[d];
    Bytes visited(m.bytes.size(), 0);
    std::vector<ContourPoint> points(23);
    // Returns the 22 points without the closing one, yet writes 23 slots, so the capacity must be
    // one more than the result.
    EXPECT_EQ(SCFollowContour(1, 1, m.bytes.data(), m.w, visited.data(), offsets, 99, points.data(), 23), 22);
    EXPECT_EQ(points[22].x, 1);
    EXPECT_EQ(visited[size_t(m.w + 1)], 1);
    // The visited marks of the first call do not stop the follower; it fails because the closing
    // point has no slot.
    EXPECT_EQ(SCFollowContour(1, 1, m.bytes.data(), m.w, visited.data(), offsets, 1, points.data(), 22), -1);
}

TEST(ContourStore, TraceOneContourWithoutBorder)
{
    // Foreground touching the map's edges is fine here.
    Map m({"###", "#.#", "###"});
    // Starts with no buffer and a meaningless count: the call allocates the first 65536 points and
    // overwrites the count.
    ContourPointBuffer buffer{nullptr, -1, 0};
    // Eight ring pixels plus the closing point, which repeats (0, 0).
    EXPECT_EQ(SCTraceOneContour(m.view(), 0, 0, 1, 1, &buffer), 9);
    EXPECT_EQ(buffer.count, 9);
    EXPECT_EQ(buffer.capacity, 65536);
    EXPECT_EQ(buffer.points[8].x, 0);
    EXPECT_EQ(buffer.points[8].y, 0);
    EXPECT_EQ(buffer.points[1].x, 1);
    // A background start is no error and yields 0 points. By contrast (0, 1) is foreground with
    // foreground above and below it, and is refused as a start for either kind. Column 3 lies
    // outside the map.
    EXPECT_EQ(SCTraceOneContour(m.view(), 1, 1, 1, 1, &buffer), 0);
    EXPECT_EQ(SCTraceOneContour(m.view(), 0, 1, 1, 1, &buffer), -4005);
    EXPECT_EQ(SCTraceOneContour(m.view(), 0, 1, 5, 1, &buffer), -4005);
    EXPECT_EQ(SCTraceOneContour(m.view(), 3, 0, 1, 1, &buffer), -4003);
    EXPECT_EQ(SCTraceOneContour(m.view(), 0, 0, 1, 1, nullptr), -4003);
    FreeMemory(buffer.points);

    Map dot({"#"});
    std::vector<ContourPoint> small(4);
    // These points belong to the vector, so the calls using them pass 0 for growth and the buffer
    // is never replaced.
    ContourPointBuffer p{small.data(), buffer.count, 4};
    // A lone pixel has no way round, so its single point is not repeated as a closing point.
    EXPECT_EQ(SCTraceOneContour(dot.view(), 0, 0, 1, 0, &p), 1);

    // Full without growth: the points kept, count = capacity.
    EXPECT_EQ(SCTraceOneContour(m.view(), 0, 0, 1, 0, &p), -4001);
    // The four kept points are the start of the clockwise walk: (0, 0), (1, 0), (2, 0), (2, 1).
    EXPECT_EQ(p.count, 4);
    EXPECT_EQ(p.points, small.data());
    EXPECT_EQ(p.points[3].x, 2);
    EXPECT_EQ(p.points[3].y, 1);
}

} // namespace
