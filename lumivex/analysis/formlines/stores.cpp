// Chunked stores of form-line removal: candidates, intervals, line sets,
// candidate-store lists and line groups.
#include "analysis/formlines/stores.h"

#include <cstring>

#include "analysis/formlines/flr_alloc.h"
#include "analysis/formlines/line_sets.h"
#include "frame/memory.h"

namespace {

// Which allocator grows a store in allocation mode 1.
enum class Growth {
    exact,
    spare
};

// One append over any chunked store; the record type carries pNext.
template <typename Store, typename Record>
Record *appendRecord(int32_t pool, Store *store, Growth growth, int32_t fixedGrowth, int32_t growthMode,
                     int32_t growthCount, int32_t *result)
{
    // The caller may pass null for result and rely on the returned record alone.
    auto answer = [result](int32_t code) {
        if (result)
            *result = code;
    };
    // A store that was merely zeroed is refused, because its current chunk pointer would be null.
    if (store->iInitialised != 1) {
        answer(-3);
        return nullptr;
    }
    FLRChunk<Record> *chunk = store->pCurrentChunk;
    // After a reset the chunks behind the current one are still linked and empty, so they are used
    // up before anything is allocated. Moving pCurrentChunk along saves later appends from walking
    // over the full ones again.
    while (chunk->iUsed >= chunk->iCapacity && chunk->pNext) {
        chunk = chunk->pNext;
        store->pCurrentChunk = chunk;
    }
    if (chunk->iUsed >= chunk->iCapacity) {
        // In growth mode 2 the store's own chunk size applies and growthCount is ignored, which is
        // why FLRAppendCandidates can pass 0. In the other modes growthCount is the number of
        // records in the new chunk and has to be at least 1.
        const int32_t count = growthMode == 2 ? fixedGrowth : growthCount;
        if (count < 1) {
            answer(-4);
            return nullptr;
        }
        // Tested before anything is allocated, so an unknown mode leaves the chain as it was.
        if (store->iAllocMode != 1 && store->iAllocMode != 2) {
            answer(-11);
            return nullptr;
        }
        // The caller's choice of allocator counts only in mode 1; mode 2 takes the spare one in
        // either case.
        const bool spare = growth == Growth::spare || store->iAllocMode == 2;
        auto *next = static_cast<FLRChunk<Record> *>(
            flrAllocate(pool, sizeof(FLRChunk<Record>), 1, store->pfnOwner, store->iAllocMode, spare));
        if (!next) {
            answer(-2);
            return nullptr;
        }
        // The loop above ended on the last chunk, so the new one goes to the end of the chain. It
        // is linked before its records exist and therefore stays reachable from the store if the
        // next allocation fails.
        next->pNext = chunk->pNext;
        chunk->pNext = next;
        store->pCurrentChunk = next;
        next->pNodes = static_cast<Record *>(
            flrAllocate(pool, sizeof(Record), uint64_t(count), store->pfnOwner, store->iAllocMode, spare));
        if (!next->pNodes) {
            answer(-2);
            return nullptr;
        }
        // Set only once the records exist, so that the capacity never promises room that was not
        // allocated.
        next->iCapacity = count;
        chunk = next;
    }
    Record *record = &chunk->pNodes[chunk->iUsed];
    // The records form one list across all chunks in the order they were appended. An empty store
    // has no tail, and the record becomes the head.
    if (store->pTail)
        store->pTail->pNext = record;
    else
        store->pHead = record;
    store->pTail = record;
    // This is the only field of the record that is set here. A record reused after a reset still
    // holds its old values, so the caller has to fill in the rest.
    record->pNext = nullptr;
    ++chunk->iUsed;
    ++store->iNodeNumber;
    answer(0);
    return record;
}

// Common start for the stores that keep their first chunk inside themselves. pCurrentChunk and
// pNodes then point into the store itself, so a plain copy of the structure would still refer to
// the original. Zeroing also forgets chunks linked earlier, so use a reset, not this, to empty a
// store that has grown. The capacity has to match the length of the records array.
template <typename Store>
void initChunkedStore(Store *store, QYOwnerTag owner, int32_t mode, int32_t capacity)
{
    std::memset(static_cast<void *>(store), 0, sizeof *store);
    store->sFirstChunk.pNodes = store->records;
    store->sFirstChunk.iCapacity = capacity;
    store->pCurrentChunk = &store->sFirstChunk;
    store->iInitialised = 1;
    store->pfnOwner = owner;
    store->iAllocMode = mode;
}

void setOwner(QYBuffer &buffer, QYOwnerTag owner, int32_t mode)
{
    buffer.pfnOwner = owner;
    buffer.iAllocMode = mode;
}

// The twelve buffers of an object record, in their order.
template <typename F>
void forEachObjectBuffer(FLRObject *object, F &&f)
{
    for (QYBuffer *buffer :
         {&object->s_ProjectToHorAxis, &object->s_ProjectToVerAxis, &object->s_ProjectToHorAxisCopy,
          &object->s_ProjectToVerAxisCopy, &object->s_HorAxisOffsets, &object->s_VerAxisOffsets,
          &object->s_BitmapOfCandidateLinePixLocation_Hor, &object->s_BitmapOfCandidateLinePixLocation_Ver,
          &object->s_PartProfile1, &object->s_PartProfile2, &object->s_PartOffsets1, &object->s_PartOffsets2})
        f(*buffer);
}

} // namespace

