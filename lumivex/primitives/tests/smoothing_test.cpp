// Iterated binomial smoothing over the ten element types and three modes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "primitives/smoothing.h"

namespace {

// Passing null as the output argument makes the smoothing overwrite its input. The vector is taken
// by value, so the caller's data survives and can serve for several calls.
template <class T>
std::vector<T> smoothedInPlace(std::vector<T> a, int w, int h, int passes, int32_t type)
{
    EXPECT_EQ(SmoothBinomialIterated(a.data(), w, h, passes, type, nullptr), 0);
    return a;
}

/* One pass written out directly from the kernel, in 64-bit integers (no
 * wrap for the small values used). */
std::vector<int64_t> referencePass(const std::vector<int64_t> &a, int w, int h)
{
    // Results go to a second array because each pixel must see its neighbours as they were before
    // the pass.
    std::vector<int64_t> b(a.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The weight is summed along with the values, since neighbours outside the array are
            // left out: it ends at 16 inside, 12 on an edge and 9 in a corner.
            int64_t sum = 0, weight = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    if (xx < 0 || yy < 0 || xx >= w || yy >= h)
                        continue;
                    // The kernel is 1 2 1 / 2 4 2 / 1 2 1, built as the product of a row weight
                    // and a column weight.
                    const int64_t k = (dx == 0 ? 2 : 1) * (dy == 0 ? 2 : 1);
                    sum += k * a[size_t(yy * w + xx)];
                    weight += k;
                }
            // Interior: floor division by 16; edges and corners truncate.
            if (weight == 16)
                b[size_t(y * w + x)] = sum >= 0 ? sum / 16 : -((-sum + 15) / 16);
            else
                b[size_t(y * w + x)] = sum / weight;
        }
    return b;
}

