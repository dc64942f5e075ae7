// Regions of turned images, their buffers and the row-margin fill.
#include <gtest/gtest.h>

#include <vector>

#include "lumivex/lumivex.h"
#include "orientation/stroke.h"

namespace {

// Cuts regions out of a small turned image, allocates region buffers and fills row margins, and
// compares the bytes with the expected ones. The extraction takes a first row, an angle, an end
// row, then a first and an end column; the ends are exclusive and rows may be negative. At angle
// zero even the source's last row and column come out as the fill.
constexpr int kW = 6, kH = 5, kFill = 222;

// Each byte tells its place: row 3, column 4, channel 2 holds 30 + 4 + 200 = 234, and the largest,
// 245, still fits a byte.
std::vector<uint8_t> source(int channels)
{
    std::vector<uint8_t> px(size_t(kW) * kH * channels);
    for (int r = 0; r < kH; ++r)
        for (int c = 0; c < kW; ++c)
            for (int ch = 0; ch < channels; ++ch)
                px[(size_t(r) * kW + c) * channels + ch] = uint8_t(r * 10 + c + 100 * ch);
    return px;
}

TEST(TurnedRegion, AngleZeroCopiesAndFillsTheLastRowAndColumn)
{
    for (int channels : {1, 3}) {
        const std::vector<uint8_t> src = source(channels);
        // Rows -1..kH-1 and columns 0..kW-1 of the turned (unturned) image.
        const int rows = kH + 1, cols = kW;
        std::vector<uint8_t> out(size_t(rows) * cols * channels, 0);
        ASSERT_EQ(ExtractTurnedRegion(src.data(), out.data(), 8 * channels, kW, kH, -1, 0.0, kH, 0, kW, kFill), 0);
        for (int i = -1; i < kH; ++i)
            for (int k = 0; k < kW; ++k)
                for (int ch = 0; ch < channels; ++ch) {
                    const bool inside = i >= 0 && i <= kH - 2 && k <= kW - 2;
                    EXPECT_EQ(out[(size_t(i + 1) * cols + k) * channels + ch],
                              inside ? src[(size_t(i) * kW + k) * channels + ch] : kFill)
                        << channels << " " << i << "," << k;
                }
    }
}

TEST(TurnedRegion, QuarterTurnThroughNegativeRows)
{
    // At 90 degrees the region's (i, k) reads source row k, column -i.
    const std::vector<uint8_t> src = source(1);
    // Rows -4 to 0 read source columns 4 to 0, and the 4 columns read source rows 0 to 3, which
    // keeps clear of the source's last row and column.
    const int firstRow = -(kW - 2), rowEnd = 1, cols = kH - 1;
    std::vector<uint8_t> out(size_t(rowEnd - firstRow) * cols, 0);
    ASSERT_EQ(ExtractTurnedRegion(src.data(), out.data(), 8, kW, kH, firstRow, 90.0, rowEnd, 0, cols, kFill), 0);
    for (int i = firstRow; i < rowEnd; ++i)
        for (int k = 0; k < cols; ++k)
            EXPECT_EQ(out[size_t(i - firstRow) * cols + k], src[size_t(k) * kW - i]) << i << "," << k;
}

TEST(TurnedRegion, HalfPixelBlendsNeighbours)
{
    // A 45-degree turn of a flat image stays flat where it is inside.
    std::vector<uint8_t> flat(size_t(kW) * kH, 80), out(4, 0);
    ASSERT_EQ(ExtractTurnedRegion(flat.data(), out.data(), 8, kW, kH, 0, 45.0, 2, 1, 3, kFill), 0);
    // Row 0, column 2 of the region falls near row 1.41, column 1.41 of the source, among pixels
    // that all hold 80; the tolerance leaves room for rounding.
    EXPECT_NEAR(out[1], 80, 1);
    EXPECT_EQ(ExtractTurnedRegion(flat.data(), out.data(), 16, kW, kH, 0, 0.0, 1, 0, 1, kFill), -1);
}

TEST(TurnedRegion, RegionBuffers)
{
    uint8_t *buffer = nullptr;
    int64_t w = -1, h = -1;
    // An empty range, 5 to 5 here and 10 to 10 next, is refused and leaves the pointer and width
    // as they were.
    EXPECT_EQ(AllocRegionBuffer(&buffer, &w, &h, 8, 0, 10, 5, 5), -1002);
    EXPECT_EQ(AllocRegionBuffer(&buffer, &w, &h, 8, 10, 10, 0, 5), -1002);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(w, -1);
    // Rows 2 to 12 give a height of 10 and columns -3 to 4 a width of 7, so 210 bytes at 24 bits.
    ASSERT_EQ(AllocRegionBuffer(&buffer, &w, &h, 24, 2, 12, -3, 4), 0);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 10);
    ASSERT_NE(buffer, nullptr);
    buffer[7 * 10 * 3 - 1] = 1; // the whole colour region is there
    FreeMemory(buffer);
}

TEST(TurnedRegion, RowMargins)
{
    // Each end is overwritten up to the first 9 it meets, which keeps the 5; in the second row the
    // walk from the right runs over every 4.
    std::vector<uint8_t> gray = {0, 0, 9, 5, 9, 0, /* */ 9, 4, 4, 4, 4, 4};
    ASSERT_EQ(FillRowMargins(gray.data(), 8, 6, 2, 9), 0);
    EXPECT_EQ(gray, (std::vector<uint8_t>{9, 9, 9, 5, 9, 9, /* */ 9, 9, 9, 9, 9, 9}))
        << "a row that starts with the fill changes only from the right";
    std::vector<uint8_t> colour = {1, 2, 3, 7, 7, 7, 4, 5, 6};
    ASSERT_EQ(FillRowMargins(colour.data(), 24, 3, 1, 7), 0);
    EXPECT_EQ(colour, (std::vector<uint8_t>{7, 7, 7, 7, 7, 7, 7, 7, 7}));
    EXPECT_EQ(FillRowMargins(colour.data(), 16, 3, 1, 7), -1);
}

} // namespace
