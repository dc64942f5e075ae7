// Dbg.cpp - settings of the driver's log and the process-wide entry points.
#include "support/Dbg.h"

#include "support/BuildProfile.h"
#include "support/CDriverSetting.h"
#include "support/DbgPrint.h"
#include "support/DriverFiles.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <shared_mutex>

namespace zvlld {

namespace {

// Writes the driver's log and raw debug files. InitializeDbg picks the level and the save
// directory and, given a level above 0 and a usable directory, makes a CDbgPrint logger; DbgPrintf
// then goes through VPrint to that logger or, without one, appends straight to the log file.
// Printing holds the lock shared while set-up, path changes and termination hold it exclusively,
// so the logger cannot vanish during a print. Code that holds the lock must therefore not log.
struct DbgState {
    std::shared_mutex lock; // guards everything below but the level
    std::string baseDirectory = kDbgDefaultBase;
    std::string savePath;    // ends with "/"; empty: nowhere to write
    std::string logFilePath; // empty: nothing is written
    std::string debugFilePath;
    bool initialised = false;
    std::unique_ptr<CDbgPrint> logger;
};

DbgState &State()
{
    static DbgState state;
    return state;
}

// Kept outside the lock so that a suppressed message costs one atomic load. A message passes when
// its level is at most this value, so at 0 only level 0 messages pass.
std::atomic<uint32_t> g_level{0};
char g_driverPath[kDbgPathSize] = {};

// The "%1023s" in the sscanf formats repeats this number, and the key and value arrays are one
// byte longer for the terminator; change them together.
constexpr std::size_t kMaxConfLine = 1023;

// A save path with "/" and the log file name must fit a path buffer.
bool SavePathFits(const std::string &withSlash) { return withSlash.size() + std::strlen(kDbgLogName) < kDbgPathSize; }

std::string WithSlash(std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

// A save path a client or the debug file may choose: absolute, without a
// ".." component, fitting, and a private directory of this user.
bool AcceptableSavePath(const std::string &withSlash)
{
    if (withSlash.empty() || withSlash[0] != '/' || !SavePathFits(withSlash))
        return false;
    if (withSlash.find("/../") != std::string::npos)
        return false;
    return DbgDirectoryIsPrivate(withSlash);
}

struct DebugFileSettings {
    uint32_t level = 0;
    std::string savePath; // as written, empty when absent
    bool buffered = true;
};

// Reads "key value" lines; a missing or untrusted file leaves the defaults.
// Read while the log is being set up under its lock: a refusal here cannot
// be logged (the log would take the same lock).
DebugFileSettings ReadDebugFile(const std::string &base, const std::string &path)
{
    DebugFileSettings s;
    if (!DbgDirectoryIsPrivate(base))
        return s;
    const mrz::FileRead file = mrz::ReadRegularFile(path, kDebugFileMaxBytes, mrz::FileLinks::Refuse);
    if (!file.ok() || file.status.st_uid != geteuid())
        return s;
    std::size_t at = 0;
    std::string line;
    while (mrz::NextLinePiece(file.contents, at, kMaxConfLine + 2, line)) {
        char key[kMaxConfLine + 1] = {};
        char value[kMaxConfLine + 1] = {};
        // %s stops at white space, so a value with a blank in it is cut there, and a line without
        // a value is skipped. Of repeated keys the last one wins.
        if (std::sscanf(line.c_str(), "%1023s %1023s", key, value) != 2)
            continue;
        if (std::strcmp(key, "DebugLevel") == 0)
            s.level = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
        else if (std::strcmp(key, "SavePath") == 0)
            s.savePath = value;
        else if (std::strcmp(key, "BufferedLog") == 0)
            s.buffered = std::strtol(value, nullptr, 10) != 0;
    }
    return s;
}

// mkdir -p with mode 0700 for the missing components.
void MakeDirectories(const std::string &path)
{
    // Starts at 1 to step over the leading slash: "/a/b" makes "/a", then "/a/b". A component that
    // exists already is no error.
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            const std::string part = path.substr(0, pos);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                return;
        }
    }
}

void AppendLine(const std::string &path, const char *text, std::size_t length)
{
    // A FIFO or a link in the log's place is passed over: a refusal has no
    // log to go to.
    const int fd = mrz::OpenRegularFileForWriting(path, mrz::FileWriting::Append).fd;
    if (fd < 0)
        return;
    [[maybe_unused]] ssize_t n = write(fd, text, length);
    close(fd);
}

int VPrint(uint32_t level, const char *format, va_list args)
{
    if (g_level.load(std::memory_order_relaxed) < level)
        return 0;
    DbgState &st = State();
    std::shared_lock<std::shared_mutex> lock(st.lock);
    if (st.logger)
        return st.logger->ThreadvPrintf(pthread_self(), level, format, args);
    if (st.logFilePath.empty())
        return 0;
    char text[CDbgPrint::kMaxLine + 2];
    int n = std::vsnprintf(text, CDbgPrint::kMaxLine, format, args);
    if (n < 0)
        return 0;
    // vsnprintf returns the length the full text would have had, so it is cut to what is in the
    // buffer. The newline then overwrites the terminator, which AppendLine does not need, as it
    // gets the length.
    std::size_t len = std::min<std::size_t>(static_cast<std::size_t>(n), CDbgPrint::kMaxLine - 1);
    text[len++] = '\n';
    AppendLine(st.logFilePath, text, len);
    return static_cast<int>(len);
}

} // namespace

