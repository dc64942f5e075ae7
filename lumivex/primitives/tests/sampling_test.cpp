// Sampling and conversion of pages into work planes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lumivex/lumivex.h"
#include "test_buffers.h"
#include "primitives/arrays.h"
#include "primitives/sampling.h"

namespace {

using Plane = lvprimtest::Out;

// Checks how pages are turned into smaller or simpler planes: gray from colour, bytes from packed
// bits, thresholds chosen from the page, and thresholded matrices. Inputs are tiny, so each
// expected value can be worked out by hand. Two sampling grids occur and must not be mixed up: one
// starts at the first pixel, the other ends at the last one. Most calls here return 1 for success,
// unlike the resizers and morphology, which return 0. The order of width and height arguments also
// differs between functions.
TEST(Sampling, WorkGrayWeights)
{
    struct Case {
        uint8_t r, g, b, gray;
    };
    // The three pure colours give 76 + 149 + 29 = 254 while white gives 255, so the fraction is
    // cut once, after the weighted sum, and not channel by channel.
    const Case cases[] = {{255, 255, 255, 255}, {255, 0, 0, 76},      {0, 255, 0, 149},
                          {0, 0, 255, 29},      {100, 150, 200, 140}, {128, 128, 128, 128}};
    for (const Case &c : cases) {
        EXPECT_EQ(workGrayOf(c.r, c.g, c.b), c.gray);
        const uint8_t rgb[3] = {c.r, c.g, c.b};
        Plane out;
        ASSERT_EQ(ColorToGrayPlane(rgb, &out.p, 1, 1), 1);
        EXPECT_EQ(out.p[0], c.gray);
    }
    // The bit index comes first and the byte second.
    EXPECT_EQ(GetBit(0, 0xA5), 1u);
    EXPECT_EQ(GetBit(1, 0xA5), 0u);
    EXPECT_EQ(GetBit(7, 0xA5), 1u);
}

TEST(Sampling, ExpandBWMapsBitsAndPadding)
{
    const uint8_t src[1] = {0xA5};
    Plane a, b, c;
    ASSERT_EQ(ExpandBWToGray(src, 1, &a.p, 8, 1), 1);
    EXPECT_EQ(a.bytes(8), (std::vector<uint8_t>{255, 0, 255, 0, 0, 255, 0, 255}));
    // One byte holds eight pixels, so at width 10 the last two lie past the row. They count as
    // clear bits: 0 in the plain plane and 255 in the inverted one.
    ASSERT_EQ(ExpandBWToGray(src, 1, &b.p, 10, 1), 1);
    EXPECT_EQ(b.bytes(10), (std::vector<uint8_t>{255, 0, 255, 0, 0, 255, 0, 255, 0, 0}));
    ASSERT_EQ(ExpandBWToGrayInverted(src, 1, &c.p, 10, 1), 1);
    EXPECT_EQ(c.bytes(10), (std::vector<uint8_t>{0, 255, 0, 255, 255, 0, 255, 0, 255, 255}));
}

TEST(Sampling, ScaledExpansionsUseTheTopLeftGrid)
{
    // 13 pixels wide (2 bytes a row), 4 rows; row y has pixel x set when
    // x == y or x == 12.
    std::vector<uint8_t> src(8, 0);
    for (int y = 0; y < 4; ++y) {
        src[y * 2 + (y >> 3)] |= 0x80 >> y;
        src[y * 2 + 1] |= 0x80 >> 4; // x = 12
    }
    Plane a;
    uint64_t w = 0, h = 0;
    // For the same page the plain call reports 4 columns and the inverted one 6, so the width must
    // be taken from the call and not computed as 13 / 2.
    ASSERT_EQ(ExpandBWToGrayScaled(src.data(), &a.p, 13, 4, 2, &w, &h, 2), 1);
    EXPECT_EQ(w, 4u);
    EXPECT_EQ(h, 2u);
    EXPECT_EQ(a.bytes(8), (std::vector<uint8_t>{255, 0, 0, 0, 0, 255, 0, 0}));
    Plane b;
    ASSERT_EQ(ExpandBWToGrayInvertedScaled(src.data(), 2, &b.p, 13, 4, &w, &h, 2), 1);
    EXPECT_EQ(w, 6u);
    // Output row 1 is source row 2, whose set pixel at x = 2 falls on sample 1 and turns to 0.
    EXPECT_EQ(b.bytes(12), (std::vector<uint8_t>{0, 255, 255, 255, 255, 255, 255, 0, 255, 255, 255, 255}));
    // A row length shorter than the width makes the far samples padding.
    Plane c;
    ASSERT_EQ(ExpandBWToGrayInvertedScaled(src.data(), 1, &c.p, 13, 2, &w, &h, 1), 1);
    // With one byte a row only pixels 0 to 7 exist, so sample 12 reads as clear and is inverted to
    // 255.
    EXPECT_EQ(c.p[12], 255);
    EXPECT_EQ(c.p[0], 0);
}

TEST(Sampling, AutomaticThresholds)
{
    struct Case {
        uint8_t fill;
        int gray;
    };
    // An even page gives the level just below its own, which leaves the page above the threshold.
    // Level 0 has nothing below it and gives 1.
    for (const Case &c : {Case{200, 199}, Case{0, 1}, Case{100, 99}, Case{150, 149}}) {
        std::vector<uint8_t> page(40 * 30, c.fill);
        EXPECT_EQ(AutoThresholdGray(page.data(), 40, 30, 2, 3), c.gray) << int(c.fill);
        std::vector<uint8_t> colour(40 * 30 * 3, c.fill);
        EXPECT_EQ(AutoThresholdColor(colour.data(), 40, 30, 2, 3), c.gray) << int(c.fill);
    }
    // Level 128 lies in the second colour quarter but the third gray one.
    std::vector<uint8_t> page(10 * 10, 128);
    EXPECT_EQ(AutoThresholdGray(page.data(), 10, 10, 1, 1), 127);
    std::vector<uint8_t> colour(10 * 10 * 3, 128);
    EXPECT_EQ(AutoThresholdColor(colour.data(), 10, 10, 1, 1), 127);
    // Dark page with light dots: first quarter dominant, walk upward.
    std::vector<uint8_t> dots(100 * 100, 10);
    for (int k = 0; k < 100 * 100; k += 10)
        dots[k] = 240;
    // 9000 pixels have level 10 and 1000 have 240. The walk stops one above the dark peak, so the
    // background falls below the threshold and the dots above it.
    EXPECT_EQ(AutoThresholdGray(dots.data(), 100, 100, 1, 1), 11);
}

TEST(Sampling, ThresholdedMatricesUseTheTopLeftGrid)
{
    std::vector<uint8_t> page(6 * 4, 200);
    uint8_t **m = nullptr;
    // A pixel gives 1 only when it is strictly above the threshold, which is why 200 passes 0 here
    // and fails 200 further down.
    ASSERT_EQ(SampleGrayToMatrix(page.data(), &m, 6, 4, 0, 2, 2), 1);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(m[i][j], 1);
    FreeArrayU8(&m);
    ASSERT_EQ(SampleGrayToMatrix(page.data(), &m, 6, 4, 200, 2, 2), 1);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(m[i][j], 0);
    FreeArrayU8(&m);

    std::vector<uint8_t> colour(4 * 2 * 3, 0);
    const uint8_t bright[3] = {90, 120, 150}; // mean 120
    std::memcpy(&colour[(1 * 4 + 2) * 3], bright, 3);
    // The row step comes before the column step: rows are taken one by one and columns by two, so
    // source row 1, column 2 lands in m[1][1]. Its mean, (90 + 120 + 150) / 3 = 120, passes 119
    // but not 120.
    ASSERT_EQ(SampleColorToMatrix(colour.data(), &m, 4, 2, 119, 1, 2), 1);
    EXPECT_EQ(m[1][1], 1);
    EXPECT_EQ(m[0][1] + m[1][0] + m[0][0], 0);
    FreeArrayU8(&m);
    ASSERT_EQ(SampleColorToMatrix(colour.data(), &m, 4, 2, 120, 1, 2), 1);
    EXPECT_EQ(m[1][1], 0);
    FreeArrayU8(&m);
}

TEST(Sampling, BWMatrixUsesTheBottomRightGrid)
{
    // 10 x 5 page, 2 bytes a row; only pixel (row 4, column 9) is set.
    std::vector<uint8_t> src(10, 0);
    // Row 4 starts at byte 8, column 9 is in its second byte, and 0x40 is the second pixel from
    // the left there.
    src[4 * 2 + 1] = 0x40;
    uint8_t **m = nullptr;
    ASSERT_EQ(SampleBWToMatrix(src.data(), 0, &m, 10, 5, 2, 3), 1);
    // rows 5/2 = 2 from source rows 2, 4; cols 10/3 = 3 from columns 3, 6, 9
    EXPECT_EQ(m[1][2], 1);
    EXPECT_EQ(m[0][0] + m[0][1] + m[0][2] + m[1][0] + m[1][1], 0);
    FreeArrayU8(&m);
    // A step of 0 is refused with the result 0.
    EXPECT_EQ(SampleBWToMatrix(src.data(), 0, &m, 10, 5, 0, 3), 0);
}

TEST(Sampling, SubsamplingAndReducedGrayUseTheBottomRightGrid)
{
    std::vector<uint8_t> gray(25);
    for (int k = 0; k < 25; ++k)
        gray[k] = static_cast<uint8_t>(k);
    Plane s;
    uint64_t oh = 0, ow = 0;
    ASSERT_EQ(SubsampleGray(gray.data(), 5, 5, &s.p, &oh, &ow, 2), 1);
    EXPECT_EQ(oh, 2u);
    EXPECT_EQ(ow, 2u);
    // The grid is anchored at the last pixel: five pixels at step 2 give 4 and 2, so the values
    // are 2 * 5 + 2 = 12, then 14, 22 and 24.
    EXPECT_EQ(s.bytes(4), (std::vector<uint8_t>{12, 14, 22, 24}));

    std::vector<uint8_t> rgb(5 * 3 * 3);
    for (size_t k = 0; k < rgb.size(); ++k)
        rgb[k] = static_cast<uint8_t>(k);
    Plane c;
    // Height is passed before width here, and the sizes come back in that order as well.
    ASSERT_EQ(SubsampleColor(rgb.data(), 3, 5, &c.p, &oh, &ow, 2), 1);
    EXPECT_EQ(oh, 1u);
    EXPECT_EQ(ow, 2u);
    // row 2, columns 2 and 4
    EXPECT_EQ(c.bytes(6), (std::vector<uint8_t>{36, 37, 38, 42, 43, 44}));

    std::vector<uint8_t> page(4 * 3 * 3, 0);
    const uint8_t p21[3] = {255, 0, 0}, p23[3] = {0, 0, 255};
    std::memcpy(&page[(2 * 4 + 1) * 3], p21, 3);
    std::memcpy(&page[(2 * 4 + 3) * 3], p23, 3);
    Plane g;
    // Width comes first in this call. Four columns at step 2, counted back from the last, are 1
    // and 3, so the two coloured pixels are exactly the ones sampled.
    ASSERT_EQ(ColorToGrayScaled(page.data(), &g.p, 4, 3, &ow, &oh, 2), 1);
    EXPECT_EQ(ow, 2u);
    EXPECT_EQ(oh, 1u);
    EXPECT_EQ(g.bytes(2), (std::vector<uint8_t>{76, 29}));
}

TEST(Sampling, ScaleToGrayByModeReadsTheLayoutFromTheRecord)
{
    // Two four-byte pixels (10, 255, 0, 0) and (0, 0, 255, 20).
    const uint8_t four[8] = {10, 255, 0, 0, 0, 0, 255, 20};
    NIDATA record{};
    struct Case {
        uint8_t mode;
        int result;
        uint8_t second;
    };
    // The same bytes mean different colours by mode. In mode 8 the second pixel is (0, 0, 255) and
    // gives 29; in mode 16 its first byte is the filler and the colour is (0, 255, 20).
    for (const Case &c : {Case{8, 1, 29}, Case{16, 1, workGrayOf(0, 255, 20)}, Case{2, ERR_NOTSUPPORT, 0},
                          Case{1, ERR_NOTSUPPORT, 0}}) {
        record.InImage.ScanMode = c.mode;
        Plane out;
        uint64_t w = 99, h = 99;
        EXPECT_EQ(ScaleToGrayByMode(four, &out.p, 2, 1, &w, &h, 1, &record), c.result) << int(c.mode);
        if (c.result == 1) {
            EXPECT_EQ(w, 2u);
            EXPECT_EQ(out.p[1], c.second);
        } else {
            EXPECT_EQ(out.p, nullptr);
            // A refused mode must leave the caller's sizes alone, which the starting value of 99
            // makes visible.
            EXPECT_EQ(w, 99u);
        }
    }
}

} // namespace
