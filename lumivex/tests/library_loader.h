/*
 * library_loader.h - a shared library loaded as its clients load it
 * (dlopen), for the tests and benchmarks that reach libLumivex, or a copy
 * of it, through its exports.
 *
 *   Library          one loaded library: its handle, the reason a load
 *                    failed, and typed look-ups of its exports
 *   programLibrary   the built libLumivex, loaded once per program
 *   initialise       InitializeLibEx2 with no key, as a client starts it
 *
 * The library's path comes from the build (LUMIVEX_LIBRARY_PATH, set by the
 * lumivex_test_loader target that every such program links).
 *
 * Notes:
 *   1. A library stays loaded until the process ends unless it is loaded
 *      with Lifetime::Scope: that is how the backend holds it, and what the
 *      library allocated for its own state stays reachable for the leak
 *      check at exit.
 *   2. A missing export looks up as null; error() then names it, so a test
 *      that asserts on the export reports which one is missing.
 */
#ifndef LUMIVEX_TESTS_LIBRARY_LOADER_H
#define LUMIVEX_TESTS_LIBRARY_LOADER_H

#include <dlfcn.h>

#include "lumivex/lumivex.h"

#include <mutex>
#include <string>
#include <utility>

namespace lvtest {

/* The built libLumivex. */
inline constexpr const char *kLumivexPath = LUMIVEX_LIBRARY_PATH;

/* When symbols are bound: at load (RTLD_NOW) or at first call (RTLD_LAZY).
 * Both load locally, as clients do. */
enum class Binding {
    Now,
    Lazy
};

/* Whether the library is closed when its holder goes (see note 1). */
enum class Lifetime {
    Process,
    Scope
};

class Library {
public:
    explicit Library(std::string path = kLumivexPath, Binding binding = Binding::Now,
                     Lifetime lifetime = Lifetime::Process)
        : path_(std::move(path)), lifetime_(lifetime)
    {
        handle_ = dlopen(path_.c_str(), (binding == Binding::Now ? RTLD_NOW : RTLD_LAZY) | RTLD_LOCAL);
        if (handle_ == nullptr) {
            const char *why = dlerror();
            error_ = why != nullptr ? why : path_ + ": not loaded";
        }
    }
    ~Library()
    {
        if (handle_ != nullptr && lifetime_ == Lifetime::Scope)
            dlclose(handle_);
    }
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    bool loaded() const { return handle_ != nullptr; }
    void *handle() const { return handle_; }
    const std::string &path() const { return path_; }

    /* Why the load failed, or the last export found missing; empty when
     * neither happened. */
    std::string error() const
    {
        std::lock_guard<std::mutex> hold(errorLock_);
        return error_;
    }

    /* The export's address, or null when it or the library is missing. */
    void *raw(const char *name) const
    {
        if (handle_ == nullptr)
            return nullptr;
        void *found = dlsym(handle_, name);
        if (found == nullptr) {
            std::lock_guard<std::mutex> hold(errorLock_);
            error_ = path_ + ": no export " + name;
        }
        return found;
    }

    /* The export typed as F (a function pointer), null when missing. */
    template <class F>
    F symbol(const char *name) const
    {
        return reinterpret_cast<F>(raw(name));
    }

    /* The export into slot, typed as the slot is; false when missing. */
    template <class F>
    bool bind(F &slot, const char *name) const
    {
        slot = symbol<F>(name);
        return slot != nullptr;
    }

private:
    void *handle_ = nullptr;
    std::string path_;
    Lifetime lifetime_;
    mutable std::mutex errorLock_;
    mutable std::string error_;
};

/* The built libLumivex, loaded on first use and held until the process
 * ends; one load for each binding asked for. */
inline const Library &programLibrary(Binding binding = Binding::Now)
{
    if (binding == Binding::Lazy) {
        static const Library lazy(kLumivexPath, Binding::Lazy);
        return lazy;
    }
    static const Library now(kLumivexPath, Binding::Now);
    return now;
}

/* Starts the library as a client does before its first call: InitializeLibEx2
 * with no key, device or output. False when the export is missing. */
inline bool initialise(const Library &library)
{
    auto init = library.symbol<decltype(&InitializeLibEx2)>("InitializeLibEx2");
    if (init == nullptr)
        return false;
    init(nullptr, nullptr, nullptr, nullptr, nullptr);
    return true;
}

} // namespace lvtest

#endif /* LUMIVEX_TESTS_LIBRARY_LOADER_H */
