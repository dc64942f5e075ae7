// Element stores: inline elements, chunk growth, reset and re-use.
#include "analysis/qy/element_store.h"

#include <gtest/gtest.h>

#include <vector>

#include "alloc_probe.h"
#include "analysis/qy/tracked_alloc.h"
#include "families/analysis.h"

namespace {

// Checks how a store of linked points grows, is emptied and recovers from failed growth. The first
// ten elements lie inside the store itself; from the eleventh on an append needs a chunk, made of
// a descriptor and an array, unless one is kept from earlier use. Allocation counts from the probe
// tell which of these happened. The store must be initialised before an append, and its chunks go
// either through its own free calls or, when tracked, through the owner tag.
constexpr QYOwnerTag kOwner = 0x4000;

class ElementStore : public ::testing::Test {
protected:
    void TearDown() override { QYFreeAllPools(); }
    qytest::AllocProbe probe;
};

// Numbers the nodes with x = i and y = -i, so that order and clearing can be checked later. It
// stops at the first refused append, which the caller sees as a shorter vector.
std::vector<QYPointNode *> appendMany(QYElementStore &store, int n, int32_t mode, int32_t count)
{
    std::vector<QYPointNode *> nodes;
    for (int i = 0; i < n; ++i) {
        // Starts at 1 so that a success that fails to write the status is noticed.
        int32_t status = 1;
        QYPointNode *node = QYElementStoreAppend(1, &store, mode, count, &status);
        EXPECT_EQ(status, node != nullptr ? 0 : status);
        if (node == nullptr)
            break;
        node->x = i;
        node->y = -i;
        nodes.push_back(node);
    }
    return nodes;
}

TEST_F(ElementStore, TenInlineThenChunksOfTheGrowthMode)
{
    for (const int32_t allocMode : {QY_ALLOC_TRACKED, QY_ALLOC_PLAIN}) {
        QYElementStore store;
        QYElementStoreInit(&store, kOwner, allocMode);
        const long before = probe.calls();
        appendMany(store, 10, QY_STORE_GROW_BY_TEN, 0);
        EXPECT_EQ(probe.calls(), before) << "ten elements cost no allocation";
        int32_t status = 1;
        QYPointNode *eleventh = QYElementStoreAppend(1, &store, QY_STORE_GROW_BY_TEN, 0, &status);
        ASSERT_NE(eleventh, nullptr);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(probe.calls(), before + 2) << "a descriptor and an array";
        ASSERT_NE(store.sFirstChunk.pNext, nullptr);
        EXPECT_EQ(store.sFirstChunk.pNext->iCapacity, 10);
        EXPECT_EQ(eleventh, &store.sFirstChunk.pNext->pNodes[0]);
        QYElementStoreFreeChunks(&store);
        EXPECT_EQ(probe.live(), 0) << "mode " << allocMode;
        EXPECT_EQ(store.pHead, nullptr) << "no element is left in a released chunk";
    }
}

TEST_F(ElementStore, GrowthCountBelowOneAndUnusableModes)
{
    QYElementStore store;
    QYElementStoreInit(&store, kOwner, QY_ALLOC_TRACKED);
    // The growth count of 0 does no harm while inline elements last; it is refused at the eleventh
    // append. That refusal leaves the store intact, so the same store then grows by 3.
    EXPECT_EQ(appendMany(store, 10, 1, 0).size(), 10u);
    int32_t status = 0;
    EXPECT_EQ(QYElementStoreAppend(1, &store, 1, 0, &status), nullptr);
    EXPECT_EQ(status, QY_PARAERROR);
    EXPECT_NE(QYElementStoreAppend(1, &store, 1, 3, &status), nullptr) << "a growth count of 3";
    EXPECT_EQ(store.sFirstChunk.pNext->iCapacity, 3);

    QYElementStore odd;
    // Initialising accepts the unknown allocation mode 5, and it surfaces when the first chunk is
    // needed.
    QYElementStoreInit(&odd, kOwner, 5);
    appendMany(odd, 10, 2, 0);
    EXPECT_EQ(QYElementStoreAppend(1, &odd, 2, 0, &status), nullptr);
    EXPECT_EQ(status, QY_UNUSABLE);

    QYElementStore raw{};
    raw.iInitialised = 7;
    EXPECT_EQ(QYElementStoreAppend(1, &raw, 2, 0, &status), nullptr);
    EXPECT_EQ(status, QY_NOTINITIALISED);
    // Frees the tracked chunk through its owner tag, without going through the store.
    QYFreeOwned(1, 0, kOwner);
    EXPECT_EQ(probe.live(), 0);
}

TEST_F(ElementStore, ResetKeepsChunksZeroedAndOrderHolds)
{
    QYElementStore store;
    QYElementStoreInit(&store, kOwner, QY_ALLOC_TRACKED);
    // 25 elements fill the ten inline places and put fifteen into chunks, so both kinds of storage
    // go through the reset.
    std::vector<QYPointNode *> first = appendMany(store, 25, 2, 0);
    ASSERT_EQ(first.size(), 25u);
    const long calls = probe.calls();
    QYElementStoreReset(&store);
    // The old pointers may still be read because the reset keeps the chunks.
    for (QYPointNode *node : first)
        EXPECT_TRUE(node->x == 0 && node->y == 0 && node->next == nullptr);
    EXPECT_EQ(store.iNodeNumber, 0);
    std::vector<QYPointNode *> second = appendMany(store, 25, 2, 0);
    EXPECT_EQ(probe.calls(), calls) << "refilling to the old size allocates nothing";
    EXPECT_EQ(store.iNodeNumber, 25);
    EXPECT_EQ(second, first) << "the same elements in the same order";
    int i = 0;
    QYPointNode *last = nullptr;
    for (QYPointNode *node = store.pHead; node != nullptr; node = node->next, ++i) {
        EXPECT_EQ(node->x, i);
        last = node;
    }
    EXPECT_EQ(i, 25);
    EXPECT_EQ(last, store.pTail);
    QYFreeOwned(1, 0, kOwner);
    EXPECT_EQ(probe.live(), 0);
}

TEST_F(ElementStore, FailedGrowthLeavesTheStoreUsable)
{
    QYElementStore store;
    QYElementStoreInit(&store, kOwner, QY_ALLOC_TRACKED);
    appendMany(store, 10, 2, 0);
    probe.failFrom(probe.calls() + 1); // the descriptor comes, its array does not
    int32_t status = 0;
    EXPECT_EQ(QYElementStoreAppend(1, &store, 2, 0, &status), nullptr);
    EXPECT_EQ(status, QY_LOWMEMORY);
    probe.failFrom(-1);
    // The retry adds a further chunk behind the empty descriptor. The count becomes 11, so the
    // failed append was not counted.
    QYPointNode *node = QYElementStoreAppend(1, &store, 2, 0, &status);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(store.iNodeNumber, 11);
    EXPECT_EQ(store.sFirstChunk.pNext->iCapacity, 0) << "the empty descriptor stays and is passed over";
    // Reinitialising releases the chunks, including the descriptor without an array, and leaves
    // the store ready for use.
    QYElementStoreReinit(&store, kOwner, QY_ALLOC_TRACKED);
    EXPECT_EQ(probe.live(), 0);
    EXPECT_EQ(store.iInitialised, 1);
}

} // namespace
