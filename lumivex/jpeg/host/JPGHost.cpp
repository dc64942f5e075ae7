// JPGHost.cpp - the JPEG component's host services (JPGHost.h), one
// implementation for every host: what differs between the hosts comes from
// the host's edition table (JPGHostEdition.h).
#include "JPGHost.h"
#include "JPGHostEdition.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <string>

namespace {

// Forwards logging, memory, settings and image calls to the function table of whichever host is
// linked in, keeping no state of its own. Requests are checked or narrowed here first: log lines
// are filtered and formatted into one finished text, and 64-bit sizes are tested against the
// allocators' 32-bit range. The whole-image entries at the end pass their arguments and results
// through unchanged.
inline constexpr uint32_t kLevelMask = 0x0FFFFFFFu;
inline constexpr uint32_t kTick = 0x80000000u;

uint32_t flagsOf(bool zeroFill) { return zeroFill ? kJpgHostEdition.zeroFlag : 0; }

// The host allocators take 32-bit sizes.
bool fitsAllocator(uint64_t size) { return size <= std::numeric_limits<uint32_t>::max(); }

// Cheap exit before formatting, as the host's logger itself does.
bool levelPasses(uint32_t levelWord)
{
    const uint32_t word = kJpgHostEdition.debugWord();
    if (word == 0)
        return false;
    // Two ways to pass: with a word of 0x80000003, level word 0x80000004 fails the comparison (4 >
    // 3) but passes on the shared tick bit; with a word of 3 it is dropped.
    const bool tickPasses = (levelWord & kTick) && (word & kTick);
    return (levelWord & kLevelMask) <= (word & kLevelMask) || tickPasses;
}

} // namespace

void jpgHostLog(uint32_t levelWord, const char *format, ...)
{
    if (!levelPasses(levelWord))
        return;
    va_list args;
    va_start(args, format);
    // Formatting runs twice, first to measure and then to write. The first vsnprintf uses up its
    // argument list, so it gets a copy.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // One extra byte holds the terminating NUL; a formatting error or an empty result leaves an
    // empty text.
    std::string text(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
    if (n > 0)
        std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    if (kJpgHostEdition.endLines) {
        // Cuts off the NUL counted above, so that back() sees the last real character and a
        // newline is added only where none stands.
        text.resize(n > 0 ? static_cast<size_t>(n) : 0);
        if (text.empty() || text.back() != '\n')
            text += '\n';
    }
    // The text goes through "%s" because a percent sign in it would otherwise be read as a format
    // directive.
    kJpgHostEdition.log(levelWord, "", "", "%s", text.c_str());
}

void *jpgHostAllocate(uint64_t size, bool zeroFill)
{
    // Must come before the cast: 4294967296 would narrow to 0 and ask for an empty block.
    if (!fitsAllocator(size))
        return nullptr;
    return kJpgHostEdition.allocate(nullptr, static_cast<uint32_t>(size), flagsOf(zeroFill));
}

void jpgHostFree(void *block) { kJpgHostEdition.free(block); }

void *jpgHostGrow(void *block, uint64_t size)
{
    if (!fitsAllocator(size))
        return nullptr;
    // Flags are 0, so the bytes gained by growing are not cleared; the caller has to fill them.
    return kJpgHostEdition.allocate(block, static_cast<uint32_t>(size), 0);
}

void *jpgHostAllocateInternal(uint64_t size, bool zeroFill)
{
    if (!fitsAllocator(size))
        return nullptr;
    return kJpgHostEdition.allocateInternal(nullptr, static_cast<uint32_t>(size), flagsOf(zeroFill));
}

void jpgHostFreeInternal(void *block) { kJpgHostEdition.freeInternal(block); }

bool jpgHostReadSettingInt(const char *key, long *value)
{
    // This is the one table entry that may be null; the others are called unchecked, so an edition
    // has to fill them.
    if (kJpgHostEdition.readSettingInt == nullptr || key == nullptr || value == nullptr)
        return false;
    return kJpgHostEdition.readSettingInt(key, value);
}

bool jpgHostLibraryFolder(char *text, size_t capacity)
{
    if (text == nullptr || capacity == 0)
        return false;
    return kJpgHostEdition.currentPath(capacity, text) > 0;
}

// The mask drops the tick bit: a word of 0x80000009 gives 9.
uint32_t jpgHostDebugLevel() { return kJpgHostEdition.debugWord() & 0xFFFFu; }

long jpgHostJpegDecoder(void *pSrc, void **pDes, NIDATA *pNi, unsigned long *pulJpegSize, long *pStatus)
{
    return kJpgHostEdition.jpegDecoder(pSrc, pDes, pNi, pulJpegSize, pStatus);
}

long jpgHostJpegEncoder(void *pSrc, void **pDes, NIDATA *pNi, unsigned long *pulJFIFSize, long *pStatus)
{
    return kJpgHostEdition.jpegEncoder(pSrc, pDes, pNi, pulJFIFSize, pStatus);
}

long jpgHostDeskewCrop(void *pSrc, void **pDes, NIDATA *pNi, DOCUMENTINFO *pDocInfo, long *pStatus)
{
    return kJpgHostEdition.deskewCrop(pSrc, pDes, pNi, pDocInfo, pStatus);
}

long jpgHostDeskewCropCont(void *pSrc, void **pDes, NIDATA *pNi, DOCUMENTINFO *pDocInfo, long *pStatus,
                           long *plSrcRequestLines)
{
    return kJpgHostEdition.deskewCropCont(pSrc, pDes, pNi, pDocInfo, pStatus, plSrcRequestLines);
}

long jpgHostGetDeskewCropContImage(void *pSrc, void **pDes, NIDATA *pNi, void *pSrcRequest, long *pStatus,
                                   long lSrcRequestLines)
{
    return kJpgHostEdition.getDeskewCropContImage(pSrc, pDes, pNi, pSrcRequest, pStatus, lSrcRequestLines);
}

long jpgHostEdgeCleanup(void *pSrc, void **pDes, NIDATA *pNi, void *reserved, long *pStatus)
{
    return kJpgHostEdition.edgeCleanup(pSrc, pDes, pNi, reserved, pStatus);
}
