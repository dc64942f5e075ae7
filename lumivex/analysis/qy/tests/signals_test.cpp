// Signal resampling and normalisation, spectrum magnitudes, centroids and
// distances: the worked cases and plain restatements of the rules.
#include "analysis/qy/signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/qy/tracked_alloc.h"
#include "families/analysis.h"
#include "probed_test.h"

namespace {

constexpr QYOwnerTag kOwner = 0xA000;

class Signals : public qytest::ProbedTest<0, kOwner> {
protected:
    // count is the number of samples wanted, set before any block exists. The last fields are
    // scale 1, range 0 to 128 and iNormMode 5, the state in which a target is accepted.
    QYSignal target(int32_t count) const { return {nullptr, 0, count, kOwner, QY_ALLOC_TRACKED, 1.0, 0.0, 128.0, 5}; }
};

// The samples are copied out, so the returned vector does not depend on the signal's block.
std::vector<double> samples(const QYSignal &s)
{
    const auto *v = reinterpret_cast<const double *>(s.cpBuf);
    return std::vector<double>(v, v + s.iDataNumber);
}

TEST_F(Signals, ResampleTheClosedSignalAndNormalise)
{
    std::vector<double> in = {0, 4};
    const QYSignal source{reinterpret_cast<uint8_t *>(in.data()), 16, 2, 0, 0, 1.0, 0, 0, 0};
    QYSignal peak = target(4);
    // The signal is closed, so the read positions 0, 0.5, 1 and 1.5 give 0, 2, 4 and 2, the last
    // one lying between the end and the start. Mode 4 then scales the peak to dHigh: 4 becomes 128
    // and 2 becomes 64.
    ASSERT_EQ(QYResampleSignal(0, &peak, &source, 4), 0);
    EXPECT_EQ(samples(peak), (std::vector<double>{0, 64, 128, 64}));
    // A successful call leaves its mode in the target, which blocks a second run until the caller
    // sets iNormMode back to 5.
    EXPECT_EQ(peak.iNormMode, 4);
    EXPECT_EQ(peak.iBufSize, 32);
    EXPECT_EQ(QYResampleSignal(0, &peak, &source, 4), QY_UNUSABLE) << "iNormMode not restored";

    QYSignal range = target(4);
    range.dLow = 10;
    range.dHigh = 20;
    // Mode 2 maps the lowest sample to dLow and the highest to dHigh: 0, 2, 4 become 10, 15, 20.
    ASSERT_EQ(QYResampleSignal(0, &range, &source, 2), 0);
    EXPECT_EQ(samples(range), (std::vector<double>{10, 15, 20, 15}));
    QYSignal ratio = target(4);
    ratio.dScale = 2.0;
    ASSERT_EQ(QYResampleSignal(0, &ratio, &source, 1), 0);
    EXPECT_EQ(samples(ratio), (std::vector<double>{0, 4, 8, 4})) << "4 x (0,2,4,2) x 2 / (4 x 1)";

    // Ten samples to four read positions 0, 2.5, 5 and 7.5.
    std::vector<double> ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const QYSignal longer{reinterpret_cast<uint8_t *>(ten.data()), 80, 10, 0, 0, 1.0, 0, 0, 0};
    QYSignal four = target(4);
    // The peak is taken after resampling. It is 7.5 here, so this dHigh gives a factor of 1 and
    // the read values show unchanged; scaling by the source's peak 9 would turn the last into
    // 6.25.
    four.dHigh = 7.5;
    ASSERT_EQ(QYResampleSignal(0, &four, &longer, 4), 0);
    EXPECT_EQ(samples(four), (std::vector<double>{0, 2.5, 5, 7.5}));

    std::vector<double> flat = {3, 3, 3};
    const QYSignal constant{reinterpret_cast<uint8_t *>(flat.data()), 24, 3, 0, 0, 1.0, 0, 0, 0};
    QYSignal filled = target(3);
    filled.dLow = -1;
    // Equal samples leave no range to divide by. The target is filled with dLow instead, and
    // iNormMode stays 5 although samples were written.
    EXPECT_EQ(QYResampleSignal(0, &filled, &constant, 2), QY_RANGE_CONSTANT);
    EXPECT_EQ(samples(filled), (std::vector<double>{-1, -1, -1}));
    EXPECT_EQ(filled.iNormMode, 5);

    QYSignal bad = target(4);
    // Modes 0 and 6 are refused while the target is still ready, so the mode argument alone is the
    // cause. Setting iNormMode to 4 afterwards tests the target's own state.
    EXPECT_EQ(QYResampleSignal(0, &bad, &source, 0), QY_PARAERROR);
    EXPECT_EQ(QYResampleSignal(0, &bad, &source, 6), QY_PARAERROR);
    EXPECT_EQ(QYResampleSignal(0, nullptr, &source, 4), QY_PARAERROR);
    bad.iNormMode = 4;
    EXPECT_EQ(QYResampleSignal(0, &bad, &source, 4), QY_UNUSABLE);
    // The copy shares source's 16-byte block, which holds two doubles; three would need 24 bytes.
    QYSignal overread = source;
    overread.iDataNumber = 3; // more samples than its block holds
    QYSignal fresh = target(4);
    EXPECT_EQ(QYResampleSignal(0, &fresh, &overread, 4), QY_UNUSABLE);
}

TEST_F(Signals, IntegerResampling)
{
    std::vector<int32_t> in = {0, 4};
    const QYIntSignal source{reinterpret_cast<uint8_t *>(in.data()), 8, 2, 0, 0, 1, 0, 0, 0};
    QYIntSignal out{nullptr, 0, 4, kOwner, QY_ALLOC_TRACKED, 3, 0, 100, 5};
    // The same closed signal in integers: 0, 2, 4, 2 scaled to a peak of 100 gives 0, 50, 100, 50.
    ASSERT_EQ(QYResampleIntSignal(0, &out, &source, 4), 0);
    const auto *v = reinterpret_cast<const int32_t *>(out.cpBuf);
    EXPECT_EQ((std::vector<int32_t>(v, v + 4)), (std::vector<int32_t>{0, 50, 100, 50}));
    // The target has to be made ready again. v is still read after the next call, so the test
    // relies on the block staying where it is when the count does not change.
    out.iNormMode = 5;
    ASSERT_EQ(QYResampleIntSignal(0, &out, &source, 1), 0);
    EXPECT_EQ((std::vector<int32_t>(v, v + 4)), (std::vector<int32_t>{0, 6, 12, 6})) << "x 3 / (4 x 1)";

    std::vector<double> array(4);
    const double closed[2] = {0, 4};
    // The plain array form takes the peak as an argument: 4 becomes 10 and 2 becomes 5.
    ASSERT_EQ(QYResampleArray(array.data(), 4, 10, closed, 2), 0);
    EXPECT_EQ(array, (std::vector<double>{0, 5, 10, 5}));
    EXPECT_EQ(QYResampleArray(array.data(), 0, 10, closed, 2), QY_PARAERROR);
}

TEST_F(Signals, Magnitudes)
{
    // The doubles are pairs of real and imaginary parts: (3, 4), (0, 1) and (-6, 8) have
    // magnitudes 5, 1 and 10.
    std::vector<double> spectrum = {3, 4, 0, 1, -6, 8, 99};
    QYBuffer in{reinterpret_cast<uint8_t *>(spectrum.data()), 56, 7, 0, 0};
    QYBuffer magnitudes{nullptr, 0, 0, kOwner, QY_ALLOC_TRACKED};
    ASSERT_EQ(QYComplexMagnitudes(0, &in, &magnitudes), 0);
    EXPECT_EQ(magnitudes.iDataNumber, 3) << "the odd last double is ignored";
    const auto *m = reinterpret_cast<const double *>(magnitudes.cpBuf);
    EXPECT_EQ((std::vector<double>(m, m + 3)), (std::vector<double>{5, 1, 10}));
    // All bins are scaled so that the first becomes 10000. Its magnitude is 5, so the factor is
    // 2000 and 10 becomes 20000.
    ASSERT_EQ(QYNormalizedMagnitudes(0, &in, &magnitudes, 10000), 0);
    EXPECT_EQ((std::vector<double>(m, m + 3)), (std::vector<double>{10000, 2000, 20000}));
    // A first bin of zero leaves nothing to divide by. The call reports that, but the unscaled
    // magnitudes are already in the buffer.
    spectrum[0] = spectrum[1] = 0;
    EXPECT_EQ(QYNormalizedMagnitudes(0, &in, &magnitudes, 10000), QY_NO_BASE_BIN);
    EXPECT_EQ(m[2], 10) << "the magnitudes were written";
    EXPECT_EQ(QYComplexMagnitudes(0, &in, nullptr), QY_PARAERROR);
}

TEST_F(Signals, CentroidsAndDistances)
{
    const QYPoint triangle[3] = {{0, 0}, {3, 0}, {0, 3}};
    QYCentroid c{};
    // The scale is an input and has to be set before the call: the mean (1, 1) times 128 gives the
    // scaled values.
    c.iScale = 128;
    ASSERT_EQ(QYGetCentroid(triangle, 3, &c), 0);
    EXPECT_EQ(c.iValid, 1u);
    EXPECT_EQ(c.dX, 1.0);
    EXPECT_EQ(c.iScaledX, 128);
    EXPECT_EQ(c.iScaledY, 128);
    const QYPoint negative[2] = {{0, 0}, {-1, 0}};
    ASSERT_EQ(QYGetCentroid(negative, 2, &c), 0);
    EXPECT_EQ(c.iScaledX, -64) << "truncation towards zero";
    EXPECT_EQ(QYGetCentroid(nullptr, 2, &c), QY_PARAERROR);
    // A refused call clears iValid, so the centroid of an earlier call cannot pass for a current
    // one.
    EXPECT_EQ(c.iValid, 0u);

    QYSignal distances{nullptr, 0, 0, kOwner, QY_ALLOC_TRACKED, 1.0, 0, 0, 0};
    // Without a valid centroid the call works out its own, (1, 1), so the point (3, 0) lies sqrt(4
    // + 1) away.
    c.iValid = 0;
    ASSERT_EQ(QYCentroidDistances(0, triangle, 3, &c, &distances), 0);
    const auto *d = reinterpret_cast<const double *>(distances.cpBuf);
    EXPECT_DOUBLE_EQ(d[0], std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(d[1], std::sqrt(5.0));
    // This centroid is the origin, not the triangle's mean, so a distance of 3 for the point (3,
    // 0) proves that it was used.
    c = {1, 128, 0, 0, 0, 0}; // a valid centroid is used as it is
    ASSERT_EQ(QYCentroidDistances(0, triangle, 3, &c, &distances), 0);
    EXPECT_DOUBLE_EQ(d[1], 3.0);
    distances.dScale = 2.0;
    ASSERT_EQ(QYCentroidDistances(0, triangle, 3, &c, &distances), 0);
    EXPECT_DOUBLE_EQ(d[1], 6.0);
    QYSignal untouched{nullptr, 0, 0, kOwner, QY_ALLOC_TRACKED, 1.0, 0, 0, 0};
    EXPECT_EQ(QYCentroidDistances(0, triangle, 0, &c, &untouched), QY_NOTHING);
    EXPECT_EQ(untouched.cpBuf, nullptr);

    QYIntSignal ints{nullptr, 0, 0, kOwner, QY_ALLOC_TRACKED, 10, 0, 0, 0};
    QYCentroid fresh{};
    ASSERT_EQ(QYCentroidDistancesInt(0, triangle, 3, &fresh, &ints), 0);
    EXPECT_EQ(fresh.iScale, 10);
    const auto *di = reinterpret_cast<const int32_t *>(ints.cpBuf);
    // The centroid takes its scale from the signal. At scale 10 it is (10, 10) and the point is
    // (30, 0), so the distance sqrt(500), about 22.36, is cut to 22.
    EXPECT_EQ(di[1], int32_t(std::sqrt(20.0 * 20 + 10 * 10)));

    // A first coordinate of -1.0 is enough to ask for the centroid, whatever the second holds.
    double centre[2] = {-1.0, 5.0};
    double *out = nullptr;
    ASSERT_EQ(QYPointDistances(0, triangle, 3, centre, &out, kOwner), 0);
    EXPECT_EQ(centre[0], 1.0) << "the centroid replaces a centre with -1.0";
    EXPECT_DOUBLE_EQ(out[2], std::sqrt(5.0));

    QYPointNode list[3] = {{0, 0, &list[1]}, {3, 0, &list[2]}, {0, 3, nullptr}};
    QYCentroid lc{};
    lc.iScale = 2;
    // The return value is the number of nodes, counted up to the null link.
    EXPECT_EQ(QYGetListCentroid(list, &lc), 3);
    EXPECT_EQ(lc.iScaledY, 2);
    double listCentre[2] = {-1.0, -1.0};
    int32_t count = 0;
    double *listOut = nullptr;
    ASSERT_EQ(QYListCentroidDistances(0, list, listCentre, &count, &listOut, kOwner), 0);
    EXPECT_EQ(count, 3);
    EXPECT_DOUBLE_EQ(listOut[0], std::sqrt(2.0));
    double given[2] = {0, 0};
    // The count is read as well as written. Given as 0 above, it took the whole list and came back
    // as 3; 4 asks for more nodes than there are.
    count = 4;
    EXPECT_EQ(QYListCentroidDistances(0, list, given, &count, &listOut, kOwner), QY_PARAERROR) << "beyond the list";

    QYPoint two[2] = {{0, 0}, {2, 2}};
    QYPointArray array{two, 2};
    QYPointArray *arrayPointer = &array;
    double moments[4] = {};
    // The moments are taken about the mean (1, 1) and are sums, not averages: each of the two
    // points adds 1 to all four entries.
    ASSERT_EQ(QYSecondMoments(&arrayPointer, nullptr, moments), 0);
    EXPECT_EQ((std::vector<double>(moments, moments + 4)), (std::vector<double>{2, 2, 2, 2}));
}

} // namespace
