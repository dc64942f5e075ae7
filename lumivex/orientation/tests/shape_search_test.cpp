// Template search by magnitudes and start-point alignment.
#include "orientation/shape_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "primitives/processor_kernels.h"

namespace {

// Copies the given magnitudes to the front of iFourier and derives dFourierEnergy from the
// finished array, so the two agree. The residual tests depend on that, because the energy enters
// the residual. The list must not hold more values than iFourier has entries.
AOShapeTemplate withFourier(std::initializer_list<int32_t> values)
{
    // The value-initialisation matters: the energy loop reads the whole array, including entries
    // the list did not set.
    AOShapeTemplate t{};
    int k = 0;
    for (int32_t v : values)
        t.iFourier[k++] = v;
    for (int32_t v : t.iFourier)
        t.dFourierEnergy += double(v) * v;
    return t;
}

TEST(ShapeSearch, ResidualIsTheDistanceFromTheCandidatesLine)
{
    const AOShapeTemplate candidate = withFourier({10000, 1000});
    // A template on the candidate's line has residual 0, whatever its length.
    const AOShapeTemplate templates[3] = {withFourier({10000, 0, 500}), withFourier({5000, 500}),
                                          withFourier({10000, 1000})};
    AOBestTemplate best{};
    // Template 1 is half the candidate: energy 25250000, dot product 50500000, candidate energy
    // 101000000, so the residual is 25250000 - 50500000² / 101000000 = 0. Template 2 also gives 0,
    // and the lower index is kept.
    EXPECT_EQ(AOBestTemplateByResidual(templates, 3, candidate, &best), 1) << "the first of equal residuals";
    EXPECT_DOUBLE_EQ(best.residual, 0.0);
    EXPECT_EQ(AOBestTemplateByResidual(templates, 1, candidate, &best), 0);
    // Template 0 has energy 100250000 and dot product 1e8 with the candidate, so about 1240099.01
    // remains off the line.
    const double energy = 10000.0 * 10000 + 500.0 * 500;
    EXPECT_NEAR(best.residual, energy - 1e8 * 1e8 / (1e8 + 1e6), 1e-3);
    // An empty class must also overwrite the result, since best still holds the residual of the
    // call before.
    EXPECT_EQ(AOBestTemplateByResidual(templates, 0, candidate, &best), -1);
    EXPECT_EQ(best.residual, AO_NO_RESIDUAL);
}

// The processor's fast build and the portable one pick the same template
// with the same residual, on seeded classes of magnitudes up to the
// normalised 10000 and beyond it, where the dot products wrap, with equal
// templates among them.
TEST(ShapeSearch, BothBuildsOfTheResidualSearchAgree)
{
    // The fixed seed gives the same classes on every run, so the round number in the trace is
    // enough to reproduce a failure.
    uint32_t state = 77;
    const auto next = [&state](uint32_t n) {
        state = state * 1664525u + 1013904223u;
        // The lowest bits of such a generator repeat after a short period, so four are dropped
        // before the modulo. The result lies in 0..n-1, and n must not be 0.
        return int32_t((state >> 4) % n);
    };
    for (int32_t round = 0; round < 200; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        // Rounds 3, 7, 11 and so on draw magnitudes up to 1999999, the others 0 to 10000.
        const uint32_t top = round % 4 == 3 ? 2000000 : 10001;
        std::vector<AOShapeTemplate> templates(size_t(1 + next(120)));
        for (AOShapeTemplate &t : templates) {
            for (int32_t &v : t.iFourier)
                v = next(top);
            // The squares are formed in double: 1999999² is about 4e12, too large for 32 bits.
            t.dFourierEnergy = 0;
            for (int32_t v : t.iFourier)
                t.dFourierEnergy += double(v) * v;
        }
        // The copy makes a tie that only the order can settle. If the draw gives place 0, the
        // template is copied onto itself and the round has no forced duplicate.
        templates[size_t(next(uint32_t(templates.size())))] = templates[0];
        AOShapeTemplate candidate{};
        for (int32_t &v : candidate.iFourier)
            v = next(top);
        AOBestTemplate fast{}, portable{};
        const int32_t count = int32_t(templates.size());
        const int32_t fastIndex = AOBestTemplateByResidual(templates.data(), count, candidate, &fast);
        // The switch stays in force for later calls, so it is set back straight after the portable
        // search; otherwise the next round would compare the portable build with itself.
        lvprim::usePortableKernels(true);
        const int32_t portableIndex = AOBestTemplateByResidual(templates.data(), count, candidate, &portable);
        lvprim::usePortableKernels(false);
        EXPECT_EQ(fastIndex, portableIndex);
        EXPECT_EQ(fast.index, portable.index);
        // Equality is exact on purpose: a tolerance would hide a different rounding, which could
        // change the winner in a close class.
        EXPECT_EQ(fast.residual, portable.residual);
    }
}

// Every class length around the four templates the vector build takes at
// once, the best template (and an equal one after it) at every place, and
// a class read to its last word only (a read past it is an overflow the
// sanitiser reports): the vector build and the portable one give the same
// index and residual, the first of equals.
TEST(ShapeSearch, BothBuildsAgreeAtEveryClassLengthAndPlace)
{
    const AOShapeTemplate candidate = withFourier({9000, 3000, 500});
    // Lengths 0 to 13 cover up to three full groups of four with each possible remainder. The max
    // lets the empty class run once too.
    for (int32_t count = 0; count <= 13; ++count)
        for (int32_t best = 0; best < std::max(count, 1); ++best) {
            auto templates = std::make_unique<AOShapeTemplate[]>(size_t(count));
            // The fillers are dominated by their second magnitude, 7000, so none is proportional
            // to the candidate and their residuals stay above 0.
            for (int32_t t = 0; t < count; ++t)
                templates[size_t(t)] = withFourier({1000 + 50 * t, 7000, 300 * t});
            if (count > 0) {
                templates[size_t(best)] = withFourier({9000, 3000, 500});
                // Two places on, the equal template falls in the same group of four (places 0 and
                // 2) or in the next one (2 and 4), so ties are tested within and across groups.
                if (best + 2 < count)
                    templates[size_t(best + 2)] = templates[size_t(best)];
            }
            AOBestTemplate fast{}, portable{};
            const int32_t fastIndex = AOBestTemplateByResidual(templates.get(), count, candidate, &fast);
            lvprim::usePortableKernels(true);
            const int32_t portableIndex = AOBestTemplateByResidual(templates.get(), count, candidate, &portable);
            lvprim::usePortableKernels(false);
            EXPECT_EQ(fastIndex, count > 0 ? best : -1) << "count " << count << " best " << best;
            EXPECT_EQ(portableIndex, fastIndex) << "count " << count << " best " << best;
            EXPECT_EQ(fast.residual, portable.residual) << "count " << count << " best " << best;
        }
}

TEST(ShapeSearch, NearestListKeepsTheFirstOfEqualDistances)
{
    const AOShapeTemplate candidate = withFourier({10000});
    const AOShapeTemplate templates[4] = {withFourier({10005}), withFourier({10003}), withFourier({9997}),
                                          withFourier({10001})};
    AONearestPair list[3];
    int32_t count = -1;
    EXPECT_EQ(AONearestTemplates(templates, 4, candidate, list, 3, &count), 3);
    // The list is not initialised, so the test stops here rather than read entries that were not
    // written.
    ASSERT_EQ(count, 3);
    // The distances are 5, 3, 3 and 1. Template 0 drops out of the three places, and 1 stays ahead
    // of 2 at distance 3.
    const AONearestPair want[3] = {{3, 1}, {1, 3}, {2, 3}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i].index, want[i].index) << i;
        EXPECT_EQ(list[i].distance, want[i].distance) << i;
    }
    EXPECT_EQ(AONearestTemplates(templates, 1, candidate, list, 3, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(AONearestTemplates(templates, 0, candidate, list, 3, &count), -1);
    EXPECT_EQ(count, 0);
}

TEST(ShapeSearch, AlignmentFindsTheShiftOfTheStartSample)
{
    AOShapeTemplate shape{}, candidate{};
    // The first 20 samples fall from 128 to 71 and the rest stay within 40 to 62, so only one
    // shift lines up the ramp.
    for (int j = 0; j < 128; ++j)
        shape.ucDistanceSignature[j] = uint8_t(j < 20 ? 128 - 3 * j : 40 + (j * 7) % 23); // no symmetry
    for (int shift : {0, 10, 127}) {
        // With shift 10 the shape's sample 0 lands at candidate sample 10, so the expected answer
        // is where the shape's start lies in the candidate.
        for (int j = 0; j < 128; ++j)
            candidate.ucDistanceSignature[(j + shift) % 128] = shape.ucDistanceSignature[j];
        EXPECT_EQ(AOAlignDistanceSignature(shape, candidate), shift);
    }
    EXPECT_EQ(AOAlignDistanceSignature(AOShapeTemplate{}, candidate), 0) << "all correlations 0";
}

TEST(ShapeSearch, RefinementScoresAWindowAroundTheApproximateStart)
{
    AOShapeTemplate shape{};
    for (int j = 0; j < 128; ++j)
        shape.ucDistanceSignature[j] = uint8_t(j == 0 ? 128 : 20);
    std::vector<double> d;
    QYSignal signal{};
    // Sets the buffer pointer again on each call, because assign may move the vector's storage.
    // The signal only borrows d, and iDataNumber counts samples, not bytes.
    const auto use = [&](int32_t n, int32_t peakAt) {
        // The factor 128 / 64 also turns this 10 into 20, the key's value away from its peak.
        d.assign(size_t(n), 10.0);
        d[size_t(peakAt)] = 64.0; // peak 64 is scaled to the key's 128
        signal.cpBuf = reinterpret_cast<uint8_t *>(d.data());
        signal.iDataNumber = n;
    };
    use(127, 50);
    EXPECT_EQ(AORefineStartPoint(signal, shape, 7), 7) << "below 128 points nothing is scored";
    use(128, 4);
    EXPECT_EQ(AORefineStartPoint(signal, shape, 5), 4);
    EXPECT_EQ(AORefineStartPoint(signal, shape, 0), 127) << "only s0-1 and s0 are scored, modulo n";
    use(512, 203); // c = 4: positions 196..203 are scored around 200
    // 203 is the last position of the window, so this fails if the upper end is cut by one.
    EXPECT_EQ(AORefineStartPoint(signal, shape, 200), 203);
    EXPECT_EQ(AORefineStartPoint(signal, shape, 210), 206) << "peak out of reach: the nearest score wins first";
    std::vector<int32_t> di(512, 10);
    di[203] = 64;
    // The integer signal has the same shape and peak as the double one above, so both entry points
    // must return 203.
    QYIntSignal ints{reinterpret_cast<uint8_t *>(di.data()), 0, 512, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(AORefineStartPointInt(ints, shape, 200), 203);
}

} // namespace
