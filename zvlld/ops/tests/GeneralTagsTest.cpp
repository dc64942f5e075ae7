// Tag tables of the general operations and their record conversions.

#include "device/DeviceRecord.h"
#include "ops/GeneralTags.h"
#include "support/ByteOrder.h"
#include "zvlld/zvstatus.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

using namespace zvlld;
using namespace zvlld::ops;

namespace {

// The three words drive the overscan result: word 80 holds the mode in its top two bits and the
// amount below them, word 58 multiplies and word 16 divides. The rest of the record is zero.
std::vector<uint8_t> inquiryWithOverscan(uint16_t word80, uint16_t w58, uint16_t w16)
{
    std::vector<uint8_t> inq(kInquirySize, 0);
    writeBE16(&inq[80], word80);
    writeBE16(&inq[58], w58);
    writeBE16(&inq[16], w16);
    return inq;
}

// The top bits are given as a number from 0 to 3 and shifted into place by the test, while the
// amount stays at 100 and the multiplier at 600. Only the mode, the divisor and the tag vary.
struct OverscanCase {
    uint16_t topBits;
    uint16_t base;
    uint32_t tag;
    uint16_t expected;
};

class Overscan : public testing::TestWithParam<OverscanCase> {};

TEST_P(Overscan, AppliesTheModeOfTheTopBits)
{
    const OverscanCase c = GetParam();
    // Mode 1 gives the word 0x4000 | 100, and 100 x 600 / 300 = 200. The mode bits have to be
    // masked off before the scaling, or they would be scaled along with the amount.
    auto inq = inquiryWithOverscan(static_cast<uint16_t>((c.topBits << 14) | 100), 600, c.base);
    EXPECT_EQ(overscanValue(inq, c.tag), c.expected);
}

// Mode 1 serves both tags of the pair, mode 0 only the odd tag, and mode 2 neither. Mode 3 is
// tried with tag 1 and gives 0.
INSTANTIATE_TEST_SUITE_P(HeadWord, Overscan,
                         testing::Values(OverscanCase{1, 300, 1, 200}, OverscanCase{1, 300, 2, 200},
                                         OverscanCase{0, 300, 1, 200}, OverscanCase{0, 300, 2, 0},
                                         OverscanCase{2, 300, 1, 0}, OverscanCase{2, 300, 2, 0},
                                         OverscanCase{3, 300, 1, 0},
                                         // a zero base resolution gives 0 instead of a division by zero
                                         OverscanCase{1, 0, 1, 0}, OverscanCase{1, 0, 2, 0}));

// Both resolutions are 300, so the amounts come back unscaled, and mode 01 lets both tags of a
// pair answer. Byte 91 stays zero here, which shows that overscanValue does not look at the gate:
// the caller has to check it first.
TEST(OverscanWords, EachTagPairReadsItsOwnWord)
{
    std::vector<uint8_t> inq(kInquirySize, 0);
    writeBE16(&inq[58], 300);
    writeBE16(&inq[16], 300);
    for (int i = 0; i < 4; ++i)
        writeBE16(&inq[80 + 2 * i], static_cast<uint16_t>(0x4000 | (10 * (i + 1))));
    // Tags 1 and 2 give 10, 3 and 4 give 20, 5 and 6 give 30, 7 and 8 give 40. The word offset is
    // therefore 80 + 2 x ((tag - 1) / 2).
    for (uint32_t tag = 1; tag <= 8; ++tag)
        EXPECT_EQ(overscanValue(inq, tag), 10 * ((tag + 1) / 2)) << tag;
}

// Only the first gate of a tag is described here, so the second gate of tags 29 and 30 is covered
// by a test of its own. A resultLength of 0 means that the length is not compared, as for the tags
// whose size depends on the buffer or on the record.
struct ReadRowCase {
    uint32_t tag;
    ReadKind kind;
    Gate::Source gateSource;
    uint8_t gateByte;
    uint8_t gateBit;
    GateMiss miss;
    uint16_t dataType;
    uint16_t readLength;
    uint16_t resultOffset;
    uint32_t resultLength;
};

class ReadTagRows : public testing::TestWithParam<ReadRowCase> {};

// The rows pin down the table that the general read works from, so a changed offset or gate shows
// up here before it shows up as a wrong value from a device.
TEST_P(ReadTagRows, RowMatches)
{
    const ReadRowCase c = GetParam();
    const ReadTag &r = readTag(c.tag);
    EXPECT_EQ(r.tag, c.tag);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.gates[0].source, c.gateSource);
    EXPECT_EQ(r.gates[0].byte, c.gateByte);
    EXPECT_EQ(r.gates[0].bit, c.gateBit);
    EXPECT_EQ(r.miss, c.miss);
    EXPECT_EQ(r.dataType, c.dataType);
    EXPECT_EQ(r.readLength, c.readLength);
    EXPECT_EQ(r.resultOffset, c.resultOffset);
    if (c.resultLength) {
        EXPECT_EQ(patternLength(r.pattern), c.resultLength);
    }
    // A fixed-size result must lie inside the bytes that were read, or the copy would run past the
    // reply. Tag 34 fits exactly with 7 + 4 = 11, and so does tag 25 with 4 + 16 = 20.
    if (r.kind == ReadKind::Device) {
        EXPECT_LE(r.resultOffset + patternLength(r.pattern), r.readLength);
    }
}

