// ImageSend.h - the header of an image the client sends to the scanner's
// image-processing unit.
//
//   kImageHeaderSize, kImageHeaderDataType
//   DeviceImageModeBit     the device's image-type bit of mode and depth
//   BuildImageHeader       the 36-byte header record
//   SendImageInfo, StartSend, SendImageData, SetReadBackMode, ReadUltrasonicRawData
//                          the exported calls' work on one scanner item:
//                          0 or a status as the call returns it
#pragma once

#include <cstdint>
#include <span>

#include "zvlld/zvrecords.h"

namespace zvlld::ops {

inline constexpr uint32_t kImageHeaderSize = 36;
inline constexpr uint16_t kImageHeaderDataType = 0x009A;

// Lineart (0, 3) 0x1, halftone 0x2, error diffusion 0x4, gray 0x8/0x10/0x20
// for 4/8/16 bits, colour 0x40/0x80/0x100/0x200 for 8/24/32/48 bits; 0 for
// any other combination.
uint32_t DeviceImageModeBit(uint32_t imageMode, uint8_t bitsPerPixel);

/*
 * BuildImageHeader()
 *   Input:  info  the client's send-image information (mode 0-5)
 *   Output: out   bytes 0-1 zero, 2 = 100, 3 = 36, then big-endian mode bit,
 *                 width, height and size, 16 zero bytes
 *   Return: 0, or -UVAR_PARAMETER_CHECK_ERROR when the image size (bits x width / 8 x height) does
 *           not fit 32 bits
 */
long BuildImageHeader(const SENDIMAGEINFORMATION_VER200 &info, std::span<uint8_t, kImageHeaderSize> out);

} // namespace zvlld::ops

namespace zvlld {
struct CScannerManagerScannerItem;
} // namespace zvlld

namespace zvlld::ops {

// Checks the client's send-image information and keeps the header built from it.
long SendImageInfo(CScannerManagerScannerItem &item, const void *info);
// Discards the data collected so far.
long StartSend(CScannerManagerScannerItem &item);
// Appends to the collected data; what was collected stays on failure.
long SendImageData(CScannerManagerScannerItem &item, const void *data, uint32_t size);
// Marks the next page as the processed image read back (or not).
long SetReadBackMode(CScannerManagerScannerItem &item, bool on);
// Reads `length` bytes of the ultrasonic sensor's raw data in a device section.
long ReadUltrasonicRawData(CScannerManagerScannerItem &item, void *buffer, uint32_t length);

} // namespace zvlld::ops
