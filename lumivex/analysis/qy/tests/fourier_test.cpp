// Fourier transforms and the band filter against numpy, with the worked
// cases of their rules.
#include "analysis/qy/fourier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "analysis/qy/tracked_alloc.h"
#include "families/analysis.h"
#include "probed_test.h"
#include "reference.h"

namespace {

// Compares the fast transform, the direct transform and the band filter with numpy, then pins
// their scaling, table contents and refusals on small cases. Complex data is stored as pairs of
// doubles, real part first, so a transform of d values gives 2 * d doubles. The numpy tests first
// collect their inputs and requests in parallel vectors, fetch the references in one call and then
// match them by index. The fast transform and the filter come in a record form, which works on
// QYBuffer, and an array form, which works on bare pointers. The filter is a forward transform, a
// cut of the spectrum and an inverse one, so its tests build on the transform's.
constexpr QYOwnerTag kOwner = 0x9000;

class Fourier : public qytest::ProbedTest<1, kOwner> {};

// A fixed seed gives the same values on every run, so a failure can be repeated.
std::vector<double> randomValues(size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<double> v(n);
    for (double &x : v)
        x = std::uniform_real_distribution<>(-50, 50)(random);
    return v;
}

// b must hold at least as many values as a, since the length is taken from a alone. The ASSERT
// leaves this helper at the first mismatch, but the calling test goes on.
void expectNear(const std::vector<double> &a, const double *b, double tolerance, const std::string &what)
{
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR(a[i], b[i], tolerance) << what << " at " << i;
}

TEST_F(Fourier, FastTransformMatchesNumpy)
{
    struct Case {
        int32_t n, kind, direction;
        std::vector<double> input;
    };
    std::vector<Case> cases;
    std::vector<qytest::Request> requests;
    for (const int32_t n : {0, 1, 3, 6, 7}) {
        for (const int32_t kind : {QY_INPUT_REAL, QY_INPUT_COMPLEX}) {
            for (const int32_t direction : {QY_FFT_FORWARD, QY_FFT_INVERSE}) {
                // A length of 2 to the power n: n = 0 is a single value and n = 7 is 128. Real
                // input has d doubles and complex input 2 * d.
                const size_t d = size_t(1) << n;
                cases.push_back({n, kind, direction,
                                 randomValues(kind == QY_INPUT_REAL ? d : 2 * d, unsigned(n * 10 + kind))});
                // Pushed right after its case, because the references are later matched to the
                // cases by index.
                requests.push_back({"fft " + std::to_string(n) + " " + std::to_string(direction) + " " +
                                        std::to_string(kind),
                                    cases.back().input});
            }
        }
    }
    const std::vector<std::vector<double>> references = qytest::references(requests);
    for (size_t i = 0; i < cases.size(); ++i) {
        const int32_t n = cases[i].n, kind = cases[i].kind, direction = cases[i].direction;
        std::vector<double> &input = cases[i].input;
        const std::vector<double> &expected = references[i];
        const size_t d = size_t(1) << n;
        ASSERT_EQ(expected.size(), 2 * d);
        // The record points at the vector's memory and gives its size in bytes: 128 complex values
        // are 256 doubles, or 2048 bytes. The vector must therefore outlive the call.
        QYSignal signal{reinterpret_cast<uint8_t *>(input.data()), int32_t(input.size() * 8), 0, kOwner,
                        QY_ALLOC_TRACKED, 1, 0, 0, 0};
        QYBuffer output{nullptr, 0, 0, kOwner, QY_ALLOC_TRACKED};
        ASSERT_EQ(QYFastFourierTransform(1, &signal, &output, n, direction, kind, nullptr, nullptr, nullptr), 0);
        // The count is in doubles, not in complex values: n = 3 gives 16.
        EXPECT_EQ(output.iDataNumber, int32_t(2 * d));
        expectNear(expected, reinterpret_cast<double *>(output.cpBuf), 1e-9, "record form n " + std::to_string(n));

        double *out = nullptr;
        ASSERT_EQ(
            QYFastFourierTransformEx(1, input.data(), &out, n, direction, kind, nullptr, nullptr, nullptr, kOwner), 0);
        expectNear(expected, out, 1e-9, "array form");
    }
}

TEST_F(Fourier, WorkedCasesAndRoundTrip)
{
    // The sum 4 and the difference -2 are each divided by the square root of 2. out[2] is the real
    // part of the second value, as out[1] holds the imaginary part of the first.
    double pair[2] = {1, 3};
    double *out = nullptr;
    ASSERT_EQ(QYFastFourierTransformEx(1, pair, &out, 1, 1, QY_INPUT_REAL, nullptr, nullptr, nullptr, kOwner), 0);
    EXPECT_NEAR(out[0], 4 / std::sqrt(2.0), 1e-15);
    EXPECT_NEAR(out[2], -2 / std::sqrt(2.0), 1e-15);
    EXPECT_EQ(out[1], 0);

    std::vector<double> constant(64, 2.5);
    double *spectrum = nullptr, *back = nullptr, *ct = nullptr, *st = nullptr, *work = nullptr;
    ASSERT_EQ(QYFastFourierTransformEx(1, constant.data(), &spectrum, 6, 1, QY_INPUT_REAL, &ct, &st, &work, kOwner),
              0);
    // 64 times 2.5 is 160, and dividing by the square root of 64 gives 20. A constant has no other
    // frequency, so the remaining 127 doubles are 0.
    EXPECT_NEAR(spectrum[0], 2.5 * 8, 1e-12);
    for (int k = 1; k < 128; ++k)
        EXPECT_NEAR(spectrum[k], 0, 1e-12);
    EXPECT_NEAR(st[1], -std::sin(2 * M_PI / 64), 1e-15) << "direction 1 keeps -sin in the caller's table";
    // Uses the tables and the work block of the forward call again. The sine table is refilled for
    // the new direction; keeping the old signs would run a second forward transform.
    ASSERT_EQ(QYFastFourierTransformEx(1, spectrum, &back, 6, 2, QY_INPUT_COMPLEX, &ct, &st, &work, kOwner), 0);
    EXPECT_NEAR(st[1], std::sin(2 * M_PI / 64), 1e-15) << "and +sin for direction 2";
    for (int k = 0; k < 64; ++k) {
        // Each direction divides by 8, together by 64, so the round trip needs no further scaling.
        EXPECT_NEAR(back[2 * k], 2.5, 1e-12);
        EXPECT_NEAR(back[2 * k + 1], 0, 1e-12);
    }
}

TEST_F(Fourier, KeptRecordsAndRefusals)
{
    std::vector<double> input = randomValues(16, 3);
    QYSignal signal{reinterpret_cast<uint8_t *>(input.data()), 16 * 8, 0, kOwner, QY_ALLOC_TRACKED, 1, 0, 0, 0};
    QYBuffer output{nullptr, 0, 0, kOwner, QY_ALLOC_TRACKED};
    // Copies of a still empty record: the three start without a block of their own and share just
    // the tag and the allocation mode.
    QYBuffer cosine = output, sine = output, work = output;
    ASSERT_EQ(QYFastFourierTransform(1, &signal, &output, 4, 1, QY_INPUT_REAL, &cosine, &sine, &work), 0);
    // Each table has one entry for each of the 16 values, 16 * 8 = 128 bytes, while the work
    // record holds 16 complex values in 32 doubles.
    EXPECT_EQ(cosine.iDataNumber, 16);
    EXPECT_EQ(cosine.iBufSize, 128);
    EXPECT_EQ(work.iDataNumber, 32);
    // Entry 4 of 16 is a quarter turn.
    EXPECT_NEAR(reinterpret_cast<double *>(cosine.cpBuf)[4], 0, 1e-15) << "cos(pi/2)";
    // Taken after the first call, when the output, both tables and the work block exist, so the
    // repeat has no reason to add to the count.
    const long live = probe.live();
    ASSERT_EQ(QYFastFourierTransform(1, &signal, &output, 4, 1, QY_INPUT_REAL, &cosine, &sine, &work), 0);
    EXPECT_EQ(probe.live(), live) << "kept records need no new block";

    EXPECT_EQ(QYFastFourierTransform(1, &signal, &output, -1, 1, 1, nullptr, nullptr, nullptr), QY_PARAERROR);
    EXPECT_EQ(QYFastFourierTransform(1, &signal, &output, 4, 1, 3, nullptr, nullptr, nullptr), QY_PARAERROR);
    EXPECT_EQ(QYFastFourierTransform(1, &signal, &output, 5, 1, 1, nullptr, nullptr, nullptr), QY_PARAERROR)
        << "32 values asked of a 16-value signal";
    // From here on allocations fail, which is why a record without a block is used: the output
    // filled above would not need a new one.
    probe.failFrom(probe.calls());
    QYBuffer fresh{nullptr, 0, 0, kOwner, QY_ALLOC_TRACKED};
    EXPECT_EQ(QYFastFourierTransform(1, &signal, &fresh, 4, 1, 1, nullptr, nullptr, nullptr), QY_LOWMEMORY);
    double *out = nullptr;
    EXPECT_EQ(QYFastFourierTransformEx(1, input.data(), &out, 4, 1, 1, nullptr, nullptr, nullptr, kOwner),
              QY_LOWMEMORY);
    // Lets allocations succeed again before the fixture cleans up.
    probe.failFrom(-1);
}

TEST_F(Fourier, DirectTransformMatchesNumpy)
{
    struct Case {
        int32_t count, kind, direction;
        std::vector<double> input;
    };
    std::vector<Case> cases;
    std::vector<qytest::Request> requests;
    // The direct transform is not bound to powers of two, so 5 and 12 are covered too.
    for (const int32_t count : {1, 5, 12}) {
        for (const int32_t kind : {QY_INPUT_REAL, QY_INPUT_COMPLEX}) {
            for (const int32_t direction : {1, 2}) {
                // kind doubles as the number of doubles per value, 1 for real and 2 for complex
                // input, so it gives the input length directly.
                cases.push_back({count, kind, direction, randomValues(size_t(kind * count), unsigned(count + kind))});
                requests.push_back({"dft " + std::to_string(count) + " " + std::to_string(direction) + " " +
                                        std::to_string(kind),
                                    cases.back().input});
            }
        }
    }
    const std::vector<std::vector<double>> references = qytest::references(requests);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        const std::vector<double> &expected = references[i];
        ASSERT_EQ(expected.size(), size_t(2 * c.count));
        double *out = nullptr;
        ASSERT_EQ(QYDiscreteFourierTransform(1, c.input.data(), &out, c.count, c.direction, c.kind, kOwner), 0);
        expectNear(expected, out, 1e-9, "dft " + std::to_string(c.count));
    }
    std::vector<double> input = randomValues(4, 1);
    double *out = nullptr;
    // An unknown direction is not an error here: the call returns 0 and hands out 2 * 4 zeros.
    ASSERT_EQ(QYDiscreteFourierTransform(1, input.data(), &out, 4, 3, 1, kOwner), 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], 0) << "another direction leaves zeros";
    EXPECT_EQ(QYDiscreteFourierTransform(1, input.data(), nullptr, 4, 1, 1, kOwner), QY_PARAERROR);
}

