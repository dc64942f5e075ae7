// JPGHostDriver.cpp - the services the JPEG component takes from the
// driver: the driver's JPEG log, its allocators, no settings file, the
// driver's own folder, and the driver's editions of the whole-image
// entries the crop pipeline calls.
#include "JPGHost.h"

#include "lvjpeg/LVCropPlacement.h"
#include "lvjpeg/LVDebugLog.h"
#include "lvjpeg/LVExports.h"
#include "lvjpeg/LVMemory.h"
#include "lvjpeg/LVOwnFolder.h"

#include "crop/JPGLVJpegCrop.h"
#include "support/BuildProfile.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

using namespace zvlld;

namespace {

uint32_t Flags(bool zeroFill) { return zeroFill ? kLVAllocZero : 0; }

bool FitsAllocator(uint64_t size) { return size <= std::numeric_limits<uint32_t>::max(); }

} // namespace

void jpgHostLog(uint32_t levelWord, const char *format, ...)
{
    if (!LVLevelPasses(levelWord))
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
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    if (text.empty() || text.back() != '\n')
        text += '\n';
    MDBG(levelWord, "", "", "%s", text.c_str());
}

void *jpgHostAllocate(uint64_t size, bool zeroFill)
{
    if (!FitsAllocator(size))
        return nullptr;
    return AllocateMemory(nullptr, static_cast<uint32_t>(size), Flags(zeroFill));
}

void jpgHostFree(void *block) { LVReleaseMemory(block); }

void *jpgHostGrow(void *block, uint64_t size)
{
    if (!FitsAllocator(size))
        return nullptr;
    return AllocateMemory(block, static_cast<uint32_t>(size), 0);
}

void *jpgHostAllocateInternal(uint64_t size, bool zeroFill)
{
    if (!FitsAllocator(size))
        return nullptr;
    return AllocateMemoryInternal(nullptr, static_cast<uint32_t>(size), Flags(zeroFill));
}

void jpgHostFreeInternal(void *block) { FreeMemoryInternal(block); }

// The driver reads no settings file.
bool jpgHostReadSettingInt(const char *, long *) { return false; }

bool jpgHostLibraryFolder(char *text, size_t capacity)
{
    if (text == nullptr || capacity == 0)
        return false;
    return GetCurrentPath(static_cast<long>(std::min<size_t>(capacity, 0x7FFFFFFF)), text) > 0;
}

uint32_t jpgHostDebugLevel() { return LVDebugWord() & 0xFFFFu; }

// The "1, 2, 233, 0" edition crops a flatbed page that fails in one piece
// strip by strip, as a feeder page.
bool jpgHostFlatbedCropFallsBack()
{
    return std::strcmp(CurrentBuildProfile().imageLibraryVersion, "1, 2, 233, 0") == 0;
}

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

// The driver needs no look-ahead: its stand-in works on the strip alone.
long jpgHostDeskewCropCont(void *pSrc, void **pDes, NIDATA *pNi, DOCUMENTINFO *pDocInfo, long *pStatus,
                           long *plSrcRequestLines)
{
    if (plSrcRequestLines != nullptr)
        *plSrcRequestLines = 0;
    return INT_DeskewCropCont(pSrc, pDes, pNi, pDocInfo, pStatus);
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
