/*
 * block_pool.cpp - chunks from large blocks, emptied per block.
 */
#include "primitives/block_pool.h"

#include <cstdint>

#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

namespace {

constexpr int64_t kChunkAlignment = 8;

// The sum is taken in 64 bits because a rounded size near the 31-bit limit could wrap when added
// to Used. A block without a buffer has Used and Capacity 0, so no request fits it.
bool fits(const PoolBlock *b, int64_t size) { return int64_t(b->Used) + size < int64_t(b->Capacity); }

/* A block of capacity bytes appended as the current one, or null. */
PoolBlock *appendBlock(BlockPool *pool, int64_t capacity)
{
    // Capacity is a 32-bit field, so larger requests end here: 2147483647 bytes, rounded up by
    // BlockPoolAlloc to 2147483648, gives null.
    if (capacity < 0 || capacity > INT32_MAX)
        return nullptr;
    auto *block = static_cast<PoolBlock *>(AllocateMemory(nullptr, sizeof(PoolBlock), 0));
    if (block == nullptr)
        return nullptr;
    uint8_t *buffer = nullptr;
    if (capacity > 0) {
        buffer = static_cast<uint8_t *>(AllocateMemory(nullptr, uint32_t(capacity), 0));
        if (buffer == nullptr) {
            // Linking happens after both allocations have succeeded, so a failure leaves the pool
            // as it was.
            FreeMemory(block);
            return nullptr;
        }
    }
    *block = PoolBlock{buffer, 0, int32_t(capacity), 0, nullptr};
    if (pool->Last != nullptr)
        pool->Last->Next = block;
    else
        pool->First = block;
    pool->Last = block;
    return block;
}

// Room is not checked here: the caller has either asked fits() or just appended a block of at
// least size bytes. A new block can therefore be filled to its last byte, which fits() would
// refuse.
void *take(PoolBlock *b, int64_t size)
{
    void *chunk = b->Buffer + b->Used;
    b->Used = int32_t(b->Used + size);
    ++b->Live;
    return chunk;
}

} // namespace

void BlockPoolInit(BlockPool *pool, int32_t defaultBlockSize)
{
    if (pool == nullptr)
        return;
    *pool = BlockPool{nullptr, nullptr, defaultBlockSize < 1 ? kBlockPoolDefaultSize : defaultBlockSize};
}

void *BlockPoolAlloc(BlockPool *pool, int32_t size)
{
    if (pool == nullptr || size < 1)
        return nullptr;
    // A size of 13 becomes (13 + 7) / 8 * 8 = 16, which keeps Used a multiple of 8 in each block.
    const int64_t rounded = (int64_t(size) + kChunkAlignment - 1) / kChunkAlignment * kChunkAlignment;
    if (pool->Last != nullptr && fits(pool->Last, rounded))
        return take(pool->Last, rounded);
    // Earlier blocks have room again once their last chunk came back, or after BlockPoolReset,
    // which leaves Last at the end of the list.
    for (PoolBlock *b = pool->First; b != nullptr && b != pool->Last; b = b->Next)
        if (fits(b, rounded))
            return take(b, rounded);
    PoolBlock *block = appendBlock(pool, rounded > pool->DefaultBlockSize ? rounded : pool->DefaultBlockSize);
    return block == nullptr ? nullptr : take(block, rounded);
}

void BlockPoolRelease(BlockPool *pool, void *chunk)
{
    if (pool == nullptr || chunk == nullptr)
        return;
    const auto *p = static_cast<const uint8_t *>(chunk);
    for (PoolBlock *b = pool->First; b != nullptr; b = b->Next) {
        // Compared as addresses: the chunk may belong to another block.
        const auto start = reinterpret_cast<uintptr_t>(b->Buffer);
        const auto at = reinterpret_cast<uintptr_t>(p);
        // Only a count is kept per block, not which chunks are out, so a chunk must be released
        // once and not again.
        if (b->Live > 0 && at >= start && at < start + uintptr_t(b->Used)) {
            if (--b->Live == 0)
                b->Used = 0;
            return;
        }
    }
}

int32_t BlockPoolAddBlock(BlockPool *pool, uint32_t size)
{
    if (pool == nullptr)
        return ERR_BADVALUE;
    return appendBlock(pool, int64_t(size)) == nullptr ? ERR_LOWMEMORY : 0;
}

void BlockPoolReset(BlockPool *pool)
{
    if (pool == nullptr)
        return;
    // Chunks handed out before the reset must no longer be used, as the next allocations overwrite
    // them.
    for (PoolBlock *b = pool->First; b != nullptr; b = b->Next) {
        b->Used = 0;
        b->Live = 0;
        if (b->Buffer == nullptr)
            b->Capacity = 0;
    }
}

void BlockPoolFreeAll(BlockPool *pool)
{
    if (pool == nullptr)
        return;
    for (PoolBlock *b = pool->First; b != nullptr;) {
        PoolBlock *next = b->Next;
        FreeMemory(b->Buffer);
        FreeMemory(b);
        b = next;
    }
    pool->First = pool->Last = nullptr;
}