// A readLength of 0 beside a data type, as for tags 27 and 30, means that the length is worked out
// per call from the caller's count. Tags 37 and 38 share the same 8-byte first read of 0x008E: one
// returns only the total less 7, the other goes on to walk the groups.
INSTANTIATE_TEST_SUITE_P(
    Tags, ReadTagRows,
    testing::Values(ReadRowCase{1, ReadKind::Overscan, Gate::Inquiry, 91, 0x01, GateMiss::Zero, 0, 0, 0, 2},
                    ReadRowCase{4, ReadKind::Overscan, Gate::Inquiry, 91, 0x01, GateMiss::Zero, 0, 0, 0, 2},
                    ReadRowCase{5, ReadKind::Overscan, Gate::Inquiry, 91, 0x02, GateMiss::Zero, 0, 0, 0, 2},
                    ReadRowCase{8, ReadKind::Overscan, Gate::Inquiry, 91, 0x02, GateMiss::Zero, 0, 0, 0, 2},
                    ReadRowCase{9, ReadKind::JpegTable, Gate::None, 0, 0, GateMiss::Zero, 0, 0, 0, 0},
                    ReadRowCase{18, ReadKind::JpegTable, Gate::None, 0, 0, GateMiss::Zero, 0, 0, 0, 0},
                    ReadRowCase{19, ReadKind::Nothing, Gate::None, 0, 0, GateMiss::Nothing, 0, 0, 0, 0},
                    ReadRowCase{20, ReadKind::InquiryBit, Gate::Inquiry, 96, 0x80, GateMiss::Zero, 0, 0, 0, 1},
                    ReadRowCase{21, ReadKind::InquiryBit, Gate::Inquiry, 96, 0x40, GateMiss::Zero, 0, 0, 0, 1},
                    ReadRowCase{22, ReadKind::Device, Gate::Inquiry, 96, 0x40, GateMiss::Zero, 0x009D, 7, 4, 2},
                    ReadRowCase{23, ReadKind::InquiryBit, Gate::Inquiry, 96, 0x20, GateMiss::Zero, 0, 0, 0, 1},
                    ReadRowCase{24, ReadKind::Device, Gate::Inquiry, 96, 0x20, GateMiss::Zero, 0x009D, 7, 6, 1},
                    ReadRowCase{25, ReadKind::Device, Gate::Inquiry, 96, 0x10, GateMiss::Nothing, 0x00E0, 20, 4, 16},
                    ReadRowCase{26, ReadKind::TextEntry, Gate::Inquiry, 96, 0x10, GateMiss::Nothing, 0x00E1, 265, 5, 0},
                    ReadRowCase{27, ReadKind::TextEntries, Gate::Inquiry, 96, 0x10, GateMiss::Nothing, 0x00E2, 0, 7, 0},
                    ReadRowCase{28, ReadKind::LongPage, Gate::None, 0, 0, GateMiss::Zero, 0, 0, 0, 0},
                    ReadRowCase{29, ReadKind::TotalMinus7, Gate::Inquiry, 97, 0x08, GateMiss::Fail, 0x00F0, 7, 0, 4},
                    ReadRowCase{30, ReadKind::Tag30, Gate::Inquiry, 97, 0x08, GateMiss::Fail, 0x00F0, 0, 7, 0},
                    ReadRowCase{31, ReadKind::Device, Gate::Inquiry, 120, 0x08, GateMiss::Fail, 0x00D5, 32, 4, 28},
                    ReadRowCase{32, ReadKind::Device, Gate::Inquiry, 97, 0x04, GateMiss::Fail, 0x020F, 9, 7, 2},
                    ReadRowCase{33, ReadKind::Nothing, Gate::None, 0, 0, GateMiss::Nothing, 0, 0, 0, 0},
                    ReadRowCase{34, ReadKind::Device, Gate::Inquiry, 97, 0x04, GateMiss::Fail, 0x0210, 11, 7, 4},
                    ReadRowCase{35, ReadKind::Device, Gate::Eat, 6, 0x20, GateMiss::Fail, 0x009E, 8, 4, 4},
                    ReadRowCase{36, ReadKind::Device, Gate::Eat, 6, 0x10, GateMiss::Fail, 0x008D, 8, 4, 4},
                    ReadRowCase{37, ReadKind::TotalMinus7, Gate::Eat, 6, 0x10, GateMiss::Fail, 0x008E, 8, 0, 4},
                    ReadRowCase{38, ReadKind::Grouped, Gate::Eat, 6, 0x10, GateMiss::Fail, 0x008E, 8, 7, 0}));

