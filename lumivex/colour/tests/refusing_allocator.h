/*
 * refusing_allocator.h - a user allocator for the tests that refuses the
 * n-th block of one size, so that one working buffer of an operation
 * cannot be had; installed for the life of the object.
 */
#ifndef LUMIVEX_COLOUR_TESTS_REFUSING_ALLOCATOR_H
#define LUMIVEX_COLOUR_TESTS_REFUSING_ALLOCATOR_H

#include <cstdint>
#include <cstdlib>
#include <malloc.h>

#include "frame/memory.h"

namespace lvcolourtest {

class RefusingAllocator {
public:
    RefusingAllocator(uint64_t size, int nth)
    {
        refusedSize() = size;
        refusedAt() = nth;
        seen() = 0;
        SetAllocFunctions(allocate, release, reallocate, usable);
    }
    ~RefusingAllocator() { SetAllocFunctions(nullptr, nullptr, nullptr, nullptr); }
    RefusingAllocator(const RefusingAllocator &) = delete;
    RefusingAllocator &operator=(const RefusingAllocator &) = delete;
    /* Blocks of the size asked for so far. */
    static int blocksSeen() { return seen(); }

private:
    static uint64_t &refusedSize()
    {
        static uint64_t size = 0;
        return size;
    }
    static int &refusedAt()
    {
        static int nth = 0;
        return nth;
    }
    static int &seen()
    {
        static int count = 0;
        return count;
    }
    static void *allocate(size_t size)
    {
        if (size == refusedSize() && ++seen() == refusedAt())
            return nullptr;
        return std::malloc(size);
    }
    static void release(void *block) { std::free(block); }
    static void *reallocate(void *block, size_t size) { return std::realloc(block, size); }
    static size_t usable(void *block, size_t, uint32_t) { return malloc_usable_size(block); }
};

} // namespace lvcolourtest

#endif /* LUMIVEX_COLOUR_TESTS_REFUSING_ALLOCATOR_H */
