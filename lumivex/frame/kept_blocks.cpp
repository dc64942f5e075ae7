/*
 * kept_blocks.cpp - the freed blocks kept for the next buffers of their
 * sizes while a scan job lasts, under one lock, on two shelves (page
 * blocks and medium ones), in each the one freed first given back first; a
 * thread of the keeper's gives them all back once the job has ended.
 */
#include "kept_blocks.h"
#include "process_state.h"

#include <malloc.h>
#include <sanitizer/asan_interface.h>
#include <pthread.h>

#include <array>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace lv {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kKeptMost = 4; // in each shelf
constexpr size_t kShelves = 2;  // medium blocks, page blocks
constexpr size_t kAllKept = kShelves * kKeptMost;

// The blocks of one shelf, the one freed first at 0, the rest after it.
struct Shelf {
    std::array<void *, kKeptMost> blocks{};
    size_t count = 0;
};

// A block's shelf: a medium one never takes a page block's slot, nor a
// medium buffer a page block (it would shrink it to its size).
size_t shelfOf(size_t bytes) { return bytes >= kPageBlockFrom ? 1 : 0; }

struct Kept {
    std::mutex mutex;
    // The keeper's thread waits on it: the last running call ended, or the
    // termination wants it gone.
    std::condition_variable wake;
    std::array<Shelf, kShelves> shelves{};
    long calls = 0;              // export calls running: the job goes on
    Clock::time_point lastUse{}; // the last call's start or end, or the last block kept
    std::chrono::milliseconds gap = kJobGap;
    uint64_t servedAgain = 0;
    std::unique_ptr<std::thread> waiter; // joined by whoever starts the next, or by the termination
    bool waiting = false;                // the waiter runs; it clears this when it gives the blocks back
    int stopping = 0;                    // terminations under way: nothing is kept meanwhile
};

ProcessState<Kept> g_kept;

// Every kept block out of the record (under its lock).
std::array<void *, kAllKept> takeAll(Kept &k)
{
    std::array<void *, kAllKept> all{};
    for (size_t r = 0; r < kShelves; ++r) {
        for (size_t i = 0; i < kKeptMost; ++i)
            all[r * kKeptMost + i] = k.shelves[r].blocks[i];
        k.shelves[r] = Shelf{};
    }
    return all;
}

// Block i out of its shelf, the later ones moved up (under the lock).
void *takeOut(Shelf &shelf, size_t i)
{
    void *block = shelf.blocks[i];
    for (size_t j = i + 1; j < shelf.count; ++j)
        shelf.blocks[j - 1] = shelf.blocks[j];
    shelf.blocks[--shelf.count] = nullptr;
    return block;
}

void freeAll(const std::array<void *, kAllKept> &blocks)
{
    for (void *block : blocks) {
        if (block == nullptr)
            continue;
        ASAN_UNPOISON_MEMORY_REGION(block, malloc_usable_size(block));
        std::free(block);
    }
}

// The keeper's thread, from the first block kept on: it waits for the
// job's end (no call running for the gap), gives every kept block back and
// ends.
void waitForTheJobsEnd(Kept &k)
{
    std::unique_lock lock(k.mutex);
    while (k.stopping == 0) {
        if (k.calls > 0) {
            k.wake.wait(lock); // the last call's end wakes it
            continue;
        }
        const Clock::time_point end = k.lastUse + k.gap;
        if (Clock::now() >= end)
            break;
        k.wake.wait_until(lock, end);
    }
    const std::array<void *, kAllKept> given = takeAll(k);
    k.waiting = false;
    lock.unlock();
    freeAll(given);
}

// A fork copies the record with its lock free (the keeper's thread may
// hold it at that moment) and, in the child, drops the record of a thread
// the child does not have: joining it would wait for ever. The child's next
// kept block starts its own.
void lockForAFork() { g_kept.get().mutex.lock(); }

void unlockInTheParent() { g_kept.get().mutex.unlock(); }

void forgetTheParentsWaiter()
{
    Kept &k = g_kept.get();
    static_cast<void>(k.waiter.release()); // a thread of the parent's: never joined, never ended here
    k.waiting = false;
    k.mutex.unlock();
}

// True when the keeper's thread runs or could be started (under the lock).
// An earlier one that has ended is joined first: it cleared `waiting` under
// this lock, so it only has to free what it took and leave.
bool waiterRuns(Kept &k)
{
    if (k.waiting)
        return true;
    if (k.waiter != nullptr)
        k.waiter->join();
    k.waiter.reset();
    static std::once_flag forkHandlers;
    std::call_once(forkHandlers, [] { pthread_atfork(lockForAFork, unlockInTheParent, forgetTheParentsWaiter); });
    try {
        k.waiter = std::make_unique<std::thread>(waitForTheJobsEnd, std::ref(k));
    } catch (const std::system_error &) {
        return false; // no thread to give them back: nothing is kept
    } catch (const std::bad_alloc &) {
        return false;
    }
    k.waiting = true;
    return true;
}

} // namespace