TEST_F(Fourier, BandFilterMatchesNumpy)
{
    std::mt19937 random(8);
    struct Case {
        // count is the number of values, n sets the block length 2 to the power n, and keep is how
        // many frequencies of a block survive.
        int32_t count, n, keep;
    };
    // The counts cover one whole block, a block and a part (100 = 64 + 36), less than a block, and
    // several blocks with a rest (300 = 4 * 64 + 44). The keep values go from the whole spectrum,
    // 64 of 64, down to none.
    const Case cases[] = {Case{64, 6, 62}, Case{100, 6, 62}, Case{10, 6, 62}, Case{300, 6, 62},
                          Case{64, 6, 64}, Case{64, 6, 63}, Case{64, 6, 0},   Case{50, 4, 10},
                          Case{5000, 11, 2000}};
    std::vector<std::vector<int32_t>> inputs;
    std::vector<qytest::Request> requests;
    for (const Case c : cases) {
        std::vector<int32_t> values(size_t(c.count));
        for (int32_t &v : values)
            v = int32_t(random() % 400) - 100;
        requests.push_back({"band " + std::to_string(c.n) + " " + std::to_string(c.keep),
                            std::vector<double>(values.begin(), values.end())});
        // Moved last, because the request above still copies from values.
        inputs.push_back(std::move(values));
    }
    const std::vector<std::vector<double>> references = qytest::references(requests);
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case c = cases[k];
        std::vector<int32_t> &values = inputs[k];
        const std::vector<double> &expected = references[k];
        ASSERT_EQ(expected.size(), values.size());
        // The filter writes its result over these values, so the vector is input and output at
        // once.
        QYBuffer profile{reinterpret_cast<uint8_t *>(values.data()), c.count * 4, c.count, kOwner, QY_ALLOC_TRACKED};
        QYBuffer spectrum{nullptr, 0, 0, kOwner, QY_ALLOC_TRACKED};
        QYBuffer filtered = spectrum, cosine = spectrum, sine = spectrum, work = spectrum;
        ASSERT_EQ(QYFourierBandFilter(1, &profile, c.n, c.keep, &spectrum, &filtered, &cosine, &sine, &work), 0);
        // The filter truncates to int32, so an exact 5 computed as 4.9999999 ends as 4; hence the
        // tolerance of 1.
        for (size_t i = 0; i < values.size(); ++i) // a value on an integer boundary may round either way
            EXPECT_NEAR(values[i], expected[i], 1) << c.count << "/" << c.keep << " at " << i;
    }
}

