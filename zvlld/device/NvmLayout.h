// NvmLayout.h - the scanner's NVRAM records in both versions.
//
// The client records NVMDATA_VER100 (132 bytes) and NVMDATA_VER200 (262
// bytes) share their fields; version 200 widens Size to 16 bits, so every
// later field sits one byte further on, and it adds the fields of the larger
// NVRAM. The device sends the same layout with big-endian fields, version
// byte 1 or 2, and writes take a record with a DTQ word behind the header.
//
//   NvmField, nvmFields(cls)          the field table of a class, in order
//   nvmLayoutSize(cls)                132 or 262
//   convertNvmDeviceToClient          device record -> client record, in place
//   buildNvmWriteRecord               client record -> device write record
//   NvmTag, nvmTag(tag)               the per-tag table (tags 1-22)
//   nvmWriteWidth(type)               bytes of a tag write by its type code
#pragma once

#include <cstdint>
#include <span>

#include <zvlld/zvoprecords.h>

namespace zvlld {

inline constexpr uint32_t kNvmReadBufferSize = 512;
inline constexpr uint32_t kNvmDeviceHeaderSize = 5;
inline constexpr uint16_t kNvmWriteDtq = 20;
inline constexpr uint16_t kNvmReadDataType = 0x0069;
inline constexpr uint16_t kNvmWriteDataType = 0x0085;

// One field of a client record. width 1, 2 or 4 is a number (2 and 4 are
// converted between byte orders); a larger width is a byte string.
// `signedLog` marks the edge offsets, which the log prints signed.
struct NvmField {
    const char *label; // as written to the log: "NVMData.<label> = ..."
    uint16_t offset;
    uint16_t width;
    bool signedLog;
};

// The field table of an NVRAM class (1 or 2) in record order; empty for any
// other class.
std::span<const NvmField> nvmFields(int nvmClass);

// 132 for class 1, 262 for class 2, 0 otherwise.
uint32_t nvmLayoutSize(int nvmClass);

// Converts a device NVRAM record of the class (its first `length` bytes lie
// in `record`, which holds at least nvmLayoutSize bytes) to the client
// layout in place: every u16 and u32 to host order and the version byte to
// 100 or 200.
void convertNvmDeviceToClient(uint8_t *record, int nvmClass);

// Device write record of the class from a client record of the same class:
// header rebuilt (CtrlID big-endian, version byte, total length), DTQ word
// behind it, the client's fields from PadScanCount on in big-endian order.
// `out` receives 134 (class 1) or 263 (class 2) bytes; returns that length,
// 0 for another class.
uint32_t buildNvmWriteRecord(const uint8_t *client, int nvmClass, uint16_t dtq, std::span<uint8_t, 263> out);

// Per-tag NVRAM values (tags 1-22).
enum class NvmConvert : uint8_t {
    None,
    U16,
    U32,
    Date
};
struct NvmTag {
    uint8_t tag;
    uint16_t dataType;  // read and write command data type
    uint8_t readLength; // R: bytes read from the device
    uint8_t width;      // V: value width
    NvmConvert convert;
    bool class2Only;
};

// The entry of a tag 1-22, or null.
const NvmTag *nvmTag(long tag);

// Bytes written by a tag write of type code 1-6; 0 for another code.
uint32_t nvmWriteWidth(long type);

// Converts a tag value in place between big-endian and host order (the
// conversion is its own inverse only in the sense that it swaps fields).
void nvmTagValueToHost(const NvmTag &entry, uint8_t *value);
void nvmTagValueToDevice(const NvmTag &entry, uint8_t *value);

} // namespace zvlld
