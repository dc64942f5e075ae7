/*
 * settings.cpp - INI reader, per-model lookup and the library's folder.
 *
 * The default file is read once into memory; up to five section header
 * offsets are remembered so that repeated lookups start at their
 * section. Both caches are dropped whenever the file is (re)loaded or the
 * INI folder changes, so an offset never points into another file.
 */
#include "settings.h"
#include "process_state.h"

#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <sstream>
#include <mutex>
#include <optional>
#include <set>

#include "boundary.h"
#include "library_files.h"
#include "logger.h"
#include "lumivex/lumivex.h"

namespace {

constexpr size_t kMaxFileNameLength = 259;
constexpr size_t kLinePieceLength = 259;
constexpr size_t kSectionSlots = 5;
constexpr size_t kMaxSectionNameLength = 261;
constexpr size_t kMaxIniFolderLength = 1023;
constexpr size_t kMaxLibraryFolderLength = 259;

struct SectionSlot {
    std::string name;
    size_t offset = 0;
    bool valid = false;
};

// A settings file missing or refused again: above the levels a debug
// session uses.
constexpr uint32_t kMissAgainLevel = 0x0000000F;

struct SettingsState {
    std::mutex mutex;
    std::string iniFolder;      // set by SetLumivexINIPath
    std::string rememberedPath; // last successful open of Lumivex.ini
    std::string cache;          // whole file
    bool cacheLoaded = false;
    std::array<SectionSlot, kSectionSlots> slots;
    bool libraryFolderKnown = false;
    std::string libraryFolder;
    std::set<std::string> missingLogged; // settings files whose absence the log has named
    std::set<std::string> refusalLogged; // settings files whose refusal the log has named
    std::set<std::string> barrenLogged;  // settings files of no setting the log has named
};

lv::ProcessState<SettingsState> g_state;

SettingsState &state() { return g_state.get(); }

void clearSlots(SettingsState &s)
{
    for (SectionSlot &slot : s.slots)
        slot = SectionSlot{};
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool endsWithSlash(const std::string &s) { return !s.empty() && (s.back() == '/' || s.back() == '\\'); }

// A settings file through the reader (the state's lock held). What is no
// regular file of a settings file's size is refused and named in the log:
// once, as every lookup asks for the file again; later refusals only at
// the detail level.
mrz::FileRead readSettingsFile(SettingsState &s, const std::string &path, mrz::FileLinks links = mrz::FileLinks::Follow)
{
    const uint32_t level = s.refusalLogged.count(path) != 0 ? kMissAgainLevel : LV_LOG_ENTRY;
    mrz::FileRead read = lv::readLibraryFile(path, lv::kMaxIniFileBytes, "INI file", links, level);
    // Named only when the log took the line: a refusal met while logging
    // is off (at the library's load) is named at the next lookup with it on.
    if ((read.refused() || read.outcome == mrz::FileOutcome::ReadFailed || lv::unreadable(read)) &&
        lv::logTakes(level))
        s.refusalLogged.insert(path);
    return read;
}

bool holdsSetting(const std::string &contents);

// The contents of a settings file, or nothing. A file read whole that
// holds text but no section and no key (junk, text of another kind) gives
// no setting while looking like one that was taken: it is named as a
// refused file is, once, and read as it is. An empty file changes nothing.
std::optional<std::string> readFile(SettingsState &s, const std::string &path)
{
    mrz::FileRead read = readSettingsFile(s, path);
    if (!read.ok())
        return std::nullopt;
    const bool blank = read.contents.find_first_not_of(" \t\r\n") == std::string::npos;
    if (!blank && !holdsSetting(read.contents)) {
        const uint32_t level = s.barrenLogged.count(path) != 0 ? kMissAgainLevel : LV_LOG_ENTRY;
        LVLOG(level, "Warning!! INI file holds no section and no key: %zu bytes, none of them settings. Path=%s\n",
              read.contents.size(), path.c_str());
        if (lv::logTakes(level))
            s.barrenLogged.insert(path);
    }
    return std::move(read.contents);
}

// One logical line of the file, as the reader sees it.
struct Line {
    size_t offset;    // where the piece starts in the file
    std::string text; // trimmed
};

// Splits the contents into pieces of at most 259 characters; the rest of
// an over-long comment line is skipped.
class LineReader {
public:
    LineReader(const std::string &data, size_t start) : data_(data), pos_(std::min(start, data.size())) {}

    std::optional<Line> next()
    {
        while (pos_ < data_.size()) {
            const size_t begin = pos_;
            const size_t newline = data_.find('\n', pos_);
            const size_t lineEnd = newline == std::string::npos ? data_.size() : newline;
            const bool cut = lineEnd - begin > kLinePieceLength;
            const size_t end = cut ? begin + kLinePieceLength : lineEnd;
            pos_ = cut ? end : lineEnd + 1;
            size_t a = begin;
            while (a < end && isBlank(data_[a]))
                ++a;
            size_t b = end;
            while (b > a && isBlank(data_[b - 1]))
                --b;
            if (a == b)
                continue;
            if (data_[a] == ';') {
                if (cut)
                    pos_ = lineEnd + 1;
                continue;
            }
            return Line{begin, data_.substr(a, b - a)};
        }
        return std::nullopt;
    }

private:
    const std::string &data_;
    size_t pos_;
};

std::optional<std::string> sectionName(const std::string &text)
{
    if (text.size() < 3 || text[0] != '[')
        return std::nullopt;
    const size_t close = text.find(']', 1);
    if (close == std::string::npos || close < 2)
        return std::nullopt;
    return text.substr(1, close - 1);
}

// Whether any line of the contents is a section header or a key (a line
// with "="), as the lookups read them.
bool holdsSetting(const std::string &contents)
{
    LineReader reader(contents, 0);
    while (auto line = reader.next())
        if (sectionName(line->text) || line->text.find('=') != std::string::npos)
            return true;
    return false;
}

bool sameText(const std::string &a, const char *b)
{
    return a.size() == std::strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

enum class Store {
    Stored,
    NoDigit,
    BadType
};

Store storeValue(const std::string &value, char type, void *buffer, uint32_t *size)
{
    switch (type) {
    case 'd':
    case 'i': {
        if (*size < sizeof(int32_t))
            return Store::BadType;
        const size_t digit = value.find_first_of("0123456789");
        if (digit == std::string::npos)
            return Store::NoDigit;
        const size_t sign = value.find_last_of("+-", digit == 0 ? std::string::npos : digit - 1);
        const bool negative = digit > 0 && sign != std::string::npos && value[sign] == '-';
        int64_t n = 0;
        for (size_t i = digit; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i)
            n = std::min<int64_t>(n * 10 + (value[i] - '0'), int64_t{1} << 32);
        n = negative ? -n : n;
        const auto v = static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
        std::memcpy(buffer, &v, sizeof v);
        *size = sizeof v;
        return Store::Stored;
    }
    case 'x':
    case 'X': {
        if (*size != sizeof(int64_t))
            return Store::BadType;
        size_t i = value.find_first_of("0123456789");
        if (i == std::string::npos)
            return Store::NoDigit;
        uint64_t n = 0;
        if (value[i] == '0' && i + 1 < value.size() && (value[i + 1] == 'x' || value[i + 1] == 'X')) {
            for (i += 2; i < value.size() && std::isxdigit(static_cast<unsigned char>(value[i])); ++i)
                n = n * 16 + static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(value[i]))
                                                       ? value[i] - '0'
                                                       : std::tolower(static_cast<unsigned char>(value[i])) - 'a' + 10);
        } else {
            for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i)
                n = n * 10 + static_cast<uint64_t>(value[i] - '0');
        }
        std::memcpy(buffer, &n, sizeof n);
        return Store::Stored;
    }
    case 's': {
        if (*size == 0)
            return Store::BadType;
        std::string text = value;
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
            text.pop_back();
        const size_t n = std::min<size_t>(text.size(), *size - 1);
        std::memcpy(buffer, text.data(), n);
        static_cast<char *>(buffer)[n] = '\0';
        *size = static_cast<uint32_t>(n);
        return Store::Stored;
    }
    default: return Store::BadType;
    }
}

