// LVMemory.cpp - see LVMemory.h.
#include "lvjpeg/LVMemory.h"

#include "lvjpeg/LVDebugLog.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace zvlld {

namespace {

// Hands out, resizes and frees memory from the system heap or from four user callbacks, and keeps
// an optional account of the blocks in use. Both allocation entries meet in Allocate, which picks
// the source and then records the result with MemoryUsage_Add; a release calls MemoryUsage_Sub
// before the memory goes back. One mutex guards the callbacks, the block map and the totals. It is
// not recursive, so the callbacks are copied out and the lock dropped before an accounting
// function or a callback runs.
constexpr long kResultException = -4004;
constexpr long kStatusMemoryTest = -1011;
// Added to the requested size in the account only, so a block of 100 bytes counts as 124.
constexpr uint32_t kTrackOverhead = 24;

struct UserFunctions {
    LVAllocFunc alloc = nullptr;
    LVFreeFunc release = nullptr;
    LVReallocFunc realloc = nullptr;
    LVUsableSizeFunc usableSize = nullptr;
    bool Complete() const { return alloc && release && realloc && usableSize; }
    // Not the opposite of Complete: a partly filled set is neither complete nor empty.
    bool Empty() const { return !alloc && !release && !realloc && !usableSize; }
};

// The size includes kTrackOverhead, and internal tells which running total it was added to, so
// that removal takes the same amount from the same total.
struct Tracked {
    uint32_t size;
    bool internal;
};

std::mutex g_lock;
UserFunctions g_user;
// Created with the first tracked block and deleted by MemoryUsage_Reset,
// which the final termination and the driver's unload both run; a static
// map could be destroyed before the unload needs it.
std::map<void *, Tracked> *g_blocks = nullptr;
std::map<void *, Tracked> &TrackedBlocks()
{
    if (g_blocks == nullptr)
        g_blocks = new std::map<void *, Tracked>;
    return *g_blocks;
}
uint64_t g_current = 0, g_currentInternal = 0, g_max = 0, g_maxInternal = 0;
std::atomic<bool> g_failProbe{false};

bool Tracking() { return (LVDebugWord() & kLVDebugTrackMemory) != 0; }

// Resizing never shrinks a block. When realloc fails, null is returned and the old block stays
// valid and still belongs to the caller.
void *SystemAllocate(void *block, uint32_t size, uint32_t flags)
{
    if (block != nullptr) {
        const size_t have = malloc_usable_size(block);
        if (have >= size)
            return block;
        // Only the bytes past the old usable size are cleared under the zero flag: growing from 24
        // usable bytes to 100 clears bytes 24 to 99 and keeps the first 24.
        void *grown = std::realloc(block, size);
        if (grown != nullptr && (flags & kLVAllocZero))
            std::memset(static_cast<char *>(grown) + have, 0, size - have);
        return grown;
    }
    // A request for 0 bytes is raised to 1, because malloc may answer 0 with null, which callers
    // would take for a lack of memory.
    void *fresh =
        (flags & kLVAllocZero) ? std::calloc(1, std::max<uint32_t>(size, 1)) : std::malloc(std::max<uint32_t>(size, 1));
    return fresh;
}

void *Allocate(void *block, uint32_t size, uint32_t flags, bool internal)
{
    UserFunctions user;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        user = g_user;
    }
    void *result = nullptr;
    if (!internal && user.Complete()) {
        // A block that is already large enough goes back without a new entry, so the account keeps
        // the size recorded earlier.
        if (block != nullptr && user.usableSize(block, size, flags) >= size)
            return block;
        result = block != nullptr ? user.realloc(block, size) : user.alloc(std::max<uint32_t>(size, 1));
        // The user's alloc has no flags parameter, so a fresh block is zeroed here.
        if (result != nullptr && block == nullptr && (flags & kLVAllocZero))
            std::memset(result, 0, size);
    } else {
        result = SystemAllocate(block, size, flags);
    }
    // A null result leaves the account alone: after a failed system realloc the old block is still
    // alive and needs its entry.
    if (result != nullptr && Tracking())
        MemoryUsage_Add(block, result, size, internal ? 1 : 0);
    return result;
}

} // namespace

void *AllocateMemory(void *block, uint32_t size, uint32_t flags) { return Allocate(block, size, flags, false); }

void *AllocateMemoryInternal(void *block, uint32_t size, uint32_t flags) { return Allocate(block, size, flags, true); }

void *FreeMemoryInternal(void *block)
{
    if (block == nullptr)
        return nullptr;
    // Must come before the free. Once freed, the address can be handed to another thread and
    // recorded again, and a late removal would then delete the new block's entry.
    MemoryUsage_Sub(block);
    std::free(block);
    return nullptr;
}

