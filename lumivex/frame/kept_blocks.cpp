/*
 * kept_blocks.cpp - the large freed blocks kept for the next buffers of
 * their sizes, under one lock, the one freed first given back first.
 */
#include "kept_blocks.h"
#include "process_state.h"

#include <malloc.h>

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
};

ProcessState<Kept> g_kept;

} // namespace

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
    // Much larger than asked, it gives its tail back: a buffer in use never
    // holds more than an eighth beyond its size, so the kept blocks are all
    // the memory this keeping adds. The system shrinks a mapped block in
    // place, its head still in memory; should it refuse, the block serves
    // as it is.
    if (bestSize - bytes > bytes / 8)
        if (void *shrunk = std::realloc(block, bytes))
            block = shrunk;
    return block;
}

void keepOrFree(void *block)
{
    if (block == nullptr || malloc_usable_size(block) < kKeptFrom) {
        std::free(block);
        return;
    }
    void *given = nullptr;
    {
        Kept &k = g_kept.get();
        std::lock_guard lock(k.mutex);
        if (k.count == kKeptMost) {
            given = k.blocks[0];
            for (size_t i = 1; i < k.count; ++i)
                k.blocks[i - 1] = k.blocks[i];
            --k.count;
        }
        k.blocks[k.count++] = block;
    }
    std::free(given);
}

void releaseKeptBlocks()
{
    std::array<void *, kKeptMost> given{};
    {
        Kept &k = g_kept.get();
        std::lock_guard lock(k.mutex);
        given = k.blocks;
        k.blocks = {};
        k.count = 0;
    }
    for (void *block : given)
        std::free(block);
}

void releaseKeptRecord()
{
    releaseKeptBlocks();
    g_kept.release();
}

} // namespace lv
