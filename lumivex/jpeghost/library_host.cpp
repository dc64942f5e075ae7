/*
 * library_host.cpp - the image library's edition of the JPEG component's
 * host services (lumivex/jpeg/host/JPGHost.cpp): the frame's logger and
 * allocators, the per-model settings of the matched scanner, the library's
 * folder, and the whole-image entries the crop pipeline calls (the
 * library's JPEG exports and the crop/deskew engine). Kept above both the
 * frame and the JPEG component it joins.
 */
#include "JPGHostEdition.h"

#include <algorithm>

#include "families/cropdeskew.h"
#include "frame/identification.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "frame/settings.h"
#include "lumivex/lumivex.h"

namespace {

bool readSettingInt(const char *key, long *value)
{
    int32_t v = 0;
    uint32_t size = sizeof v;
    if (ReadScannerSettings(LV_INI_FILE_NAME, lv::matchedDevice().c_str(), key, &v, &size, 'i') != 0)
        return false;
    *value = v;
    return true;
}

long currentPath(size_t capacity, char *text)
{
    return GetCurrentPath(static_cast<uint32_t>(std::min<size_t>(capacity, 0xFFFFFFFF)), text);
}

} // namespace

const JPGHostEdition kJpgHostEdition = {
    .debugWord = lv::debugWord,
    .log = MDBG,
    .endLines = false,
    .allocate = AllocateMemory,
    .allocateInternal = AllocateMemoryInternal,
    .freeInternal = FreeMemoryInternal,
    .zeroFlag = LV_ALLOC_ZERO,
    .free = [](void *block) { FreeMemory(block); },
    .readSettingInt = readSettingInt,
    .currentPath = currentPath,
    .jpegDecoder = JpegDecoder,
    .jpegEncoder = JpegEncoder,
    .deskewCrop = INT_DeskewCrop,
    .deskewCropCont = INT_DeskewCropCont,
    .getDeskewCropContImage = INT_GetDeskewCropContImage,
    .edgeCleanup = INT_EdgeCleanup,
};
