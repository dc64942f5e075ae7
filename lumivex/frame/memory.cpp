/*
 * memory.cpp - allocator, FreeMemory and the allocation-tracking list.
 *
 * The tracking list lives under one mutex that exists for the whole
 * process, so allocation from worker threads and the reset at the last
 * termination never meet a destroyed lock.
 */
#include "memory.h"
#include "kept_blocks.h"
#include "large_pages.h"
#include "process_state.h"

#include <malloc.h>
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "boundary.h"
#include "logger.h"
#include "lumivex/lumivex.h"

namespace {

// Hands out, resizes and takes back the library's buffers, either through the system allocator
// with its kept blocks or through four functions the caller installs. AllocateMemory and
// FreeMemory choose between the two by userSet; the Internal pair uses the system allocator alone.
// An existing block is looked up in the handed-out list before it is resized or freed, and a new
// address is recorded there. Separately, MemoryUsage_Add and MemoryUsage_Sub keep byte totals
// while the tracking bit of the debug word is set.
constexpr uint32_t kTrackingCharge = 24; // bytes charged per block on top of its size

struct TrackNode {
    void *block = nullptr;
    uint64_t size = 0; // requested size + 24
    int internal = 0;
};

struct Tracking {
    std::mutex mutex;
    std::vector<TrackNode> nodes; // insertion order
    uint64_t current = 0;
    uint64_t currentInternal = 0;
    uint64_t maximum = 0;
    uint64_t maximumInternal = 0;
};

lv::ProcessState<Tracking> g_tracking;

Tracking &tracking() { return g_tracking.get(); }

struct UserFunctions {
    std::atomic<LVAllocFunc> alloc{nullptr};
    std::atomic<LVFreeFunc> release{nullptr};
    std::atomic<LVReallocFunc> realloc{nullptr};
    std::atomic<LVUsableSizeFunc> usableSize{nullptr};
};

lv::ProcessState<UserFunctions> g_userFunctions;

UserFunctions &userFunctions() { return g_userFunctions.get(); }

// Every block this allocator handed out, with the size asked for it: a
// caller's own buffer (stack, static, another allocator) must never reach
// realloc or free, and only this list tells the two apart. Always on,
// unlike the tracking list of the debug word.
struct HandedOut {
    std::mutex mutex;
    std::unordered_map<const void *, uint32_t> blocks;
};

// Outputs outlive the last termination: the list goes only with the
// library, at unload.
lv::ProcessState<HandedOut> g_handedOut;

HandedOut &handedOut() { return g_handedOut.get(); }

// Looks up the address alone. Null is never recorded, so it answers false, and callers test for
// null themselves.
bool knownBlock(const void *block)
{
    HandedOut &h = handedOut();
    std::lock_guard lock(h.mutex);
    return h.blocks.count(block) != 0;
}

// Moves the entry from the old address to the new one, or raises it when the block stayed in
// place. newBlock must not be null; callers skip the call when allocation failed, so the old entry
// stays with the old block.
void recordBlock(const void *oldBlock, const void *newBlock, uint32_t size)
{
    HandedOut &h = handedOut();
    std::lock_guard lock(h.mutex);
    if (oldBlock == newBlock) {
        uint32_t &capacity = h.blocks[newBlock]; // known: checked on entry
        // Asked for 1000 bytes, then 600 in place, then 1200 in place, the entry reads 1000, 1000,
        // 1200: a smaller request does not shrink the block.
        capacity = std::max(capacity, size);
        return;
    }
    if (oldBlock != nullptr)
        h.blocks.erase(oldBlock);
    try {
        h.blocks[newBlock] = size;
    } catch (const std::bad_alloc &) {
        // The block still serves its caller; FreeMemory will not know it.
        LVLOG(LV_LOG_ENTRY, "Warning!!Memory allocation failed on the block list.\n");
    }
}

void forgetBlock(const void *block)
{
    HandedOut &h = handedOut();
    std::lock_guard lock(h.mutex);
    h.blocks.erase(block);
}

enum class UserSet {
    None,
    Some,
    All
};

// An incomplete set is its own case: with one to three functions installed, AllocateMemory returns
// null and FreeMemory leaves the block alone.
UserSet userSet()
{
    UserFunctions &u = userFunctions();
    const int n = (u.alloc.load() != nullptr) + (u.release.load() != nullptr) + (u.realloc.load() != nullptr) +
                  (u.usableSize.load() != nullptr);
    return n == 0 ? UserSet::None : (n == 4 ? UserSet::All : UserSet::Some);
}

bool trackingOn() { return (lv::debugWord() & LV_DEBUG_TRACKING) != 0; }

// The totals are 64-bit but reported in 32: 5,000,000,000 bytes read as 4,294,967,295 rather than
// wrapping to 705,032,704.
uint32_t clamp32(uint64_t v)
{
    return static_cast<uint32_t>(std::min<uint64_t>(v, std::numeric_limits<uint32_t>::max()));
}

// The library's own allocator: new, grown or reused block. A new large
// block is one kept from an earlier free of the scan job when one fits
// (kept_blocks.h), else fresh memory advised for large pages.
void *systemAllocate(void *block, uint32_t size, uint32_t flags)
{
    const bool zero = (flags & LV_ALLOC_ZERO) != 0;
    // A new block of 0 bytes is allocated as 1 byte, since malloc(0) may return null and null
    // means failure here.
    if (block == nullptr) {
        // takeKeptBlock gives null for sizes below kKeptFrom, so small requests go straight on to
        // malloc or calloc.
        if (void *kept = lv::takeKeptBlock(size)) {
            // A kept block still holds its former contents, so it must be cleared here.
            if (zero)
                std::memset(kept, 0, size);
            return kept;
        }
        // A fresh page-sized block is faulted in 2 MB at a time rather than
        // 4 KB: a job's first pages come fresh from the system.
        void *fresh = zero ? std::calloc(1, size == 0 ? 1 : size) : std::malloc(size == 0 ? 1 : size);
        lv::AdviseLargePages(fresh, size);
        return fresh;
    }
    void *result = block;
    // realloc runs only when the block is too small. A request for 0 bytes therefore keeps the
    // block, and realloc is never called with 0.
    if (malloc_usable_size(block) < size) {
        result = std::realloc(block, size);
        if (result == nullptr)
            return nullptr;
    }
    // Grown in place, a block handed out again from the kept ones reaches
    // into its tail, poisoned until now.
    ASAN_UNPOISON_MEMORY_REGION(result, size);
    // Clears from the start, not just the added part: the flag discards what an existing block
    // held.
    if (zero)
        std::memset(result, 0, size);
    return result;
}

} // namespace

