/*
 * library_exports.h - the flatbed exports of libLumivex.so as a client
 * loads them (dlopen of the built library, each name looked up); a name
 * the library lacks stays null, and the tests that need it fail on that.
 */
#ifndef LUMIVEX_MULTIDOC_TESTS_LIBRARY_EXPORTS_H
#define LUMIVEX_MULTIDOC_TESTS_LIBRARY_EXPORTS_H

#include <dlfcn.h>

#include <type_traits>

#include "lumivex/lumivex.h"

namespace mcdtest {

struct LibraryExports {
    decltype(&DeskewCrop) deskewCrop = nullptr;
    decltype(&DeskewCrop_FB_NoUpperCover) noUpperCover = nullptr;
    decltype(&GetMultipleImage) getMultiple = nullptr;
    decltype(&DeskewCropOnlyDetectAngle) detect = nullptr;
    decltype(&DeskewCropOnlyDetectAngle_MB) detectBands = nullptr;
    decltype(&SwitchBackground) switchBackground = nullptr;
    decltype(&JpegCropEx) jpegCrop = nullptr;
    decltype(&FreeMemory) freeMemory = nullptr;
    decltype(&InitializeLibEx2) initialise = nullptr;
};

inline LibraryExports loadLibraryExports()
{
    LibraryExports r;
    void *h = dlopen(LUMIVEX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr)
        return r;
    auto sym = [&](auto &fn, const char *name) { fn = reinterpret_cast<std::decay_t<decltype(fn)>>(dlsym(h, name)); };
    sym(r.deskewCrop, "DeskewCrop");
    sym(r.noUpperCover, "DeskewCrop_FB_NoUpperCover");
    sym(r.getMultiple, "GetMultipleImage");
    sym(r.detect, "DeskewCropOnlyDetectAngle");
    sym(r.detectBands, "DeskewCropOnlyDetectAngle_MB");
    sym(r.switchBackground, "SwitchBackground");
    sym(r.jpegCrop, "JpegCropEx");
    sym(r.freeMemory, "FreeMemory");
    sym(r.initialise, "InitializeLibEx2");
    return r;
}

} // namespace mcdtest

#endif /* LUMIVEX_MULTIDOC_TESTS_LIBRARY_EXPORTS_H */
