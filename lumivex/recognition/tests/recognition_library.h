/*
 * recognition_library.h - libLumivex loaded as a client loads it, for the
 * tests of the recognition exports; loaded and initialised once per test
 * program. A symbol is null when it is missing (see the loader's error()).
 */
#ifndef RECOGNITION_TESTS_RECOGNITION_LIBRARY_H
#define RECOGNITION_TESTS_RECOGNITION_LIBRARY_H

#include "library_loader.h"
#include "lumivex/lumivex.h"

namespace recogtest {

struct Library {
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
        const lvtest::Library &library = lvtest::programLibrary();
        if (!library.loaded())
            return l;
        library.bind(l.taiwanIDCard, "TaiwanIDCard");
        library.bind(l.detectChinaIDCard, "DetectChinaIDCard");
        library.bind(l.patchCode, "PatchCode");
        library.bind(l.barcodeDetection, "BarcodeDetection");
        library.bind(l.omrAutoDetection, "OMRAutoDetection");
        library.bind(l.omrCorrection, "OMRCorrection");
        library.bind(l.freeMemory, "FreeMemory");
        lvtest::initialise(library);
        return l;
    }();
    return lib;
}

} // namespace recogtest

#endif /* RECOGNITION_TESTS_RECOGNITION_LIBRARY_H */