// The filter of one block done with the table-filling transform: the
// filter's tables, filled once a process for short blocks, must give the
// same bits.
std::vector<int32_t> blockByFreshTables(const std::vector<int32_t> &values, int32_t n, int32_t keep)
{
    // g is the number of frequencies cut at the low end. For d = 64 and keep = 62 it is 3 / 2 = 1,
    // so frequency 0 and frequency 63 go and 1 to 62 stay. For d = 8 and keep = 5 it is 2, leaving
    // 2 to 6.
    const int32_t d = 1 << n, g = (d - keep + 1) / 2;
    std::vector<double> x(size_t(2 * d), 0.0);
    // The values go into the even places as real parts; the imaginary parts stay 0 from the
    // initialisation.
    for (int32_t k = 0; k < d; ++k)
        x[size_t(2 * k)] = values[size_t(k)];
    double *y = nullptr, *back = nullptr;
    EXPECT_EQ(QYFastFourierTransformEx(1, x.data(), &y, n, QY_FFT_FORWARD, QY_INPUT_COMPLEX, nullptr, nullptr,
                                       nullptr, kOwner),
              0);
    for (int32_t k = 0; k < d; ++k)
        if (k < g || k >= keep + g)
            y[2 * k] = y[2 * k + 1] = 0;
    EXPECT_EQ(QYFastFourierTransformEx(1, y, &back, n, QY_FFT_INVERSE, QY_INPUT_COMPLEX, nullptr, nullptr, nullptr,
                                       kOwner),
              0);
    std::vector<int32_t> out(static_cast<size_t>(d));
    // Takes the real part alone and truncates towards zero. The imaginary part need not vanish:
    // with 62 of 64 kept, frequency 1 stays while its mirror 63 is cut. Rounding here instead of
    // truncating would break the exact comparison with the filter.
    for (int32_t k = 0; k < d; ++k)
        out[size_t(k)] = static_cast<int32_t>(back[2 * k]);
    return out;
}

