// The start cells of a mask row: the vector build against the portable
// one, and both against the definition.
#include "orientation/row_starts.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "primitives/processor_kernels.h"

namespace {

struct Both {
    uint64_t fast[AOP_ROW_START_WORDS], portable[AOP_ROW_START_WORDS];
};

Both bothBuilds(const uint8_t *mask, int32_t y)
{
    Both b{};
    AOP_RowStarts(mask, y, b.fast);
    lvprim::usePortableKernels(true);
    AOP_RowStarts(mask, y, b.portable);
    lvprim::usePortableKernels(false);
    return b;
}

bool bitAt(const uint64_t *bits, int32_t x) { return ((bits[x / 64] >> (x % 64)) & 1) != 0; }

// Every cell of the row checked against its neighbours above and below, on
// a mask of exactly the tile's cells (the first and last rows read too, as
// an overflow the sanitiser would report), the ring's cells never set.
void expectDefinition(const uint8_t *mask, int32_t y)
{
    const Both b = bothBuilds(mask, y);
    for (int32_t x = 0; x < AOP_ROW_START_WORDS * 64; ++x) {
        const bool inside = x >= 1 && x <= AOP_MASK_SIDE - 2;
        const auto at = [&](int32_t row) { return mask[row * AOP_MASK_SIDE + x]; };
        const bool start = inside && at(y) != 0 && (at(y - 1) == 0 || at(y + 1) == 0);
        ASSERT_EQ(bitAt(b.fast, x), start) << "row " << y << " cell " << x;
        ASSERT_EQ(bitAt(b.portable, x), start) << "row " << y << " cell " << x;
    }
}

// Seeded masks of every density, levels other than 255 as ink too, read at
// the first and last rows and between.
TEST(RowStarts, BothBuildsMarkEveryStartOfSeededMasks)
{
    std::mt19937 rng(600);
    auto mask = std::make_unique<uint8_t[]>(AOP_MASK_CELLS);
    for (const uint32_t inkPer16 : {1u, 8u, 15u}) {
        for (int32_t i = 0; i < AOP_MASK_CELLS; ++i)
            mask[size_t(i)] = rng() % 16 < inkPer16 ? uint8_t(1 + rng() % 255) : 0;
        for (const int32_t y : {1, 2, 299, 597, AOP_MASK_SIDE - 2})
            expectDefinition(mask.get(), y);
    }
}

// A full row of ink between full rows: only one ink cell at a time gets
// background above it, at each place of the row (the ends of the vector
// steps and of the 64-bit words included).
TEST(RowStarts, ALoneStartIsFoundAtEveryPlace)
{
    auto mask = std::make_unique<uint8_t[]>(AOP_MASK_CELLS);
    for (int32_t i = 0; i < AOP_MASK_CELLS; ++i)
        mask[size_t(i)] = 255;
    const int32_t y = 10;
    for (int32_t x = 0; x < AOP_MASK_SIDE; ++x) {
        mask[size_t((y - 1) * AOP_MASK_SIDE + x)] = 0;
        const Both b = bothBuilds(mask.get(), y);
        for (int32_t k = 0; k < AOP_ROW_START_WORDS * 64; ++k) {
            const bool expected = k == x && x >= 1 && x <= AOP_MASK_SIDE - 2;
            ASSERT_EQ(bitAt(b.fast, k), expected) << "gap at " << x << ", bit " << k;
            ASSERT_EQ(bitAt(b.portable, k), expected) << "gap at " << x << ", bit " << k;
        }
        mask[size_t((y - 1) * AOP_MASK_SIDE + x)] = 255;
    }
}

} // namespace
