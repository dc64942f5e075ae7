// TestHost.cpp - host services for the codec tests: the system allocator
// with a switch that makes allocations fail and a count of live blocks,
// a log that is silent unless JPG_TEST_LOG is set, and the libjpeg switch
// of the stream reader.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "JPGHost.h"
#include "TestHost.h"

namespace testhost {
int gFailAllocationsAfter = -1;
int gLibJpegInUse = 0;
std::atomic<long> gLiveBlocks{0};
} // namespace testhost

namespace {
void *allocate(uint64_t size, bool zeroFill)
{
    if (size > UINT32_MAX)
        return nullptr;
    if (testhost::gFailAllocationsAfter == 0)
        return nullptr;
    if (testhost::gFailAllocationsAfter > 0)
        --testhost::gFailAllocationsAfter;
    void *p = std::malloc(size ? size : 1);
    if (p && zeroFill)
        std::memset(p, 0, size);
    if (p)
        ++testhost::gLiveBlocks;
    return p;
}

void release(void *block)
{
    if (block)
        --testhost::gLiveBlocks;
    std::free(block);
}

// A growth counts as an allocation for the failure switch.
void *grow(void *block, uint64_t size)
{
    if (size > UINT32_MAX || testhost::gFailAllocationsAfter == 0)
        return nullptr;
    if (testhost::gFailAllocationsAfter > 0)
        --testhost::gFailAllocationsAfter;
    return std::realloc(block, size ? size : 1);
}
} // namespace

void jpgHostLog(uint32_t, const char *format, ...)
{
    if (!std::getenv("JPG_TEST_LOG"))
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

void *jpgHostAllocate(uint64_t size, bool zeroFill) { return allocate(size, zeroFill); }
void jpgHostFree(void *block) { release(block); }
void *jpgHostGrow(void *block, uint64_t size) { return grow(block, size); }
void *jpgHostAllocateInternal(uint64_t size, bool zeroFill) { return allocate(size, zeroFill); }
void jpgHostFreeInternal(void *block) { release(block); }

bool jpgHostReadSettingInt(const char *, long *) { return false; }

bool jpgHostLibraryFolder(char *text, size_t capacity)
{
    if (text && capacity)
        text[0] = 0;
    return false;
}

int jpgLibJPEGEnabled() { return testhost::gLibJpegInUse; }
