// Stroke tracing by counter-clockwise following on small drawn images.
#include <gtest/gtest.h>

#include <vector>

#include "orientation/stroke.h"
#include "stroke_views.h"

namespace {

using stroketest::View;

struct Drawing {
    int width, height;
    std::vector<uint8_t> image, codes;
    Drawing(int w, int h) : width(w), height(h), image(size_t(w) * h, 0), codes(size_t(w) * h, 0) {}
    void ink(int r, int c, uint8_t code = 0)
    {
        image[size_t(r) * width + c] = 255;
        codes[size_t(r) * width + c] = code;
    }
    uint8_t at(int r, int c) const { return image[size_t(r) * width + c]; }
    int32_t decompose(View &v)
    {
        int32_t count = -1;
        StrokeDecomposeMaxDist(codes.data(), image.data(), v.strokes.get(), &count, v.word.get(), width, height, width);
        return count;
    }
};

TEST(StrokeTracing, IsolatedPixelStoresNothing)
{
    Drawing d(8, 8);
    d.ink(3, 3);
    View v;
    EXPECT_EQ(d.decompose(v), 0);
    EXPECT_EQ(d.at(3, 3), 20) << "a start that could not move";
}

TEST(StrokeTracing, VerticalLineIsOneVerticalStroke)
{
    Drawing d(8, 12);
    for (int r = 2; r < 10; ++r)
        d.ink(r, 4);
    View v;
    ASSERT_EQ(d.decompose(v), 1);
    const AOStroke &s = v.strokes[0];
    EXPECT_EQ(s.count, 8);
    EXPECT_EQ(s.ori, kStrokeVertical);
    EXPECT_EQ(std::make_tuple(s.minX, s.maxX, s.minY, s.maxY), std::make_tuple(2, 9, 4, 4));
    EXPECT_EQ(d.at(2, 4), 60) << "the first pixel";
    EXPECT_EQ(d.at(9, 4), 128);
    EXPECT_EQ(v.word->longest2, 0);
}

TEST(StrokeTracing, RunWithInkBelowLeftStartsAtItsRightEnd)
{
    Drawing d(12, 10);
    for (int c = 3; c <= 8; ++c)
        d.ink(5, c);
    d.ink(6, 2);
    View v;
    ASSERT_EQ(d.decompose(v), 1);
    const AOStroke &s = v.strokes[0];
    ASSERT_EQ(s.count, 7);
    EXPECT_EQ(std::make_pair(int(s.list_x[0]), int(s.list_y[0])), std::make_pair(5, 8));
    EXPECT_EQ(std::make_pair(int(s.list_x[5]), int(s.list_y[5])), std::make_pair(5, 3));
    EXPECT_EQ(std::make_pair(int(s.list_x[6]), int(s.list_y[6])), std::make_pair(6, 2)) << "then down left";
}

TEST(StrokeTracing, ContinuationJoinsTheEarlierStroke)
{
    // A vertical of code 30 ending at (8, 5); below and beside it a short
    // run of code 0 that goes straight down: it is appended to the first.
    Drawing d(12, 16);
    for (int r = 2; r <= 8; ++r)
        d.ink(r, 5, kDirVertical);
    for (int r = 9; r <= 12; ++r)
        d.ink(r, 6, 0);
    View v;
    ASSERT_EQ(d.decompose(v), 1);
    EXPECT_EQ(v.strokes[0].count, 11);
    EXPECT_EQ(v.strokes[0].list_y[10], 6);
    EXPECT_EQ(v.strokes[0].maxX, 12);
    EXPECT_EQ(d.at(9, 6), 128) << "the scanned pixel of a joined trace";
}

TEST(StrokeTracing, DirectionCodeEndsATrace)
{
    // A vertical of code 30, rows 2..7, continued below by another code.
    // A straight step into a new code is taken and ends the trace; a
    // diagonal step into code 0 ends it before the pixel.
    const struct {
        int nextCol;
        uint8_t nextCode;
        int points;
    } cases[] = {{3, kDirHorizontal, 7}, {4, 0, 6}};
    for (const auto &c : cases) {
        Drawing d(14, 16);
        for (int r = 2; r <= 7; ++r)
            d.ink(r, 3, kDirVertical);
        for (int col = c.nextCol; col <= 10; ++col)
            d.ink(8, col, c.nextCode);
        View v;
        EXPECT_EQ(d.decompose(v), 2) << "the rest of row 8 is a stroke of its own, " << c.nextCol;
        EXPECT_EQ(v.strokes[0].count, c.points) << c.nextCol;
        EXPECT_EQ(v.strokes[1].list_y[0], 4) << c.nextCol;
    }
}

TEST(StrokeTracing, DecompositionStopsAtTheArrayCapacity)
{
    // 50 x 21 two-pixel dashes, apart from each other: 1050 strokes offered.
    Drawing d(152, 64);
    for (int r = 1; r + 1 < 64; r += 3)
        for (int c = 1; c < 151; c += 3) {
            d.ink(r, c);
            d.ink(r + 1, c);
        }
    View v;
    EXPECT_EQ(d.decompose(v), kStrokeArrayCapacity);
    EXPECT_EQ(v.strokes[kStrokeArrayCapacity - 1].count, 2);
    EXPECT_EQ(v.strokes[kStrokeArrayCapacity - 1].index, kStrokeArrayCapacity - 1);
}

} // namespace

