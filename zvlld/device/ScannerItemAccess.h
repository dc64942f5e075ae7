// ScannerItemAccess.h - what the model layer reads of the scanner manager:
// an item's model object, its YCC weighting values, its ability record and
// the control ID.
//
// The item belongs to the manager; the model only reads these values. They
// are declared here and defined by the manager (manager/ScannerItemAccess.cpp),
// so the model layer never includes the manager.
#pragma once

#include "io/DriverContext.h"

#include "zvlld/zvability.h"

#include <cstdint>

namespace zvlld {

class CScanner;
struct CScannerManagerScannerItem;

struct YccWeights {
    double r;
    double g;
    double b;
};

// The item's model object; null for a null item or an item without one.
CScanner *ItemScanner(CScannerManagerScannerItem *item);

// The item's three YCC weighting values; 0 for a null item (no session).
YccWeights ItemYccWeights(const CScannerManagerScannerItem *item);

/*
 * Inquiry2ToScannerDeviceAbility200()
 *   The ability record of a scanner item: its model object, the port texts of
 *   its I/O object, and the process-wide client buffer registry.
 *   Return: 0, -UVAR_ALLOCATE_MEMORY_FAILED, or -UVAR_PARAMETER_CHECK_ERROR for an item without model or I/O object
 */
int32_t Inquiry2ToScannerDeviceAbility200(CScannerManagerScannerItem *item, DEVICEABILITY_VER200 **record);

} // namespace zvlld
