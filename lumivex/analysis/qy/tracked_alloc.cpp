/*
 * tracked_alloc.cpp - pools of thread records, owner records and block
 * chains over the library's AllocateMemory.
 *
 * A tracked block is a heap block whose first pointer links to the block
 * allocated before it under the same owner; the caller gets the address
 * behind that header.
 */
#include "tracked_alloc.h"

#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <mutex>

#include "families/analysis.h"
#include "frame/memory.h"
#include "frame/process_state.h"
#include "lumivex/lumivex.h"

namespace {

// Files heap blocks so that they can be released together: a pool holds a list of thread records,
// each of these a list of owner records, and each of these a chain of blocks. An allocation finds
// or creates the two records and puts the block at the head of the chain; a resize repairs the
// chain when the heap moves the block. Releases first unlink the record or block and then free
// everything below it. The pool's mutex covers only the list of threads, so everything under a
// thread record relies on being used by that thread alone. The copy and owner helpers at the end
// build on these calls.
constexpr uint32_t kHeaderSize = sizeof(void *);
// The largest size whose spare room and header still fit in 32 bits.
constexpr uint64_t kLargestSize = (uint64_t{std::numeric_limits<uint32_t>::max()} - kHeaderSize) / 3 * 2;

// A thread has at most one record per tag, since ownerRecord creates one only after a full search.
// firstBlock is the newest block; it becomes null when the blocks are freed one by one, and the
// record stays.
struct OwnerRecord {
    QYOwnerTag tag;
    uint8_t *firstBlock; // heap block address
    OwnerRecord *next;
};

// next belongs to the pool's list and is changed under its mutex; firstOwner is used without a
// lock by the thread itself.
struct ThreadRecord {
    pthread_t thread;
    OwnerRecord *firstOwner;
    ThreadRecord *next;
};

struct Pool {
    std::mutex mutex; // guards the list of thread records
    ThreadRecord *head = nullptr;
};

// The pools' heads live while the library is loaded and go with it (the
// backend loads it at every open): the blocks are freed by then.
lv::ProcessState<std::array<Pool, QY_POOL_COUNT>> g_pools;

Pool *pools() { return g_pools.get().data(); }

Pool *poolAt(int32_t index)
{
    if (index < 0 || index >= QY_POOL_COUNT)
        return nullptr;
    return &pools()[index];
}

// Returns a reference, so a header can be patched, or its address taken, just like the firstBlock
// field of a record.
uint8_t *&headerLink(uint8_t *heapBlock) { return *reinterpret_cast<uint8_t **>(heapBlock); }
// Valid only for tracked blocks; an untracked one has no header in front of it.
uint8_t *heapOf(void *block) { return static_cast<uint8_t *>(block) - kHeaderSize; }

// The calling thread's record, created when asked and missing.
ThreadRecord *threadRecord(Pool &pool, bool create)
{
    const pthread_t self = pthread_self();
    // Held for search and insertion, because other threads may link or unlink their records
    // meanwhile. The record is used after the lock is gone, which works as long as no whole-pool
    // release runs at the same time.
    std::lock_guard lock(pool.mutex);
    for (ThreadRecord *t = pool.head; t != nullptr; t = t->next)
        if (pthread_equal(t->thread, self))
            return t;
    if (!create)
        return nullptr;
    // Records come from the internal allocator and must go back through FreeMemoryInternal, while
    // blocks use AllocateMemory and FreeMemory. Zeroing leaves firstOwner null.
    auto *t = static_cast<ThreadRecord *>(AllocateMemoryInternal(nullptr, sizeof(ThreadRecord), LV_ALLOC_ZERO));
    if (t == nullptr)
        return nullptr;
    t->thread = self;
    t->next = pool.head;
    pool.head = t;
    return t;
}

// Takes no lock, so pass only the calling thread's own record.
OwnerRecord *ownerRecord(ThreadRecord &thread, QYOwnerTag tag, bool create)
{
    for (OwnerRecord *o = thread.firstOwner; o != nullptr; o = o->next)
        if (o->tag == tag)
            return o;
    if (!create)
        return nullptr;
    auto *o = static_cast<OwnerRecord *>(AllocateMemoryInternal(nullptr, sizeof(OwnerRecord), LV_ALLOC_ZERO));
    if (o == nullptr)
        return nullptr;
    o->tag = tag;
    o->next = thread.firstOwner;
    thread.firstOwner = o;
    return o;
}

// The caller must have unlinked the record before. Each link is read before its block is freed, as
// it lies inside that block.
void releaseOwner(OwnerRecord *owner)
{
    uint8_t *block = owner->firstBlock;
    while (block != nullptr) {
        uint8_t *next = headerLink(block);
        FreeMemory(block);
        block = next;
    }
    FreeMemoryInternal(owner);
}

// Expects a record already taken out of the pool's list, so no other thread can reach it while it
// is freed.
void releaseThread(ThreadRecord *thread)
{
    OwnerRecord *owner = thread->firstOwner;
    while (owner != nullptr) {
        OwnerRecord *next = owner->next;
        releaseOwner(owner);
        owner = next;
    }
    FreeMemoryInternal(thread);
}

void releaseThreadList(ThreadRecord *thread)
{
    while (thread != nullptr) {
        ThreadRecord *next = thread->next;
        releaseThread(thread);
        thread = next;
    }
}

// Replaces the chain's pointer to a moved heap block by its new address;
// false when the chain does not hold it.
bool replaceInChain(OwnerRecord &owner, const uint8_t *oldHeap, uint8_t *newHeap)
{
    if (owner.firstBlock == oldHeap) {
        owner.firstBlock = newHeap;
        return true;
    }
    // Compares each link before following it, so the walk stops at the stale address and never
    // reads the memory that was given up.
    for (uint8_t *b = owner.firstBlock; b != nullptr; b = headerLink(b)) {
        if (headerLink(b) == oldHeap) {
            headerLink(b) = newHeap;
            return true;
        }
    }
    return false;
}

// A resize: the block keeps its place in its owner's chain.
void *resizeTracked(Pool &pool, void *old, uint32_t total, uint16_t flags, QYOwnerTag tag)
{
    uint8_t *oldHeap = heapOf(old);
    // Saved before the resize: a zero fill may clear the header, and after a move the old block
    // can no longer be read.
    uint8_t *link = headerLink(oldHeap);
    auto *heap = static_cast<uint8_t *>(AllocateMemory(oldHeap, total, flags));
    // The old block and its link are untouched, so it remains usable and filed.
    if (heap == nullptr)
        return nullptr;
    headerLink(heap) = link;
    if (heap != oldHeap) {
        // The block is filed under the given tag; a caller that resizes under
        // another tag of the same thread still leaves no stale pointer behind.
        ThreadRecord *thread = threadRecord(pool, false);
        // Nothing is created here: a resize only corrects an existing pointer. If the given tag's
        // chain lacks the block, all owners of the thread are searched, and the block stays under
        // the tag where it is found.
        OwnerRecord *owner = thread != nullptr ? ownerRecord(*thread, tag, false) : nullptr;
        if ((owner == nullptr || !replaceInChain(*owner, oldHeap, heap)) && thread != nullptr)
            for (OwnerRecord *o = thread->firstOwner; o != nullptr; o = o->next)
                if (replaceInChain(*o, oldHeap, heap))
                    break;
    }
    return heap + kHeaderSize;
}

} // namespace

