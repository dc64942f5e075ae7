// ItemNvm.h - the whole NVRAM record read for one scanner item.
#pragma once

#include <cstdint>

namespace zvlld {

struct CScannerManagerScannerItem;

/*
 * InternalReadNVMData_Full()
 *   Input:  item     the device; its I/O object does the reads
 *   Output: buffer   512 bytes: the record in the client layout
 *           version  100 or 200
 *           length   the record length the device reported
 *   Return: 0 or a status, which also becomes the item's last status
 */
long InternalReadNVMData_Full(CScannerManagerScannerItem *item, uint8_t *buffer, uint8_t *version, uint16_t *length);

} // namespace zvlld
