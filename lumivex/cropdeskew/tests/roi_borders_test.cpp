// Region-of-interest background: outside the edge lines, grown through
// edge-free samples, and along dark shadows.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cropdeskew/engine/roi_borders.h"

namespace {

constexpr int32_t kW = 100, kH = 80;

// In the region map 255 is document and 0 is background. In the edge map 0xC0 marks an edge pixel,
// the same value the tests pass as the first argument of both calls.
struct Maps {
    std::vector<uint8_t> roi = std::vector<uint8_t>(size_t(kW * kH), 255);
    std::vector<uint8_t> edge = std::vector<uint8_t>(size_t(kW * kH), 0);
    uint8_t r(int32_t x, int32_t y) const { return roi[size_t(y * kW + x)]; }
    // Both ends are included, so a row and a column that share a corner leave no gap there.
    void edgeRow(int32_t y, int32_t x0, int32_t x1)
    {
        for (int32_t x = x0; x <= x1; ++x)
            edge[size_t(y * kW + x)] = 0xC0;
    }
    void edgeColumn(int32_t x, int32_t y0, int32_t y1)
    {
        for (int32_t y = y0; y <= y1; ++y)
            edge[size_t(y * kW + x)] = 0xC0;
    }
    // The first background row below the top of column x.
    int32_t topDepth(int32_t x) const
    {
        // Counts the background rows from the top down to the first document pixel, which makes
        // the result that pixel's row. A column that is all background gives kH.
        int32_t y = 0;
        while (y < kH && r(x, y) == 0)
            ++y;
        return y;
    }
};

// One point on each line in the order top, left, right, bottom, the same order as the found flags.
constexpr int32_t kX[4] = {50, 20, 90, 50}, kY[4] = {10, 40, 40, 70};

// Only the top and left lines count here. The line's own row or column stays document: column 19
// is cleared and column 20 is not.
TEST(ROIBorders, WithoutEdgesTheOutsideOfEachFoundLine)
{
    Maps m;
    const int32_t found[4] = {1, 1, 0, 0};
    ASSERT_EQ(cdcSetROIBorders({0xC0, 0, nullptr, 0, m.roi.data(), kW, kW, kH, 100}, 0.0, 0.02, found, kX, kY), 1);
    EXPECT_EQ(m.topDepth(60), 10);
    EXPECT_EQ(m.r(19, 50), 0);
    EXPECT_EQ(m.r(20, 50), 255);
    EXPECT_EQ(m.r(95, 50), 255) << "the right side was not found";
    EXPECT_EQ(m.r(50, 75), 255);
}

// With an edge map the line is only a start. The fill runs on from row 10 to the edge on row 12
// and stops before it, so rows 0 to 11 are background.
TEST(ROIBorders, TheFillFollowsTheRealEdge)
{
    Maps m;
    m.edgeRow(12, 0, kW - 1); // the document's edge two rows inside the line
    const int32_t found[4] = {1, 0, 0, 0};
    ASSERT_EQ(cdcSetROIBorders({0xC0, 0, m.edge.data(), kW, m.roi.data(), kW, kW, kH, 100}, 0.0, 0.0, found, kX, kY),
              1);
    EXPECT_EQ(m.topDepth(60), 12);
    Maps on;
    on.edgeRow(10, 0, kW - 1); // the edge on the line: the line moves out past it
    ASSERT_EQ(cdcSetROIBorders({0xC0, 0, on.edge.data(), kW, on.roi.data(), kW, kW, kH, 100}, 0.0, 0.0, found, kX, kY),
              1);
    EXPECT_EQ(on.topDepth(60), 10);
    EXPECT_EQ(on.r(60, 10), 255);
}

// The slope is passed as a tangent, not in degrees, and turns about the found point: row 10 + (90
// - 50) * 0.1 = 14 at column 90.
TEST(ROIBorders, ASlopedLine)
{
    Maps m;
    const int32_t found[4] = {1, 0, 0, 0};
    // tan 0.1: the top line falls one row every ten columns from (50, 10).
    ASSERT_EQ(cdcSetROIBorders({0xC0, 0, nullptr, 0, m.roi.data(), kW, kW, kH, 100}, 0.1, 0.0, found, kX, kY), 1);
    EXPECT_EQ(m.topDepth(90), 14);
    EXPECT_EQ(m.topDepth(50), 10);
    EXPECT_EQ(m.topDepth(10), 6);
}

// Samples under 50 dpi return 2 and not an error code, while a missing found array gives -2.
TEST(ROIBorders, ResolutionLimits)
{
    Maps m;
    const int32_t found[4] = {1, 0, 0, 0};
    EXPECT_EQ(cdcSetROIBorders({0xC0, 0, nullptr, 0, m.roi.data(), kW, kW, kH, 49}, 0.0, 0.0, found, kX, kY), 2);
    EXPECT_EQ(cdcSetROIBorders({0xC0, 0, nullptr, 0, m.roi.data(), kW, kW, kH, 50}, 0.0, 0.0, found, kX, kY), 1);
    EXPECT_EQ(cdcSetROIBorders({0xC0, 0, nullptr, 0, m.roi.data(), kW, kW, kH, 50}, 0.0, 0.0, nullptr, kX, kY), -2);
    EXPECT_EQ(cdcFillROIBorders({0xC0, 0, m.edge.data(), kW, m.roi.data(), kW, kW, kH, 49}, 0.0,
                                {nullptr, 0, 0, 0, 0, 0, 0, 0}),
              2);
    Maps untouched;
    EXPECT_EQ(cdcFillROIBorders({0xC0, 0, nullptr, 0, untouched.roi.data(), kW, kW, kH, 100}, 0.0,
                                {nullptr, 0, 0, 0, 0, 0, 0, 0}),
              1);
    EXPECT_EQ(untouched.roi, std::vector<uint8_t>(size_t(kW * kH), 255)) << "no edge map: nothing changes";
}

// Growth needs background to start from, here the top row, and spreads around the closed box but
// not into it. At 100 dpi a slack of 0.02 inch is 2 pixels, yet only column 29 beside the edge is
// held back; column 28 is cleared.
TEST(ROIBorders, GrowthStopsAtEdgesAndKeepsTheSlackAway)
{
    for (double slack : {0.0, 0.02}) {
        Maps m;
        for (int32_t x = 0; x < kW; ++x)
            m.roi[size_t(x)] = 0; // a background row at the top
        m.edgeRow(20, 30, 70);
        m.edgeRow(60, 30, 70);
        m.edgeColumn(30, 20, 60);
        m.edgeColumn(70, 20, 60);
        ASSERT_EQ(cdcFillROIBorders({0xC0, 0, m.edge.data(), kW, m.roi.data(), kW, kW, kH, 100}, slack,
                                    {nullptr, 0, 0, 0, 0, 0, 0, 0}),
                  1);
        EXPECT_EQ(m.r(5, 75), 0) << "reached around the box";
        EXPECT_EQ(m.r(50, 40), 255) << "the box's inside stays document";
        EXPECT_EQ(m.r(30, 40), 255) << "edge pixels stay";
        EXPECT_EQ(m.r(29, 40), slack > 0 ? 255 : 0) << "the slack keeps one pixel beside the edge";
        EXPECT_EQ(m.r(28, 40), 0);
    }
}

// A negative width takes in one row less than its size: -5 clears rows 10 to 13 and -1 clears
// none. The limit matters because the shadow is 5 rows deep and would allow more.
TEST(ROIBorders, ShadowBandsAlongTheTop)
{
    // Backing rows 0-9 (background in the map), the document's edge on row
    // 10 stops the growth, a dark shadow on rows 10-14, then paper.
    struct Case {
        int32_t width, rows; // shadow width asked; rows taken in
    } cases[] = {{-5, 4}, {-2, 1}, {-1, 0}, {0, 0}};
    for (const Case &c : cases) {
        Maps m;
        m.edgeRow(10, 0, kW - 1);
        std::vector<uint8_t> lum(size_t(kW * kH), 200);
        // The dark level covers the backing as well as the shadow, so brightness alone does not
        // tell them apart; the edge on row 10 does.
        std::fill(lum.begin(), lum.begin() + 15 * kW, uint8_t(20));
        std::fill(m.roi.begin(), m.roi.begin() + 10 * kW, uint8_t(0));
        ASSERT_EQ(cdcFillROIBorders({0xC0, 0, m.edge.data(), kW, m.roi.data(), kW, kW, kH, 100}, 0.0,
                                    {lum.data(), kW, 1, 26, c.width, 0, 0, 0}),
                  1);
        EXPECT_EQ(m.topDepth(40), 10 + c.rows) << "shadow width " << c.width;
        // The paper below stays document whatever the width.
        EXPECT_EQ(m.r(40, 30), 255);
    }
}

} // namespace
