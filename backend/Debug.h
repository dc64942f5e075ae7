// Debug.h - the backend's debug facility.
//
// Lines go to standard error when their level is at or below the level
// given by SANE_DEBUG_MERROW_RZ_SERIES (read by DebugInit at sane_init).
// Standard output is never written: scanimage writes the image there.
#pragma once

#include <cstdarg>
#include <string>

namespace mrz {

// Reads SANE_DEBUG_MERROW_RZ_SERIES (a decimal number; absent or bad: 0).
void DebugInit();
int DebugLevel();
void DebugPrint(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The whole formatted text, however long (empty on a format error).
std::string FormatDebugText(const char *format, va_list args) __attribute__((format(printf, 1, 0)));

} // namespace mrz

#define DBG(level, ...)                                                                                                \
    do {                                                                                                               \
        if ((level) <= ::mrz::DebugLevel())                                                                            \
            ::mrz::DebugPrint((level), __VA_ARGS__);                                                                   \
    } while (0)
