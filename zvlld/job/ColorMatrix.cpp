// ColorMatrix.cpp - colour matrix download (see ColorMatrix.h).

#include "job/ColorMatrix.h"

#include "io/IoObject.h"
#include "manager/CScannerManagerScannerItem.h"
#include "support/ByteOrder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zvlld {

// Packs sign, integer and fraction into separate bit fields, not two's complement. For -1.5 the
// parts are 0x1000, 1 << 10 and 500, giving 0x15F4.
uint16_t ColorMatrixCoefficient(double x)
{
    const double a = std::fabs(x);
    // NaN and infinity become 0 here, because converting them to an integer below would be
    // undefined.
    if (!std::isfinite(a))
        return 0;
    const double whole = std::floor(a);
    const auto integer = static_cast<uint32_t>(std::fmod(whole, 4.0)); // only its low two bits travel
    const auto thousandths = static_cast<uint32_t>((a - whole) * 1000.0);
    const uint32_t sign = x < 0 ? 0x1000u : 0u;
    return static_cast<uint16_t>(sign | (integer << 10) | std::min<uint32_t>(thousandths, 999));
}

uint16_t ConvertDoubleToColorMatrixWord(double x)
{
    // The result is for copying to the device as it lies in memory. On a little-endian host 1.0
    // (0x0400) reads back as 0x0004, so do no arithmetic on it.
    uint8_t bytes[2];
    writeBE16(bytes, ColorMatrixCoefficient(x));
    uint16_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

std::array<double, 9> ColorMatrixFor(const SCANPARAMETER_UNION &scan, const double weights[3])
{
    const double kr = weights[0], kg = weights[1], kb = weights[2];
    const uint32_t c = scan.ScanMode >> 24;
    // The rows come out as Y, (R - Y) / 1.402, (B - Y) / 1.772, so red difference precedes blue.
    // With weights summing to 1, both difference rows sum to 0 and gray input gives no chroma.
    if (c == 1 || c == 2)
        return {kr, kg, kb, (1 - kr) / 1.402, -kg / 1.402, -kb / 1.402, -kr / 1.772, -kg / 1.772, (1 - kb) / 1.772};
    // A colour mode keeps its colours whatever the transfer (raw or JPEG).
    if ((scan.ScanMode & 0xFFFFFF) == 4 || scan.ColorFilter != 0)
        return {1, 0, 0, 0, 1, 0, 0, 0, 1};
    return {kr, kg, kb, kr, kg, kb, kr, kg, kb};
}

bool DoSendYCCMatrix(CScannerManagerScannerItem *item)
{
    SCANPARAMETER_UNION scan{};
    item->pScanner->GetNewScanParameter(&scan);
    const std::array<double, 9> m = ColorMatrixFor(scan, item->ImageSettings.LuminanceWeights);
    uint8_t block[kColorMatrixBlockSize];
    // Uses the host-order coefficient, since writeBE16 already orders the bytes.
    for (size_t i = 0; i < m.size(); ++i)
        writeBE16(&block[2 * i], ColorMatrixCoefficient(m[i]));
    return item->pIoObject->Send(block, sizeof block, kColorMatrixDataType);
}

} // namespace zvlld