std::string findLibraryFolder()
{
    Dl_info info{};
    static const int anchor = 0;
    if (dladdr(&anchor, &info) != 0 && info.dli_fname != nullptr && info.dli_fname[0] == '/') {
        std::string path(info.dli_fname);
        return path.substr(0, path.rfind('/') + 1);
    }
    // The main program or a relative load name: the process map holds
    // the absolute path of the mapping that contains this code.
    const mrz::FileRead maps = lv::readLibraryFile("/proc/self/maps", lv::kMaxProcessMapBytes, "Process map");
    if (!maps.ok()) {
        LVLOG(LV_LOG_ENTRY, "Read process maps failed: %s, return null string.\n", "/proc/self/maps");
        return {};
    }
    const auto here = reinterpret_cast<uintptr_t>(&findLibraryFolder);
    std::istringstream lines(maps.contents);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos)
            continue;
        unsigned long start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &start, &end) != 2)
            continue;
        if (here >= start && here < end) {
            const size_t last = line.rfind('/');
            return line.substr(slash, last - slash + 1);
        }
    }
    return {};
}

const std::string &libraryFolderLocked(SettingsState &s)
{
    if (!s.libraryFolderKnown) {
        s.libraryFolder = findLibraryFolder();
        if (s.libraryFolder.size() > kMaxLibraryFolderLength)
            s.libraryFolder.clear(); // a cut path would name another folder
        s.libraryFolderKnown = true;
    }
    return s.libraryFolder;
}

