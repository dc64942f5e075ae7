// The segment store of a band and the per-segment tests.
#include <gtest/gtest.h>

#include "analysis/formlines/parameters.h"
#include "analysis/formlines/segments.h"
#include "flr_fixtures.h"

namespace {

// Checks the store that holds a band's line segments, then the tests that judge one segment by its
// thickness and its neighbours. The store tests take an empty store from the helper here, append
// records to its first chunk and have FLRBuildSegmentLists thread them into lists by class;
// sorting and the coverage check work on those lists, so they must come after it. The segment
// tests at the end pass run rows directly, as first and last ink row per position, and need no
// lists.
std::unique_ptr<FLRCandidateLines> freshLines()
{
    auto lines = std::make_unique<FLRCandidateLines>();
    FLRLinkSegmentChunk(lines->s_FirstChunk.records, flr::kChunkRecords);
    FLRResetSegmentChunks(lines.get());
    return lines;
}

// Takes the next record of the first chunk and marks it in use. The pointer stays good for the
// whole test because the record lives inside the chunk. There is no check for a full chunk, so a
// test must stay within its 100 records.
FLRLineSegment *add(FLRCandidateLines &lines, uint8_t cls, int32_t length)
{
    FLRLineSegment &s = lines.s_FirstChunk.records[lines.s_FirstChunk.iCount++];
    s.iInUse = 1;
    s.ucClass = cls;
    s.iLength = length;
    return &s;
}

TEST(SegmentStore, ChunksAreChainedBothWaysAndSurviveAReset)
{
    auto lines = freshLines();
    FLRLineSegment *r = lines->s_FirstChunk.records;
    EXPECT_EQ(r[0].sp_PrevAlong, nullptr);
    EXPECT_EQ(r[0].sp_NextAlong, &r[1]);
    EXPECT_EQ(r[57].sp_PrevAlong, &r[56]);
    EXPECT_EQ(r[99].sp_NextAlong, nullptr);
    // Dirties one record, so that the reset has a length and flags to clear while the links
    // between records must stay.
    add(*lines, 4, 12)->usFlags = 0x83;
    FLRResetSegmentChunks(lines.get());
    EXPECT_EQ(lines->s_FirstChunk.iCount, 0);
    EXPECT_EQ(r[0].iLength, 0);
    EXPECT_EQ(r[0].usFlags, 0);
    EXPECT_EQ(r[0].sp_NextAlong, &r[1]);
    EXPECT_EQ(lines->sp_CurrentChunk, &lines->s_FirstChunk);
}

TEST(SegmentStore, ClassListsAndTheirOrder)
{
    auto lines = freshLines();
    // With no segment in the store there is nothing to list, and the call answers -5.
    EXPECT_EQ(FLRBuildSegmentLists(lines.get()), -5);
    FLRLineSegment *normal = add(*lines, 4, 1);
    FLRLineSegment *thick = add(*lines, 64, 1);
    FLRLineSegment *over = add(*lines, 128, 1);
    // Class 0 belongs to no list. It stands between two normal segments, whose link must skip it
    // as well as the thick ones.
    add(*lines, 0, 1);
    FLRLineSegment *second = add(*lines, 32, 1);
    ASSERT_EQ(FLRBuildSegmentLists(lines.get()), 0);
    EXPECT_EQ(lines->sp_NormalHead, normal);
    EXPECT_EQ(normal->sp_Next, second);
    EXPECT_EQ(second->sp_Next, nullptr);
    EXPECT_EQ(lines->sp_ThickHead, thick);
    EXPECT_EQ(thick->sp_Next, nullptr);
    EXPECT_EQ(lines->sp_OverThickHead, over);
    EXPECT_EQ(lines->sp_NormalCursor, normal);
}

TEST(SegmentStore, SortsLongestFirstWithLaterEqualsAhead)
{
    auto lines = freshLines();
    FLRLineSegment *a = add(*lines, 4, 5);
    FLRLineSegment *b = add(*lines, 4, 9);
    FLRLineSegment *c = add(*lines, 8, 5);
    FLRLineSegment *d = add(*lines, 16, 7);
    // The sort follows the sp_Next links, which exist only once the lists are built. Classes 4, 8
    // and 16 all land in the normal list.
    ASSERT_EQ(FLRBuildSegmentLists(lines.get()), 0);
    ASSERT_EQ(FLRSortSegmentsByLength(&lines->sp_NormalHead, &lines->sp_NormalCursor), 0);
    std::vector<FLRLineSegment *> order;
    for (FLRLineSegment *s = lines->sp_NormalHead; s; s = s->sp_Next)
        order.push_back(s);
    // The lengths are 5, 9, 5 and 7 for a to d. Between the two of length 5, c was added later and
    // comes first.
    EXPECT_EQ(order, (std::vector<FLRLineSegment *>{b, d, c, a}));
    EXPECT_EQ(lines->sp_NormalCursor, b);
    // An empty list is a null head, reported as -5; the head and cursor pointers themselves must
    // still be given.
    FLRLineSegment *empty = nullptr;
    FLRLineSegment *cursor = nullptr;
    EXPECT_EQ(FLRSortSegmentsByLength(&empty, &cursor), -5);
}

// Positions 0..99; the removal may go on over positions beyond the
// accepted segments (under the glyphs on the line), which count as
// covered.
TEST(SegmentStore, CoverageOfTheFirstPass)
{
    // What counts is how far the line reaches, not the sum of its pieces: 0 to 30 with 70 to 99 is
    // only 61 positions but spans the band and is kept. From one end, reaching 67 of 100 positions
    // is enough (0 to 66) and 66 is not (0 to 65, or 34 to 99). The second pass keeps even 31.
    struct Case {
        std::vector<std::pair<int, int>> accepted;
        uint16_t pass;
        bool kept;
        // The default range ends before it starts, so the loop that sets the flags does nothing.
        std::pair<int, int> continued = {1, 0};
    } table[] = {
        {{{0, 30}, {70, 99}}, 1, true},   {{{0, 30}}, 1, false},           {{{0, 30}}, 2, true},
        {{{0, 30}}, 1, true, {31, 66}},   {{{0, 30}}, 1, false, {31, 65}}, {{{70, 99}}, 1, true, {18, 69}},
        {{{70, 99}}, 1, false, {34, 69}},
    };
    for (const Case &c : table) {
        auto lines = freshLines();
        lines->sPass = c.pass;
        lines->iFirstPosition = 0;
        lines->iLastPosition = 99;
        lines->iNumOfPositions = 100;
        std::vector<uint8_t> continued(100, 0);
        for (int i = c.continued.first; i <= c.continued.second; ++i)
            continued[size_t(i)] = 1;
        for (auto [start, end] : c.accepted) {
            FLRLineSegment *s = add(*lines, 4, end - start + 1);
            s->iStart = start;
            s->iEnd = end;
            // Both flags are set at the start, so the test can see that a failed check takes away
            // the removal flag alone.
            s->usFlags = flr::kSegRemove | flr::kSegShortKept;
        }
        ASSERT_EQ(FLRBuildSegmentLists(lines.get()), 0);
        // The call returns 0 whether the line is kept or not; the verdict is in the segments'
        // flags.
        EXPECT_EQ(FLRCheckHorizontalCoverage(lines.get(), continued.data()), 0);
        for (FLRLineSegment *s = lines->sp_NormalHead; s; s = s->sp_Next) {
            EXPECT_EQ((s->usFlags & flr::kSegRemove) != 0, c.kept);
            EXPECT_TRUE(s->usFlags & flr::kSegShortKept);
        }
    }
}

TEST(SegmentTests, ThicknessStatisticsTrimTheEnds)
{
    // In the second case two values go from each end. The six left add up to 20, and 20 / 6 gives
    // 3 in whole numbers; with the ends included the mean would be 56 / 10 = 5.
    struct Case {
        std::vector<int32_t> thickness;
        int32_t low, high, mean;
    } table[] = {
        {std::vector<int32_t>(10, 3), 3, 3, 3},
        // trimmed to 2,2,2,2,6,6 : q = 2
        {{9, 9, 2, 2, 2, 2, 6, 6, 9, 9}, 2, 6, 3},
        {{4, 4, 4}, 4, 4, 4},
    };
    for (const Case &c : table) {
        auto lines = freshLines();
        const int32_t n = static_cast<int32_t>(c.thickness.size());
        // Three arrays of n in one block: the first rows, then the last rows from index n; the
        // third part stays zero here. A thickness of 9 is written as rows 5 to 13, both included.
        std::vector<int32_t> runs(size_t(n) * 3);
        for (int32_t i = 0; i < n; ++i) {
            runs[size_t(i)] = 5;
            runs[size_t(n + i)] = 5 + c.thickness[size_t(i)] - 1;
        }
        lines->ip_RunRows = runs.data();
        lines->iNumOfPositions = n;
        // Segment positions count from the band's first position, so start 100 must read index 0
        // of the runs.
        lines->iFirstPosition = 100;
        FLRLineSegment s{};
        s.iStart = 100;
        s.iEnd = 100 + n - 1;
        s.iLength = n;
        ASSERT_EQ(FLRSegmentThicknessStatistics(lines.get(), &s), 0);
        EXPECT_EQ(s.iThicknessLow, c.low);
        EXPECT_EQ(s.iThicknessHigh, c.high);
        EXPECT_EQ(s.iThicknessMean, c.mean);
    }
}

TEST(SegmentTests, RegularThicknessByAngleAndSpread)
{
    // At angle 0 a single 9 is tolerated when the other five agree, but not once a 4 stands among
    // them. A steady change between 3 and 4 is regular at both angles, until a 12 ends it.
    struct Case {
        std::vector<int32_t> thickness;
        int32_t angle;
        int32_t regular;
    } table[] = {
        {{3, 3, 4, 3, 3, 9}, 0, 0},           {{3, 3, 3, 3, 3, 9}, 0, 1},       {{3, 3, 3, 3, 3, 3}, 30000, 1},
        {{3, 4, 3, 4, 3, 4, 3, 4}, 30000, 1}, {{3, 4, 3, 4, 3, 4, 3, 4}, 0, 1}, {{3, 4, 3, 4, 3, 4, 3, 12}, 30000, 0},
    };
    for (const Case &c : table) {
        std::vector<int32_t> starts(c.thickness.size(), 0);
        std::vector<int32_t> ends;
        // Runs start at row 0 and include their last row, so a thickness g ends at row g - 1.
        for (int32_t g : c.thickness)
            ends.push_back(g - 1);
        EXPECT_EQ(
            FLRIsRegularThickness(300, c.angle, starts.data(), ends.data(), static_cast<int32_t>(c.thickness.size())),
            c.regular)
            << c.angle << " " << ::testing::PrintToString(c.thickness);
    }
}

TEST(SegmentTests, TouchesMarkedLinesAtBothEnds)
{
    FLRParameters params;
    FLRInitParameters(&params, 300);
    params.iMainThicknessHigh = 2;
    // A mark on one side only is not enough. In the last drawing the marks stand above the first
    // column and below the last one, not beside the ends, and still count.
    struct Case {
        std::vector<std::string> rows;
        int32_t touches;
    } table[] = {
        {{"..........", ".R######K.", ".R######R.", ".........."}, 1},
        {{"..........", ".R######..", ".R######..", ".........."}, 0},
        {{"..R.......", "..######..", "..######..", ".......K.."}, 1},
    };
    for (const Case &c : table) {
        flrtest::LabelImage label(c.rows, 1);
        // The segment is columns 2..7 with runs over rows 1..2.
        std::vector<int32_t> starts(6, 1);
        std::vector<int32_t> ends(6, 2);
        // The mask 0x60 is 64 + 32, so removed and kept line pixels both serve as marks.
        EXPECT_EQ(FLRTouchesMarkedLines(&label.image, 0, &params, 2, 7, starts.data(), ends.data(), 6, 0x60, 1),
                  c.touches);
    }
}

} // namespace