// For a record in first use: zeroing wipes the block pointers of its buffers too. The owner and
// mode have to be set after that, or they would be lost.
void FLRInitObject(FLRObject *object, QYOwnerTag owner, int32_t mode)
{
    std::memset(static_cast<void *>(object), 0, sizeof *object);
    object->pfnOwner = owner;
    object->iAllocMode = mode;
    forEachObjectBuffer(object, [&](QYBuffer &buffer) { setOwner(buffer, owner, mode); });
    FLRResetObject(object);
}

// Clears field by field instead of zeroing the record, because the owner, the mode and the blocks
// of the twelve buffers have to survive. The buffers are emptied by their data number alone.
void FLRResetObject(FLRObject *object)
{
    object->iMinX = object->iMaxX = object->iMinY = object->iMaxY = 0;
    object->iPixelNumber = object->iWidth = object->iHeight = 0;
    object->iObjectType = 0;
    object->iNumOfMarkedPixels = 0;
    object->uiPositionFlags = 0;
    object->usObjectFlags = 0;
    std::memset(object->ia_Angles, 0, sizeof object->ia_Angles);
    object->iNumOfAngles = 0;
    object->iNumOfCandidateLines_ProjectToHorAxis = object->iNumOfCandidateLines_ProjectToVerAxis = 0;
    object->iNumOfStrongCandidateLines_ProjectToHorAxis = object->iNumOfStrongCandidateLines_ProjectToVerAxis = 0;
    object->iMaxGapOfCandidateLines_ProjectToHorAxis = object->iMaxGapOfCandidateLines_ProjectToVerAxis = 0;
    object->iMinGapOfCandidateLines_ProjectToHorAxis = object->iMinGapOfCandidateLines_ProjectToVerAxis = 0;
    object->iLengthAlongHorAxis = object->iLengthAlongVerAxis = 0;
    forEachObjectBuffer(object, [](QYBuffer &buffer) { buffer.iDataNumber = 0; });
    // The thickness does not restart at 0 like the other values, so this line has to stay even for
    // a record that was just zeroed.
    object->iThickness = 65536;
}

void FLRInitWorkBuffers(FLRWorkBuffers *buffers, QYOwnerTag owner, int32_t mode)
{
    for (QYBuffer *buffer :
         {&buffers->s_Work0, &buffers->s_Work1, &buffers->s_Work2, &buffers->s_Work3, &buffers->s_Work4,
          &buffers->s_Work5, &buffers->s_Work6, &buffers->s_Work7, &buffers->s_Work8})
        setOwner(*buffer, owner, mode);
}

void FLRSetCandidateLinesOwner(FLRCandidateLines *lines, QYOwnerTag owner, int32_t mode)
{
    lines->pfnOwner = owner;
    lines->iAllocMode = mode;
}

void FLRInitCandidateStore(FLRCandidateStore *store, QYOwnerTag owner, int32_t mode)
{
    initChunkedStore(store, owner, mode, flr::kChunkRecords);
}