// Looks the section and key up in one file's contents; slots, when given,
// remember and reuse section header offsets.
long searchContents(const std::string &contents, const char *section, const char *key, void *value, uint32_t *size,
                    char type, std::array<SectionSlot, kSectionSlots> *slots)
{
    SectionSlot *chosen = nullptr;
    size_t start = 0;
    bool atSection = false;
    if (slots != nullptr) {
        for (SectionSlot &slot : *slots) {
            if (slot.valid && strnlen(section, kMaxSectionNameLength + 1) <= kMaxSectionNameLength &&
                sameText(slot.name, section)) {
                start = slot.offset;
                chosen = nullptr;
                atSection = true;
                break;
            }
            if (!slot.valid && chosen == nullptr)
                chosen = &slot;
        }
    }

    LineReader reader(contents, start);
    bool inSection = section == nullptr;
    bool foundSection = false;
    while (auto line = reader.next()) {
        if (auto name = sectionName(line->text)) {
            if (section == nullptr)
                continue; // keys are searched through all sections
            if (inSection)
                break; // the next section ends the search
            if (sameText(*name, section) || (atSection && line->offset == start)) {
                inSection = true;
                foundSection = true;
                LVLOG(0x8000000F, "[Section, pStrTag]=%s, nLength=%d\n", name->c_str(), static_cast<int>(name->size()));
                if (chosen != nullptr && strnlen(section, kMaxSectionNameLength + 1) <= kMaxSectionNameLength) {
                    chosen->name = section;
                    chosen->offset = line->offset;
                    chosen->valid = true;
                    chosen = nullptr;
                }
                if (key == nullptr)
                    break;
            }
            continue;
        }
        if (!inSection || key == nullptr)
            continue;
        const size_t eq = line->text.rfind('=');
        if (eq == std::string::npos)
            continue;
        const std::string lineKey = line->text.substr(0, eq);
        LVLOG(0x8000000F, "[Key, pStrTag]=%s, nLength=%d\n", lineKey.c_str(), static_cast<int>(lineKey.size()));
        if (!sameText(lineKey, key))
            continue;
        switch (storeValue(line->text.substr(eq + 1), type, value, size)) {
        case Store::Stored:
            LVLOG(0x80000003, "Out: lOut=%d, nDoGetSection=%d, nDoGetKey=%d\n", 0, foundSection, 1);
            return LV_OK;
        case Store::BadType: LVLOG(LV_LOG_ENTRY, "Using the wrong parameter.\n"); return ERR_BADVALUE;
        case Store::NoDigit: break;
        }
    }
    const long out = (key == nullptr && foundSection) ? long{LV_OK} : long{SS_NODATA};
    LVLOG(0x80000003, "Out: lOut=%ld, nDoGetSection=%d, nDoGetKey=%d\n", out, foundSection, 0);
    return out;
}

