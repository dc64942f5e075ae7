// ScannerItemAccess.h - the ability record of a scanner item.
#pragma once

#include "zvlld/zvability.h"

#include <cstdint>

namespace zvlld {

struct CScannerManagerScannerItem;

/*
 * Inquiry2ToScannerDeviceAbility200()
 *   The ability record of a scanner item: its model object, the port texts of
 *   its I/O object, and the process-wide client buffer registry.
 *   Return: 0, -UVAR_ALLOCATE_MEMORY_FAILED, or -UVAR_PARAMETER_CHECK_ERROR for an item without model or I/O object
 */
int32_t Inquiry2ToScannerDeviceAbility200(CScannerManagerScannerItem *item, DEVICEABILITY_VER200 **record);

} // namespace zvlld
