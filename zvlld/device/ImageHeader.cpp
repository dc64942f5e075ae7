// ImageHeader.cpp - device image-type bits and the image header record.

#include "device/ImageHeader.h"

#include "support/ByteOrder.h"

#include "zvlld/zvstatus.h"

#include <cstring>

namespace zvlld {

uint32_t DeviceImageModeBit(uint32_t imageMode, uint8_t bitsPerPixel)
{
    switch (imageMode) {
    case 0:
    case 3: return 0x1;
    case 1: return 0x2;
    case 5: return 0x4;
    case 2: return bitsPerPixel == 4 ? 0x8 : bitsPerPixel == 8 ? 0x10 : bitsPerPixel == 16 ? 0x20 : 0;
    case 4:
        switch (bitsPerPixel) {
        case 8: return 0x40;
        case 24: return 0x80;
        case 32: return 0x100;
        case 48: return 0x200;
        default: return 0;
        }
    default: return 0;
    }
}

long BuildImageHeader(const SENDIMAGEINFORMATION_VER200 &info, std::span<uint8_t, kImageHeaderSize> out)
{
    // The device takes the size as a 32-bit word: bits x width / 8 (rounded
    // down) x height. A size past 32 bits would wrap into a wrong but
    // plausible number, so it is refused.
    const uint64_t lineBytes = uint64_t{info.BitsPerPixel} * info.ImageWidth / 8;
    const uint64_t size = lineBytes * info.ImageHeight;
    if (size > UINT32_MAX)
        return -UVAR_PARAMETER_CHECK_ERROR;
    std::memset(out.data(), 0, out.size());
    out[2] = 100;
    out[3] = kImageHeaderSize;
    writeBE32(&out[4], DeviceImageModeBit(info.ImageMode, info.BitsPerPixel));
    writeBE32(&out[8], info.ImageWidth);
    writeBE32(&out[12], info.ImageHeight);
    writeBE32(&out[16], static_cast<uint32_t>(size));
    return UVAR_SUCCESS;
}

} // namespace zvlld
