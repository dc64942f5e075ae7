// Object tests of the line analysis.
#include <gtest/gtest.h>

#include "analysis/formlines/object_tests.h"
#include "analysis/formlines/parameters.h"
#include "flr_fixtures.h"

namespace {

// Checks the tests that judge a whole object from its projections, line bitmaps and image strips.
// The fixture gives each test a fresh object and the 300 dpi parameters; a test then fills the
// object's buffers and sets its lengths and line counts by hand, standing in for the measuring
// steps. The functions read these fields as given, so a test must keep buffers, lengths and counts
// consistent itself. Teardown releases memory by the test owner.
class ObjectTests : public ::testing::Test {
protected:
    std::unique_ptr<FLRObject> object = std::make_unique<FLRObject>();
    FLRParameters params{};
    void SetUp() override
    {
        FLRInitObject(object.get(), flrtest::testOwner(), QY_ALLOC_TRACKED);
        FLRInitParameters(&params, 300);
    }
    void TearDown() override { QYFreeOwned(QY_POOL_FORMLINES, 0, flrtest::testOwner()); }
};

TEST_F(ObjectTests, AnglesRankByCountThenDeviation)
{
    const double angles[] = {0.5, 90.5, 0.5, 45.0};
    int32_t ranked[12] = {};
    int32_t count = 0;
    // Angles come back in thousandths of a degree, duplicates merged. 0.5 leads because it occurs
    // twice; 90.5 and 45.0 occur once each, and 90.5 goes first as it lies 0.5 from an axis
    // against 45.
    ASSERT_EQ(FLRRankAngles(angles, 4, ranked, &count), 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(ranked[0], 500);
    EXPECT_EQ(ranked[1], 90500);
    EXPECT_EQ(ranked[2], 45000);
    // With no input the ranking still yields one entry, angle 0, so a caller can read the first
    // entry without checking for an empty list.
    ASSERT_EQ(FLRRankAngles(angles, 0, ranked, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(ranked[0], 0);
}

TEST_F(ObjectTests, DenseWindowTable)
{
    struct Case {
        std::vector<int32_t> profile;
        int32_t window, result;
    } table[] = {{{0, 10, 10, 0}, 2, 1}, {{5, 5, 5, 5}, 2, 0}, {{5, 5, 5, 5}, 4, 1}, {{0, 0, 1, 99}, 1, 1}};
    // What counts is the best window's share of the whole profile: 20 of 20 in the first case, 10
    // of 20 in the second, 20 of 20 once the window spans all four bins, and 99 of 100 in the
    // last. Half is not enough.
    for (const Case &c : table) {
        flrtest::fillInts(&object->s_ProjectToHorAxis, c.profile);
        EXPECT_EQ(FLRHasDenseWindow(&object->s_ProjectToHorAxis, c.window), c.result);
    }
}

TEST_F(ObjectTests, RunAndGapWidths)
{
    flrtest::fillBytes(&object->s_BitmapOfCandidateLinePixLocation_Hor, {0, 1, 1, 0, 0, 1, 0});
    FLRRunStatistics runs{};
    FLRRunStatistics gaps{};
    FLRRunGapStatistics(&object->s_BitmapOfCandidateLinePixLocation_Hor, &runs, &gaps);
    EXPECT_EQ(runs.iMin, 1);
    EXPECT_EQ(runs.iMax, 0) << "the first width only sets the minimum";
    EXPECT_EQ(runs.iMean, 2);
    EXPECT_EQ(gaps.iMin, 1);
    EXPECT_EQ(gaps.iMax, 1) << "the trailing gap of 1 is above the maximum 0";
    EXPECT_EQ(gaps.iMean, 4) << "leading 1 + inner 2 + trailing 1";
    flrtest::fillBytes(&object->s_BitmapOfCandidateLinePixLocation_Hor, {0, 0, 0});
    // Reuses both statistics from the first call. The gap minimum going from 1 up to 3 shows that
    // the call starts them afresh instead of adding to what they held.
    FLRRunGapStatistics(&object->s_BitmapOfCandidateLinePixLocation_Hor, &runs, &gaps);
    EXPECT_EQ(gaps.iMin, 3);
    EXPECT_EQ(runs.iMax, 0);
}

// The gap is judged by comparing two strips inside it. For the filled case, rows 13 to 23, exactly
// the first strip, get ink in every second column, 30 of 60 pixels, while the second strip stays
// blank; the strips then differ.
TEST_F(ObjectTests, GapStripsOfAnEmptyAndAFilledGap)
{
    for (bool filled : {false, true}) {
        // Two horizontal bands (rows 0..2 and 53..55) with a gap of rows 3..52.
        std::vector<std::string> rows(56, std::string(60, '.'));
        for (int y : {0, 1, 2, 53, 54, 55})
            rows[size_t(y)] = std::string(60, '#');
        if (filled)
            for (int y = 13; y <= 23; ++y)
                for (int x = 0; x < 60; x += 2)
                    rows[size_t(y)][size_t(x)] = '#';
        flrtest::LabelImage label(rows, 1);
        QYElementStore bands{};
        QYElementStore gaps{};
        QYElementStoreInit(&bands, flrtest::testOwner(), QY_ALLOC_TRACKED);
        QYElementStoreInit(&gaps, flrtest::testOwner(), QY_ALLOC_TRACKED);
        int32_t status = 0;
        *QYElementStoreAppend(1, &bands, 2, 0, &status) = {0, 2, nullptr};
        QYPointNode *second = QYElementStoreAppend(1, &bands, 2, 0, &status);
        second->x = 53;
        second->y = 55;
        // A gap node holds its first row and the row after its last, here 3 and 53 for 50 rows,
        // whereas a band node holds its first and last rows, 53 and 55.
        QYPointNode *gap = QYElementStoreAppend(1, &gaps, 2, 0, &status);
        gap->x = 3;
        gap->y = 53;
        const QYRect rect{0, 59, 0, 55};
        // Starts at a nonzero value so that the 0 expected below proves the call wrote it.
        int32_t error = 5;
        EXPECT_EQ(FLRGapStripsDiffer(object.get(), &label.image, &rect, &bands, &gaps, 1, 1, &error), filled ? 1 : 0);
        EXPECT_EQ(error, 0);
        // The strips of a gap of 50 from row 3: rows 13..23 and 33..43.
        EXPECT_EQ(object->s_PartOffsets1.iDataNumber, 11);
        // Without bands the call returns 0 even for the filled gap and reports -11 through the
        // error. A result of 0 therefore means "no difference" only when the error is 0 too.
        QYElementStoreReset(&bands);
        EXPECT_EQ(FLRGapStripsDiffer(object.get(), &label.image, &rect, &bands, &gaps, 1, 1, &error), 0);
        EXPECT_EQ(error, -11);
    }
}

TEST_F(ObjectTests, EdgePeaksOfANarrowBorderedObject)
{
    object->iLengthAlongHorAxis = 20;
    object->iLengthAlongVerAxis = 100;
    std::vector<int32_t> profile(20, 10);
    // The peaks sit one bin in from either end of the 20 bins, at nearly equal height, over a base
    // of 10. Lowering the right one to 50, half the left, is enough to lose the border.
    profile[1] = 100;
    profile[18] = 99;
    flrtest::fillInts(&object->s_ProjectToHorAxis, profile);
    EXPECT_EQ(FLRHasEdgePeaks(300, &object->s_ProjectToHorAxis, &object->s_ProjectToVerAxis, object.get(), &params, 1),
              1);
    profile[18] = 50;
    flrtest::fillInts(&object->s_ProjectToHorAxis, profile);
    EXPECT_EQ(FLRHasEdgePeaks(300, &object->s_ProjectToHorAxis, &object->s_ProjectToVerAxis, object.get(), &params, 1),
              0);
    object->iLengthAlongHorAxis = 60;
    EXPECT_EQ(FLRHasEdgePeaks(300, &object->s_ProjectToHorAxis, &object->s_ProjectToVerAxis, object.get(), &params, 1),
              0)
        << "not narrow";
}

TEST_F(ObjectTests, DenseLineSetsAgainstFrames)
{
    // Four strong vertical lines of 3 bins, 8 apart: a pattern.
    std::vector<uint8_t> bits(40, 0);
    std::vector<int32_t> profile(40, 0);
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 3; ++i) {
            // Lines start at bins 0, 8, 16 and 24, so the last inked bin is 26 and the object's
            // length is set to 27. The bitmap and the profile mark the same bins.
            bits[size_t(8 * k + i)] = 1;
            profile[size_t(8 * k + i)] = 100;
        }
    flrtest::fillBytes(&object->s_BitmapOfCandidateLinePixLocation_Hor, bits);
    flrtest::fillInts(&object->s_ProjectToHorAxis, profile);
    object->iLengthAlongHorAxis = 27;
    object->iLengthAlongVerAxis = 100;
    object->iNumOfCandidateLines_ProjectToHorAxis = 4;
    object->iNumOfStrongCandidateLines_ProjectToHorAxis = 4;
    EXPECT_EQ(FLRIsDenseLineSet(object.get(), &params), 1);
    // Only the strong count changes; bitmap and profile stay. The answer turning to 0 shows that
    // the function relies on the stored count, which must be kept up to date with the buffers.
    object->iNumOfStrongCandidateLines_ProjectToHorAxis = 0;
    EXPECT_EQ(FLRIsDenseLineSet(object.get(), &params), 0);
    // Two lines 36 apart: a frame.
    std::fill(bits.begin(), bits.end(), 0);
    std::fill(profile.begin(), profile.end(), 0);
    // The distance of 36 is above the minimum line spacing of 23 that the parameter tests expect
    // at 300 dpi, while the 8 of the pattern is far below it.
    bits[1] = bits[37] = 1;
    profile[1] = profile[37] = 100;
    flrtest::fillBytes(&object->s_BitmapOfCandidateLinePixLocation_Hor, bits);
    flrtest::fillInts(&object->s_ProjectToHorAxis, profile);
    object->iLengthAlongHorAxis = 38;
    object->iNumOfCandidateLines_ProjectToHorAxis = 2;
    object->iNumOfStrongCandidateLines_ProjectToHorAxis = 2;
    EXPECT_EQ(FLRIsDenseLineSet(object.get(), &params), 0);
}

} // namespace
