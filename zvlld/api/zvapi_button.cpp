// zvapi_button.cpp - buttons, calibration and raw commands:
// ZVReadPushButton, ZVSendRawDataControl, ZVShadingCalibration,
// ZVReadFlashRAMInfo, ZVReadFlashRAMData, ZVResetCalibrationData,
// ZVDoCalibrationData, ZVSCSICommand, ZVUSBBypass, ZVIOLock, ZVIOUnlock.
#include "api/ApiFrame.h"
#include "device/InquiryData.h"

#include "device/CScanner.h"
#include "io/IoObject.h"
#include "manager/CScannerManagerScannerItem.h"
#include "ops/CalibrationRecords.h"
#include "ops/DeviceRecord.h"
#include "ops/GeneralOperation.h"
#include "support/CLLDMemoryManager.h"
#include "support/Dbg.h"

#include "zvlld/zvapi.h"
#include "zvlld/zvoprecords.h"

#include <cstring>

using namespace zvlld;

namespace {

constexpr uint16_t kButtonDataType = 0x00A1;
constexpr uint16_t kCalibrationCountType = 0x006F;
constexpr uint16_t kCalibrationStartType = 0x0060;
constexpr uint16_t kCalibrationStatusType = 0x006D;
constexpr uint32_t kButtonRecordSize = sizeof(PUSHBUTTONSTATUS_VER200);

void logButtons(const char *prefix, const char *pressName, const uint8_t *r)
{
    DbgPrintf(1, "%s->%s: %x", prefix, pressName, r[4]);
    for (int i = 0; i < 5; ++i)
        DbgPrintf(1, "%s->ButtonIndex[%d]: %d", prefix, i, r[5 + i]);
    DbgPrintf(1, "%s->FuncNum: %d", prefix, r[10]);
}

// A failed calibration cycle leaves no section open and nothing pending.
[[noreturn]] void failCalibration(CScannerManagerScannerItem &item, int32_t code)
{
    item.pScanner->CalibrationDataStarted = 0;
    if (item.bCalibrationSectionOpen)
        item.pIoObject->IoLockEnd();
    item.bCalibrationSectionOpen = 0;
    item.dwCalibrationCyclesLeft = 0;
    FailCall(code);
}

} // namespace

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
        if (record == nullptr)
            FailCall(-UVAR_PARAMETER_CHECK_ERROR);
        if (*record == nullptr) {
            void *buffer = ClientBufferRegistry().NewMem(kButtonRecordSize);
            if (buffer == nullptr) {
                DbgPrintf(1, "memory allocation failed : %s", "std::bad_alloc");
                FailCall(-UVAR_ALLOCATE_MEMORY_FAILED);
            }
            *record = buffer;
        }
        uint8_t r[kButtonRecordSize] = {};
        if (item.dwJobRunning) {
            DbgPrintf(1, "APJobWorking");
            std::memcpy(*record, r, sizeof r);
            return 0;
        }
        ZV_InquiryData_UNION inq{};
        item.pScanner->GetInquiryData(&inq);
        if (inq.Bytes[Inq::Capability125] & Inq::Cap125BulkButtonRead) {
            DeviceSection section(item);
            DbgPrintf(1, "bulk read button status");
            uint8_t reply[kButtonRecordSize] = {};
            if (!item.pIoObject->Read(reply, sizeof reply, kButtonDataType))
                FailFromDevice(item, *item.pIoObject);
            logButtons("pButtonStatus", "PressStatus", reply);
            ops::storeHost16(&r[0], reply[2]);
            std::memcpy(&r[4], &reply[4], 7);
        } else {
            DbgPrintf(1, "interrupt read button status");
            // The back end writes its 7 or 8 report bytes from byte 4 on.
            if (!item.pIoObject->GetButtonStatus(&r[4]))
                FailFromDevice(item, *item.pIoObject);
            ops::storeHost16(&r[0], ZV_RECORD_VERSION);
        }
        ops::storeHost16(&r[2], kButtonRecordSize);
        std::memset(&r[12], 0, 8);
        logButtons("pButtonIndex", "PressState", r);
        std::memcpy(*record, r, sizeof r);
        return 0;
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
        if (control == nullptr)
            FailCall(-UVAR_PARAMETER_CHECK_ERROR);
        uint8_t record[sizeof(RAWDATACONTROL_VER200)];
        std::memcpy(record, control, sizeof record);
        if (ops::loadHost16(record) != ZV_RECORD_VERSION) {
            DbgPrintf(1, "Not support version = %d", ops::loadHost16(record));
            FailCall(-UVAR_PARAMETER_CHECK_ERROR);
        }
        std::memcpy(item.RawDataControl, record, sizeof record);
        return 0;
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
        RAWDATACONTROL_VER200 kept;
        std::memcpy(&kept, item.RawDataControl, sizeof kept);
        const CONTROLRAWDATA_VER200 control = ops::BuildShadingControl(kept, value);
        CONTROLRAWDATARESULT_VER200 reply{};
        const long rc = ops::SendControlRawData(item, &control, &reply);
        if (rc != 0)
            FailCall(static_cast<int32_t>(rc));
        std::memcpy(item.ShadingResult, &reply, sizeof reply);
        return 0;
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
        if (info == nullptr)
            FailCall(-UVAR_PARAMETER_CHECK_ERROR);
        const uint16_t pixels = ops::loadHost16(&item.ShadingResult[4]);
        const uint8_t colourMode = item.RawDataControl[offsetof(RAWDATACONTROL_VER200, ColorMode)];
        const FLASHRAMINFO_VER200 record = ops::BuildFlashRamInfo(ops::FlashRamBytesPerLine(pixels, colourMode));
        std::memcpy(info, &record, sizeof record);
        return 0;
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
        if (buffer == nullptr && length != 0)
            FailCall(-UVAR_PARAMETER_CHECK_ERROR);
        if (length != 0)
            std::memset(buffer, 0, length);
        const long rc = ops::ReadRawData(item, buffer, length);
        if (rc != 0)
            FailCall(static_cast<int32_t>(rc));
        return 0;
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
        if (cycles == nullptr)
            FailCall(-UVAR_PARAMETER_CHECK_ERROR);
        // A section an earlier calibration left open is closed first, so
        // the brackets stay balanced.
        if (item.bCalibrationSectionOpen)
            item.pIoObject->IoLockEnd();
        item.bCalibrationSectionOpen = 0;
        item.dwCalibrationCyclesLeft = 0;
        DeviceSection section(item);
        item.pScanner->CalibrationDataStarted = 0;
        uint8_t reply[8] = {};
        if (!item.pIoObject->Read(reply, sizeof reply, kCalibrationCountType))
            FailFromDevice(item, *item.pIoObject);
        *cycles = readBE32(&reply[4]);
        DbgPrintf(1, "Need do times = %d", static_cast<int>(*cycles));
        item.dwCalibrationCyclesLeft = *cycles;
        return 0;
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
    return RunDeviceCall("ZVDoCalibrationData", handle, [&](CScannerManagerScannerItem &item) -> int64_t {
        IoObject &io = *item.pIoObject;
        if (!item.bCalibrationSectionOpen) {
            if (!io.IoLockStart()) {
                item.lLastStatus = io.GetLastStatus();
                failCalibration(item, 0);
            }
            item.bCalibrationSectionOpen = 1;
        }
        if (!item.pScanner->CalibrationDataStarted) {
            uint8_t start[8] = {0, 0, 0, 8, 0, 0, 0, 0};
            if (!io.Send(start, sizeof start, kCalibrationStartType))
                failCalibration(item, -UVAR_CALIBRATION_ERROR);
            item.pScanner->CalibrationDataStarted = 1;
        }
        uint8_t status[8] = {};
        if (!io.Read(status, sizeof status, kCalibrationStatusType))
            failCalibration(item, -UVAR_CALIBRATION_ERROR);
        DbgPrintf(1, status[4] == 0 ? "Calibration -- finish" : "Calibration -- busy...");
        if (item.dwCalibrationCyclesLeft > 0)
            --item.dwCalibrationCyclesLeft;
        if (item.bCalibrationSectionOpen && item.dwCalibrationCyclesLeft == 0) {
            io.IoLockEnd();
            item.bCalibrationSectionOpen = 0;
        }
        return 0;
    });
}

