// The colour-to-gray loops: the portable and the SSSE3 build give the
// formula's bytes on every length, alignment and in place.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "primitives/gray_kernel.h"
#include "primitives/packed_pixels.h"
#include "primitives/sampling.h"

namespace {

using lvprim::GrayKernel;
using lvprim::GrayKernels;

struct Layout {
    const char *name;
    GrayKernel GrayKernels::*kernel;
    int depth, red;
    uint8_t (*gray)(uint32_t, uint32_t, uint32_t);
};

const Layout kLayouts[] = {
    {"work RGB", &GrayKernels::workRGB, 3, 0, workGrayOf},
    {"packed RGB", &GrayKernels::packedRGB, 3, 0, packedGrayOf},
    {"packed XRGB", &GrayKernels::packedXRGB, 4, 1, packedGrayOf},
    {"packed RGBX", &GrayKernels::packedRGBX, 4, 0, packedGrayOf},
};

std::vector<std::pair<std::string, const GrayKernels *>> builds()
{
    std::vector<std::pair<std::string, const GrayKernels *>> b{{"portable", &lvprim::portableGrayKernels()}};
    if (lvprim::ssse3GrayKernels() != nullptr)
        b.emplace_back("ssse3", lvprim::ssse3GrayKernels());
    return b;
}

/* Lengths around the 16-pixel blocks and the tail that a 3-byte block's
 * last load needs, one pixel, none, and a long row. */
const uint64_t kLengths[] = {0, 1, 2, 3, 4, 5, 7, 15, 16, 17, 18, 19, 31, 33, 34, 35, 47, 48, 49, 50, 64, 65, 1001};

TEST(GrayKernel, EveryBuildGivesTheFormulaOnEveryLengthAndAlignment)
{
    std::mt19937 rng(7);
    for (const auto &[buildName, build] : builds())
        for (const Layout &layout : kLayouts)
            for (const uint64_t n : kLengths)
                // Offsets 0 to 3 start the pixels off any vector alignment.
                for (int offset = 0; offset < 4; ++offset) {
                    const size_t bytes = n * static_cast<size_t>(layout.depth);
                    // Exactly the pixels and nothing after them, so a read
                    // past the last pixel shows under the address sanitizer.
                    std::vector<uint8_t> storage(offset + bytes);
                    uint8_t *src = storage.data() + offset;
                    for (size_t k = 0; k < bytes; ++k)
                        src[k] = static_cast<uint8_t>(rng());
                    if (n > 1) // the largest and smallest sums
                        for (int c = 0; c < 3; ++c) {
                            src[layout.red + c] = 255;
                            src[layout.depth + layout.red + c] = 0;
                        }
                    std::vector<uint8_t> expected(n);
                    for (uint64_t k = 0; k < n; ++k) {
                        const uint8_t *p = src + k * layout.depth + layout.red;
                        expected[k] = layout.gray(p[0], p[1], p[2]);
                    }
                    const std::string where =
                        buildName + " " + layout.name + " n=" + std::to_string(n) + " offset=" + std::to_string(offset);
                    std::vector<uint8_t> out(n + 1, 0xA5);
                    (build->*layout.kernel)(src, out.data(), n);
                    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + static_cast<long>(n)), expected) << where;
                    EXPECT_EQ(out[n], 0xA5) << where << ": wrote past the last pixel";
                    // In place: the gray bytes land at the front of the source.
                    (build->*layout.kernel)(src, src, n);
                    EXPECT_EQ(std::vector<uint8_t>(src, src + n), expected) << where << " in place";
                }
}

TEST(GrayKernel, TheShuffleBuildIsTakenWhereTheProcessorHasIt)
{
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(lvprim::ssse3GrayKernels() != nullptr, __builtin_cpu_supports("ssse3") != 0);
#else
    EXPECT_EQ(lvprim::ssse3GrayKernels(), nullptr);
#endif
    // The dispatched entry gives the same bytes as the portable build.
    std::vector<uint8_t> rgb(3 * 100);
    std::mt19937 rng(3);
    for (auto &b : rgb)
        b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> fast(100), portable(100);
    lvprim::workGrayRGB(rgb.data(), fast.data(), 100);
    lvprim::portableGrayKernels().workRGB(rgb.data(), portable.data(), 100);
    EXPECT_EQ(fast, portable);
}

} // namespace
