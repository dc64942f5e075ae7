// Edge and run maps of the stroke extraction on small drawn shapes.
#include <gtest/gtest.h>

#include <vector>

#include "orientation/stroke.h"

namespace {

struct Component {
    int cols, rows, rowLength;
    std::vector<uint8_t> image, scratch;
    StrokeMaps maps{};
    Component(int c, int r)
        : cols(c), rows(r), rowLength(c + 4), image(size_t(rowLength) * r, 255),
          scratch(size_t(kStrokeMapPlanes) * rowLength * r, 77)
    {}
    void ink(int r, int c) { image[size_t(r) * rowLength + c] = 0; }
    void build() { maps = BuildStrokeMaps(image.data(), scratch.data(), cols, rows, rowLength); }
    uint8_t run(int k, int r, int c) const { return maps.run[k][size_t(r) * rowLength + c]; }
    uint8_t edge(int k, int r, int c) const { return maps.edge[k][size_t(r) * rowLength + c]; }
};

TEST(StrokeRunMaps, SingleInkPixel)
{
    Component c(5, 5);
    c.ink(2, 2);
    c.build();
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(c.run(k, 2, 2), 0) << k;
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(c.edge(k, 2, 2), 255) << "every neighbour is paper, map " << k;
    EXPECT_EQ(c.edge(0, 2, 3), 0) << "paper pixels hold 0";
    EXPECT_EQ(c.run(0, 0, 0), 0) << "the run maps are cleared first";
}

TEST(StrokeRunMaps, SolidBar)
{
    // 10 wide, 3 high: horizontal runs 9, vertical runs 2 on every pixel.
    Component c(14, 7);
    for (int r = 2; r < 5; ++r)
        for (int x = 2; x < 12; ++x)
            c.ink(r, x);
    c.build();
    for (int r = 2; r < 5; ++r)
        for (int x = 2; x < 12; ++x) {
            EXPECT_EQ(c.run(0, r, x), 9) << r << "," << x;
            EXPECT_EQ(c.run(1, r, x), 2) << r << "," << x;
        }
    // Diagonal runs: the corner (2, 2) has no rising neighbour inside, the
    // falling diagonal from (2, 2) runs through (3, 3) and (4, 4).
    EXPECT_EQ(c.run(2, 2, 2), 0);
    EXPECT_EQ(c.run(3, 2, 2), 2);
    EXPECT_EQ(c.run(2, 3, 5), 2) << "(2,6) (3,5) (4,4)";
    // Edge maps: left edge at the first column, top edge along the top row.
    EXPECT_EQ(c.edge(0, 3, 2), 255);
    EXPECT_EQ(c.edge(0, 3, 3), 0) << "ink with an ink neighbour";
    EXPECT_EQ(c.edge(1, 2, 7), 255);
    EXPECT_EQ(c.edge(1, 3, 7), 0);
    EXPECT_EQ(c.edge(2, 4, 7), 255) << "bottom edge";
    EXPECT_EQ(c.edge(3, 4, 5), 255) << "lower-left neighbour is paper";
    EXPECT_EQ(c.edge(4, 3, 2), 255) << "upper-left neighbour is paper";
    EXPECT_EQ(c.edge(4, 3, 3), 0);
}

TEST(StrokeRunMaps, OutsideAndLongRuns)
{
    // A pixel outside the page (128) next to ink; a run longer than 255.
    Component c(300, 3);
    for (int x = 0; x < 300; ++x)
        c.ink(1, x);
    c.image[size_t(2) * c.rowLength + 10] = 128;
    c.build();
    EXPECT_EQ(c.run(0, 1, 150), 255) << "capped";
    EXPECT_EQ(c.edge(1, 2, 10), 0) << "outside pixel below ink: 127 AND 0";
    EXPECT_EQ(c.edge(2, 1, 10), 128) << "ink above an outside pixel";
    EXPECT_EQ(c.edge(0, 1, 0), 255) << "a neighbour beyond the area counts as paper";
}

} // namespace

namespace {

struct Ink {
    int cols, rows;
    std::vector<uint8_t> image;
    Ink(int c, int r) : cols(c), rows(r), image(size_t(c + 2) * r, 255) {}
    void box(int top, int left, int height, int width)
    {
        for (int r = top; r < top + height; ++r)
            for (int c = left; c < left + width; ++c)
                image[size_t(r) * (cols + 2) + c] = 0;
    }
    int32_t measure(AOWord &w) { return MeasureStrokeWidth(image.data(), cols, rows, cols + 2, &w); }
};

TEST(StrokeWidth, MediansAndBands)
{
    // A 10 x 4 block at rows 2..5, columns 3..12: horizontal runs of 10,
    // vertical runs of 4; the medians differ by more than 4, the smaller wins.
    Ink block(16, 8);
    block.box(2, 3, 4, 10);
    AOWord w{};
    EXPECT_EQ(block.measure(w), 4);
    // 40 ink pixels, thirds of 13: rows of 10 pass 13 at row 3 and again at
    // row 4; columns of 4 at column 6 and again at column 9.
    EXPECT_EQ(std::make_tuple(w.rowBand1, w.rowBand2, w.colBand1, w.colBand2), std::make_tuple(3, 4, 6, 9));

    Ink square(12, 12);
    square.box(3, 3, 5, 6); // runs of 6 across and 5 down: close, the larger wins
    EXPECT_EQ(square.measure(w), 6);
}

TEST(StrokeWidth, RunsBeyondTheHistogram)
{
    // 28 rows of 120 ink pixels: the horizontal runs have no histogram
    // entry, so their median is never reached and stands at 30; the
    // vertical runs are 28 long, close enough for the larger to win.
    Ink bar(130, 30);
    bar.box(1, 5, 28, 120);
    AOWord w{};
    EXPECT_EQ(bar.measure(w), 30);
}

} // namespace
