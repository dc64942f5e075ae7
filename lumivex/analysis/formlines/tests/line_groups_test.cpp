// The group post-pass: bar intervals of a profile, and empty lists.
#include <gtest/gtest.h>

#include "analysis/formlines/line_groups.h"
#include "analysis/formlines/stores.h"
#include "flr_fixtures.h"

namespace {

// Drives the bar search over synthetic one-dimensional profiles and reads the result back from an
// interval store, then runs the three group passes on empty lists. Each test gets a fresh profile
// and store tied to the test owner, and teardown releases by that owner, so the tests free nothing
// themselves. A test writes bars into a vector, copies it into the profile and searches; found()
// walks the store's linked list into start and end pairs that compare directly.
class LineGroups : public ::testing::Test {
protected:
    QYBuffer profile{};
    FLRIntervalStore intervals{};
    void SetUp() override
    {
        QYSetBufferOwner(&profile, flrtest::testOwner(), QY_ALLOC_TRACKED);
        FLRInitIntervalStore(&intervals, flrtest::testOwner(), QY_ALLOC_TRACKED);
    }
    void TearDown() override { QYFreeOwned(QY_POOL_FORMLINES, 0, flrtest::testOwner()); }
    // count bars of width 3 with gaps of 4, starting at from.
    static void bars(std::vector<int32_t> &values, int from, int count)
    {
        // Bar k covers from + 7k to from + 7k + 2, so the 20th bar from 10 covers 143 to 145. The
        // vector must reach that far, as the writes are not bounds checked.
        for (int k = 0; k < count; ++k)
            for (int i = 0; i < 3; ++i)
                values[size_t(from + 7 * k + i)] = 50;
    }
    std::vector<std::pair<int32_t, int32_t>> found() const
    {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const FLRInterval *i = intervals.pHead; i; i = i->pNext)
            out.emplace_back(i->iStart, i->iEnd);
        return out;
    }
};

TEST_F(LineGroups, TwentyRegularBarsMakeAnInterval)
{
    std::vector<int32_t> values(400, 0);
    bars(values, 10, 19);
    flrtest::fillInts(&profile, values);
    ASSERT_EQ(FLRFindBarInterval(&profile, 1, 17, 17, 20, &intervals), 0);
    EXPECT_TRUE(found().empty()) << "19 bars";
    bars(values, 10, 20);
    flrtest::fillInts(&profile, values);
    // Searches into the same store as the 19-bar call, so the single interval expected below also
    // relies on that call having added nothing.
    ASSERT_EQ(FLRFindBarInterval(&profile, 1, 17, 17, 20, &intervals), 0);
    EXPECT_EQ(found(), (std::vector<std::pair<int32_t, int32_t>>{{10, 10 + 7 * 19 + 2}}));
}

TEST_F(LineGroups, TwoGroupsApartMakeOneInterval)
{
    std::vector<int32_t> values(600, 0);
    bars(values, 10, 20);
    bars(values, 300, 20);
    values[200] = 50; // a run narrower than the bars does not matter
    flrtest::fillInts(&profile, values);
    ASSERT_EQ(FLRFindBarInterval(&profile, 2, 17, 17, 20, &intervals), 0);
    // The interval runs from the first group's first bin, 10, to the second group's last inked
    // bin, 300 + 133 + 2 = 435, across the empty stretch between them.
    EXPECT_EQ(found(), (std::vector<std::pair<int32_t, int32_t>>{{10, 300 + 7 * 19 + 2}}));
}

TEST_F(LineGroups, AnEmptyProfileRecordsNothing)
{
    flrtest::fillInts(&profile, std::vector<int32_t>(50, 0));
    ASSERT_EQ(FLRFindBarInterval(&profile, 1, 17, 17, 20, &intervals), 0);
    EXPECT_TRUE(found().empty());
}

TEST_F(LineGroups, EmptyListsLeaveTheImageAlone)
{
    flrtest::LabelImage label({"RK.#", "####"}, 16);
    const std::vector<uint8_t> before = label.pixels;
    FLRStoreList stores{};
    FLRStoreList groups{};
    FLRInitStoreList(&stores, flrtest::testOwner(), QY_ALLOC_TRACKED);
    FLRInitLineGroupList(&groups, flrtest::testOwner(), QY_ALLOC_TRACKED);
    EXPECT_EQ(FLRBuildLineGroups(&label.image, &stores, &groups), 0);
    EXPECT_EQ(FLRLocateGroupBars(&label.image, &groups), 0);
    EXPECT_EQ(FLRRestoreBarPixels(&label.image, &groups), 0);
    EXPECT_EQ(label.pixels, before);
    EXPECT_EQ(groups.pFirst, nullptr);
}

} // namespace