// Tag 0 and tag 39 are the neighbours of the table's ends. A lookup outside it must still return a
// valid row, because callers use the reference without checking the tag first.
TEST(ReadTagRows, TagsOutsideTheTableReadNothing)
{
    for (uint32_t tag : {0u, 39u, 1000u})
        EXPECT_EQ(readTag(tag).kind, ReadKind::Nothing) << tag;
}

// All gates of a row must be open together. Bit 0x08 of byte 97 alone is not enough for tag 29
// until bit 0x04 of byte 120 joins it.
TEST(ReadTagRows, Tags29And30NeedBothGates)
{
    std::vector<uint8_t> inq(kInquirySize, 0);
    std::array<uint8_t, 8> eatTable{};
    inq[97] = 0x08;
    EXPECT_FALSE(gatesOpen(readTag(29).gates, inq, eatTable));
    inq[120] = 0x04;
    EXPECT_TRUE(gatesOpen(readTag(29).gates, inq, eatTable));
    EXPECT_TRUE(gatesOpen(readTag(30).gates, inq, eatTable));
    // The inquiry bits set so far do not open an Eat gate. It opens once byte 6 of the Eat table
    // has 0x10, although inquiry byte 125 is still zero, so gatesOpen does not test that byte.
    EXPECT_FALSE(gatesOpen(readTag(36).gates, inq, eatTable));
    eatTable[6] = 0x10;
    EXPECT_TRUE(gatesOpen(readTag(36).gates, inq, eatTable));
}

// The conversion works in place and returns the number of bytes the pattern covers: 4 + 2 + 10 =
// 16. The values are copied out with memcpy because a byte array may not be aligned for wider
// types.
TEST(ConvertPattern, Tag25ConvertsU32ThenU16AndLeavesBytes)
{
    uint8_t p[16] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
    EXPECT_EQ(convertPattern(p, readTag(25).pattern), 16u);
    uint32_t a;
    uint16_t b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + 4, 2);
    EXPECT_EQ(a, 0x01020304u);
    EXPECT_EQ(b, 0x0506);
    EXPECT_EQ(p[6], 'a');
}

// Byte 2 marks wide text and byte 3 gives its length in bytes, so 4 covers the units at offsets 6
// and 8. The ID at offset 0 is converted as well. The unit at offset 10 lies past the length and
// must keep its big-endian order.
TEST(TextEntry, WideTextConvertsItsUnitsOnly)
{
    uint8_t e[kTextEntrySize] = {};
    writeBE16(e, 4050);
    e[2] = 1;
    e[3] = 4; // two units
    writeBE16(e + 6, 0x0041);
    writeBE16(e + 8, 0x0042);
    writeBE16(e + 10, 0x0043); // beyond the length: stays
    textEntryToHost(e);
    uint16_t id, u0, u1, u2;
    std::memcpy(&id, e, 2);
    std::memcpy(&u0, e + 6, 2);
    std::memcpy(&u1, e + 8, 2);
    std::memcpy(&u2, e + 10, 2);
    EXPECT_EQ(id, 4050);
    EXPECT_EQ(u0, 0x41);
    EXPECT_EQ(u1, 0x42);
    EXPECT_EQ(readBE16(e + 10), 0x43);
    (void)u2;
}

