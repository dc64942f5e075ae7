// JPGTestHost.cpp: the JPEG component's host services for its tests:
// malloc with failure injection and live counts, settings from a map,
// the library folder from a variable, log lines to stderr when
// JPG_TEST_LOG is set.
#include "JPGTestHost.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "JPGHost.h"

namespace jpgtesthost {
std::atomic<int> gFailAllocationsAfter{-1};
std::map<std::string, long> gSettings;
std::string gLibraryFolder;
std::atomic<long> gCallerBuffersLive{0};
std::atomic<long> gInternalBuffersLive{0};
} // namespace jpgtesthost

namespace {

void *allocate(uint64_t size, bool zeroFill, std::atomic<long> *live)
{
    // Refused before the budget is looked at, so an oversized request uses up none of the allowed
    // allocations.
    if (size > UINT32_MAX)
        return nullptr;
    // With the switch at 2, two allocations succeed and bring it to 0, and the third returns null.
    // At -1 neither test applies, so there is no limit.
    if (jpgtesthost::gFailAllocationsAfter == 0)
        return nullptr;
    if (jpgtesthost::gFailAllocationsAfter > 0)
        --jpgtesthost::gFailAllocationsAfter;
    // A size of 0 becomes 1 byte, so null means failure and not an empty block.
    void *p = zeroFill ? std::calloc(1, size ? size : 1) : std::malloc(size ? size : 1);
    if (p != nullptr)
        ++*live;
    return p;
}

} // namespace

void jpgHostLog(uint32_t, const char *format, ...)
{
    if (std::getenv("JPG_TEST_LOG") == nullptr)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

void *jpgHostAllocate(uint64_t size, bool zeroFill)
{
    return allocate(size, zeroFill, &jpgtesthost::gCallerBuffersLive);
}

void jpgHostFree(void *block)
{
    // Null was not counted when handed out, so it must not lower the count.
    if (block != nullptr)
        --jpgtesthost::gCallerBuffersLive;
    std::free(block);
}

// Draws on the same failure budget as the allocators but leaves the live counts alone, since a
// grown block still counts as one. On failure the old block stays valid and still belongs to the
// caller.
void *jpgHostGrow(void *block, uint64_t size)
{
    if (size > UINT32_MAX || jpgtesthost::gFailAllocationsAfter == 0)
        return nullptr;
    if (jpgtesthost::gFailAllocationsAfter > 0)
        --jpgtesthost::gFailAllocationsAfter;
    return std::realloc(block, size ? size : 1);
}

void *jpgHostAllocateInternal(uint64_t size, bool zeroFill)
{
    return allocate(size, zeroFill, &jpgtesthost::gInternalBuffersLive);
}

// Must be paired with jpgHostAllocateInternal: both frees release memory alike, but each lowers
// its own count.
void jpgHostFreeInternal(void *block)
{
    if (block != nullptr)
        --jpgtesthost::gInternalBuffersLive;
    std::free(block);
}

bool jpgHostReadSettingInt(const char *key, long *value)
{
    auto it = jpgtesthost::gSettings.find(key);
    if (it == jpgtesthost::gSettings.end())
        return false;
    *value = it->second;
    return true;
}

bool jpgHostLibraryFolder(char *text, size_t capacity)
{
    if (capacity == 0)
        return false;
    // Cuts the text to capacity - 1 characters and terminates it. The result tells only whether a
    // folder is set, not whether it fitted.
    std::snprintf(text, capacity, "%s", jpgtesthost::gLibraryFolder.c_str());
    return !jpgtesthost::gLibraryFolder.empty();
}
