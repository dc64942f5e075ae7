// zvapi_button.cpp - buttons, calibration and raw commands:
// ZVReadPushButton, ZVSendRawDataControl, ZVShadingCalibration,
// ZVReadFlashRAMInfo, ZVReadFlashRAMData, ZVResetCalibrationData,
// ZVDoCalibrationData, ZVSCSICommand, ZVUSBBypass, ZVIOLock, ZVIOUnlock.
#include "api/ApiFrame.h"

#include "manager/CScannerManagerScannerItem.h"
#include "ops/ButtonOperations.h"

#include "zvlld/zvapi.h"

using namespace zvlld;

/*
 * ZVReadPushButton()
 *   In/out: record  *record null: a new 20-byte record from the client
 *                   buffer registry; otherwise the caller's record
 *   Return: 0 (an all-zero record while a job runs); -UVAR_PARAMETER_CHECK_ERROR for a null record
 *           pointer; -UVAR_ALLOCATE_MEMORY_FAILED; -UVAR_NOT_FOUND_SCANNER; else the device's status
 */
ZVAPI ZVSTATUS ZVReadPushButton(uint32_t /*controlId*/, uint32_t *handle, void **record)
{
    return RunDeviceCall("ZVReadPushButton", handle, [&](CScannerManagerScannerItem &item) -> int64_t {
        return ops::ReadPushButton(item, record);
    });
}

/*
 * ZVSendRawDataControl()
 *   Input:  control  a version-200 RAWDATACONTROL_VER200 (36 bytes), kept
 *                    for the shading calibration; nothing is sent
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR for a null record or another version (the previous
 *           record stays); -UVAR_NOT_FOUND_SCANNER
 */
ZVAPI ZVSTATUS ZVSendRawDataControl(uint32_t /*controlId*/, uint32_t *handle, const void *control)
{
    return RunDeviceCall("ZVSendRawDataControl", handle, [&](CScannerManagerScannerItem &item) -> int64_t {
        return ops::SendRawDataControl(item, control);
    });
}

/*
 * ZVShadingCalibration()
 *   Sends the control record built from the kept raw-data control record
 *   and `value`; the reply becomes the item's shading result.
 *   Return: 0; -UVAR_NOT_FOUND_SCANNER; else the device's status
 */
ZVAPI ZVSTATUS ZVShadingCalibration(uint32_t /*controlId*/, uint32_t *handle, uint8_t value)
{
    return RunDeviceCall("ShadingCalibration", handle, [&](CScannerManagerScannerItem &item) -> int64_t {
        return ops::ShadingCalibration(item, value);
    });
}

/*
 * ZVReadFlashRAMInfo()
 *   Output: info  44-byte FLASHRAMINFO_VER200 (no device command)
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR for a null record; -UVAR_NOT_FOUND_SCANNER
 */
ZVAPI ZVSTATUS ZVReadFlashRAMInfo(uint32_t /*controlId*/, uint32_t *handle, void *info)
{
    return RunDeviceCall("ReadFlashRAMInfo", handle, [&](CScannerManagerScannerItem &item) -> int64_t {
        return ops::ReadFlashRamInfo(item, info);
    });
}

/*
 * ZVReadFlashRAMData()
 *   Output: buffer  length bytes of calibration data (zeroed first)
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR for a null buffer; -UVAR_NOT_FOUND_SCANNER; else the device's status
 */
ZVAPI ZVSTATUS ZVReadFlashRAMData(uint32_t /*controlId*/, uint32_t *handle, uint8_t *buffer, uint32_t length)
{
    return RunDeviceCall("ReadFlashRAMData", handle, [&](CScannerManagerScannerItem &item) -> int64_t {
        return ops::ReadFlashRamData(item, buffer, length);
    });
}

/*
 * ZVResetCalibrationData()
 *   Output: cycles  the number of calibration cycles the device needs
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR for a null pointer; -UVAR_NOT_FOUND_SCANNER; else the device's status
 */
ZVAPI ZVSTATUS ZVResetCalibrationData(uint32_t /*controlId*/, uint32_t *handle, uint32_t *cycles)
{
    return RunDeviceCall("ZVResetCalibrationData", handle, [&](CScannerManagerScannerItem &item) -> int64_t {
        return ops::ResetCalibrationData(item, cycles);
    });
}

/*
 * ZVDoCalibrationData()
 *   Runs one calibration cycle. The first cycle opens a device section and
 *   sends the start command; the section stays open until the last cycle.
 *   Return: 0; -UVAR_NOT_FOUND_SCANNER; -UVAR_CALIBRATION_ERROR for a failed cycle command (nothing stays open
 *           or pending); the device's status when the section cannot open
 */
ZVAPI ZVSTATUS ZVDoCalibrationData(uint32_t /*controlId*/, uint32_t *handle)
{
    return RunDeviceCall("ZVDoCalibrationData", handle,
                         [&](CScannerManagerScannerItem &item) -> int64_t { return ops::DoCalibrationData(item); });
}

/*
 * ZVSCSICommand()
 *   The raw SCSI pass-through. No back end of this driver can carry one, so
 *   the phases are logged and the call answers that it is not supported.
 *   Return: -UVAR_PARAMETER_CHECK_ERROR; -UVAR_NOT_FOUND_SCANNER for an unknown handle
 */
ZVAPI ZVSTATUS ZVSCSICommand(uint32_t /*controlId*/, uint32_t *handle, SCSICOMMANDPARAMETER parameter)
{
    return RunDeviceCall("ZVSCSICommand", handle,
                         [&](CScannerManagerScannerItem &) -> int64_t { return ops::ScsiCommand(parameter); });
}

/*
 * ZVUSBBypass()
 *   The raw USB pass-through. No back end of this driver can carry one, so
 *   the request is logged and the call answers that it is not supported.
 *   Return: -UVAR_PARAMETER_CHECK_ERROR; -UVAR_NOT_FOUND_SCANNER for an unknown handle
 */
ZVAPI ZVSTATUS ZVUSBBypass(uint32_t /*controlId*/, uint32_t *handle, uint8_t *data, USBBYPASSPARAMETER parameter)
{
    return RunDeviceCall("ZVUSBBypass", handle,
                         [&](CScannerManagerScannerItem &) -> int64_t { return ops::UsbBypass(data, parameter); });
}

/*
 * ZVIOLock()
 *   Opens a device section and leaves it open (no lock is taken).
 *   Return: 0; -UVAR_NOT_FOUND_SCANNER; else the device's status
 */
ZVAPI ZVSTATUS ZVIOLock(uint32_t /*controlId*/, uint32_t *handle)
{
    return RunDeviceCall("ZVIOLock", handle,
                         [&](CScannerManagerScannerItem &item) -> int64_t { return ops::IoLock(item); });
}

// ZVIOUnlock() closes the section ZVIOLock opened. Return: 0; -UVAR_NOT_FOUND_SCANNER.
ZVAPI ZVSTATUS ZVIOUnlock(uint32_t /*controlId*/, uint32_t *handle)
{
    return RunDeviceCall("ZVIOUnlock", handle,
                         [&](CScannerManagerScannerItem &item) -> int64_t { return ops::IoUnlock(item); });
}
