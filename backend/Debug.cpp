// Debug.cpp - debug level from the environment, lines to standard error.
#include "Debug.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <algorithm>

namespace mrz {

namespace {
std::atomic<int> g_level{0};
}

void DebugInit()
{
    int level = 0;
    if (const char *text = std::getenv("SANE_DEBUG_MERROW_RZ_SERIES")) {
        char *end = nullptr;
        errno = 0;
        const long v = std::strtol(text, &end, 10);
        if (end != text && errno == 0 && v > 0)
            level = v > 255 ? 255 : static_cast<int>(v);
    }
    g_level.store(level, std::memory_order_relaxed);
}

int DebugLevel() { return g_level.load(std::memory_order_relaxed); }

void DebugPrint(int level, const char *format, ...)
{
    (void)level;
    va_list args;
    va_start(args, format);
    const std::string text = FormatDebugText(format, args);
    va_end(args);
    // Every line carries the backend's name; the whole message goes out in
    // one write so that lines of two threads do not interleave.
    std::string out;
    const std::string_view body(text);
    size_t start = 0;
    while (start < body.size()) {
        size_t end = body.find('\n', start);
        end = end == std::string_view::npos ? body.size() : end + 1;
        out += "[merrow_rz_series] ";
        out += body.substr(start, end - start);
        start = end;
    }
    std::fwrite(out.data(), 1, out.size(), stderr);
}

std::string FormatDebugText(const char *format, va_list args)
{
    // Most lines fit the first try; a longer one is formatted again whole.
    char small[512];
    va_list again;
    va_copy(again, args);
    const int m = std::vsnprintf(small, sizeof small, format, args);
    std::string text;
    if (m >= 0 && static_cast<size_t>(m) < sizeof small) {
        text.assign(small, static_cast<size_t>(m));
    } else if (m > 0) {
        text.resize(static_cast<size_t>(m));
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    return text;
}

} // namespace mrz