// Word 48 points to the count byte at 600, and the entries follow from 601, 6 bytes each. The
// return value is the number of bytes copied, 3 x 6 = 18, and each length at entry offset 2 is
// turned into host order.
TEST(LongPageTable, CopiesEntriesAndConvertsLengths)
{
    std::vector<uint8_t> inq(kInquirySize, 0);
    writeBE16(&inq[48], 600);
    inq[600] = 3;
    for (int i = 0; i < 3; ++i) {
        inq[601 + 6 * i] = static_cast<uint8_t>(i + 1);
        inq[602 + 6 * i] = 30;
        writeBE32(&inq[603 + 6 * i], 10000u * (i + 1));
    }
    std::vector<uint8_t> out(72, 0xAA);
    EXPECT_EQ(extractLongPageTable(inq, out), 18);
    for (int i = 0; i < 3; ++i) {
        uint32_t len;
        std::memcpy(&len, &out[6 * i + 2], 4);
        EXPECT_EQ(out[6 * i], i + 1);
        EXPECT_EQ(len, 10000u * (i + 1));
    }
    EXPECT_EQ(out[18], 0xAA); // the caller zeroes; the table copies only its 18 bytes
}

// The output has room for 100 entries, so only the bounds of the inquiry can refuse. An offset
// equal to the record size already leaves no room for the count byte, and the last case ends
// exactly at the end of the record and is accepted.
TEST(LongPageTable, RefusesATableOutsideTheInquiryRecord)
{
    std::vector<uint8_t> inq(kInquirySize, 0);
    std::vector<uint8_t> out(600, 0);
    writeBE16(&inq[48], 1157); // offset past the record
    EXPECT_EQ(extractLongPageTable(inq, out), -1);
    writeBE16(&inq[48], 1150);
    inq[1150] = 2; // 1150 + 1 + 12 > 1157
    EXPECT_EQ(extractLongPageTable(inq, out), -1);
    inq[1150] = 1; // 1150 + 1 + 6 == 1157: fits
    EXPECT_EQ(extractLongPageTable(inq, out), 6);
}

// Each level starts with a one-byte count. After the group count and the subgroup count, the first
// subgroup has its pair count at byte 2 and its values at 3 and 7, and the second has only the
// zero count at byte 11. All 12 bytes are used.
TEST(GroupedRecord, ConvertsNestedPairs)
{
    // 1 group, 2 subgroups: 1 pair and 0 pairs
    std::vector<uint8_t> r = {1, 2, 1, 0, 0, 0, 5, 0, 0, 0, 6, 0};
    ASSERT_TRUE(convertGroupedRecord(r.data(), static_cast<uint32_t>(r.size()), true));
    uint32_t a, b;
    std::memcpy(&a, &r[3], 4);
    std::memcpy(&b, &r[7], 4);
    EXPECT_EQ(a, 5u);
    EXPECT_EQ(b, 6u);
}

// Two pairs need 16 bytes after the counts, but 8 follow. Even the first pair, which is complete,
// must stay unconverted, so the whole record has to be measured before the first swap.
TEST(GroupedRecord, CountsRunningPastTheLengthAreRefusedUntouched)
{
    std::vector<uint8_t> r = {1, 1, 2, 0, 0, 0, 5, 0, 0, 0, 6};
    const auto before = r;
    EXPECT_FALSE(convertGroupedRecord(r.data(), static_cast<uint32_t>(r.size()), true));
    EXPECT_EQ(r, before);
    // The first of three claimed groups uses the last byte as its subgroup count of 0. The second
    // group then has no byte left for its own count.
    std::vector<uint8_t> groups = {3, 0};
    EXPECT_FALSE(convertGroupedRecord(groups.data(), 2, true));
}

// The count is kept apart from the input because it is in elements: tag 0x400C passes 2 bytes as
// one word, so its count is 1.
struct WriteCase {
    uint32_t tag;
    std::vector<uint8_t> input;
    uint32_t count;
    uint16_t dataType;
    std::vector<uint8_t> expected;
};

class WriteRecords : public testing::TestWithParam<WriteCase> {};