// Accepts a file as soon as one line has a known key and a value. LLDScanRealRaw counts here
// although ReadDebugFile takes nothing from it.
bool DebugFileHoldsKey(const std::string &contents)
{
    static constexpr const char *kKeys[] = {"DebugLevel", "SavePath", "BufferedLog", "LLDScanRealRaw"};
    std::size_t at = 0;
    std::string line;
    while (mrz::NextLinePiece(contents, at, kMaxConfLine + 2, line)) {
        char key[kMaxConfLine + 1] = {};
        char value[kMaxConfLine + 1] = {};
        if (std::sscanf(line.c_str(), "%1023s %1023s", key, value) != 2)
            continue;
        for (const char *k : kKeys)
            if (std::strcmp(key, k) == 0)
                return true;
    }
    return false;
}

bool DbgDirectoryIsPrivate(const std::string &directory)
{
    struct stat st {};
    if (lstat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // Mode 0755 passes and 0775 does not; the owner is compared with the effective user, not the
    // real one.
    return st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Takes effect at the next InitializeDbg that does real work, because the base is read only there;
// null restores the default.
void DbgSetBaseDirectoryForTest(const char *directory)
{
    DbgState &st = State();
    std::unique_lock<std::shared_mutex> lock(st.lock);
    st.baseDirectory = directory ? directory : kDbgDefaultBase;
}

bool InitializeDbg(void * /*unused*/)
{
    DbgState &st = State();
    {
        std::unique_lock<std::shared_mutex> lock(st.lock);
        if (st.initialised)
            return true;
        const std::string base = st.baseDirectory;
        const std::string debugFile = base + "/" + kDbgConfName;
        if (debugFile.size() >= kDbgPathSize)
            return false;
        st.debugFilePath = debugFile;

        // The save directory is chosen in rising priority: the base, then the driver setting, then
        // SavePath from the debug file. A refused SavePath leaves the earlier choice in place.
        std::string save = WithSlash(base);
        if (const CDriverSetting *ds = GetDriverSetting(); ds && ds->GetSavePath())
            save = WithSlash(ds->GetSavePath());

        const DebugFileSettings conf = ReadDebugFile(base, debugFile);
        if (!conf.savePath.empty()) {
            const std::string chosen = WithSlash(conf.savePath);
            if (AcceptableSavePath(chosen))
                save = chosen;
        }
        g_level.store(conf.level, std::memory_order_relaxed);
        if (SavePathFits(save) && DbgDirectoryIsPrivate(save)) {
            st.savePath = save;
            st.logFilePath = save + kDbgLogName;
        } else {
            // With no usable directory both paths are emptied, so nothing is written, yet the log
            // still counts as initialised.
            st.savePath.clear();
            st.logFilePath.clear();
        }

        if (conf.level > 0 && !st.logFilePath.empty()) {
            uint32_t options = CDbgPrint::kOptionTime | CDbgPrint::kOptionProcessThread;
            if (conf.buffered)
                options |= CDbgPrint::kOptionBuffered;
            try {
                st.logger = std::make_unique<CDbgPrint>(st.logFilePath, options, conf.level);
            } catch (const std::bad_alloc &) {
                // Without a logger VPrint appends each line directly, so a shortage of memory here
                // costs the logger but not the log.
                st.logger.reset();
            }
        }
        st.initialised = true;
    }
    // Called after the lock is released, because it logs and VPrint would take the same mutex
    // again on this thread.
    DumpSystemEnvironmentToLog();
    return true;
}

void TerminateDbg()
{
    DbgState &st = State();
    std::unique_ptr<CDbgPrint> logger;
    {
        std::unique_lock<std::shared_mutex> lock(st.lock);
        logger = std::move(st.logger);
        // The paths and the level are kept, so later messages can still be appended directly, and
        // the next InitializeDbg sets up afresh.
        st.initialised = false;
    }
    // Destroyed outside the lock: the writer drains the ring first.
    logger.reset();
}

void SetDbgInf(uint32_t level, const char *path)
{
    DbgState &st = State();
    std::unique_lock<std::shared_mutex> lock(st.lock);
    g_level.store(level, std::memory_order_relaxed);
    if (!path)
        return;
    const std::string chosen = WithSlash(path);
    if (chosen[0] != '/' || !SavePathFits(chosen) || chosen.find("/../") != std::string::npos)
        return;
    // The privacy check has to come after this, as the directory may not exist before.
    // MakeDirectories reports no error; a directory it could not make fails that check.
    MakeDirectories(chosen.substr(0, chosen.size() - 1));
    if (!DbgDirectoryIsPrivate(chosen))
        return;
    st.savePath = chosen;
    st.logFilePath = chosen + kDbgLogName;
}

uint32_t DbgLevel() { return g_level.load(std::memory_order_relaxed); }

std::string DbgSavePath()
{
    DbgState &st = State();
    std::shared_lock<std::shared_mutex> lock(st.lock);
    return st.savePath;
}

int DbgPrintf(uint32_t level, const char *format, ...)
{
    if (g_level.load(std::memory_order_relaxed) < level)
        return 0;
    va_list args;
    va_start(args, format);
    const int n = VPrint(level, format, args);
    va_end(args);
    return n;
}

void DbgDump(uint32_t level, const void *data, std::size_t length)
{
    if (g_level.load(std::memory_order_relaxed) < level || length == 0 || !data)
        return;
    const auto *bytes = static_cast<const uint8_t *>(data);
    for (std::size_t offset = 0; offset < length; offset += 16) {
        // Seven characters for "0010 : ", three for each of 16 bytes and the terminator: 56 in
        // all. Each row is logged on its own, so messages from other threads may come in between.
        char line[7 + 16 * 3 + 1];
        int n = std::snprintf(line, sizeof line, "%04x : ", static_cast<unsigned>(offset));
        for (std::size_t i = offset; i < length && i < offset + 16; ++i)
            n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "%02x ", bytes[i]);
        DbgPrintf(level, "%s", line);
    }
}

void DbgNewThread(pthread_t threadId)
{
    DbgState &st = State();
    // The shared lock is enough: it keeps TerminateDbg from taking the logger away during the
    // call.
    std::shared_lock<std::shared_mutex> lock(st.lock);
    if (st.logger)
        st.logger->NewThreadColumn(threadId);
}

void DbgDelThread(pthread_t threadId)
{
    DbgState &st = State();
    std::shared_lock<std::shared_mutex> lock(st.lock);
    if (st.logger)
        st.logger->DeleteThreadColumn(threadId);
}

// The low byte of mode chooses between rewriting (1) and appending (any other value); 0x100 puts
// the save directory in front of path. Mode 0x101 with length 0 therefore removes a file in the
// save directory, which is how DeleteDebugRawFile works.
bool DebugSaveFileBin(const char *path, const void *data, std::size_t length, uint32_t mode)
{
    if (!path)
        return false;
    std::string full = path;
    if (mode & 0x100) {
        const std::string save = DbgSavePath();
        if (save.empty())
            return false;
        full = save + path;
    }
    if (full.size() >= kDbgPathSize)
        return false;
    const bool truncate = (mode & 0xFF) == 1;
    if (truncate && length == 0)
        return unlink(full.c_str()) == 0;
    const int fd = OpenDriverFileForWriting(full, truncate ? mrz::FileWriting::Rewrite : mrz::FileWriting::Append,
                                            "Debug data file");
    if (fd < 0)
        return false;
    const auto *p = static_cast<const char *>(data);
    bool ok = true;
    // write may take part of the data or be interrupted by a signal, so the loop goes on from
    // where it stopped; a result of 0 counts as a failure, which avoids an endless loop.
    while (length > 0) {
        const ssize_t n = write(fd, p, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        length -= static_cast<std::size_t>(n);
    }
    close(fd);
    return ok;
}

bool DeleteDebugRawFile(const char *name) { return DebugSaveFileBin(name, nullptr, 0, 0x100 | 1); }

bool AppendDebugRawFile(const char *name, const void *data, std::size_t length)
{
    return DebugSaveFileBin(name, data, length, 0x100 | 2);
}

int GetLLDFilePathLinux(char *buffer, std::size_t size)
{
    if (!buffer || size == 0)
        return 0;
    std::memset(buffer, 0, size);
    const mrz::FileRead maps = ReadDriverFile("/proc/self/maps", kProcessMapMaxBytes, "Process map");
    if (!maps.ok())
        return 0;
    // The address of this function picks out the mapping of the module it was linked into,
    // whichever process has loaded it.
    const auto self = reinterpret_cast<unsigned long>(&GetLLDFilePathLinux);
    std::size_t at = 0;
    std::string line;
    int found = 0;
    while (!found && mrz::NextLinePiece(maps.contents, at, 1024, line)) {
        if (!std::strstr(line.c_str(), " r-xp "))
            continue;
        unsigned long from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) != 2 || self < from || self >= to)
            continue;
        const char *file = std::strchr(line.c_str(), '/');
        const char *slash = std::strrchr(line.c_str(), '/');
        if (!file || !slash)
            continue;
        // Keeps the directory with its slash: "/opt/x/lib.so" gives "/opt/x/", 7 characters. The
        // cap at size - 1 leaves the last zero of the memset as terminator.
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(slash - file + 1), size - 1);
        std::memcpy(buffer, file, n);
        found = 1;
    }
    return found;
}

const char *GetDriverPath() { return g_driverPath; }

void DumpSystemEnvironmentToLog()
{
    DbgPrintf(1, "============Debug Start============");
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    DbgPrintf(1, "Date: %d/%d/%d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
              local.tm_min, local.tm_sec);
    DbgPrintf(1, "Process ID: %x", static_cast<unsigned>(getpid()));
    utsname un{};
    if (uname(&un) == 0)
        DbgPrintf(1, "%s: Version %s", un.sysname, un.release);
    else
        DbgPrintf(1, "%s: Version %s", "", "");
    char path[kDbgPathSize] = {};
    // The loader branch yields the name of the library file, the other one its directory only.
    if (CurrentBuildProfile().driverPathFromLoader) {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void *>(&DumpSystemEnvironmentToLog), &info) && info.dli_fname)
            std::snprintf(path, sizeof path, "%s", info.dli_fname);
    } else {
        GetLLDFilePathLinux(path, sizeof path - 1);
    }
    DbgPrintf(1, "Driver LLD path (%s) version = %s.%s", path, __DATE__, __TIME__);
}

} // namespace zvlld
