// Histogram peaks, valleys and plots.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "frame/tests/test_support.h"
#include "primitives/peaks.h"

namespace {

using Hist = std::array<int32_t, 256>;

// Pins down the helpers for 256-bin histograms: smoothing, the search for peaks and valleys, the
// highest bin, the occupied range, and a plot that draws bars with marks for what was found. Much
// of it fixes ties and ends, such as which bin stands for a flat top or what happens when a walk
// reaches bin 0 or 255. Outputs that have no answer keep the caller's value, so the tests preset
// them with markers. The last test covers when a plot is written to disk.
TEST(Peaks, SmoothingOneTwoOne)
{
    Hist h{};
    h[128] = 100;
    h[0] = 90;
    SmoothHistogram3(h.data(), 1);
    EXPECT_EQ(h[127], 25);
    EXPECT_EQ(h[128], 50);
    EXPECT_EQ(h[129], 25);
    // An end bin has one neighbour, so it is weighted 2 to 1 and divided by 3: (2 * 90 + 0) / 3 =
    // 60. Inner bins shift right by 2, so bin 1 gets 90 >> 2 = 22.
    EXPECT_EQ(h[0], 60);
    EXPECT_EQ(h[1], 22);
    EXPECT_EQ(h[2], 0);
    Hist g{};
    g[255] = -90;
    SmoothHistogram3(g.data(), 1);
    EXPECT_EQ(g[255], -60); // toward zero
    EXPECT_EQ(g[254], -23); // arithmetic shift
    Hist same = h;
    SmoothHistogram3(same.data(), 0);
    EXPECT_EQ(same, h);
    SmoothHistogram3(same.data(), 2);
    Hist twice = h;
    SmoothHistogram3(twice.data(), 1);
    SmoothHistogram3(twice.data(), 1);
    EXPECT_EQ(same, twice);
}

TEST(Peaks, PeakLists)
{
    struct Case {
        const char *name;
        std::vector<std::pair<int, int32_t>> bins;
        std::vector<int32_t> peaks;
        int32_t highest;
    };
    // A flat top is reported at its middle, rounded down: bins 1 to 3 give 2, and bins 20 and 21
    // give 20. The highest output is instead the first bin with the largest count, so for the
    // plateau it is 1, which is not in the peak list.
    const Case cases[] = {
        {"plateau", {{1, 5}, {2, 5}, {3, 5}}, {2}, 1},
        {"two peaks, the second higher", {{10, 3}, {20, 4}, {21, 4}}, {10, 20}, 20},
        {"rising to the end", {{200, 1}, {254, 2}, {255, 3}}, {200, 255}, 255},
        {"empty", {}, {}, -7},
    };
    for (const Case &c : cases) {
        Hist h{};
        for (auto [bin, value] : c.bins)
            h[bin] = value;
        std::array<int32_t, 128> peaks{};
        int32_t count = -1, highest = -7;
        FindHistogramPeaks(h.data(), peaks.data(), &count, &highest);
        EXPECT_EQ(std::vector<int32_t>(peaks.begin(), peaks.begin() + count), c.peaks) << c.name;
        EXPECT_EQ(highest, c.highest) << c.name;
        FindHistogramPeaks(h.data(), peaks.data(), &count, nullptr); // no highest output
        EXPECT_EQ(count, static_cast<int32_t>(c.peaks.size())) << c.name;
    }
    // Peaks need a lower bin between them, so 128 is the most that 256 bins can hold, and the
    // caller's array must have that many entries.
    Hist comb{};
    for (int i = 1; i < 256; i += 2)
        comb[i] = 1;
    std::array<int32_t, 128> peaks{};
    int32_t count = 0;
    FindHistogramPeaks(comb.data(), peaks.data(), &count, nullptr);
    EXPECT_EQ(count, 128);
}

TEST(Peaks, Valleys)
{
    Hist h{};
    // A flat valley also answers with its middle, rounded down: bins 6 to 8 give 7, and bins 14
    // and 15 give 14. A flat stretch that runs into the end of the histogram answers with the bin
    // where it was first reached, hence 3 and not the middle of 0 to 3.
    const int32_t values[] = {9, 7, 2, 2, 2, 5, 10, 12, 6, 6, 3, 3, 8}; // bins 4..16
    for (int k = 0; k < 13; ++k)
        h[4 + k] = values[k];
    // left of the peak at 11: falls to 2 at bins 6..8, rises at bin 5
    EXPECT_EQ(FindValleyLeft(h.data(), 11), 7);
    // right of the peak at 11: 6, 6, 3, 3, then a rise at bin 16
    EXPECT_EQ(FindValleyRight(h.data(), 11), 14);
    // walks that reach the ends
    EXPECT_EQ(FindValleyLeft(h.data(), 4), 3); // falls to 0 at bin 3, flat to bin 0
    Hist down{};
    for (int i = 0; i < 256; ++i)
        down[i] = 300 - i;
    EXPECT_EQ(FindValleyRight(down.data(), 10), 255);
    // The bin to the left is already higher, so the walk stops at once and returns its start.
    EXPECT_EQ(FindValleyLeft(down.data(), 10), 10);
}

TEST(Peaks, ArgMaxAndRange)
{
    Hist h{};
    EXPECT_EQ(HistogramArgMax(h.data()), 0);
    int32_t first = -1, last = -1;
    HistogramRange(h.data(), &first, &last);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(last, -1);
    // A negative count still counts as occupied for the range, but can't win the maximum. Bins 40
    // and 90 tie at 7, and the lower one is returned.
    h[3] = -5;
    h[40] = 7;
    h[90] = 7;
    h[200] = 2;
    EXPECT_EQ(HistogramArgMax(h.data()), 40);
    HistogramRange(h.data(), &first, &last);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(last, 200);
}

TEST(Peaks, PlotPicture)
{
    Hist h{};
    h[100] = 10;
    h[101] = 20;
    h[102] = 10;
    std::vector<uint8_t> picture(256 * 768, 0);
    RenderHistogramPlot(h.data(), picture.data());
    auto pixel = [&](int x, int y) {
        // Rows are 256 * 3 = 768 bytes with no padding, and row 0 is the top of the picture.
        const uint8_t *p = &picture[y * 768 + x * 3];
        return std::array<uint8_t, 3>{p[0], p[1], p[2]};
    };
    using RGB = std::array<uint8_t, 3>;
    // bar of bin 100: height 10 * 256 / 20 = 128 rows from the bottom
    EXPECT_EQ(pixel(100, 255), (RGB{255, 255, 255}));
    EXPECT_EQ(pixel(100, 128), (RGB{255, 255, 255}));
    EXPECT_EQ(pixel(100, 127), (RGB{0, 0, 0}));
    // the peak at 101 (height 256): red tick in column 101 down to row 3
    EXPECT_EQ(pixel(101, 3), (RGB{255, 0, 0}));
    EXPECT_EQ(pixel(98, 0), (RGB{255, 0, 0})); // horizontal mark at row 0
    // valleys at 99 (left, height 0) and 103 (right, height 0)
    EXPECT_EQ(pixel(99, 255), (RGB{0, 255, 0}));
    EXPECT_EQ(pixel(103, 255), (RGB{0, 255, 255}));
    EXPECT_EQ(pixel(50, 255), (RGB{0, 0, 0}));

    Hist empty{};
    std::vector<uint8_t> blank(256 * 768, 0);
    // Bars are scaled by the highest count, which is 0 here, so an empty histogram has to leave
    // the picture as it was.
    RenderHistogramPlot(empty.data(), blank.data());
    EXPECT_EQ(blank, std::vector<uint8_t>(256 * 768, 0));
}

TEST(Peaks, PlotIsDumpedOnlyWithDumpsOn)
{
    Hist h{};
    h[10] = 5;
    h[11] = 1;
    {
        lvtest::LogCapture capture(0x3);
        EXPECT_EQ(PlotHistogram(h.data(), "plot.tif"), 0);
        EXPECT_FALSE(lvtest::exists(capture.dir().file("plot.tif")));
    }
    {
        // This mask differs from the one above only in bit 30, which turns dumps on. Both calls
        // return 0, so the result doesn't tell whether a file was written.
        lvtest::LogCapture capture(0x40000003);
        EXPECT_EQ(PlotHistogram(h.data(), "plot.tif"), 0);
        EXPECT_TRUE(lvtest::exists(capture.dir().file("plot.tif")));
    }
}

} // namespace
