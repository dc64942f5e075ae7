// Point rotation, bit planes, two-level images, histogram, RGB to gray.
#include "analysis/qy/conversions.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "analysis/qy/tracked_alloc.h"
#include "families/analysis.h"
#include "probed_test.h"

namespace {

// Runs the converters on inputs small enough to check by hand or with a plain loop, then checks
// their refusals. Results reach the tests in two ways: through a pointer that starts null and
// receives a block tagged kOwner, or in an array of the test with its capacity passed along. No
// test frees a block itself; the fixture base is given the same tag. Refused calls are also
// checked for side effects, such as an allocation made or a bin changed.
constexpr QYOwnerTag kOwner = 0xB000;

class Conversions : public qytest::ProbedTest<2, kOwner> {};

TEST_F(Conversions, RotatePoints)
{
    const QYPoint points[2] = {{1, 0}, {0, 1}};
    double *out = nullptr;
    ASSERT_EQ(QYRotatePoints(2, points, 2, &out, kOwner, 90), 0);
    // A quarter turn takes (1, 0) to (0, 1) and (0, 1) to (-1, 0). The zeros are compared with a
    // tolerance because the cosine of 90 degrees in radians is not exactly 0 in a double.
    EXPECT_NEAR(out[0], 0, 1e-15);
    EXPECT_DOUBLE_EQ(out[1], 1);
    EXPECT_DOUBLE_EQ(out[2], -1);
    EXPECT_NEAR(out[3], 0, 1e-15);
    const long calls = probe.calls();
    double *none = nullptr;
    // Zero points end the call before it allocates, which the unchanged probe count shows.
    EXPECT_EQ(QYRotatePoints(2, points, 0, &none, kOwner, 90), QY_NOTHING);
    EXPECT_EQ(probe.calls(), calls);
    EXPECT_EQ(QYRotatePoints(2, points, 2, nullptr, kOwner, 90), QY_PARAERROR);
}

TEST_F(Conversions, BandToBitPlaneMostSignificantFirst)
{
    std::mt19937 random(2);
    const int w = 10, h = 3;
    std::vector<uint8_t> source(size_t(w * h));
    for (uint8_t &p : source)
        p = uint8_t(random() % 8);
    // Equal bounds select one value, 2 to 5 selects inclusively, and the reversed pair 6 to 1
    // selects nothing, as no v is both >= 6 and <= 1.
    for (const auto &[low, high] : {std::pair{3, 3}, std::pair{2, 5}, std::pair{6, 1}}) {
        uint8_t *plane = nullptr;
        int32_t n = 0;
        ASSERT_EQ(QYBandToBitPlane(2, &plane, &n, source.data(), w, h, uint8_t(low), uint8_t(high), kOwner), 0);
        // n is the length of one row, not of the plane: 10 pixels need 2 bytes, while the three
        // rows take 6.
        EXPECT_EQ(n, 2);
        for (int y = 0; y < h; ++y) {
            // Running to 16 instead of w also checks that the padding bits 10 to 15 are clear.
            for (int x = 0; x < 16; ++x) {
                const int v = x < w ? source[size_t(y * w + x)] : -1;
                const bool set = x < w && (low == high ? v == low : (v >= low && v <= high));
                EXPECT_EQ((plane[y * 2 + x / 8] >> (7 - x % 8)) & 1, set ? 1 : 0) << low << "-" << high << " x " << x;
            }
        }
    }
}

TEST_F(Conversions, TwoValueRGBAndThreshold)
{
    // 0xA0 starts with the bits 101 and 0x40 with 010, so set pixels become 128 and clear ones 0.
    // Output rows are 12 bytes apart though 3 pixels fill 9, hence the index 12 + 3 for the second
    // pixel of row 1.
    std::vector<uint8_t> bits = {0xA0, 0x40}; // width 3, one byte per row
    QYImage source{bits.data(), 3, 2, 200, 100, 1, 1, 0, 0};
    QYImage rgb{};
    rgb.iAllocMode = QY_ALLOC_TRACKED;
    rgb.pfnOwner = kOwner;
    ASSERT_EQ(QYBWTo2ValueRGB(2, &source, &rgb, 12, 1), 0);
    EXPECT_EQ(rgb.ucBitsPerPixel, 24);
    EXPECT_EQ((std::vector<uint8_t>(rgb.cpData, rgb.cpData + 9)), (std::vector<uint8_t>{128, 128, 128, 0, 0, 0, 128, 128, 128}));
    EXPECT_EQ(rgb.cpData[12 + 3], 128);
    // Polarity 0 inverts the source in place, padding bits included: 0xA0 becomes 0x5F.
    ASSERT_EQ(QYBWTo2ValueRGB(2, &source, &rgb, 12, 0), 0);
    EXPECT_EQ(bits, (std::vector<uint8_t>{0x5F, 0xBF}));
    ASSERT_EQ(QYBWTo2ValueRGB(2, &source, &rgb, 12, 0), 0);
    EXPECT_EQ(bits, (std::vector<uint8_t>{0xA0, 0x40})) << "polarity 0 twice restores the source";
    EXPECT_EQ(QYBWTo2ValueRGB(2, &source, &rgb, 8, 1), QY_PARAERROR) << "rows shorter than 3 x W";

    const uint8_t gray[4] = {0, 128, 129, 255};
    uint8_t *out = nullptr;
    // A value equal to the threshold takes the lower result: 128 gives 1 and 129 gives 2.
    // Thresholds outside 0 to 255 are accepted and put the whole image on one side.
    ASSERT_EQ(QYThresholdTo2Value(2, gray, &out, 4, 1, 128, 1, 2, kOwner), 0);
    EXPECT_EQ((std::vector<uint8_t>(out, out + 4)), (std::vector<uint8_t>{1, 1, 2, 2}));
    ASSERT_EQ(QYThresholdTo2Value(2, gray, &out, 4, 1, 300, 1, 2, kOwner), 0);
    EXPECT_EQ((std::vector<uint8_t>(out, out + 4)), (std::vector<uint8_t>{1, 1, 1, 1}));
    ASSERT_EQ(QYThresholdTo2Value(2, gray, &out, 4, 1, -3, 1, 2, kOwner), 0);
    EXPECT_EQ((std::vector<uint8_t>(out, out + 4)), (std::vector<uint8_t>{2, 2, 2, 2}));
}

TEST_F(Conversions, HistogramAndGrayModes)
{
    const uint8_t gray[5] = {7, 7, 0, 255, 7};
    int32_t bins[256];
    // The filler 9 makes a bin that was added to without being cleared visible.
    std::fill(bins, bins + 256, 9);
    ASSERT_EQ(QYGrayHistogram(2, gray, 5, 1, bins, 1024, 2, kOwner), 0);
    EXPECT_EQ(bins[7], 3);
    EXPECT_EQ(bins[1], 0) << "cleared first";
    // 256 bins of 4 bytes need 1024, so 1020 is one bin short.
    EXPECT_EQ(QYGrayHistogram(2, gray, 5, 1, bins, 1020, 4, kOwner), QY_TOOSMALL);
    EXPECT_EQ(bins[7], 3) << "untouched";
    int32_t *owned = nullptr;
    ASSERT_EQ(QYGrayHistogram(2, gray, 5, 1, &owned, 0, 1, kOwner), 0);
    EXPECT_EQ(owned[255], 1);
    EXPECT_EQ(QYGrayHistogram(2, gray, 5, 1, bins, 1024, 3, kOwner), QY_PARAERROR);

    const uint8_t rgb[6] = {10, 20, 30, 255, 255, 255};
    uint8_t *out = nullptr;
    int32_t count = 0;
    // The weights 3, 6 and 1 sum to 10, and half of that is added before dividing. White gives
    // 2555 / 10 = 255 and stays within a byte.
    ASSERT_EQ(QYRGBToGray(2, rgb, &out, &count, 1, 2, 1, 3, 6, 1, kOwner), 0);
    EXPECT_EQ(out[0], 18) << "(30 + 120 + 30 + 5) / 10";
    EXPECT_EQ(out[1], 255);
    EXPECT_EQ(count, 2);
    uint8_t fixed[2];
    int32_t capacity = 1;
    EXPECT_EQ(QYRGBToGray(2, rgb, fixed, &capacity, 2, 2, 1, 3, 6, 1, kOwner), QY_TOOSMALL);
    // Weights that sum to 0 leave no divisor; the next calls lack a capacity and use an unknown
    // mode.
    EXPECT_EQ(QYRGBToGray(2, rgb, fixed, &capacity, 2, 2, 1, 0, 0, 0, kOwner), QY_PARAERROR);
    EXPECT_EQ(QYRGBToGray(2, rgb, fixed, nullptr, 2, 2, 1, 1, 1, 1, kOwner), QY_PARAERROR);
    EXPECT_EQ(QYRGBToGray(2, rgb, fixed, &capacity, 5, 2, 1, 1, 1, 1, kOwner), QY_PARAERROR);
}

} // namespace
