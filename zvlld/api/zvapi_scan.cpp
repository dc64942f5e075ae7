// zvapi_scan.cpp - scan control: ZVSetParameter, ZVSetHWProcess, ZVSetGamma,
// ZVRequestImageInfo, ZVSensorStatus, ZVReleasePaper, ZVStartJob,
// ZVStopJob, ZVStartScan, ZVStopScan.
#include "api/ApiFrame.h"

#include "manager/CScannerManagerScannerItem.h"
#include "ops/ScanControl.h"
#include "support/Dbg.h"

#include "zvlld/zvapi.h"

using namespace zvlld;

/*
 * ZVSetParameter()
 *   Input:  parameters  a version-200 SCANPARAMETER_VER200
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR for another version or parameters the device refuses
 *           (they stay stored); -UVAR_NOT_FOUND_SCANNER; the device's status when its
 *           section cannot be opened
 *   Notes:
 *     (1) While a job runs the parameters are compared and logged, never
 *         applied; the result is 0.
 */
ZVAPI ZVSTATUS ZVSetParameter(uint32_t /*controlId*/, uint32_t *handle, SCANPARAMETER_VER200 *parameters)
{
    return RunDeviceCall("ZVSetParameter", handle, [&](CScannerManagerScannerItem &item) -> int64_t {
        return ops::SetParameter(item, parameters);
    });
}

/*
 * ZVSetHWProcess()
 *   Input:  side  0 both sides, 1 front, 2 rear
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR for another side, another version or a device without
 *           the image-processing unit; -UVAR_NOT_FOUND_SCANNER
 *   Notes:
 *     (1) The records go to the device when the job starts; during a job
 *         they are only compared.
 */
ZVAPI ZVSTATUS ZVSetHWProcess(uint32_t /*controlId*/, uint32_t *handle, HWIMAGEPROCPARAMETER_VER200 *parameters,
                              int32_t side)
{
    return RunDeviceCall("ZVSetHWProcess", handle, [&](CScannerManagerScannerItem &item) -> int64_t {
        return ops::SetHWProcess(item, parameters, side);
    });
}

/*
 * ZVSetGamma()
 *   Input:  table, size  the client's table: the device's table size T
 *                        (256, or 512 on a 16-bit device) or at least T/2
 *                        bytes, of which T/2 are used (widened to 0, v)
 *           bits         logged only
 *           filter       0 all colour tables, 1-3 one table
 *           head         0 both, 1 front, 2 rear
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR for a null or too short table, another head or
 *           filter; -UVAR_ALLOCATE_MEMORY_FAILED; -UVAR_NOT_FOUND_SCANNER
 */
ZVAPI ZVSTATUS ZVSetGamma(uint32_t /*controlId*/, uint32_t *handle, uint8_t *table, int32_t size, int32_t bits,
                          int32_t filter, int32_t head)
{
    return RunDeviceCall("ZVSetGamma", handle, [&](CScannerManagerScannerItem &item) -> int64_t {
        return ops::SetGamma(item, table, size, bits, filter, head);
    });
}

/*
 * ZVRequestImageInfo()
 *   In/out: record  *record null: a new 64-byte IMAGEINFORMATION_VER200 from
 *                   the client buffer registry; otherwise the caller's record
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR for a null record pointer; -UVAR_ALLOCATE_MEMORY_FAILED;
 * -UVAR_NOT_FOUND_SCANNER
 */
ZVAPI ZVSTATUS ZVRequestImageInfo(uint32_t /*controlId*/, uint32_t *handle, void **record)
{
    return RunDeviceCall("ZVRequestImageInfo", handle, [&](CScannerManagerScannerItem &item) -> int64_t {
        return ops::RequestImageInfo(item, record);
    });
}

/*
 * ZVSensorStatus()
 *   Input:  *sensor   0 paper in the feeder, 1 request sense, 2 selection
 *           itemType  0 paper bit (bits 0x41), 1 the whole status byte
 *   Output: data      the sensor's byte
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR for another sensor or item type; -UVAR_NOT_FOUND_SCANNER; else the
 *           device's status
 */
