// ImprinterOperations.cpp - the imprinter's ability record and settings on
// one scanner item.
#include "ops/ImprinterOperations.h"

#include "device/CImprinter.h"
#include "device/CScanner.h"
#include "io/IoObject.h"
#include "manager/CScannerManagerScannerItem.h"
#include "ops/DeviceSection.h"
#include "support/CLLDMemoryManager.h"
#include "support/Dbg.h"

#include "zvlld/zvoprecords.h"

#include <cstring>

namespace zvlld::ops {

namespace {

// Reads the imprinter's ability record and applies a client's print settings, each inside a
// DeviceSection on one item. The ability record joins parts of the imprinter's inquiry reply with
// information requested during the call. Settings pass through the CImprinter object in a fixed
// order: ApplyParameter takes them, InternalSetImprinterParameter follows, and some scan setups
// then run a head sequence. From ApplyParameter on, each failure goes through one lambda that
// clears the settings again.
constexpr uint16_t kHeadPrimeDataType = 0x00B2;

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

long GetImprinterAbility(CScannerManagerScannerItem &item, void **ability)
{
    if (!item.pImprinter)
        return -UVAR_NOT_FOUND_SCANNER;
    CImprinter &imprinter = *item.pImprinter;
    if (ability == nullptr)
        return -UVAR_PARAMETER_CHECK_ERROR;
    long rc = UVAR_SUCCESS;
    DeviceSection section(item);
    if (!section.Open(&rc))
        return rc;
    ZV_Imprinter_Info_VER1 info{};
    if (!imprinter.GetImprinterInfo(&info))
        return FailFromObject(item, imprinter);
    // Assembled locally and copied out last, so a failure on the way leaves the client's memory
    // and pointer unchanged.
    IMPRINTERABILITY_VER200 record{};
    record.Version = ZV_RECORD_VERSION;
    record.Size = sizeof record;
    const auto inquiry = imprinter.InquiryReply();
    std::memcpy(record.Identity1, &inquiry[ImprinterInq::Identity1], sizeof record.Identity1);
    std::memcpy(record.Identity2, &inquiry[ImprinterInq::Identity2], sizeof record.Identity2);
    std::memcpy(record.Capability, &inquiry[ImprinterInq::Capability], sizeof record.Capability);
    std::memcpy(record.Info, info.Value, sizeof record.Info);
    // A null *ability asks for a buffer from ClientBufferRegistry, which is handed to the client
    // and not released here. A pointer that is already set is used as it stands and must have room
    // for sizeof record bytes.
    if (*ability == nullptr) {
        void *buffer = ClientBufferRegistry().NewMem(sizeof record);
        if (buffer == nullptr) {
            DbgPrintf(1, "memory allocation failed : %s", "std::bad_alloc");
            return -UVAR_ALLOCATE_MEMORY_FAILED;
        }
        *ability = buffer;
    }
    std::memcpy(*ability, &record, sizeof record);
    return UVAR_SUCCESS;
}

long SetImprinterParameter(CScannerManagerScannerItem &item, const IMPRINTERPARAMETER *parameter,
                           const uint8_t *digitGlyphs, const uint8_t *image, const uint8_t *dateTimeGlyphs,
                           const uint8_t *multiPages)
{
    if (!item.pImprinter)
        return -UVAR_NOT_FOUND_SCANNER;
    CImprinter &imprinter = *item.pImprinter;
    if (parameter == nullptr)
        return -UVAR_PARAMETER_CHECK_ERROR;
    long sectionRc = UVAR_SUCCESS;
    DeviceSection section(item);
    if (!section.Open(&sectionRc))
        return sectionRc;
    IMPRINTERPARAMETER p;
    std::memcpy(&p, parameter, sizeof p);
    logParameter(p);

    // Any failure leaves printing off on both sides.
    auto failOff = [&](long code) {
        // Clearing comes first so that the next call works from the emptied settings. That call's
        // result is ignored, because the caller should learn of the failure that led here.
        imprinter.ClearPrintSettings();
        imprinter.InternalSetImprinterParameter();
        // A nonzero code is returned unchanged. Zero means the caller has already stored the cause
        // in item.lLastStatus, and ItemFailure supplies the return value.
        return code != 0 ? code : ItemFailure(item);
    };
    const long rc = imprinter.ApplyParameter(p, digitGlyphs, image, dateTimeGlyphs, multiPages);
    if (rc != UVAR_SUCCESS)
        return failOff(rc);
    if (!imprinter.InternalSetImprinterParameter()) {
        // Saved before failOff runs, since failOff calls InternalSetImprinterParameter again and
        // that could replace the imprinter's last status.
        item.lLastStatus = imprinter.GetLastStatus();
        return failOff(0);
    }
    // The head sequence below depends on the scan parameters the scanner object already holds, so
    // they have to be set before this call to have an effect on it.
    SCANPARAMETER_VER200 scan{};
    item.pScanner->GetAPScanParameter(&scan);
    const bool feeder = scan.ScanMethod == 1 || scan.ScanMethod == 4 || scan.ScanMethod == 5;
    // All three conditions must hold. ExtParam0 = 0x4001 with ScanMethod 4 passes, as 0x4001 &
    // 0x4000 is nonzero; with ScanMethod 2 the sequence is skipped and the call succeeds with the
    // settings already applied.
    if (imprinter.IsFound() && (scan.ExtParam0 & 0x4000) && feeder) {
        uint8_t prime[9] = {0, 0, 1, 0, 9, 0, 0, 0, 0};
        bool ok = imprinter.EnableImprinterHead();
        if (ok && !item.pIoObject->Send(prime, sizeof prime, kHeadPrimeDataType)) {
            // This send bypasses the imprinter object, so its error is copied there; the shared
            // failure branch below reads the status only from the imprinter.
            imprinter.SetLastStatus(item.pIoObject->GetLastStatus());
            ok = false;
        }
        // The chain stops at the first step that returns false, so no later step can overwrite the
        // status that is read next.
        ok = ok && imprinter.DisableImprinterHead() && imprinter.StopImprinterMotor(true);
        if (!ok) {
            item.lLastStatus = imprinter.GetLastStatus();
            return failOff(0);
        }
    }
    return UVAR_SUCCESS;
}

} // namespace zvlld::ops
