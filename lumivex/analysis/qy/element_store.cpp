/* element_store.cpp - chunked element stores. */
#include "element_store.h"

#include <cstring>

#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "tracked_alloc.h"

namespace {

// The zero fill in both branches matters: Append relies on a fresh descriptor having a null
// pNodes, a null pNext and a capacity of 0 until its array arrives.
void *chunkBlock(int32_t pool, const QYElementStore &store, uint32_t size)
{
    if (store.iAllocMode == QY_ALLOC_TRACKED)
        return QY_ALLOC(pool, nullptr, size, QY_ZERO_FILL, store.pfnOwner);
    return AllocateMemory(nullptr, size, LV_ALLOC_ZERO);
}

void link(QYElementStore &store, QYPointNode *node)
{
    // Elements are joined in the order they are handed out, across chunk borders, so a walk from
    // pHead needs no knowledge of chunks.
    node->next = nullptr;
    if (store.pTail != nullptr)
        store.pTail->next = node;
    else
        store.pHead = node;
    store.pTail = node;
    ++store.iNodeNumber;
}

} // namespace

void QYElementStoreInit(QYElementStore *store, QYOwnerTag owner, int32_t allocMode)
{
    if (store == nullptr)
        return;
    // Growth chunks from an earlier use are forgotten here, not released; Reinit is the way to
    // start a used store again.
    std::memset(static_cast<void *>(store), 0, sizeof(*store));
    // This points into the store itself, as pCurrentChunk does below, so a bytewise copy of a
    // store would still refer to the array of the one it was copied from.
    store->sFirstChunk.pNodes = store->sInlineNodes;
    store->sFirstChunk.iCapacity = QY_STORE_INLINE_NODES;
    store->pCurrentChunk = &store->sFirstChunk;
    store->iInitialised = 1;
    store->pfnOwner = owner;
    store->iAllocMode = allocMode;
}

void QYElementStoreReset(QYElementStore *store)
{
    if (store == nullptr)
        return;
    store->pHead = nullptr;
    store->pTail = nullptr;
    store->iNodeNumber = 0;
    store->iInitialised = 1;
    // Owner, allocation mode and pool are left alone, so the kept chunks can still be released the
    // way they were obtained.
    for (QYChunk *c = &store->sFirstChunk; c != nullptr; c = c->pNext) {
        if (c->pNodes != nullptr)
            std::memset(static_cast<void *>(c->pNodes), 0, sizeof(QYPointNode) * size_t(c->iCapacity));
        c->iUsed = 0;
    }
    store->pCurrentChunk = &store->sFirstChunk;
}

QYPointNode *QYElementStoreAppend(int32_t pool, QYElementStore *store, int32_t growthMode, int32_t growthCount,
                                  int32_t *status)
{
    int32_t ignored = 0;
    int32_t &result = status != nullptr ? *status : ignored;
    if (store == nullptr || store->iInitialised != 1) {
        result = QY_NOTINITIALISED;
        return nullptr;
    }
    QYChunk *chunk = store->pCurrentChunk;
    // After a reset the chain may already hold free chunks: with two chunks of ten, the eleventh
    // append moves on to element 0 of the second and allocates nothing.
    while (chunk->iUsed >= chunk->iCapacity && chunk->pNext != nullptr)
        chunk = chunk->pNext;
    store->pCurrentChunk = chunk;
    if (chunk->iUsed < chunk->iCapacity) {
        QYPointNode *node = &chunk->pNodes[chunk->iUsed++];
        link(*store, node);
        result = QY_SUCCESS;
        return node;
    }
    const int32_t count = growthMode == QY_STORE_GROW_BY_TEN ? QY_STORE_INLINE_NODES : growthCount;
    if (count < 1) {
        result = QY_PARAERROR;
        return nullptr;
    }
    // The mode is looked at only when the store must grow, so the ten inline elements are served
    // whatever the mode.
    if (store->iAllocMode != QY_ALLOC_TRACKED && store->iAllocMode != QY_ALLOC_PLAIN) {
        result = QY_UNUSABLE;
        return nullptr;
    }
    // One pool is remembered for the whole store and FreeChunks uses it for every chunk, so a
    // tracked store has to grow under the same pool each time.
    store->iPool = pool;
    auto *descriptor = static_cast<QYChunk *>(chunkBlock(pool, *store, sizeof(QYChunk)));
    if (descriptor == nullptr) {
        result = QY_LOWMEMORY;
        return nullptr;
    }
    // The loop above ended on the last chunk, so no link is overwritten. Joining the descriptor
    // before its array is requested keeps it reachable for FreeChunks if that request fails.
    chunk->pNext = descriptor;
    store->pCurrentChunk = descriptor;
    const std::optional<uint32_t> size = QYCheckedSize(count, sizeof(QYPointNode));
    auto *nodes = size ? static_cast<QYPointNode *>(chunkBlock(pool, *store, *size)) : nullptr;
    if (nodes == nullptr) {
        result = QY_LOWMEMORY;
        return nullptr;
    }
    descriptor->pNodes = nodes;
    descriptor->iCapacity = count;
    descriptor->iUsed = 1;
    link(*store, &nodes[0]);
    result = QY_SUCCESS;
    return &nodes[0];
}

void QYElementStoreFreeChunks(QYElementStore *store)
{
    if (store == nullptr)
        return;
    QYChunk *chunk = store->sFirstChunk.pNext;
    // The chain is cut first because the closing Reset walks it from the inline chunk and would
    // otherwise write to released memory.
    store->sFirstChunk.pNext = nullptr;
    while (chunk != nullptr) {
        QYChunk *next = chunk->pNext;
        if (store->iAllocMode == QY_ALLOC_TRACKED) {
            QYTrackedFree(store->iPool, chunk->pNodes);
            QYTrackedFree(store->iPool, chunk);
        } else {
            FreeMemory(chunk->pNodes);
            FreeMemory(chunk);
        }
        chunk = next;
    }
    // Elements may have lived in the released chunks: the list goes too.
    QYElementStoreReset(store);
}

void QYElementStoreReinit(QYElementStore *store, QYOwnerTag owner, int32_t allocMode)
{
    // The release must come first, since Init wipes the chain, the old mode and the pool it
    // depends on. The store must therefore have been initialised before, or be all zeros.
    QYElementStoreFreeChunks(store);
    QYElementStoreInit(store, owner, allocMode);
}