/*
 * ZVSCSICommand()
 *   The raw SCSI pass-through. No back end of this driver can carry one, so
 *   the phases are logged and the call answers that it is not supported.
 *   Return: -UVAR_PARAMETER_CHECK_ERROR; -UVAR_NOT_FOUND_SCANNER for an unknown handle
 */
ZVAPI ZVSTATUS ZVSCSICommand(uint32_t /*controlId*/, uint32_t *handle, SCSICOMMANDPARAMETER parameter)
{
    return RunDeviceCall("ZVSCSICommand", handle, [&](CScannerManagerScannerItem &) -> int64_t {
        if (parameter.CommandBuffer && parameter.CommandLength)
            DbgPrintf(1, "ZVSCSICommand: Cmd, size=%i IOtype=%i", parameter.CommandLength,
                      static_cast<int>(parameter.CommandIoType));
        if (parameter.DataBuffer && parameter.DataLength)
            DbgPrintf(1, "ZVSCSICommand: Data, size=%i IOtype=%i", static_cast<int>(parameter.DataLength),
                      static_cast<int>(parameter.DataIoType));
        if (parameter.StatusBuffer && parameter.StatusLength)
            DbgPrintf(1, "ZVSCSICommand: Status, size=%i IOtype=%i", static_cast<int>(parameter.StatusLength),
                      static_cast<int>(parameter.StatusIoType));
        DbgPrintf(1, " pass-through transfers are not supported");
        FailCall(-UVAR_PARAMETER_CHECK_ERROR);
    });
}

