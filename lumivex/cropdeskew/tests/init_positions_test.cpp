// First document rectangle in 100-dpi edge planes drawn by the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cropdeskew/detection/init_positions.h"

namespace {

// An edge plane with a 16-pixel zero border, as the edge maps have it.
struct Plane {
    int32_t w, h, stride;
    std::vector<uint8_t> bytes;
    Plane(int32_t width, int32_t height)
        : w(width), h(height), stride(width + 32), bytes(size_t((height + 32) * (width + 32)), 0)
    {}
    uint8_t *origin() { return &bytes[size_t(16 * stride + 16)]; }
    void set(int32_t x, int32_t y, uint8_t v = 0xC0) { origin()[y * stride + x] = v; }
    void row(int32_t y, int32_t x0, int32_t x1) // [x0, x1]
    {
        for (int32_t x = x0; x <= x1; ++x)
            set(x, y);
    }
    void column(int32_t x, int32_t y0, int32_t y1)
    {
        for (int32_t y = y0; y <= y1; ++y)
            set(x, y);
    }
    // A document outline with a line of text every 10 rows inside it.
    void document(int32_t top, int32_t left, int32_t right, int32_t bottom)
    {
        row(top, left, right);
        row(bottom, left, right);
        column(left, top, bottom);
        column(right, top, bottom);
        for (int32_t y = top + 10; y < bottom; y += 10)
            row(y, left + 10, right - 10);
    }
    int32_t find(lv::cdc::DocPos *p) { return cdcFindInitPositions(origin(), stride, w, h, 100, p); }
};

TEST(InitPositions, ADocumentWithAHalfInchMarginAndFourInchesAtLeast)
{
    Plane p(300, 500);
    p.document(100, 50, 250, 400);
    lv::cdc::DocPos pos;
    ASSERT_EQ(p.find(&pos), 1);
    // Columns: probe step 15, first and last probes 60 and 240, one step out.
    EXPECT_EQ(pos.left, 45);
    EXPECT_EQ(pos.right, 255);
    // Top: the first edges (row 100) less half an inch; bottom: the band
    // holding row 400, one band further; then widened to 4 inches.
    EXPECT_EQ(pos.top, 35);
    EXPECT_EQ(pos.bottom, 435);
}

TEST(InitPositions, TallDocumentsKeepTheirBands)
{
    Plane p(300, 900);
    p.document(100, 50, 250, 800);
    lv::cdc::DocPos pos;
    ASSERT_EQ(p.find(&pos), 1);
    EXPECT_EQ(pos.top, 50);
    EXPECT_EQ(pos.bottom, 820);
}

TEST(InitPositions, FewerThanThreeProbeColumnsIsNoEdge)
{
    Plane p(300, 500);
    for (int32_t y = 200; y < 210; ++y)
        p.row(y, 100, 110);
    lv::cdc::DocPos pos;
    EXPECT_EQ(p.find(&pos), 102);
    EXPECT_EQ(pos.top, 1);
    EXPECT_EQ(pos.left, 1);
    EXPECT_EQ(pos.right, 299);
    EXPECT_EQ(pos.bottom, 499);
    Plane empty(300, 500);
    EXPECT_EQ(empty.find(&pos), 102);
}

TEST(InitPositions, BytesBelowSixteenAreNotEdges)
{
    Plane p(300, 500);
    p.document(100, 50, 250, 400);
    for (uint8_t &b : p.bytes)
        if (b != 0)
            b = 0x10 - 1;
    lv::cdc::DocPos pos;
    EXPECT_EQ(p.find(&pos), 102);
}

TEST(InitPositions, RefusesAPlaneItCannotRead)
{
    Plane p(300, 500);
    lv::cdc::DocPos pos;
    EXPECT_EQ(cdcFindInitPositions(p.origin(), 100, 300, 500, 100, &pos), -2) << "stride below the width";
    EXPECT_EQ(cdcFindInitPositions(nullptr, 332, 300, 500, 100, &pos), -2);
}

} // namespace
