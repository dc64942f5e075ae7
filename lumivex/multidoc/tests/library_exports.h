/*
 * library_exports.h - the flatbed exports of libLumivex.so as a client
 * loads them (the built library through the tests' loader, each name looked
 * up); a name the library lacks stays null, and the tests that need it fail
 * on that.
 */
#ifndef LUMIVEX_MULTIDOC_TESTS_LIBRARY_EXPORTS_H
#define LUMIVEX_MULTIDOC_TESTS_LIBRARY_EXPORTS_H

#include "library_loader.h"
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
    const lvtest::Library &h = lvtest::programLibrary();
    if (!h.loaded())
        return r;
    h.bind(r.deskewCrop, "DeskewCrop");
    h.bind(r.noUpperCover, "DeskewCrop_FB_NoUpperCover");
    h.bind(r.getMultiple, "GetMultipleImage");
    h.bind(r.detect, "DeskewCropOnlyDetectAngle");
    h.bind(r.detectBands, "DeskewCropOnlyDetectAngle_MB");
    h.bind(r.switchBackground, "SwitchBackground");
    h.bind(r.jpegCrop, "JpegCropEx");
    h.bind(r.freeMemory, "FreeMemory");
    h.bind(r.initialise, "InitializeLibEx2");
    return r;
}

} // namespace mcdtest

#endif /* LUMIVEX_MULTIDOC_TESTS_LIBRARY_EXPORTS_H */
