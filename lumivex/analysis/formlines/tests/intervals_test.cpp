// Interval lists and the empty spans of a table.
#include <gtest/gtest.h>

#include "analysis/formlines/empty_spans.h"
#include "analysis/formlines/intervals.h"
#include "analysis/formlines/parameters.h"
#include "flr_fixtures.h"

namespace {

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

// Copies the x and y of each node in list order, from pHead until a null link, so the comparisons
// below also check the order of the intervals. An empty store gives an empty vector.
Pairs listOf(const QYElementStore &store)
{
    Pairs out;
    for (const QYPointNode *n = store.pHead; n; n = n->next)
        out.emplace_back(n->x, n->y);
    return out;
}

// The stores, the object and the buffers that tests declare locally all carry testOwner(), and no
// test frees anything itself. A new test must give its own stores and buffers the same owner, or
// TearDown will not reach their blocks.
class Intervals : public ::testing::Test {
protected:
    QYElementStore a{}, b{}, out{};
    std::unique_ptr<FLRObject> object = std::make_unique<FLRObject>();
    void SetUp() override
    {
        for (QYElementStore *s : {&a, &b, &out})
            QYElementStoreInit(s, flrtest::testOwner(), QY_ALLOC_TRACKED);
        FLRInitObject(object.get(), flrtest::testOwner(), QY_ALLOC_TRACKED);
    }
    void TearDown() override { QYFreeOwned(QY_POOL_FORMLINES, 0, flrtest::testOwner()); }
    // Appends after whatever the store already holds, so a store used again in a loop has to be
    // reset first, or the intervals of the previous case stay in front.
    void fill(QYElementStore *s, const Pairs &pairs)
    {
        for (auto [x, y] : pairs) {
            QYPointNode *n = QYElementStoreAppend(1, s, 2, 0, nullptr);
            n->x = x;
            n->y = y;
        }
    }
    // Both ends of a pair are inclusive: {10, 12} sets the bytes of rows 10, 11 and 12. The line
    // count is the number of pairs, not of rows set, and each pair must lie below `height`.
    void bands(const Pairs &rows, int32_t height)
    {
        std::vector<uint8_t> bits(size_t(height), 0);
        for (auto [from, to] : rows)
            for (int32_t r = from; r <= to; ++r)
                bits[size_t(r)] = 1;
        flrtest::fillBytes(&object->s_BitmapOfCandidateLinePixLocation_Ver, bits);
        object->iNumOfCandidateLines_ProjectToVerAxis = int32_t(rows.size());
    }
};

TEST_F(Intervals, BandsAndGapsOfATable)
{
    // The order is first and last column, then first and last row, all inclusive; the last gap of
    // the first case therefore ends at 99.
    const QYRect rect{0, 49, 0, 99};
    struct Case {
        Pairs bands, gaps;
    } table[] = {
        {{{10, 12}, {50, 53}}, {{0, 9}, {13, 49}, {54, 99}}},
        {{{0, 2}, {97, 99}}, {{3, 96}}},
    };
    // Gaps are what the bands leave of the rect's rows. In the second case the bands touch rows 0
    // and 99, so no empty gap is listed at either end.
    for (const Case &c : table) {
        bands(c.bands, 100);
        ASSERT_EQ(FLRListBandsAndGaps(object.get(), &rect, &a, &b, 1), 0);
        EXPECT_EQ(listOf(a), c.bands);
        EXPECT_EQ(listOf(b), c.gaps);
    }
    // The bytes of the last case still mark its bands, so it is the zero count that brings -5 in
    // direction 1. Direction 2 accepts the same object and lists no gaps.
    object->iNumOfCandidateLines_ProjectToVerAxis = 0;
    EXPECT_EQ(FLRListBandsAndGaps(object.get(), &rect, &a, &b, 1), -5);
    EXPECT_EQ(FLRListBandsAndGaps(object.get(), &rect, &a, &b, 2), 0);
    EXPECT_TRUE(listOf(b).empty());
    // The only band begins at row 60, past the last row (50) of the rect below.
    bands({{60, 62}}, 100);
    const QYRect above{0, 49, 0, 50};
    EXPECT_EQ(FLRListBandsAndGaps(object.get(), &above, &a, &b, 1), -11);
    EXPECT_EQ(FLRListBandsAndGaps(object.get(), &above, &a, &b, 7), -4);
}

TEST_F(Intervals, RunsOverlapsAndZeroCounters)
{
    const uint8_t pixels[] = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    // A run takes in the ink pixel that ends it: index 3 closes 100..103, and the next run starts
    // at 104. The limit is compared with last minus first, so 103 - 100 = 3 passes a limit of 3,
    // while 109 - 104 = 5 fails a limit of 6.
    ASSERT_EQ(FLRCollectRuns(100, pixels, 10, 1, 1, 2, 3, &a), 0);
    EXPECT_EQ(listOf(a), (Pairs{{100, 103}, {104, 109}}));
    QYElementStoreReset(&a);
    ASSERT_EQ(FLRCollectRuns(100, pixels, 10, 1, 1, 2, 6, &a), 0);
    EXPECT_TRUE(listOf(a).empty());
    EXPECT_EQ(FLRCollectRuns(100, pixels, 10, 1, 1, 3, 6, &a), -4);

    fill(&a, {{0, 10}, {20, 30}});
    fill(&b, {{5, 25}});
    ASSERT_EQ(FLRIntersectIntervals(&a, &b, &out), 0);
    EXPECT_EQ(listOf(out), (Pairs{{5, 10}, {20, 25}}));

    // Only a counter of exactly 0 belongs to a run: the -1 at index 4 splits 13 from 15 just as
    // the 3 splits 11 from 13. A run still open at the last counter is closed there.
    struct Case {
        std::vector<int16_t> counters;
        int32_t origin;
        Pairs runs;
    } table[] = {
        {{0, 0, 3, 0, -1, 0}, 10, {{10, 11}, {13, 13}, {15, 15}}}, {{5, 0}, 0, {{1, 1}}}, {{0, 5}, 0, {{0, 0}}}};
    for (const Case &c : table) {
        QYBuffer counters{};
        QYSetBufferOwner(&counters, flrtest::testOwner(), QY_ALLOC_TRACKED);
        ASSERT_EQ(FLREnsureBuffer(&counters, c.counters.size() * 2), 0);
        std::memcpy(counters.cpBuf, c.counters.data(), c.counters.size() * 2);
        // Counts the 16-bit counters, not their bytes.
        counters.iDataNumber = int32_t(c.counters.size());
        ASSERT_EQ(FLRZeroCountRuns(&out, c.origin, &counters), 0);
        EXPECT_EQ(listOf(out), c.runs);
    }
}

TEST_F(Intervals, GapSamplesFollowTheBands)
{
    FLRParameters params;
    FLRInitParameters(&params, 300);
    params.iDefaultLineLength = 5;
    const FLRLineRequest request{3, -1};
    // Rows 10..109; the sample rows are found by the runs they collect: each
    // row r carries ink at column r so a row's runs tell which row it was.
    std::vector<std::string> rows(120, std::string(120, '.'));
    for (int r = 0; r < 120; ++r)
        rows[size_t(r)][size_t(r)] = '#';
    flrtest::LabelImage label(rows, 1);
    QYBitmap sheared{};
    // The bitmap takes over the image's pointer to the pixels held by `label`, so `label` has to
    // outlive it.
    sheared.qy_s_Image = label.image;
    const QYRect rect{0, 119, 10, 109};
    struct Case {
        Pairs bands;
        int32_t first, second; // -1: no sample
    } table[] = {
        {{{70, 72}}, 30, 50},
        {{{30, 32}}, 57, 83},
        {{{20, 21}, {31, 32}, {42, 43}, {63, 64}}, -1, -1}, // gaps 10, 10, 20
    };
    // The expected rows lie at one and two thirds of the widest gap, in whole numbers. Band
    // 70..72: 70 - 10 = 60, giving 10 + 20 and 10 + 40. Band 30..32: 109 - 32 = 77, giving 32 + 25
    // and 32 + 51.
    for (const Case &c : table) {
        QYElementStoreReset(&a);
        QYElementStoreReset(&b);
        QYElementStoreReset(&out);
        fill(&out, c.bands);
        ASSERT_EQ(FLRSampleGapRuns(&sheared, &rect, &out, 1, &params, &request, 1, &a, &b), 0);
        if (c.first < 0) {
            EXPECT_TRUE(listOf(a).empty());
            continue;
        }
        // Stops the test before front() is called on an empty vector, which would be undefined.
        ASSERT_FALSE(listOf(a).empty());
        // The first run of row r ends on its ink pixel at column r, so the run's end is the row
        // number.
        EXPECT_EQ(listOf(a).front().second, c.first);
        EXPECT_EQ(listOf(b).front().second, c.second);
    }
}

TEST_F(Intervals, SolidSpansAndEmptyGaps)
{
    // Two full-width lines (rows 2 and 8); text in columns 0..9 between them.
    std::vector<std::string> rows(11, std::string(30, '.'));
    rows[2] = rows[8] = std::string(30, '#');
    rows[5].replace(2, 6, "######");
    flrtest::LabelImage label(rows, 1);
    QYBitmap sheared{};
    sheared.qy_s_Image = label.image;
    fill(&a, {{0, 29}});
    fill(&b, {{2, 2}, {8, 8}});
    ASSERT_EQ(FLRKeepSolidSpans(&sheared, 1, &a, &b, &out, 1), 0);
    EXPECT_EQ(listOf(out), (Pairs{{0, 29}}));
    QYElementStore gaps{};
    QYElementStoreInit(&gaps, flrtest::testOwner(), QY_ALLOC_TRACKED);
    // The rows outside the two lines. Row 5 alone has ink in them, at columns 2..7, which splits
    // the span into 0..1 and 8..29.
    fill(&gaps, {{0, 1}, {3, 7}, {9, 10}});
    QYBuffer counters{};
    QYSetBufferOwner(&counters, flrtest::testOwner(), QY_ALLOC_TRACKED);
    const QYRect rect{0, 29, 0, 10};
    ASSERT_EQ(FLREmptySpansOfGaps(&sheared, &rect, &gaps, &out, &counters, 1, 1), 0);
    EXPECT_EQ(listOf(out), (Pairs{{0, 1}, {8, 29}}));
    // Nothing but the allocation mode differs from the call that has just succeeded.
    counters.iAllocMode = 5;
    EXPECT_EQ(FLREmptySpansOfGaps(&sheared, &rect, &gaps, &out, &counters, 1, 1), -11);
}

// A band's margin rows hold, beside its line, what lies flat on it (a
// glyph's foot, a stroke at the foot of a Hangul syllable): the gaps do not
// see it, and the positions where the band holds more ink across than most
// of the span do leave the span, with those within the line's thickness of
// them (a shape's tip may run on inside the line there). A line thicker
// everywhere keeps its span.
TEST_F(Intervals, SpansWhereEachBandHoldsItsLineAlone)
{
    const struct Case {
        const char *name;
        std::vector<std::pair<int, std::string>> ink; // row, text from column 0
        Pairs spans;
    } table[] = {
        {"a flat stroke on the line",
         {{5, std::string(40, '#')}, {4, std::string(10, '.') + std::string(10, '#')}},
         {{0, 8}, {21, 39}}},
        {"a foot under it at one end", {{5, std::string(40, '#')}, {6, std::string(36, '.') + "####"}}, {{0, 34}}},
        {"a line two rows thick", {{4, std::string(40, '#')}, {5, std::string(40, '#')}}, {{0, 39}}},
    };
    // In the first case columns 10..19 hold two ink pixels where most hold one; with a line one
    // row thick, a neighbour on each side goes too, so 9..20 leave the span. In the second, 36..39
    // take 35 with them. In the third every column holds two, so none stands out.
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> rows(11, std::string(40, '.'));
        for (const auto &[y, text] : c.ink)
            for (size_t x = 0; x < text.size(); ++x)
                if (text[x] == '#')
                    rows[size_t(y)][x] = '#';
        flrtest::LabelImage label(rows, 1);
        QYBitmap sheared{};
        sheared.qy_s_Image = label.image;
        QYElementStoreReset(&out);
        QYElementStoreReset(&b);
        fill(&out, {{0, 39}});
        fill(&b, {{4, 6}});
        QYBuffer counters{};
        QYSetBufferOwner(&counters, flrtest::testOwner(), QY_ALLOC_TRACKED);
        const QYRect rect{0, 39, 0, 10};
        ASSERT_EQ(FLRSpansOfLinesAlone(&sheared, &rect, &b, &out, &counters, 1, 1), 0);
        EXPECT_EQ(listOf(out), c.spans);
    }
}

} // namespace
