// NvmOperations.h - the exported NVRAM calls' work on one scanner item
// (the device steps they run: device/NvmAccess.h).
//
//   ReadNvmData, WriteNvmData,        the exported calls' work on one item,
//   TestNvmData, InitializeNvmData    each in a device section of its own
#pragma once

#include <cstdint>

namespace zvlld {

struct CScannerManagerScannerItem;

namespace ops {

// The work of ZVReadNVMData, ZVWriteNVMData, ZVTestNVM and ZVInitializeNVM:
// a device section, the capability of inquiry byte 89 the request needs,
// then the step above. A device-level failure is the item's last status too.
long ReadNvmData(CScannerManagerScannerItem &item, void **data, int64_t tag);
long WriteNvmData(CScannerManagerScannerItem &item, int64_t tag, int64_t type, void *data, int64_t writeToDevice);
long TestNvmData(CScannerManagerScannerItem &item);
long InitializeNvmData(CScannerManagerScannerItem &item, const void *init);

} // namespace ops
} // namespace zvlld
