// ScanControl.h - scan parameters, hardware processing, gamma tables, the
// job frame and the page calls of the driver API, working on one scanner
// item.
//
// The exported ZV functions (api/zvapi_scan.cpp) find the item and call
// these; each returns 0 or a status as the exported call returns it.
//
//   SetParameter, SetHWProcess, SetGamma, InternalSetGamma
//   RequestImageInfo, SensorStatus, ReleasePaper
//   StartJobCall, StopJobCall, StartScanCall, StopScanCall
#pragma once

#include "zvlld/zvapi.h"

#include <cstdint>

namespace zvlld {

struct CScannerManagerScannerItem;

// Stores one gamma table of T bytes for a head (0 both, 1 front, 2 rear) and
// a filter (0 all colour tables, 1-3 one). 0 or -UVAR_PARAMETER_CHECK_ERROR.
long InternalSetGamma(CScannerManagerScannerItem *item, const uint8_t *table, uint32_t size, int32_t bits,
                      int32_t filter, int32_t head);

namespace ops {

long SetParameter(CScannerManagerScannerItem &item, const SCANPARAMETER_VER200 *parameters);
long SetHWProcess(CScannerManagerScannerItem &item, const HWIMAGEPROCPARAMETER_VER200 *parameters, int32_t side);
long SetGamma(CScannerManagerScannerItem &item, const uint8_t *table, int32_t size, int32_t bits, int32_t filter,
              int32_t head);
long RequestImageInfo(CScannerManagerScannerItem &item, void **record);
long SensorStatus(CScannerManagerScannerItem &item, int64_t *sensor, uint8_t *data, int32_t itemType);
long ReleasePaper(CScannerManagerScannerItem &item, int64_t direction, int64_t pages, int64_t extraSetting);
long StartJobCall(CScannerManagerScannerItem &item);
long StopJobCall(CScannerManagerScannerItem &item, uint32_t controlId, uint32_t *handle);
long StartScanCall(CScannerManagerScannerItem &item, uint32_t controlId, uint32_t *handle, ImageBackFunc callback,
                   int64_t blockSize);
long StopScanCall(CScannerManagerScannerItem &item, int64_t cancel);

} // namespace ops
} // namespace zvlld
