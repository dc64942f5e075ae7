// Point-in-contour, nesting, painting and the store summary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "primitives/contour_nesting.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Turns rows of text into a 0/1 map without padding and traces it at once, so a test starts with
// filled Outer and Inner arrays. The first row sets the width, so there must be at least one row
// and all must be equally long. The store is freed with the object, and records or points taken
// from it must not be used after that.
struct Traced {
    int w = 0, h = 0;
    Bytes map;
    ContourStore s{};
    explicit Traced(const std::vector<std::string> &rows) : w(int(rows[0].size())), h(int(rows.size()))
    {
        for (const auto &r : rows)
            for (char c : r)
                map.push_back(c == '#' ? 1 : 0);
        EXPECT_EQ(SCInitContourStore(&s, 10000, 16, 16), 0);
        EXPECT_EQ(SCTraceContoursEx(lv::MutableImageView{map.data(), w, h, w}, 0, &s), 0);
    }
    ~Traced() { SCFreeContourStore(&s); }
};

TEST(ContourNesting, PointInContour)
{
    Traced t({
        ".........", //
        ".#######.", //
        ".#######.", //
        ".##...##.", //
        ".##...##.", //
        ".#######.", //
        ".#######.", //
        ".........", //
    });
    ASSERT_EQ(t.s.OuterCount, 1);
    ASSERT_EQ(t.s.InnerCount, 1);
    const ContourRecord &outer = t.s.Outer[0], &inner = t.s.Inner[0];
    // Expected answers for one point against both contours: -1 is inside, 0 is on a contour point,
    // 1 is outside. The inner contour is made of object pixels around the hole, so (2, 3) is
    // inside the outer contour and on the inner one.
    struct Case {
        int x, y;
        int64_t outer, inner;
    };
    const Case cases[] = {
        {4, 3, -1, -1}, // in the hole
        {1, 1, 0, 1},   // a corner of the outer contour
        {4, 1, 0, 1},   // on the top edge
        {0, 0, 1, 1},   // outside the rectangle
        {8, 3, 1, 1},   // outside, on the hole's rows
        {4, 7, 1, 1},   // below, on the hole's column
        {2, 3, -1, 0},  // a point of the inner contour
        {4, 2, -1, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SCPointInContour(c.x, c.y, outer.Points, outer.PointCount), c.outer) << c.x << "," << c.y;
        EXPECT_EQ(SCPointInContour(c.x, c.y, inner.Points, inner.PointCount), c.inner) << c.x << "," << c.y;
    }

    Traced plus({".....", "..#..", ".###.", "..#..", "....."});
    ASSERT_EQ(plus.s.OuterCount, 1);
    const ContourRecord &p = plus.s.Outer[0];
    // The chain goes diagonally from tip to tip, so the centre is not one of its points and must
    // be found to be inside.
    ASSERT_EQ(p.PointCount, 4);
    EXPECT_EQ(SCPointInContour(2, 2, p.Points, p.PointCount), -1); // centre
    EXPECT_EQ(SCPointInContour(2, 1, p.Points, p.PointCount), 0);  // arm tip
    EXPECT_EQ(SCPointInContour(3, 0, p.Points, p.PointCount), 1);  // diagonal to a tip, outside
    // (3, 1) is a corner of the bounding box but lies outside the diamond, so a test of the box
    // alone would get it wrong.
    EXPECT_EQ(SCPointInContour(3, 1, p.Points, p.PointCount), 1);

    // No start point: every point on the tested row or column.
    const ContourPoint line[3] = {{0, 5}, {1, 5}, {2, 5}};
    EXPECT_EQ(SCPointInContour(1, 5, line, 3), 0);
    EXPECT_EQ(SCPointInContour(4, 5, line, 3), 1);
    EXPECT_EQ(SCPointInContour(4, 5, line, 0), 1);
}

