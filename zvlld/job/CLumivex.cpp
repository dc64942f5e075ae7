// CLumivex.cpp - start and stop of the compiled-in JPEG part.
#include "job/CLumivex.h"

#include "support/Dbg.h"

#include <atomic>

namespace zvlld {

namespace {
std::atomic<long> g_failNext{0};
} // namespace

void CLumivex::FailNextInitializeForTest(long code) { g_failNext.store(code); }

CLumivex::~CLumivex() { Terminate(); }

bool CLumivex::Initialize()
{
    DbgPrintf(1, "*** Use Lumivex static library.");
    const long result = g_failNext.exchange(0);
    if (result != 0) {
        DbgPrintf(1, "*** Lumivex initialize fail lRet = %d", static_cast<int>(result));
        return false;
    }
    m_debugLevel = DbgLevel();
    m_savePath = DbgSavePath();
    m_initialized = true;
    return true;
}

void CLumivex::Terminate() { m_initialized = false; }

} // namespace zvlld
