// Debug.cpp - debug level from the environment, lines to standard error.
#include "Debug.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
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
    // One formatted line, written in one call so lines of the reader and the
    // frontend's thread do not interleave.
    char line[1024];
    int n = std::snprintf(line, sizeof line, "[merrow_rz_series] ");
    va_list args;
    va_start(args, format);
    const int m = std::vsnprintf(line + n, sizeof line - static_cast<size_t>(n), format, args);
    va_end(args);
    if (m < 0)
        return;
    const size_t length = std::min<size_t>(sizeof line - 1, static_cast<size_t>(n) + static_cast<size_t>(m));
    std::fwrite(line, 1, length, stderr);
}

} // namespace mrz
