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