KeepingScope::KeepingScope()
{
    Kept &k = g_kept.get();
    std::lock_guard lock(k.mutex);
    ++k.calls;
    k.lastUse = Clock::now();
}

KeepingScope::~KeepingScope()
{
    Kept &k = g_kept.get();
    std::lock_guard lock(k.mutex);
    k.lastUse = Clock::now();
    if (--k.calls == 0)
        k.wake.notify_all();
}

void *takeKeptBlock(size_t bytes)
{
    if (bytes < kKeptFrom)
        return nullptr;
    Kept &k = g_kept.get();
    std::unique_lock lock(k.mutex);
    Shelf &shelf = k.shelves[shelfOf(bytes)];
    // The smallest that fits: a larger one stays for a larger buffer.
    size_t best = shelf.count, bestSize = 0;
    for (size_t i = 0; i < shelf.count; ++i) {
        const size_t size = malloc_usable_size(shelf.blocks[i]);
        if (size >= bytes && (best == shelf.count || size < bestSize)) {
            best = i;
            bestSize = size;
        }
    }
    if (best == shelf.count)
        return nullptr;
    void *block = takeOut(shelf, best);
    ++k.servedAgain;
    lock.unlock();
    ASAN_UNPOISON_MEMORY_REGION(block, bestSize);
    // Much larger than asked, it gives its tail back: a buffer in use never
    // holds more than an eighth beyond its size, so the kept blocks are all
    // the memory this keeping adds. The system shrinks a mapped block in
    // place, its head still in memory; should it refuse, the block serves
    // as it is.
    if (bestSize - bytes > bytes / 8)
        if (void *shrunk = std::realloc(block, bytes))
            block = shrunk;
    // What lies past the size asked stays out of reach, as past a fresh
    // block.
    const size_t usable = malloc_usable_size(block);
    ASAN_POISON_MEMORY_REGION(static_cast<char *>(block) + bytes, usable - bytes);
    return block;
}

void keepOrFree(void *block)
{
    const size_t usable = block != nullptr ? malloc_usable_size(block) : 0;
    if (usable < kKeptFrom) {
        std::free(block);
        return;
    }
    void *given = block;
    {
        Kept &k = g_kept.get();
        std::lock_guard lock(k.mutex);
        if (k.stopping == 0 && waiterRuns(k)) {
            Shelf &shelf = k.shelves[shelfOf(usable)];
            given = shelf.count == kKeptMost ? takeOut(shelf, 0) : nullptr;
            // Poisoned while kept: a use after FreeMemory is reported.
            ASAN_POISON_MEMORY_REGION(block, usable);
            shelf.blocks[shelf.count++] = block;
            k.lastUse = Clock::now();
        }
    }
    if (given != nullptr) {
        ASAN_UNPOISON_MEMORY_REGION(given, malloc_usable_size(given));
        std::free(given);
    }
}

void releaseKeptBlocks()
{
    std::array<void *, kAllKept> given{};
    std::unique_ptr<std::thread> waiter;
    Kept &k = g_kept.get();
    {
        std::lock_guard lock(k.mutex);
        given = takeAll(k);
        ++k.stopping;
        waiter = std::move(k.waiter);
        k.wake.notify_all();
    }
    freeAll(given);
    if (waiter != nullptr)
        waiter->join();
    std::lock_guard lock(k.mutex);
    --k.stopping;
}

void releaseKeptRecord()
{
    releaseKeptBlocks();
    g_kept.release();
}

KeptBlockCounts keptBlockCounts()
{
    Kept &k = g_kept.get();
    std::lock_guard lock(k.mutex);
    KeptBlockCounts counts;
    for (const Shelf &shelf : k.shelves) {
        counts.blocks += shelf.count;
        for (size_t i = 0; i < shelf.count; ++i)
            counts.bytes += malloc_usable_size(shelf.blocks[i]);
    }
    counts.servedAgain = k.servedAgain;
    counts.waiting = k.waiting;
    return counts;
}

void setJobGap(std::chrono::milliseconds gap)
{
    Kept &k = g_kept.get();
    std::lock_guard lock(k.mutex);
    k.gap = gap;
    k.wake.notify_all();
}

} // namespace lv
