// The read-back's dark-border erosion and cut-corner test on rendered pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cropdeskew/engine/readback_borders.h"
#include "synthetic_page.h"

namespace {

// A rendered 300-dpi colour document (6 x 7 inches, the smallest the
// erosion takes as a large page) with text that kept a dark band of the
// backing: 30 pixels on the left and 24 on top.
constexpr int kDpi = 300, kW = 6 * kDpi, kH = 7 * kDpi, kCh = 3;
constexpr int kRGB[4] = {0, 1, 2, 0};

std::vector<uint8_t> bandedPage()
{
    std::vector<uint8_t> px(size_t(kW) * kH * kCh, 245);
    // Runs of gray pixels, whole rows at a time.
    auto run = [&](int x0, int x1, int y, uint8_t v) {
        std::memset(&px[(size_t(y) * kW + x0) * kCh], v, size_t(x1 - x0) * kCh);
    };
    for (int y = 300; y < kH - 300; y += 60)
        for (int t = 0; t < 12; ++t)
            for (int x = 400; x < kW - 400; x = (x / 37 + 1) * 37) // words: four of every five 37-pixel cells
                if ((x / 37) % 5 != 0)
                    run(x, std::min((x / 37 + 1) * 37, kW - 400), y + t, 25);
    for (int y = 0; y < kH; ++y)
        run(0, y < 24 ? kW : 30, y, 35);
    return px;
}

uint8_t at(const std::vector<uint8_t> &px, int x, int y) { return px[(size_t(y) * kW + x) * kCh]; }

lv::cdc::ReadBackBorders erosion(int mode)
{
    lv::cdc::ReadBackBorders b;
    b.nDoErodeDarkBorder = mode;
    b.nAdaptiveMode = 1;
    b.nXResolution = b.nYResolution = kDpi;
    b.nDoGetBackground = 1;
    b.nBackgroundVal = 35;
    for (double &w : b.dEdgeFill)
        w = 0.15;
    return b;
}

TEST(ReadBackBorders, ErosionModesAndSideSwitches)
{
    const std::vector<uint8_t> page = bandedPage();
    ASSERT_GE(croppage::darkBand(page, kW, kH, kCh), 24);

    // Modes 1 and 5 (strong) erode all four sides.
    for (int mode : {1, 5}) {
        std::vector<uint8_t> px = page;
        ASSERT_EQ(lv::cdc::cdcReadBackBorders(erosion(mode), px.data(), kCh, kRGB, kW, kH, kW * kCh, nullptr), 1);
        EXPECT_LE(croppage::darkBand(px, kW, kH, kCh), 3) << mode;
    }
    // Mode 2 follows the strip flags: the left side only.
    {
        std::vector<uint8_t> px = page;
        const int32_t leftOnly[4] = {0, 1, 0, 0};
        lv::cdc::ReadBackBorders b = erosion(2);
        b.pnStripFlags = leftOnly;
        ASSERT_EQ(lv::cdc::cdcReadBackBorders(b, px.data(), kCh, kRGB, kW, kH, kW * kCh, nullptr), 1);
        EXPECT_GT(at(px, 5, kH / 2), 150);
        EXPECT_EQ(at(px, kW / 2, 5), 35);
    }
    // Modes 0, 3 and 4 leave the read-back's image alone (3 and 4 cut at detection).
    for (int mode : {0, 3, 4}) {
        std::vector<uint8_t> px = page;
        ASSERT_EQ(lv::cdc::cdcReadBackBorders(erosion(mode), px.data(), kCh, kRGB, kW, kH, kW * kCh, nullptr), 1);
        EXPECT_EQ(px, page) << mode;
    }
}

TEST(ReadBackBorders, CutCornersNeedTheMask)
{
    // At 70 dpi the corner examined is 40 x 40 pixels.
    const int32_t w = 200, h = 150;
    std::vector<uint8_t> mask(size_t(w * h), 255), img(size_t(w * h), 200);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x + y < 40; ++x)
            mask[size_t(y * w + x)] = 0;
    lv::cdc::ReadBackBorders b;
    b.nXResolution = b.nYResolution = 70;
    b.doDetectDocCutCorners = 1;
    b.pMask = mask.data();
    b.nMaskStride = w;
    int32_t cut = -1;
    ASSERT_EQ(lv::cdc::cdcReadBackBorders(b, img.data(), 1, kRGB, w, h, w, &cut), 1);
    EXPECT_EQ(cut, 1);
    b.doDetectDocCutCorners = 0;
    ASSERT_EQ(lv::cdc::cdcReadBackBorders(b, img.data(), 1, kRGB, w, h, w, &cut), 1);
    EXPECT_EQ(cut, 0);
    b.doDetectDocCutCorners = 1;
    b.pMask = nullptr;
    ASSERT_EQ(lv::cdc::cdcReadBackBorders(b, img.data(), 1, kRGB, w, h, w, &cut), 1);
    EXPECT_EQ(cut, 0);
}

} // namespace