TEST_F(Fourier, BandFilterGivesTheBitsOfFreshTablesAndKeepsTheInverseOnes)
{
    std::mt19937 random(12);
    struct Case {
        int32_t n, keep;
    };
    for (const Case c : {Case{6, 62}, Case{3, 5}, Case{10, 1000}, Case{11, 2000}}) {
        const int32_t d = 1 << c.n;
        std::vector<int32_t> values(static_cast<size_t>(d));
        for (int32_t &v : values)
            v = int32_t(random() % 2000) - 300;
        // Must be computed before the filter runs, because the filter overwrites values.
        const std::vector<int32_t> expected = blockByFreshTables(values, c.n, c.keep);
        QYBuffer profile{reinterpret_cast<uint8_t *>(values.data()), d * 4, d, kOwner, QY_ALLOC_TRACKED};
        QYBuffer signal{nullptr, 0, 0, kOwner, QY_ALLOC_TRACKED};
        QYBuffer filtered = signal, cosine = signal, sine = signal, work = signal;
        ASSERT_EQ(QYFourierBandFilter(1, &profile, c.n, c.keep, &signal, &filtered, &cosine, &sine, &work), 0);
        // Exact equality, unlike the numpy comparison, since both sides should perform the same
        // arithmetic on the same tables.
        EXPECT_EQ(values, expected) << "n " << c.n;
        // The kept tables hold what the last (inverse) transform leaves.
        std::vector<double> one(size_t(2 * d), 1.0);
        // The ones are just something to transform, as the tables depend on length and direction
        // and not on the data. Null pointers make the call build new tables and hand them out.
        double *out = nullptr, *ct = nullptr, *st = nullptr;
        ASSERT_EQ(QYFastFourierTransformEx(1, one.data(), &out, c.n, QY_FFT_INVERSE, QY_INPUT_COMPLEX, &ct, &st,
                                           nullptr, kOwner),
                  0);
        // memcmp compares the bits of the d doubles, so even 0.0 and -0.0 would count as
        // different.
        EXPECT_EQ(std::memcmp(cosine.cpBuf, ct, size_t(d) * 8), 0) << "n " << c.n;
        EXPECT_EQ(std::memcmp(sine.cpBuf, st, size_t(d) * 8), 0) << "n " << c.n;
    }
}

