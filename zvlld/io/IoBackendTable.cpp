// IoBackendTable.cpp - registered I/O back ends.
#include "io/IoBackendTable.h"

#include <mutex>
#include <optional>

namespace zvlld {

namespace {

// Constant-initialised, so registrations from static initialisers of other
// sources can never run before it.
IoBackendEntry g_slots[IO_BACKEND_SLOTS] = {};

std::mutex &TestLock()
{
    static std::mutex lock;
    return lock;
}

// Unset means the registered slots are in use; set to an empty vector means a test wants no back
// ends at all, and IoObjects then returns none.
std::optional<std::vector<IoBackendEntry>> &TestRows()
{
    static std::optional<std::vector<IoBackendEntry>> rows;
    return rows;
}

} // namespace

// A second entry for the same slot replaces the first, and a slot outside the table is ignored.
void RegisterIoBackend(IoBackendSlot slot, IoBackendEntry entry)
{
    if (slot < IO_BACKEND_SLOTS)
        g_slots[slot] = entry;
}

std::vector<IoBackendEntry> IoObjects()
{
    {
        std::lock_guard<std::mutex> lock(TestLock());
        if (TestRows())
            return *TestRows();
    }
    std::vector<IoBackendEntry> rows;
    for (const IoBackendEntry &e : g_slots) {
        // A half-filled row is left out, so callers can call both functions without a null check.
        if (e.GetDeviceList && e.Create)
            rows.push_back(e);
    }
    return rows;
}

void SetIoBackendsForTest(std::vector<IoBackendEntry> rows)
{
    std::lock_guard<std::mutex> lock(TestLock());
    TestRows() = std::move(rows);
}

void RestoreIoBackends()
{
    std::lock_guard<std::mutex> lock(TestLock());
    TestRows().reset();
}

} // namespace zvlld
