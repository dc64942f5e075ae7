/*
 * page_library.h - libLumivex loaded as a client loads it, for the page
 * tests that run whole pages through its exports: the crop entries, the
 * edge clean-up and FreeMemory, after InitializeLibEx2. Loaded once per test
 * program; a symbol is null when the library or the symbol is missing (see
 * the loader's error()).
 */
#ifndef CROPDESKEW_TESTS_PAGE_LIBRARY_H
#define CROPDESKEW_TESTS_PAGE_LIBRARY_H

#include <cstdint>

#include "library_loader.h"
#include "lumivex/lumivex.h"
#include "page_record.h"

namespace croptest {

struct PageLibrary {
    const lvtest::Library *library = nullptr;
    decltype(&DeskewCrop) deskewCrop = nullptr;
    decltype(&DeskewCropCont) cont = nullptr;
    decltype(&GetDeskewCropContImage) get = nullptr;
    decltype(&DeskewCropOnlyDetectAngle) detect = nullptr;
    decltype(&DeskewCropOnlyDetectAngle_MB) detectBands = nullptr;
    decltype(&EdgeCleanup) edgeCleanup = nullptr;
    decltype(&SwitchBackground) switchBackground = nullptr;
    decltype(&FreeMemory) freeMemory = nullptr;
};

inline const PageLibrary &pageLibrary()
{
    static const PageLibrary lib = [] {
        PageLibrary l;
        l.library = &lvtest::programLibrary();
        if (!l.library->loaded())
            return l;
        l.library->bind(l.deskewCrop, "DeskewCrop");
        l.library->bind(l.cont, "DeskewCropCont");
        l.library->bind(l.get, "GetDeskewCropContImage");
        l.library->bind(l.detect, "DeskewCropOnlyDetectAngle");
        l.library->bind(l.detectBands, "DeskewCropOnlyDetectAngle_MB");
        l.library->bind(l.edgeCleanup, "EdgeCleanup");
        l.library->bind(l.switchBackground, "SwitchBackground");
        l.library->bind(l.freeMemory, "FreeMemory");
        lvtest::initialise(*l.library);
        return l;
    }();
    return lib;
}

} // namespace croptest

#endif /* CROPDESKEW_TESTS_PAGE_LIBRARY_H */