long readIniLocked(SettingsState &s, const char *fileName, const char *section, const char *key, void *value,
                   uint32_t *size, char type)
{
    if (fileName == nullptr) {
        LVLOG(LV_LOG_ENTRY, "Error!! Wrong input filename. fileName=%s.\n", "(null)");
        return ERR_BADVALUE;
    }
    if (strnlen(fileName, kMaxFileNameLength + 1) > kMaxFileNameLength) {
        LVLOG(LV_LOG_ENTRY, "Error!! Wrong input filename, filename is too long.\n");
        return ERR_BADVALUE;
    }
    if (fileName[0] == '\0') {
        LVLOG(LV_LOG_ENTRY, "Warning!! No INI filename! Use default name. Original fileName=%s.\n", fileName);
        fileName = LV_INI_FILE_NAME;
    }
    if (key != nullptr && (value == nullptr || size == nullptr))
        return ERR_BADVALUE;
    if (section == nullptr && key == nullptr && (value != nullptr || size != nullptr || type != 0))
        return ERR_BADVALUE;
    const bool typeFits = key == nullptr || ((type == 'd' || type == 'i') && *size >= sizeof(int32_t)) ||
                          ((type == 'x' || type == 'X') && *size == sizeof(int64_t)) || (type == 's' && *size > 0);
    if (!typeFits) {
        LVLOG(LV_LOG_ENTRY, "Using the wrong parameter.\n");
        return ERR_BADVALUE;
    }

    const bool isDefault = std::strcmp(fileName, LV_INI_FILE_NAME) == 0;
    std::optional<std::string> fromDisk;
    const std::string *contents = nullptr;
    // Settings files are optional and asked for on every lookup: a missing
    // one is named once, later misses only at the detail level, so the log
    // keeps the lines that tell of a fault.
    auto missLevel = [&](const std::string &what) {
        if (s.missingLogged.count(what) != 0)
            return kMissAgainLevel;
        if (lv::logTakes(0x80000003u))
            s.missingLogged.insert(what);
        return 0x80000003u;
    };
    auto tryOpen = [&](const std::string &path) {
        fromDisk = readFile(s, path);
        if (fromDisk)
            LVLOG(0x80000003, "Open INI file succeed! Path=%s\n", path.c_str());
        else
            LVLOG(missLevel(path), "Open INI file failed! Try next. Path=%s\n", path.c_str());
        return fromDisk.has_value();
    };
    std::string openedPath;
    if (isDefault && s.cacheLoaded) {
        contents = &s.cache;
    } else {
        if (isDefault && !s.iniFolder.empty()) {
            openedPath = s.iniFolder + (endsWithSlash(s.iniFolder) ? "" : "/") + fileName;
            if (!tryOpen(openedPath))
                openedPath.clear();
        }
        if (!fromDisk && isDefault && !s.rememberedPath.empty()) {
            openedPath = s.rememberedPath;
            if (!tryOpen(openedPath)) {
                s.rememberedPath.clear();
                openedPath.clear();
            }
        }
        // An absolute name is tried as given, a relative one in the
        // library's folder only: a working folder cannot slip settings in.
        if (!fromDisk) {
            const std::string folder = fileName[0] == '/' ? std::string() : libraryFolderLocked(s);
            if (fileName[0] == '/' || !folder.empty()) {
                openedPath = folder + fileName;
                if (!tryOpen(openedPath))
                    openedPath.clear();
            }
        }
        if (!fromDisk) {
            LVLOG(missLevel(fileName), "Open INI file failed and can't get current path! Out=%d.\n", ERR_FAIL);
            return ERR_FAIL;
        }
        if (isDefault && s.rememberedPath.empty()) {
            s.rememberedPath = openedPath;
            LVLOG(0x80000003, "Open %s file succeed! File=%s\n", fileName, openedPath.c_str());
        }
        if (isDefault && !fromDisk->empty()) {
            // A freshly loaded file invalidates every remembered offset.
            s.cache = std::move(*fromDisk);
            s.cacheLoaded = true;
            clearSlots(s);
            LVLOG(0x80000003, "Load INI file into memory succeed!\n");
            contents = &s.cache;
        } else {
            contents = &*fromDisk;
        }
    }

    if (section == nullptr && key == nullptr) {
        LVLOG(0x80000003, "Check INI existed.\n");
        return LV_OK;
    }

    // Section-offset cache: only for the default file with section and key.
    const bool useSlots = isDefault && section != nullptr && key != nullptr && contents == &s.cache;
    return searchContents(*contents, section, key, value, size, type, useSlots ? &s.slots : nullptr);
}

} // namespace

