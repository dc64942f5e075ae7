/*
 * byte_order.h - the one place where multi-byte values are written and read
 * in a fixed byte order: JPEG stream values (big-endian), TIFF values read
 * in the order of their header's mark, and the little-endian TIFF output.
 * The frame and the JPEG component (which the driver compiles in as well)
 * both use it; it needs nothing but <cstdint>.
 */
#ifndef LUMIVEX_FRAME_BYTE_ORDER_H
#define LUMIVEX_FRAME_BYTE_ORDER_H

#include <cstdint>

// ---- Big-endian: JPEG markers, segment lengths and stream words ----

inline uint16_t jpgGetWord(const uint8_t *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

inline void jpgPutWord(uint8_t *p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}

inline void jpgPutDWord(uint8_t *p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

// 64 bits starting at p, first byte most significant.
inline uint64_t jpgGetStreamQWord(const uint8_t *p)
{
    return (uint64_t{p[0]} << 56) | (uint64_t{p[1]} << 48) | (uint64_t{p[2]} << 40) | (uint64_t{p[3]} << 32) |
           (uint64_t{p[4]} << 24) | (uint64_t{p[5]} << 16) | (uint64_t{p[6]} << 8) | uint64_t{p[7]};
}

// ---- TIFF: either order on reading (EXIF), little-endian on writing ----

inline uint16_t jpgGetTiffWord(const uint8_t *p, bool bigEndian)
{
    return bigEndian ? static_cast<uint16_t>((p[0] << 8) | p[1]) : static_cast<uint16_t>((p[1] << 8) | p[0]);
}

inline uint32_t jpgGetTiffDWord(const uint8_t *p, bool bigEndian)
{
    return bigEndian ? (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]
                     : (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

namespace lv {

inline void putLE16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void putLE32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace lv

#endif /* LUMIVEX_FRAME_BYTE_ORDER_H */
