// bench_library.h - the image library's exports for the benchmarks that
// call it as a client does, through the tests' loader.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "library_loader.h"

namespace bench {

/* The image library as a client loads it, once per process (a benchmark
 * loads one library). */
inline const lvtest::Library &loadedLibrary(const char *path)
{
    static const lvtest::Library loaded(path, lvtest::Binding::Lazy);
    return loaded;
}

/* An export of that library; a missing library or export ends the
 * benchmark with its name. */
template <class Fn>
Fn exportOf(const char *library, const char *name)
{
    const lvtest::Library &loaded = loadedLibrary(library);
    const Fn symbol = loaded.symbol<Fn>(name);
    if (symbol == nullptr) {
        std::fprintf(stderr, "%s: no %s (%s)\n", library, name,
                     loaded.loaded() ? "not exported" : loaded.error().c_str());
        std::exit(1);
    }
    return symbol;
}

} // namespace bench
