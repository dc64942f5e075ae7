// Luminance, Cb and Cr of every pixel of a colour row against the formulas
// written out per pixel, with the AVX2 loop and with the portable one.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cropdeskew/detection/pixel_values.h"
#include "noise_bytes.h"
#include "primitives/processor_kernels.h"

namespace {

using lv::cdc::rowPixelValues;

struct Case {
    int32_t width;
    int channels;
    int order[3];
    bool chroma;
};

// Widths around the eight-pixel steps and the loads that would pass the
// row's end (a 3-byte row needs 32 bytes from a step's first pixel on),
// every byte order, with and without the chrominance.
const Case kCases[] = {
    {1, 3, {0, 1, 2}, true},  {7, 3, {2, 1, 0}, true},   {8, 4, {1, 2, 3}, true},   {10, 3, {0, 1, 2}, false},
    {11, 3, {1, 2, 0}, true}, {12, 3, {2, 0, 1}, true},  {16, 4, {0, 1, 2}, false}, {19, 3, {0, 2, 1}, true},
    {64, 4, {3, 2, 1}, true}, {301, 3, {0, 1, 2}, true}, {299, 4, {1, 2, 3}, true}, {300, 3, {2, 1, 0}, false},
};

TEST(PixelValues, EveryPixelHasTheFormulasValuesWithAndWithoutAvx2)
{
    for (const bool portable : {false, true}) {
        lvprim::usePortableKernels(portable);
        EXPECT_EQ(lvprim::runsKernels(lvprim::InstructionSet::Avx2), !portable && __builtin_cpu_supports("avx2") != 0);
        uint32_t seed = 1;
        for (const Case &c : kCases) {
            SCOPED_TRACE(testing::Message() << (portable ? "portable, " : "") << c.width << " pixels of " << c.channels
                                            << " bytes, R G B at " << c.order[0] << c.order[1] << c.order[2]);
            // The row exactly as long as its pixels: a read past it is an
            // overflow. Extremes first, so the sums' ends are met.
            std::vector<uint8_t> row = croptest::noiseImage(size_t(c.width) * size_t(c.channels), seed++);
            for (int k = 0; k < c.channels && c.width >= 2; ++k) {
                row[size_t(k)] = k == c.order[2] ? 255 : 0;
                row[size_t(c.channels + k)] = k == c.order[2] ? 0 : 255;
            }
            std::vector<uint8_t> lum(size_t(c.width), 0xA5);
            std::vector<int16_t> cb(size_t(c.width), 0x5A5A), cr(size_t(c.width), 0x5A5A);
            rowPixelValues(row.data(), c.width, c.channels, c.order, lum.data(), c.chroma ? cb.data() : nullptr,
                           c.chroma ? cr.data() : nullptr);
            for (int32_t x = 0; x < c.width; ++x) {
                const uint8_t *p = &row[size_t(x) * size_t(c.channels)];
                const int r = p[c.order[0]], g = p[c.order[1]], b = p[c.order[2]];
                ASSERT_EQ(lum[size_t(x)], (306 * r + 601 * g + 116 * b) >> 10) << "pixel " << x;
                if (c.chroma) {
                    ASSERT_EQ(cb[size_t(x)], (-172 * r - 338 * g + 510 * b) >> 10) << "pixel " << x;
                    ASSERT_EQ(cr[size_t(x)], (512 * r - 429 * g - 82 * b) >> 10) << "pixel " << x;
                } else {
                    ASSERT_EQ(cb[size_t(x)], 0x5A5A) << "pixel " << x;
                }
            }
        }
    }
    lvprim::usePortableKernels(false);
}

// Worked pixels, blue and green in turn (16 pixels, so the first eight go
// through the AVX2 step): blue (0, 0, 255) gives luminance
// 116 x 255 >> 10 = 28, Cb 510 x 255 >> 10 = 127 and Cr
// -82 x 255 >> 10 = -20910 >> 10 = -21 (the shift rounds towards minus
// infinity, where a division would give -20); green (0, 255, 0) gives
// luminance 149, Cb -86190 >> 10 = -85 and Cr -109395 >> 10 = -107.
TEST(PixelValues, NegativeChromaRoundsDown)
{
    std::vector<uint8_t> row;
    for (int x = 0; x < 16; ++x)
        row.insert(row.end(), {0, uint8_t(x % 2 == 0 ? 0 : 255), uint8_t(x % 2 == 0 ? 255 : 0)});
    const int order[3] = {0, 1, 2};
    for (const bool portable : {false, true}) {
        lvprim::usePortableKernels(portable);
        uint8_t lum[16] = {};
        int16_t cb[16] = {}, cr[16] = {};
        rowPixelValues(row.data(), 16, 3, order, lum, cb, cr);
        for (int x = 0; x < 16; x += 2) {
            SCOPED_TRACE(testing::Message() << (portable ? "portable, " : "") << "pixel " << x);
            EXPECT_EQ(lum[x], 28);
            EXPECT_EQ(cb[x], 127);
            EXPECT_EQ(cr[x], -21);
            EXPECT_EQ(lum[x + 1], 149);
            EXPECT_EQ(cb[x + 1], -85);
            EXPECT_EQ(cr[x + 1], -107);
        }
    }
    lvprim::usePortableKernels(false);
}

} // namespace
