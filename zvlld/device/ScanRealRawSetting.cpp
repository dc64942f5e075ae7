// ScanRealRawSetting.cpp - reads "LLDScanRealRaw" from the driver's debug
// file.
#include "device/ScanRealRawSetting.h"

#include "support/Dbg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace zvlld {

namespace {

constexpr int kLineSize = 1024;

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

} // namespace

bool ReadScanRealRawSetting(const std::string &path)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "r"));
    if (!file)
        return false;
    bool realRaw = false;
    char line[kLineSize];
    while (std::fgets(line, sizeof line, file.get()) != nullptr) {
        char key[kLineSize];
        char value[kLineSize];
        if (std::sscanf(line, "%1023s %1023s", key, value) != 2)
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
