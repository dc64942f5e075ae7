// ScanControlRules.h - the decisions of the scan-control calls that depend
// only on records: gamma table sizes and conversion, the flatbed-only test,
// open length, hardware-processing switches, the page's image type.
//
//   DeviceGammaTableSize     256 or 512 bytes per table
//   ConvertClientGammaTable  a client table to the device's table size
//   GammaTableOffset         where a head's filter table lies in the buffer
//   IsFlatbedOnly            inquiry device-type word test
//   IsOpenLength             whether the page length is unknown in advance
//   HwProcessOn, HwProcessMayDeform
//   ImageInfoScanMode        device image-type bit -> client scan mode
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zvlld/zvrecords.h"

namespace zvlld::ops {

// 512 for a device with 16-bit gamma (high nibble of inquiry byte 120 is 1),
// else 256.
uint32_t DeviceGammaTableSize(uint8_t inquiryByte120);

/*
 * ConvertClientGammaTable()
 *   Input:  table, size  the client's table
 *           T            the device's table size
 *   Output: out          T bytes: the table as it is when size == T;
 *                        otherwise built from the first T/2 client bytes
 *                        (a 16-bit device takes each byte v as 0, v)
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR for a null table or one shorter than T/2 bytes
 */
long ConvertClientGammaTable(const uint8_t *table, int32_t size, uint32_t T, std::vector<uint8_t> &out);

// Offset of (head 1 or 2, filter 0-3) in a buffer of two heads of
// bytesPerHead bytes holding four T-byte tables each.
inline uint32_t GammaTableOffset(int32_t head, int32_t filter, uint32_t T, uint32_t bytesPerHead)
{
    return static_cast<uint32_t>(head - 1) * bytesPerHead + static_cast<uint32_t>(filter) * T;
}

// The big-endian device-type word at inquiry bytes 54-55 has bit 0x80 and
// none of 0x40, 0x20, 0x10.
bool IsFlatbedOnly(std::span<const uint8_t> inquiry);

// True when CtrlMode bit 1 (fixed length) is clear, the transfer coding (top
// byte of ScanMode) is 1 to 7, or hardware processing may change the image.
bool IsOpenLength(const SCANPARAMETER_VER200 &scan, bool hwMayDeform);

bool HwProcessOn(const HWIMAGEPROCPARAMETER_VER200 &p);
bool HwProcessMayDeform(const HWIMAGEPROCPARAMETER_VER200 &p);

// 0x1 -> 0, 0x2 -> 1, 0x4 -> 5, gray bits -> 2, colour bits -> 4, 0x400 -> 6,
// 0x800 -> 7; false (mode 0) for any other value.
bool ImageInfoScanMode(uint32_t deviceBits, uint32_t *mode);

} // namespace zvlld::ops
