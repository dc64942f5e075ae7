/*
 * page_library.h - libLumivex loaded as a client loads it, for the page
 * tests that run whole pages through its exports: the crop entries, the
 * edge clean-up and FreeMemory, after InitializeLibEx2. Loaded once per test
 * program; a symbol is null when the library or the symbol is missing (see
 * dlerror()).
 */
#ifndef CROPDESKEW_TESTS_PAGE_LIBRARY_H
#define CROPDESKEW_TESTS_PAGE_LIBRARY_H

#include <dlfcn.h>

#include <cstdint>
#include <type_traits>

#include "lumivex/lumivex.h"

namespace croptest {

struct PageLibrary {
    void *handle = nullptr;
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
        l.handle = dlopen(CROPDESKEW_LUMIVEX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (l.handle == nullptr)
            return l;
        auto sym = [&](auto &fn, const char *name) {
            fn = reinterpret_cast<std::decay_t<decltype(fn)>>(dlsym(l.handle, name));
        };
        sym(l.deskewCrop, "DeskewCrop");
        sym(l.cont, "DeskewCropCont");
        sym(l.get, "GetDeskewCropContImage");
        sym(l.detect, "DeskewCropOnlyDetectAngle");
        sym(l.detectBands, "DeskewCropOnlyDetectAngle_MB");
        sym(l.edgeCleanup, "EdgeCleanup");
        sym(l.switchBackground, "SwitchBackground");
        sym(l.freeMemory, "FreeMemory");
        auto init = reinterpret_cast<decltype(&InitializeLibEx2)>(dlsym(l.handle, "InitializeLibEx2"));
        if (init != nullptr)
            init(nullptr, nullptr, nullptr, nullptr, nullptr);
        return l;
    }();
    return lib;
}

// The record of a whole 24-bit colour page of width x height at dpi, one
// strip, R, G, B, as a scan's first page reaches the exports; the output
// fields are the caller's.
inline NIDATA colourPageRecord(int32_t width, int32_t height, uint32_t dpi)
{
    NIDATA ni{};
    ni.Size = sizeof ni;
    ni.InImage.ScanType = 1;
    ni.InImage.ScanMode = 4;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.SamplePerPixel = 3;
    ni.InImage.Pixel = uint32_t(width);
    ni.InImage.Line = uint32_t(height);
    ni.InImage.BytesPerLine = uint32_t(width) * 3;
    ni.InImage.XRes = ni.InImage.YRes = dpi;
    ni.InImage.CurPages = 1;
    ni.OutImage.OutMode = 4;
    return ni;
}

} // namespace croptest

#endif /* CROPDESKEW_TESTS_PAGE_LIBRARY_H */