TEST(Smoothing, WorkedExamples)
{
    // The centre gives 4 x 16 / 16 = 4, an edge 2 x 16 / 12 = 2 and a corner 16 / 9 = 1, with
    // fractions dropped.
    std::vector<uint8_t> u8 = {0, 0, 0, 0, 16, 0, 0, 0, 0};
    EXPECT_EQ(smoothedInPlace(u8, 3, 3, 1, ELEM_UINT8), (std::vector<uint8_t>{1, 2, 1, 2, 4, 2, 1, 2, 1}));

    // The two rounding rules show here: the centre is -4 / 16 rounded down to -1, while the edges
    // (-2 / 12) and corners (-1 / 9) truncate to 0.
    std::vector<int8_t> minus = {0, 0, 0, 0, -1, 0, 0, 0, 0};
    EXPECT_EQ(smoothedInPlace(minus, 3, 3, 1, ELEM_INT8), (std::vector<int8_t>{0, 0, 0, 0, -1, 0, 0, 0, 0}));
    // With the sign turned, the centre is 4 / 16 and rounding down gives 0, so the dot vanishes.
    std::vector<int8_t> plus = {0, 0, 0, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(smoothedInPlace(plus, 3, 3, 1, ELEM_INT8), std::vector<int8_t>(9, 0));

    // 2 x 2: four corners.
    std::vector<int32_t> c = {9, 0, 0, -18};
    EXPECT_EQ(smoothedInPlace(c, 2, 2, 1, ELEM_INT32),
              (std::vector<int32_t>{(36 - 18) / 9, (18 - 36) / 9, (18 - 36) / 9, (-72 + 9) / 9}));
}

TEST(Smoothing, ConstantArraysStayConstant)
{
    // A 5 x 4 array has interior, edge and corner pixels, so all three divisors must reproduce the
    // constant.
    const int w = 5, h = 4, n = w * h;
    EXPECT_EQ(smoothedInPlace(std::vector<int8_t>(n, -100), w, h, 3, ELEM_INT8), std::vector<int8_t>(n, -100));
    EXPECT_EQ(smoothedInPlace(std::vector<uint8_t>(n, 250), w, h, 4, ELEM_UINT8), std::vector<uint8_t>(n, 250));
    EXPECT_EQ(smoothedInPlace(std::vector<int16_t>(n, -30000), w, h, 2, ELEM_INT16), std::vector<int16_t>(n, -30000));
    // The weighted sum reaches 16 x 65535 = 1048560, so it can't be kept in the element type.
    EXPECT_EQ(smoothedInPlace(std::vector<uint16_t>(n, 65535), w, h, 2, ELEM_UINT16), std::vector<uint16_t>(n, 65535));
    // 16 x 100000000 is 1600000000, which still fits a signed 32-bit sum.
    EXPECT_EQ(smoothedInPlace(std::vector<int32_t>(n, 100000000), w, h, 5, ELEM_INT32),
              std::vector<int32_t>(n, 100000000));
    // As a signed 32-bit number this value is -1; its sum of -16 divides back to -1, which is
    // 4294967295 again when stored.
    EXPECT_EQ(smoothedInPlace(std::vector<uint32_t>(n, 4294967295u), w, h, 3, ELEM_UINT32),
              std::vector<uint32_t>(n, 4294967295u));
    EXPECT_EQ(smoothedInPlace(std::vector<double>(n, -7.0), w, h, 2, ELEM_DOUBLE), std::vector<double>(n, -7.0));
}

TEST(Smoothing, ElementConversions)
{
    const int n = 9;
    // Floating-point elements are smoothed as whole numbers with the fraction cut toward zero: 0.9
    // becomes 0 and -2.5 becomes -2.
    EXPECT_EQ(smoothedInPlace(std::vector<float>(n, 0.9f), 3, 3, 1, ELEM_FLOAT), std::vector<float>(n, 0.0f));
    EXPECT_EQ(smoothedInPlace(std::vector<float>(n, 2.5f), 3, 3, 1, ELEM_FLOAT), std::vector<float>(n, 2.0f));
    EXPECT_EQ(smoothedInPlace(std::vector<float>(n, -2.5f), 3, 3, 1, ELEM_FLOAT), std::vector<float>(n, -2.0f));
    // Only the low 32 bits of a 64-bit element count, so 2^32 + 5 reads as 5.
    EXPECT_EQ(smoothedInPlace(std::vector<int64_t>(n, (int64_t(1) << 32) + 5), 3, 3, 1, ELEM_INT64),
              std::vector<int64_t>(n, 5));
    // The low 32 bits are all ones, which reads as -1 and widens to all 64 bits set.
    EXPECT_EQ(smoothedInPlace(std::vector<uint64_t>(n, (uint64_t(1) << 32) - 1), 3, 3, 1, ELEM_UINT64),
              std::vector<uint64_t>(n, ~uint64_t(0)));
    // Values beyond the 32-bit range and NaN read as defined values.
    const std::vector<double> wild = {1e300, 1e300, 1e300, 1e300, 1e300, 1e300, 1e300, 1e300, 1e300};
    const std::vector<double> out = smoothedInPlace(wild, 3, 3, 1, ELEM_DOUBLE);
    // Each reads as INT32_MAX; the sums wrap: 16 x, 12 x and 9 x INT32_MAX
    // are -16, -12 and 2^31 - 9 modulo 2^32.
    const double c = (2147483648.0 - 9 - 2) / 9; // corners: (2^31 - 9) / 9 truncated
    // 2^31 - 9 is 2147483639, which leaves 2 when divided by 9. Taking off that 2 first makes c
    // the whole number 238609293.
    EXPECT_EQ(out, (std::vector<double>{c, -1, c, -1, -1, -1, c, -1, c}));
    const std::vector<float> nan(9, std::nanf(""));
    EXPECT_EQ(smoothedInPlace(nan, 3, 3, 1, ELEM_FLOAT), std::vector<float>(9, 0.0f));
}

TEST(Smoothing, RandomArraysMatchTheKernel)
{
    std::mt19937 rng(3);
    for (int round = 0; round < 20; ++round) {
        // Sides run from 2 to 10, because a side of 1 is refused. Small sides also keep edges and
        // corners frequent.
        const int w = 2 + int(rng() % 9), h = 2 + int(rng() % 9);
        std::vector<int32_t> a(size_t(w * h));
        for (auto &e : a)
            e = int32_t(rng() % 20001) - 10000;
        // Between 0 and 3 passes, so the untouched array and both odd and even counts occur.
        const int passes = int(rng() % 4);
        std::vector<int64_t> ref(a.begin(), a.end());
        for (int p = 0; p < passes; ++p)
            ref = referencePass(ref, w, h);
        const std::vector<int32_t> got = smoothedInPlace(a, w, h, passes, ELEM_INT32);
        EXPECT_EQ(std::vector<int64_t>(got.begin(), got.end()), ref) << w << "x" << h << " passes " << passes;
    }
}

TEST(Smoothing, OutputModesAndPassCounts)
{
    // Two separate peaks keep the results of the different pass counts apart.
    const std::vector<int16_t> src = {0, 0, 0, 0, 0, 160, 0, 0, 0, 0, 320, 0, 0, 0, 0, 0};
    auto inPlace = [&](int passes) { return smoothedInPlace(src, 4, 4, passes, ELEM_INT16); };
    const auto one = inPlace(1), two = inPlace(2), three = inPlace(3);
    EXPECT_EQ(inPlace(0), src);
    // Negative counts are accepted: -1 acts as one pass and -2 as none.
    EXPECT_EQ(inPlace(-1), one);
    EXPECT_EQ(inPlace(-2), src);
    EXPECT_NE(one, src);
    EXPECT_NE(two, one);

    for (int passes : {0, 1, 2, 3}) {
        // New buffer.
        std::vector<int16_t> s = src;
        // A null pointer behind the output argument asks for a new buffer, which the caller must
        // release with FreeMemory.
        void *out = nullptr;
        ASSERT_EQ(SmoothBinomialIterated(s.data(), 4, 4, passes, ELEM_INT16, &out), 0);
        ASSERT_NE(out, nullptr);
        const auto *o = static_cast<int16_t *>(out);
        // The values are copied out first, since the buffer is gone after FreeMemory.
        const std::vector<int16_t> result(o, o + 16);
        FreeMemory(out);
        const std::vector<int16_t> expected[4] = {src, one, two, three};
        EXPECT_EQ(result, expected[passes]) << passes;
        // The source holds the double passes' result.
        EXPECT_EQ(s, passes >= 2 ? two : src) << passes;

        // Caller's buffer: the source is never written.
        std::vector<int16_t> t = src, target(16, 77);
        void *tp = target.data();
        ASSERT_EQ(SmoothBinomialIterated(t.data(), 4, 4, passes, ELEM_INT16, &tp), 0);
        EXPECT_EQ(target, expected[passes]) << passes;
        EXPECT_EQ(t, src);

        // In place through an output argument equal to the source.
        std::vector<int16_t> u = src;
        void *up = u.data();
        ASSERT_EQ(SmoothBinomialIterated(u.data(), 4, 4, passes, ELEM_INT16, &up), 0);
        EXPECT_EQ(u, expected[passes]);
    }
}

TEST(Smoothing, Refusals)
{
    std::vector<uint8_t> a(9, 5);
    // A marker that is neither null nor a real buffer: it must come back as it was, which shows
    // that the type is checked before the output argument is used.
    void *out = reinterpret_cast<void *>(0x1);
    for (int32_t type : {0, 7, 0x10000005, -1})
        EXPECT_EQ(SmoothBinomialIterated(a.data(), 3, 3, 1, type, &out), -4003) << type;
    EXPECT_EQ(out, reinterpret_cast<void *>(0x1));
    EXPECT_EQ(a, std::vector<uint8_t>(9, 5));
    void *none = nullptr;
    // Both sides must be at least 2, so one row or one column is refused even though the 9 bytes
    // would suffice.
    EXPECT_EQ(SmoothBinomialIterated(a.data(), 1, 9, 1, ELEM_UINT8, &none), -4003);
    EXPECT_EQ(SmoothBinomialIterated(a.data(), 9, 0, 1, ELEM_UINT8, &none), -4003);
    EXPECT_EQ(SmoothBinomialIterated(nullptr, 3, 3, 1, ELEM_UINT8, &none), -4003);
    // Above the 32-bit allocator limit: refused before anything is read.
    EXPECT_EQ(SmoothBinomialIterated(a.data(), 65536, 65536, 1, ELEM_UINT8, &none), -4001);
    EXPECT_EQ(none, nullptr);
}

} // namespace
