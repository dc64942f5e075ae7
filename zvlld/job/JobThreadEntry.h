// JobThreadEntry.h - the common frame of a job thread's entry function:
// the thread takes a column of the driver's log, runs its loop, logs how
// the loop ended and gives the column back. The entry returns instead of
// ending the thread from inside C++. Also the name of a thread's page dump.
#pragma once

#include "support/Dbg.h"
#include "support/ZVDrvThreadType.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace zvlld {

template <typename Setup>
void *RunJobThread(const char *name, int32_t (*loop)(Setup &), void *argument)
{
    DbgNewThread(GetCurrentZvThreadId());
    const int32_t status = loop(*static_cast<Setup *>(argument));
    DbgPrintf(2, "%s ends with %d", name, status);
    DbgDelThread(GetCurrentZvThreadId());
    return nullptr;
}

// Debug dumps of a job thread's pages are written above this debug level.
inline constexpr uint32_t kPageDumpLevel = 2;

// The dump file of a thread's page, "<serial>-<kind><page>.<extension>",
// with an old file of that name removed; empty while dumps are off.
inline std::string StartPageDump(const std::string &serial, const char *kind, uint32_t page, const char *extension)
{
    if (DbgLevel() <= kPageDumpLevel)
        return {};
    char name[160];
    std::snprintf(name, sizeof name, "%s-%s%03u.%s", serial.c_str(), kind, page, extension);
    DeleteDebugRawFile(name);
    return name;
}

} // namespace zvlld
