// JPGFdctTest.cpp - the forward DCT and quantisation against a plain
// transcription of their rule, over random blocks, in both kernel forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "JPGCodec.h"
#include "primitives/processor_kernels.h"

namespace {

// The rule as written: rows, then columns, 32-bit, every product shifted
// right by 8 toward minus infinity; each output divided by its divisor,
// rounded to nearest with halves away from zero ((|v| + d / 2) / d),
// limited to 1023, with the sign of the output.
void referenceFdctQuantize(const int32_t *in, const JPGQUANTTABLE &table, int32_t out[64])
{
    auto transform = [](const int32_t *p, int step, int32_t *o, int outStep) {
        auto mul = [](int32_t v, int32_t c) { return (v * c) >> 8; };
        const int32_t d0 = p[0], d1 = p[step], d2 = p[2 * step], d3 = p[3 * step], d4 = p[4 * step],
                      d5 = p[5 * step], d6 = p[6 * step], d7 = p[7 * step];
        const int32_t t0 = d0 + d7, t7 = d0 - d7, t1 = d1 + d6, t6 = d1 - d6;
        const int32_t t2 = d2 + d5, t5 = d2 - d5, t3 = d3 + d4, t4 = d3 - d4;
        const int32_t e10 = t0 + t3, e13 = t0 - t3, e11 = t1 + t2, e12 = t1 - t2;
        const int32_t z1 = mul(e12 + e13, 181);
        const int32_t o10 = t4 + t5, o11 = t5 + t6, o12 = t6 + t7;
        const int32_t z5 = mul(o10 - o12, 98);
        const int32_t z2 = mul(o10, 139) + z5, z4 = mul(o12, 334) + z5, z3 = mul(o11, 181);
        const int32_t z11 = t7 + z3, z13 = t7 - z3;
        const int32_t outs[8] = {e10 + e11, z11 + z4, e13 + z1, z13 - z2, e10 - e11, z13 + z2, e13 - z1, z11 - z4};
        for (int i = 0; i < 8; ++i)
            o[i * outStep] = outs[i];
    };
    int32_t rows[64], columns[64];
    for (int row = 0; row < 8; ++row)
        transform(in + row * 8, 1, rows + row * 8, 1);
    for (int col = 0; col < 8; ++col)
        transform(rows + col, 8, columns + col, 8);
    for (int k = 0; k < 64; ++k) {
        const int64_t v = columns[k], d = table.scaled[k];
        int64_t q = ((v < 0 ? -v : v) + d / 2) / d;
        q = q > 1023 ? 1023 : q;
        out[k] = static_cast<int32_t>(v < 0 ? -q : q);
    }
}

// Encoder divisors of a random 8-bit table: fine, any, or the coarsest.
JPGQUANTTABLE randomTable(std::mt19937 &random, int kind)
{
    JPGQUANTTABLE table{};
    for (uint8_t &v : table.values)
        v = kind == 0 ? static_cast<uint8_t>(1 + random() % 4)
                      : kind == 1 ? static_cast<uint8_t>(1 + random() % 255) : uint8_t{255};
    EXPECT_EQ(jpgBuildQuantTb(0, &table, 11), 1);
    jpgBuildQuantReciprocals(&table);
    return table;
}

class FdctKernels : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { lvprim::usePortableKernels(GetParam()); }
    void TearDown() override { lvprim::usePortableKernels(false); }
};

// Level-shifted samples as the samplers give them (noise, smooth ramps,
// the extremes), and flat blocks of large values whose DC numerator
// passes 2^24 (quotients the reciprocals do not cover).
TEST_P(FdctKernels, EqualsThePlainRuleOnRandomBlocks)
{
    std::mt19937 random(1412);
    int mismatches = 0;
    for (int n = 0; n < 12000 && mismatches < 5; ++n) {
        const JPGQUANTTABLE table = randomTable(random, n % 3);
        int32_t block[64];
        const int kind = (n / 3) % 4;
        const int32_t flat = static_cast<int32_t>(random() % 2 ? 1 << 18 : -(1 << 18));
        for (int i = 0; i < 64; ++i) {
            switch (kind) {
            case 0: block[i] = int32_t(random() % 256) - 128; break;
            case 1: block[i] = (i % 8) * 30 - 128 + int32_t(random() % 5); break;
            case 2: block[i] = random() % 2 ? 127 : -128; break;
            default: block[i] = flat; break;
            }
        }
        int32_t expected[64];
        referenceFdctQuantize(block, table, expected);
        jpgFdctQuantize(block, &table);
        for (int k = 0; k < 64; ++k)
            if (block[k] != expected[k]) {
                ADD_FAILURE() << "block " << n << " kind " << kind << " position " << k << ": " << block[k]
                              << " instead of " << expected[k];
                ++mismatches;
                break;
            }
    }
}

// Flat blocks: the DC output is 64 x the sample and the others are 0, so
// the DC quotient is (64 |s| + d / 2) / d for the divisor d = 8 x the
// table's DC value. Every DC value with samples up to the largest whose
// numerator stays below 2^21 (where the quotient is formed by the
// reciprocal, with the least margin), and the first that passes it.
TEST_P(FdctKernels, FlatBlocksUpToTheReciprocalLimitDivideExactly)
{
    int mismatches = 0;
    for (int value = 1; value <= 255 && mismatches < 5; ++value) {
        JPGQUANTTABLE table{};
        for (uint8_t &v : table.values)
            v = static_cast<uint8_t>(value);
        ASSERT_EQ(jpgBuildQuantTb(0, &table, 11), 1);
        jpgBuildQuantReciprocals(&table);
        const int32_t d = table.scaled[0];
        ASSERT_EQ(d, 8 * value);
        // The largest sample whose numerator is below 2^21, and the 96
        // below it, of both signs, and one beyond.
        const int32_t top = ((1 << 21) - 1 - d / 2) / 64;
        for (int32_t s = top - 96; s <= top + 1 && mismatches < 5; ++s)
            for (int32_t sample : {s, -s}) {
                int32_t block[64];
                for (int32_t &b : block)
                    b = sample;
                int32_t expected[64];
                referenceFdctQuantize(block, table, expected);
                jpgFdctQuantize(block, &table);
                if (block[0] != expected[0]) {
                    ADD_FAILURE() << "DC value " << value << " sample " << sample << ": " << block[0] << " instead of "
                                  << expected[0];
                    ++mismatches;
                }
            }
    }
}

