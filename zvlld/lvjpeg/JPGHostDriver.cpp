// JPGHostDriver.cpp - the driver's edition of the JPEG component's host
// services (lumivex/jpeg/host/JPGHost.cpp): the driver's JPEG log, its
// allocators, no settings file, the driver's own folder, and the driver's
// editions of the whole-image entries the crop pipeline calls.
#include "JPGHostEdition.h"

#include "lvjpeg/LVCropPlacement.h"
#include "lvjpeg/LVDebugLog.h"
#include "lvjpeg/LVExports.h"
#include "lvjpeg/LVMemory.h"
#include "lvjpeg/LVOwnFolder.h"

#include "crop/JPGLVJpegCrop.h"
#include "support/BuildProfile.h"

#include <algorithm>
#include <cstring>

using namespace zvlld;

namespace {

long currentPath(size_t capacity, char *text)
{
    return GetCurrentPath(static_cast<long>(std::min<size_t>(capacity, 0x7FFFFFFF)), text);
}

// The driver needs no look-ahead: its stand-in works on the strip alone.
long deskewCropCont(void *pSrc, void **pDes, NIDATA *pNi, DOCUMENTINFO *pDocInfo, long *pStatus,
                    long *plSrcRequestLines)
{
    if (plSrcRequestLines != nullptr)
        *plSrcRequestLines = 0;
    return INT_DeskewCropCont(pSrc, pDes, pNi, pDocInfo, pStatus);
}

} // namespace

const JPGHostEdition kJpgHostEdition = {
    .debugWord = LVDebugWord,
    .log = MDBG,
    .endLines = true,
    .allocate = AllocateMemory,
    .allocateInternal = AllocateMemoryInternal,
    .freeInternal = FreeMemoryInternal,
    .zeroFlag = kLVAllocZero,
    .free = LVReleaseMemory,
    .readSettingInt = nullptr,
    .currentPath = currentPath,
    .jpegDecoder = JpegDecoder,
    .jpegEncoder = JpegEncoder,
    .deskewCrop = INT_DeskewCrop,
    .deskewCropCont = deskewCropCont,
    .getDeskewCropContImage = INT_GetDeskewCropContImage,
    .edgeCleanup = INT_EdgeCleanup,
};

// The "1, 2, 233, 0" edition crops a flatbed page that fails in one piece
// strip by strip, as a feeder page.
bool jpgHostFlatbedCropFallsBack()
{
    return std::strcmp(CurrentBuildProfile().imageLibraryVersion, "1, 2, 233, 0") == 0;
}
