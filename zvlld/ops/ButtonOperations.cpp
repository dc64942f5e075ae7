// ButtonOperations.cpp - buttons, calibration, raw pass-through and the
// client's own device section.
#include "ops/ButtonOperations.h"

#include "device/CScanner.h"
#include "device/DeviceRecord.h"
#include "device/InquiryData.h"
#include "io/IoObject.h"
#include "manager/CScannerManagerScannerItem.h"
#include "ops/CalibrationRecords.h"
#include "ops/DeviceSection.h"
#include "ops/GeneralOperation.h"
#include "support/ByteOrder.h"
#include "support/CLLDMemoryManager.h"
#include "support/Dbg.h"

#include "zvlld/zvoprecords.h"

#include <cstddef>
#include <cstring>

namespace zvlld::ops {

namespace {

// Carries out button reads, calibration and the client's own lock on one scanner item, while
// pass-through requests are only logged and refused. State kept in the item links the calls.
// SendRawDataControl stores a control record, ShadingCalibration builds its command from that
// record and keeps the reply, and ReadFlashRamInfo works out a line size from both.
// ResetCalibrationData fetches the number of cycles, and DoCalibrationData then runs one cycle a
// call, holding a device section open between calls until the count reaches zero.
constexpr uint16_t kButtonDataType = 0x00A1;
constexpr uint16_t kCalibrationCountType = 0x006F;
constexpr uint16_t kCalibrationStartType = 0x0060;
constexpr uint16_t kCalibrationStatusType = 0x006D;
constexpr uint32_t kButtonRecordSize = sizeof(PUSHBUTTONSTATUS_VER200);

// Reads bytes 4 to 10, so the record needs at least 11 bytes. The device's reply and the finished
// record have the same layout there, so both can be logged with it.
void logButtons(const char *prefix, const char *pressName, const uint8_t *r)
{
    DbgPrintf(1, "%s->%s: %x", prefix, pressName, r[4]);
    for (int i = 0; i < 5; ++i)
        DbgPrintf(1, "%s->ButtonIndex[%d]: %d", prefix, i, r[5 + i]);
    DbgPrintf(1, "%s->FuncNum: %d", prefix, r[10]);
}

// A failed calibration cycle leaves no section open and nothing pending.
long failCalibration(CScannerManagerScannerItem &item, long code)
{
    // Clearing this makes the next DoCalibrationData send the start record again.
    item.pScanner->CalibrationDataStarted = 0;
    // The flag tells whether the lock was really taken; when IoLockStart itself failed there is no
    // section to end.
    if (item.RawData.bCalibrationSectionOpen)
        item.pIoObject->IoLockEnd();
    item.RawData.bCalibrationSectionOpen = 0;
    item.RawData.dwCalibrationCyclesLeft = 0;
    // Code 0 means the caller has no code of its own, so the result comes from ItemFailure.
    return code != 0 ? code : ItemFailure(item);
}

} // namespace

long ReadPushButton(CScannerManagerScannerItem &item, void **record)
{
    if (record == nullptr)
        return -UVAR_PARAMETER_CHECK_ERROR;
    // A null *record asks for a buffer from the client registry, which the client then holds, even
    // if the device read below fails. A buffer the client brings must have room for the full
    // record.
    if (*record == nullptr) {
        void *buffer = ClientBufferRegistry().NewMem(kButtonRecordSize);
        if (buffer == nullptr) {
            DbgPrintf(1, "memory allocation failed : %s", "std::bad_alloc");
            return -UVAR_ALLOCATE_MEMORY_FAILED;
        }
        *record = buffer;
    }
    // The record is put together here and copied out only on success, so a failed read leaves the
    // client's buffer unwritten.
    uint8_t r[kButtonRecordSize] = {};
    // A running job must not be disturbed, so the device is not asked. The client gets success
    // with an all-zero record, in which the version and size are zero too.
    if (item.JobState.dwRunning) {
        DbgPrintf(1, "APJobWorking");
        std::memcpy(*record, r, sizeof r);
        return UVAR_SUCCESS;
    }
    ZV_InquiryData_UNION inq{};
    item.pScanner->GetInquiryData(&inq);
    if (inq.Bytes[Inq::Capability125] & Inq::Cap125BulkButtonRead) {
        long rc = UVAR_SUCCESS;
        DeviceSection section(item);
        if (!section.Open(&rc))
            return rc;
        DbgPrintf(1, "bulk read button status");
        uint8_t reply[kButtonRecordSize] = {};
        if (!item.pIoObject->Read(reply, sizeof reply, kButtonDataType))
            return FailFromIo(item);
        logButtons("pButtonStatus", "PressStatus", reply);
        // Only one byte of the device's version is taken, and it is stored as a host-order word.
        storeHost16(&r[0], reply[2]);
        // Seven bytes: the press state, five button indexes and the function number. The size word
        // is not copied from the reply but set below for both ways of reading.
        std::memcpy(&r[4], &reply[4], 7);
    } else {
        DbgPrintf(1, "interrupt read button status");
        // The back end writes its 7 or 8 report bytes from byte 4 on.
        if (!item.pIoObject->GetButtonStatus(&r[4]))
            return FailFromIo(item);
        storeHost16(&r[0], ZV_RECORD_VERSION);
    }
    storeHost16(&r[2], kButtonRecordSize);
    // Bytes 12 to 19 are cleared. Byte 11 is left alone, since an 8-byte interrupt report written
    // from byte 4 ends there.
    std::memset(&r[12], 0, 8);
    logButtons("pButtonIndex", "PressState", r);
    std::memcpy(*record, r, sizeof r);
    return UVAR_SUCCESS;
}

// Nothing goes to the device here; the record is only kept for ShadingCalibration and
// ReadFlashRamInfo.
long SendRawDataControl(CScannerManagerScannerItem &item, const void *control)
{
    if (control == nullptr)
        return -UVAR_PARAMETER_CHECK_ERROR;
    // Working on a copy means the client's pointer needs no alignment, and the bytes checked are
    // the bytes stored. A refused version leaves the record kept earlier in place.
    uint8_t record[sizeof(RAWDATACONTROL_VER200)];
    std::memcpy(record, control, sizeof record);
    if (loadHost16(record) != ZV_RECORD_VERSION) {
        DbgPrintf(1, "Not support version = %d", loadHost16(record));
        return -UVAR_PARAMETER_CHECK_ERROR;
    }
    std::memcpy(&item.RawData.Control, record, sizeof record);
    return UVAR_SUCCESS;
}

// Needs the control record from SendRawDataControl first, since everything but the value comes
// from it. The reply lands in a local, so a failed command keeps the previous shading result.
long ShadingCalibration(CScannerManagerScannerItem &item, uint8_t value)
{
    const CONTROLRAWDATA_VER200 control = BuildShadingControl(item.RawData.Control, value);
    CONTROLRAWDATARESULT_VER200 reply{};
    if (const long rc = SendControlRawData(item, &control, &reply); rc != UVAR_SUCCESS)
        return rc;
    item.RawData.ShadingResult = reply;
    return UVAR_SUCCESS;
}

long ReadFlashRamInfo(CScannerManagerScannerItem &item, void *info)
{
    if (info == nullptr)
        return -UVAR_PARAMETER_CHECK_ERROR;
    // The pixel count is the first value of the last shading reply and the colour mode is from the
    // kept control record, so both earlier calls must have been made. The device is not asked.
    const uint16_t pixels = item.RawData.ShadingResult.Value[0];
    const uint8_t colourMode = item.RawData.Control.ColorMode;
    const FLASHRAMINFO_VER200 record = BuildFlashRamInfo(FlashRamBytesPerLine(pixels, colourMode));
    std::memcpy(info, &record, sizeof record);
    return UVAR_SUCCESS;
}

long ReadFlashRamData(CScannerManagerScannerItem &item, uint8_t *buffer, uint32_t length)
{
    if (buffer == nullptr && length != 0)
        return -UVAR_PARAMETER_CHECK_ERROR;
    // Bytes that the read does not fill are then zero and not old contents. A null buffer is
    // accepted only with length 0.
    if (length != 0)
        std::memset(buffer, 0, length);
    return ReadRawData(item, buffer, length);
}

long ResetCalibrationData(CScannerManagerScannerItem &item, uint32_t *cycles)
{
    if (cycles == nullptr)
        return -UVAR_PARAMETER_CHECK_ERROR;
    // A section an earlier calibration left open is closed first, so the
    // brackets stay balanced.
    if (item.RawData.bCalibrationSectionOpen)
        item.pIoObject->IoLockEnd();
    // Cleared before the new section is opened, so a failure further down leaves no cycles
    // pending.
    item.RawData.bCalibrationSectionOpen = 0;
    item.RawData.dwCalibrationCyclesLeft = 0;
    long rc = UVAR_SUCCESS;
    // This section serves the count read only. The flag stays 0, and the first DoCalibrationData
    // opens the section that spans the cycles.
    DeviceSection section(item);
    if (!section.Open(&rc))
        return rc;
    item.pScanner->CalibrationDataStarted = 0;
    uint8_t reply[8] = {};
    if (!item.pIoObject->Read(reply, sizeof reply, kCalibrationCountType))
        return FailFromIo(item);
    // The count is big-endian in bytes 4 to 7: 00 00 00 03 gives 3 cycles.
    const uint32_t needed = readBE32(&reply[4]);
    DbgPrintf(1, "Need do times = %u", needed);
    // The client loops this many times; a damaged count would keep it
    // calibrating for hours.
    if (needed > kMaxCalibrationCycles) {
        *cycles = 0;
        return -UVAR_CALIBRATION_ERROR;
    }
    *cycles = needed;
    item.RawData.dwCalibrationCyclesLeft = needed;
    return UVAR_SUCCESS;
}

// With 2 cycles left, the first call takes the lock, sends the start record, reads the status and
// leaves the section open with 1 to go. The second only reads the status, reaches 0 and ends the
// section.
long DoCalibrationData(CScannerManagerScannerItem &item)
{
    IoObject &io = *item.pIoObject;
    if (!item.RawData.bCalibrationSectionOpen) {
        // The lock is taken directly and not through a DeviceSection object, because it has to
        // stay held after this call returns.
        if (!io.IoLockStart()) {
            item.lLastStatus = io.GetLastStatus();
            return failCalibration(item, 0);
        }
        item.RawData.bCalibrationSectionOpen = 1;
    }
    if (!item.pScanner->CalibrationDataStarted) {
        uint8_t start[8] = {0, 0, 0, 8, 0, 0, 0, 0};
        if (!io.Send(start, sizeof start, kCalibrationStartType))
            return failCalibration(item, -UVAR_CALIBRATION_ERROR);
        // Set only once the start record has gone out, and kept after the last cycle until
        // ResetCalibrationData or a failure clears it.
        item.pScanner->CalibrationDataStarted = 1;
    }
    uint8_t status[8] = {};
    if (!io.Read(status, sizeof status, kCalibrationStatusType))
        return failCalibration(item, -UVAR_CALIBRATION_ERROR);
    // The status byte only chooses the log text; the end of the calibration is decided by the
    // cycle count below.
    DbgPrintf(1, status[4] == 0 ? "Calibration -- finish" : "Calibration -- busy...");
    // The test keeps an unsigned 0 from wrapping round. A call with no cycles left ends its
    // section again before returning.
    if (item.RawData.dwCalibrationCyclesLeft > 0)
        --item.RawData.dwCalibrationCyclesLeft;
    if (item.RawData.bCalibrationSectionOpen && item.RawData.dwCalibrationCyclesLeft == 0) {
        io.IoLockEnd();
        item.RawData.bCalibrationSectionOpen = 0;
    }
    return UVAR_SUCCESS;
}

long ScsiCommand(const SCSICOMMANDPARAMETER &parameter)
{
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
    return -UVAR_PARAMETER_CHECK_ERROR;
}

// PipeType tells which union member is valid: Control for 0, Pipe for 1 and 2. Other types log no
// details, and every path returns the parameter error.
long UsbBypass(const uint8_t *data, const USBBYPASSPARAMETER &parameter)
{
    DbgPrintf(1, " PipeType = %d", parameter.PipeType);
    if (data == nullptr)
        return -UVAR_PARAMETER_CHECK_ERROR;
    if (parameter.PipeType == 0) {
        const uint8_t *s = parameter.u.Control.SetupPacket;
        DbgPrintf(1, " SetupPacket = 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X", s[0], s[1], s[2], s[3],
                  s[4], s[5], s[6], s[7]);
        DbgPrintf(1, " dwDataSize = %d", static_cast<int>(parameter.u.Control.dwDataSize));
        DbgPrintf(1, " dwTimeOut = %d", static_cast<int>(parameter.u.Control.dwTimeOut));
    } else if (parameter.PipeType == 1 || parameter.PipeType == 2) {
        DbgPrintf(1, " Direct = %d", static_cast<int>(parameter.u.Pipe.Direct));
        DbgPrintf(1, " dwDataSize = %d", static_cast<int>(parameter.u.Pipe.dwDataSize));
        DbgPrintf(1, " dwTimeOut = %d", static_cast<int>(parameter.u.Pipe.dwTimeOut));
    }
    DbgPrintf(1, " pass-through transfers are not supported");
    return -UVAR_PARAMETER_CHECK_ERROR;
}

// The section stays open after the return, so each successful call needs a matching IoUnlock.
long IoLock(CScannerManagerScannerItem &item)
{
    if (!item.pIoObject->IoLockStart())
        return FailFromIo(item);
    return UVAR_SUCCESS;
}

long IoUnlock(CScannerManagerScannerItem &item)
{
    if (item.pIoObject)
        item.pIoObject->IoLockEnd();
    return UVAR_SUCCESS;
}

} // namespace zvlld::ops
