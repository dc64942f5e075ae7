// GeneralTags.cpp - read and write tag tables and their record conversions.

#include "ops/GeneralTags.h"

#include "device/DeviceRecord.h"
#include "device/InquiryData.h"
#include "support/ByteOrder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include "support/ZVObj.h"

namespace zvlld::ops {
namespace {

// Holds the tables that describe each read and write tag, and the conversions between device
// records, which are big-endian, and the caller's host-order data. readTag and writeTag turn a tag
// into its row, gatesOpen tests the row's capability bits, and buildWriteRecord makes the complete
// record for a write row. The conversion functions work in place on buffers their caller has
// sized. Nothing here talks to the device or keeps state, so the results depend on the arguments
// and the constant tables alone.
constexpr Gate kNoGate{Gate::None, 0, 0};
// The byte index is narrowed to 8 bits, so it must stay below 256; index 256 would become 0 and
// test the wrong byte.
constexpr Gate inq(std::size_t byte, uint8_t bit) { return {Gate::Inquiry, static_cast<uint8_t>(byte), bit}; }
constexpr Gate eat(std::size_t byte, uint8_t bit) { return {Gate::Eat, static_cast<uint8_t>(byte), bit}; }

// The capability bits the tags need (device/InquiryData.h names them).
constexpr Gate kTuneHeadTail = inq(Inq::ScanLengthTuning, Inq::TuneHeadTail);
constexpr Gate kTuneLeftRight = inq(Inq::ScanLengthTuning, Inq::TuneLeftRight);
constexpr Gate kFlag80 = inq(Inq::Capability96, Inq::Cap96Flag80);
constexpr Gate kUltrasonic = inq(Inq::Capability96, Inq::Cap96Ultrasonic);
constexpr Gate kRecord9D = inq(Inq::Capability96, Inq::Cap96Record9D);
// Shared by read tags 25-27 and write tags 0x400B-0x400D and 0x4017, so a change here affects both
// directions.
constexpr Gate kTextEntries = inq(Inq::Capability96, Inq::Cap96TextEntries);
constexpr Gate kPairRecord = inq(Inq::Accessories, Inq::AccessoriesPairRecord);
constexpr Gate kRecordF0 = inq(Inq::Accessories, Inq::AccessoriesRecordF0);
constexpr Gate kImprinter = inq(Inq::Accessories, Inq::AccessoriesImprinterPort);
constexpr Gate kRecord8E = inq(Inq::Accessories, Inq::AccessoriesRecord8E);
// Read tags 29 and 30 need this bit together with kRecordF0, whereas write tag 0x4011 needs
// kRecordF0 alone.
constexpr Gate kRecordF0Too = inq(Inq::Capability120, Inq::Cap120RecordF0);
constexpr Gate kRecordD5 = inq(Inq::Capability120, Inq::Cap120RecordD5);
constexpr Gate kRecord9E = eat(Eat::Capability, Eat::CapRecord9E);
constexpr Gate kGroupedRecords = eat(Eat::Capability, Eat::CapGroupedRecords);

// Stands in for a tag outside the table. In the rows below, the numbers after the miss rule are
// data type, read length, result offset and pattern: tag 25 reads 20 bytes of 0x00E0 and converts
// from byte 4, and its pattern digits add up to the remaining 16.
constexpr ReadTag kNothingRead{0, ReadKind::Nothing, {kNoGate, kNoGate}, GateMiss::Nothing, 0, 0, 0, ""};

// Tags 1 to 38 in order; row i holds tag i + 1.
constexpr std::array<ReadTag, 38> kReadTags{{
    {1, ReadKind::Overscan, {kTuneHeadTail, kNoGate}, GateMiss::Zero, 0, 0, 0, "2"},
    {2, ReadKind::Overscan, {kTuneHeadTail, kNoGate}, GateMiss::Zero, 0, 0, 0, "2"},
    {3, ReadKind::Overscan, {kTuneHeadTail, kNoGate}, GateMiss::Zero, 0, 0, 0, "2"},
    {4, ReadKind::Overscan, {kTuneHeadTail, kNoGate}, GateMiss::Zero, 0, 0, 0, "2"},
    {5, ReadKind::Overscan, {kTuneLeftRight, kNoGate}, GateMiss::Zero, 0, 0, 0, "2"},
    {6, ReadKind::Overscan, {kTuneLeftRight, kNoGate}, GateMiss::Zero, 0, 0, 0, "2"},
    {7, ReadKind::Overscan, {kTuneLeftRight, kNoGate}, GateMiss::Zero, 0, 0, 0, "2"},
    {8, ReadKind::Overscan, {kTuneLeftRight, kNoGate}, GateMiss::Zero, 0, 0, 0, "2"},
    {9, ReadKind::JpegTable, {kNoGate, kNoGate}, GateMiss::Zero, 0, 0, 0, ""},
    {10, ReadKind::JpegTable, {kNoGate, kNoGate}, GateMiss::Zero, 0, 0, 0, ""},
    {11, ReadKind::JpegTable, {kNoGate, kNoGate}, GateMiss::Zero, 0, 0, 0, ""},
    {12, ReadKind::JpegTable, {kNoGate, kNoGate}, GateMiss::Zero, 0, 0, 0, ""},
    {13, ReadKind::JpegTable, {kNoGate, kNoGate}, GateMiss::Zero, 0, 0, 0, ""},
    {14, ReadKind::JpegTable, {kNoGate, kNoGate}, GateMiss::Zero, 0, 0, 0, ""},
    {15, ReadKind::JpegTable, {kNoGate, kNoGate}, GateMiss::Zero, 0, 0, 0, ""},
    {16, ReadKind::JpegTable, {kNoGate, kNoGate}, GateMiss::Zero, 0, 0, 0, ""},
    {17, ReadKind::JpegTable, {kNoGate, kNoGate}, GateMiss::Zero, 0, 0, 0, ""},
    {18, ReadKind::JpegTable, {kNoGate, kNoGate}, GateMiss::Zero, 0, 0, 0, ""},
    {19, ReadKind::Nothing, {kNoGate, kNoGate}, GateMiss::Nothing, 0, 0, 0, ""},
    {20, ReadKind::InquiryBit, {kFlag80, kNoGate}, GateMiss::Zero, 0, 0, 0, "1"},
    {21, ReadKind::InquiryBit, {kUltrasonic, kNoGate}, GateMiss::Zero, 0, 0, 0, "1"},
    {22, ReadKind::Device, {kUltrasonic, kNoGate}, GateMiss::Zero, 0x009D, 7, 4, "2"},
    {23, ReadKind::InquiryBit, {kRecord9D, kNoGate}, GateMiss::Zero, 0, 0, 0, "1"},
    {24, ReadKind::Device, {kRecord9D, kNoGate}, GateMiss::Zero, 0x009D, 7, 6, "1"},
    {25, ReadKind::Device, {kTextEntries, kNoGate}, GateMiss::Nothing, 0x00E0, 20, 4, "421111111111"},
    {26, ReadKind::TextEntry, {kTextEntries, kNoGate}, GateMiss::Nothing, 0x00E1, 265, 5, ""},
    {27, ReadKind::TextEntries, {kTextEntries, kNoGate}, GateMiss::Nothing, 0x00E2, 0, 7, ""},
    {28, ReadKind::LongPage, {kNoGate, kNoGate}, GateMiss::Zero, 0, 0, 0, ""},
    {29, ReadKind::TotalMinus7, {kRecordF0, kRecordF0Too}, GateMiss::Fail, 0x00F0, 7, 0, "4"},
    {30, ReadKind::Tag30, {kRecordF0, kRecordF0Too}, GateMiss::Fail, 0x00F0, 0, 7, ""},
    {31, ReadKind::Device, {kRecordD5, kNoGate}, GateMiss::Fail, 0x00D5, 32, 4, "22222222222222"},
    {32, ReadKind::Device, {kImprinter, kNoGate}, GateMiss::Fail, 0x020F, 9, 7, "11"},
    {33, ReadKind::Nothing, {kNoGate, kNoGate}, GateMiss::Nothing, 0, 0, 0, ""},
    {34, ReadKind::Device, {kImprinter, kNoGate}, GateMiss::Fail, 0x0210, 11, 7, "4"},
    {35, ReadKind::Device, {kRecord9E, kNoGate}, GateMiss::Fail, 0x009E, 8, 4, "1111"},
    {36, ReadKind::Device, {kGroupedRecords, kNoGate}, GateMiss::Fail, 0x008D, 8, 4, "1111"},
    {37, ReadKind::TotalMinus7, {kGroupedRecords, kNoGate}, GateMiss::Fail, 0x008E, 8, 0, "4"},
    {38, ReadKind::Grouped, {kGroupedRecords, kNoGate}, GateMiss::Fail, 0x008E, 8, 7, ""},
}};

// Stands in for a tag outside the table. The number after the gates is the exact input length; 0
// means that the builder checks the length for that kind itself.
constexpr WriteTag kNothingWrite{0, WriteKind::Nothing, {kNoGate, kNoGate}, 0, 0};

// Tags 0x400B to 0x401A in order.
constexpr std::array<WriteTag, 16> kWriteTags{{
    {0x400B, WriteKind::Fixed16, {kTextEntries, kNoGate}, 16, 0x00E0},
    {0x400C, WriteKind::U16Short, {kTextEntries, kNoGate}, 2, 0x00E1},
    {0x400D, WriteKind::Text, {kTextEntries, kNoGate}, 260, 0x00E2},
    {0x400E, WriteKind::Pairs, {kPairRecord, kNoGate}, 0, 0x008C},
    {0x400F, WriteKind::Raw9, {kUltrasonic, kNoGate}, 9, 0x009C},
    {0x4010, WriteKind::Byte, {kRecord9D, kNoGate}, 1, 0x009D},
    {0x4011, WriteKind::Swap2Long, {kRecordF0, kNoGate}, 0, 0x00F0},
    {0x4012, WriteKind::RawShort, {kRecord8E, kNoGate}, 0, 0x008E},
    {0x4013, WriteKind::U16Short6, {kRecordD5, kNoGate}, 0, 0x00D5},
    // The reset's gate depends on its level and is checked by the operation.
    {0x4014, WriteKind::Reset, {kNoGate, kNoGate}, 0, 0x00FF},
    {0x4015, WriteKind::TwoBytesLong, {kImprinter, kNoGate}, 0, 0x020F},
    {0x4016, WriteKind::Four, {kRecord9E, kNoGate}, 0, 0x009E},
    {0x4017, WriteKind::Text507, {kTextEntries, kNoGate}, 507, 0x00E2},
    {0x4018, WriteKind::Four, {kGroupedRecords, kNoGate}, 0, 0x008D},
    {0x4019, WriteKind::Four, {kGroupedRecords, kNoGate}, 0, 0x008F},
    {0x401A, WriteKind::Grouped, {kGroupedRecords, kNoGate}, 0, 0x0090},
}};

// An index beyond the given table counts as a closed gate, so short inquiry data withholds a
// feature and is not read past its end.
bool gateOpen(const Gate &g, std::span<const uint8_t> inquiry, std::span<const uint8_t> eatTable)
{
    switch (g.source) {
    case Gate::None: return true;
    case Gate::Inquiry: return g.byte < inquiry.size() && (inquiry[g.byte] & g.bit) != 0;
    case Gate::Eat: return g.byte < eatTable.size() && (eatTable[g.byte] & g.bit) != 0;
    }
    return false;
}

// Text records of the write tags: class 1 holds one entry in 265 bytes,
// class 2 is a 512-byte record whose bytes 281-282 carry a big-endian word.
constexpr uint32_t kTextClass1Size = 265;
constexpr uint32_t kTextClass2Size = 512;
// This is 5 header bytes plus entry byte 276, which is why the 507-byte text form takes its word
// from input byte 276.
constexpr uint32_t kTextClass2WordOffset = 281;

} // namespace

// Both gates must be open. A row with one condition fills the second place with kNoGate, which is
// open for any device.
bool gatesOpen(const Gate (&gates)[2], std::span<const uint8_t> inquiry, std::span<const uint8_t> eatTable)
{
    return gateOpen(gates[0], inquiry, eatTable) && gateOpen(gates[1], inquiry, eatTable);
}

const ReadTag &readTag(uint32_t tag)
{
    if (tag < 1 || tag > kReadTags.size())
        return kNothingRead;
    // The row is found by position, so rows must stay in tag order without gaps: tag 22 is at
    // index 21. The reference is to constant data and stays valid.
    return kReadTags[tag - 1];
}

const WriteTag &writeTag(uint32_t tag)
{
    if (tag < 0x400B || tag > 0x401A)
        return kNothingWrite;
    // Tag 0x4014 gives index 9, the tenth row. Like the read table, this one must keep its order,
    // since the tag stored in the row is not compared.
    return kWriteTags[tag - 0x400B];
}

// Two neighbouring tags share one inquiry word: tags 1 and 2 use the first, 7 and 8 the fourth.
// The top two bits say which of the pair applies, and the low 14 bits hold a length that is scaled
// from base to optical resolution.
uint16_t overscanValue(std::span<const uint8_t> inquiry, uint32_t tag)
{
    if (tag < 1 || tag > 8 || inquiry.size() < Inq::OverscanValues + 2 * Inq::OverscanValueCount)
        return 0;
    const uint16_t w = readBE16(&inquiry[Inq::OverscanValues + 2 * ((tag - 1) / 2)]);
    const unsigned mode = w >> 14;
    const bool attach = (tag % 2) == 1;
    // Mode 1 applies to both tags of a pair, mode 0 to the odd tag only, and modes 2 and 3 to
    // neither. The word 0x0064 thus gives a value for tag 1 and 0 for tag 2.
    const bool applies = mode == 1 || (mode == 0 && attach);
    const uint32_t base = readBE16(&inquiry[Inq::BaseRes]);
    // A base resolution of zero gives 0 here, which also keeps the division below from dividing by
    // zero.
    if (!applies || base == 0)
        return 0;
    const uint32_t optical = readBE16(&inquiry[Inq::OpticalRes]);
    // A length of 100 with 600 optical and 300 base gives 200. The product of 14 and 16 bits fits
    // in 32, the division drops any fraction, and the result keeps its low 16 bits.
    return static_cast<uint16_t>((w & 0x3FFFu) * optical / base);
}

namespace {
// Converts the leading word of an entry and, when byte 2 is 1, the 16-bit text units from byte 6
// on. Other text is single bytes and stays as it is.
template <bool ToHost>
void convertTextEntry(uint8_t *entry)
{
    // The flag and length are read in the order the conversion leaves them
    // readable: both are single bytes, so the direction does not matter.
    const bool wide = entry[2] == 1;
    // Byte 3 is a length in bytes, so 10 gives 5 units and an odd 7 gives 3. The cap keeps the
    // loop inside the entry whatever length it states.
    const uint32_t units = std::min<uint32_t>(entry[3] / 2u, (kTextEntrySize - 6) / 2);
    if (ToHost)
        beToHost16(entry);
    else
        hostToBe16(entry);
    if (!wide)
        return;
    for (uint32_t i = 0; i < units; ++i) {
        if (ToHost)
            beToHost16(entry + 6 + 2 * i);
        else
            hostToBe16(entry + 6 + 2 * i);
    }
}
} // namespace

void textEntryToHost(uint8_t *entry) { convertTextEntry<true>(entry); }
void textEntryToDevice(uint8_t *entry) { convertTextEntry<false>(entry); }

// Follows a big-endian offset in the inquiry data to a count byte with 6-byte entries behind it.
// Returns the number of bytes written, or -1 when the table does not lie within the inquiry data.
long extractLongPageTable(std::span<const uint8_t> inquiry, std::span<uint8_t> out)
{
    if (inquiry.size() < 50)
        return -1;
    const uint32_t offset = readBE16(&inquiry[Inq::LongPageIndexOffset]);
    if (offset >= inquiry.size())
        return -1;
    const uint32_t count = inquiry[offset];
    const uint64_t tableBytes = 6ull * count;
    // The whole table must fit even when the output takes only part of it. Offset 200 with 3
    // entries needs 1 + 18 bytes, hence at least 219 bytes of inquiry data.
    if (offset + 1 + tableBytes > inquiry.size())
        return -1;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(tableBytes, out.size()));
    std::memcpy(out.data(), &inquiry[offset + 1], n);
    // Only the 32-bit value at bytes 2-5 of an entry changes order. If the output cuts an entry
    // short, its bytes are copied but not converted: 15 bytes hold two converted entries and 3 raw
    // bytes.
    for (uint32_t e = 0; e + 6 <= n; e += 6)
        beToHost32(out.data() + e + 2);
    return n;
}

