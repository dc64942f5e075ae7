// JPGIdctTest.cpp - the inverse DCT against a plain transcription of its
// rule, over random blocks, in both kernel forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "JPGCodec.h"
#include "primitives/processor_kernels.h"

namespace {

// The rule as written: dequantise, columns, rows of the accurate integer
// transform with constants of 13 fraction bits, the first pass's outputs
// rounded to two extra bits, the second's to whole samples, plus 128,
// limited to 0..255. 64-bit, no shortcut for zero columns or rows.
void referenceIdct(const int16_t *coefficients, const int32_t *multipliers, uint8_t out[64])
{
    auto transform = [](const int64_t *in, int step, int64_t *o, int outStep, int shift) {
        const int64_t r0 = in[0], r1 = in[step], r2 = in[2 * step], r3 = in[3 * step], r4 = in[4 * step],
                      r5 = in[5 * step], r6 = in[6 * step], r7 = in[7 * step];
        const int64_t z1 = (r2 + r6) * 4433;
        const int64_t e2 = z1 - r6 * 15137, e3 = z1 + r2 * 6270;
        const int64_t e0 = (r0 + r4) * 8192, e1 = (r0 - r4) * 8192;
        const int64_t t10 = e0 + e3, t13 = e0 - e3, t11 = e1 + e2, t12 = e1 - e2;
        const int64_t a1 = r7 + r1, a2 = r5 + r3, a3 = r7 + r3, a4 = r5 + r1;
        const int64_t z5 = (a3 + a4) * 9633;
        const int64_t m1 = a1 * -7373, m2 = a2 * -20995, m3 = a3 * -16069 + z5, m4 = a4 * -3196 + z5;
        const int64_t o0 = r7 * 2446 + m1 + m3, o1 = r5 * 16819 + m2 + m4, o2 = r3 * 25172 + m2 + m3,
                      o3 = r1 * 12299 + m1 + m4;
        const int64_t outs[8] = {t10 + o3, t11 + o2, t12 + o1, t13 + o0, t13 - o0, t12 - o1, t11 - o2, t10 - o3};
        for (int i = 0; i < 8; ++i)
            o[i * outStep] = (outs[i] + (int64_t{1} << (shift - 1))) >> shift;
    };
    int64_t products[64], columns[64], rows[64];
    for (int i = 0; i < 64; ++i)
        products[i] = int64_t{coefficients[i]} * multipliers[i];
    for (int col = 0; col < 8; ++col)
        transform(products + col, 8, columns + col, 8, 11);
    for (int row = 0; row < 8; ++row)
        transform(columns + row * 8, 1, rows + row * 8, 1, 18);
    for (int i = 0; i < 64; ++i) {
        const int64_t v = rows[i] + 128;
        out[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

// Decoder multipliers of a random 8-bit table: small steps (fine
// quantisation), any step, or the coarsest.
JPGQUANTTABLE randomTable(std::mt19937 &random, int kind)
{
    JPGQUANTTABLE table{};
    for (uint8_t &v : table.values) {
        switch (kind) {
        case 0: v = static_cast<uint8_t>(1 + random() % 8); break;
        case 1: v = static_cast<uint8_t>(1 + random() % 255); break;
        default: v = 255; break;
        }
    }
    EXPECT_EQ(jpgBuildQuantTb(JpgQuantUse::Decoding, &table), 1);
    return table;
}

// Coefficients as the Huffman decoder gives them (DC within +-4095, AC
// within +-1023): a few low-frequency values, a dense block, a block of
// extremes, or a DC alone.
void randomBlock(std::mt19937 &random, int kind, int16_t coefficients[64])
{
    auto value = [&](int limit) { return static_cast<int16_t>(int(random() % (2 * limit + 1)) - limit); };
    for (int i = 0; i < 64; ++i)
        coefficients[i] = 0;
    coefficients[0] = value(kind == 2 ? 4095 : 1024);
    switch (kind) {
    case 0:
        for (int n = 0; n < 6; ++n)
            coefficients[1 + random() % 20] = value(60);
        break;
    case 1:
        for (int i = 1; i < 64; ++i)
            coefficients[i] = value(random() % 4 == 0 ? 1023 : 40);
        break;
    case 2:
        for (int i = 1; i < 64; ++i)
            coefficients[i] = random() % 2 ? 1023 : -1023;
        break;
    default: break;
    }
}

class IdctKernels : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { lvprim::usePortableKernels(GetParam()); }
    void TearDown() override { lvprim::usePortableKernels(false); }
};

TEST_P(IdctKernels, EqualsThePlainRuleOnRandomBlocks)
{
    std::mt19937 random(20261214);
    int mismatches = 0;
    for (int n = 0; n < 12000 && mismatches < 5; ++n) {
        const JPGQUANTTABLE table = randomTable(random, n % 3);
        alignas(16) int16_t coefficients[64];
        randomBlock(random, (n / 3) % 4, coefficients);
        uint8_t expected[64];
        referenceIdct(coefficients, table.multipliers, expected);
        // Written into a wider buffer: the stride is kept and nothing
        // outside the 8x8 samples changes.
        constexpr int kStride = 21;
        uint8_t out[8 * kStride];
        std::fill(std::begin(out), std::end(out), uint8_t{0xA5});
        jpgIdctBlock(coefficients, table.multipliers, out, kStride);
        for (int row = 0; row < 8; ++row)
            for (int x = 0; x < kStride; ++x) {
                const uint8_t want = x < 8 ? expected[row * 8 + x] : 0xA5;
                if (out[row * kStride + x] != want) {
                    ADD_FAILURE() << "block " << n << " row " << row << " column " << x << ": "
                                  << int(out[row * kStride + x]) << " instead of " << int(want);
                    ++mismatches;
                    break;
                }
            }
    }
}

TEST_P(IdctKernels, FlatBlockEqualsThePlainRule)
{
    std::mt19937 random(7);
    for (int n = 0; n < 4000; ++n) {
        const JPGQUANTTABLE table = randomTable(random, n % 3);
        int16_t coefficients[64] = {};
        randomBlock(random, 3, coefficients);
        uint8_t expected[64], out[64], viaBlock[64];
        referenceIdct(coefficients, table.multipliers, expected);
        jpgIdctFlatBlock(coefficients[0], table.multipliers[0], out, 8);
        jpgIdctBlock(coefficients, table.multipliers, viaBlock, 8);
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(out[i], expected[i]) << "DC " << coefficients[0] << " multiplier " << table.multipliers[0];
            ASSERT_EQ(viaBlock[i], expected[i]) << "DC " << coefficients[0] << " multiplier " << table.multipliers[0];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, IdctKernels, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("Portable") : std::string("Widest");
                         });

} // namespace
