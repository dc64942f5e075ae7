// OlderInterface.h - the entry points of the older, unprefixed driver
// interface and the scan parameters the backend builds for it.
//
//   OlderEntry           the bound entry point of a name, typed
//   AbilityFromOlder     the ability record the option table reads
//   OpenOlderDevice, ReadOlderNVRAM  the open sequence's older steps
//   BuildScanParameter   the scan parameters of a job
#pragma once

#include "Binding.h"
#include "OlderRecords.h"
#include "Status.h"

#include "zvlld/zvability.h"

#include <sane/sane.h>

namespace mrz {

struct Zorvik_Scanner;

// Indices into Libraries::older, in binding order (kOlderEntryNames).
enum OlderEntryIndex {
    kInitializeDriver = 0,
    kInitializeScanner = 1,
    kTerminateDriver = 2,
    kGetScannerAbility = 3,
    kGetScannerAbilityEx = 4,
    kGetLastStatusCode = 6,
    kGetScannerStatusEx = 7,
    kStartScanJob = 9,
    kEndScanJob = 10,
    kGetADFStatus = 11,
    kSetScanParameter = 12,
    kSetGammaTable = 13,
    kTuneScanLength = 15,
    kStartScan = 16,
    kStopScan = 17,
    kReadScan = 19,
    kReadScanEx2 = 21,
    kDoCancel = 22,
    kSetBatchScanParameter = 24,
    kSendPowerOffTime = 25,
    kSetPowerSavingTime = 26,
    kSelectDevice = 29,
    kReadNVMData = 30,
    kWriteNVMData = 31,
    kSetNVRAMValue = 32,
    kGeneralOperation = 33,
    kResetCalibrationData = 34,
    kDoCalibrationData = 35,
};

// Entry point forms (a BOOL result is non-zero on success).
using OlderBool = int;
using SetScanParameterProc = OlderBool (*)(SCANPARAMETER *);
using GetADFStatusProc = OlderBool (*)(uint8_t *);
using StartScanProc = OlderBool (*)();
using StopScanProc = OlderBool (*)();
using ReadScanProc = OlderBool (*)(uint8_t *, uint8_t *, uint32_t);
using ReadScanEx2Proc = OlderBool (*)(IO_STATUS2 *);
using TuneScanLengthProc = uint32_t (*)(uint16_t, uint16_t, uint8_t);
using VoidBoolProc = OlderBool (*)(); // InitializeDriver, InitializeScanner, TerminateDriver, StartScanJob, ...
using SelectDeviceProc = OlderBool (*)(const char *);
using GetScannerAbilityProc = OlderBool (*)(SCANNERABILITY *);
using GetScannerAbilityExProc = OlderBool (*)(SCANNERABILITYEX *);
using ReadNVMDataProc = OlderBool (*)(NVMDATA *);
using SetNVRAMValueProc = OlderBool (*)(void *, uint32_t, uint32_t);
// operation (1 read, 2 send), tag, data type, count, data
using GeneralOperationProc = OlderBool (*)(uint32_t, uint32_t, uint32_t, uint32_t, void *);
using SetGammaTableProc = OlderBool (*)(uint8_t *, uint32_t, uint32_t); // table, channel 1-3, entries
using SetBatchScanParameterProc = OlderBool (*)(BatchScanParameter *);
using ResetCalibrationDataProc = uint16_t (*)(); // the calibration passes the device needs; 0 on failure

// The older entry point at `index`, as a function of form `Proc`; null
// when the driver does not export it.
template <typename Proc>
Proc OlderEntry(OlderEntryIndex index)
{
    return reinterpret_cast<Proc>(Libs().older[index]);
}

// The ability record the option table reads, from the older interface's
// extended ability: sizes in 1/300 inch, the older capability bits moved to
// where the option table looks for them, the sources as DeviceType and
// ScanMethod bits that give the older interface's source list.
DEVICEABILITY_VER200 AbilityFromOlder(const SCANNERABILITYEX &ex);

// The open sequence's driver and device steps on the older interface
// (select, initialise driver and scanner, the two ability records):
// SANE_STATUS_GOOD, or the older driver's mapped last status. Sets the two
// flags as the steps succeed.
int OpenOlderDevice(Zorvik_Scanner *s, bool *driverUp, bool *deviceUp);

// The older interface's NVRAM read into `s->nvmdata`, carried into the
// version-200 copy the option table reads: true, or false with the mapped
// last status. A driver without ReadNVMData counts as success.
bool ReadOlderNVRAM(Zorvik_Scanner *s, int *status);

// The older interface's last status, mapped; the status code itself in
// *code when it is not null.
inline int OlderFailure(int64_t *code = nullptr)
{
    int64_t c = 0;
    const int status = GetSaneStatus(ERR_TYPE_API, &c);
    if (code)
        *code = c;
    return status;
}

// Fills `*param` from the options and the extended ability for a job in
// colour mode `mode`: true with SANE_STATUS_GOOD, or false with
// SANE_STATUS_INVAL (empty or crossed area, unknown mode) leaving `*param`
// as it was.
bool BuildScanParameter(Zorvik_Scanner *s, SCANPARAMETER *param, int mode, int *status);

} // namespace mrz
