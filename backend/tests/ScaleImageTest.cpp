// The scale-image module: scaling on the canvas, the gamma step, the three
// 3x3 filters and the record that steers them.
#include "ScaleImage.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace {

ZV_SCALE_IMAGE_INI_SETTING defaults()
{
    ZV_SCALE_IMAGE_INI_SETTING r = mrz::ReadScaleRecord("");
    return r;
}

// A 24-bit image whose bytes tell their place.
std::vector<uint8_t> ramp(uint32_t w, uint32_t h)
{
    std::vector<uint8_t> img(size_t{w} * h * 3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (uint32_t b = 0; b < 3; ++b)
                img[(size_t{y} * w + x) * 3 + b] = static_cast<uint8_t>(x * 8 + y * 2 + b * 60);
    return img;
}

} // namespace

TEST(ScaleImage, TheRecordsDefaultsAndNumbersCutTo16Bits)
{
    const ZV_SCALE_IMAGE_INI_SETTING r = defaults();
    EXPECT_EQ(1, r.bHasData);
    EXPECT_EQ(601, r.wRes);
    EXPECT_EQ(200, r.wBackgroundValue);
    EXPECT_EQ(1, r.wZoomMode);
    EXPECT_EQ(20, r.wFuzzyThreshold);
    EXPECT_EQ(30, r.wFILTER_Red);
    EXPECT_EQ(-1.0, r.dbSharpen_a);
    EXPECT_EQ(12.0, r.dbSharpen_c);
    const ZV_SCALE_IMAGE_INI_SETTING read =
        mrz::ReadScaleRecord("[1]\nBackgroundValue=65537\nZoomMode=2\nSharpen_b=3\n");
    EXPECT_EQ(1, read.wBackgroundValue);
    EXPECT_EQ(2, read.wZoomMode);
    EXPECT_EQ(3.0, read.dbSharpen_b);
}

TEST(ScaleImage, NothingHappensWithoutDataOrWithoutAChange)
{
    std::vector<uint8_t> img = ramp(8, 6);
    const std::vector<uint8_t> before = img;
    ZV_SCALE_IMAGE_INI_SETTING r = defaults();
    EXPECT_EQ(0, ScaleImage(img.data(), 8, 6, 300, 300, 24, 24, 0x10, 50, 50, nullptr));
    r.bHasData = 0;
    EXPECT_EQ(0, ScaleImage(img.data(), 8, 6, 300, 300, 24, 24, 0x10, 50, 50, &r));
    EXPECT_EQ(before, img);
    r = defaults();
    // 100 %, a gamma outside 11..229, and a factor of 6 taken as 1.
    for (double x : {100.0, 600.0}) {
        EXPECT_EQ(1, ScaleImage(img.data(), 8, 6, 300, 300, 24, 24, 0, x, 100, &r));
        EXPECT_EQ(before, img) << x;
    }
}

TEST(ScaleImage, HalvingFillsTheRestOfTheCanvasWithTheBackground)
{
    const uint32_t w = 8, h = 6;
    for (uint16_t zoom : {1, 3}) {
        std::vector<uint8_t> img = ramp(w, h);
        const std::vector<uint8_t> source = img;
        ZV_SCALE_IMAGE_INI_SETTING r = defaults();
        r.wZoomMode = zoom;
        ASSERT_EQ(1, ScaleImage(img.data(), w, h, 300, 300, 24, w * 3, 0, 50, 50, &r));
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                for (uint32_t b = 0; b < 3; ++b) {
                    const uint8_t got = img[(size_t{y} * w + x) * 3 + b];
                    if (x >= w / 2 || y >= h / 2)
                        EXPECT_EQ(200, got) << x << "," << y;
                    else if (zoom == 3) // no resampling: the target stays empty
                        EXPECT_EQ(0, got) << x << "," << y;
                    else // exact source samples at factor 1/2
                        EXPECT_EQ(source[(size_t{2 * y} * w + 2 * x) * 3 + b], got) << x << "," << y;
                }
    }
}

TEST(ScaleImage, BilinearAndBicubicTargetsByHand)
{
    // One channel, 4 x 4 source, enlarged x2 horizontally.
    std::vector<uint8_t> src = {0, 40, 80, 120, 0, 40, 80, 120, 0, 40, 80, 120, 0, 40, 80, 120};
    std::vector<uint8_t> target(4 * 8, 0);
    EXPECT_EQ(4, ScaleProcess(src.data(), 4, 4, target.data(), 8, 2.0, 1.0, 8, 9, 1));
    // Halfway columns are the means; the last column repeats its edge.
    EXPECT_EQ((std::vector<uint8_t>{0, 20, 40, 60, 80, 100, 120, 120}),
              std::vector<uint8_t>(target.begin(), target.begin() + 8));
    // The canvas keeps its first four target columns.
    EXPECT_EQ((std::vector<uint8_t>{0, 20, 40, 60}), std::vector<uint8_t>(src.begin(), src.begin() + 4));

    // Bicubic on a linear ramp: weights W(1), W(0), W(1), W(2) pick the
    // second column at a whole position.
    std::vector<uint8_t> ramp4 = {0, 40, 80, 120, 0, 40, 80, 120, 0, 40, 80, 120, 0, 40, 80, 120};
    std::vector<uint8_t> t2(16, 0);
    EXPECT_EQ(4, ScaleProcess(ramp4.data(), 4, 4, t2.data(), 4, 1.0, 1.0, 8, 9, 2));
    EXPECT_EQ(40, t2[0]);
    EXPECT_EQ(40, t2[3]); // the columns never pass srcWidth - 4
}

