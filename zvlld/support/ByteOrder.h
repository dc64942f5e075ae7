// ByteOrder.h - reading and writing multi-byte values at explicit byte order.
//
// Device records are big-endian, client records little-endian; both are
// read and written here byte by byte, so no code ever reads an unaligned
// field through a cast pointer.
//
//   readBE16/24/32/64, writeBE16/24/32/64
//   readLE16/32/64,    writeLE16/32/64
//   swap16, swap32     (value byte swap)
//   DeviceToHostWORD/DWORD and their in-place pointer forms
#pragma once

#include <cstdint>

namespace zvlld {

inline uint16_t readBE16(const uint8_t *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t readBE24(const uint8_t *p) { return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | uint32_t{p[2]}; }
inline uint32_t readBE32(const uint8_t *p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
inline uint64_t readBE64(const uint8_t *p) { return (uint64_t{readBE32(p)} << 32) | readBE32(p + 4); }

inline void writeBE16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void writeBE24(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 16);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v);
}
inline void writeBE32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
inline void writeBE64(uint8_t *p, uint64_t v)
{
    writeBE32(p, static_cast<uint32_t>(v >> 32));
    writeBE32(p + 4, static_cast<uint32_t>(v));
}

inline uint16_t readLE16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t readLE32(const uint8_t *p)
{
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline uint64_t readLE64(const uint8_t *p) { return uint64_t{readLE32(p)} | (uint64_t{readLE32(p + 4)} << 32); }

inline void writeLE16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void writeLE32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
inline void writeLE64(uint8_t *p, uint64_t v)
{
    writeLE32(p, static_cast<uint32_t>(v));
    writeLE32(p + 4, static_cast<uint32_t>(v >> 32));
}

inline uint16_t swap16(uint16_t v) { return static_cast<uint16_t>((v << 8) | (v >> 8)); }
inline uint32_t swap32(uint32_t v) { return (v << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24); }

} // namespace zvlld

// The scanner sends numbers most significant byte first; these turn such a
// value, already loaded as a host integer, into host order (the driver only
// runs on little-endian hosts).
namespace zvlld {

inline uint16_t DeviceToHostWORD(uint16_t v) { return swap16(v); }
inline uint32_t DeviceToHostDWORD(uint32_t v) { return swap32(v); }

// In-place conversions of 2, 4 or 8 bytes at p.
inline void DeviceToHostWORDPtr(uint16_t *p)
{
    uint8_t *b = reinterpret_cast<uint8_t *>(p);
    writeLE16(b, readBE16(b));
}
inline void DeviceToHostDWORDPtr(uint32_t *p)
{
    uint8_t *b = reinterpret_cast<uint8_t *>(p);
    writeLE32(b, readBE32(b));
}
inline uint64_t DeviceToHostQWORDPtr(void *p)
{
    uint8_t *b = static_cast<uint8_t *>(p);
    const uint64_t v = readBE64(b);
    writeLE64(b, v);
    return v;
}

} // namespace zvlld
