// LVEntrySupport.h - what the driver's JPEG entry points share: their log
// line, the running-flag guard, and the rule that no exception leaves an
// exported function.
#pragma once

#include "lvjpeg/LVDebugLog.h"
#include "lvjpeg/LVInterface.h"

#include "lumivex/lvcodes.h"
#include "lumivex/nidata.h"

#include <exception>

namespace zvlld {

inline constexpr uint32_t kLVEntryLog = 0x80000001u;

#define LV_ENTRY_LINE(function, format, ...)                                                                           \
    MDBG(kLVEntryLog, "", "", "[%s:%d] %s " format "\n", kLVInterfaceSource, __LINE__,                                 \
         (function)__VA_OPT__(, ) __VA_ARGS__)

// Sets a running flag of the JPEG module for the length of one call.
class LVRunning {
public:
    LVRunning(void (*run)(), void (*stop)()) : m_stop(stop) { run(); }
    ~LVRunning() { m_stop(); }
    LVRunning(const LVRunning &) = delete;
    LVRunning &operator=(const LVRunning &) = delete;

private:
    void (*m_stop)();
};

// Runs an entry's body; an exception becomes -4004/-1011.
template <class Body>
long LVGuarded(long *plStatus, Body &&body)
{
    try {
        return body();
    } catch (const std::exception &e) {
        LV_ENTRY_LINE("LVGuarded", "Error!!Exception: %s", e.what());
    } catch (...) {
        LV_ENTRY_LINE("LVGuarded", "Error!!Exception");
    }
    if (plStatus != nullptr)
        *plStatus = SS_EXCEPTION;
    return ERR_EXCEPTION;
}

// The four InImage lines and the OutMode line of an encode or crop request.
void LVLogImageRequest(const char *function, const NIDATA &ni);

// Bytes a raw source of this description spans.
uint64_t LVRawSourceBytes(const LVINIMAGE &in);

} // namespace zvlld