// A null block asks for a new one; any other must be in the handed-out list, or it is refused
// before an allocator sees it. When the result is null nothing is recorded, and the old block's
// entry and charge stay.
void *AllocateMemory(void *block, uint32_t size, uint32_t flags)
{
    if (block != nullptr && !knownBlock(block)) {
        LVLOG(LV_LOG_ENTRY, "Error!!Not a buffer of this library, not re-allocated: %p\n", block);
        return nullptr;
    }
    void *result = nullptr;
    switch (userSet()) {
    case UserSet::All: {
        UserFunctions &u = userFunctions();
        if (block != nullptr) {
            result = block;
            // The installed realloc is called only when the installed size function reports too
            // little room; otherwise the block stays at its address.
            if (u.usableSize.load()(block, size, flags) < size) {
                LVLOG(0x80000005, "Re-allocate buffer with external user provided functions.\n");
                result = u.realloc.load()(block, size);
            }
        } else {
            LVLOG(0x80000005, "Allocate buffer with external user provided functions.\n");
            result = u.alloc.load()(size);
        }
        if (result != nullptr && (flags & LV_ALLOC_ZERO))
            std::memset(result, 0, size);
        break;
    }
    case UserSet::Some: return nullptr;
    case UserSet::None: result = systemAllocate(block, size, flags); break;
    }
    if (result != nullptr)
        recordBlock(block, result, size);
    MemoryUsage_Add(block, result, size, 0);
    LVLOG(LV_LOG_ALLOC, "Output pointer=%p\n", result);
    return result;
}

// Takes the system allocator whatever functions are installed, and charges the block to the
// internal totals as well as the overall ones.
void *AllocateMemoryInternal(void *block, uint32_t size, uint32_t flags)
{
    if (block != nullptr && !knownBlock(block)) {
        LVLOG(LV_LOG_ENTRY, "Error!!Not a buffer of this library, not re-allocated: %p\n", block);
        return nullptr;
    }
    void *result = systemAllocate(block, size, flags);
    if (result != nullptr)
        recordBlock(block, result, size);
    MemoryUsage_Add(block, result, size, 1);
    LVLOG(LV_LOG_ALLOC, "Output pointer=%p\n", result);
    return result;
}