std::optional<uint32_t> QYCheckedSize(int64_t count, int64_t elementSize, int64_t extra)
{
    if (count < 0 || elementSize < 0 || extra < 0)
        return std::nullopt;
    // Dividing the limit avoids a product that could overflow 64 bits. With 8-byte pointers the
    // limit is 2863311524, so count 2^31 with element size 2 is refused because 2^31 exceeds
    // 1431655762.
    if (elementSize != 0 && static_cast<uint64_t>(count) > kLargestSize / static_cast<uint64_t>(elementSize))
        return std::nullopt;
    const uint64_t size = static_cast<uint64_t>(count) * static_cast<uint64_t>(elementSize);
    // size is at most the limit here, so the subtraction cannot wrap.
    if (static_cast<uint64_t>(extra) > kLargestSize - size)
        return std::nullopt;
    return static_cast<uint32_t>(size + static_cast<uint64_t>(extra));
}

void *QYTrackedAlloc(int32_t pool, void *old, uint32_t size, uint16_t flags, QYOwnerTag owner, int32_t /*line*/,
                     const char * /*file*/)
{
    // Comes before the pool check: untracked requests do not look at the pool index. old must then
    // be a plain block too, never one with a header.
    if (owner == QY_OWNER_UNTRACKED)
        return AllocateMemory(old, size, flags);
    Pool *p = poolAt(pool);
    // The sum is formed in 64 bits; in 32 bits a size near the maximum would wrap to a few bytes.
    if (p == nullptr || uint64_t{size} + kHeaderSize > std::numeric_limits<uint32_t>::max())
        return nullptr;
    const uint32_t total = size + kHeaderSize;
    if (old != nullptr)
        return resizeTracked(*p, old, total, flags, owner);

    // The block comes first, so a failed request leaves no new record behind.
    auto *heap = static_cast<uint8_t *>(AllocateMemory(nullptr, total, flags));
    if (heap == nullptr)
        return nullptr;
    ThreadRecord *thread = threadRecord(*p, true);
    OwnerRecord *record = thread != nullptr ? ownerRecord(*thread, owner, true) : nullptr;
    // An unfiled block could not be released by tag, so it is given back. A thread record created
    // just before may remain, without owners, for later use.
    if (record == nullptr) {
        FreeMemory(heap);
        return nullptr;
    }
    // The new block points to the previous newest one and becomes the head; for the first block
    // the link is null.
    headerLink(heap) = record->firstBlock;
    record->firstBlock = heap;
    return heap + kHeaderSize;
}

