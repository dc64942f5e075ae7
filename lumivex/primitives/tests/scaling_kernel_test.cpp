// The four-sample bilinear blend of LVScaling: the portable and the SSE4.1
// build give the rule's bytes on every pixel size, row length and weight.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "primitives/scaling_kernel.h"

namespace {

using lvprim::SampledBlend;
using lvprim::SampledBlends;

// Runs each available build of the bilinear row blend against a plain 64-bit computation of the
// same formula and demands identical bytes. The list built here has the portable table and, where
// the processor offers it, the SSE4.1 one, so the tests also run on machines without it. For each
// layout and row length the test draws two source rows and per-pixel offsets and weights, then
// blends them with several row weights. A last test checks which build is handed out.
std::vector<std::pair<std::string, const SampledBlends *>> builds()
{
    std::vector<std::pair<std::string, const SampledBlends *>> b{{"portable", &lvprim::portableSampledBlends()}};
    if (lvprim::sse41SampledBlends() != nullptr)
        b.emplace_back("sse4.1", lvprim::sse41SampledBlends());
    return b;
}

TEST(ScalingKernel, EveryBuildGivesTheRuleOnEveryPixelSizeAndRowEnd)
{
    // The blend is held as a pointer to member, so one row of the table serves every build. The
    // field first is the offset of the first colour byte in a pixel, 1 when the filler leads.
    struct Layout {
        SampledBlend SampledBlends::*blend;
        int outBytes, inBytes, first;
    };
    // Gray, RGB, XRGB and RGBX dropping the filler, four bytes kept.
    const Layout layouts[] = {{&SampledBlends::one, 1, 1, 0},
                              {&SampledBlends::three, 3, 3, 0},
                              {&SampledBlends::three, 3, 4, 1},
                              {&SampledBlends::three, 3, 4, 0},
                              {&SampledBlends::four, 4, 4, 0}};
    std::mt19937 rng(9);
    for (const auto &[name, build] : builds())
        for (const Layout &layout : layouts)
            for (const int sw : {1, 2, 3, 5, 8, 13, 40})
                for (const int ow : {1, 2, 3, 4, 5, 7, 9}) {
                    // Two rows whose buffers end with their last pixel, so
                    // a read past the row shows under the address sanitizer.
                    const int64_t rowBytes = int64_t{sw} * layout.inBytes;
                    std::vector<uint8_t> upperRow(static_cast<size_t>(rowBytes)), lowerRow(upperRow.size());
                    for (auto *row : {&upperRow, &lowerRow})
                        for (auto &b : *row)
                            b = static_cast<uint8_t>(rng() % 3 == 0 ? 255 : rng());
                    std::vector<int32_t> offsets(static_cast<size_t>(ow)), rightOffsets(offsets.size());
                    std::vector<uint32_t> left(offsets.size()), right(offsets.size());
                    for (int x = 0; x < ow; ++x) {
                        // Any sample, the last one included; the right
                        // sample only when it exists, weight 0 otherwise.
                        const int index = x == ow - 1 ? sw - 1 : static_cast<int>(rng() % sw);
                        // Fractions count in 1/2048. The largest, 2047, is drawn often because it
                        // is the edge case, and the last sample gets 0 as it has no right
                        // neighbour.
                        const uint32_t fraction =
                            index + 1 < sw && rng() % 4 != 0 ? (rng() % 2 == 0 ? 2047 : rng() % 2048) : 0;
                        offsets[x] = index * layout.inBytes + layout.first;
                        // With a fraction of 0 the right offset repeats the left one, so a kernel
                        // that reads both samples regardless still stays inside the row.
                        rightOffsets[x] = offsets[x] + (fraction != 0 ? layout.inBytes : 0);
                        left[x] = 2048 - fraction;
                        right[x] = fraction;
                    }
                    for (const uint32_t wd : {0u, 1u, 1024u, 2047u}) {
                        const uint32_t wu = 2048 - wd;
                        const uint8_t *upper = upperRow.data();
                        // A lower weight of 0 occurs when there is no next row, so the upper row
                        // is passed twice and both pointers stay readable.
                        const uint8_t *lower = wd != 0 ? lowerRow.data() : upper;
                        std::vector<uint8_t> expected(static_cast<size_t>(ow * layout.outBytes));
                        for (int x = 0; x < ow; ++x)
                            for (int k = 0; k < layout.outBytes; ++k) {
                                const uint64_t top =
                                    upper[offsets[x] + k] * uint64_t{wu} + lower[offsets[x] + k] * uint64_t{wd};
                                const uint64_t next = upper[rightOffsets[x] + k] * uint64_t{wu} +
                                                      lower[rightOffsets[x] + k] * uint64_t{wd};
                                // Both weight pairs add up to 2048, or 2^11, so the sum carries a
                                // factor of 2^22 that the shift removes. The largest sum, 255 *
                                // 2^22, gives exactly 255, and fractions are cut, not rounded.
                                expected[static_cast<size_t>(x * layout.outBytes + k)] =
                                    static_cast<uint8_t>((top * left[x] + next * right[x]) >> 22);
                            }
                        // One spare byte follows the row. It must still be 0xA5 afterwards, which
                        // catches a vector store wider than the pixels left.
                        std::vector<uint8_t> out(expected.size() + 1, 0xA5);
                        (build->*layout.blend)(upper, lower, wu, wd, out.data(), ow, offsets.data(),
                                               rightOffsets.data(), left.data(), right.data(), rowBytes);
                        const std::string where = name + " out bytes " + std::to_string(layout.outBytes) +
                                                  " in bytes " + std::to_string(layout.inBytes) + " sw " +
                                                  std::to_string(sw) + " ow " + std::to_string(ow) + " wd " +
                                                  std::to_string(wd);
                        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end() - 1), expected) << where;
                        EXPECT_EQ(out.back(), 0xA5) << where << ": wrote past the row";
                    }
                }
}

TEST(ScalingKernel, TheVectorBuildIsTakenWhereTheProcessorHasIt)
{
#if defined(__x86_64__) || defined(__i386__)
    // The builtin returns some nonzero number when the feature exists, so it is compared with 0
    // before the two answers are matched.
    EXPECT_EQ(lvprim::sse41SampledBlends() != nullptr, __builtin_cpu_supports("sse4.1") != 0);
    if (lvprim::sse41SampledBlends() != nullptr) {
        EXPECT_EQ(lvprim::sampledBlendFor(3), lvprim::sse41SampledBlends()->three);
    }
#else
    // On other processors there is no vector table, and the chooser must return the portable
    // three-byte blend.
    EXPECT_EQ(lvprim::sse41SampledBlends(), nullptr);
    EXPECT_EQ(lvprim::sampledBlendFor(3), lvprim::portableSampledBlends().three);
#endif
}

} // namespace