// The record nests counts: a byte of groups, for each group a byte of subgroups, and for each
// subgroup a byte of pairs followed by two 32-bit values per pair. The bytes 1, 1, 2 and then 16
// value bytes make 19; with a length of 18 the result is false. Bytes left over after the last
// group are accepted and not changed.
bool convertGroupedRecord(uint8_t *record, uint32_t length, bool toHost)
{
    // First pass checks every count against the length, second converts, so
    // a bad record leaves the buffer untouched.
    if (length == 0)
        return true;
    for (int pass = 0; pass < 2; ++pass) {
        uint64_t at = 0;
        // The counts are single bytes and are never converted, so the second pass walks exactly
        // the path the first one checked, in either direction.
        const uint32_t groups = record[at++];
        for (uint32_t g = 0; g < groups; ++g) {
            if (at + 1 > length)
                return false;
            const uint32_t subgroups = record[at++];
            for (uint32_t s = 0; s < subgroups; ++s) {
                if (at + 1 > length)
                    return false;
                const uint32_t pairs = record[at++];
                if (at + 8ull * pairs > length)
                    return false;
                // The pass test in the loop condition keeps the first pass from touching any
                // value.
                for (uint32_t v = 0; pass == 1 && v < 2 * pairs; ++v) {
                    if (toHost)
                        beToHost32(record + at + 4 * v);
                    else
                        hostToBe32(record + at + 4 * v);
                }
                at += 8ull * pairs;
            }
        }
    }
    return true;
}

