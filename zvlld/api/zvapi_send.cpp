// zvapi_send.cpp - images sent to the scanner's image-processing unit and
// read back: ZVSendImageInfo, ZVStartSend, ZVSendImageData, ZVStopSend,
// ZVStartRead, ZVStopRead, and ZVReadUltraSonicRawData.
#include "api/ApiFrame.h"

#include "manager/CScannerManagerScannerItem.h"
#include "ops/ImageSend.h"

#include "zvlld/zvapi.h"

using namespace zvlld;

/*
 * ZVSendImageInfo()
 *   Input:  info  40-byte send-image information, version 200, mode 0-5
 *   Builds the 36-byte image header the job sends before the image.
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR for a null record, another version, a mode above 5 or
 *           an image whose size does not fit 32 bits (the previous header
 *           stays); -UVAR_NOT_FOUND_SCANNER
 */
ZVAPI ZVSTATUS ZVSendImageInfo(uint32_t /*controlId*/, uint32_t *handle, void *info)
{
    return RunDeviceCall("ZVSendImageInfoHWProcess", handle,
                         [&](CScannerManagerScannerItem &item) -> int64_t { return ops::SendImageInfo(item, info); });
}

// ZVStartSend() discards the data collected so far. Return: 0; -UVAR_NOT_FOUND_SCANNER.
ZVAPI ZVSTATUS ZVStartSend(uint32_t /*controlId*/, uint32_t *handle)
{
    return RunDeviceCall("ZVStartSend", handle,
                         [](CScannerManagerScannerItem &item) -> int64_t { return ops::StartSend(item); });
}

/*
 * ZVSendImageData()
 *   Input:  data, size  bytes appended to the data collected so far
 *   Return: 0 (size 0 changes nothing); -UVAR_PARAMETER_CHECK_ERROR for null data or a total past
 *           32 bits; -UVAR_ALLOCATE_MEMORY_FAILED when the larger buffer cannot be had (what was
 *           collected stays); -UVAR_NOT_FOUND_SCANNER
 */
ZVAPI ZVSTATUS ZVSendImageData(uint32_t /*controlId*/, uint32_t *handle, const void *data, uint32_t size)
{
    return RunDeviceCall("ZVSendImageData", handle, [&](CScannerManagerScannerItem &item) -> int64_t {
        return ops::SendImageData(item, data, size);
    });
}

// ZVStopSend() ends the collection; the data stay. Return: 0; -UVAR_NOT_FOUND_SCANNER.
ZVAPI ZVSTATUS ZVStopSend(uint32_t /*controlId*/, uint32_t *handle)
{
    return RunDeviceCall("ZVStopSend", handle, [](CScannerManagerScannerItem &) -> int64_t { return 0; });
}

/*
 * ZVStartRead()
 *   Reads the processed image back like a scanned page: the job that this
 *   call starts sends the header and the collected data first.
 *   Return: as ZVStartScan
 */
ZVAPI ZVSTATUS ZVStartRead(uint32_t controlId, uint32_t *handle, ImageBackFunc callback, int64_t blockSize)
{
    const int64_t found = RunDeviceCall("ZVStartRead", handle, [](CScannerManagerScannerItem &item) -> int64_t {
        return ops::SetReadBackMode(item, true);
    });
    if (found != 0)
        return found;
    return ZVStartScan(controlId, handle, callback, blockSize);
}

// ZVStopRead() ends the read-back page. Return: as ZVStopScan.
ZVAPI ZVSTATUS ZVStopRead(uint32_t controlId, uint32_t *handle)
{
    const int64_t result = ZVStopScan(controlId, handle, 0);
    RunDeviceCall("ZVStopRead", handle,
                  [](CScannerManagerScannerItem &item) -> int64_t { return ops::SetReadBackMode(item, false); });
    return result;
}

/*
 * ZVReadUltraSonicRawData()
 *   Output: buffer  length bytes of the ultrasonic sensor's raw data
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR for a null buffer; -UVAR_NOT_FOUND_SCANNER; else the device's status
 */
ZVAPI ZVSTATUS ZVReadUltraSonicRawData(uint32_t /*controlId*/, uint32_t *handle, void *buffer, uint32_t length)
{
    return RunDeviceCall("ZVReadUltraSonicRawData", handle, [&](CScannerManagerScannerItem &item) -> int64_t {
        return ops::ReadUltrasonicRawData(item, buffer, length);
    });
}