TEST(ContourNesting, FrameAroundShapeAndPixel)
{
    Traced t({
        "............", //
        ".##########.", //
        ".##########.", //
        ".##......##.", //
        ".##.##...##.", //
        ".##.##.#.##.", //
        ".##......##.", //
        ".##########.", //
        ".##########.", //
        "............", //
    });
    ASSERT_EQ(t.s.OuterCount, 3);
    ASSERT_EQ(t.s.InnerCount, 1);
    ASSERT_EQ(SCBuildContourNesting(&t.s), 0);
    // The total counts every entry of every list: the frame holds two shapes and the hole, and the
    // hole holds the two shapes again, 3 + 2 = 5.
    EXPECT_EQ(t.s.NestedCount, 5);
    EXPECT_GE(t.s.NestedCapacity, 5);

    const ContourRecord &frame = t.s.Outer[0], &shape = t.s.Outer[1], &pixel = t.s.Outer[2], &hole = t.s.Inner[0];
    EXPECT_EQ(frame.Left, 1);
    EXPECT_EQ(shape.Left, 4);
    EXPECT_EQ(pixel.Left, 7);
    ASSERT_EQ(frame.NestedOuterCount, 2);
    // The lists hold pointers to the records in the Outer and Inner arrays, not copies, so
    // addresses are compared.
    EXPECT_EQ(frame.NestedOuter[0], &shape);
    EXPECT_EQ(frame.NestedOuter[1], &pixel);
    ASSERT_EQ(frame.NestedInnerCount, 1);
    EXPECT_EQ(frame.NestedInner[0], &hole);
    ASSERT_EQ(hole.NestedOuterCount, 2);
    EXPECT_EQ(hole.NestedOuter[0], &shape);
    EXPECT_EQ(hole.NestedOuter[1], &pixel);
    EXPECT_EQ(hole.NestedInnerCount, 0);
    EXPECT_EQ(shape.NestedOuterCount + shape.NestedInnerCount, 0);
    EXPECT_EQ(pixel.NestedOuterCount + pixel.NestedInnerCount, 0);

    // Built again, the buffer is reused and the lists are the same.
    ContourRecord **buffer = t.s.Nested;
    ASSERT_EQ(SCBuildContourNesting(&t.s), 0);
    EXPECT_EQ(t.s.Nested, buffer);
    EXPECT_EQ(frame.NestedOuterCount, 2);
}

TEST(ContourNesting, ManyContoursOnOneRow)
{
    // Nested frames whose boxes all cover the same rows, and more records
    // than columns in some rows: the row buckets must hold all of them.
    Traced t({
        "...............", //
        ".#############.", //
        ".#...........#.", //
        ".#.#########.#.", //
        ".#.#.......#.#.", //
        ".#.#.#####.#.#.", //
        ".#.#.#...#.#.#.", //
        ".#.#.#.#.#.#.#.", //
        ".#.#.#...#.#.#.", //
        ".#.#.#####.#.#.", //
        ".#.#.......#.#.", //
        ".#.#########.#.", //
        ".#...........#.", //
        ".#############.", //
        "...............", //
    });
    // Three frames one pixel thick and the pixel in the middle. They are stored from the outermost
    // inwards, so record k contains the 3 - k after it: 3, 2, 1 and 0.
    ASSERT_EQ(t.s.OuterCount, 4);
    ASSERT_EQ(SCBuildContourNesting(&t.s), 0);
    // Every frame holds the ones inside it at any depth.
    for (int64_t k = 0; k < 4; ++k)
        EXPECT_EQ(t.s.Outer[k].NestedOuterCount, 3 - k) << k;
}

TEST(ContourNesting, EmptyStoreIsLeftAlone)
{
    ContourStore s{};
    ASSERT_EQ(SCInitContourStore(&s, 10, 2, 2), 0);
    EXPECT_EQ(SCBuildContourNesting(&s), 0);
    // With no contours the build succeeds without allocating, so Nested may be null after a return
    // of 0.
    EXPECT_EQ(s.Nested, nullptr);
    EXPECT_EQ(s.NestedCount, 0);
    SCFreeContourStore(&s);
}

