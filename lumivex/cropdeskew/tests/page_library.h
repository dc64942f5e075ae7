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
#include "page_record.h"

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

} // namespace croptest

#endif /* CROPDESKEW_TESTS_PAGE_LIBRARY_H */