void *FreeMemoryInternal(void *block)
{
    if (block == nullptr || !knownBlock(block)) {
        if (block != nullptr)
            LVLOG(LV_LOG_ENTRY, "Error!!Not a buffer of this library, not freed: %p\n", block);
        return nullptr;
    }
    // Both lists drop the address before the memory is given up: once it is, another thread may be
    // handed the same address, and a later erase would remove that thread's entry.
    forgetBlock(block);
    MemoryUsage_Sub(block);
    lv::keepOrFree(block);
    return nullptr;
}

namespace impl {

long FreeMemory(void *block)
{
    if (block != nullptr && !knownBlock(block)) {
        LVLOG(LV_LOG_ENTRY, "Error!!Not a buffer of this library, not freed: %p\n", block);
        return 0;
    }
    switch (userSet()) {
    case UserSet::None: FreeMemoryInternal(block); break;
    case UserSet::All:
        forgetBlock(block);
        MemoryUsage_Sub(block);
        if (block != nullptr) {
            LVLOG(0x80000005, "Free buffer with external user provided functions.\n");
            userFunctions().release.load()(block);
        }
        break;
    case UserSet::Some: break;
    }
    return 0;
}

} // namespace impl

extern "C" LUMIVEX_API long FreeMemory(void *block)
{
    return lv::guarded("FreeMemory", lv::fixedAnswer(0), [&] { return impl::FreeMemory(block); });
}

int SetAllocFunctions(LVAllocFunc alloc, LVFreeFunc release, LVReallocFunc realloc, LVUsableSizeFunc usableSize)
{
    if (GetLibInitializeCount() >= 1)
        LVLOG(LV_LOG_ENTRY, "Warning!!Should be called before InitializeLib() and after TerminateLib().\n");
    UserFunctions &u = userFunctions();
    u.alloc = alloc;
    u.release = release;
    u.realloc = realloc;
    u.usableSize = usableSize;
    // The answer is 1 only when all four are set; four nulls bring back the system allocator and
    // give 0.
    return userSet() == UserSet::All ? 1 : 0;
}

void MemoryUsage_Initialize()
{
    // The lock is a process-wide mutex; nothing to create.
    (void)tracking();
}

void MemoryUsage_Add(void *oldBlock, void *newBlock, uint32_t size, int internal)
{
    if (newBlock == nullptr || !trackingOn())
        return;
    Tracking &t = tracking();
    std::lock_guard lock(t.mutex);
    // Without an old block, or with one that has no node, as when it was allocated with tracking
    // off, a new node is added.
    auto it = t.nodes.end();
    if (oldBlock != nullptr)
        it = std::find_if(t.nodes.begin(), t.nodes.end(), [&](const TrackNode &n) { return n.block == oldBlock; });
    if (it == t.nodes.end()) {
        try {
            t.nodes.push_back(TrackNode{});
        } catch (const std::bad_alloc &) {
            LVLOG(LV_LOG_ENTRY, "Warning!!Memory allocation failed on MemoryUsage.\n");
            return;
        }
        it = t.nodes.end() - 1;
    }
    const uint64_t wanted = static_cast<uint64_t>(size) + kTrackingCharge;
    // Only growth is charged: 1000 bytes charge 1024, growing to 3000 charges 2000 more (3024 in
    // all), and going down to 500 charges nothing.
    const uint64_t charge = it->size < wanted ? wanted - it->size : 0;
    it->size += charge;
    t.current += charge;
    if (internal)
        t.currentInternal += charge;
    it->block = newBlock;
    it->internal = internal;
    t.maximum = std::max(t.maximum, t.current);
    t.maximumInternal = std::max(t.maximumInternal, t.currentInternal);
}

void MemoryUsage_Sub(void *block)
{
    if (block == nullptr || !trackingOn())
        return;
    Tracking &t = tracking();
    std::lock_guard lock(t.mutex);
    auto it = std::find_if(t.nodes.begin(), t.nodes.end(), [&](const TrackNode &n) { return n.block == block; });
    if (it == t.nodes.end())
        return;
    // The min stops the totals at 0; they are unsigned and would otherwise wrap.
    t.current -= std::min(t.current, it->size);
    if (it->internal)
        t.currentInternal -= std::min(t.currentInternal, it->size);
    t.nodes.erase(it);
}

