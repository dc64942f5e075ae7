// The chunked stores and lists of form-line removal.
#include <gtest/gtest.h>

#include "analysis/formlines/line_sets.h"
#include "analysis/formlines/stores.h"
#include "analysis/qy/tracked_alloc.h"

namespace {

// Each test files its blocks under its own tag and releases them at the end.
class FormLineStores : public ::testing::Test {
protected:
    // The offset keeps this tag apart from the plain tag of FLRInitCandidateStore, so the release
    // in TearDown does not reach blocks filed under that one.
    const QYOwnerTag owner = QYOwnerOf(&FLRInitCandidateStore) + 17;
    // Runs after the test body, even when an ASSERT has ended it early. The stores local to the
    // test are out of scope by then, so their blocks are found by tag and not through the stores.
    void TearDown() override { QYFreeOwned(QY_POOL_FORMLINES, 0, owner); }
};

// Follows pNext from the given chunk and counts that chunk too. The first chunk is a member of its
// store, so the result is at least 1 even for a store that has no nodes yet.
template <typename Chunk>
int chunkCount(const Chunk *first)
{
    int n = 0;
    for (; first; first = first->pNext)
        ++n;
    return n;
}

TEST_F(FormLineStores, CandidateStoreGrowsByHundredAndReusesChunksAfterReset)
{
    auto store = std::make_unique<FLRCandidateStore>();
    FLRInitCandidateStore(store.get(), owner, QY_ALLOC_TRACKED);
    // Starts nonzero so that the later check for 0 proves the calls write it.
    int32_t result = 7;
    for (int i = 0; i < 100; ++i)
        ASSERT_NE(FLRAddCandidate(QY_POOL_FORMLINES, store.get(), 2, 0, &result), nullptr);
    EXPECT_EQ(chunkCount(&store->sFirstChunk), 1);
    // Node 101 no longer fits the first chunk, so it must be the first node of a new one.
    FLRCandidate *hundredFirst = FLRAddCandidate(QY_POOL_FORMLINES, store.get(), 2, 0, &result);
    ASSERT_NE(hundredFirst, nullptr);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(chunkCount(&store->sFirstChunk), 2);
    EXPECT_EQ(store->sFirstChunk.pNext->iCapacity, 100);
    EXPECT_EQ(hundredFirst, &store->sFirstChunk.pNext->pNodes[0]);
    // A hundred more nodes: 99 fill the second chunk and the last, number 201, opens the third.
    for (int i = 101; i < 201; ++i)
        ASSERT_NE(FLRAddCandidateToNode(store.get(), 2, 0, &result), nullptr);
    EXPECT_EQ(chunkCount(&store->sFirstChunk), 3);
    EXPECT_EQ(store->iNodeNumber, 201);

    // The reset empties the store but leaves its chunks to be filled again. 250 nodes need three
    // chunks, the number already there; chunks added behind the old ones would push the count past
    // 3.
    FLRResetCandidateStore(store.get());
    EXPECT_EQ(store->iNodeNumber, 0);
    for (int i = 0; i < 250; ++i)
        ASSERT_NE(FLRAddCandidateToNode(store.get(), 2, 0, &result), nullptr);
    EXPECT_EQ(chunkCount(&store->sFirstChunk), 3);
    EXPECT_EQ(store->iNodeNumber, 250);
    // The counter alone would not show a broken chain. Walking it proves that the links cross the
    // chunk borders and that no node from before the reset is still attached.
    int walked = 0;
    for (const FLRCandidate *c = store->pHead; c; c = c->pNext)
        ++walked;
    EXPECT_EQ(walked, 250);
}

TEST_F(FormLineStores, AppendFailuresGiveTheirCodes)
{
    // This store never went through FLRInitCandidateStore, which the append must notice and answer
    // with -3.
    auto store = std::make_unique<FLRCandidateStore>();
    int32_t result = 0;
    EXPECT_EQ(FLRAddCandidateToNode(store.get(), 2, 0, &result), nullptr);
    EXPECT_EQ(result, -3);

    FLRIntervalStore intervals;
    FLRInitIntervalStore(&intervals, owner, QY_ALLOC_TRACKED);
    // With 1 as the second argument the store may not grow: five intervals fit the first chunk and
    // the sixth gives -4. The other tests pass 2, which lets a full store add a chunk.
    for (int i = 0; i < 5; ++i)
        ASSERT_NE(FLRAddInterval(&intervals, 1, 0, &result), nullptr);
    EXPECT_EQ(FLRAddInterval(&intervals, 1, 0, &result), nullptr);
    EXPECT_EQ(result, -4);
    // The store is full at this point, so the next append, which may grow, has to allocate and
    // meets the unknown mode.
    intervals.iAllocMode = 3;
    EXPECT_EQ(FLRAddInterval(&intervals, 2, 0, &result), nullptr);
    EXPECT_EQ(result, -11);
}

TEST_F(FormLineStores, IntervalStoreGrowsByFive)
{
    FLRIntervalStore store;
    FLRInitIntervalStore(&store, owner, QY_ALLOC_TRACKED);
    int32_t result = 0;
    // Eleven intervals fill two chunks of five and put one in a third. Numbering them by iStart
    // lets the walk below check that append order survives the chunk borders.
    for (int i = 0; i < 11; ++i) {
        FLRInterval *interval = FLRAddInterval(&store, 2, 0, &result);
        ASSERT_NE(interval, nullptr);
        interval->iStart = i;
        interval->iEnd = i + 1;
    }
    ASSERT_EQ(chunkCount(&store.sFirstChunk), 3);
    EXPECT_EQ(store.sFirstChunk.pNext->iCapacity, 5);
    int expected = 0;
    for (const FLRInterval *i = store.pHead; i; i = i->pNext)
        EXPECT_EQ(i->iStart, expected++);
    EXPECT_EQ(expected, 11);
}

TEST_F(FormLineStores, StoreListUnlinksFromTheMiddleAndRefusesStrangers)
{
    FLRStoreList list;
    FLRInitStoreList(&list, owner, QY_ALLOC_TRACKED);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(FLRAppendStoreNode(&list), 0);
    // The list holds its nodes untyped, and line groups use the same list type, so the cast is
    // right only because FLRInitStoreList set this one up.
    auto *a = static_cast<FLRCandidateStore *>(list.pFirst);
    FLRCandidateStore *b = a->pNextStore;
    FLRCandidateStore *c = b->pNextStore;
    EXPECT_EQ(list.pLast, c);
    EXPECT_EQ(c->iInitialised, 1);

    // A store that is not in the list is refused, and the links must stay as they were.
    auto stranger = std::make_unique<FLRCandidateStore>();
    EXPECT_EQ(FLRUnlinkStore(&list, stranger.get()), -11);
    EXPECT_EQ(a->pNextStore, b);

    // The node before b is joined to the one after it, and b's own link is cleared. Since b is
    // read afterwards, unlinking must detach a node without freeing it.
    EXPECT_EQ(FLRUnlinkStore(&list, b), 0);
    EXPECT_EQ(a->pNextStore, c);
    EXPECT_EQ(b->pNextStore, nullptr);
    EXPECT_EQ(FLRUnlinkStore(&list, c), 0);
    EXPECT_EQ(list.pLast, a) << "the last node removed leaves pLast on its predecessor";
    // Appending goes through pLast, so a stale pLast would hang the new node on the detached c,
    // out of reach from a.
    ASSERT_EQ(FLRAppendStoreNode(&list), 0);
    EXPECT_EQ(a->pNextStore, list.pLast);
}

TEST_F(FormLineStores, CandidatesCopyTheirPayload)
{
    auto source = std::make_unique<FLRCandidateStore>();
    auto destination = std::make_unique<FLRCandidateStore>();
    FLRInitCandidateStore(source.get(), owner, QY_ALLOC_TRACKED);
    FLRInitCandidateStore(destination.get(), owner, QY_ALLOC_TRACKED);
    int32_t result = 0;
    // 130 candidates run past the 100 of one chunk, so the copy has to cross a chunk border. Each
    // field gets its own value per index, which would expose swapped fields or a wrong order.
    for (int i = 0; i < 130; ++i) {
        FLRCandidate *c = FLRAddCandidate(QY_POOL_FORMLINES, source.get(), 2, 0, &result);
        ASSERT_NE(c, nullptr);
        c->iAngle = 1000 * i;
        c->iSeedX = i;
        c->iMaxY = -i;
    }
    ASSERT_EQ(FLRAppendCandidates(destination.get(), source.get()), 0);
    ASSERT_EQ(destination->iNodeNumber, 130);
    int i = 0;
    for (const FLRCandidate *c = destination->pHead; c; c = c->pNext, ++i) {
        EXPECT_EQ(c->iAngle, 1000 * i);
        EXPECT_EQ(c->iSeedX, i);
        EXPECT_EQ(c->iMaxY, -i);
    }
}

TEST_F(FormLineStores, LineGroupsAndObjectsStartReady)
{
    FLRStoreList groups;
    FLRInitLineGroupList(&groups, owner, QY_ALLOC_TRACKED);
    FLRLineGroup *first = FLRNewLineGroup(&groups);
    FLRLineGroup *second = FLRNewLineGroup(&groups);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The new group is linked behind the earlier one, and its inner stores are ready with the
    // list's owner, without an init call by the test.
    EXPECT_EQ(first->pNext, second);
    EXPECT_EQ(groups.pLast, second);
    EXPECT_EQ(second->s_BarIntervals.iInitialised, 1);
    EXPECT_EQ(second->s_ProfileOffsets.pfnOwner, owner);

    auto object = std::make_unique<FLRObject>();
    FLRInitObject(object.get(), owner, QY_ALLOC_TRACKED);
    EXPECT_EQ(object->iThickness, 65536);
    EXPECT_EQ(object->s_PartOffsets2.pfnOwner, owner);
    // Fields are made nonzero, one of them inside a nested store, so that the zeros after the
    // reset come from the reset and not from the init.
    object->iNumOfAngles = 3;
    object->s_ProjectToHorAxis.iDataNumber = 9;
    object->iPixelNumber = 4;
    FLRResetObject(object.get());
    EXPECT_EQ(object->iNumOfAngles, 0);
    EXPECT_EQ(object->s_ProjectToHorAxis.iDataNumber, 0);
    EXPECT_EQ(object->iPixelNumber, 0);
}

TEST_F(FormLineStores, LineSetsAndPayloadArrays)
{
    auto sets = std::make_unique<FLRLineSetStore>();
    FLRInitLineSetStore(sets.get(), owner, QY_ALLOC_TRACKED);
    int32_t result = 0;
    // The sixth set outgrows the first chunk. The inner store is checked on every node, in the
    // added chunk too.
    for (int i = 0; i < 6; ++i) {
        FLRLineSetNode *node = FLRAddLineSet(sets.get(), 2, 0, &result);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->s_Set.iInitialised, 1);
    }
    EXPECT_EQ(chunkCount(&sets->sFirstChunk), 2);
    // Goes down the nesting, from set to slot to the slot's segment store, to show that each level
    // accepts an append as soon as its parent has been added.
    FLRLineSetSlot *slot = FLRAddLineSlot(&sets->pHead->s_Set, 2, 0, &result);
    ASSERT_NE(slot, nullptr);
    EXPECT_NE(FLRAddCandidateToNode(&slot->s_Segments, 2, 0, &result), nullptr);

    FLRPayloadArray holder{nullptr, 0};
    ASSERT_NE(FLRResizeRecordArray(&holder, 40, owner, QY_ALLOC_TRACKED), nullptr);
    EXPECT_EQ(holder.iCount, 40);
    // Writes to the last of the 40 records, which must lie within the new array.
    holder.sp_Records[39].iAngle = 5;
    EXPECT_EQ(FLRResizeRecordArray(&holder, 40, owner, 7), nullptr);
    EXPECT_EQ(holder.iCount, 40) << "an unknown mode changes nothing";
    // Unlike the unknown mode, a size that cannot be met does change the holder: it ends with a
    // null pointer and count 0, so records from before the call must not be used after it.
    EXPECT_EQ(FLRResizeRecordArray(&holder, 0xFFFFFFFFu, owner, QY_ALLOC_TRACKED), nullptr);
    EXPECT_EQ(holder.sp_Records, nullptr);
    EXPECT_EQ(holder.iCount, 0);
}

} // namespace
