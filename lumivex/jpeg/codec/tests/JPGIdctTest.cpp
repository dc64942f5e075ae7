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

// The rule as written: dequantise, columns, rows, every product shifted
// right by 8 toward minus infinity, outputs shifted by 5, plus 128,
// limited to 0..255. 64-bit, no shortcut for zero columns or rows.
void referenceIdct(const int16_t *coefficients, const int32_t *multipliers, uint8_t out[64])
{
    auto transform = [](const int64_t *in, int step, int64_t *o, int outStep) {
        auto mul = [](int64_t v, int64_t c) { return (v * c) >> 8; };
        const int64_t r0 = in[0], r1 = in[step], r2 = in[2 * step], r3 = in[3 * step], r4 = in[4 * step],
                      r5 = in[5 * step], r6 = in[6 * step], r7 = in[7 * step];
        const int64_t t10 = r0 + r4, t11 = r0 - r4, t13 = r2 + r6;
        const int64_t t12 = mul(r2 - r6, 362) - t13;
        const int64_t p0 = t10 + t13, p3 = t10 - t13, p1 = t11 + t12, p2 = t11 - t12;
        const int64_t z13 = r5 + r3, z10 = r5 - r3, z11 = r1 + r7, z12 = r1 - r7;
        const int64_t t7 = z11 + z13;
        const int64_t z5 = mul(z10 + z12, 473);
        const int64_t t6 = mul(z10, -669) + z5 - t7;
        const int64_t t5 = mul(z11 - z13, 362) - t6;
        const int64_t t4 = mul(z12, 277) - z5 + t5;
        const int64_t outs[8] = {p0 + t7, p1 + t6, p2 + t5, p3 - t4, p3 + t4, p2 - t5, p1 - t6, p0 - t7};
        for (int i = 0; i < 8; ++i)
            o[i * outStep] = outs[i];
    };
    int64_t products[64], columns[64], rows[64];
    for (int i = 0; i < 64; ++i)
        products[i] = int64_t{coefficients[i]} * multipliers[i];
    for (int col = 0; col < 8; ++col)
        transform(products + col, 8, columns + col, 8);
    for (int row = 0; row < 8; ++row)
        transform(columns + row * 8, 1, rows + row * 8, 1);
    for (int i = 0; i < 64; ++i) {
        const int64_t v = (rows[i] >> 5) + 128;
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
    EXPECT_EQ(jpgBuildQuantTb(0, &table, 12), 1);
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
        referenceIdct(coefficients, table.scaled, expected);
        // Written into a wider buffer: the stride is kept and nothing
        // outside the 8x8 samples changes.
        constexpr int kStride = 21;
        uint8_t out[8 * kStride];
        std::fill(std::begin(out), std::end(out), uint8_t{0xA5});
        jpgIdctBlock(coefficients, table.scaled, out, kStride);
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
        referenceIdct(coefficients, table.scaled, expected);
        jpgIdctFlatBlock(coefficients[0], table.scaled[0], out, 8);
        jpgIdctBlock(coefficients, table.scaled, viaBlock, 8);
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(out[i], expected[i]) << "DC " << coefficients[0] << " multiplier " << table.scaled[0];
            ASSERT_EQ(viaBlock[i], expected[i]) << "DC " << coefficients[0] << " multiplier " << table.scaled[0];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, IdctKernels, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("Portable") : std::string("Widest");
                         });

} // namespace