TEST(ContourNesting, Painting)
{
    Traced t({
        ".......", //
        ".#####.", //
        ".#...#.", //
        ".#...#.", //
        ".#####.", //
        ".......", //
    });
    // A ring one pixel thick has only its outer contour.
    ASSERT_EQ(t.s.OuterCount, 1);
    ASSERT_EQ(SCBuildContourNesting(&t.s), 0);
    Bytes image(size_t(t.w * t.h * 3), 0);
    // The first colour is for outer contours and the second for inner ones; a colour of three
    // zeros switches its kind off. The rows are packed, 3 bytes to a pixel.
    SCPaintContours(lv::MutableImageView{image.data(), t.w, t.h, 3 * t.w, 24}, &t.s, {0, 0, 0}, {9, 9, 9});
    EXPECT_EQ(image, Bytes(image.size(), 0)); // no inner contours, outer colour off
    SCPaintContours(lv::MutableImageView{image.data(), t.w, t.h, 3 * t.w, 24}, &t.s, {10, 20, 30}, {0, 0, 0});
    auto px = [&](int x, int y) {
        const uint8_t *p = &image[size_t((y * t.w + x) * 3)];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // The contour's first point gets a marker colour in place of the outer colour; the points
    // after it keep the colour asked for.
    EXPECT_EQ(px(1, 1), (std::vector<int>{0, 0, 255})); // first point: nested counts
    EXPECT_EQ(px(2, 1), (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(px(5, 4), (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(px(3, 2), (std::vector<int>{0, 0, 0}));

    Traced holes({
        "........", //
        ".######.", //
        ".##..##.", //
        ".######.", //
        ".######.", //
        "........", //
    });
    ASSERT_EQ(holes.s.InnerCount, 1);
    Bytes img(size_t(holes.w * holes.h * 3), 0);
    SCPaintContours(lv::MutableImageView{img.data(), holes.w, holes.h, 3 * holes.w, 24}, &holes.s, {0, 0, 0},
                    {7, 8, 9});
    const ContourRecord &in = holes.s.Inner[0];
    // The second point is examined because the first of a contour can carry the marker instead of
    // the contour's colour.
    const ContourPoint second = in.Points[1];
    EXPECT_EQ(img[size_t((second.y * holes.w + second.x) * 3)], 7);
    EXPECT_EQ(img[size_t((1 * holes.w + 1) * 3)], 0); // outer corner untouched
}

TEST(ContourNesting, StoreInfo)
{
    ContourStore s{};
    // Nothing is traced here: the counts are set by hand, and the capacities come from the init
    // call.
    ASSERT_EQ(SCInitContourStore(&s, 1024, 1024, 512), 0);
    s.OuterCount = 3;
    s.InnerCount = 2;
    s.PointCount = 100;
    // The sizes follow from the record sizes: 1024 records of 120 bytes are 120 KB, 512 are 60 KB,
    // and 1024 points of 8 bytes are 8 KB, 188 KB together. A field added to ContourRecord can
    // change this text.
    const std::string expected = "Outer contour size/capacity: 3 / 1024 (120 KB)\n"
                                 "Inner contour size/capacity: 2 / 512 (60 KB)\n"
                                 "Point buffer size/capacity: 100 / 1024 (8 KB)\n"
                                 "Total structure capacity: 188 KB";
    char text[300];
    // When the text fits, the result is its length without the terminator.
    EXPECT_EQ(SCContourStoreInfo(&s, text, sizeof text), int64_t(expected.size()));
    EXPECT_EQ(std::string(text), expected);
    char small[11];
    // When it does not fit, the result is the buffer size: 10 characters and the terminator fill
    // all 11 bytes.
    EXPECT_EQ(SCContourStoreInfo(&s, small, sizeof small), 11);
    EXPECT_EQ(std::string(small), "Outer cont");
    // A null buffer of size 0 asks for the length alone; a caller allocating by it has to add one
    // byte for the terminator.
    EXPECT_EQ(SCContourStoreInfo(&s, nullptr, 0), int64_t(expected.size()));
    SCFreeContourStore(&s);
}

} // namespace
