// The background search's block test over whole rows, portable and AVX2,
// against the test written out for one column: the blocks' mean luminances,
// then the means of the chroma terms of each block, divided towards zero.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cropdeskew/detection/block_changes.h"
#include "noise_bytes.h"
#include "primitives/processor_kernels.h"

namespace {

struct Planes {
    std::vector<std::vector<uint8_t>> lum, red, blue;
};

bool ruleChanges(const Planes &p, int n, int32_t x, bool colour, int lumLimit, int chrLimit)
{
    int a = 0, b = 0;
    for (int k = 0; k < n; ++k) {
        a += p.lum[size_t(k)][size_t(x)];
        b += p.lum[size_t(n + k)][size_t(x)];
    }
    const int ya = (a + n / 2) / n, yb = (b + n / 2) / n;
    if (std::abs(ya - yb) > lumLimit)
        return true;
    if (!colour)
        return false;
    const auto cb = [](int blue, int y) { return ((blue - y) * 144 + 32768) >> 8; };
    const auto cr = [](int red, int y) { return ((red - y) * 183 + 32768) >> 8; };
    int cba = 0, cbb = 0, cra = 0, crb = 0;
    for (int k = 0; k < n; ++k) {
        cba += cb(p.blue[size_t(k)][size_t(x)], ya);
        cbb += cb(p.blue[size_t(n + k)][size_t(x)], yb);
        cra += cr(p.red[size_t(k)][size_t(x)], ya);
        crb += cr(p.red[size_t(n + k)][size_t(x)], yb);
    }
    const auto mean = [n](int s) { return (s + n / 2) / n; };
    return std::abs(mean(cba) - mean(cbb)) > chrLimit || std::abs(mean(cra) - mean(crb)) > chrLimit;
}

TEST(BlockChanges, EveryColumnFollowsTheOneColumnTest)
{
    struct Case {
        int n;
        bool colour;
        int32_t width;
        int lumLimit, chrLimit;
        int dark; // 1: bright rows with little red or blue, so chroma terms go below zero
    };
    const Case cases[] = {
        {4, true, 3, 12, 6, 0}, {4, true, 37, 12, 6, 0},  {2, true, 64, 20, 18, 0}, {4, true, 101, 40, 3, 1},
        {2, true, 9, 0, 0, 1},  {4, false, 77, 12, 6, 0}, {2, false, 33, 5, 6, 0},  {4, true, 250, 300, 300, 0},
    };
    for (const bool portable : {false, true}) {
        lvprim::usePortableKernels(portable);
        EXPECT_EQ(lvprim::runsKernels(lvprim::InstructionSet::Avx2), !portable && __builtin_cpu_supports("avx2") != 0);
        uint32_t seed = 5;
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << (portable ? "portable, " : "") << "n " << c.n << ", "
                                            << (c.colour ? "colour" : "gray") << ", " << c.width << " columns");
            Planes p;
            std::vector<const uint8_t *> lum, red, blue;
            for (int k = 0; k < 2 * c.n; ++k) {
                // Rows of a level with noise, so that some columns change
                // and some do not.
                std::vector<uint8_t> l = croptest::noiseImage(size_t(c.width), seed++);
                std::vector<uint8_t> r = croptest::noiseImage(size_t(c.width), seed++);
                std::vector<uint8_t> b = croptest::noiseImage(size_t(c.width), seed++);
                for (int32_t x = 0; x < c.width; ++x) {
                    l[size_t(x)] = uint8_t(c.dark != 0 ? 230 + l[size_t(x)] % 26 : 90 + l[size_t(x)] % 40);
                    r[size_t(x)] = uint8_t(c.dark != 0 ? r[size_t(x)] % 8 : 80 + r[size_t(x)] % 60);
                    b[size_t(x)] = uint8_t(c.dark != 0 ? b[size_t(x)] % 8 : 80 + b[size_t(x)] % 60);
                }
                p.lum.push_back(l);
                p.red.push_back(r);
                p.blue.push_back(b);
            }
            for (int k = 0; k < 2 * c.n; ++k) {
                lum.push_back(p.lum[size_t(k)].data());
                red.push_back(p.red[size_t(k)].data());
                blue.push_back(p.blue[size_t(k)].data());
            }
            std::vector<uint8_t> changed(size_t(c.width), 0xA5);
            lv::cdc::blockChangesRow({lum.data(), c.colour ? red.data() : nullptr, c.colour ? blue.data() : nullptr},
                                     c.n, c.width, c.lumLimit, c.chrLimit, changed.data());
            int differ = 0;
            for (int32_t x = 0; x < c.width; ++x) {
                const bool want = ruleChanges(p, c.n, x, c.colour, c.lumLimit, c.chrLimit);
                differ += want ? 1 : 0;
                ASSERT_EQ(changed[size_t(x)], want ? 1 : 0) << "column " << x;
            }
            if (c.lumLimit < 100 && c.width > 30)
                EXPECT_GT(differ, 0);
        }
    }
    lvprim::usePortableKernels(false);
}

// One column worked by hand, n = 2, bright with little red. Block A: rows
// of luminance 240 and 241 (mean (481 + 1) / 2 = 241), red 0 and 0, each
// red term ((0 - 241) 183 + 32768) >> 8 = -11335 >> 8 = -45, mean
// (-90 + 1) / 2 = -44 towards zero (-45 rounded down). Block B: luminance
// 241 and 241, red 2 and 1, terms -10969 >> 8 = -43 and -11152 >> 8 = -44,
// mean (-87 + 1) / 2 = -43. The means differ by 1 (rounded down they
// would differ by 2): no change at chroma limit 1, a change at 0.
TEST(BlockChanges, NegativeChromaMeansDivideTowardsZero)
{
    const uint8_t l0[1] = {240}, l1[1] = {241}, l2[1] = {241}, l3[1] = {241};
    const uint8_t r0[1] = {0}, r1[1] = {0}, r2[1] = {2}, r3[1] = {1};
    const uint8_t b0[1] = {241}, b1[1] = {241}, b2[1] = {241}, b3[1] = {241};
    const uint8_t *lum[4] = {l0, l1, l2, l3}, *red[4] = {r0, r1, r2, r3}, *blue[4] = {b0, b1, b2, b3};
    for (const bool portable : {false, true}) {
        lvprim::usePortableKernels(portable);
        uint8_t changed = 0xA5;
        lv::cdc::blockChangesRow({lum, red, blue}, 2, 1, 12, 1, &changed);
        EXPECT_EQ(changed, 0);
        lv::cdc::blockChangesRow({lum, red, blue}, 2, 1, 12, 0, &changed);
        EXPECT_EQ(changed, 1);
    }
    lvprim::usePortableKernels(false);
}

} // namespace
