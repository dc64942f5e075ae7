// LVDebugLog.cpp - see LVDebugLog.h.
#include "lvjpeg/LVDebugLog.h"

#include "lvjpeg/LVPrivateFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

namespace zvlld {

namespace {

constexpr std::size_t kMaxFiles = 50;
constexpr std::size_t kMaxFileName = 50;
constexpr int kOpenAttempts = 1024;

struct LogFile {
    char name[kMaxFileName + 1];
    uint32_t lines;
    bool refused; // what stands at its name is never written: named once, not tried again
};

// The debug word is read on every line from any thread; the folder and the
// file table change only under the lock.
std::atomic<uint32_t> g_debugWord{0};
// Plain data without a destructor: the driver's unload still logs after
// static objects are gone, and nothing stays allocated once it is
// unloaded.
struct LogState {
    char folder[kLVDebugPathSize];
    LogFile files[kMaxFiles];
    std::size_t fileCount;
    std::size_t lastFile;
};
std::mutex g_lock;
LogState g_state = {{}, {}, 0, kMaxFiles};
LogState &State() { return g_state; }

std::string PathOf(const std::string &name)
{
    std::string path = State().folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + name;
}

// A plain file name: no folder part, nothing that climbs out.
bool PlainName(const char *name)
{
    return name != nullptr && name[0] != '\0' && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}

void MakeFolder(const std::string &folder)
{
    if (folder.empty())
        return;
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return;
}

} // namespace

uint32_t LVDebugWord() { return g_debugWord.load(std::memory_order_relaxed); }

void LVSetDebugWord(uint32_t word) { g_debugWord.store(word, std::memory_order_relaxed); }

std::string LVDebugFolder()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return State().folder;
}

bool LVLevelPasses(uint32_t level)
{
    const uint32_t word = LVDebugWord();
    if (word == 0)
        return false;
    if ((level & kLVDebugLevelMask) <= (word & kLVDebugLevelMask))
        return true;
    return (level & kLVDebugAlways) != 0 && (word & kLVDebugAlways) != 0;
}

void MDBG(uint32_t level, const char *fileName, const char *prefix, const char *format, ...)
{
    if (LVDebugWord() == 0 || format == nullptr)
        return;
    const char *name = (fileName == nullptr || fileName[0] == '\0') ? kLVDefaultLogName : fileName;
    if (std::strlen(name) > kMaxFileName || !PlainName(name) || !LVLevelPasses(level))
        return;

    std::lock_guard<std::mutex> lock(g_lock);
    LogState &state = State();
    std::size_t index = 0;
    while (index < state.fileCount && std::strcmp(state.files[index].name, name) != 0)
        ++index;
    if (index == state.fileCount) {
        if (state.fileCount == kMaxFiles)
            return;
        LogFile &added = state.files[state.fileCount++];
        std::snprintf(added.name, sizeof added.name, "%s", name);
        added.lines = 0;
        added.refused = false;
    }
    const bool sameAsLast = index == state.lastFile;
    LogFile &file = state.files[index];
    if (file.refused)
        return;

    // A failed open is tried again; a refusal (a link, a FIFO, another
    // user's file at the name) would only be named again at every attempt.
    const std::string path = PathOf(name);
    LVPrivateFile out;
    for (int attempt = 0; attempt < kOpenAttempts && !out.Open(path, LVPrivateFile::Append) && !out.Refused();
         ++attempt) {
    }
    if (!out.IsOpen()) {
        file.refused = out.Refused();
        return;
    }
    if (!sameAsLast || file.lines == 0) {
        if (out.Size() > kLVLogSizeLimit) {
            out.Truncate();
            out.Print("Delete the previous log data.\n");
            file.lines = 0;
        }
    }
    if (!sameAsLast || file.lines == 0) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        char when[64] = "";
        if (localtime_r(&now, &local) != nullptr)
            std::strftime(when, sizeof when, "%a %b %e %H:%M:%S %Y", &local);
        out.Print("\nStart time:\t%s\n", when);
    }
    if (level & kLVDebugAlways) {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        const unsigned long ms =
            static_cast<unsigned long>(ts.tv_sec) * 1000ul + static_cast<unsigned long>(ts.tv_nsec / 1000000);
        out.Print("%11lu => ", ms);
    }
    if (prefix != nullptr)
        out.Print("%s", prefix);
    va_list args;
    va_start(args, format);
    out.VPrint(format, args);
    va_end(args);
    ++file.lines;
    state.lastFile = index;
}

void MDBG_RAWLv(uint32_t level, const void *data, uint64_t size, const char *name)
{
    if ((LVDebugWord() & kLVDebugDumps) == 0 || !LVLevelPasses(level) || data == nullptr || !PlainName(name))
        return;
    std::string path;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        path = PathOf(name);
    }
    LVPrivateFile out;
    if (out.Open(path, LVPrivateFile::Replace))
        out.Write(data, size);
}

void SetFixedFolder(const char *path)
{
    if (path == nullptr)
        return;
    const std::string folder(path, strnlen(path, kLVDebugPathSize - 1));
    {
        std::lock_guard<std::mutex> lock(g_lock);
        // The names stand for the files of another folder only when it is
        // another: set again to the same one, a refused name stays refused
        // (and named once).
        if (folder != State().folder) {
            std::snprintf(State().folder, sizeof State().folder, "%s", folder.c_str());
            for (std::size_t k = 0; k < State().fileCount; ++k)
                State().files[k].refused = false;
        }
    }
    if (LVDebugWord() != 0)
        MakeFolder(folder);
}

void DebugVarInitilize(uint32_t level, const char *path)
{
    LVSetDebugWord(level);
    SetFixedFolder(path);
}

void LVResetLogFilesForTest()
{
    std::lock_guard<std::mutex> lock(g_lock);
    State().fileCount = 0;
    State().lastFile = kMaxFiles;
}

} // namespace zvlld
