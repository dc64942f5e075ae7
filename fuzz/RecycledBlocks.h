// RecycledBlocks.h - large working blocks of the image library handed out
// again, for the fuzz targets that run its page operations.
//
// Some operations take large blocks of a fixed size on every call: the
// punch-hole detection a histogram of 2097152 counters and 8 MB of ring and
// disk templates. Under AddressSanitizer a block that large is mapped anew
// for each allocation and unmapped at its release, so its pages fault in
// zeroed every time, whatever page the input drew: the punch-hole exports
// took more of a target's time than all other exports together. Installed
// as the library's user allocation functions, this keeps a few released
// large blocks and hands one out again for a request of its exact size. A
// kept block is poisoned, so a use after the library released it is still
// reported; a block handed out again keeps its redzones, as its size is the
// one asked.
#pragma once

#include <malloc.h>
#include <sanitizer/asan_interface.h>

#include <array>
#include <cstdlib>
#include <mutex>

#include "frame/memory.h"

namespace fuzztarget {

class RecycledBlocks {
public:
    // Installs the functions; the library must not be initialised yet.
    static void install() { SetAllocFunctions(allocate, release, reallocate, usableSize); }

private:
    // Smaller blocks come from the sanitizer's size classes, which reuse
    // them already.
    static constexpr size_t kLargeBytes = size_t{1} << 20;
    // Blocks kept at most: the fixed blocks of the largest operation, and
    // room for a few page-sized ones.
    static constexpr size_t kKeptBlocks = 16;

    struct Kept {
        void *block;
        size_t bytes;
    };
    // Plain statics, never destroyed: the leak check at exit, which runs
    // after the destructors, still finds the kept blocks through them.
    static inline std::mutex mutex;
    static inline std::array<Kept, kKeptBlocks> kept{};
    static inline size_t count = 0; // kept[0, count), oldest first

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
            for (size_t i = 0; i < count; ++i)
                if (kept[i].bytes == bytes) {
                    void *block = take(i);
                    ASAN_UNPOISON_MEMORY_REGION(block, bytes);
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
        // The oldest kept block makes room: every block that is kept stands
        // for one that is freed, so an input's allocations and frees stay
        // balanced once the store is full (the leak check is not started).
        if (count == kKeptBlocks)
            std::free(take(0));
        ASAN_POISON_MEMORY_REGION(block, bytes);
        kept[count++] = {block, bytes};
    }

    static void *reallocate(void *block, size_t bytes) { return std::realloc(block, bytes); }

    static size_t usableSize(void *block, size_t, uint32_t) { return malloc_usable_size(block); }
};

} // namespace fuzztarget
