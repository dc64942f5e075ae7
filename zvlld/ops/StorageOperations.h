// StorageOperations.h - the work of ZVInternalStorage on one scanner item:
// the storage's abilities from the extended inquiry table, the caller's
// buffer against the function's bytes, then one command in a device section.
#pragma once

#include <cstdint>

namespace zvlld {

struct CScannerManagerScannerItem;

namespace ops {

// 0 or a status as ZVInternalStorage returns it.
long InternalStorage(CScannerManagerScannerItem &item, uint32_t function, uint8_t *data, uint32_t *size);

} // namespace ops
} // namespace zvlld
