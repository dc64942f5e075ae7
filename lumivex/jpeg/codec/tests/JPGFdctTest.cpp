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

// The divisor's reciprocal form as JPGQUANTTABLE states it, from the
// value and the AAN scale: {reciprocal, shift}.
std::array<uint64_t, 2> reciprocalOf(int value, int k)
{
    const uint64_t q = uint64_t(std::max(value, 1)) * uint64_t(jpgAANScale[k]);
    uint64_t bits = 0;
    while ((uint64_t{1} << bits) < q)
        ++bits;
    const uint64_t shift = bits - 10;
    return {(uint64_t{1} << (25 + shift)) / q, shift};
}

// The rule as written: the samples doubled, rows, then columns, 32-bit,
// every product shifted right by 8 toward minus infinity; each output's
// magnitude times the reciprocal of its divisor, shifted right by 15, plus
// half the unit of the shift, shifted right by it; limited to 1023, with
// the sign of the output.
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
    int32_t doubled[64], rows[64], columns[64];
    for (int k = 0; k < 64; ++k)
        doubled[k] = in[k] * 2;
    for (int row = 0; row < 8; ++row)
        transform(doubled + row * 8, 1, rows + row * 8, 1);
    for (int col = 0; col < 8; ++col)
        transform(rows + col, 8, columns + col, 8);
    for (int k = 0; k < 64; ++k) {
        const int64_t v = columns[k];
        const auto [reciprocal, shift] = reciprocalOf(table.values[k], k);
        const uint64_t n = static_cast<uint64_t>(v < 0 ? -v : v);
        int64_t q = static_cast<int64_t>((((n * reciprocal) >> 15) + (uint64_t{1} << (shift - 1))) >> shift);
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
    EXPECT_EQ(jpgBuildQuantTb(JpgQuantUse::Encoding, &table), 1);
    return table;
}

class FdctKernels : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { lvprim::usePortableKernels(GetParam()); }
    void TearDown() override { lvprim::usePortableKernels(false); }
};

// Level-shifted samples as the samplers give them (noise, smooth ramps,
// the extremes), and flat blocks of large values whose outputs pass 2^16
// (products the 32-bit lanes do not hold).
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

// The quotient of every magnitude a transform of doubled 8-bit samples
// gives is that magnitude divided by the true divisor (value x AAN scale /
// 2^10) and rounded to nearest, but where the reciprocal's relative error
// (below 2^-15) may tip a near-half: for every value 1..255 and every AAN
// scale, magnitudes 0..25,786 in steps of 61 and the largest. The values
// of quality 100 (1 and 2) lost up to 64 % of a coefficient to a whole
// divisor (0.61 taken as 1, for the samples as they are).
TEST(FdctQuantTable, QuotientsAreByTheTrueDivisor)
{
    int mismatches = 0;
    for (int value = 1; value <= 255 && mismatches < 5; ++value) {
        JPGQUANTTABLE table{};
        for (uint8_t &v : table.values)
            v = static_cast<uint8_t>(value);
        ASSERT_EQ(jpgBuildQuantTb(JpgQuantUse::Encoding, &table), 1);
        for (int k = 0; k < 64 && mismatches < 5; ++k) {
            const double divisor = value * double(jpgAANScale[k]) / 1024.0;
            for (int32_t n = 0; n <= 25786 && mismatches < 5; n = n + 61 > 25786 && n < 25786 ? 25786 : n + 61) {
                // The quotient of one output, through the table's form.
                const double exact = n / divisor;
                const double slack = exact * std::ldexp(1.0, -15) + 1e-9;
                const int64_t want = std::min<int64_t>(1023, static_cast<int64_t>(std::floor(exact + 0.5)));
                const uint64_t got = std::min<uint64_t>(
                    1023, (((uint64_t(n) * table.reciprocal[k]) >> 15) + table.half[k]) >> table.shift[k]);
                const bool nearHalf = std::abs(exact - std::floor(exact) - 0.5) <= slack;
                if (int64_t(got) != want && !(nearHalf && std::abs(int64_t(got) - want) == 1)) {
                    ADD_FAILURE() << "value " << value << " position " << k << " magnitude " << n << ": " << got
                                  << " instead of " << want << " (" << exact << ")";
                    ++mismatches;
                }
            }
        }
    }
}

// The same through the transform: a block whose only frequency is (7, 7)
// at the finest table (all ones) keeps that coefficient, as the true
// divisor 0.609 gives it, in both kernel forms.
TEST_P(FdctKernels, FinestTableKeepsTheHighestFrequency)
{
    const double pi = std::acos(-1.0);
    JPGQUANTTABLE table{};
    for (uint8_t &v : table.values)
        v = 1;
    ASSERT_EQ(jpgBuildQuantTb(JpgQuantUse::Encoding, &table), 1);
    for (int amplitude : {20, 60, 100}) {
        int32_t block[64];
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                block[y * 8 + x] = static_cast<int32_t>(std::lround(
                    amplitude * std::cos((2 * x + 1) * 7 * pi / 16) * std::cos((2 * y + 1) * 7 * pi / 16)));
        // The coefficient of that basis: amplitude x 16 / 4 x (1/2 of the
        // squared norm per direction, 4) = 4 x amplitude, less rounding.
        jpgFdctQuantize(block, &table);
        EXPECT_NEAR(block[63], 4 * amplitude, 0.05 * 4 * amplitude + 2) << "amplitude " << amplitude;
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

INSTANTIATE_TEST_SUITE_P(Forms, FdctKernels, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("Portable") : std::string("Widest");
                         });

} // namespace
