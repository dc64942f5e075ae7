// Fixed-size documents: the size table, the edge patterns, and a card of
// known size found on a larger 300-dpi scan.
#include "cropdeskew/detection/fixed_size.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// A white card with a few gray print lines on a dark backing, colour.
std::vector<uint8_t> cardScan(int w, int h, int x0, int y0, int cw, int chh)
{
    std::vector<uint8_t> px(size_t(w) * h * 3, 28);
    for (int y = y0; y < y0 + chh; ++y)
        for (int x = x0; x < x0 + cw; ++x) {
            uint8_t *p = &px[(size_t(y) * w + x) * 3];
            const bool print = (y - y0) % 70 < 10 && x > x0 + 60 && x < x0 + cw - 60;
            p[0] = p[1] = p[2] = print ? 90 : 238;
        }
    return px;
}

} // namespace

TEST(FixedSize, DocumentSizesOfThePatterns)
{
    double l = 0, s = 0, bl = 0, bs = 0;
    int32_t count = 0;
    ASSERT_EQ(cdcGetLFSDocSize(1, &count, &l, &s, &bl, &bs, 0, 0, 0, 0), 1);
    EXPECT_EQ(count, 1);
    EXPECT_DOUBLE_EQ(l, 3.14);
    EXPECT_DOUBLE_EQ(s, 1.89);
    EXPECT_DOUBLE_EQ(bl, 0.32);
    EXPECT_DOUBLE_EQ(bs, 0.32);
    ASSERT_EQ(cdcGetLFSDocSize(2, nullptr, &l, &s, &bl, &bs, 5.5, 3.5, 0.03, 0.5), 1);
    EXPECT_DOUBLE_EQ(bl, 0.0); // under 0.04 inch: no margin
    EXPECT_DOUBLE_EQ(bs, 0.5);
    EXPECT_EQ(cdcGetLFSDocSize(0, nullptr, &l, &s, &bl, &bs, 0.9, 3, 0.3, 0.3), -4);
    EXPECT_EQ(cdcGetLFSDocSize(4, nullptr, &l, &s, &bl, &bs, 3, 3, 0.3, 0.3), -2);
    EXPECT_EQ(cdcGetLFSDocSize(0, nullptr, nullptr, &s, &bl, &bs, 3, 3, 0.3, 0.3), -2);

    // Edge columns expect 70 % of the height, edge rows 70 % of the width.
    std::vector<int32_t> a(314, 9), b(189, 9);
    ASSERT_EQ(cdcSetLFSDocPattern(0, 0, a.data(), 314, b.data(), 189, 0.7, 50), 1);
    EXPECT_EQ(a[0], 132);
    EXPECT_EQ(a[313], 132);
    EXPECT_EQ(a[1], 0);
    EXPECT_EQ(b[0], 220);
    EXPECT_EQ(b[188], 220);
    EXPECT_EQ(cdcSetLFSDocPattern(0, 0, a.data(), 314, b.data(), 189, 0.7, 49), -2);
}

TEST(FixedSize, FindsACardInsideItsMargins)
{
    // 3.14 x 1.89 inch card at (70, 55) on a 3.6 x 2.3 inch scan, 300 dpi.
    const int w = 1080, h = 690, x0 = 70, y0 = 55, cw = 942, chh = 567;
    const std::vector<uint8_t> px = cardScan(w, h, x0, y0, cw, chh);
    FoundDocument found{-1, -1, -1, -1, -1};
    ASSERT_EQ(
        cdcBoundaryRemoveFixedSize({px.data(), w, h, w * 3, 8 * 3, 1, 300, 300}, {0, 3.14, 1.89, 0.32, 0.32}, &found),
        1);
    ASSERT_EQ(found.DoGetDoc, 1);
    // The edges are found at 100 dpi: within one sample (3 pixels) and
    // the rounding of the size.
    EXPECT_NEAR(found.X, x0, 6);
    EXPECT_NEAR(found.Y, y0, 6);
    EXPECT_NEAR(found.SizeX, cw, 9);
    EXPECT_NEAR(found.SizeY, chh, 9);
}

TEST(FixedSize, SizeAndMarginRules)
{
    FoundDocument found{-1, -1, -1, -1, -1};
    // Too wide for the card and its margins at 100 dpi (450 >= 314 + 64 + 8).
    std::vector<uint8_t> wide = cardScan(1350, 690, 70, 55, 942, 567);
    EXPECT_EQ(cdcBoundaryRemoveFixedSize({wide.data(), 1350, 690, 1350 * 3, 8 * 3, 1, 300, 300},
                                         {0, 3.14, 1.89, 0.32, 0.32}, &found),
              106);
    EXPECT_EQ(found.DoGetDoc, 0);
    EXPECT_EQ(found.SizeX, 1350);
    // No margin along one direction: no document, the whole image.
    const std::vector<uint8_t> px = cardScan(1080, 690, 70, 55, 942, 567);
    EXPECT_EQ(cdcBoundaryRemoveFixedSize({px.data(), 1080, 690, 1080 * 3, 8 * 3, 1, 300, 300},
                                         {0, 3.14, 1.89, 0.0, 0.32}, &found),
              1);
    EXPECT_EQ(found.DoGetDoc, 0);
    EXPECT_EQ(found.X, 0);
    EXPECT_EQ(found.SizeY, 690);
    // Sides under an inch are refused.
    EXPECT_EQ(
        cdcBoundaryRemoveFixedSize({px.data(), 1080, 690, 1080 * 3, 8 * 3, 1, 300, 300}, {0, 0, 0, 0.3, 0.3}, &found),
        -4);
    EXPECT_EQ(cdcBoundaryRemoveFixedSize({px.data(), 1080, 690, 1080 * 3, 8 * 2, 1, 300, 300},
                                         {0, 3.14, 1.89, 0.3, 0.3}, &found),
              -4);
    EXPECT_EQ(cdcBoundaryRemoveFixedSize({px.data(), 1080, 690, 1080 * 3, 8 * 3, 1, 40, 300}, {0, 3.14, 1.89, 0.3, 0.3},
                                         &found),
              -4);
    EXPECT_EQ(
        cdcBoundaryRemoveFixedSize({px.data(), 1080, 690, 100, 8 * 3, 1, 300, 300}, {0, 3.14, 1.89, 0.3, 0.3}, &found),
        -2);
}
