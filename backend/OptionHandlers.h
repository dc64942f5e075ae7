// OptionHandlers.h - the change handlers that keep dependent options
// consistent, shared by the option table (at open) and option control.
//
// Handlers named On...Change adjust activity, settability, ranges and
// titles of the options that depend on the one changed. Those that write a
// setting to the device return its status and change nothing when the
// write fails.
#pragma once

#include "Scanner.h"

#include <cstdint>
#include <string>

namespace mrz {

void SetActive(Zorvik_Scanner *s, int option, bool active);
void SetSelectable(Zorvik_Scanner *s, int option, bool selectable);
SANE_Word ClampWord(SANE_Word v, const SANE_Range &r);
// A settings file's hundredths of a unit (21590: 215.90 mm) in fixed point,
// truncated toward zero; 64 bits, as a damaged file's number may not fit
// a SANE_Word.
int64_t HundredthsToFixed(int hundredths);

int MatchColorMode(const Zorvik_Scanner *s, const std::string &name);
int MatchSourceMode(const Zorvik_Scanner *s, const std::string &name);
uint32_t AvailableMemoryMiB();

// Geometry maxima of the current source (feeder, flatbed or the larger).
void UpdateGeometryRanges(Zorvik_Scanner *s);

// One item of the device's non-volatile memory; type 1, 2 or 3 for one,
// two or four bytes. An unbound driver entry counts as done.
int NvmWrite(Zorvik_Scanner *s, uint32_t item, int type, void *data);

void OnColorModeChange(Zorvik_Scanner *s);
void OnSourceModeChange(Zorvik_Scanner *s);
void OnScanSizeChange(Zorvik_Scanner *s);
void UpdateScanLengthRange(Zorvik_Scanner *s);
void OnUltrasonicChange(Zorvik_Scanner *s);
void OnAdditionalLengthDetectionChange(Zorvik_Scanner *s);
void OnStopScanAfterMultifeedChange(Zorvik_Scanner *s);
void OnMultifeedModeChange(Zorvik_Scanner *s);
// With setValues false only the titles, ranges and settability follow the
// mode (the values came from a settings file at open).
void OnCacheModeChange(Zorvik_Scanner *s, bool setValues = true);
void OnCacheModeSetting1Change(Zorvik_Scanner *s);

// The power-saving time the device now holds, into the NVRAM copies (the
// older interface's record as well when that interface is in use).
void KeepPowerSavingTime(Zorvik_Scanner *s, uint16_t minutes);

int OnPowerSavingModeChange(Zorvik_Scanner *s);
int OnPowerSavingTimeChange(Zorvik_Scanner *s);
int OnPowerOffModeChange(Zorvik_Scanner *s);
int OnPowerOffTimeChange(Zorvik_Scanner *s);
int OnPrefeedChange(Zorvik_Scanner *s);
int OnPrefeedTimeChange(Zorvik_Scanner *s);

// The byte a pre-feed time (FIXED seconds) is sent as: tenths, truncated.
uint8_t PrefeedTimeTenths(SANE_Word seconds);

// Buttons.
int OnResetCounter(Zorvik_Scanner *s, int counterOption);
int OnEjectPaper(Zorvik_Scanner *s);
int OnDoCalibration(Zorvik_Scanner *s);

} // namespace mrz
