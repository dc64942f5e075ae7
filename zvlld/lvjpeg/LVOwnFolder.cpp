// LVOwnFolder.cpp - see LVOwnFolder.h.
#include "lvjpeg/LVOwnFolder.h"

#include "support/BuildProfile.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace zvlld {

namespace {

constexpr std::size_t kMaxFolder = 320;
constexpr int kMaxVersion = 64;

std::mutex g_lock;
char g_folder[kMaxFolder + 1] = {}; // cached once found

// The loader names the file that holds this function; no program is run
// and no map file parsed.
std::string FindFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&GetCurrentPath), &info) == 0 || info.dli_fname == nullptr)
        return {};
    std::string file = info.dli_fname;
    // A file loaded by a relative name (the main program started as
    // "dir/prog") is named relative to the working folder.
    if (file.empty() || file[0] != '/') {
        char *absolute = realpath(file.c_str(), nullptr);
        if (absolute == nullptr)
            return {};
        file = absolute;
        std::free(absolute);
    }
    const std::size_t slash = file.rfind('/');
    if (slash == std::string::npos)
        return {};
    return file.substr(0, slash + 1);
}

} // namespace

long GetCurrentPath(long length, char *path)
{
    if (path == nullptr || length < 1)
        return 0;
    std::lock_guard<std::mutex> lock(g_lock);
    std::string folder = g_folder[0] == '\0' ? FindFolder() : std::string(g_folder);
    std::memset(path, 0, static_cast<std::size_t>(length));
    if (folder.empty() || folder.size() > kMaxFolder || static_cast<long>(folder.size()) > length - 1)
        return 0;
    std::memcpy(g_folder, folder.c_str(), folder.size() + 1);
    std::memcpy(path, folder.data(), folder.size());
    return static_cast<long>(folder.size());
}

int GetLibVersion(int length, char *text)
{
    if (text == nullptr || length < 1)
        return 0;
    std::string version;
    for (const char *p = CurrentBuildProfile().imageLibraryVersion; p != nullptr && *p != '\0'; ++p)
        if (*p != ' ')
            version += *p == ',' ? '.' : *p;
    if (static_cast<int>(version.size()) > kMaxVersion)
        version.resize(kMaxVersion);
    std::memset(text, 0, static_cast<std::size_t>(length));
    const int n = std::min(length, static_cast<int>(version.size()));
    std::memcpy(text, version.data(), static_cast<std::size_t>(n));
    return n;
}

} // namespace zvlld