void *QYTrackedAllocSpare(int32_t pool, void *old, uint32_t size, uint16_t flags, QYOwnerTag owner, int32_t line,
                          const char *file)
{
    // 100 bytes become 150. For 0xC0000000 the 64-bit sum is 0x120000000 and is refused, where 32
    // bits would wrap to 0x20000000.
    const uint64_t raised = uint64_t{size} + size / 2;
    if (raised > kLargestSize)
        return nullptr;
    return QYTrackedAlloc(pool, old, static_cast<uint32_t>(raised), flags, owner, line, file);
}

int32_t QYTrackedFree(int32_t pool, void *block)
{
    Pool *p = poolAt(pool);
    if (p == nullptr || block == nullptr)
        return QY_SUCCESS;
    ThreadRecord *thread = threadRecord(*p, false);
    if (thread == nullptr)
        return QY_SUCCESS;
    uint8_t *heap = heapOf(block);
    // The tag is not given, so the chains of all the thread's owners are searched.
    for (OwnerRecord *o = thread->firstOwner; o != nullptr; o = o->next) {
        // place points to the pointer that leads to the current block, either firstBlock or the
        // header of a newer block, so unlinking is the same in both cases. The header of the
        // wanted block is read only after its address was found in a chain, which is why unknown
        // addresses do no harm.
        uint8_t **place = &o->firstBlock;
        while (*place != nullptr) {
            if (*place == heap) {
                *place = headerLink(heap);
                FreeMemory(heap);
                return QY_SUCCESS;
            }
            place = &headerLink(*place);
        }
    }
    return QY_SUCCESS;
}

int32_t QYFreePoolOwner(int32_t pool, QYOwnerTag owner)
{
    Pool *p = poolAt(pool);
    if (p == nullptr)
        return QY_SUCCESS;
    if (owner == QY_OWNER_POOL) {
        // The whole list is detached under the lock and freed after it, which keeps the lock
        // short. Later allocations start with fresh records.
        ThreadRecord *all = nullptr;
        {
            std::lock_guard lock(p->mutex);
            std::swap(all, p->head);
        }
        releaseThreadList(all);
        return QY_SUCCESS;
    }
    // Unlinking needs the lock because neighbouring records belong to other threads; once out of
    // the list, the record is freed without it.
    if (owner == QY_OWNER_THREAD) {
        const pthread_t self = pthread_self();
        ThreadRecord *mine = nullptr;
        {
            std::lock_guard lock(p->mutex);
            for (ThreadRecord **place = &p->head; *place != nullptr; place = &(*place)->next) {
                if (pthread_equal((*place)->thread, self)) {
                    mine = *place;
                    *place = mine->next;
                    break;
                }
            }
        }
        if (mine != nullptr)
            releaseThread(mine);
        return QY_SUCCESS;
    }
    // Removing one owner changes only this thread's own list, so the lock is needed just to find
    // the thread record. That record stays even when its last owner is gone.
    ThreadRecord *thread = threadRecord(*p, false);
    if (thread == nullptr)
        return QY_SUCCESS;
    for (OwnerRecord **place = &thread->firstOwner; *place != nullptr; place = &(*place)->next) {
        if ((*place)->tag == owner) {
            OwnerRecord *found = *place;
            *place = found->next;
            releaseOwner(found);
            break;
        }
    }
    return QY_SUCCESS;
}

int32_t QYFreeOwned(int32_t pool, int32_t code, QYOwnerTag owner)
{
    QYFreePoolOwner(pool, owner);
    return code;
}

long QYFreeAllPools()
{
    for (int32_t pool = 0; pool < QY_POOL_COUNT; ++pool)
        QYFreePoolOwner(pool, QY_OWNER_POOL);
    return QY_SUCCESS;
}

