/*
 * jpeg_engine_library.h - libLumivex loaded as a client loads it, for the
 * JPEG crop tests that run against the real engine: its JpegCropEx and
 * FreeMemory, after InitializeLibEx2. Loaded once per test program.
 */
#ifndef CROPDESKEW_TESTS_JPEG_ENGINE_LIBRARY_H
#define CROPDESKEW_TESTS_JPEG_ENGINE_LIBRARY_H

#include <dlfcn.h>

#include "JpegCropTestSupport.h"

namespace croptest {

struct EngineLibrary {
    void *handle = nullptr;
    CropExFn cropEx = nullptr;
    FreeFn freeMemory = nullptr;
};

/* cropEx is null when the library could not be loaded (see dlerror()). */
inline const EngineLibrary &engineLibrary()
{
    static const EngineLibrary lib = [] {
        EngineLibrary l;
        l.handle = dlopen(CROPDESKEW_LUMIVEX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (l.handle == nullptr)
            return l;
        l.cropEx = reinterpret_cast<CropExFn>(dlsym(l.handle, "JpegCropEx"));
        l.freeMemory = reinterpret_cast<FreeFn>(dlsym(l.handle, "FreeMemory"));
        auto init = reinterpret_cast<decltype(&InitializeLibEx2)>(dlsym(l.handle, "InitializeLibEx2"));
        if (init != nullptr)
            init(nullptr, nullptr, nullptr, nullptr, nullptr);
        return l;
    }();
    return lib;
}

} // namespace croptest

#endif /* CROPDESKEW_TESTS_JPEG_ENGINE_LIBRARY_H */
