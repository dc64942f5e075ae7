// ImageHeader.h - the header record of an image sent to the scanner's
// image-processing unit, and the device's image-type bits.
//
// The client's send-image calls build it from the client's information; the
// scan job sends it ahead of a read-back page.
//
//   kImageHeaderSize, kImageHeaderDataType
//   DeviceImageModeBit     the device's image-type bit of mode and depth
//   BuildImageHeader       the 36-byte header record
#pragma once

#include <cstdint>
#include <span>

#include "zvlld/zvrecords.h"

namespace zvlld {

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

} // namespace zvlld