namespace {

TEST(StrokePointCheck, EndsContinueCornersCut)
{
    View v;
    // Down a column, then right along a row: the corner (4, 0) is a cut.
    AOStroke &ell = stroketest::draw(v, 0, kStrokeVertical,
                                     {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {4, 1}, {4, 2}, {4, 3}, {4, 4}});
    for (int p : {0, 1, 7, 8})
        EXPECT_EQ(strokePointCheck(&ell, p), 1) << "the first two and last two positions, " << p;
    EXPECT_EQ(strokePointCheck(&ell, 4), 0) << "the corner";
    EXPECT_EQ(strokePointCheck(&ell, 2), 1) << "inside the column";

    // A stroke whose last column is at most one right of its first.
    AOStroke &column = stroketest::draw(v, 1, kStrokeVertical, stroketest::line(0, 5, 8, 5));
    for (int p = 0; p < column.count; ++p)
        EXPECT_EQ(strokePointCheck(&column, p), 1) << p;

    // A staircase of rows: the ends lie on both sides, the point in between.
    AOStroke &bar = stroketest::draw(v, 2, kStrokeHorizontal, stroketest::line(3, 0, 5, 12));
    EXPECT_EQ(strokePointCheck(&bar, 6), 1);
}

} // namespace

namespace {

struct Small {
    std::vector<uint8_t> image = std::vector<uint8_t>(16 * 16, 0);
    void ink(int r, int c) { image[size_t(r) * 16 + c] = 255; }
    uint8_t at(int r, int c) const { return image[size_t(r) * 16 + c]; }
    int32_t trace(AOStroke &s, int r, int c) { return strokeConnectByUnClock(image.data(), r, c, 16, 16, 16, &s); }
};

TEST(StrokeCutting, TooShortTracesStoreNothing)
{
    View v;
    Small lone;
    lone.ink(3, 3);
    EXPECT_EQ(lone.trace(v.strokes[0], 3, 3), 0);
    EXPECT_EQ(lone.at(3, 3), 20);

    Small pair;
    pair.ink(3, 3);
    pair.ink(4, 3);
    EXPECT_EQ(pair.trace(v.strokes[0], 3, 3), 0);
    EXPECT_EQ(pair.at(3, 3), 20) << "the scanned pixel";
    EXPECT_EQ(pair.at(4, 3), 255) << "the one stepped pixel is given back";
}

TEST(StrokeCutting, CornerCutsAndGivesTheRestBack)
{
    // Down column 2 from row 1 to row 6, then right along row 6 to column 8.
    Small d;
    for (int r = 1; r <= 6; ++r)
        d.ink(r, 2);
    for (int c = 3; c <= 8; ++c)
        d.ink(6, c);
    View v;
    AOStroke &s = v.strokes[0];
    EXPECT_EQ(d.trace(s, 1, 2), 2) << "the densest row and column meet: a corner";
    EXPECT_EQ(s.count, 5) << "rows 1..5 of the column";
    EXPECT_EQ(s.ori, kStrokeVertical);
    EXPECT_EQ(std::make_tuple(s.minX, s.maxX, s.minY, s.maxY), std::make_tuple(1, 5, 2, 2));
    EXPECT_EQ(d.at(1, 2), 60);
    EXPECT_EQ(d.at(5, 2), 128);
    for (int c = 2; c <= 8; ++c)
        EXPECT_EQ(d.at(6, c), 255) << "row 6 is given back, column " << c;
}

TEST(StrokeCutting, StraightLineStaysWhole)
{
    Small d;
    for (int r = 1; r <= 8; ++r)
        d.ink(r, 3);
    View v;
    AOStroke &s = v.strokes[0];
    EXPECT_EQ(d.trace(s, 1, 3), 2);
    EXPECT_EQ(s.count, 8);
    EXPECT_EQ(s.ori, kStrokeVertical);
    EXPECT_EQ(d.at(8, 3), 128);
}

} // namespace
