// ApiFrame.h - the frame every exported device call shares.
//
// Inside a call a failure is signalled by throwing its code (FailCall); a
// failing device operation first copies its object's status into the item
// (FailFromDevice). At the boundary the result is chosen: the code the call
// chose, else the item's last status, else its last message, else the
// unknown-error code (a failure never returns 0). A failed allocation gives
// -UVAR_ALLOCATE_MEMORY_FAILED. No exception leaves an exported function.
//
//   FailCall, FailFromDevice       end a call with a code
//   DeviceSection                  IoLockStart ... IoLockEnd, closed on every path
//   GuardDeviceCall                handle lookup and the result choice
//   RunDeviceCall                  the same with the standard entry/exit lines
#pragma once

#include "api/DriverState.h"
#include "io/IoObject.h"
#include "manager/CScannerManager.h"
#include "support/Dbg.h"
#include "support/ZVObj.h"

#include "zvlld/zvapi.h"

#include <cstdint>
#include <new>

namespace zvlld {

[[noreturn]] inline void FailCall(int32_t code) { throw code; }

// Copies the device object's status into the item and fails the call with
// it (or with the item's message when the object left no status).
[[noreturn]] inline void FailFromDevice(CScannerManagerScannerItem &item, const ZVObj &object)
{
    item.lLastStatus = object.GetLastStatus();
    throw int32_t{0};
}

// The item of a handle in the current driver, or null.
inline CScannerManagerScannerItem *ItemOfHandle(uint32_t handle)
{
    CScannerManager *manager = CurrentScannerManager();
    return manager ? manager->GetTargetScannerItem(handle) : nullptr;
}

// One device section on the item's I/O object; a failed start fails the call.
class DeviceSection {
public:
    explicit DeviceSection(CScannerManagerScannerItem &item) : m_io(item.pIoObject.get())
    {
        if (!m_io)
            FailCall(-UVAR_NOT_FOUND_SCANNER);
        if (!m_io->IoLockStart()) {
            IoObject *io = m_io;
            m_io = nullptr;
            FailFromDevice(item, *io);
        }
    }
    ~DeviceSection()
    {
        if (m_io)
            m_io->IoLockEnd();
    }
    DeviceSection(const DeviceSection &) = delete;
    DeviceSection &operator=(const DeviceSection &) = delete;

private:
    IoObject *m_io;
};

/*
 * GuardDeviceCall()
 *   Input:  handle  the client's handle pointer (null: -UVAR_PARAMETER_CHECK_ERROR)
 *           body    int64_t(CScannerManagerScannerItem &): 0, or throws
 *   Return: 0, -UVAR_NOT_FOUND_SCANNER when no device owns the handle, or the chosen failure
 */
template <class Body>
int64_t GuardDeviceCall(uint32_t *handle, Body &&body) noexcept
{
    CScannerManagerScannerItem *item = nullptr;
    try {
        if (!handle)
            return -UVAR_PARAMETER_CHECK_ERROR;
        item = ItemOfHandle(*handle);
        if (!item)
            return -UVAR_NOT_FOUND_SCANNER;
        const int64_t result = body(*item);
        if (result != 0)
            return ChooseFailureResult(result, 0, 0);
        return 0;
    } catch (int32_t code) {
        if (!item)
            return ChooseFailureResult(code, 0, 0);
        return ChooseFailureResult(code, item->lLastStatus, item->lLastMessage);
    } catch (const std::bad_alloc &) {
        return -UVAR_ALLOCATE_MEMORY_FAILED;
    } catch (...) {
        return -UVAR_UNKNOW_ERROR;
    }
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
