/*
 * logger.cpp - MDBG and the debug folder.
 *
 * The log-file table and the folder are guarded by one mutex so that
 * concurrent first lines register a name only once; the debug word is an
 * atomic read on every call, so disabled logging costs one load.
 */
#include "logger.h"
#include "process_state.h"

#include <fcntl.h>
#include <pwd.h>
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
#include <vector>

#include "regularfile/RegularFile.h"
#include "unique_fd.h"

namespace {

// Writes formatted lines into named files of one debug folder, and keeps that folder, the debug
// word and the user's home directory. MDBG first asks logTakes whether the debug word admits the
// line, formats it without a lock, then hands it to writeLine, which holds the state's mutex while
// it finds or registers the name, opens the file and appends. Nothing is written until
// SetFixedFolder has stored a folder. Exceptions and failed writes end inside MDBG, so callers
// notice nothing.
constexpr size_t kMaxLogNames = 50;
constexpr size_t kMaxLogNameLength = 49;
constexpr off_t kLogSizeLimit = 0x10000000; // 256 MiB

struct LogFile {
    std::string name;
    unsigned long lines = 0; // lines written since the name was registered
};

struct LoggerState {
    std::mutex mutex;
    std::string folder; // at most 511 characters
    std::vector<LogFile> files;
    // Index of the file the last line went to, tried before the list is searched.
    size_t lastUsed = 0;
    std::string home; // cache of the home directory
    // Set only by a successful lookup, so a failed one is tried again at the next call.
    bool homeKnown = false;
};

std::atomic<uint32_t> g_debugWord{0};

lv::ProcessState<LoggerState> g_state;

LoggerState &state() { return g_state.get(); }

uint64_t monotonicMs()
{
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return 0;
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

std::string vformat(const char *format, va_list args)
{
    va_list copy;
    // The first vsnprintf only measures and uses up its argument list, so it works on a copy and
    // the original is left for the second pass.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0)
        return {};
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
    return out;
}

} // namespace

namespace lv {

// Relaxed order is enough: no other data is published through the word, and the folder has its own
// mutex.
uint32_t debugWord() { return g_debugWord.load(std::memory_order_relaxed); }

void setDebugWord(uint32_t word) { g_debugWord.store(word, std::memory_order_relaxed); }

bool logTakes(uint32_t level)
{
    const uint32_t word = debugWord();
    if (word == 0)
        return false;
    const bool tickPasses = (level & LV_DEBUG_TICK) && (word & LV_DEBUG_TICK);
    // Word 0x80000001 takes level 0x80000009 although 1 is below 9, because both carry the tick
    // bit; word 5 takes level 0x80000005 by number and refuses 0x80000009.
    return (word & LV_DEBUG_LEVEL_MASK) >= (level & LV_DEBUG_LEVEL_MASK) || tickPasses;
}

std::string debugFolder()
{
    std::lock_guard lock(state().mutex);
    return state().folder;
}

// Creates the path from the top down: "/a/b/c" gives "/a", "/a/b" and then the whole string once
// find reports no further slash.
bool makeFolder(const std::string &folder)
{
    if (folder.empty())
        return false;
    std::string path;
    size_t pos = 0;
    while (pos != std::string::npos) {
        size_t next = folder.find('/', pos + 1);
        path = folder.substr(0, next);
        pos = next;
        if (path.empty() || path == "/")
            continue;
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST is also what mkdir says of a plain file, so the end result is checked to be a folder.
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool writeAll(int fd, const void *data, size_t size)
{
    const auto *p = static_cast<const uint8_t *>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace lv

namespace {
void writeLine(uint32_t level, const char *fileName, size_t nameLength, const char *prefix, const std::string &message);
}

void MDBG(uint32_t level, const char *fileName, const char *prefix, const char *format, ...)
{
    if (format == nullptr || !lv::logTakes(level))
        return;
    if (fileName == nullptr)
        fileName = "";
    // Reads at most 50 bytes of the name: a result of 50 means it is too long, and the line is
    // dropped.
    const size_t nameLength = strnlen(fileName, kMaxLogNameLength + 1);
    if (nameLength > kMaxLogNameLength)
        return;

    // The logger fails silently: nothing it meets reaches its caller.
    std::string message;
    va_list args;
    va_start(args, format);
    try {
        message = vformat(format, args);
    } catch (...) {
        va_end(args);
        return;
    }
    va_end(args);
    try {
        writeLine(level, fileName, nameLength, prefix, message);
    } catch (...) {
    }
}

namespace {

void writeLine(uint32_t level, const char *fileName, size_t nameLength, const char *prefix, const std::string &message)
{
    LoggerState &s = state();
    // Held until the line is in the file, so lines from several threads do not mix and a name is
    // registered once.
    std::lock_guard lock(s.mutex);
    const std::string name = nameLength == 0 ? LV_DEFAULT_LOG_NAME : std::string(fileName);

    size_t index = s.files.size();
    if (s.lastUsed < s.files.size() && s.files[s.lastUsed].name == name) {
        index = s.lastUsed;
    } else {
        for (size_t i = 0; i < s.files.size(); ++i)
            if (s.files[i].name == name) {
                index = i;
                break;
            }
    }
    const bool isNew = index == s.files.size();
    if (isNew && s.files.size() >= kMaxLogNames)
        return;
    // Never fall back to the working directory.
    if (s.folder.empty())
        return;

    const std::string path = s.folder + "/" + name;
    // A FIFO or a link in the log's place is passed over: the log would
    // wait for a reader or go elsewhere, and a refusal has nowhere to be
    // said.
    lv::UniqueFd fd(mrz::OpenRegularFileForWriting(path, mrz::FileWriting::Append).fd);
    if (!fd.valid())
        return;
    // Registered only after the open succeeded, so a refused file uses up none of the 50 places.
    if (isNew) {
        s.files.push_back(LogFile{name, 0});
        index = s.files.size() - 1;
    }
    s.lastUsed = index;
    // Taken after push_back, which may move the elements.
    LogFile &file = s.files[index];

    std::string out;
    if (isNew) {
        struct stat st {};
        // The size is looked at only at a name's first line; a file that grows past the limit
        // later in the process is left alone.
        if (::fstat(fd.get(), &st) == 0 && st.st_size > kLogSizeLimit) {
            file.lines = 0;
            if (::ftruncate(fd.get(), 0) == 0)
                out += "Delete the previous log data.\n";
        }
    }
    // The count is also 0 when an earlier first line threw before it was counted; the header is
    // then still due.
    if (isNew || file.lines == 0) {
        time_t now = std::time(nullptr);
        struct tm local {};
        std::array<char, 64> text{};
        localtime_r(&now, &local);
        if (asctime_r(&local, text.data()) == nullptr)
            text[0] = '\0';
        out += "\nStart time:\t";
        // asctime_r ends its text with a newline, so the one added below leaves an empty line.
        out += text.data();
        out += "\n";
    }
    if (level & LV_DEBUG_TICK) {
        std::array<char, 32> tick{};
        std::snprintf(tick.data(), tick.size(), "%11lu => ", static_cast<unsigned long>(monotonicMs()));
        out += tick.data();
    }
    if (prefix != nullptr)
        out += prefix;
    out += message;
    lv::writeAll(fd.get(), out.data(), out.size());
    ++file.lines;
}

} // namespace

void MGetTickCount(uint64_t *tick)
{
    if (tick == nullptr || lv::debugWord() == 0)
        return;
    *tick = monotonicMs();
}

void SetFixedFolder(const char *folder)
{
    std::string current;
    {
        // The folder is copied under the lock, and the file system is touched only after the lock
        // is released.
        std::lock_guard lock(state().mutex);
        if (folder != nullptr)
            state().folder.assign(folder, strnlen(folder, 511));
        current = state().folder;
    }
    if (current.empty() || lv::debugWord() == 0)
        return;
    struct stat st {};
    if (::stat(current.c_str(), &st) != 0)
        lv::makeFolder(current);
}

void DebugVarInitilize(uint32_t debugWord, const char *folder)
{
    // The word goes first: SetFixedFolder creates the folder only when it is not 0.
    lv::setDebugWord(debugWord);
    SetFixedFolder(folder);
}

void GetHomeDirectory(char *buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return;
    buffer[0] = '\0';
    LoggerState &s = state();
    std::lock_guard lock(s.mutex);
    if (!s.homeKnown) {
        const uid_t uid = ::getuid();
        if (uid != 0) {
            struct passwd pw {};
            struct passwd *found = nullptr;
            std::vector<char> scratch(16384);
            if (getpwuid_r(uid, &pw, scratch.data(), scratch.size(), &found) == 0 && found != nullptr &&
                found->pw_dir != nullptr) {
                // pw_dir points into scratch, so the text is copied before scratch goes.
                s.home.assign(found->pw_dir, strnlen(found->pw_dir, 259));
                s.homeKnown = true;
            }
        }
    }
    const size_t n = std::min(s.home.size(), size - 1);
    std::memcpy(buffer, s.home.data(), n);
    buffer[n] = '\0';
}

namespace lv {

void releaseLoggerState() { g_state.release(); }

} // namespace lv