TEST_F(Fourier, BandFilterWorkedCases)
{
    // With 62 of 64 kept the cut takes frequency 0, which carries the mean, and a flat block has
    // nothing else. Truncation turns the tiny rounding residue into exact zeros.
    std::vector<int32_t> flat(64, 37);
    QYBuffer profile{reinterpret_cast<uint8_t *>(flat.data()), 256, 64, kOwner, QY_ALLOC_TRACKED};
    ASSERT_EQ(QYFourierBandFilter(1, &profile, 6, 62, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    for (int32_t v : flat)
        EXPECT_EQ(v, 0) << "the block mean goes";

    std::vector<int32_t> values = {3, -7, 11, 0, 5, 9, -2, 4};
    const std::vector<int32_t> original = values;
    QYBuffer small{reinterpret_cast<uint8_t *>(values.data()), 32, 8, kOwner, QY_ALLOC_TRACKED};
    // keep equals the block length, so g is (8 - 8 + 1) / 2 = 0 and nothing is cut. A 3 may still
    // come back as 2 when the round trip yields slightly less than 3.
    ASSERT_EQ(QYFourierBandFilter(1, &small, 3, 8, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_LE(std::abs(values[i] - original[i]), 1) << "keep >= d returns the block up to truncation";
    EXPECT_EQ(QYFourierBandFilter(1, &small, -1, 8, nullptr, nullptr, nullptr, nullptr, nullptr), QY_PARAERROR);
    EXPECT_EQ(QYFourierBandFilter(1, &small, 3, -1, nullptr, nullptr, nullptr, nullptr, nullptr), QY_PARAERROR);
    // No values at all is QY_UNUSABLE, whereas a count that exceeds the 32 bytes of the record is
    // QY_PARAERROR.
    small.iDataNumber = 0;
    EXPECT_EQ(QYFourierBandFilter(1, &small, 3, 8, nullptr, nullptr, nullptr, nullptr, nullptr), QY_UNUSABLE);
    small.iDataNumber = 9; // more values than the block holds
    EXPECT_EQ(QYFourierBandFilter(1, &small, 3, 8, nullptr, nullptr, nullptr, nullptr, nullptr), QY_PARAERROR);
    small.iDataNumber = 8;
    // An optional record with an unknown allocation mode fails the call, even though null in its
    // place is accepted.
    QYBuffer odd{nullptr, 0, 0, kOwner, 7};
    EXPECT_EQ(QYFourierBandFilter(1, &small, 3, 8, &odd, nullptr, nullptr, nullptr, nullptr), QY_UNUSABLE);

    double *blocks[5] = {};
    int32_t sizes[5] = {};
    QYFilterBlock modes[5];
    // The first two blocks are requested with mode 1 and the other three with mode 8; each entry
    // points to the place for its block and for its size.
    for (int i = 0; i < 5; ++i)
        modes[i] = {&blocks[i], &sizes[i], i < 2 ? 1 : 8};
    // The earlier calls may have changed values, so the comparison needs a fresh copy.
    values = original;
    ASSERT_EQ(QYFourierBandFilterEx(1, values.data(), 8, 3, 8, modes, kOwner), 0);
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_LE(std::abs(values[i] - original[i]), 1);
    // Sizes are in bytes: 8 complex values are 16 doubles, or 128.
    EXPECT_EQ(sizes[0], 128);
    // In mode 2 the given size is a limit, and 64 bytes hold half of the block needed.
    sizes[0] = 64;
    modes[0].mode = 2;
    EXPECT_EQ(QYFourierBandFilterEx(1, values.data(), 8, 3, 8, modes, kOwner), QY_TOOSMALL);
    modes[0].mode = 3;
    EXPECT_EQ(QYFourierBandFilterEx(1, values.data(), 8, 3, 8, modes, kOwner), QY_PARAERROR);
    EXPECT_EQ(QYFourierBandFilterEx(1, values.data(), 8, 0, 8, modes, kOwner), QY_PARAERROR);
}

} // namespace
