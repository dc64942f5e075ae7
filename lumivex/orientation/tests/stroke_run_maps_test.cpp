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
