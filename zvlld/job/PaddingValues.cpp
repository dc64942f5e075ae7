// PaddingValues.cpp - padding colours (see PaddingValues.h).

#include "job/PaddingValues.h"

#include <algorithm>
#include <cstring>

namespace zvlld {

// Works out a six-byte padding colour, front side in bytes 0 to 2 and rear side in 3 to 5, and
// spreads one side's three bytes over the unfilled end of a page. The colour is either averaged
// from background samples or looked up in gamma tables; both ways give the same layout, so the
// fill works with either. No state is kept between calls. The averaging sets only the planes and
// sides it is given and leaves the other bytes alone, while the gamma lookup sets all six.
bool PaddingFromBackground(const uint8_t *front, const uint8_t *rear, uint32_t width, uint32_t planes,
                           uint8_t padding[6])
{
    if (width == 0)
        return false;
    const uint32_t first = width / 4;
    // Width 10 sums positions 2 to 7, six bytes; width 1 still sums one, so the divisor is never
    // 0.
    const uint32_t last = width - width / 4; // one past the last byte summed
    const uint8_t *sides[2] = {front, rear};
    for (int s = 0; s < 2; ++s) {
        if (sides[s] == nullptr)
            continue;
        // The cap of 3 keeps extra front planes out of the rear bytes.
        for (uint32_t p = 0; p < planes && p < 3; ++p) {
            const uint8_t *block = sides[s] + uint64_t{p} * width;
            uint64_t sum = 0;
            for (uint32_t i = first; i < last; ++i)
                sum += block[i];
            padding[3 * s + p] = static_cast<uint8_t>(std::min<uint64_t>(sum / (last - first), 255));
        }
    }
    return true;
}

void PaddingFromGamma(const uint8_t *tables, uint32_t size, uint32_t scanMode, uint8_t colorFilter, bool invertBilevel,
                      uint8_t padding[6])
{
    const uint32_t table = size / 4;
    const uint32_t level = table == 256 ? 220 : 440;
    auto at = [&](uint32_t t, uint32_t offset) -> uint32_t {
        return offset < table && tables != nullptr ? tables[t * table + offset] : 0xFF;
    };
    // The weights add up to 6, so equal channels keep their level; 100, 200 and 50 give 800 / 6 =
    // 133.
    const uint32_t v = colorFilter >= 1 && colorFilter <= 3 ? at(colorFilter, level)
                                                            : (at(1, level) + 3 * at(2, level) + 2 * at(3, level)) / 6;
    // Modes that set one byte, and unlisted modes, keep these zeros.
    std::memset(padding, 0, 3);
    switch (scanMode) {
    case 0:
    case 1:
    case 3:
    case 5: {
        // A level of 133 gives 0x00 and 100 gives 0xFF; invertBilevel swaps the two.
        bool black = v < 129;
        padding[0] = (black != invertBilevel) ? 0xFF : 0x00;
        break;
    }
    case 2: padding[0] = static_cast<uint8_t>(v); break;
    case 4:
        padding[0] = static_cast<uint8_t>(at(1, 220));
        padding[1] = static_cast<uint8_t>(at(2, 220));
        padding[2] = static_cast<uint8_t>(at(3, 220));
        break;
    case 6:
        padding[0] = static_cast<uint8_t>(v);
        padding[1] = padding[2] = 0x80;
        break;
    default: break;
    }
    std::memcpy(padding + 3, padding, 3);
}

void EOPPadding(uint8_t *buffer, uint32_t length, const uint8_t colour[3], uint32_t scanMode, uint32_t bitsPerPixel)
{
    if (scanMode == 2 && bitsPerPixel == 16) {
        std::memset(buffer, colour[0], length & ~1u);
    } else if (scanMode == 4 && bitsPerPixel == 24) {
        // The triple starts afresh at buffer[0], so the buffer must begin on a pixel boundary.
        for (uint32_t i = 0; i < length; ++i)
            buffer[i] = colour[i % 3];
    } else if (scanMode == 4 && bitsPerPixel == 48) {
        // For 20 bytes, 18 are filled: bytes 0 and 1 take colour[0], 2 and 3 colour[1], 4 and 5
        // colour[2].
        const uint32_t whole = length / 6 * 6;
        for (uint32_t i = 0; i < whole; ++i)
            buffer[i] = colour[(i % 6) / 2];
    } else {
        std::memset(buffer, colour[0], length);
    }
}

} // namespace zvlld
