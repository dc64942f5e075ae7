/*
 * failing_allocator.h - a user allocator for the tests that grants a set
 * number of blocks and refuses every one after, so that each allocation
 * of an operation can be made to fail in turn.
 */
#ifndef LUMIVEX_REPAIR_GEOMETRY_TESTS_FAILING_ALLOCATOR_H
#define LUMIVEX_REPAIR_GEOMETRY_TESTS_FAILING_ALLOCATOR_H

#include <malloc.h>

#include <atomic>
#include <cstdlib>

#include "frame/memory.h"

namespace geotest {

class FailingAllocator {
public:
    FailingAllocator() { SetAllocFunctions(allocate, release, reallocate, usable); }
    ~FailingAllocator() { SetAllocFunctions(nullptr, nullptr, nullptr, nullptr); }
    FailingAllocator(const FailingAllocator &) = delete;
    FailingAllocator &operator=(const FailingAllocator &) = delete;
    /* Grants the next n blocks, refuses the rest. */
    void grant(long n) { allowed() = n; }
    void grantAll() { allowed() = 1L << 40; }

private:
    static std::atomic<long> &allowed()
    {
        static std::atomic<long> n{1L << 40};
        return n;
    }
    static void *allocate(size_t size) { return allowed().fetch_sub(1) <= 0 ? nullptr : std::malloc(size); }
    static void release(void *block) { std::free(block); }
    static void *reallocate(void *block, size_t size)
    {
        return allowed().fetch_sub(1) <= 0 ? nullptr : std::realloc(block, size);
    }
    static size_t usable(void *block, size_t, uint32_t) { return malloc_usable_size(block); }
};

} // namespace geotest

#endif /* LUMIVEX_REPAIR_GEOMETRY_TESTS_FAILING_ALLOCATOR_H */
