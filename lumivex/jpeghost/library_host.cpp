/*
 * library_host.cpp - the services the JPEG component takes from the image
 * library: log, allocators, per-model settings, the library's folder, and
 * the whole-image entries the crop pipeline calls (the library's JPEG
 * exports and the crop/deskew engine). The driver supplies the same
 * services from its own frame (zvlld/lvjpeg); this is the library's side,
 * kept above both the frame and the JPEG component it joins.
 */
#include "JPGHost.h"

#include <cstdarg>
#include <cstdio>
#include <limits>
#include <string>

#include "families/cropdeskew.h"
#include "frame/identification.h"
#include "frame/logger.h"
#include "lumivex/lumivex.h"
#include "frame/memory.h"
#include "frame/settings.h"

namespace {

uint32_t allocatorFlags(bool zeroFill) { return zeroFill ? LV_ALLOC_ZERO : 0; }

bool fitsAllocator(uint64_t size) { return size <= std::numeric_limits<uint32_t>::max(); }

} // namespace

void jpgHostLog(uint32_t levelWord, const char *format, ...)
{
    // Cheap exit before formatting, as MDBG itself does.
    const uint32_t word = lv::debugWord();
    if (word == 0)
        return;
    const bool tickPasses = (levelWord & LV_DEBUG_TICK) && (word & LV_DEBUG_TICK);
    if ((word & LV_DEBUG_LEVEL_MASK) < (levelWord & LV_DEBUG_LEVEL_MASK) && !tickPasses)
        return;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
    if (n > 0)
        std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    MDBG(levelWord, "", "", "%s", text.c_str());
}

void *jpgHostAllocate(uint64_t size, bool zeroFill)
{
    if (!fitsAllocator(size))
        return nullptr;
    return AllocateMemory(nullptr, static_cast<uint32_t>(size), allocatorFlags(zeroFill));
}

void jpgHostFree(void *block) { FreeMemory(block); }

void *jpgHostGrow(void *block, uint64_t size)
{
    if (!fitsAllocator(size))
        return nullptr;
    return AllocateMemory(block, static_cast<uint32_t>(size), 0);
}

void *jpgHostAllocateInternal(uint64_t size, bool zeroFill)
{
    if (!fitsAllocator(size))
        return nullptr;
    return AllocateMemoryInternal(nullptr, static_cast<uint32_t>(size), allocatorFlags(zeroFill));
}

void jpgHostFreeInternal(void *block) { FreeMemoryInternal(block); }

bool jpgHostReadSettingInt(const char *key, long *value)
{
    if (key == nullptr || value == nullptr)
        return false;
    int32_t v = 0;
    uint32_t size = sizeof v;
    if (ReadScannerSettings(LV_INI_FILE_NAME, lv::matchedDevice().c_str(), key, &v, &size, 'i') != 0)
        return false;
    *value = v;
    return true;
}

bool jpgHostLibraryFolder(char *text, size_t capacity)
{
    if (text == nullptr || capacity == 0)
        return false;
    const long n = GetCurrentPath(static_cast<uint32_t>(std::min<size_t>(capacity, 0xFFFFFFFF)), text);
    return n > 0;
}

uint32_t jpgHostDebugLevel() { return lv::debugWord() & 0xFFFFu; }

long jpgHostJpegDecoder(void *pSrc, void **pDes, NIDATA *pNi, unsigned long *pulJpegSize, long *pStatus)
{
    return JpegDecoder(pSrc, pDes, pNi, pulJpegSize, pStatus);
}

long jpgHostJpegEncoder(void *pSrc, void **pDes, NIDATA *pNi, unsigned long *pulJFIFSize, long *pStatus)
{
    return JpegEncoder(pSrc, pDes, pNi, pulJFIFSize, pStatus);
}

long jpgHostDeskewCrop(void *pSrc, void **pDes, NIDATA *pNi, DOCUMENTINFO *pDocInfo, long *pStatus)
{
    return INT_DeskewCrop(pSrc, pDes, pNi, pDocInfo, pStatus);
}

long jpgHostDeskewCropCont(void *pSrc, void **pDes, NIDATA *pNi, DOCUMENTINFO *pDocInfo, long *pStatus,
                           long *plSrcRequestLines)
{
    return INT_DeskewCropCont(pSrc, pDes, pNi, pDocInfo, pStatus, plSrcRequestLines);
}

long jpgHostGetDeskewCropContImage(void *pSrc, void **pDes, NIDATA *pNi, void *pSrcRequest, long *pStatus,
                                   long lSrcRequestLines)
{
    return INT_GetDeskewCropContImage(pSrc, pDes, pNi, pSrcRequest, pStatus, lSrcRequestLines);
}

long jpgHostEdgeCleanup(void *pSrc, void **pDes, NIDATA *pNi, void *reserved, long *pStatus)
{
    return INT_EdgeCleanup(pSrc, pDes, pNi, reserved, pStatus);
}
