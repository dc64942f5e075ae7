// zvapi_general.cpp - tagged device records and raw data:
// ZVGeneralOperation, ZVSendControlRawData, ZVReadRawData.
#include "api/ApiFrame.h"

#include "manager/CScannerManagerScannerItem.h"
#include "ops/GeneralOperation.h"

#include "zvlld/zvapi.h"
#include "zvlld/zvoprecords.h"

using namespace zvlld;

/*
 * ZVGeneralOperation()
 *   Input:  operation    1 read, 2 write
 *           tag          read tags 1-38, write tags 0x400B-0x401A (others
 *                        do nothing and succeed)
 *           type, count  the buffer: count elements of the type's size
 *   In/out: data         read: zeroed, then the tag's value (at most the
 *                        buffer's bytes); write: the tag's input
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR for another operation, a capability the device lacks,
 *           a buffer too short for the tag or a device record whose own
 *           lengths do not fit; -UVAR_ALLOCATE_MEMORY_FAILED; -UVAR_NOT_FOUND_SCANNER; -UVAR_SYSTEM_ERROR for a device
 * record that describes itself out of range; else the device's status
 */
ZVAPI ZVSTATUS ZVGeneralOperation(uint32_t controlId, uint32_t *handle, uint8_t operation, uint32_t tag,
                                  DDS_DATA_TYPE type, uint32_t count, void *data)
{
    return RunDeviceCall("ZVGeneralOperation", handle, [&](CScannerManagerScannerItem &item) -> int64_t {
        return ops::GeneralOperation(item, controlId, handle, operation, tag, static_cast<int32_t>(type), count, data);
    });
}

/*
 * ZVSendControlRawData()
 *   Input:  control  20-byte record; a version-200 record is kept for the
 *                    raw-data read
 *   Output: reply    the 36-byte reply record (skipped when null)
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR for a null control record; -UVAR_NOT_FOUND_SCANNER; else the device's
 *           status
 */
ZVAPI ZVSTATUS ZVSendControlRawData(uint32_t /*controlId*/, uint32_t *handle, const CONTROLRAWDATA_VER200 *control,
                                    CONTROLRAWDATARESULT_VER200 *reply)
{
    return RunDeviceCall("SendControlRawData", handle, [&](CScannerManagerScannerItem &item) -> int64_t {
        return ops::SendControlRawData(item, control, reply);
    });
}

/*
 * ZVReadRawData()
 *   Output: buffer  size bytes of raw image data; packed colour data are
 *                   rearranged to interleaved pixels in place
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR for a null buffer; -UVAR_NOT_FOUND_SCANNER; else the device's status
 */
ZVAPI ZVSTATUS ZVReadRawData(uint32_t /*controlId*/, uint32_t *handle, uint8_t *buffer, uint32_t size)
{
    return RunDeviceCall("ReadRawData", handle, [&](CScannerManagerScannerItem &item) -> int64_t {
        return ops::ReadRawData(item, buffer, size);
    });
}
