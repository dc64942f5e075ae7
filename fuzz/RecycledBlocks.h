// RecycledBlocks.h - large working blocks of the image library handed out
// again, for the fuzz targets that run its page operations.
//
// The page operations take working blocks of a page's size and more on
// every call, and the punch-hole detection a histogram of 2097152 counters
// and 2.7 MB of template offsets besides. Under AddressSanitizer every
// block above its size classes (128 KiB) is mapped anew for each
// allocation and unmapped at its release, so its pages fault in zeroed
// every time and each unmapping stops every core to flush its address
// translations: that took more of a target's time than most operations.
// Blocks from 16 KiB up come from the size classes, but a freed one waits
// in the sanitizer's quarantine (256 MB) before it is handed out again, so
// each call's blocks of that size (the orientation reader's work buffers of
// 48 and 78 KB, zero-filled) were memory out of every cache, often pages
// not yet touched. Installed as the library's user allocation functions,
// this keeps a few released blocks of 16 KiB and more and hands one out
// again for a request it holds without taking more than twice the room.
// A kept block is poisoned, so a use after the library released it is
// still reported; a block handed out again is poisoned past the size
// asked, and the library is told that size, so a read or write past it is
// reported as past a fresh block.
#pragma once

#include <malloc.h>
#include <sanitizer/asan_interface.h>

#include <array>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "frame/memory.h"

namespace fuzztarget {

class RecycledBlocks {
public:
    // Installs the functions; the library must not be initialised yet.
    static void install() { SetAllocFunctions(allocate, release, reallocate, usableSize); }

private:
    // Smaller blocks are few a call and stay in the cache's reach.
    static constexpr size_t kLargeBytes = size_t{16} << 10;
    // Blocks kept at most: the blocks of the largest operation, with room
    // for those of a few page sizes.
    static constexpr size_t kKeptBlocks = 64;

    struct Kept {
        void *block;
        size_t bytes;
    };
    // Plain statics, never destroyed: the leak check at exit, which runs
    // after the destructors, still finds the kept blocks through them.
    static inline std::mutex mutex;
    static inline std::array<Kept, kKeptBlocks> kept{};
    static inline size_t count = 0; // kept[0, count), oldest first
    // The size asked for each block handed out again: its usable size.
    static inline auto &asked = *new std::unordered_map<void *, size_t>;

    // Takes kept[i] out, closing the gap.
    static void *take(size_t i)
    {
        void *block = kept[i].block;
        for (size_t j = i + 1; j < count; ++j)
            kept[j - 1] = kept[j];
        --count;
        return block;
    }

    static void *allocate(size_t bytes)
    {
        if (bytes >= kLargeBytes) {
            std::lock_guard lock(mutex);
            // The smallest kept block that holds the request, and not more
            // than twice over.
            size_t best = count;
            for (size_t i = 0; i < count; ++i)
                if (kept[i].bytes >= bytes && kept[i].bytes / 2 <= bytes &&
                    (best == count || kept[i].bytes < kept[best].bytes))
                    best = i;
            if (best < count) {
                void *block = take(best);
                ASAN_UNPOISON_MEMORY_REGION(block, bytes);
                asked[block] = bytes;
                return block;
            }
        }
        return std::malloc(bytes);
    }

    static void release(void *block)
    {
        const size_t bytes = block != nullptr ? malloc_usable_size(block) : 0;
        if (bytes < kLargeBytes) {
            std::free(block);
            return;
        }
        std::lock_guard lock(mutex);
        asked.erase(block);
        // The oldest kept block makes room: every block that is kept stands
        // for one that is freed, so an input's allocations and frees stay
        // balanced once the store is full (the leak check is not started).
        if (count == kKeptBlocks)
            std::free(take(0));
        ASAN_POISON_MEMORY_REGION(block, bytes);
        kept[count++] = {block, bytes};
    }

    static void *reallocate(void *block, size_t bytes)
    {
        {
            std::lock_guard lock(mutex);
            asked.erase(block);
        }
        return std::realloc(block, bytes);
    }

    static size_t usableSize(void *block, size_t, uint32_t)
    {
        std::lock_guard lock(mutex);
        const auto it = asked.find(block);
        return it != asked.end() ? it->second : malloc_usable_size(block);
    }
};

} // namespace fuzztarget
