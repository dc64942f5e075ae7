// ScannerItemAccess.cpp - the registered answers of the manager.

#include "device/ScannerItemAccess.h"

#include <atomic>

namespace zvlld {
namespace {
// Holds only the pointer, never a copy of the table. It is atomic so that registration and lookups
// may run on different threads.
std::atomic<const ItemAccess *> g_access{nullptr};
}

void RegisterItemAccess(const ItemAccess *access) { g_access.store(access); }

CScanner *ItemScanner(CScannerManagerScannerItem *item)
{
    // One load serves both the null test and the call.
    const ItemAccess *a = g_access.load();
    return a != nullptr ? a->scanner(item) : nullptr;
}

YccWeights ItemYccWeights(const CScannerManagerScannerItem *item)
{
    const ItemAccess *a = g_access.load();
    return a != nullptr ? a->yccWeights(item) : YccWeights{0.0, 0.0, 0.0};
}

} // namespace zvlld
