/*
 * recognition_library.h - libLumivex loaded as a client loads it, for the
 * tests of the recognition exports; loaded and initialised once per test
 * program. A symbol is null when it is missing (see dlerror()).
 */
#ifndef RECOGNITION_TESTS_RECOGNITION_LIBRARY_H
#define RECOGNITION_TESTS_RECOGNITION_LIBRARY_H

#include <dlfcn.h>

#include <type_traits>

#include "lumivex/lumivex.h"

namespace recogtest {

struct Library {
    void *handle = nullptr;
    decltype(&TaiwanIDCard) taiwanIDCard = nullptr;
    decltype(&DetectChinaIDCard) detectChinaIDCard = nullptr;
    decltype(&PatchCode) patchCode = nullptr;
    decltype(&BarcodeDetection) barcodeDetection = nullptr;
    decltype(&OMRAutoDetection) omrAutoDetection = nullptr;
    decltype(&OMRCorrection) omrCorrection = nullptr;
    decltype(&FreeMemory) freeMemory = nullptr;
};

inline const Library &library()
{
    static const Library lib = [] {
        Library l;
        l.handle = dlopen(LUMIVEX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (l.handle == nullptr)
            return l;
        auto sym = [&](auto &fn, const char *name) {
            fn = reinterpret_cast<std::decay_t<decltype(fn)>>(dlsym(l.handle, name));
        };
        sym(l.taiwanIDCard, "TaiwanIDCard");
        sym(l.detectChinaIDCard, "DetectChinaIDCard");
        sym(l.patchCode, "PatchCode");
        sym(l.barcodeDetection, "BarcodeDetection");
        sym(l.omrAutoDetection, "OMRAutoDetection");
        sym(l.omrCorrection, "OMRCorrection");
        sym(l.freeMemory, "FreeMemory");
        auto init = reinterpret_cast<decltype(&InitializeLibEx2)>(dlsym(l.handle, "InitializeLibEx2"));
        if (init != nullptr)
            init(nullptr, nullptr, nullptr, nullptr, nullptr);
        return l;
    }();
    return lib;
}

} // namespace recogtest

#endif /* RECOGNITION_TESTS_RECOGNITION_LIBRARY_H */
