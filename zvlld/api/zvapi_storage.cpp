// zvapi_storage.cpp - the scanner's internal storage: ZVInternalStorage.
#include "api/ApiFrame.h"

#include "manager/CScannerManagerScannerItem.h"
#include "ops/StorageOperations.h"

#include "zvlld/zvapi.h"

using namespace zvlld;

/*
 * ZVInternalStorage()
 *   Input:  function  1 list (read *size bytes), 2 read a u32 into data,
 *                     3 read *size raw bytes, 4 and 6 send the first 256
 *                     bytes of data, 5 send the storage command
 *           size      the byte count of functions 1 and 3; for 2, 4 and 6,
 *                     when given, the caller's buffer, which must hold 4 or
 *                     256 bytes
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR for a function the storage lacks or a buffer that does
 *           not hold the function's bytes; -UVAR_NOT_FOUND_SCANNER without a device or a
 *           storage; else the device's status
 *   Notes:
 *     (1) The list comes back with its header as u16 version x 100 and a
 *         u32 total length, and every number of every whole entry inside
 *         *size bytes in host order.
 */
ZVAPI ZVSTATUS ZVInternalStorage(uint32_t /*controlId*/, uint32_t *handle, uint32_t function, uint8_t *data,
                                 uint32_t *size)
{
    return RunDeviceCall("ZVInternalStorage", handle, [&](CScannerManagerScannerItem &item) -> int64_t {
        return ops::InternalStorage(item, function, data, size);
    });
}