long ReadIniFile(const char *fileName, const char *section, const char *key, void *value, uint32_t *size, char type)
{
    SettingsState &s = state();
    std::lock_guard lock(s.mutex);
    return readIniLocked(s, fileName, section, key, value, size, type);
}

long ReadScannerSettings(const char *fileName, const char *pidvid, const char *key, void *value, uint32_t *size,
                         char type)
{
    char model[25] = {};
    if (pidvid != nullptr)
        std::memcpy(model, pidvid, strnlen(pidvid, 24));
    LVLOG(0x80000003, "In: strFileName=%s, strPIDVID=%s, strKeyName=%s, cType=%c\n", fileName ? fileName : "", model,
          key ? key : "", type);
    if (value == nullptr || key == nullptr || size == nullptr) {
        LVLOG(0x80000003, "Wrong input argv, Out=%d.\n", ERR_ILLEGALINPUTBUFFER);
        return ERR_ILLEGALINPUTBUFFER;
    }
    long out = SS_NODATA;
    bool found = false;
    if (model[0] != '\0') {
        char series[261] = {};
        uint32_t seriesSize = sizeof series;
        const bool hasSeries = ReadIniFile(fileName, model, LV_INI_MODEL_SERIES_KEY, series, &seriesSize, 's') == LV_OK;
        out = ReadIniFile(fileName, model, key, value, size, type);
        found = out == LV_OK;
        if (!found && hasSeries && series[0] != '\0') {
            out = ReadIniFile(fileName, series, key, value, size, type);
            found = out == LV_OK;
        }
    }
    if (!found) {
        out = ReadIniFile(fileName, LV_INI_GENERAL_SECTION, key, value, size, type);
        found = out == LV_OK;
    }
    if (found) {
        if (type == 'x' || type == 'X') {
            int64_t v = 0;
            std::memcpy(&v, value, sizeof v);
            LVLOG(0x80000003, "Out: lOut=%ld, strPIDVID=%s, strKeyName=%s, cType=%c, nDoGetKey=%d, nKeyValue=0x%llX\n",
                  out, model, key, type, 1, static_cast<unsigned long long>(v));
        } else if (type == 's') {
            LVLOG(0x80000003, "Out: lOut=%ld, strPIDVID=%s, strKeyName=%s, cType=%c, nDoGetKey=%d, nKeyValue=%s\n", out,
                  model, key, type, 1, static_cast<const char *>(value));
        } else {
            int32_t v = 0;
            std::memcpy(&v, value, sizeof v);
            LVLOG(0x80000003, "Out: lOut=%ld, strPIDVID=%s, strKeyName=%s, cType=%c, nDoGetKey=%d, nKeyValue=%d\n", out,
                  model, key, type, 1, v);
        }
        return LV_OK;
    }
    LVLOG(0x80000003, "Out: lOut=%ld, strPIDVID=%s, strKeyName=%s, cType=%c, nDoGetKey=%d\n", out, model, key, type, 0);
    return out;
}