// The record is compared as a whole, so a wrong length byte or a missed swap fails as clearly as
// wrong payload.
TEST_P(WriteRecords, SendsTheExactRecord)
{
    const WriteCase &c = GetParam();
    const WriteTag &row = writeTag(c.tag);
    EXPECT_EQ(row.dataType, c.dataType);
    std::vector<uint8_t> record;
    ASSERT_EQ(buildWriteRecord(row, c.input, c.count, record), 0);
    EXPECT_EQ(record, c.expected);
}

// This builds a word as a little-endian host keeps it in memory: 300 is 0x012C and becomes 0x2C,
// 0x01. The expected records then show the two bytes the other way round.
std::vector<uint8_t> le16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }

// In 0x400B only the first four input bytes are a number and are reversed, and the other twelve go
// out as they are. In 0x400E the second byte is a count of 1, so 2 + 8 = 10 bytes are used and the
// trailing 0xFF is not sent. The length there is 7 + 10 = 17, and 0x4012 has 4 + 3 = 7 in its
// single length byte.
INSTANTIATE_TEST_SUITE_P(
    Tags, WriteRecords,
    testing::Values(WriteCase{0x400B,
                              {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
                              16,
                              0x00E0,
                              {0, 0, 1, 20, 4, 3, 2, 1, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
                    WriteCase{0x400C, le16(0x1234), 1, 0x00E1, {0, 0, 1, 6, 0x12, 0x34}},
                    WriteCase{0x400E,
                              {7, 1, 1, 0, 0, 0, 2, 0, 0, 0, 0xFF},
                              11,
                              0x008C,
                              {0, 0, 1, 0, 0, 0, 17, 7, 1, 0, 0, 0, 1, 0, 0, 0, 2}},
                    WriteCase{0x400F, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 9, 0x009C, {0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
                    WriteCase{0x4010, {0x5A}, 1, 0x009D, {0, 0, 1, 0x5A}},
                    WriteCase{0x4011, {0x34, 0x12, 9}, 3, 0x00F0, {0, 0, 1, 0, 0, 0, 10, 0x12, 0x34, 9}},
                    WriteCase{0x4012, {4, 5, 6}, 3, 0x008E, {0, 0, 1, 7, 4, 5, 6}},
                    WriteCase{0x4013, le16(300), 1, 0x00D5, {0, 0, 1, 6, 0x01, 0x2C}},
                    WriteCase{0x4014, {1, 0, 0, 0, 0, 0, 0, 0}, 8, 0x00FF, {0, 0, 1, 12, 1, 0, 0, 0, 0, 0, 0, 0}},
                    WriteCase{0x4015, {8, 9}, 2, 0x020F, {0, 0, 1, 0, 0, 0, 9, 8, 9}},
                    WriteCase{0x4016, {1, 2, 3, 4}, 4, 0x009E, {0, 0, 1, 8, 1, 2, 3, 4}},
                    WriteCase{0x4018, {1, 2, 3, 4}, 4, 0x008D, {0, 0, 1, 8, 1, 2, 3, 4}},
                    WriteCase{0x4019, {1, 2, 3, 4}, 4, 0x008F, {0, 0, 1, 8, 1, 2, 3, 4}},
                    WriteCase{0x401A,
                              {1, 1, 1, 5, 0, 0, 0, 6, 0, 0, 0},
                              11,
                              0x0090,
                              {0, 0, 1, 0, 0, 0, 18, 1, 1, 1, 0, 0, 0, 5, 0, 0, 0, 6}}));

// The same tag and input length give two record forms. ID 17 makes class 1 with 5 + 260 = 265
// bytes, and ID 4001 makes class 2 with a fixed 512 bytes. The class is at byte 2, the length at
// byte 3 and the ID at byte 5, the last two as big-endian words.
TEST(WriteTextRecords, EntryIdSelectsTheTextClass)
{
    std::vector<uint8_t> entry(260, 0);
    std::memcpy(entry.data(), le16(17).data(), 2);
    std::vector<uint8_t> record;
    ASSERT_EQ(buildWriteRecord(writeTag(0x400D), entry, 260, record), 0);
    ASSERT_EQ(record.size(), 265u);
    EXPECT_EQ(record[2], 1);
    EXPECT_EQ(readBE16(&record[3]), 265);
    EXPECT_EQ(readBE16(&record[5]), 17);

    std::memcpy(entry.data(), le16(4001).data(), 2);
    // The record vector still holds the 265 bytes of the first call. The builder has to size and
    // fill it anew and not append to it.
    ASSERT_EQ(buildWriteRecord(writeTag(0x400D), entry, 260, record), 0);
    ASSERT_EQ(record.size(), 512u);
    EXPECT_EQ(record[2], 2);
    EXPECT_EQ(readBE16(&record[3]), 512);
    EXPECT_EQ(readBE16(&record[5]), 4001);
    // The input is zero apart from its ID, so the 1 at byte 281 is supplied by the builder for
    // this class.
    EXPECT_EQ(readBE16(&record[281]), 1);
}

// The input is placed behind a 5-byte header, 507 + 5 = 512, so the word at input offset 276
// appears at record offset 281. It is the same place that the class 2 record fills with 1, but
// here the caller's value is used, in big-endian order.
TEST(WriteTextRecords, Text507CarriesTheWordAtInputOffset276)
{
    std::vector<uint8_t> input(507, 0);
    std::memcpy(&input[276], le16(0x0203).data(), 2);
    std::vector<uint8_t> record;
    ASSERT_EQ(buildWriteRecord(writeTag(0x4017), input, 507, record), 0);
    ASSERT_EQ(record.size(), 512u);
    EXPECT_EQ(readBE16(&record[281]), 0x0203);
}

// The length is what the buffer really holds and the count is what the caller claims. Rows where
// they differ check that the claim is measured against the buffer.
struct ShortInputCase {
    uint32_t tag;
    uint32_t length;
    uint32_t count;
};

class WriteLengthRules : public testing::TestWithParam<ShortInputCase> {};

// The refusal has to come before the input is read, for the short buffers as well as for the
// counts that promise more than they hold.
TEST_P(WriteLengthRules, RefusesInputThatDoesNotHoldTheRecord)
{
    const ShortInputCase c = GetParam();
    // Exactly `length` bytes on the heap: a read past them trips ASan.
    std::vector<uint8_t> input(c.length, 1);
    std::vector<uint8_t> record;
    EXPECT_EQ(buildWriteRecord(writeTag(c.tag), input, c.count, record), -UVAR_PARAMETER_CHECK_ERROR);
}

// Tags 0x4011 and 0x4012 appear with a count one larger than the buffer. The 252 bytes for 0x4012
// are all there, but 4 + 252 = 256 does not fit its one-byte length. The input is filled with
// ones, so the 3 bytes of 0x401A claim one group, one subgroup and one pair, whose 8 value bytes
// are missing.
INSTANTIATE_TEST_SUITE_P(
    Tags, WriteLengthRules,
    testing::Values(ShortInputCase{0x400B, 15, 15}, ShortInputCase{0x400C, 1, 1}, ShortInputCase{0x400D, 259, 259},
                    ShortInputCase{0x400E, 1, 1}, ShortInputCase{0x400E, 9, 9}, // n = 1 needs 10 bytes
                    ShortInputCase{0x400F, 8, 8}, ShortInputCase{0x4010, 0, 0}, ShortInputCase{0x4011, 1, 1},
                    ShortInputCase{0x4011, 3, 4}, ShortInputCase{0x4012, 2, 3}, ShortInputCase{0x4012, 252, 252},
                    ShortInputCase{0x4013, 1, 1}, ShortInputCase{0x4014, 7, 7}, ShortInputCase{0x4015, 1, 1},
                    ShortInputCase{0x4016, 3, 3}, ShortInputCase{0x4017, 506, 506}, ShortInputCase{0x4018, 3, 3},
                    ShortInputCase{0x4019, 0, 0}, ShortInputCase{0x401A, 3, 3}));

// Tags 0x400A and 0x401B lie directly beside the table's ends. An unknown write tag is no error:
// the builder returns 0, and the empty record is the sign that there is nothing to send.
TEST(WriteTags, OutsideTheTableSendNothing)
{
    for (uint32_t tag : {0x4001u, 0x4002u, 0x400Au, 0x401Bu}) {
        // The vector starts with one byte so that the final check proves the builder empties it.
        // Otherwise a record from an earlier call could be sent for an unknown tag.
        std::vector<uint8_t> record{1};
        EXPECT_EQ(writeTag(tag).kind, WriteKind::Nothing);
        EXPECT_EQ(buildWriteRecord(writeTag(tag), {}, 0, record), 0);
        EXPECT_TRUE(record.empty());
    }
}

} // namespace