ZVAPI ZVSTATUS ZVSensorStatus(uint32_t /*controlId*/, uint32_t *handle, int64_t *sensor, uint8_t *data,
                              int32_t itemType)
{
    return RunDeviceCall("ZVSensorStatus", handle, [&](CScannerManagerScannerItem &item) -> int64_t {
        return ops::SensorStatus(item, sensor, data, itemType);
    });
}

/*
 * ZVReleasePaper()
 *   Input:  direction     low byte sent as the eject direction
 *           pages         logged only
 *           extraSetting  bit 0: catch the paper after ejecting it
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR when the device cannot catch paper; -UVAR_NOT_FOUND_SCANNER; else the
 *           device's status
 */
ZVAPI ZVSTATUS ZVReleasePaper(uint32_t /*controlId*/, uint32_t *handle, int64_t direction, int64_t pages,
                              int64_t extraSetting)
{
    return RunDeviceCall("ZVReleasePaper", handle, [&](CScannerManagerScannerItem &item) -> int64_t {
        return ops::ReleasePaper(item, direction, pages, extraSetting);
    });
}

/*
 * ZVStartJob()
 *   Prepares a job: clears the job's counters and flags and, on a device
 *   with the image-processing unit, resets its hardware processing. No
 *   thread starts and the device does not start scanning.
 *   Return: 0; -UVAR_NOT_FOUND_SCANNER; else the device's status
 */
ZVAPI ZVSTATUS ZVStartJob(uint32_t /*controlId*/, uint32_t *handle)
{
    DbgPrintf(1, "=>ZVStartJob -------> HDevice = %d", handle ? static_cast<int>(*handle) : 0);
    const int64_t result =
        GuardDeviceCall(handle, [](CScannerManagerScannerItem &item) -> int64_t { return ops::StartJobCall(item); });
    DbgPrintf(1, "<=ZVStartJob out = %i", static_cast<int>(result));
    return result;
}

/*
 * ZVStopJob()
 *   Ends a running job (cancelling it when no error ended it) and stops a
 *   found imprinter's motor and head, clearing its settings.
 *   Return: 0; -UVAR_NOT_FOUND_SCANNER; else the status of the failing step
 */
ZVAPI ZVSTATUS ZVStopJob(uint32_t controlId, uint32_t *handle)
{
    DbgPrintf(1, "=> ZVStopJob -------> HDevice = %d", handle ? static_cast<int>(*handle) : 0);
    const int64_t result = GuardDeviceCall(
        handle, [&](CScannerManagerScannerItem &item) -> int64_t { return ops::StopJobCall(item, controlId, handle); });
    DbgPrintf(1, "<=ZVStopJob out = %i", static_cast<int>(result));
    return result;
}

/*
 * ZVStartScan()
 *   Starts one page: the job on the first call, then the client read
 *   thread, which calls `callback` with the page's data until the page
 *   ends, ZVStopScan is called, or the callback returns 1 (stop) or 2
 *   (cancel).
 *   Input:  blockSize  bytes per callback; 0 keeps the job's transfer size
 *   Return: 0; -UVAR_READ_ABORT when a page-mode device does not take the next page in
 *           time; -UVAR_NOT_FOUND_SCANNER; -UVAR_SYSTEM_ERROR when the read thread cannot start (the job is
 *           ended); else why the job could not start
 */
ZVAPI ZVSTATUS ZVStartScan(uint32_t controlId, uint32_t *handle, ImageBackFunc callback, int64_t blockSize)
{
    return RunDeviceCall("ZVStartScan", handle, [&](CScannerManagerScannerItem &item) -> int64_t {
        return ops::StartScanCall(item, controlId, handle, callback, blockSize);
    });
}

/*
 * ZVStopScan()
 *   Input:  cancel  1 cancels the scan; any other value ends the page
 *   Ends the page after the client read thread has stopped (the callback is
 *   not called after this returns), and the job with its last page.
 *   Return: 0 (also when no job runs); -UVAR_NOT_FOUND_SCANNER; else the page's or job's status
 */
ZVAPI ZVSTATUS ZVStopScan(uint32_t /*controlId*/, uint32_t *handle, int64_t cancel)
{
    return RunDeviceCall("ZVStopScan", handle,
                         [&](CScannerManagerScannerItem &item) -> int64_t { return ops::StopScanCall(item, cancel); });
}
