// Direction map of ink runs on small drawn lines.
#include <gtest/gtest.h>

#include <vector>

#include "orientation/stroke.h"

namespace {

// kKept fills the map before a run, so a pixel still holding 7 was left alone. kRowCode sits in
// column 1 of each Canvas row, so a 42 further right shows that the analysis copied that row's
// code.
constexpr uint8_t kKept = 7, kRowCode = 42;

struct Canvas {
    int width, height;
    std::vector<uint8_t> ink, codes;
    Canvas(int w, int h) : width(w), height(h), ink(size_t(w) * h, 0), codes(size_t(w) * h, kKept)
    {
        for (int r = 0; r < h; ++r)
            codes[size_t(r) * w + 1] = kRowCode;
    }
    void dot(int r, int c) { ink[size_t(r) * width + c] = 255; }
    uint8_t code(int r, int c) const { return codes[size_t(r) * width + c]; }
    void analyse() { StrokeAnalysis(ink.data(), codes.data(), width, height, width); }
};

TEST(StrokeDirectionMap, HorizontalBars)
{
    Canvas c(20, 5);
    for (int x = 3; x < 15; ++x)
        c.dot(1, x); // 12 pixels
    for (int x = 3; x < 9; ++x)
        c.dot(3, x); // 6 pixels
    c.analyse();
    for (int x = 3; x < 15; ++x)
        EXPECT_EQ(c.code(1, x), kDirHorizontal) << x;
    for (int x = 3; x < 9; ++x)
        EXPECT_EQ(c.code(3, x), kRowCode) << "a short run takes the row's column-1 code, " << x;
    EXPECT_EQ(c.code(2, 5), kKept) << "paper keeps its code";
}

TEST(StrokeDirectionMap, RunsCutByTheBorderDoNotCount)
{
    Canvas c(20, 12);
    for (int x = 10; x < 20; ++x)
        c.dot(2, x); // reaches the last column: H stays 0
    for (int y = 0; y < 10; ++y)
        c.dot(y, 5); // from row 0 down: V stays 0
    c.analyse();
    for (int x = 10; x < 19; ++x)
        EXPECT_EQ(c.code(2, x), kKept) << x;
    // Counted from row 0, row 8 would be the ninth pixel, which is enough for the vertical code in
    // the next test, yet the code must stay.
    for (int y = 3; y < 9; ++y)
        EXPECT_EQ(c.code(y, 5), kKept) << y;
}

TEST(StrokeDirectionMap, VerticalAndDiagonalRunsCountFromTheirUpperEnd)
{
    Canvas c(24, 20);
    for (int y = 1; y < 16; ++y)
        c.dot(y, 3); // V at row y is y
    for (int k = 0; k < 10; ++k)
        c.dot(3 + k, 20 - k); // up to the right, upper end (3, 20)
    c.analyse();
    // The run starts at row 1, so counts 9 to 15 give the vertical code, 4 to 8 the row code, and
    // 1 to 3 change nothing.
    for (int y = 1; y < 16; ++y)
        EXPECT_EQ(c.code(y, 3), y >= 9 ? kDirVertical : (y >= 4 ? kRowCode : kKept)) << y;
    // k = 3 is the fourth pixel from the upper end and takes the row code. From k = 4, the fifth,
    // the diagonal code applies, so the limit is lower than for vertical runs.
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(c.code(3 + k, 20 - k), k >= 4 ? kDirUpRight : (k == 3 ? kRowCode : kKept)) << k;

    Canvas d(24, 20);
    for (int k = 0; k < 10; ++k)
        d.dot(3 + k, 3 + k); // up to the left, upper end (3, 3)
    d.analyse();
    EXPECT_EQ(d.code(12, 12), kDirUpLeft);
    EXPECT_EQ(d.code(6, 6), kRowCode);
}

TEST(StrokeDirectionMap, NarrowImagesAreLeftAlone)
{
    for (const auto &[w, h] : {std::pair{2, 10}, std::pair{10, 2}}) {
        // Solid ink gives the analysis something to mark everywhere, so unchanged codes show that
        // a side of 2 pixels stops it.
        std::vector<uint8_t> ink(size_t(w) * h, 255), codes(size_t(w) * h, kKept);
        StrokeAnalysis(ink.data(), codes.data(), w, h, w);
        for (uint8_t v : codes)
            EXPECT_EQ(v, kKept);
    }
}

TEST(StrokeDirectionMap, SectionViewRunsWithDumpsOff)
{
    std::vector<uint8_t> gray(64, 100), mark(64, 0);
    mark[9] = 1;
    DrawStrokeSection(gray.data(), mark.data(), 8, 8, 8);
    EXPECT_EQ(gray[9], 100) << "the images are only read";
    EXPECT_EQ(mark[9], 1);
}

} // namespace
