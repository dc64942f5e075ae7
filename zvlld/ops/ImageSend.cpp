// ImageSend.cpp - the collection of the image the client sends.

#include "ops/ImageSend.h"

#include "device/ImageHeader.h"
#include "io/IoObject.h"
#include "manager/CScannerManagerScannerItem.h"
#include "ops/DeviceSection.h"
#include "support/Dbg.h"
#include "support/ZVObj.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

namespace zvlld::ops {

namespace {
// Keeps the image a client sends in memory on the scanner item and, as a separate job, reads raw
// data from the device. The header made from the client's record, the growing data buffer with its
// length, and the read-back flag are all held in item.SendImage. StartSend empties the buffer
// before a new image and each SendImageData call then appends one block. Header and data are set
// independently, so StartSend leaves the header as it was. Only ReadUltrasonicRawData opens a
// device section.
constexpr uint16_t kUltrasonicDataType = 0x009C;
constexpr uint32_t kMaxImageMode = 5;
} // namespace

long SendImageInfo(CScannerManagerScannerItem &item, const void *info)
{
    if (info == nullptr)
        return -UVAR_PARAMETER_CHECK_ERROR;
    SENDIMAGEINFORMATION_VER200 record;
    // The full record is copied before a field is checked, so info must point to at least sizeof
    // record readable bytes, whatever its Size says.
    std::memcpy(&record, info, sizeof record);
    DbgPrintf(1, "======= User Send Image Info version = %i =======", record.Version);
    // The dump is capped at sizeof record, so a larger Size cannot carry it past the structure.
    DbgDump(1, info, std::min<std::size_t>(record.Size, sizeof record));
    if (record.Version != ZV_RECORD_VERSION) {
        DbgPrintf(1, "Not support version = %d", record.Version);
        return -UVAR_PARAMETER_CHECK_ERROR;
    }
    DbgPrintf(1, "======= Union version = %i =======", record.Version);
    DbgPrintf(1, "AP.ImageInfo.Size         = %i", record.Size);
    DbgPrintf(1, "AP.ImageInfo.ImageMode    = %i", static_cast<int>(record.ImageMode));
    DbgPrintf(1, "AP.ImageInfo.ImageWidth   = %i", static_cast<int>(record.ImageWidth));
    DbgPrintf(1, "AP.ImageInfo.ImageHeight  = %i", static_cast<int>(record.ImageHeight));
    DbgPrintf(1, "AP.ImageInfo.BitsPerPixel = %i", record.BitsPerPixel);
    if (record.ImageMode > kMaxImageMode) {
        DbgPrintf(1, " APParam.ImageMode %d is not support.", static_cast<int>(record.ImageMode));
        return -UVAR_PARAMETER_CHECK_ERROR;
    }
    // Built in a local array and copied to the item only on success, so a refused record leaves
    // the previous header in place.
    std::array<uint8_t, kImageHeaderSize> header{};
    if (BuildImageHeader(record, header) != UVAR_SUCCESS)
        return -UVAR_PARAMETER_CHECK_ERROR;
    std::memcpy(item.SendImage.Header, header.data(), header.size());
    return UVAR_SUCCESS;
}

long StartSend(CScannerManagerScannerItem &item)
{
    item.SendImage.pBuffer.reset();
    item.SendImage.dwLength = 0;
    return UVAR_SUCCESS;
}

long SendImageData(CScannerManagerScannerItem &item, const void *data, uint32_t size)
{
    DbgPrintf(1, "  size = %d", static_cast<int>(size));
    if (size == 0)
        return UVAR_SUCCESS;
    // Subtracting keeps the test itself from wrapping: with 0xFFFFFFF0 bytes held only 0x0F more
    // fit, so a block of 0x10 is refused.
    if (data == nullptr || size > UINT32_MAX - item.SendImage.dwLength)
        return -UVAR_PARAMETER_CHECK_ERROR;
    const uint32_t total = item.SendImage.dwLength + size;
    // A new block of the exact total is filled before it replaces the old one, so a failed
    // allocation leaves buffer and length untouched. With 100 bytes held and 50 arriving, it has
    // 150 bytes and the new data starts at offset 100.
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[total]);
    if (!grown)
        return -UVAR_ALLOCATE_MEMORY_FAILED;
    // After StartSend the buffer pointer is null, and memcpy must not be given a null source even
    // for zero bytes.
    if (item.SendImage.dwLength != 0)
        std::memcpy(grown.get(), item.SendImage.pBuffer.get(), item.SendImage.dwLength);
    std::memcpy(grown.get() + item.SendImage.dwLength, data, size);
    item.SendImage.pBuffer = std::move(grown);
    item.SendImage.dwLength = total;
    return UVAR_SUCCESS;
}

long SetReadBackMode(CScannerManagerScannerItem &item, bool on)
{
    item.SendImage.bReadBackMode = on ? 1 : 0;
    return UVAR_SUCCESS;
}

long ReadUltrasonicRawData(CScannerManagerScannerItem &item, void *buffer, uint32_t length)
{
    if (buffer == nullptr && length != 0)
        return -UVAR_PARAMETER_CHECK_ERROR;
    // Cleared before the section is opened, so the caller finds zeros and not old content when
    // Open fails.
    if (length != 0)
        std::memset(buffer, 0, length);
    long rc = UVAR_SUCCESS;
    DeviceSection section(item);
    if (!section.Open(&rc))
        return rc;
    if (!item.pIoObject->Read(static_cast<uint8_t *>(buffer), length, kUltrasonicDataType))
        return FailFromIo(item);
    return UVAR_SUCCESS;
}

} // namespace zvlld::ops