// Empties the store but keeps its chunks for reuse. Every chunk in the chain needs its count
// cleared, and pCurrentChunk has to go back to the first, or the chunks before it would stay
// unused.
void FLRResetCandidateStore(FLRCandidateStore *store)
{
    // This cuts the link to the next store as well. A store that is still in a list has to be
    // unlinked first, or the nodes behind it are lost to the list.
    store->pNextStore = nullptr;
    store->iNodeNumber = 0;
    store->pHead = store->pTail = nullptr;
    store->pCurrentChunk = &store->sFirstChunk;
    for (FLRChunk<FLRCandidate> *chunk = &store->sFirstChunk; chunk; chunk = chunk->pNext)
        chunk->iUsed = 0;
}

FLRCandidate *FLRAddCandidate(int32_t pool, FLRCandidateStore *store, int32_t growthMode, int32_t growthCount,
                              int32_t *result)
{
    return appendRecord<FLRCandidateStore, FLRCandidate>(pool, store, Growth::exact, flr::kChunkRecords, growthMode,
                                                         growthCount, result);
}

FLRCandidate *FLRAddCandidateToNode(FLRCandidateStore *store, int32_t growthMode, int32_t growthCount, int32_t *result)
{
    return appendRecord<FLRCandidateStore, FLRCandidate>(1, store, Growth::spare, flr::kChunkRecords, growthMode,
                                                         growthCount, result);
}

// Stops at the first record that cannot be added and returns that code; the copies made so far
// remain in the destination. The source has to be a different store, because appending to the list
// being walked would keep extending it.
int32_t FLRAppendCandidates(FLRCandidateStore *destination, const FLRCandidateStore *source)
{
    for (const FLRCandidate *record = source->pHead; record; record = record->pNext) {
        int32_t result = 0;
        FLRCandidate *copy = FLRAddCandidateToNode(destination, 2, 0, &result);
        if (!copy)
            return result;
        // Only the payload part is assigned. Copying the whole record would overwrite pNext and
        // tie the destination to the records of the source.
        static_cast<FLRCandidatePayload &>(*copy) = static_cast<const FLRCandidatePayload &>(*record);
    }
    return 0;
}

// The same list type serves candidate stores and line groups. Its ends are untyped and each
// function casts them to its own node type, so one list must hold only one kind.
void FLRInitStoreList(FLRStoreList *list, QYOwnerTag owner, int32_t mode)
{
    list->pFirst = list->pLast = nullptr;
    list->pfnOwner = owner;
    list->iAllocMode = mode;
}

void FLRInitLineGroupList(FLRStoreList *list, QYOwnerTag owner, int32_t mode) { FLRInitStoreList(list, owner, mode); }

int32_t FLRAppendStoreNode(FLRStoreList *list)
{
    // The node itself is allocated in mode 1 whatever the list's mode is. The list's mode is
    // handed to the store inside and governs how that store grows.
    auto *node =
        static_cast<FLRCandidateStore *>(flrAllocate(1, sizeof(FLRCandidateStore), 1, list->pfnOwner, 1, true));
    if (!node)
        return -2;
    // Whenever pFirst is set, pLast has to point to a node of the list, because it is followed
    // without a test. FLRUnlinkStore keeps this up.
    if (list->pFirst)
        static_cast<FLRCandidateStore *>(list->pLast)->pNextStore = node;
    else
        list->pFirst = node;
    list->pLast = node;
    // The initialisation also clears pNextStore, which makes the node the end of the list.
    FLRInitCandidateStore(node, list->pfnOwner, list->iAllocMode);
    return 0;
}

// Only takes the node out; neither it nor its chunks are released, so the caller still has to deal
// with them. A null node, an empty list or a node that is not found gives -11.
int32_t FLRUnlinkStore(FLRStoreList *list, FLRCandidateStore *node)
{
    auto *first = static_cast<FLRCandidateStore *>(list->pFirst);
    if (!node || !first)
        return -11;
    if (first == node) {
        list->pFirst = node->pNextStore;
        // The first node is also the last only when it is alone, and then the list becomes empty
        // at both ends.
        if (list->pLast == node)
            list->pLast = nullptr;
        node->pNextStore = nullptr;
        return 0;
    }
    for (FLRCandidateStore *before = first; before->pNextStore; before = before->pNextStore) {
        // A node linked to itself would keep this walk going forever.
        if (before->pNextStore == before)
            return -11;
        if (before->pNextStore == node) {
            before->pNextStore = node->pNextStore;
            // Keeping pLast on a removed node would let the next append link
            // into a store that is no longer in the list.
            if (list->pLast == node)
                list->pLast = before;
            node->pNextStore = nullptr;
            return 0;
        }
    }
    return -11;
}

