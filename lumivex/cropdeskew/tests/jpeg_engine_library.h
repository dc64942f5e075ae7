/*
 * jpeg_engine_library.h - libLumivex loaded as a client loads it, for the
 * JPEG crop tests that run against the real engine: its JpegCropEx and
 * FreeMemory, after InitializeLibEx2. Loaded once per test program.
 */
#ifndef CROPDESKEW_TESTS_JPEG_ENGINE_LIBRARY_H
#define CROPDESKEW_TESTS_JPEG_ENGINE_LIBRARY_H

#include "JpegCropTestSupport.h"
#include "library_loader.h"

namespace croptest {

struct EngineLibrary {
    CropExFn cropEx = nullptr;
    FreeFn freeMemory = nullptr;
};

/* cropEx is null when the library could not be loaded (see the loader's
 * error()). */
inline const EngineLibrary &engineLibrary()
{
    static const EngineLibrary lib = [] {
        EngineLibrary l;
        const lvtest::Library &library = lvtest::programLibrary();
        if (!library.loaded())
            return l;
        library.bind(l.cropEx, "JpegCropEx");
        library.bind(l.freeMemory, "FreeMemory");
        lvtest::initialise(library);
        return l;
    }();
    return lib;
}

} // namespace croptest

#endif /* CROPDESKEW_TESTS_JPEG_ENGINE_LIBRARY_H */
