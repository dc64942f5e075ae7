// JobThreadEntry.h - the common frame of a job thread's entry function:
// the thread takes a column of the driver's log, runs its loop, logs how
// the loop ended and gives the column back. The entry returns instead of
// ending the thread from inside C++.
#pragma once

#include "support/Dbg.h"
#include "support/ZVDrvThreadType.h"

#include <cstdint>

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

} // namespace zvlld