FLRLineGroup *FLRNewLineGroup(FLRStoreList *list)
{
    if (list->iAllocMode != 1 && list->iAllocMode != 2)
        return nullptr;
    // Unlike the nodes of FLRAppendStoreNode, the group follows the list's own mode, with the
    // spare allocator in mode 1 only.
    auto *group = static_cast<FLRLineGroup *>(
        flrAllocate(1, sizeof(FLRLineGroup), 1, list->pfnOwner, list->iAllocMode, list->iAllocMode == 1));
    if (!group)
        return nullptr;
    if (list->pFirst)
        static_cast<FLRLineGroup *>(list->pLast)->pNext = group;
    else
        list->pFirst = group;
    list->pLast = group;
    // The intervals grow in mode 1 whatever the list uses, while the offsets buffer takes over the
    // list's mode.
    FLRInitIntervalStore(&group->s_BarIntervals, list->pfnOwner, 1);
    setOwner(group->s_ProfileOffsets, list->pfnOwner, list->iAllocMode);
    return group;
}

void FLRInitIntervalStore(FLRIntervalStore *store, QYOwnerTag owner, int32_t mode)
{
    initChunkedStore(store, owner, mode, flr::kIntervalChunk);
}

FLRInterval *FLRAddInterval(FLRIntervalStore *store, int32_t growthMode, int32_t growthCount, int32_t *result)
{
    return appendRecord<FLRIntervalStore, FLRInterval>(1, store, Growth::spare, flr::kIntervalChunk, growthMode,
                                                       growthCount, result);
}

void FLRInitLineSet(FLRLineSet *set, QYOwnerTag owner, int32_t mode)
{
    initChunkedStore(set, owner, mode, flr::kLineSetChunk);
}

void FLRInitLineSetStore(FLRLineSetStore *store, QYOwnerTag owner, int32_t mode)
{
    initChunkedStore(store, owner, mode, flr::kLineSetChunk);
}

// Each slot contains a candidate store of its own, which has to be initialised before use:
// FLRAddCandidateToNode answers -3 otherwise. Owner and mode come from the set.
FLRLineSetSlot *FLRAddLineSlot(FLRLineSet *set, int32_t growthMode, int32_t growthCount, int32_t *result)
{
    FLRLineSetSlot *slot = appendRecord<FLRLineSet, FLRLineSetSlot>(1, set, Growth::spare, flr::kLineSetChunk,
                                                                    growthMode, growthCount, result);
    if (slot)
        FLRInitCandidateStore(&slot->s_Segments, set->pfnOwner, set->iAllocMode);
    return slot;
}

// The outer level of the nesting: a node holds a line set, whose slots hold candidate stores. Each
// level initialises the next as it appends, so owner and mode pass from this store down to the
// segments.
FLRLineSetNode *FLRAddLineSet(FLRLineSetStore *store, int32_t growthMode, int32_t growthCount, int32_t *result)
{
    FLRLineSetNode *node = appendRecord<FLRLineSetStore, FLRLineSetNode>(1, store, Growth::spare, flr::kLineSetChunk,
                                                                         growthMode, growthCount, result);
    if (node)
        FLRInitLineSet(&node->s_Set, store->pfnOwner, store->iAllocMode);
    return node;
}

// Unlike the records of the chunked stores, this array is one block that may move. Pointers into
// it should be taken again from the returned address after each call.
FLRCandidatePayload *FLRResizeRecordArray(FLRPayloadArray *holder, uint32_t count, QYOwnerTag owner, int32_t mode)
{
    if (mode != 1 && mode != 2)
        return nullptr;
    void *block = flrReallocate(1, holder->sp_Records, sizeof(FLRCandidatePayload), count, owner, mode);
    if (!block) {
        // The old block is given up on failure, and pointer and count are cleared together so that
        // the holder does not refer to released memory. The earlier records are gone then.
        flrRelease(1, holder->sp_Records, mode);
        holder->sp_Records = nullptr;
        holder->iCount = 0;
        return nullptr;
    }
    holder->sp_Records = static_cast<FLRCandidatePayload *>(block);
    holder->iCount = static_cast<int32_t>(count);
    return holder->sp_Records;
}
