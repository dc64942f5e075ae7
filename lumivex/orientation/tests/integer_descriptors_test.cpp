// The integer descriptor twins and the centroid axis test.
#include "orientation/integer_descriptors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frame/memory.h"
#include "lumivex/lumivex.h"

namespace {

// Wraps the vector's own storage without copying and gives its length in bytes and in elements, so
// the vector must outlive the buffer and must not be resized while it is in use.
QYBuffer ints(std::vector<int32_t> &v)
{
    return {reinterpret_cast<uint8_t *>(v.data()), int32_t(v.size() * 4), int32_t(v.size()), 0, QY_ALLOC_PLAIN};
}

TEST(IntegerDescriptors, ConstantSignalHasOnlyBinZero)
{
    std::vector<int32_t> ones(128, 1);
    const QYBuffer in = ints(ones);
    // Starts out empty; the transform supplies the memory, which the test releases with FreeMemory
    // at its end.
    QYBuffer out{nullptr, 0, 0, 0, QY_ALLOC_PLAIN};
    ASSERT_EQ(AOIntegerFFT128(&in, &out), 0);
    ASSERT_EQ(out.iDataNumber, 256);
    const auto *s = reinterpret_cast<const int32_t *>(out.cpBuf);
    // Bin 0 is the sum of the 128 samples times the transform's scale of 11. The 256 values are
    // real and imaginary parts in turn, two for each bin.
    EXPECT_EQ(s[0], 128 * 11);
    for (int i = 1; i < 256; ++i)
        ASSERT_EQ(s[i], 0) << i;
    std::vector<int32_t> short127(127, 1);
    const QYBuffer bad = ints(short127);
    EXPECT_EQ(AOIntegerFFT128(&bad, &out), QY_UNUSABLE);
    // s still points into the first result, so this also needs the refused call to have kept that
    // memory in place.
    EXPECT_EQ(s[0], 128 * 11) << "the output is left untouched";
    EXPECT_EQ(AOIntegerFFT128(nullptr, &out), QY_PARAERROR);
    FreeMemory(out.cpBuf);
}

TEST(IntegerDescriptors, CosineLandsInItsBinsAndMagnitudesScaleToTenThousand)
{
    // Three full cycles of amplitude 500 around a mean of 1000 put the signal into bins 0 and 3,
    // apart from rounding.
    std::vector<int32_t> wave(128);
    for (int i = 0; i < 128; ++i)
        wave[size_t(i)] = 1000 + int32_t(std::lround(500 * std::cos(2 * M_PI * 3 * i / 128)));
    const QYBuffer in = ints(wave);
    QYBuffer spectrum{nullptr, 0, 0, 0, QY_ALLOC_PLAIN}, magnitudes = spectrum;
    ASSERT_EQ(AOIntegerFFT128(&in, &spectrum), 0);
    ASSERT_EQ(AOIntegerMagnitudes(&spectrum, &magnitudes), 0);
    ASSERT_EQ(magnitudes.iDataNumber, 16);
    const auto *m = reinterpret_cast<const int32_t *>(magnitudes.cpBuf);
    EXPECT_EQ(m[0], 10000);
    // |X(3)| / |X(0)| = (128 x 250) / (128 x 1000): a quarter, on the base's integer scale.
    const auto *s = reinterpret_cast<const int32_t *>(spectrum.cpBuf);
    // The base is cut to a whole number before it divides. With s[0] near 128 * 1000 * 11 =
    // 1408000 it is 140, not 140.8, so m[3] comes out near 2514 instead of 2500. The expected
    // value has to repeat that truncation.
    const auto base = int64_t(std::sqrt(double(s[0]) * s[0] + 0.5) / 10000);
    EXPECT_EQ(m[3], int32_t(std::sqrt(double(s[6]) * s[6] + double(s[7]) * s[7]) / double(base)));
    EXPECT_NEAR(double(m[3]) * base / s[0], 0.25, 0.02);
    for (int k : {1, 2, 4, 5})
        EXPECT_LT(m[k], m[3] / 10) << k;
    FreeMemory(spectrum.cpBuf);
    FreeMemory(magnitudes.cpBuf);
}

TEST(IntegerDescriptors, CentroidAxisTest)
{
    // The centroids are (0, 0) and (10, 0), ten apart along x. The point (5, 3) is about 5.8 from
    // each and passes; (5, 9) is about 10.3 from each and fails.
    std::vector<QYPoint> a = {{-1, 0}, {1, 0}}, b = {{9, 0}, {11, 0}};
    const AOAxisRecord record{AO_AXIS_KIND, {a.data(), 2}, {b.data(), 2}};
    const double along[2] = {1, 0}, across[2] = {0, 1}, none[2] = {0, 0};
    EXPECT_EQ(AOCentroidAxisTest(record, along, {5, 3}), 1);
    EXPECT_EQ(AOCentroidAxisTest(record, across, {5, 3}), 0);
    EXPECT_EQ(AOCentroidAxisTest(record, none, {5, 3}), 0);
    EXPECT_EQ(AOCentroidAxisTest(record, along, {5, 9}), 0) << "farther from both than they are apart";
    // Only the kind differs from the record that passed above, so the 0 comes from the kind and
    // not from the geometry.
    AOAxisRecord other = record;
    other.kind = 1;
    EXPECT_EQ(AOCentroidAxisTest(other, along, {5, 3}), 0);
}

} // namespace
