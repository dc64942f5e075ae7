/*
 * kept_blocks.cpp - the large freed blocks kept for the next buffers of
 * their sizes while export calls run, under one lock, the one freed first
 * given back first.
 */
#include "kept_blocks.h"
#include "process_state.h"

#include <malloc.h>
#include <sanitizer/asan_interface.h>

#include <array>
#include <cstdlib>
#include <mutex>

namespace lv {

namespace {

constexpr size_t kKeptMost = 4;

struct Kept {
    std::mutex mutex;
    std::array<void *, kKeptMost> blocks{}; // the one freed first at 0, the rest after it
    size_t count = 0;
    long calls = 0; // export calls running; blocks are kept only while one runs
};

ProcessState<Kept> g_kept;

// Every kept block out of the record (under its lock).
std::array<void *, kKeptMost> takeAll(Kept &k)
{
    const std::array<void *, kKeptMost> all = k.blocks;
    k.blocks = {};
    k.count = 0;
    return all;
}

void freeAll(const std::array<void *, kKeptMost> &blocks)
{
    for (void *block : blocks) {
        if (block == nullptr)
            continue;
        ASAN_UNPOISON_MEMORY_REGION(block, malloc_usable_size(block));
        std::free(block);
    }
}

} // namespace

KeepingScope::KeepingScope()
{
    Kept &k = g_kept.get();
    std::lock_guard lock(k.mutex);
    ++k.calls;
}

KeepingScope::~KeepingScope()
{
    std::array<void *, kKeptMost> given{};
    {
        Kept &k = g_kept.get();
        std::lock_guard lock(k.mutex);
        if (--k.calls == 0)
            given = takeAll(k);
    }
    freeAll(given);
}

void *takeKeptBlock(size_t bytes)
{
    if (bytes < kKeptFrom)
        return nullptr;
    Kept &k = g_kept.get();
    std::unique_lock lock(k.mutex);
    // The smallest that fits: a larger one stays for a larger buffer.
    size_t best = k.count, bestSize = 0;
    for (size_t i = 0; i < k.count; ++i) {
        const size_t size = malloc_usable_size(k.blocks[i]);
        if (size >= bytes && (best == k.count || size < bestSize)) {
            best = i;
            bestSize = size;
        }
    }
    if (best == k.count)
        return nullptr;
    void *block = k.blocks[best];
    for (size_t i = best + 1; i < k.count; ++i)
        k.blocks[i - 1] = k.blocks[i];
    k.blocks[--k.count] = nullptr;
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
        if (k.calls > 0) {
            given = nullptr;
            if (k.count == kKeptMost) {
                given = k.blocks[0];
                for (size_t i = 1; i < k.count; ++i)
                    k.blocks[i - 1] = k.blocks[i];
                --k.count;
            }
            // Poisoned while kept: a use after FreeMemory is reported.
            ASAN_POISON_MEMORY_REGION(block, usable);
            k.blocks[k.count++] = block;
        }
    }
    if (given != nullptr) {
        ASAN_UNPOISON_MEMORY_REGION(given, malloc_usable_size(given));
        std::free(given);
    }
}

void releaseKeptBlocks()
{
    std::array<void *, kKeptMost> given{};
    {
        Kept &k = g_kept.get();
        std::lock_guard lock(k.mutex);
        given = takeAll(k);
    }
    freeAll(given);
}

void releaseKeptRecord()
{
    releaseKeptBlocks();
    g_kept.release();
}

} // namespace lv
