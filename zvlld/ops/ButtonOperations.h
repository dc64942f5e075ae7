// ButtonOperations.h - buttons, calibration, raw pass-through and the
// client's own device section, working on one scanner item.
//
// The exported calls of api/zvapi_button.cpp find the item and call these;
// each returns 0 or a status as the exported call returns it.
//
//   ReadPushButton                             the 20-byte button record
//   SendRawDataControl, ShadingCalibration     the kept raw-data control record
//   ReadFlashRamInfo, ReadFlashRamData         calibration data sizes and bytes
//   ResetCalibrationData, DoCalibrationData    the calibration cycles
//   ScsiCommand, UsbBypass                     logged, not supported
//   IoLock, IoUnlock                           a section the client holds open
#pragma once

#include "zvlld/zvapi.h"

#include <cstdint>

namespace zvlld {

struct CScannerManagerScannerItem;

namespace ops {

// A device that asks for more calibration cycles than this is refused: each
// cycle is a device round of seconds, so a larger count is a damaged reply
// that would keep the client waiting for hours.
constexpr uint32_t kMaxCalibrationCycles = 64;

long ReadPushButton(CScannerManagerScannerItem &item, void **record);
long SendRawDataControl(CScannerManagerScannerItem &item, const void *control);
long ShadingCalibration(CScannerManagerScannerItem &item, uint8_t value);
long ReadFlashRamInfo(CScannerManagerScannerItem &item, void *info);
long ReadFlashRamData(CScannerManagerScannerItem &item, uint8_t *buffer, uint32_t length);
// -UVAR_CALIBRATION_ERROR (cycles 0) when the device asks for more than
// kMaxCalibrationCycles.
long ResetCalibrationData(CScannerManagerScannerItem &item, uint32_t *cycles);
long DoCalibrationData(CScannerManagerScannerItem &item);
long ScsiCommand(const SCSICOMMANDPARAMETER &parameter);
long UsbBypass(const uint8_t *data, const USBBYPASSPARAMETER &parameter);
long IoLock(CScannerManagerScannerItem &item);
long IoUnlock(CScannerManagerScannerItem &item);

} // namespace ops
} // namespace zvlld
