// Candidate line bitmaps, their runs and gaps, and lengths along an axis.
#include <gtest/gtest.h>

#include "flr_fixtures.h"

namespace {

using flrtest::bytesOf;
using flrtest::fillBytes;
using flrtest::fillInts;

// Each test fills the object's profile or bitmap by hand and runs single steps on it, so no page
// image is needed. The buffers belong to the test owner, and TearDown frees them with the pool.
class CandidateLines : public ::testing::Test {
protected:
    std::unique_ptr<FLRObject> object = std::make_unique<FLRObject>();
    void SetUp() override { FLRInitObject(object.get(), flrtest::testOwner(), QY_ALLOC_TRACKED); }
    void TearDown() override { QYFreeOwned(QY_POOL_FORMLINES, 0, flrtest::testOwner()); }
};

TEST_F(CandidateLines, MarksBinsAboveTheThresholdWithTheirMargins)
{
    // A bin must exceed the threshold, not just reach it: with 5 the value 5 in bin 1 drops out
    // and only bin 4 marks 3 to 5. The margins are cut at the ends of the profile: in the third
    // row bin 0 has nothing before it and marks itself alone, while bin 5 marks 3 to 5.
    struct Case {
        std::vector<int32_t> profile;
        int32_t threshold, before, after;
        std::vector<uint8_t> bitmap;
    } table[] = {
        {{0, 5, 0, 0, 9, 0}, 4, 1, 1, {1, 1, 1, 1, 1, 1}},
        {{0, 5, 0, 0, 9, 0}, 5, 1, 1, {0, 0, 0, 1, 1, 1}},
        {{9, 0, 0, 0, 0, 9}, 5, 2, 0, {1, 0, 0, 1, 1, 1}},
        {{1, 1, 1}, 1, 1, 1, {0, 0, 0}},
    };
    for (const Case &c : table) {
        fillInts(&object->s_ProjectToVerAxis, c.profile);
        ASSERT_EQ(FLRMarkCandidateLinePositions(&object->s_ProjectToVerAxis,
                                                &object->s_BitmapOfCandidateLinePixLocation_Ver, c.threshold, c.before,
                                                c.after),
                  0);
        EXPECT_EQ(bytesOf(object->s_BitmapOfCandidateLinePixLocation_Ver), c.bitmap);
    }
}

TEST_F(CandidateLines, MarkingRefusesBadArguments)
{
    QYBuffer &profile = object->s_ProjectToHorAxis;
    QYBuffer &bitmap = object->s_BitmapOfCandidateLinePixLocation_Hor;
    EXPECT_EQ(FLRMarkCandidateLinePositions(nullptr, &bitmap, 0, 1, 1), -4);
    EXPECT_EQ(FLRMarkCandidateLinePositions(&profile, &bitmap, 0, -1, 1), -4);
    EXPECT_EQ(FLRMarkCandidateLinePositions(&profile, &bitmap, 0, 1, 1), -11) << "no data";
    // This has to follow the -11 check: a buffer never filled and one filled with no entries are
    // told apart, and the second gives -5.
    fillInts(&profile, {});
    EXPECT_EQ(FLRMarkCandidateLinePositions(&profile, &bitmap, 0, 1, 1), -5);
}

TEST_F(CandidateLines, RunsGapsAndStrongRuns)
{
    // The runs are bins 0 to 1, 4 and 6, with gaps of 2 and 1 bins between them. The first run
    // holds a 10 and is strong; the 8 in bin 4 stays below 9.
    fillBytes(&object->s_BitmapOfCandidateLinePixLocation_Hor, {1, 1, 0, 0, 1, 0, 1});
    fillInts(&object->s_ProjectToHorAxis, {10, 2, 0, 0, 8, 0, 50});
    object->iLengthAlongVerAxis = 10; // strong at 9
    ASSERT_EQ(FLRCountCandidateLines(object.get(), 1), 0);
    EXPECT_EQ(object->iNumOfCandidateLines_ProjectToHorAxis, 3);
    EXPECT_EQ(object->iNumOfStrongCandidateLines_ProjectToHorAxis, 1) << "the run at the last bin is never strong";
    ASSERT_EQ(FLRCandidateGapStatistics(object.get(), 1), 0);
    EXPECT_EQ(object->iMaxGapOfCandidateLines_ProjectToHorAxis, 2);
    EXPECT_EQ(object->iMinGapOfCandidateLines_ProjectToHorAxis, 1);

    // A search starts at the given bin and returns the next run with both ends inclusive. From 7,
    // one past the last bin, it finds none and reports -1 for both ends, still with the result 0.
    struct Case {
        int32_t from, start, end;
    } runs[] = {{0, 0, 1}, {2, 4, 4}, {5, 6, 6}, {7, -1, -1}};
    for (const Case &c : runs) {
        // 99 is none of the expected values, so an output left unwritten fails the comparison.
        int32_t start = 99;
        int32_t end = 99;
        ASSERT_EQ(FLRNextCandidateRun(object.get(), c.from, &start, &end, 1), 0);
        EXPECT_EQ(start, c.start) << c.from;
        EXPECT_EQ(end, c.end) << c.from;
    }
    int32_t start = 0;
    int32_t end = 0;
    EXPECT_EQ(FLRNextCandidateRun(object.get(), 0, &start, &end, 3), -4);
    EXPECT_EQ(FLRCountCandidateLines(object.get(), 0), -4);

    fillBytes(&object->s_BitmapOfCandidateLinePixLocation_Ver, {0, 0, 0, 0});
    // A leftover 5 shows that a bitmap without any run resets the statistics rather than leaving
    // the old figures.
    object->iMaxGapOfCandidateLines_ProjectToVerAxis = 5;
    ASSERT_EQ(FLRCandidateGapStatistics(object.get(), 2), 0);
    EXPECT_EQ(object->iMaxGapOfCandidateLines_ProjectToVerAxis, 0);
    EXPECT_EQ(object->iMinGapOfCandidateLines_ProjectToVerAxis, 0);
    ASSERT_EQ(FLRCountCandidateLines(object.get(), 2), 0);
    EXPECT_EQ(object->iNumOfCandidateLines_ProjectToVerAxis, 0);

    fillBytes(&object->s_BitmapOfCandidateLinePixLocation_Ver, {1, 0, 0, 0});
    ASSERT_EQ(FLRCandidateGapStatistics(object.get(), 2), 0);
    EXPECT_EQ(object->iMaxGapOfCandidateLines_ProjectToVerAxis, 3) << "the trailing gap counts to the end";
}

// The end index is inclusive, so with four bins 3 is the last one allowed and 4 is refused. A
// refused range clears nothing, not even the part of it that lies inside.
TEST_F(CandidateLines, ClearingStaysInsideTheBitmap)
{
    QYBuffer &bitmap = object->s_BitmapOfCandidateLinePixLocation_Hor;
    fillBytes(&bitmap, {1, 1, 1, 1});
    EXPECT_EQ(FLRClearCandidateRun(&bitmap, 1, 4, 0), -11);
    EXPECT_EQ(FLRClearCandidateRun(&bitmap, 2, 1, 0), -11);
    EXPECT_EQ(FLRClearCandidateRun(&bitmap, -1, 1, 0), -11);
    EXPECT_EQ(bytesOf(bitmap), (std::vector<uint8_t>{1, 1, 1, 1}));
    EXPECT_EQ(FLRClearCandidateRun(&bitmap, 1, 3, 0), 0);
    EXPECT_EQ(bytesOf(bitmap), (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(FLRClearCandidateRun(nullptr, 0, 0, 0), -4);
}

TEST_F(CandidateLines, CopyKeepsTheRawProfile)
{
    fillInts(&object->s_ProjectToVerAxis, {4, 5, 6});
    ASSERT_EQ(FLRCopyProjection(object.get(), 2), 0);
    // iDataNumber counts the 32-bit entries, not their bytes.
    ASSERT_EQ(object->s_ProjectToVerAxisCopy.iDataNumber, 3);
    const auto *copy = reinterpret_cast<const int32_t *>(object->s_ProjectToVerAxisCopy.cpBuf);
    EXPECT_EQ(copy[0], 4);
    EXPECT_EQ(copy[2], 6);
    // The copy needs storage of its own, or later changes to the working profile would reach it
    // too.
    EXPECT_NE(object->s_ProjectToVerAxisCopy.cpBuf, object->s_ProjectToVerAxis.cpBuf);
    EXPECT_EQ(FLRCopyProjection(object.get(), 5), -4);
}

TEST_F(CandidateLines, LengthAlongAnAxisBridgesSingleHolesAndCorrectsTheSkew)
{
    // Bins 1 to 4 count as 4 because the single hole at 3 is bridged; the two empty bins at 5 and
    // 6 end the stretch, so bin 7 is left out. Angles are in thousandths of a degree: at 30
    // degrees 4 / cos 30 is 4.6, rounded to 5, and 150 degrees gives the same. At 90 degrees the
    // length stays 4, as the skew is taken from the nearer axis.
    struct Case {
        std::vector<int32_t> profile;
        int32_t angle, length;
    } table[] = {
        {{0, 3, 3, 0, 3, 0, 0, 3}, 0, 4},
        {{0, 3, 3, 0, 3, 0, 0, 3}, 30000, 5},
        {{0, 3, 3, 0, 3, 0, 0, 3}, 150000, 5},
        {{0, 3, 3, 0, 3, 0, 0, 3}, 90000, 4},
        {{2, 2, 2, 0}, 0, 3},
    };
    for (const Case &c : table) {
        fillInts(&object->s_ProjectToHorAxis, c.profile);
        EXPECT_EQ(FLRLengthAlongAxis(object.get(), 1, c.angle), c.length) << c.angle;
        // The length is stored in the object as well as returned, and each call replaces the one
        // before.
        EXPECT_EQ(object->iLengthAlongHorAxis, c.length);
    }
    fillInts(&object->s_ProjectToVerAxis, {0, 0});
    object->iLengthAlongVerAxis = 0;
    EXPECT_EQ(FLRLengthAlongAxis(object.get(), 2, 0), 0);
}

} // namespace
