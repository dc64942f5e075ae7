// LocalClock.cpp - local time with a replaceable source for tests.

#include "support/LocalClock.h"

#include <atomic>

namespace zvlld {
namespace {
std::atomic<TimeSource> g_source{nullptr};
}

std::tm LocalNow()
{
    const TimeSource source = g_source.load();
    const std::time_t now = source ? source() : std::time(nullptr);
    std::tm out{};
    localtime_r(&now, &out);
    return out;
}

void SetTimeSourceForTest(TimeSource source) { g_source.store(source); }

} // namespace zvlld
