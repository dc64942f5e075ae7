// DriverContext.cpp - the registered answers of the layer above.

#include "io/DriverContext.h"

#include <atomic>

namespace zvlld {
namespace {
// Holds the pointer to the registered answers and puts each question to them. Each call loads the
// pointer once, so its null check and its use see the same value.
std::atomic<const DriverContext *> g_context{nullptr};
}

void RegisterDriverContext(const DriverContext *context) { g_context.store(context); }

uint32_t CurrentControlId()
{
    const DriverContext *c = g_context.load();
    return c != nullptr ? c->controlId() : 0;
}

bool MatchesDeviceTable(const ZvDrvDeviceInformation *info)
{
    const DriverContext *c = g_context.load();
    return c != nullptr && c->matchesDeviceTable(info);
}

} // namespace zvlld
