// zvapi_send.cpp - images sent to the scanner's image-processing unit and
// read back: ZVSendImageInfo, ZVStartSend, ZVSendImageData, ZVStopSend,
// ZVStartRead, ZVStopRead, and ZVReadUltraSonicRawData.
#include "api/ApiFrame.h"

#include "io/IoObject.h"
#include "manager/CScannerManagerScannerItem.h"
#include "ops/ImageSend.h"
#include "support/Dbg.h"

#include "zvlld/zvapi.h"

#include <array>
#include <cstring>
#include <new>

using namespace zvlld;

namespace {
constexpr uint16_t kUltrasonicDataType = 0x009C;
constexpr uint32_t kMaxImageMode = 5;
} // namespace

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
    return RunDeviceCall("ZVSendImageInfoHWProcess", handle, [&](CScannerManagerScannerItem &item) -> int64_t {
        if (info == nullptr)
            FailCall(-UVAR_PARAMETER_CHECK_ERROR);
        SENDIMAGEINFORMATION_VER200 record;
        std::memcpy(&record, info, sizeof record);
        DbgPrintf(1, "======= User Send Image Info version = %i =======", record.Version);
        DbgDump(1, info, std::min<std::size_t>(record.Size, sizeof record));
        if (record.Version != ZV_RECORD_VERSION) {
            DbgPrintf(1, "Not support version = %d", record.Version);
            FailCall(-UVAR_PARAMETER_CHECK_ERROR);
        }
        DbgPrintf(1, "======= Union version = %i =======", record.Version);
        DbgPrintf(1, "AP.ImageInfo.Size         = %i", record.Size);
        DbgPrintf(1, "AP.ImageInfo.ImageMode    = %i", static_cast<int>(record.ImageMode));
        DbgPrintf(1, "AP.ImageInfo.ImageWidth   = %i", static_cast<int>(record.ImageWidth));
        DbgPrintf(1, "AP.ImageInfo.ImageHeight  = %i", static_cast<int>(record.ImageHeight));
        DbgPrintf(1, "AP.ImageInfo.BitsPerPixel = %i", record.BitsPerPixel);
        if (record.ImageMode > kMaxImageMode) {
            DbgPrintf(1, " APParam.ImageMode %d is not support.", static_cast<int>(record.ImageMode));
            FailCall(-UVAR_PARAMETER_CHECK_ERROR);
        }
        std::array<uint8_t, ops::kImageHeaderSize> header{};
        if (ops::BuildImageHeader(record, header) != UVAR_SUCCESS)
            FailCall(-UVAR_PARAMETER_CHECK_ERROR);
        std::memcpy(item.ImageHeader, header.data(), header.size());
        return 0;
    });
}

// ZVStartSend() discards the data collected so far. Return: 0; -UVAR_NOT_FOUND_SCANNER.
ZVAPI ZVSTATUS ZVStartSend(uint32_t /*controlId*/, uint32_t *handle)
{
    return RunDeviceCall("ZVStartSend", handle, [&](CScannerManagerScannerItem &item) -> int64_t {
        item.pSendBuffer.reset();
        item.dwSendLength = 0;
        return 0;
    });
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
        DbgPrintf(1, "  size = %d", static_cast<int>(size));
        if (size == 0)
            return 0;
        if (data == nullptr || size > UINT32_MAX - item.dwSendLength)
            FailCall(-UVAR_PARAMETER_CHECK_ERROR);
        const uint32_t total = item.dwSendLength + size;
        std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[total]);
        if (!grown)
            FailCall(-UVAR_ALLOCATE_MEMORY_FAILED);
        if (item.dwSendLength != 0)
            std::memcpy(grown.get(), item.pSendBuffer.get(), item.dwSendLength);
        std::memcpy(grown.get() + item.dwSendLength, data, size);
        item.pSendBuffer = std::move(grown);
        item.dwSendLength = total;
        return 0;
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
        item.bReadBackMode = 1;
        return 0;
    });
    if (found != 0)
        return found;
    return ZVStartScan(controlId, handle, callback, blockSize);
}

// ZVStopRead() ends the read-back page. Return: as ZVStopScan.
ZVAPI ZVSTATUS ZVStopRead(uint32_t controlId, uint32_t *handle)
{
    const int64_t result = ZVStopScan(controlId, handle, 0);
    RunDeviceCall("ZVStopRead", handle, [](CScannerManagerScannerItem &item) -> int64_t {
        item.bReadBackMode = 0;
        return 0;
    });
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
        if (buffer == nullptr && length != 0)
            FailCall(-UVAR_PARAMETER_CHECK_ERROR);
        if (length != 0)
            std::memset(buffer, 0, length);
        DeviceSection section(item);
        if (!item.pIoObject->Read(static_cast<uint8_t *>(buffer), length, kUltrasonicDataType))
            FailFromDevice(item, *item.pIoObject);
        return 0;
    });
}
