// FakeScript.h - what the scripted drivers share: their script from
// MRZ_FAKE_SCRIPT (';'-separated key=value pairs over the driver's
// defaults) and their call log in MRZ_FAKE_LOG.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace mrz::fakezv {

inline std::map<std::string, long> ReadScript(std::map<std::string, long> values)
{
    if (const char *text = std::getenv("MRZ_FAKE_SCRIPT")) {
        const std::string s(text);
        for (size_t start = 0; start < s.size();) {
            size_t end = s.find(';', start);
            if (end == std::string::npos)
                end = s.size();
            const std::string item = s.substr(start, end - start);
            const size_t eq = item.find('=');
            if (eq != std::string::npos)
                values[item.substr(0, eq)] = std::strtol(item.c_str() + eq + 1, nullptr, 10);
            start = end + 1;
        }
    }
    return values;
}

inline void LogCall(const char *what, long value = 0)
{
    if (const char *path = std::getenv("MRZ_FAKE_LOG"))
        if (FILE *f = std::fopen(path, "a")) {
            std::fprintf(f, "%s %ld\n", what, value);
            std::fclose(f);
        }
}

} // namespace mrz::fakezv
