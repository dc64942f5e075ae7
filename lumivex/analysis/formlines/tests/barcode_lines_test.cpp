// Bar groups of short parallel segments.
#include <gtest/gtest.h>

#include "analysis/formlines/barcode_lines.h"
#include "analysis/formlines/stores.h"
#include "flr_fixtures.h"

namespace {

// Both stores take the same owner and tracked allocation, so the one QYFreeOwned call in TearDown
// releases candidates and groups alike and no test frees anything itself.
class BarcodeLines : public ::testing::Test {
protected:
    std::unique_ptr<FLRCandidateStore> candidates = std::make_unique<FLRCandidateStore>();
    FLRStoreList groups{};
    void SetUp() override
    {
        FLRInitCandidateStore(candidates.get(), flrtest::testOwner(), QY_ALLOC_TRACKED);
        FLRInitStoreList(&groups, flrtest::testOwner(), QY_ALLOC_TRACKED);
    }
    void TearDown() override { QYFreeOwned(QY_POOL_FORMLINES, 0, flrtest::testOwner()); }
    void bar(int32_t x0, int32_t x1, int32_t y0, int32_t y1)
    {
        int32_t result = 0;
        FLRCandidate *c = FLRAddCandidate(1, candidates.get(), 2, 0, &result);
        ASSERT_NE(c, nullptr);
        c->iMinX = x0;
        c->iMaxX = x1;
        c->iMinY = y0;
        c->iMaxY = y1;
        c->iNumOfMarkedPixels = 1;
    }
    // Follows pNextStore from pFirst until it is null, so a list without a first store counts 0.
    int groupCount() const
    {
        int n = 0;
        for (auto *g = static_cast<const FLRCandidateStore *>(groups.pFirst); g; g = g->pNextStore)
            ++n;
        return n;
    }
};

// The bars share columns 0 to 99 and lie 20 rows apart. One store of 3 nodes shows that the third
// bar joins the first two instead of opening a group of its own.
TEST_F(BarcodeLines, SideBySideBarsMakeOneGroup)
{
    bar(0, 99, 10, 12);
    bar(0, 99, 30, 32);
    bar(0, 99, 50, 52);
    ASSERT_EQ(FLRBarcodeLinesMatching(candidates.get(), &groups), 0);
    ASSERT_EQ(groupCount(), 1);
    EXPECT_EQ(static_cast<FLRCandidateStore *>(groups.pFirst)->iNodeNumber, 3);
}

TEST_F(BarcodeLines, ASegmentInsideAnotherIsNoPair)
{
    bar(0, 99, 10, 12);
    // Columns -5 to 104 reach 5 past the first bar at both ends; finding no group is still a
    // result of 0, not an error.
    bar(-5, 104, 30, 32);
    ASSERT_EQ(FLRBarcodeLinesMatching(candidates.get(), &groups), 0);
    EXPECT_EQ(groupCount(), 0);
}

TEST_F(BarcodeLines, TooManyCandidatesAreNotGrouped)
{
    for (int k = 0; k < 151; ++k)
        bar(0, 99, 10 * k, 10 * k + 2);
    ASSERT_EQ(FLRBarcodeLinesMatching(candidates.get(), &groups), 0);
    EXPECT_EQ(groupCount(), 0);
}

TEST(SegmentsOverlap, KindsAndTypesOutsideTheTwoAxes)
{
    // Starts at 5 so that the 0 written by a successful call shows. A return of 0 alone does not
    // tell a refused kind from segments lying apart; the -11 does.
    int32_t result = 5;
    EXPECT_EQ(FLRSegmentsOverlap({0, 12}, {99, 10}, {0, 32}, {99, 30}, 1, 1, &result), 1);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(FLRSegmentsOverlap({0, 12}, {99, 10}, {0, 32}, {99, 30}, 3, 1, &result), 0);
    EXPECT_EQ(result, -11);
    EXPECT_EQ(FLRSegmentsOverlap({0, 12}, {99, 10}, {200, 32}, {299, 30}, 1, 1, &result), 0) << "apart along x";
}

} // namespace
