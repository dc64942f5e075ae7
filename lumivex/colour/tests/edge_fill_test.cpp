// The fixed-margin fill of edge clean-up: margins, clamping, bit-level
// bands of 1-bit pages, in-place work and the 32-bit pixel layouts.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "colour/edge_fill.h"
#include "lumivex/lvcodes.h"

namespace {

// Builds a zeroed record for an unpadded page, so margins and background colours stay 0 until a
// test sets them. A line is rounded up to whole bytes: 20 pixels of 1 bit take (20 + 7) / 8 = 3
// bytes.
NIDATA page(uint8_t bits, uint32_t width, uint32_t height, uint8_t scanMode = 0)
{
    NIDATA ni{};
    ni.InImage.BitsPerPixel = bits;
    ni.InImage.ScanMode = scanMode;
    ni.InImage.Pixel = width;
    ni.InImage.Line = height;
    ni.InImage.BytesPerLine = (width * bits + 7) / 8;
    return ni;
}

void margins(NIDATA &ni, uint16_t left, uint16_t top, uint16_t right, uint16_t bottom)
{
    ni.OutImage.Edge.Left = left;
    ni.OutImage.Edge.Top = top;
    ni.OutImage.Edge.Right = right;
    ni.OutImage.Edge.Bottom = bottom;
}

// The status starts at 1 so that the 0 read back must have been written by the call; dst starts at
// 0 so that a skipped copy shows.
TEST(EdgeFill, NoMarginsCopiesExactly)
{
    NIDATA ni = page(8, 13, 7);
    std::vector<uint8_t> src(13 * 7), dst(src.size(), 0);
    // Neighbouring bytes differ by 7 and wrap past 255 (i = 37 stores 3), so a shifted row or
    // column would not compare equal.
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<uint8_t>(i * 7);
    long status = 1;
    ASSERT_EQ(EdgeCleanupFill(src.data(), dst.data(), &ni, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(dst, src);
    // EXPECT_EQ takes its arguments by reference, which cannot bind to a packed field, hence the
    // braces that make a copy.
    EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, 13u); // packed fields are read by value
    EXPECT_EQ(uint32_t{ni.OutImage.ImageHeight}, 7u);
}

// Source and output are one buffer, so the bytes outside the bands must survive as 9. Only left,
// top and right are set; with Bottom 0 the last line keeps its inner pixels.
TEST(EdgeFill, GrayInPlaceChangesOnlyTheBands)
{
    NIDATA ni = page(8, 40, 30);
    margins(ni, 2, 10, 3, 0);
    ni.OutImage.Gray.BackgroundColor = 250;
    std::vector<uint8_t> img(40 * 30, 9);
    long status = 1;
    ASSERT_EQ(EdgeCleanupFill(img.data(), img.data(), &ni, &status), 0);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool band = y < 10 || x < 2 || x >= 37;
            ASSERT_EQ(img[y * 40 + x], band ? 250 : 9) << x << "," << y;
        }
}

// The two margins add up to 1400 on a line of 1000 pixels, so the bands overlap and no source
// pixel may show through. The null status pointer is accepted here.
TEST(EdgeFill, OversizedMarginsPaintEverything)
{
    NIDATA ni = page(8, 1000, 4);
    margins(ni, 700, 0, 700, 0);
    ni.OutImage.Gray.BackgroundColor = 77;
    std::vector<uint8_t> src(4000, 1), dst(4000, 0);
    ASSERT_EQ(EdgeCleanupFill(src.data(), dst.data(), &ni, nullptr), 0);
    EXPECT_EQ(dst, std::vector<uint8_t>(4000, 77));
}

// A background of 200 fills with 1 bits and one of 100 with 0 bits. Left 3 on 0x5A (0101 1010)
// replaces the top three bits, giving 0xFA or 0x1A.
TEST(EdgeFill, BilevelBandsAndFillValue)
{
    struct Case {
        uint8_t background;
        uint16_t left, right;
        uint8_t firstByte, lastByte; // of a middle line of 0x5A bytes, 20 pixels (3 bytes)
    };
    // The right band is counted back from the end of the 3-byte line, bit 24, not from pixel 20:
    // right 2 sets bits 22 and 23 and turns 0x5A into 0x5B, and right 8 clears the whole last
    // byte.
    for (const Case c : {Case{200, 3, 0, 0xFA, 0x5A}, Case{100, 3, 0, 0x1A, 0x5A}, Case{200, 0, 2, 0x5A, 0x5B},
                         Case{100, 9, 8, 0x00, 0x00}}) {
        NIDATA ni = page(1, 20, 3);
        margins(ni, c.left, 0, c.right, 0);
        ni.OutImage.BW.BackgroundColor = c.background;
        std::vector<uint8_t> img(9, 0x5A);
        ASSERT_EQ(EdgeCleanupFill(img.data(), img.data(), &ni, nullptr), 0);
        // With 3 bytes a line, img[3] to img[5] are the middle line.
        EXPECT_EQ(img[3], c.firstByte) << int(c.background) << " left " << c.left;
        EXPECT_EQ(img[5], c.lastByte) << int(c.background) << " right " << c.right;
        // page() leaves this output field 0, so the 3 comes from the call.
        EXPECT_EQ(uint16_t{ni.OutImage.BW.BytesPerLine}, 3);
    }
}

TEST(EdgeFill, ColourBottomBandAndFourByteLayouts)
{
    struct Case {
        uint8_t bits, scanMode;
        int offset; // first colour byte
    };
    for (const Case c : {Case{24, 4, 0}, Case{32, 8, 0}, Case{32, 16, 1}}) {
        const int px = c.bits / 8;
        NIDATA ni = page(c.bits, 6, 8, c.scanMode);
        margins(ni, 0, 0, 0, 5);
        ni.OutImage.Color.BackgroundColorR = 10;
        ni.OutImage.Color.BackgroundColorG = 20;
        ni.OutImage.Color.BackgroundColorB = 30;
        std::vector<uint8_t> img(6 * 8 * px, 99);
        ASSERT_EQ(EdgeCleanupFill(img.data(), img.data(), &ni, nullptr), 0);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 6; ++x) {
                const uint8_t *p = &img[(y * 6 + x) * px];
                const bool band = y >= 3;
                EXPECT_EQ(p[c.offset], band ? 10 : 99);
                EXPECT_EQ(p[c.offset + 2], band ? 30 : 99);
                if (px == 4) {
                    EXPECT_EQ(p[c.offset == 0 ? 3 : 0], 99); // never written
                }
            }
    }
}

// Both refusals must give a result and a status. The second call is given a valid buffer, so only
// the line length can be at fault: 10 gray pixels need 10 bytes and the record says 9.
TEST(EdgeFill, MissingOutputAndShortLines)
{
    NIDATA ni = page(8, 10, 10);
    std::vector<uint8_t> img(100);
    long status = 0;
    EXPECT_EQ(EdgeCleanupFill(img.data(), nullptr, &ni, &status), ERR_LOWMEMORY);
    EXPECT_EQ(status, SS_NULLPARAMETER);
    ni.InImage.BytesPerLine = 9;
    EXPECT_EQ(EdgeCleanupFill(img.data(), img.data(), &ni, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_ILLEGALDATA);
}

} // namespace