// The payload is one byte, two 32-bit values at bytes 1 and 5, then groups of 3 bytes from byte 9,
// each starting with a 16-bit word. A short payload has only those fields converted that fit
// completely.
void convertTag30Payload(uint8_t *payload, uint32_t count)
{
    if (count >= 5)
        beToHost32(payload + 1);
    if (count >= 9)
        beToHost32(payload + 5);
    // Must come before the subtraction below, which is unsigned: a count of 8 would otherwise wrap
    // to a huge number of groups.
    if (count < 9)
        return;
    // A count of 15 gives 2 groups, with words at bytes 9 and 12. One or two bytes left at the end
    // stay as they are.
    const uint32_t groups = (count - 9) / 3;
    for (uint32_t g = 0; g < groups; ++g)
        beToHost16(payload + 9 + 3 * g);
}

// Lays out header and payload in a fresh record and leaves the input unchanged. The record is
// meaningful only when 0 is returned, because some refusals come after it has been filled.
long buildWriteRecord(const WriteTag &row, std::span<const uint8_t> input, uint32_t count, std::vector<uint8_t> &record)
{
    const uint64_t L = input.size();
    // This is the only length check for Fixed16, U16Short, Text, Text507, Raw9 and Byte, which
    // then read their input directly. A row of these kinds must therefore keep its exact length
    // set.
    if (row.exactLength != 0 && L != row.exactLength)
        return -UVAR_PARAMETER_CHECK_ERROR;
    const uint8_t *in = input.data();
    switch (row.kind) {
    case WriteKind::Nothing: record.clear(); return 0;
    case WriteKind::Fixed16:
        record.assign(20, 0);
        writeShortHeader(record.data(), 20);
        std::memcpy(&record[4], in, 16);
        hostToBe32(&record[4]);
        return 0;
    case WriteKind::U16Short:
        record.assign(6, 0);
        writeShortHeader(record.data(), 6);
        writeBE16(&record[4], loadHost16(in));
        return 0;
    case WriteKind::Text: {
        uint16_t id = loadHost16(in);
        // The entry's id picks the record form: 4050 gives the 512-byte class 2 record with its
        // extra word set to 1, while 12 gives the 265-byte class 1 record.
        const bool class2 = id >= 4001 && id <= 4100;
        const uint32_t size = class2 ? kTextClass2Size : kTextClass1Size;
        record.assign(size, 0);
        writeTextHeader(record.data(), class2 ? 2 : 1, static_cast<uint16_t>(size));
        std::memcpy(&record[5], in, kTextEntrySize);
        textEntryToDevice(&record[5]);
        if (class2)
            writeBE16(&record[kTextClass2WordOffset], 1);
        return 0;
    }
    case WriteKind::Text507:
        record.assign(kTextClass2Size, 0);
        writeTextHeader(record.data(), 2, kTextClass2Size);
        std::memcpy(&record[5], in, 507);
        textEntryToDevice(&record[5]);
        // The copy above has already put this word in place, but in host order; it is written
        // again here with the high byte first.
        writeBE16(&record[kTextClass2WordOffset], loadHost16(in + 276));
        return 0;
    case WriteKind::Pairs: {
        if (L < 2)
            return -UVAR_PARAMETER_CHECK_ERROR;
        const uint32_t n = in[1];
        // Two pairs need 2 + 16 = 18 input bytes and make a record of 7 + 2 + 16 = 25. Input
        // beyond the stated pairs is ignored.
        if (L < 8ull * n + 2)
            return -UVAR_PARAMETER_CHECK_ERROR;
        const uint32_t total = 8 * n + 9;
        record.assign(total, 0);
        writeLongHeader(record.data(), total);
        record[7] = in[0];
        record[8] = static_cast<uint8_t>(n);
        for (uint32_t v = 0; v < 2 * n; ++v)
            writeBE32(&record[9 + 4 * v], loadHost32(in + 2 + 4 * v));
        return 0;
    }
    case WriteKind::Raw9:
        // The nine input bytes follow three leading bytes, which fills the 12 exactly; they are
        // copied without a change of byte order.
        record.assign(12, 0);
        record[2] = 1;
        std::memcpy(&record[3], in, 9);
        return 0;
    case WriteKind::Byte:
        record.assign(4, 0);
        record[2] = 1;
        record[3] = in[0];
        return 0;
    case WriteKind::Swap2Long: {
        // count input bytes behind a long header, the first u16 big-endian
        if (count < 2 || L < count || count > kMaxVariableRead)
            return -UVAR_PARAMETER_CHECK_ERROR;
        // The payload length is the count, not the byte length: a count of 10 makes a 17-byte
        // record even when the elements are wider than a byte.
        record.assign(count + 7, 0);
        writeLongHeader(record.data(), count + 7);
        std::memcpy(&record[7], in, count);
        hostToBe16(&record[7]);
        return 0;
    }
    case WriteKind::RawShort:
        // the short header's total is one byte: count + 4 must fit
        if (count > 251 || L < count)
            return -UVAR_PARAMETER_CHECK_ERROR;
        // The largest count, 251, gives a total of 255, the most a single byte can hold.
        record.assign(count + 4, 0);
        writeShortHeader(record.data(), static_cast<uint8_t>(count + 4));
        std::memcpy(&record[4], in, count);
        return 0;
    case WriteKind::U16Short6:
        // Takes the first two bytes and ignores any others, whereas U16Short is held to exactly
        // two by its row.
        if (L < 2)
            return -UVAR_PARAMETER_CHECK_ERROR;
        record.assign(6, 0);
        writeShortHeader(record.data(), 6);
        writeBE16(&record[4], loadHost16(in));
        return 0;
    case WriteKind::Reset:
        // GeneralSend relies on this minimum when it reads the reset level from the first input
        // byte.
        if (L < 8)
            return -UVAR_PARAMETER_CHECK_ERROR;
        record.assign(12, 0);
        writeShortHeader(record.data(), 12);
        std::memcpy(&record[4], in, 8);
        return 0;
    case WriteKind::TwoBytesLong:
        if (L < 2)
            return -UVAR_PARAMETER_CHECK_ERROR;
        record.assign(9, 0);
        writeLongHeader(record.data(), 9);
        record[7] = in[0];
        record[8] = in[1];
        return 0;
    case WriteKind::Four:
        // Tags 0x4016, 0x4018 and 0x4019 share this layout and differ in data type and gate. Extra
        // input bytes are ignored.
        if (L < 4)
            return -UVAR_PARAMETER_CHECK_ERROR;
        record.assign(8, 0);
        writeShortHeader(record.data(), 8);
        std::memcpy(&record[4], in, 4);
        return 0;
    case WriteKind::Grouped: {
        if (L > kMaxGroupedRecord)
            return -UVAR_PARAMETER_CHECK_ERROR;
        const uint32_t total = static_cast<uint32_t>(L) + 7;
        record.assign(total, 0);
        writeLongHeader(record.data(), total);
        std::memcpy(&record[7], in, L);
        // The conversion runs on the copy because the caller's data is read-only. Counts that
        // overrun the input refuse the write, so such a record is not sent.
        if (!convertGroupedRecord(&record[7], static_cast<uint32_t>(L), false))
            return -UVAR_PARAMETER_CHECK_ERROR;
        return 0;
    }
    }
    // Reached only by a kind without a case above, which is refused and not sent as an empty
    // record.
    return -UVAR_PARAMETER_CHECK_ERROR;
}

} // namespace zvlld::ops
