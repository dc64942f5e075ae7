// ApiFrame.h - the frame every exported device call shares.
//
// The api layer only forwards: it finds the item of the client's handle and
// returns what the ops operation returns (0 or a negated status). The frame
// keeps every exception inside the exported function: a failed allocation
// gives -UVAR_ALLOCATE_MEMORY_FAILED, anything else -UVAR_UNKNOW_ERROR.
//
//   ItemOfHandle                   the item of a handle in the current driver
//   GuardCall                      the exception boundary
//   GuardDeviceCall                handle lookup inside the boundary
//   RunDeviceCall                  the same with the standard entry/exit lines
#pragma once

#include "api/DriverState.h"
#include "manager/CScannerManager.h"
#include "support/Dbg.h"
#include "support/ZVObj.h"

#include "zvlld/zvapi.h"

#include <cstdint>
#include <new>

namespace zvlld {

// The item of a handle in the current driver, or null.
inline CScannerManagerScannerItem *ItemOfHandle(uint32_t handle)
{
    CScannerManager *manager = CurrentScannerManager();
    return manager ? manager->GetTargetScannerItem(handle) : nullptr;
}

// Runs `body` (returning 0 or a status) so that no exception leaves it.
template <class Body>
int64_t GuardCall(Body &&body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return -UVAR_ALLOCATE_MEMORY_FAILED;
    } catch (...) {
        return -UVAR_UNKNOW_ERROR;
    }
}

/*
 * GuardDeviceCall()
 *   Input:  handle  the client's handle pointer (null: -UVAR_PARAMETER_CHECK_ERROR)
 *           body    int64_t(CScannerManagerScannerItem &): 0 or a status
 *   Return: 0, -UVAR_NOT_FOUND_SCANNER when no device owns the handle, or the body's status
 */
template <class Body>
int64_t GuardDeviceCall(uint32_t *handle, Body &&body) noexcept
{
    return GuardCall([&]() -> int64_t {
        if (!handle)
            return -UVAR_PARAMETER_CHECK_ERROR;
        CScannerManagerScannerItem *item = ItemOfHandle(*handle);
        if (!item)
            return -UVAR_NOT_FOUND_SCANNER;
        return body(*item);
    });
}

// GuardDeviceCall between "=> <name> -------> HDevice = %d" and
// "<= <name> ret=%d".
template <class Body>
int64_t RunDeviceCall(const char *name, uint32_t *handle, Body &&body) noexcept
{
    DbgPrintf(1, "=> %s -------> HDevice = %d", name, handle ? static_cast<int>(*handle) : 0);
    const int64_t result = GuardDeviceCall(handle, static_cast<Body &&>(body));
    DbgPrintf(1, "<= %s ret=%d", name, static_cast<int>(result));
    return result;
}

} // namespace zvlld
