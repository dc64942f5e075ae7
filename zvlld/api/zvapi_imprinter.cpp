// zvapi_imprinter.cpp - the imprinter: ZVGetImprinterAbility,
// ZVSetImprinterParameter.
#include "api/ApiFrame.h"

#include "device/CScanner.h"
#include "io/IoObject.h"
#include "manager/CScannerManagerScannerItem.h"
#include "ops/CImprinter.h"
#include "support/CLLDMemoryManager.h"
#include "support/Dbg.h"

#include "zvlld/zvapi.h"
#include "zvlld/zvoprecords.h"

#include <cstring>

using namespace zvlld;

namespace {

constexpr uint16_t kHeadPrimeDataType = 0x00B2;

CImprinter &imprinterOf(CScannerManagerScannerItem &item)
{
    if (!item.pImprinter)
        FailCall(-UVAR_NOT_FOUND_SCANNER);
    return *item.pImprinter;
}

void logParameter(const IMPRINTERPARAMETER &p)
{
    DbgPrintf(1, " ImprinterParameter.EnableCounter = %d", p.EnableCounter);
    DbgPrintf(1, " ImprinterParameter.EnablePrintImage = %d", p.EnablePrintImage);
    DbgPrintf(1, " ImprinterParameter.CounterLength = %d", p.CounterLength);
    DbgPrintf(1, " ImprinterParameter.DigitNumberDirection = %d", p.DigitNumberDirection);
    DbgPrintf(1, " ImprinterParameter.dwCounterStartValue = %d", static_cast<int>(p.dwCounterStartValue));
    DbgPrintf(1, " ImprinterParameter.dwCounterYPosition = %d", static_cast<int>(p.dwCounterYPosition));
    DbgPrintf(1, " ImprinterParameter.dwPrintImageYPosition = %d", static_cast<int>(p.dwPrintImageYPosition));
    DbgPrintf(1, " ImprinterParameter.dwPrintImageSize = %d", static_cast<int>(p.dwPrintImageSize));
    DbgPrintf(1, " ImprinterParameter.DateTimeType = %d", p.DateTimeType);
    DbgPrintf(1, " ImprinterParameter.DateTimeSeparateSymbolDirection = %d", p.DateTimeSeparateSymbolDirection);
    DbgPrintf(1, " ImprinterParameter.dwDateTimeYPosition = %d", static_cast<int>(p.dwDateTimeYPosition));
    DbgPrintf(1, " ImprinterParameter.EnableMultiPagesSetting = %d", p.EnableMultiPagesSetting);
    DbgPrintf(1, " ImprinterParameter.dwMultiPagesSettingSize = %d", static_cast<int>(p.dwMultiPagesSettingSize));
    DbgPrintf(1, " ImprinterParameter.CounterControl = 0x%02x", p.CounterControl);
}

} // namespace

/*
 * ZVGetImprinterAbility()
 *   In/out: ability  *ability null: a new 121-byte IMPRINTERABILITY_VER200
 *                    from the client buffer registry; otherwise the
 *                    caller's record
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR for a null pointer; -UVAR_ALLOCATE_MEMORY_FAILED; -UVAR_NOT_FOUND_SCANNER
 * without a device or an imprinter object; else the device's status
 */
ZVAPI ZVSTATUS ZVGetImprinterAbility(uint32_t /*controlId*/, uint32_t *handle, void **ability)
{
    return RunDeviceCall("ZVGetImprinterAbility", handle, [&](CScannerManagerScannerItem &item) -> int64_t {
        CImprinter &imprinter = imprinterOf(item);
        if (ability == nullptr)
            FailCall(-UVAR_PARAMETER_CHECK_ERROR);
        DeviceSection section(item);
        ZV_Imprinter_Info_VER1 info{};
        if (!imprinter.GetImprinterInfo(&info))
            FailFromDevice(item, imprinter);
        IMPRINTERABILITY_VER200 record{};
        record.Version = ZV_RECORD_VERSION;
        record.Size = sizeof record;
        const auto inquiry = imprinter.InquiryReply();
        std::memcpy(record.Identity1, &inquiry[18], 8);
        std::memcpy(record.Identity2, &inquiry[26], 8);
        std::memcpy(record.Capability, &inquiry[14], 4);
        std::memcpy(record.Info, info.Value, sizeof record.Info);
        if (*ability == nullptr) {
            void *buffer = ClientBufferRegistry().NewMem(sizeof record);
            if (buffer == nullptr) {
                DbgPrintf(1, "memory allocation failed : %s", "std::bad_alloc");
                FailCall(-UVAR_ALLOCATE_MEMORY_FAILED);
            }
            *ability = buffer;
        }
        std::memcpy(*ability, &record, sizeof record);
        return 0;
    });
}