void LVReleaseMemory(void *block)
{
    if (block == nullptr)
        return;
    UserFunctions user;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        user = g_user;
    }
    if (user.Complete()) {
        MemoryUsage_Sub(block);
        user.release(block);
    } else if (user.Empty()) {
        FreeMemoryInternal(block);
    }
}

// Release looks at the set installed at that moment, so blocks obtained under one set have to be
// released before another is installed. Four nulls return to the system heap, with the answer 0.
int SetAllocFunctions(LVAllocFunc alloc, LVFreeFunc release, LVReallocFunc realloc, LVUsableSizeFunc usableSize)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_user = UserFunctions{alloc, release, realloc, usableSize};
    return g_user.Complete() ? 1 : 0;
}

void MemoryUsage_Initialize() {}

void MemoryUsage_Add(void *oldBlock, void *newBlock, uint32_t size, int internal)
{
    std::lock_guard<std::mutex> lock(g_lock);
    // The old entry goes first, as a resize may keep its address. Growing a tracked block from 100
    // to 200 bytes takes off 124 and adds 224, and the peak never counts both.
    if (oldBlock != nullptr) {
        const auto old = TrackedBlocks().find(oldBlock);
        if (old != TrackedBlocks().end()) {
            (old->second.internal ? g_currentInternal : g_current) -= old->second.size;
            TrackedBlocks().erase(old);
        }
    }
    const uint32_t counted = size + kTrackOverhead;
    TrackedBlocks()[newBlock] = Tracked{counted, internal != 0};
    if (internal) {
        g_currentInternal += counted;
        g_maxInternal = std::max(g_maxInternal, g_currentInternal);
    } else {
        g_current += counted;
        g_max = std::max(g_max, g_current);
    }
}

// Does not ask whether tracking is on, so a block recorded earlier still leaves the account after
// the debug bit is cleared. Unrecorded blocks are ignored.
void MemoryUsage_Sub(void *block)
{
    std::lock_guard<std::mutex> lock(g_lock);
    // Tested first because TrackedBlocks() would create a new map just to find nothing in it.
    if (g_blocks == nullptr)
        return;
    const auto it = TrackedBlocks().find(block);
    if (it == TrackedBlocks().end())
        return;
    (it->second.internal ? g_currentInternal : g_current) -= it->second.size;
    TrackedBlocks().erase(it);
}

void MemoryUsage_CurrentList()
{
    // The copy allows logging without the lock. Blocks may be freed meanwhile, which does no harm
    // as the pointers are printed and not followed.
    std::map<void *, Tracked> copy;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (g_blocks != nullptr)
            copy = *g_blocks;
    }
    for (const auto &[pointer, node] : copy)
        MDBG(0x80000001, "", "", "In: MemoryUsage->pPtr=0x%p, MemoryUsage->unSize=%u, MemoryUsage->nIsForInternal=%d\n",
             pointer, node.size, node.internal ? 1 : 0);
}

// Forgets the entries, totals and peaks but frees none of the recorded blocks; releasing one later
// finds no entry and changes no total.
void MemoryUsage_Reset()
{
    std::lock_guard<std::mutex> lock(g_lock);
    delete g_blocks;
    g_blocks = nullptr;
    g_current = g_currentInternal = g_max = g_maxInternal = 0;
}

uint32_t MemoryUsage_Current()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return static_cast<uint32_t>(g_current + g_currentInternal);
}

uint32_t MemoryUsageInternal_Current()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return static_cast<uint32_t>(g_currentInternal);
}

// Adds two peaks that may have been reached at different times, so the sum can exceed the highest
// combined use at one moment.
uint32_t MemoryUsage_Max()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return static_cast<uint32_t>(g_max + g_maxInternal);
}

uint32_t MemoryUsageInternal_Max()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return static_cast<uint32_t>(g_maxInternal);
}

long MemoryAllocationTest(const void *buffer, uint64_t count, uint64_t size, long *pStatus)
{
    const uint32_t level = LVDebugWord() & kLVDebugLevelMask;
    if (level < 6)
        return 0;
    if (buffer != nullptr && count != 0 && size != 0) {
        // With count 10 and size 4 this is the byte at offset 39. A buffer shorter than the caller
        // claims may fault here, at the top of the entry point; volatile keeps the compiler from
        // dropping the access.
        auto *last = const_cast<volatile uint8_t *>(static_cast<const volatile uint8_t *>(buffer)) + count * size - 1;
        const uint8_t value = *last;
        if (level >= 9)
            *last = value;
    }
    void *probe = g_failProbe.load() ? nullptr : std::malloc(4096);
    if (probe == nullptr) {
        MDBG(0x80000001, "", "", "Exception!!Critical issue!!Memory Test - Failed!!\n");
        if (pStatus != nullptr)
            *pStatus = kStatusMemoryTest;
        return kResultException;
    }
    std::free(probe);
    return 0;
}

void LVFailProbeForTest(bool fail) { g_failProbe.store(fail); }

} // namespace zvlld