// Blocks of 8-bit samples that drive the transform to its extremes: for
// each frequency the sign pattern of its basis function at full swing
// (and negated), where outputs and intermediate sums are largest.
std::vector<std::array<int32_t, 64>> extremeBlocks()
{
    const double pi = std::acos(-1.0);
    std::vector<std::array<int32_t, 64>> blocks;
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v)
            for (int sign : {1, -1}) {
                std::array<int32_t, 64> block{};
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) {
                        const double basis = std::cos((2 * x + 1) * u * pi / 16) * std::cos((2 * y + 1) * v * pi / 16);
                        block[y * 8 + x] = basis * sign >= 0 ? 127 : -128;
                    }
                blocks.push_back(block);
            }
    return blocks;
}

// Two blocks at once give what jpgFdctQuantize gives for each, with one
// table or two, and for one block given twice; the non-zero set names
// exactly the non-zero coefficients.
TEST_P(FdctKernels, PairsOfEightBitBlocksEqualOneAtATime)
{
    struct Case {
        const char *name;
        int firstKind, secondKind; // table kinds of randomTable
        bool sameTable, sameBlock;
    };
    const Case cases[] = {
        {"one table", 1, 1, true, false},
        {"two tables", 0, 2, false, false},
        {"fine and any", 0, 1, false, false},
        {"one block twice", 1, 1, true, true},
    };
    std::mt19937 random(77);
    const std::vector<std::array<int32_t, 64>> extremes = extremeBlocks();
    for (const Case &c : cases) {
        int mismatches = 0;
        for (int n = 0; n < 3000 && mismatches < 5; ++n) {
            const JPGQUANTTABLE firstTable = randomTable(random, c.firstKind);
            const JPGQUANTTABLE otherTable = randomTable(random, c.secondKind);
            const JPGQUANTTABLE &secondTable = c.sameTable ? firstTable : otherTable;
            std::array<int32_t, 64> blocks[2];
            for (auto &block : blocks) {
                if (n % 2 == 0) {
                    block = extremes[random() % extremes.size()];
                    continue;
                }
                // A level with noise of any strength, limited to 8 bits.
                const int32_t level = int32_t(random() % 256) - 128, spread = 1 + int32_t(random() % 256);
                for (int32_t &sample : block)
                    sample = std::clamp(level + int32_t(random() % (2 * spread + 1)) - spread, -128, 127);
            }
            if (c.sameBlock)
                blocks[1] = blocks[0];
            const int32_t *second = c.sameBlock ? blocks[0].data() : blocks[1].data();
            JPGCOEFFICIENTS out[2];
            jpgFdctQuantizePair(blocks[0].data(), second, &firstTable, &secondTable, &out[0], &out[1]);
            for (int b = 0; b < 2; ++b) {
                int32_t expected[64];
                std::copy(blocks[b].begin(), blocks[b].end(), expected);
                jpgFdctQuantize(expected, b == 0 ? &firstTable : &secondTable);
                uint64_t set = 0;
                for (int k = 0; k < 64; ++k)
                    set |= uint64_t{expected[k] != 0} << k;
                bool same = out[b].nonZero == set;
                for (int k = 0; k < 64; ++k)
                    same = same && out[b].values[k] == expected[k];
                if (!same) {
                    ADD_FAILURE() << c.name << ": pair " << n << " block " << b << " differs";
                    ++mismatches;
                }
            }
        }
    }
}

// The 16-bit form of every divisor an 8-bit table can give (and on to
// 2^12) divides every numerator below 2^15 as the whole-number division
// does: the two-step product is checked at both ends of each quotient's
// run of numerators, where a wrong multiplier shows first (the product
// only grows with the numerator).
TEST(FdctQuantTable, SixteenBitFormDividesExactly)
{
    JPGQUANTTABLE table{};
    int mismatches = 0;
    for (int32_t d = 1; d <= 4096 && mismatches < 5; d += 64) {
        for (int i = 0; i < 64; ++i)
            table.scaled[i] = d + i;
        jpgBuildQuantReciprocals(&table);
        for (int i = 0; i < 64 && mismatches < 5; ++i) {
            const uint32_t divisor = static_cast<uint32_t>(table.scaled[i]);
            ASSERT_EQ(table.half[i], divisor / 2);
            auto quotient = [&](uint32_t n) {
                const uint32_t step = ((2 * n) * table.multiplier[i]) >> 16;
                return std::max((step * table.scale[i]) >> 16, n & table.unit[i]);
            };
            for (uint32_t q = 0; q * divisor < (1u << 15) && mismatches < 5; ++q)
                for (uint32_t n : {q * divisor, std::min(q * divisor + divisor - 1, (1u << 15) - 1)})
                    if (quotient(n) != n / divisor) {
                        ADD_FAILURE() << "divisor " << divisor << " numerator " << n << ": " << quotient(n);
                        ++mismatches;
                    }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, FdctKernels, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("Portable") : std::string("Widest");
                         });

} // namespace
