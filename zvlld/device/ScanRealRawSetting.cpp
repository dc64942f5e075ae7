// ScanRealRawSetting.cpp - reads "LLDScanRealRaw" from the driver's debug
// file.
#include "device/ScanRealRawSetting.h"

#include "support/Dbg.h"
#include "support/DriverFiles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace zvlld {

namespace {

constexpr std::size_t kLineSize = 1024;

// Says `line` in the log the first time the log takes it: the file is read
// at every scan.
void nameOnce(const std::string &line)
{
    if (DbgLevel() < 1)
        return;
    static std::mutex lock;
    static std::set<std::string> named;
    const std::lock_guard<std::mutex> hold(lock);
    if (named.insert(line).second)
        DbgPrintf(1, "%s", line.c_str());
}

} // namespace

bool ReadScanRealRawSetting(const std::string &path)
{
    const mrz::FileRead file = ReadDriverFile(path, kDebugFileMaxBytes, "Debug file");
    if (!file.ok())
        return false;
    if (!DebugFileHoldsKey(file.contents))
        nameOnce("Debug file holds no line of a key the driver reads. Path=" + path);
    bool realRaw = false;
    std::size_t at = 0;
    std::string line;
    while (mrz::NextLinePiece(file.contents, at, kLineSize, line)) {
        char key[kLineSize];
        char value[kLineSize];
        if (std::sscanf(line.c_str(), "%1023s %1023s", key, value) != 2)
            continue;
        if (std::strcmp(key, "LLDScanRealRaw") == 0)
            realRaw = std::strtol(value, nullptr, 10) != 0;
    }
    return realRaw;
}

bool ScanRealRawRequested()
{
    std::string folder = kDbgDefaultBase;
    if (!DbgDirectoryIsPrivate(folder))
        return false;
    return ReadScanRealRawSetting(folder + "/" + kDbgConfName);
}

} // namespace zvlld
