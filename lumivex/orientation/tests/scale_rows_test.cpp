// The row steps of the 300-dpi copy: the vector builds against the portable
// ones, and both against their definitions.
#include "orientation/scale_rows.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "primitives/processor_kernels.h"

namespace {

// Every run length around the vector's sixteen pairs, each neighbour pair
// at the weights of 150 dpi and at the ends of the range, both columns
// read from any offset; the source holds exactly what the row reads and
// the row exactly its columns (a read or write past either is an overflow
// the sanitiser reports).
TEST(ScaleRows, BothBuildsWidenAsTheNeighboursWeigh)
{
    std::mt19937 rng(150);
    const int32_t weights[][2] = {{192, 64}, {0, 256}, {256, 0}, {1, 255}, {128, 128}};
    for (int32_t pairs = 0; pairs <= 40; ++pairs)
        for (const auto &weight : weights)
            for (const int32_t shift : {0, 1, 3}) {
                const int32_t first[2] = {shift, shift == 0 ? 0 : shift - 1};
                const int32_t size = shift + pairs + 1;
                auto source = std::make_unique<uint8_t[]>(size_t(size));
                for (int32_t i = 0; i < size; ++i)
                    source[size_t(i)] = uint8_t(rng());
                for (const bool portable : {false, true}) {
                    auto row = std::make_unique<uint16_t[]>(size_t(2 * pairs));
                    lvprim::usePortableKernels(portable);
                    AOPWidenDoubled(source.get(), first, weight, pairs, row.get());
                    lvprim::usePortableKernels(false);
                    for (int32_t m = 0; m < pairs; ++m)
                        for (int32_t p = 0; p < 2; ++p) {
                            const int32_t expected = source[size_t(m + first[p])] * (256 - weight[p]) +
                                                     source[size_t(m + first[p] + 1)] * weight[p];
                            ASSERT_EQ(row[size_t(2 * m + p)], expected)
                                << "pairs " << pairs << " column " << 2 * m + p << " portable " << portable;
                        }
                }
            }
}

// Every length around the vector's sixteen columns, at weights from 0 to
// 256 and levels up to the widest a row holds (255 * 256): the rounded
// blend, in both builds, written to exactly n pixels.
TEST(ScaleRows, BothBuildsBlendAndRoundAlike)
{
    std::mt19937 rng(300);
    for (int32_t n = 0; n <= 40; ++n)
        for (const uint16_t weight : {uint16_t{0}, uint16_t{1}, uint16_t{64}, uint16_t{128}, uint16_t{255}, uint16_t{256}}) {
            auto upper = std::make_unique<uint16_t[]>(size_t(n)), lower = std::make_unique<uint16_t[]>(size_t(n));
            for (int32_t i = 0; i < n; ++i) {
                upper[size_t(i)] = uint16_t(i % 5 == 0 ? 255 * 256 : rng() % (255 * 256 + 1));
                lower[size_t(i)] = uint16_t(i % 7 == 0 ? 255 * 256 : rng() % (255 * 256 + 1));
            }
            for (const bool portable : {false, true}) {
                auto out = std::make_unique<uint8_t[]>(size_t(n));
                lvprim::usePortableKernels(portable);
                AOPBlendRows(upper.get(), lower.get(), weight, n, out.get());
                lvprim::usePortableKernels(false);
                for (int32_t i = 0; i < n; ++i) {
                    const uint32_t sum = uint32_t{upper[size_t(i)]} * (256u - weight) + uint32_t{lower[size_t(i)]} * weight;
                    ASSERT_EQ(out[size_t(i)], uint8_t((sum + 32768) >> 16))
                        << "n " << n << " weight " << weight << " at " << i << " portable " << portable;
                }
            }
        }
}

} // namespace
