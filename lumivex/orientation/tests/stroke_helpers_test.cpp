// Helpers beside the stroke analysis.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "frame/logger.h"
#include "lumivex/lumivex.h"
#include "orientation/stroke.h"
#include "stroke_views.h"

namespace {

using stroketest::draw;
using stroketest::line;
using stroketest::View;

// Calls small functions directly with inputs whose results can be worked out by hand. Apart from
// the comparator and triangle checks, the tests draw strokes into a View, which holds the stroke
// array and the word record, and pass its raw pointers on. Stroke points are given as row, then
// column. MarkStrokeFromChange also writes through its pointers, so its test checks the return
// code together with the changed position and marks.
TEST(StrokeHelpers, ComparatorAndTriangle)
{
    const int32_t three = 3, seven = 7;
    EXPECT_EQ(CompareDescending(&three, &seven), 4) << "7 sorts first";
    // The true difference is 4294967295, which does not fit in 32 bits, so only the sign is
    // checked here.
    const int32_t lowest = INT32_MIN, highest = INT32_MAX;
    EXPECT_GT(CompareDescending(&lowest, &highest), 0) << "no overflow at the extremes";
    EXPECT_LT(CompareDescending(&highest, &lowest), 0);
    int32_t values[] = {3, 9, 1, 7};
    std::qsort(values, 4, sizeof values[0], CompareDescending);
    EXPECT_EQ(std::vector<int32_t>(values, values + 4), (std::vector<int32_t>{9, 7, 3, 1}));
    // The result is twice the area: legs of 4 and 3 enclose 6, which gives 12.
    EXPECT_EQ(TriangleArea2(0, 0, 4, 0, 0, 3), 12);
    EXPECT_EQ(TriangleArea2(0, 0, 2, 2, 4, 4), 0) << "points on one line";
}

TEST(StrokeHelpers, ChordsParallel)
{
    View v;
    draw(v, 0, kStrokeVertical, {{0, 0}, {0, 10}});
    // This chord leans one column in ten rows, about 6 degrees from stroke 0, and still has to
    // count as parallel.
    draw(v, 1, kStrokeVertical, {{0, 0}, {1, 10}});
    draw(v, 2, kStrokeVertical, {{0, 0}, {10, 0}});
    draw(v, 3, kStrokeVertical, {{5, 5}}); // no chord
    EXPECT_TRUE(ChordsParallel(&v.strokes[0], &v.strokes[1]));
    EXPECT_FALSE(ChordsParallel(&v.strokes[0], &v.strokes[2]));
    EXPECT_FALSE(ChordsParallel(&v.strokes[0], &v.strokes[3]));
}

TEST(StrokeHelpers, PickLongerDiagonalSet)
{
    View a, b;
    // The 31 points of this vertical must not count, so B wins with a rising stroke of only 5
    // points.
    draw(a, 0, kStrokeVertical, line(0, 0, 30, 0));
    draw(b, 0, kStrokeRising, line(0, 5, 4, 1));
    EXPECT_EQ(PickLongerDiagonalSet(a.strokes.get(), 1, b.strokes.get(), 1), b.strokes.get())
        << "A has no diagonal stroke";
    draw(a, 1, kStrokeFalling, line(0, 0, 6, 6));
    EXPECT_EQ(PickLongerDiagonalSet(a.strokes.get(), 2, b.strokes.get(), 1), a.strokes.get());
    draw(b, 1, kStrokeFalling, line(0, 0, 7, 7));
    EXPECT_EQ(PickLongerDiagonalSet(a.strokes.get(), 2, b.strokes.get(), 2), b.strokes.get());
}

TEST(StrokeHelpers, DiagonalAtVerticalEnd)
{
    // A vertical from row 2 to row 20 in column 10; a rising stroke starts
    // at the given point. The end carried from one vertical to the next
    // starts at point 0 and moves only to a point above it, so the first
    // point is the end looked at.
    const struct {
        // -1 reports a diagonal at the end, 0 none. With the end at (2, 10), starts up to two rows
        // lower and two columns to the left are accepted; (5, 10) is three rows off, (2, 11) lies
        // to the right and (20, 9) is near the other end.
        int startRow, startCol, expected;
    } cases[] = {{2, 9, -1}, {3, 10, -1}, {4, 8, -1}, {5, 10, 0}, {2, 11, 0}, {20, 9, 0}};
    for (const auto &c : cases) {
        View v;
        draw(v, 0, kStrokeHorizontal, line(30, 0, 30, 20));
        draw(v, 1, kStrokeVertical, line(2, 10, 20, 10));
        draw(v, 2, kStrokeRising, line(c.startRow, c.startCol, c.startRow + 6, c.startCol - 6));
        // list2 holds indices into the stroke array, so the rising stroke is entered as 2 and the
        // count raised with it.
        v.word->list2[v.word->count2++] = 2;
        EXPECT_EQ(FindDiagonalAtVerticalEnd(v.strokes.get(), v.word.get(), 3), c.expected)
            << c.startRow << "," << c.startCol;
    }
    View none;
    draw(none, 0, kStrokeVertical, line(2, 10, 20, 10));
    EXPECT_EQ(FindDiagonalAtVerticalEnd(none.strokes.get(), none.word.get(), 1), 0) << "no rising strokes";
}

TEST(StrokeHelpers, MarkStrokeFromChange)
{
    const int side = 20;
    std::vector<uint8_t> image(side * side, 255), mark(side * side, 0);
    View v;
    const AOStroke &s = draw(v, 0, kStrokeHorizontal, line(5, 0, 5, 15));
    for (int c = 8; c < side; ++c)
        image[5 * side + c] = 0; // ink from column 8 on
    int32_t pos = 2;
    EXPECT_EQ(MarkStrokeFromChange(image.data(), mark.data(), &s, side, &pos), 0) << "position 2 is too early";
    // The stroke starts at column 0, so a point's index equals its column. Paper at 7 turns to ink
    // at 8, so pos moves back from 9 to 8 and the marks run from there to the stroke's end at 15.
    pos = 9;
    EXPECT_EQ(MarkStrokeFromChange(image.data(), mark.data(), &s, side, &pos), 2);
    EXPECT_EQ(pos, 8) << "the first point whose note differs";
    for (int c = 0; c < side; ++c)
        EXPECT_EQ(mark[5 * side + c], c >= 8 && c <= 15 ? 255 : 0) << c;
    pos = 4; // points 2..6 all paper
    EXPECT_EQ(MarkStrokeFromChange(image.data(), mark.data(), &s, side, &pos), 0);
    EXPECT_EQ(pos, 4);
    EXPECT_EQ(StrokeZero(), 0);
    StrokeNoOp();
}

TEST(StrokeHelpers, SketchesDrawAndRelease)
{
    // With dumps off nothing is written; drawing, writing and releasing
    // must hold together, also after a release.
    const int rows = 16, rowLength = 16;
    std::vector<uint8_t> gray(2 * rows * rowLength, 200); // room for the taller second sketch
    View v;
    draw(v, 0, kStrokeRising, line(2, 10, 8, 4));
    DumpStrokeSketch(gray.data(), v.strokes.get(), 1, rowLength, rows, rowLength, 3, 0);
    DumpStrokeSketch(gray.data(), v.strokes.get(), 1, rowLength, 2 * rows, rowLength, 4, 2);
    // A last argument of 1 asks for the release and comes with null pointers; the draw that
    // follows must work again from the released state.
    DumpStrokeSketch(nullptr, nullptr, 0, 0, 0, 0, 0, 1);
    DumpStrokeSketch(gray.data(), v.strokes.get(), 1, rowLength, rows, rowLength, 5, 0);
    DumpStrokeSketch(nullptr, nullptr, 0, 0, 0, 0, 0, 1);
    EXPECT_EQ(DumpMatchBoxes(gray.data(), 2, 2, 10, 12, rowLength, rows, rowLength, 0, 2), 0);
    EXPECT_EQ(DumpMatchBoxes(gray.data(), -4, -4, 40, 40, rowLength, rows, rowLength, 0, 9), 0) << "clipped";
    EXPECT_EQ(DumpMatchBoxes(nullptr, 0, 0, 0, 0, 0, 0, 0, 1, 0), 1);
    EXPECT_EQ(DumpMatchBoxes(nullptr, 0, 0, 0, 0, 0, 0, 0, 1, 0), 1) << "a second release is harmless";
}

} // namespace