void MemoryUsage_CurrentList()
{
    Tracking &t = tracking();
    std::lock_guard lock(t.mutex);
    // Logs under the tracking mutex; the logger takes its own mutex inside and never calls back
    // into tracking.
    for (const TrackNode &n : t.nodes)
        if (n.block != nullptr)
            LVLOG(LV_LOG_ENTRY, "In: MemoryUsage->pPtr=0x%p, MemoryUsage->unSize=%u, MemoryUsage->nIsForInternal=%d\n",
                  n.block, clamp32(n.size), n.internal);
}

void MemoryUsage_Reset()
{
    Tracking &t = tracking();
    std::lock_guard lock(t.mutex);
    t.nodes.clear();
    t.current = t.currentInternal = t.maximum = t.maximumInternal = 0;
}

uint32_t MemoryUsage_Current()
{
    std::lock_guard lock(tracking().mutex);
    return clamp32(tracking().current);
}

uint32_t MemoryUsageInternal_Current()
{
    std::lock_guard lock(tracking().mutex);
    return clamp32(tracking().currentInternal);
}

uint32_t MemoryUsage_Max()
{
    std::lock_guard lock(tracking().mutex);
    return clamp32(tracking().maximum);
}

uint32_t MemoryUsageInternal_Max()
{
    std::lock_guard lock(tracking().mutex);
    return clamp32(tracking().maximumInternal);
}

// At debug level 9 or below it reports success without touching the buffer. Above that it reads
// the buffer's last byte, then allocates and frees 4096 bytes; the allocation alone decides the
// result.
long MemoryAllocationTest(const void *buffer, uint64_t count, uint64_t size, long *pStatus)
{
    if (lv::debugLevel() <= 9) {
        if (pStatus != nullptr)
            *pStatus = SS_OK;
        return LV_OK;
    }
    LVLOG(LV_LOG_ENTRY, "In\n");
    uint64_t total = 0;
    // 10 elements of 4 bytes read the byte at position 39; an overflowing or zero product skips
    // the read.
    if (buffer != nullptr && !__builtin_mul_overflow(count, size, &total) && total > 0) {
        const uint64_t position = total - 1;
        LVLOG(LV_LOG_ENTRY, "In: Testing to read from pBuffer, pBuffer=%p, at position=%llu\n", buffer,
              static_cast<unsigned long long>(position));
        // A read-only probe: writing back would fault on read-only sources.
        volatile uint8_t probe = static_cast<const volatile uint8_t *>(buffer)[position];
        (void)probe;
    }
    LVLOG(LV_LOG_ENTRY, "In: Memory allocation testing...\n");
    long result = LV_OK;
    long status = SS_OK;
    void *test = AllocateMemoryInternal(nullptr, 4096, 0);
    if (test == nullptr) {
        LVLOG(LV_LOG_ENTRY, ": Exception!!Critical issue!!Memory Test - Failed!!\n");
        result = ERR_EXCEPTION;
        status = SS_EXCEPTION;
    }
    FreeMemoryInternal(test);
    LVLOG(LV_LOG_ENTRY, "Out: Memory Test - Msg=%ld, Status=%ld\n", result, status);
    if (pStatus != nullptr)
        *pStatus = status;
    return result;
}

namespace lv {

bool isLibraryBlock(const void *block) { return block != nullptr && knownBlock(block); }

// Gives the size asked for, not the usable size, which the system allocator may have rounded up.
std::optional<uint32_t> libraryBlockBytes(const void *block)
{
    HandedOut &h = handedOut();
    std::lock_guard lock(h.mutex);
    const auto it = h.blocks.find(block);
    if (it == h.blocks.end())
        return std::nullopt;
    return it->second;
}

std::optional<uint32_t> checkedBufferSize(uint64_t lines, uint64_t bytesPerLine)
{
    uint64_t total = 0;
    // 70,000 lines of 70,000 bytes make 4,900,000,000, beyond 32 bits, and give no value; 0 lines
    // give 0, which is a value.
    if (__builtin_mul_overflow(lines, bytesPerLine, &total) || total > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    return static_cast<uint32_t>(total);
}

} // namespace lv

namespace lv {

// Meant for the unload: the handed-out list goes too, and with it the knowledge of blocks still in
// callers' hands.
void releaseMemoryState()
{
    releaseKeptRecord();
    g_tracking.release();
    g_userFunctions.release();
    g_handedOut.release();
}

} // namespace lv
