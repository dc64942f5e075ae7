// zvapi_device.cpp - opening and closing devices: ZVInitializeDevice,
// ZVTerminateDevice, ZVDeviceStatus, ZVGetDeviceAbility.
#include "api/ApiFrame.h"
#include "api/DriverState.h"

#include "manager/CScannerManagerScannerItem.h"
#include "ops/DeviceLifecycle.h"
#include "support/Dbg.h"

#include "zvlld/zvapi.h"

using namespace zvlld;

/*
 * ZVInitializeDevice()
 *   Input:  deviceId  the device's id string (ignoring case), or null for
 *                     the first device; at most 255 characters
 *   Output: handle    the device handle (not written on failure)
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR for a null handle pointer or an over-long id; -UVAR_NOT_FOUND_SCANNER when
 *           no device has this id; else why opening failed
 *   Notes:
 *     (1) Runs under the manager's list lock: openings are serialised.
 *     (2) A second opening of an open device restarts it and returns 0
 *         whatever that gives.
 */
ZVAPI ZVSTATUS ZVInitializeDevice(uint32_t controlId, const char *deviceId, uint32_t *handle)
{
    DbgPrintf(1, "=> ZVInitializeDevice *******> Target ID = %s", deviceId ? deviceId : "(null)");
    const int64_t result =
        GuardCall([&] { return ops::InitializeDevice(CurrentScannerManager(), controlId, deviceId, handle); });
    DbgPrintf(1, "<= ZVInitializeDevice ret=%d", static_cast<int>(result));
    return result;
}

/*
 * ZVTerminateDevice()
 *   Ends the client's use of a device. The device stays known and marked
 *   initialised, so opening it again restarts it.
 *   Return: 0 (also without a driver); -UVAR_NOT_FOUND_SCANNER for an unknown handle; else the
 *           item's last status or message
 */
ZVAPI ZVSTATUS ZVTerminateDevice(uint32_t /*controlId*/, uint32_t *handle)
{
    return GuardCall([&] { return ops::TerminateDevice(CurrentScannerManager(), handle); });
}

/*
 * ZVDeviceStatus()
 *   Asks the device for its sense status.
 *   Return: 0; -UVAR_NOT_FOUND_SCANNER for an unknown handle; -UVAR_SCANNER_BUSY while a job runs (the
 *           device is not touched); else the decoded status
 */
ZVAPI ZVSTATUS ZVDeviceStatus(uint32_t /*controlId*/, uint32_t *handle)
{
    return RunDeviceCall("ZVDeviceStatus", handle,
                         [](CScannerManagerScannerItem &item) -> int64_t { return ops::DeviceStatus(item); });
}

/*
 * ZVGetDeviceAbility()
 *   In/out: record  *record null: a new 242-byte ability record from the
 *                   client buffer registry (given back with ZVMemFree);
 *                   otherwise a record returned earlier, rebuilt in place
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR for a null record pointer; -UVAR_NOT_FOUND_SCANNER for an unknown handle;
 *           -UVAR_ALLOCATE_MEMORY_FAILED when a buffer could not be allocated
 */
ZVAPI ZVSTATUS ZVGetDeviceAbility(uint32_t /*controlId*/, uint32_t *handle, void **record)
{
    return RunDeviceCall("ZVGetDeviceAbility", handle, [record](CScannerManagerScannerItem &item) -> int64_t {
        return ops::GetDeviceAbility(item, record);
    });
}
