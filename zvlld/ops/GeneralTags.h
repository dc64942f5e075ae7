// GeneralTags.h - the tag tables of the general read and write operations and
// the record conversions they need.
//
// Read tags 1-38 produce small values from the inquiry record, the item's
// JPEG tables or one device record; write tags 0x400B-0x401A each send one
// device record. Both tables are data: a gate (inquiry or extended-table
// bit), what a closed gate means, the command and where the result lies.
//
//   Gate, gateOpen                 capability bits a tag needs
//   ReadTag, readTag(tag)          the read table
//   WriteTag, writeTag(tag)        the write table
//   overscanValue                  tags 1-8
//   textEntryToHost/ToDevice       the 260-byte text entry
//   extractLongPageTable           tag 28, bounded by the inquiry record
//   convertGroupedRecord           tag 38 / 0x401A nested pairs, bounded
//   convertTag30Payload            tag 30 groups, bounded
//   buildWriteRecord               the device record of a write tag
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zvlld::ops {

inline constexpr uint32_t kInquirySize = 1157;
inline constexpr uint32_t kEatSize = 8;
inline constexpr uint32_t kTextEntrySize = 260;
// Largest grouped record (tag 38) the driver accepts from the device, and
// largest payload a caller may ask of tags 27 and 30.
inline constexpr uint32_t kMaxGroupedRecord = 64 * 1024;
inline constexpr uint32_t kMaxVariableRead = 64 * 1024;

struct Gate {
    enum Source : uint8_t {
        None,
        Inquiry,
        Eat
    };
    Source source;
    uint8_t byte;
    uint8_t bit;
};

// True when every gate of the pair is open. `eat` is all zero when the
// device has no extended ability table.
bool gatesOpen(const Gate (&gates)[2], std::span<const uint8_t> inquiry, std::span<const uint8_t> eat);

enum class ReadKind : uint8_t {
    Nothing,     // succeeds, reads nothing
    Overscan,    // tags 1-8
    JpegTable,   // tags 9-18
    InquiryBit,  // tags 20, 21, 23
    Device,      // one fixed-size record, result by pattern
    TextEntry,   // tag 26
    TextEntries, // tag 27
    LongPage,    // tag 28
    TotalMinus7, // tags 29, 37
    Tag30,       // tag 30
    Grouped,     // tag 38
};
enum class GateMiss : uint8_t {
    Zero,
    Nothing,
    Fail
};

struct ReadTag {
    uint8_t tag;
    ReadKind kind;
    Gate gates[2];
    GateMiss miss;
    uint16_t dataType;
    uint16_t readLength;
    uint16_t resultOffset;
    // One character per result field: '1' a byte as stored, '2' a u16 and
    // '4' a u32 converted from big-endian.
    const char *pattern;
};

// Row for a read tag; tags 0, 19, 33 and above 38 give a Nothing row.
const ReadTag &readTag(uint32_t tag);

enum class WriteKind : uint8_t {
    Nothing,
    Fixed16,
    U16Short,
    Text,
    Pairs,
    Raw9,
    Byte,
    Swap2Long,
    RawShort,
    U16Short6,
    Reset,
    TwoBytesLong,
    Four,
    Text507,
    Grouped
};
struct WriteTag {
    uint16_t tag;
    WriteKind kind;
    Gate gates[2];
    uint32_t exactLength; // the caller's length must equal this (0: no rule)
    uint16_t dataType;
};

// Row for a write tag; tags outside 0x400B-0x401A give a Nothing row.
const WriteTag &writeTag(uint32_t tag);

// Overscan limit of tags 1-8 from the inquiry record; 0 for other tags, for
// a mode that does not apply, and when the base resolution word is 0.
uint16_t overscanValue(std::span<const uint8_t> inquiry, uint32_t tag);

// Text entry: ID u16 big-endian, flag byte 2, length byte 3, text from byte
// 6; with flag 1 the first length/2 text units are big-endian u16.
void textEntryToHost(uint8_t *entry);
void textEntryToDevice(uint8_t *entry);

// Copies the long-page table (6-byte entries, u32 to host order) into `out`,
// at most out.size() bytes; returns the bytes copied, or -1 when the table
// the inquiry points to does not lie inside the inquiry record.
long extractLongPageTable(std::span<const uint8_t> inquiry, std::span<uint8_t> out);

// Walks a grouped record (u8 groups; per group u8 subgroups; per subgroup u8
// pairs, then pairs of u32) of `length` bytes and converts every u32 from
// big-endian to host order (toHost) or back. False when a count runs past
// `length`; nothing is converted then.
bool convertGroupedRecord(uint8_t *record, uint32_t length, bool toHost);

// Tag 30 payload of `count` bytes: u8, u32, u32, then (count - 9) / 3 groups
// of u16 and u8; every complete field within `count` is converted.
void convertTag30Payload(uint8_t *payload, uint32_t count);

// Builds the device record of a write tag from the caller's `input`
// (length L = count x element size) and `count`. Returns 0 with the record
// in `record`, or -UVAR_PARAMETER_CHECK_ERROR when the input does not satisfy the tag's length
// rule (every byte the record takes must lie inside the input).
long buildWriteRecord(const WriteTag &row, std::span<const uint8_t> input, uint32_t count,
                      std::vector<uint8_t> &record);

} // namespace zvlld::ops