/*
 * ZVSetImprinterParameter()
 *   Input:  parameter       the 96-byte IMPRINTERPARAMETER
 *           digitGlyphs     glyph data of the counter digits (2 x the sum of
 *                           the digit glyph sizes bytes)
 *           image           dwPrintImageSize bytes of the print image
 *           dateTimeGlyphs  glyph data of the date/time (may be null)
 *           multiPages      dwMultiPagesSettingSize per-page element bytes
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR for a null record, missing data an enabled element
 *           needs, or a per-page element outside the settings; -UVAR_ALLOCATE_MEMORY_FAILED;
 *           -UVAR_NOT_FOUND_SCANNER without a device or an imprinter object; else the
 *           device's status
 *   Notes:
 *     (1) On any failure printing is turned off in the driver and on the
 *         device.
 *     (2) Settings that turn printing off also disarm the imprinter, so the
 *         next feeder job does not pre-fire or enable the head.
 */
ZVAPI ZVSTATUS ZVSetImprinterParameter(uint32_t /*controlId*/, uint32_t *handle, const IMPRINTERPARAMETER *parameter,
                                       const uint8_t *digitGlyphs, const uint8_t *image, const uint8_t *dateTimeGlyphs,
                                       const uint8_t *multiPages)
{
    return RunDeviceCall("ZVSetImprinterParameter", handle, [&](CScannerManagerScannerItem &item) -> int64_t {
        CImprinter &imprinter = imprinterOf(item);
        if (parameter == nullptr)
            FailCall(-UVAR_PARAMETER_CHECK_ERROR);
        DeviceSection section(item);
        IMPRINTERPARAMETER p;
        std::memcpy(&p, parameter, sizeof p);
        logParameter(p);

        // Any failure leaves printing off on both sides.
        auto failOff = [&](int32_t code) {
            imprinter.ClearPrintSettings();
            imprinter.InternalSetImprinterParameter();
            FailCall(code);
        };
        const long rc = imprinter.ApplyParameter(p, digitGlyphs, image, dateTimeGlyphs, multiPages);
        if (rc != UVAR_SUCCESS)
            failOff(static_cast<int32_t>(rc));
        if (!imprinter.InternalSetImprinterParameter()) {
            item.lLastStatus = imprinter.GetLastStatus();
            failOff(0);
        }
        SCANPARAMETER_VER200 scan{};
        item.pScanner->GetAPScanParameter(&scan);
        const bool feeder = scan.ScanMethod == 1 || scan.ScanMethod == 4 || scan.ScanMethod == 5;
        if (imprinter.IsFound() && (scan.ExtParam0 & 0x4000) && feeder) {
            uint8_t prime[9] = {0, 0, 1, 0, 9, 0, 0, 0, 0};
            bool ok = imprinter.EnableImprinterHead();
            if (ok && !item.pIoObject->Send(prime, sizeof prime, kHeadPrimeDataType)) {
                imprinter.SetLastStatus(item.pIoObject->GetLastStatus());
                ok = false;
            }
            ok = ok && imprinter.DisableImprinterHead() && imprinter.StopImprinterMotor(true);
            if (!ok) {
                item.lLastStatus = imprinter.GetLastStatus();
                failOff(0);
            }
        }
        return 0;
    });
}