/*
 * ZVUSBBypass()
 *   The raw USB pass-through. No back end of this driver can carry one, so
 *   the request is logged and the call answers that it is not supported.
 *   Return: -UVAR_PARAMETER_CHECK_ERROR; -UVAR_NOT_FOUND_SCANNER for an unknown handle
 */
ZVAPI ZVSTATUS ZVUSBBypass(uint32_t /*controlId*/, uint32_t *handle, uint8_t *data, USBBYPASSPARAMETER parameter)
{
    return RunDeviceCall("ZVUSBBypass", handle, [&](CScannerManagerScannerItem &) -> int64_t {
        DbgPrintf(1, " PipeType = %d", parameter.PipeType);
        if (data == nullptr)
            FailCall(-UVAR_PARAMETER_CHECK_ERROR);
        if (parameter.PipeType == 0) {
            const uint8_t *s = parameter.u.Control.SetupPacket;
            DbgPrintf(1, " SetupPacket = 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X", s[0], s[1], s[2],
                      s[3], s[4], s[5], s[6], s[7]);
            DbgPrintf(1, " dwDataSize = %d", static_cast<int>(parameter.u.Control.dwDataSize));
            DbgPrintf(1, " dwTimeOut = %d", static_cast<int>(parameter.u.Control.dwTimeOut));
        } else if (parameter.PipeType == 1 || parameter.PipeType == 2) {
            DbgPrintf(1, " Direct = %d", static_cast<int>(parameter.u.Pipe.Direct));
            DbgPrintf(1, " dwDataSize = %d", static_cast<int>(parameter.u.Pipe.dwDataSize));
            DbgPrintf(1, " dwTimeOut = %d", static_cast<int>(parameter.u.Pipe.dwTimeOut));
        }
        DbgPrintf(1, " pass-through transfers are not supported");
        FailCall(-UVAR_PARAMETER_CHECK_ERROR);
    });
}

/*
 * ZVIOLock()
 *   Opens a device section and leaves it open (no lock is taken).
 *   Return: 0; -UVAR_NOT_FOUND_SCANNER; else the device's status
 */
ZVAPI ZVSTATUS ZVIOLock(uint32_t /*controlId*/, uint32_t *handle)
{
    return RunDeviceCall("ZVIOLock", handle, [&](CScannerManagerScannerItem &item) -> int64_t {
        if (!item.pIoObject->IoLockStart())
            FailFromDevice(item, *item.pIoObject);
        return 0;
    });
}

// ZVIOUnlock() closes the section ZVIOLock opened. Return: 0; -UVAR_NOT_FOUND_SCANNER.
ZVAPI ZVSTATUS ZVIOUnlock(uint32_t /*controlId*/, uint32_t *handle)
{
    return RunDeviceCall("ZVIOUnlock", handle, [&](CScannerManagerScannerItem &item) -> int64_t {
        if (item.pIoObject)
            item.pIoObject->IoLockEnd();
        return 0;
    });
}
