// ScanControlRules.cpp - record-only decisions of the scan-control calls.

#include "ops/ScanControlRules.h"
#include "device/InquiryData.h"

#include "support/ByteOrder.h"
#include "support/ZVObj.h"

#include <cstring>

namespace zvlld::ops {

// Answers questions for the scan control calls from plain values and records alone, with no device
// traffic and no shared state. The gamma size found here, 512 bytes when the upper half of the
// inquiry byte is 1 (0x1F) and 256 otherwise (0x20), is the kind of T that ConvertClientGammaTable
// fills.
uint32_t DeviceGammaTableSize(uint8_t inquiryByte120) { return (inquiryByte120 >> 4) == 1 ? 512 : 256; }

long ConvertClientGammaTable(const uint8_t *table, int32_t size, uint32_t T, std::vector<uint8_t> &out)
{
    if (table == nullptr || size < 0 || static_cast<uint32_t>(size) < T / 2)
        return -UVAR_PARAMETER_CHECK_ERROR;
    out.assign(T, 0);
    if (static_cast<uint32_t>(size) == T) {
        std::memcpy(out.data(), table, T);
    } else if (T == 512) {
        // Each client byte becomes the second byte of a pair: 0x80 at index 3 lands as 0x00, 0x80
        // at bytes 6 and 7.
        for (uint32_t i = 0; i < T / 2; ++i) {
            out[2 * i] = 0;
            out[2 * i + 1] = table[i];
        }
    } else {
        std::memcpy(out.data(), table, T / 2);
    }
    return UVAR_SUCCESS;
}

bool IsFlatbedOnly(std::span<const uint8_t> inquiry)
{
    // An answer too short to hold the device type counts as not flatbed-only.
    if (inquiry.size() < 56)
        return false;
    const uint16_t type = readBE16(&inquiry[Inq::DeviceType]);
    return (type & Inq::DeviceTypeFlatbed) && !(type & Inq::DeviceTypeFeederFront);
}

bool IsOpenLength(const SCANPARAMETER_VER200 &scan, bool hwMayDeform)
{
    // The top byte of ScanMode is the coding: 0x02000000 gives 2, which leaves the length open.
    const uint32_t coding = scan.ScanMode >> 24;
    return !(scan.CtrlMode & 0x2) || (coding >= 1 && coding <= 7) || hwMayDeform;
}

bool HwProcessOn(const HWIMAGEPROCPARAMETER_VER200 &p)
{
    // Margins and padding colours are left out, as they only qualify other settings.
    return p.AutoColor || p.BlurLevel || p.SharpenLevel || p.RemoveBG || p.BlankDetect || p.Hori_MagSwitch ||
           p.Ver_MagSwitch || p.WatermarkSwitch || p.ImageMode || p.AutoOrientation || p.CropDeskew || p.Rotate ||
           p.ImageWidthResize || p.ImageHeightResize || p.EraseVerticalLine || p.Descreen || p.ColorMatrix ||
           p.CropCarrierSheetMode;
}

bool HwProcessMayDeform(const HWIMAGEPROCPARAMETER_VER200 &p)
{
    return p.AutoColor || p.AutoOrientation || p.CropDeskew || p.Rotate || p.ImageWidthResize || p.ImageHeightResize;
}

bool ImageInfoScanMode(uint32_t deviceBits, uint32_t *mode)
{
    struct Row {
        uint32_t bits;
        uint32_t mode;
    };
    static constexpr Row kRows[] = {
        {0x1, 0},  {0x2, 1},  {0x4, 5},   {0x8, 2},   {0x10, 2},  {0x20, 2},
        {0x40, 4}, {0x80, 4}, {0x100, 4}, {0x200, 4}, {0x400, 6}, {0x800, 7},
    };
    // Only an exact match counts: 0x8 gives mode 2, but the combination 0x3 finds no row.
    for (const Row &r : kRows) {
        if (r.bits == deviceBits) {
            *mode = r.mode;
            return true;
        }
    }
    *mode = 0;
    return false;
}

} // namespace zvlld::ops