namespace impl {

void SetLumivexINIPath(const char *path)
{
    SettingsState &s = state();
    std::lock_guard lock(s.mutex);
    std::string folder;
    if (path != nullptr && path[0] != '\0') {
        folder.assign(path, strnlen(path, kMaxIniFolderLength));
        const std::string name = LV_INI_FILE_NAME;
        if (folder.size() > name.size() && folder.compare(folder.size() - name.size(), name.size(), name) == 0)
            folder.resize(folder.size() - name.size());
        if (folder.size() <= 1021 && !endsWithSlash(folder))
            folder += '/';
    }
    if (folder != s.iniFolder) {
        // Another folder names another file: forget what came from the old one.
        s.rememberedPath.clear();
        s.cache.clear();
        s.cacheLoaded = false;
        clearSlots(s);
    }
    s.iniFolder = folder;
}

} // namespace impl

extern "C" LUMIVEX_API void SetLumivexINIPath(const char *path)
{
    lv::guarded("SetLumivexINIPath", lv::fixedAnswer(0), [&] { impl::SetLumivexINIPath(path); });
}

long GetCurrentPath(uint32_t size, char *buffer)
{
    LVLOG(0x80000003, "In: dwSize=%u, strPath=%p\n", size, static_cast<void *>(buffer));
    if (buffer == nullptr || size == 0)
        return 0;
    const size_t usable = std::min<uint32_t>(size, 260);
    SettingsState &s = state();
    std::lock_guard lock(s.mutex);
    const std::string &folder = libraryFolderLocked(s);
    const size_t n = std::min(folder.size(), usable - 1);
    std::memcpy(buffer, folder.data(), n);
    buffer[n] = '\0';
    LVLOG(0x80000003, "Out: %zu, strPath=%s\n", n, buffer);
    return static_cast<long>(n);
}

long GetModelValue(const char *, const char *, void *buffer, void *, uint32_t size)
{
    if (buffer != nullptr)
        std::memset(buffer, 0, size);
    return 0;
}

namespace lv {

void freeIniCache()
{
    SettingsState &s = state();
    std::lock_guard lock(s.mutex);
    s.cache.clear();
    s.cache.shrink_to_fit();
    s.cacheLoaded = false;
    clearSlots(s);
}

std::string libraryFolder()
{
    SettingsState &s = state();
    std::lock_guard lock(s.mutex);
    return libraryFolderLocked(s);
}

long readInstallationSetting(const char *key, void *value, uint32_t *size, char type)
{
    if (key == nullptr || value == nullptr || size == nullptr)
        return ERR_BADVALUE;
    const std::string folder = libraryFolder();
    if (folder.empty())
        return ERR_FAIL;
    const std::string path = folder + LV_INI_FILE_NAME;
    // Only a file that no other user could have placed or changed counts:
    // the rule is applied to the file as opened, never through a link.
    struct stat folderStat {};
    if (::stat(folder.c_str(), &folderStat) != 0)
        return ERR_FAIL;
    mrz::FileRead read;
    {
        SettingsState &s = state();
        std::lock_guard lock(s.mutex);
        read = readSettingsFile(s, path, mrz::FileLinks::Refuse);
    }
    if (!read.ok())
        return ERR_FAIL;
    const struct stat &fileStat = read.status;
    const uid_t self = ::geteuid();
    const bool trustedOwner =
        (fileStat.st_uid == 0 || fileStat.st_uid == self) && (folderStat.st_uid == 0 || folderStat.st_uid == self);
    if (!trustedOwner || (fileStat.st_mode & (S_IWGRP | S_IWOTH)) || (folderStat.st_mode & (S_IWGRP | S_IWOTH))) {
        LVLOG(LV_LOG_ENTRY, "Warning!!Installation settings ignored: %s may be changed by other users.\n",
              path.c_str());
        return ERR_FAIL;
    }
    return searchContents(read.contents, LV_INI_GENERAL_SECTION, key, value, size, type, nullptr);
}

std::string iniFolder()
{
    SettingsState &s = state();
    std::lock_guard lock(s.mutex);
    return s.iniFolder;
}

} // namespace lv

namespace lv {

void releaseSettingsState() { g_state.release(); }

} // namespace lv
