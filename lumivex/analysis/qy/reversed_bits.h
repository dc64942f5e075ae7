/*
 * reversed_bits.h - each byte with its bits in reverse order.
 *
 * Bilevel rows hold their first pixel in the top bit, vector masks in bit
 * 0; radix-2 transforms read their results in bit-reversed order.
 */
#ifndef LUMIVEX_ANALYSIS_QY_REVERSED_BITS_H
#define LUMIVEX_ANALYSIS_QY_REVERSED_BITS_H

#include <array>
#include <cstdint>

inline constexpr std::array<uint8_t, 256> QY_REVERSED_BITS = [] {
    std::array<uint8_t, 256> table{};
    for (uint32_t v = 0; v < 256; ++v)
        for (int b = 0; b < 8; ++b)
            table[v] |= uint8_t(((v >> b) & 1u) << (7 - b));
    return table;
}();

#endif /* LUMIVEX_ANALYSIS_QY_REVERSED_BITS_H */