TEST(ScaleImage, BilevelHalvingNearestNeighbour)
{
    // 16 x 4 pixels, two bytes a row; the canvas beyond the target is 255.
    std::vector<uint8_t> img = {0xAA, 0x0F, 0xAA, 0x0F, 0x55, 0xF0, 0x55, 0xF0};
    ZV_SCALE_IMAGE_INI_SETTING r = defaults();
    ASSERT_EQ(1, ScaleImage(img.data(), 16, 4, 300, 300, 1, 2, 0, 50, 50, &r));
    // Target row 0 takes source row 0's even pixels (1111 0011), row 1
    // source row 2's (0000 1100); the row count stays the canvas's.
    EXPECT_EQ((std::vector<uint8_t>{0xF3, 0xFF, 0x0C, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), img);
}

TEST(ScaleImage, GreyPixelFilterMakesNearNeutralPixelsGrey)
{
    // Three rows of one pixel; the middle row is filtered from all three.
    std::vector<uint8_t> img = {200, 201, 199, 200, 201, 199, 200, 201, 199};
    EXPECT_EQ(3, Denoise_Filter_GraySemiGrayPixels_3x3(img.data(), 1, 3, 3, 24, nullptr, 3, 20));
    EXPECT_EQ((std::vector<uint8_t>{200, 200, 200, 200, 200, 200, 200, 201, 199}), img);
    // Over the threshold: kept.
    std::vector<uint8_t> colour = {250, 100, 20, 250, 100, 20, 250, 100, 20};
    const std::vector<uint8_t> before = colour;
    Denoise_Filter_GraySemiGrayPixels_3x3(colour.data(), 1, 3, 3, 24, nullptr, 3, 20);
    EXPECT_EQ(before, colour);
    EXPECT_EQ(0, Denoise_Filter_GraySemiGrayPixels_3x3(nullptr, 1, 3, 3, 24, nullptr, 3, 20));
}

TEST(ScaleImage, SharpenChangesGreyPixelsOnly)
{
    // Column of three grey pixels 100 / 120 / 90, and a coloured one.
    std::vector<uint8_t> img = {100, 100, 100, 1, 2, 3, 120, 120, 120, 1, 2, 3, 90, 90, 90, 1, 2, 3};
    Filter_SharpenGrayPixels_3x3(img.data(), 2, 3, 3, 24, nullptr, 3, -1, 0, 12);
    // Row 1: (12 x 120 - 100 - 90) / 10 = 125; row 0 has itself above it.
    EXPECT_EQ(125, img[6]);
    EXPECT_EQ(125, img[8]);
    EXPECT_EQ((12 * 100 - 100 - 120) / 10, img[0]);
    EXPECT_EQ(1, img[9]);   // unequal bytes keep their value
    EXPECT_EQ(90, img[12]); // the last row is never changed
}

TEST(ScaleImage, ShadowHighlightByTheGroupsFirstByte)
{
    const struct {
        uint8_t in[3], out[3];
    } cases[] = {
        {{200, 100, 50}, {200, 111, 59}},
        {{200, 100, 200}, {202, 100, 200}},
        {{120, 50, 120}, {115, 50, 120}},
        {{100, 50, 20}, {100, 50, 20}}, // first byte not above 110
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> img = {c.in[0], c.in[1], c.in[2], 0, 0, 0};
        Filter_ShadowHighlight_3x3(img.data(), 1, 2, 2, 24, nullptr, 3);
        EXPECT_EQ((std::vector<uint8_t>{c.out[0], c.out[1], c.out[2]}),
                  std::vector<uint8_t>(img.begin(), img.begin() + 3))
            << int(c.in[0]) << "," << int(c.in[1]) << "," << int(c.in[2]);
    }
    // One row: nothing changes in any filter.
    std::vector<uint8_t> one = {200, 100, 50};
    Filter_ShadowHighlight_3x3(one.data(), 1, 1, 1, 24, nullptr, 3);
    Filter_SharpenGrayPixels_3x3(one.data(), 1, 1, 1, 24, nullptr, 3, -1, 0, 12);
    Denoise_Filter_GraySemiGrayPixels_3x3(one.data(), 1, 1, 1, 24, nullptr, 3, 255);
    EXPECT_EQ((std::vector<uint8_t>{200, 100, 50}), one);
}

TEST(ScaleImage, GammaTables)
{
    uint8_t t[256];
    // The gamma step's fixed values before the power: 100, a ramp, 255.
    LocalBuildGammaTable(t, 100, 100, 255, 0, 100, 0);
    for (int i : {0, 99, 100, 120, 154, 155, 255}) {
        const int ramp = i < 100 ? 100 : std::min(255, 100 + (i - 100) * 255 / 55);
        EXPECT_EQ(ramp, t[i]) << i;
    }
    LocalBuildGammaTable(t, 0, 0, 255, 0, 0, 1);
    EXPECT_EQ(0, std::accumulate(t, t + 256, 0)); // gamma 0: all zero
    LocalBuildGammaTable(t, 0, 0, 255, 0, 200, 0);
    EXPECT_EQ(static_cast<int>(std::floor(std::pow(128 / 255.0f, 0.5f) * 255 + 0.5)), t[128]);
    LocalBuildGammaTable(t, 0, -50, 255, 0, 100, 0);
    EXPECT_EQ(128 * 155 / 255 + 50, t[128]);

    // Gamma 100 / gamma1 0: reddish pixels through the first table, every
    // other pixel becomes 0.
    std::vector<uint8_t> img = {10, 20, 200, 200, 20, 10};
    GammaProcess(img.data(), 2, 1, 100, 0, 255, 0, 100, 100, 30);
    EXPECT_EQ((std::vector<uint8_t>{100, 100, 255, 0, 0, 0}), img);
}
