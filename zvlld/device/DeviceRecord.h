// DeviceRecord.h - headers of the small device records moved by the read and
// send commands, and the element sizes of the caller buffers that describe
// them.
//
// Every record the driver sends starts with two zero bytes and a version
// byte; the length that follows is one byte (short header), a big-endian
// u32 (long header) or a big-endian u16 (text records). Multi-byte values
// inside records are big-endian.
//
//   kShortHeaderSize, kLongHeaderSize, kTextHeaderSize
//   writeShortHeader, writeLongHeader, writeTextHeader, readLongTotal
//   ddsElementSize         element size of a DDS_DATA_TYPE code
//   beToHost16/32, hostToBe16/32   in-place conversions at a byte offset
//   convertPattern, patternLength  big-endian fields -> host by pattern
#pragma once

#include "support/ByteOrder.h"

#include <cstdint>
#include <cstring>

namespace zvlld {

inline constexpr uint32_t kShortHeaderSize = 4;
inline constexpr uint32_t kLongHeaderSize = 7;
inline constexpr uint32_t kTextHeaderSize = 5;

// bytes 0-1 zero, byte 2 the record version, byte 3 the total length
inline void writeShortHeader(uint8_t *record, uint8_t total, uint8_t version = 1)
{
    record[0] = 0;
    record[1] = 0;
    record[2] = version;
    record[3] = total;
}

// bytes 0-1 zero, byte 2 the record version, bytes 3-6 the total length
inline void writeLongHeader(uint8_t *record, uint32_t total, uint8_t version = 1)
{
    record[0] = 0;
    record[1] = 0;
    record[2] = version;
    writeBE32(record + 3, total);
}

// bytes 0-1 zero, byte 2 the text class, bytes 3-4 the total length
inline void writeTextHeader(uint8_t *record, uint8_t textClass, uint16_t total)
{
    record[0] = 0;
    record[1] = 0;
    record[2] = textClass;
    writeBE16(record + 3, total);
}

inline uint32_t readLongTotal(const uint8_t *record) { return readBE32(record + 3); }

// Element size of the caller's buffer by DDS_DATA_TYPE code; 0 for a code
// the driver does not know (the buffer then has no length).
inline uint32_t ddsElementSize(uint32_t type)
{
    switch (type) {
    case 2:
    case 6:
    case 9:
    case 10: return 1;
    case 3:
    case 7:
    case 11: return 2;
    case 4:
    case 8:
    case 12:
    case 14: return 4;
    case 5:
    case 13:
    case 15: return 8;
    default: return 0;
    }
}

// In-place conversions between the device's big-endian and host order of
// one field at `p`. memcpy keeps them free of unaligned access.
inline void beToHost16(uint8_t *p)
{
    const uint16_t v = readBE16(p);
    std::memcpy(p, &v, sizeof v);
}
inline void beToHost32(uint8_t *p)
{
    const uint32_t v = readBE32(p);
    std::memcpy(p, &v, sizeof v);
}
inline void hostToBe16(uint8_t *p)
{
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    writeBE16(p, v);
}
inline void hostToBe32(uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    writeBE32(p, v);
}
inline uint16_t loadHost16(const uint8_t *p)
{
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline uint32_t loadHost32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void storeHost16(uint8_t *p, uint16_t v) { std::memcpy(p, &v, sizeof v); }
inline void storeHost32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

// Converts the fields named by `pattern` at `p` from big-endian to host
// order; returns the bytes the pattern covers.
uint32_t convertPattern(uint8_t *p, const char *pattern);
uint32_t patternLength(const char *pattern);

} // namespace zvlld