void QYReleaseProcessState()
{
    // Must precede the release of the pools, whose heads are the only way to reach the records and
    // blocks.
    QYFreeAllPools();
    g_pools.release();
}

// Takes the heap address. For a tracked block that is the address of its header, not the pointer
// the caller received. Null gives 0, and larger sizes are capped at the int32 maximum.
int32_t QYUsableSize(void *heapBlock)
{
    const size_t size = heapBlock != nullptr ? malloc_usable_size(heapBlock) : 0;
    return static_cast<int32_t>(std::min<size_t>(size, std::numeric_limits<int32_t>::max()));
}

int32_t QYCopyToBlock(int32_t pool, const void *source, int32_t length, uint8_t **block, int32_t mode,
                      QYOwnerTag owner)
{
    if (block == nullptr || length < 0 || (source == nullptr && length > 0))
        return QY_PARAERROR;
    void *old = nullptr;
    // Mode 1 never reads *block, which may be uninitialized. In mode 2 it must be null or a block
    // of the same pool and tag, and source must not lie inside it: the resize clears or moves that
    // memory before the copy.
    if (mode == 2)
        old = *block;
    else if (mode != 1)
        return QY_PARAERROR;
    auto *result = static_cast<uint8_t *>(
        QYTrackedAlloc(pool, old, static_cast<uint32_t>(length), QY_ZERO_FILL, owner, __LINE__, __FILE_NAME__));
    // A tracked old block is still filed after the failure and goes with its owner, though *block
    // no longer shows it.
    if (result == nullptr) {
        // An untracked old block would be lost with the pointer.
        if (old != nullptr && owner == QY_OWNER_UNTRACKED)
            FreeMemory(old);
        *block = nullptr;
        return QY_LOWMEMORY;
    }
    *block = result;
    if (length > 0)
        std::memcpy(result, source, static_cast<size_t>(length));
    return QY_SUCCESS;
}

int32_t QYCopyImage(int32_t pool, const QYImage *source, QYImage *destination)
{
    if (source == nullptr || destination == nullptr)
        return QY_PARAERROR;
    if (source->iHeight < 0 || source->iBytesPerLine < 0)
        return QY_PARAERROR;
    // The header fields are written before the allocation, so after QY_LOWMEMORY the destination
    // has the new dimensions with a null cpData.
    destination->iWidth = source->iWidth;
    destination->iHeight = source->iHeight;
    destination->sXResolution = source->sXResolution;
    destination->sYResolution = source->sYResolution;
    destination->ucBitsPerPixel = source->ucBitsPerPixel;
    destination->iBytesPerLine = source->iBytesPerLine;
    const std::optional<uint32_t> size = QYCheckedSize(source->iHeight, source->iBytesPerLine);
    void *pixels = nullptr;
    // A size that does not fit leaves pixels null and takes the same path as a failed allocation.
    if (size) {
        // An existing cpData is resized, so it must be null or have been allocated in the
        // destination's current mode.
        pixels = destination->iAllocMode == QY_ALLOC_TRACKED
                     ? QY_ALLOC(pool, destination->cpData, *size, 0, destination->pfnOwner)
                     : AllocateMemory(destination->cpData, *size, 0);
    }
    if (pixels == nullptr) {
        // Only a plain block is freed here; a tracked one remains with its owner.
        if (destination->iAllocMode != QY_ALLOC_TRACKED && destination->cpData != nullptr)
            FreeMemory(destination->cpData);
        destination->cpData = nullptr;
        return QY_LOWMEMORY;
    }
    destination->cpData = static_cast<uint8_t *>(pixels);
    // A source without pixels still gives the destination a block of the right size, whose content
    // is not set.
    if (*size > 0 && source->cpData != nullptr)
        std::memcpy(destination->cpData, source->cpData, *size);
    return QY_SUCCESS;
}

void QYSetBufferOwner(QYBuffer *buffer, QYOwnerTag owner, int32_t mode)
{
    if (buffer == nullptr)
        return;
    buffer->pfnOwner = owner;
    buffer->iAllocMode = mode;
}

// Image and buffer carry separate owner fields; setting both together keeps their later
// allocations under one tag and mode.
void QYSetBitmapOwner(QYBitmap *bitmap, QYOwnerTag owner, int32_t mode)
{
    if (bitmap == nullptr)
        return;
    bitmap->qy_s_Image.pfnOwner = owner;
    bitmap->qy_s_Image.iAllocMode = mode;
    QYSetBufferOwner(&bitmap->qy_s_Buf, owner, mode);
}
