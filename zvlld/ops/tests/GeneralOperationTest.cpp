// Tagged reads and writes, the reset levels and the raw-data commands on one
// item over the scripted scanner: every read tag with its gate and byte
// order, every write tag's record, and device records whose lengths lie.

#include "device/DeviceRecord.h"
#include "ops/DeviceSection.h"
#include "ops/GeneralOperation.h"
#include "ops/tests/ItemFixture.h"

#include <cstring>

using namespace zvlld;
using zvlld::testing::BaseInquiry;

namespace {

// Byte n of a kept control input, counted from the record's start.
uint8_t &recordByte(CONTROLRAWDATA_VER200 &record, std::size_t n) { return reinterpret_cast<uint8_t *>(&record)[n]; }

constexpr int32_t kBytes = 6; // element type of one byte
constexpr int32_t kWords = 7; // element type of two bytes

// Both helpers call the general operations with no control ID and no handle, directly on the
// fixture's item, and pass the return code through Succeeded. A test that expects a refusal
// therefore also checks that the code returned and the reason kept on the item agree.
class GeneralOperation : public zvlld::testing::ItemFixture {
protected:
    // A failure's result is the reason the item keeps.
    bool Succeeded(long rc)
    {
        // The expectation is non-fatal, so a mismatch is reported while the helper still returns
        // false and the test goes on to its own check of lLastStatus.
        if (rc != UVAR_SUCCESS)
            EXPECT_EQ(rc, ops::ItemFailure(item));
        return rc == UVAR_SUCCESS;
    }
    // Reads into a buffer of exactly `bytes` bytes (ASan sees any write past it).
    bool Read(uint32_t tag, uint32_t bytes, std::vector<uint8_t> &out, int32_t type = kBytes)
    {
        // The operation takes a count of elements, not bytes: 2 bytes read as kWords are passed as
        // one element. The division drops a remainder, so a word read needs an even byte count.
        const uint32_t size = type == kWords ? 2 : 1;
        // The 0xCC fill tells a byte the operation zeroed from one it never wrote. The tests that
        // expect a zero tail or a zero buffer rest on it.
        out.assign(bytes, 0xCC);
        return Succeeded(GeneralRead(0, nullptr, item, tag, type, bytes / size, out.data()));
    }
    static uint16_t loadValue16(const std::vector<uint8_t> &v) { return loadHost16(v.data()); }
    void FakeReset(const std::vector<uint8_t> &reply)
    {
        // Replies scripted earlier for 0x008E are cleared before the new one is added, so the next
        // read is answered by this record and not by the faulty one before it.
        io->ClearReads(0x008E);
        io->ScriptRead(0x008E, reply);
    }
    bool Write(uint32_t tag, std::vector<uint8_t> input, int32_t type = kBytes)
    {
        // As in Read, the size in bytes becomes an element count: with the default byte type the
        // two are equal, and a word type would halve it.
        const uint32_t size = type == kWords ? 2 : 1;
        return Succeeded(
            GeneralSend(0, nullptr, item, tag, type, static_cast<uint32_t>(input.size() / size), input.data()));
    }
};

// The bits are ORed into the base inquiry, so whatever it already holds stays set. Several bits of
// one byte can be given as one mask, such as {96, 0x80 | 0x20}, or as separate pairs.
std::vector<uint8_t> Inquiry(std::initializer_list<std::pair<size_t, uint8_t>> bits)
{
    auto inq = BaseInquiry();
    for (auto [at, bit] : bits)
        inq[at] |= bit;
    return inq;
}

// Only byte 6 is filled because the gates of read tags 35 to 38 look there: 0x20 opens tag 35, and
// 0x10 opens tags 36, 37 and 38.
std::vector<uint8_t> Eat(uint8_t byte6)
{
    std::vector<uint8_t> eat(8, 0);
    eat[6] = byte6;
    return eat;
}

// One row is a complete device read. For tag 22 the reply {1, 7, 0x12, 0x34, 9} lands at record
// bytes 2 to 6, the value is the big-endian word at byte 4, and the caller receives 0x34, 0x12 on
// a little-endian host.
struct DeviceTagCase {
    uint32_t tag;
    std::vector<std::pair<size_t, uint8_t>> inquiryBits;
    uint8_t eat6;
    uint16_t dataType;
    std::vector<uint8_t> reply; // bytes from 2 on (0-1 carry the control ID)
    uint32_t bufferBytes;
    std::vector<uint8_t> expected; // host order
};

class DeviceReadTags : public GeneralOperation, public ::testing::WithParamInterface<DeviceTagCase> {};

TEST_P(DeviceReadTags, ReadsConvertsAndCopiesBounded)
{
    const DeviceTagCase &c = GetParam();
    auto inq = BaseInquiry();
    for (auto [at, bit] : c.inquiryBits)
        inq[at] |= bit;
    // Wherever a test here opens an Eat gate, it also raises bit 0x80 of inquiry byte 125. Keep
    // the two together when adding a row.
    if (c.eat6)
        inq[125] |= 0x80;
    Build(inq, {}, Eat(c.eat6));
    // The two leading bytes make the offsets in the scripted reply equal to the record offsets in
    // the tag table, so a result offset of 4 is the third byte of the row's reply list.
    std::vector<uint8_t> reply = {0, 0};
    reply.insert(reply.end(), c.reply.begin(), c.reply.end());
    io->ScriptRead(c.dataType, reply);
    std::vector<uint8_t> out;
    ASSERT_TRUE(Read(c.tag, c.bufferBytes, out)) << item.lLastStatus;
    std::vector<uint8_t> expected = c.expected;
    // Padding with zeros states the rule for a buffer longer than the result: the rest must be
    // cleared and not left at 0xCC. The rows list only the bytes they care about.
    expected.resize(c.bufferBytes, 0);
    EXPECT_EQ(out, expected);
    const auto reads = io->Commands(IO_OP_READ);
    // A plain device tag costs exactly one read command, whatever the size of the caller's buffer.
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].dataType(), c.dataType);
    // The exchange must be bracketed by one lock start and one lock end. A second start would mean
    // the read was split, and a missing end would leave the scanner locked.
    EXPECT_EQ(io->lockStarts, 1);
    EXPECT_EQ(io->lockEnds, 1);
}

// Tags 22 and 24 read the same 0x009D record but take the word at byte 4 and the byte at byte 6.
// Tags 29 and 37 return the record's total less its 7-byte header: 0x0107 is 263, giving 256, and
// 27 gives 20. A total of 3 is below the header, so the last row expects 0 and not a wrapped
// subtraction. Tag 32 hands its two bytes over unswapped, while tag 34 converts 0, 0, 1, 2 to 258.
INSTANTIATE_TEST_SUITE_P(
    Tags, DeviceReadTags,
    ::testing::Values(DeviceTagCase{22, {{96, 0x40}}, 0, 0x009D, {1, 7, 0x12, 0x34, 9}, 2, {0x34, 0x12}},
                      DeviceTagCase{24, {{96, 0x20}}, 0, 0x009D, {1, 7, 0x12, 0x34, 9}, 1, {9}},
                      DeviceTagCase{25,
                                    {{96, 0x10}},
                                    0,
                                    0x00E0,
                                    {1, 20, 0, 0, 1, 2, 0, 3, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'},
                                    16,
                                    {2, 1, 0, 0, 3, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'}},
                      DeviceTagCase{29, {{97, 0x08}, {120, 0x04}}, 0, 0x00F0, {1, 0, 0, 1, 7}, 4, {0, 1, 0, 0}},
                      DeviceTagCase{31, {{120, 0x08}}, 0, 0x00D5, {1, 32, 0, 1, 0, 2}, 4, {1, 0, 2, 0}},
                      DeviceTagCase{32, {{97, 0x04}}, 0, 0x020F, {1, 0, 0, 0, 9, 0xAB, 0xCD}, 2, {0xAB, 0xCD}},
                      DeviceTagCase{34, {{97, 0x04}}, 0, 0x0210, {1, 0, 0, 0, 11, 0, 0, 1, 2}, 4, {2, 1, 0, 0}},
                      DeviceTagCase{35, {}, 0x20, 0x009E, {1, 8, 1, 2, 3, 4}, 4, {1, 2, 3, 4}},
                      DeviceTagCase{36, {}, 0x10, 0x008D, {1, 8, 5, 6, 7, 8}, 4, {5, 6, 7, 8}},
                      DeviceTagCase{37, {}, 0x10, 0x008E, {1, 0, 0, 0, 27, 0}, 4, {20, 0, 0, 0}},
                      // a caller buffer shorter than the result takes only its own bytes
                      DeviceTagCase{25,
                                    {{96, 0x10}},
                                    0,
                                    0x00E0,
                                    {1, 20, 0, 0, 1, 2, 0, 3, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'},
                                    3,
                                    {2, 1, 0}},
                      DeviceTagCase{37, {}, 0x10, 0x008E, {1, 0, 0, 0, 3, 0}, 4, {0, 0, 0, 0}}));

// With its gate closed a tag either reports success with a zeroed buffer or refuses the call. The
// flag says which, and it follows the miss rule of the tag's table row.
struct ClosedGateCase {
    uint32_t tag;
    bool fails;
};

class ClosedGates : public GeneralOperation, public ::testing::WithParamInterface<ClosedGateCase> {};

// The base inquiry alone leaves the gates of the listed tags closed, and the rows without a gate,
// such as tags 19 and 33, have nothing to read. Both end with the same zeroed buffer.
TEST_P(ClosedGates, ZeroNothingOrFailWithoutACommand)
{
    const ClosedGateCase c = GetParam();
    Build(BaseInquiry());
    std::vector<uint8_t> out;
    EXPECT_EQ(Read(c.tag, 4, out), !c.fails);
    if (c.fails) {
        EXPECT_EQ(item.lLastStatus, -UVAR_PARAMETER_CHECK_ERROR);
    }
    // The zeros are expected after a refusal too, so the buffer has to be cleared before the gate
    // can end the call. Otherwise the caller would keep its old bytes, here 0xCC.
    EXPECT_EQ(out, std::vector<uint8_t>(4, 0));
    // Gates are decided from the inquiry and Eat data already on the item, so a closed one must
    // not cost a command.
    EXPECT_TRUE(io->log.empty());
}

// Tags 9, 18 and 28 are left out because their table rows have no gate that could be closed. Tags
// 0 and 39 lie just outside the table and behave like the empty rows 19 and 33.
INSTANTIATE_TEST_SUITE_P(Tags, ClosedGates,
                         ::testing::Values(ClosedGateCase{1, false}, ClosedGateCase{5, false},
                                           ClosedGateCase{20, false}, ClosedGateCase{21, false},
                                           ClosedGateCase{22, false}, ClosedGateCase{23, false},
                                           ClosedGateCase{24, false}, ClosedGateCase{25, false},
                                           ClosedGateCase{26, false}, ClosedGateCase{27, false},
                                           ClosedGateCase{29, true}, ClosedGateCase{30, true}, ClosedGateCase{31, true},
                                           ClosedGateCase{32, true}, ClosedGateCase{34, true}, ClosedGateCase{35, true},
                                           ClosedGateCase{36, true}, ClosedGateCase{37, true}, ClosedGateCase{38, true},
                                           ClosedGateCase{0, false}, ClosedGateCase{19, false},
                                           ClosedGateCase{33, false}, ClosedGateCase{39, false}));

// The head words are scaled by word 58 over word 16, here 600 / 300 = 2, so a stored 100 is
// returned as 200. Tags 1 and 2 share word 80, tags 3 and 4 word 82. Mode 01 in the top two bits
// gives the value to both tags of a pair, mode 00 only to the first, hence the 0 for tag 4.
TEST_F(GeneralOperation, OverscanFromTheInquiry)
{
    // Bit 0x01 of byte 91 opens tags 1 to 4 and bit 0x02 opens tags 5 to 8. Without them the
    // results would be zero whatever the words hold.
    auto inq = Inquiry({{91, 0x03}});
    writeBE16(&inq[80], 0x4000 | 100);
    writeBE16(&inq[82], 100); // top bits 00: attach only
    writeBE16(&inq[58], 600);
    writeBE16(&inq[16], 300);
    Build(inq);
    std::vector<uint8_t> out;
    ASSERT_TRUE(Read(1, 2, out, kWords));
    EXPECT_EQ(loadValue16(out), 200);
    ASSERT_TRUE(Read(2, 2, out, kWords));
    EXPECT_EQ(loadValue16(out), 200);
    ASSERT_TRUE(Read(3, 2, out, kWords));
    EXPECT_EQ(loadValue16(out), 200);
    ASSERT_TRUE(Read(4, 2, out, kWords));
    EXPECT_EQ(loadValue16(out), 0);
    EXPECT_TRUE(io->log.empty());
}

// For these tags the gate bit is itself the answer. Byte 96 is 0xA0, so tag 20 (0x80) and tag 23
// (0x20) return 1, while tag 21 (0x40) returns 0 and still succeeds.
TEST_F(GeneralOperation, InquiryBitTags)
{
    Build(Inquiry({{96, 0x80 | 0x20}}));
    std::vector<uint8_t> out;
    ASSERT_TRUE(Read(20, 1, out));
    EXPECT_EQ(out[0], 1);
    ASSERT_TRUE(Read(21, 1, out));
    EXPECT_EQ(out[0], 0);
    ASSERT_TRUE(Read(23, 1, out));
    EXPECT_EQ(out[0], 1);
}

// These tags copy from the tables kept on the item and need no scripted reply. The Bits arrays
// hold the number of codes for each of the 16 code lengths, so their sum is the number of valid
// bytes in Values.
TEST_F(GeneralOperation, JpegTablesOfTheItem)
{
    Build(BaseInquiry());
    std::vector<uint8_t> out;
    ASSERT_TRUE(Read(9, 64, out));
    EXPECT_EQ(0, std::memcmp(out.data(), item.ImageSettings.JpegTables.LuminanceQuant, 64));
    ASSERT_TRUE(Read(13, 16, out));
    EXPECT_EQ(0, std::memcmp(out.data(), item.ImageSettings.JpegTables.DcLuminance.Bits, 16));
    uint32_t sum = 0;
    for (uint8_t b : item.ImageSettings.JpegTables.AcLuminance.Bits)
        sum += b;
    // A Huffman symbol is one byte, so a table has at most 256 distinct values and a buffer of 300
    // leaves room behind them. The byte at index sum must be zero, which shows that the copy stops
    // at the table's own count.
    ASSERT_TRUE(Read(12, 300, out));
    EXPECT_EQ(0, std::memcmp(out.data(), item.ImageSettings.JpegTables.AcLuminance.Values, sum));
    EXPECT_EQ(out[sum], 0);
}

// The entry starts at record byte 5, so the ID is at entry offset 0, the wide flag at 2, the text
// length in bytes at 3 and the first unit at 6. The length of 2 covers one unit, which is
// record[11] here and out[6] for the caller.
TEST_F(GeneralOperation, TextEntryIsReadIntoATemporaryAndCopiedBounded)
{
    Build(Inquiry({{96, 0x10}}));
    std::vector<uint8_t> record(265, 0);
    writeBE16(&record[5], 4050);
    record[7] = 1;
    record[8] = 2;
    writeBE16(&record[11], 0x0041);
    io->ScriptRead(0x00E1, record);
    std::vector<uint8_t> out;
    ASSERT_TRUE(Read(26, 10, out)); // a 10-byte buffer for a 260-byte entry
    EXPECT_EQ(loadHost16(&out[0]), 4050);
    EXPECT_EQ(loadHost16(&out[6]), 0x41);
    // The device is asked for the whole record, 5 header bytes plus 260, although the caller takes
    // only 10. Shortening the command to the buffer would cut the entry before it is converted.
    EXPECT_EQ(io->Commands(IO_OP_READ)[0].length(), 265u);
}

// Entries follow a 7-byte header, so two of them make 7 + 2 x 260 = 527 bytes on the wire, and the
// second ID lies at record byte 267 and output byte 260.
TEST_F(GeneralOperation, TextEntriesNeedWholeEntries)
{
    Build(Inquiry({{96, 0x10}}));
    std::vector<uint8_t> record(527, 0);
    writeBE16(&record[7], 1);
    writeBE16(&record[7 + 260], 2);
    io->ScriptRead(0x00E2, record);
    std::vector<uint8_t> out;
    ASSERT_TRUE(Read(27, 520, out));
    EXPECT_EQ(loadHost16(&out[0]), 1);
    EXPECT_EQ(loadHost16(&out[260]), 2);
    EXPECT_EQ(io->Commands(IO_OP_READ)[0].length(), 527u);
    // 500 is not a multiple of 260. The call still succeeds, but it returns zeros and sends
    // nothing, which is why the read count stays at 1.
    ASSERT_TRUE(Read(27, 500, out));
    EXPECT_EQ(out, std::vector<uint8_t>(500, 0));
    EXPECT_EQ(io->Commands(IO_OP_READ).size(), 1u);
}

// Word 48 holds the offset of the table inside the inquiry. A count byte stands at 900, and 6-byte
// entries follow from 901 with a big-endian length at entry offset 2. Three entries fill 18 of the
// 72 bytes, so the lengths appear at output offsets 2, 8 and 14, and the other 54 bytes are zero.
TEST_F(GeneralOperation, LongPageTableTakesWhatTheDeviceHas)
{
    auto inq = BaseInquiry();
    writeBE16(&inq[48], 900);
    inq[900] = 3;
    for (int i = 0; i < 3; ++i) {
        inq[901 + 6 * i] = static_cast<uint8_t>(i);
        inq[902 + 6 * i] = 30;
        writeBE32(&inq[903 + 6 * i], 5000u + i);
    }
    Build(inq);
    std::vector<uint8_t> out;
    ASSERT_TRUE(Read(28, 72, out));
    EXPECT_EQ(loadHost32(&out[2]), 5000u);
    EXPECT_EQ(loadHost32(&out[14]), 5002u);
    EXPECT_EQ(out[17], 0);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 18, out.end()), std::vector<uint8_t>(54, 0));
}

// 200 entries from offset 1150 would need 1150 + 1 + 1200 bytes, far more than the inquiry record
// has. The fault lies in device data and not in the caller's arguments, so the status is the
// system error and not the parameter error.
TEST_F(GeneralOperation, LongPageTableOutsideTheInquiryIsATransferError)
{
    auto inq = BaseInquiry();
    writeBE16(&inq[48], 1150);
    inq[1150] = 200;
    Build(inq);
    std::vector<uint8_t> out;
    EXPECT_FALSE(Read(28, 72, out));
    EXPECT_EQ(item.lLastStatus, -UVAR_SYSTEM_ERROR);
    EXPECT_EQ(out, std::vector<uint8_t>(72, 0));
}

// This record has no fixed length in the table: the 12 elements asked for plus the 7-byte header
// give a command of 19 bytes. The payload is a byte, two 32-bit values, a word and a byte, each
// multi-byte value converted in its place.
TEST_F(GeneralOperation, Tag30PayloadIsTheCount)
{
    Build(Inquiry({{97, 0x08}, {120, 0x04}}));
    std::vector<uint8_t> record = {0, 0, 1, 0, 0, 0, 19, 5, 0, 0, 0, 1, 0, 0, 0, 2, 0, 9, 3};
    io->ScriptRead(0x00F0, record);
    std::vector<uint8_t> out;
    ASSERT_TRUE(Read(30, 12, out));
    EXPECT_EQ(io->Commands(IO_OP_READ)[0].length(), 19u);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(loadHost32(&out[1]), 1u);
    EXPECT_EQ(loadHost32(&out[5]), 2u);
    EXPECT_EQ(loadHost16(&out[9]), 9);
    EXPECT_EQ(out[11], 3);

    const uint32_t huge = 0xFFFFFFFFu; // count + 7 would wrap
    // In 32 bits 0xFFFFFFFF + 7 is 6, which would pass as a small length. The output pointer is
    // null, so the refusal also has to come before the buffer is touched.
    EXPECT_EQ(GeneralRead(0, nullptr, item, 30, 0, huge, nullptr), -UVAR_PARAMETER_CHECK_ERROR);
    EXPECT_EQ(item.lLastStatus, -UVAR_PARAMETER_CHECK_ERROR);
}

// The record is read twice: 8 bytes first to learn the total at bytes 3 to 6, then the full 18.
// The payload is one group with one subgroup of one pair, 3 count bytes and 8 value bytes, so the
// values land at output offsets 3 and 7 and the output from byte 11 on is zero.
TEST_F(GeneralOperation, GroupedRecordIsWalkedWithinItsLength)
{
    auto inq = BaseInquiry();
    inq[125] = 0x80;
    Build(inq, {}, Eat(0x10));
    std::vector<uint8_t> record = {0, 0, 1, 0, 0, 0, 18, 1, 1, 1, 0, 0, 0, 5, 0, 0, 0, 6};
    io->ScriptRead(0x008E, record);
    std::vector<uint8_t> out;
    ASSERT_TRUE(Read(38, 16, out));
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(loadHost32(&out[3]), 5u);
    EXPECT_EQ(loadHost32(&out[7]), 6u);
    EXPECT_EQ(out[11], 0);
    const auto reads = io->Commands(IO_OP_READ);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].length(), 8u);
    EXPECT_EQ(reads[1].length(), 18u);
}

// The status is compared only in rows that fail. The read count shows where a record is rejected:
// 1 means the total in the first 8 bytes was enough, 2 means the whole record was fetched and its
// inner counts were walked.
struct GroupedFaultCase {
    const char *name;
    std::vector<uint8_t> record;
    bool ok;
    int32_t status;
    size_t reads;
};

class GroupedFaults : public GeneralOperation, public ::testing::WithParamInterface<GroupedFaultCase> {};

TEST_P(GroupedFaults, LengthsFromTheDeviceAreCheckedFirst)
{
    const GroupedFaultCase &c = GetParam();
    auto inq = BaseInquiry();
    inq[125] = 0x80;
    Build(inq, {}, Eat(0x10));
    io->ScriptRead(0x008E, c.record);
    std::vector<uint8_t> out;
    EXPECT_EQ(Read(38, 16, out), c.ok) << c.name;
    if (!c.ok) {
        EXPECT_EQ(item.lLastStatus, c.status) << c.name;
    }
    // A rejected record must not leave part of its payload with the caller, so the buffer is all
    // zeros in the failing rows as well as in the empty one.
    EXPECT_EQ(out, std::vector<uint8_t>(16, 0)) << c.name;
    EXPECT_EQ(io->Commands(IO_OP_READ).size(), c.reads) << c.name;
    // the device stays usable
    std::vector<uint8_t> good = {0, 0, 1, 0, 0, 0, 8, 0};
    // This good record has a total of 8 and a group count of 0, the smallest record with a
    // payload. Reading it on the same item shows that no state of the failed exchange stays
    // behind.
    FakeReset(good);
    EXPECT_TRUE(Read(38, 16, out)) << c.name;
}

// A total of 3 is smaller than the header and counts as an empty record, so it succeeds. Bytes 0,
// 0x10, 0, 0 claim 1048576 bytes and are refused before a second read. With a total of 12, nine
// pairs would need 72 bytes where 2 remain. With a total of 8, five groups are claimed but no byte
// is left for their counts.
INSTANTIATE_TEST_SUITE_P(
    Records, GroupedFaults,
    ::testing::Values(
        GroupedFaultCase{"total below the header", {0, 0, 1, 0, 0, 0, 3, 0}, true, 0, 1},
        GroupedFaultCase{"total past the cap", {0, 0, 1, 0, 0x10, 0, 0, 0}, false, -UVAR_SYSTEM_ERROR, 1},
        GroupedFaultCase{"pairs past the total", {0, 0, 1, 0, 0, 0, 12, 1, 1, 9, 0, 0}, false, -UVAR_SYSTEM_ERROR, 2},
        GroupedFaultCase{"groups past the total", {0, 0, 1, 0, 0, 0, 8, 5}, false, -UVAR_SYSTEM_ERROR, 2}));

TEST_F(GeneralOperation, RefusedCommandGivesItsStatusAndTheNextReadWorks)
{
    Build(Inquiry({{96, 0x40}}));
    io->FailDataType(0x009D);
    std::vector<uint8_t> out;
    EXPECT_FALSE(Read(22, 2, out));
    EXPECT_EQ(item.lLastStatus, -UVAR_SYSTEM_ERROR);
    // A failing read must release the lock as a successful one does, or the later read could not
    // start cleanly.
    EXPECT_EQ(io->lockStarts, io->lockEnds);
    io->HealDataType(0x009D);
    io->ScriptRead(0x009D, {0, 0, 1, 7, 0, 9, 0});
    EXPECT_TRUE(Read(22, 2, out));
    EXPECT_EQ(loadHost16(out.data()), 9);
}

// The input is what a client passes, in host order, and the record is what goes on the wire: two
// control ID bytes, a 1, then for many tags a length, and the payload in big-endian order.
struct WriteTagCase {
    uint32_t tag;
    std::vector<std::pair<size_t, uint8_t>> inquiryBits;
    uint8_t eat6;
    std::vector<uint8_t> input;
    uint16_t dataType;
    std::vector<uint8_t> record;
};

class WriteTags : public GeneralOperation, public ::testing::WithParamInterface<WriteTagCase> {};

// Each row runs twice with the same input. Against the bare inquiry it must be refused with an
// empty log, so the refusal comes from the gate and not from the data. With the bits raised,
// exactly one record goes out.
TEST_P(WriteTags, SendTheirRecordWhenTheGateIsOpen)
{
    const WriteTagCase &c = GetParam();
    auto closed = BaseInquiry();
    Build(closed);
    EXPECT_FALSE(Write(c.tag, c.input));
    EXPECT_EQ(item.lLastStatus, -UVAR_PARAMETER_CHECK_ERROR);
    EXPECT_TRUE(io->log.empty());

    auto inq = BaseInquiry();
    for (auto [at, bit] : c.inquiryBits)
        inq[at] |= bit;
    if (c.eat6)
        inq[125] |= 0x80;
    Build(inq, {}, Eat(c.eat6));
    ASSERT_TRUE(Write(c.tag, c.input)) << item.lLastStatus;
    const auto sent = io->Sent(c.dataType);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], c.record);
}

// Lengths count the whole record. Tag 0x4012 has a one-byte length, 4 + 2 = 6, while 0x400E has a
// four-byte one, 7 + 10 = 17. Tags 0x400F and 0x4010 carry no length at all and put the payload
// straight after the 1. Tag 0x4011 opens with bit 0x08 of byte 97 alone, whereas the read tags 29
// and 30 on the same data type need a bit of byte 120 too.
INSTANTIATE_TEST_SUITE_P(
    Tags, WriteTags,
    ::testing::Values(
        WriteTagCase{0x400C, {{96, 0x10}}, 0, {0x34, 0x12}, 0x00E1, {0, 0, 1, 6, 0x12, 0x34}},
        WriteTagCase{0x400E,
                     {{97, 0x80}},
                     0,
                     {7, 1, 1, 0, 0, 0, 2, 0, 0, 0},
                     0x008C,
                     {0, 0, 1, 0, 0, 0, 17, 7, 1, 0, 0, 0, 1, 0, 0, 0, 2}},
        WriteTagCase{
            0x400F, {{96, 0x40}}, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0x009C, {0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        WriteTagCase{0x4010, {{96, 0x20}}, 0, {3}, 0x009D, {0, 0, 1, 3}},
        WriteTagCase{0x4011, {{97, 0x08}}, 0, {0x34, 0x12, 5}, 0x00F0, {0, 0, 1, 0, 0, 0, 10, 0x12, 0x34, 5}},
        WriteTagCase{0x4012, {{97, 0x01}}, 0, {4, 5}, 0x008E, {0, 0, 1, 6, 4, 5}},
        WriteTagCase{0x4013, {{120, 0x08}}, 0, {0x2C, 0x01}, 0x00D5, {0, 0, 1, 6, 0x01, 0x2C}},
        WriteTagCase{0x4015, {{97, 0x04}}, 0, {8, 9}, 0x020F, {0, 0, 1, 0, 0, 0, 9, 8, 9}},
        WriteTagCase{0x4016, {}, 0x20, {1, 2, 3, 4}, 0x009E, {0, 0, 1, 8, 1, 2, 3, 4}},
        WriteTagCase{0x4018, {}, 0x10, {1, 2, 3, 4}, 0x008D, {0, 0, 1, 8, 1, 2, 3, 4}},
        WriteTagCase{0x4019, {}, 0x10, {1, 2, 3, 4}, 0x008F, {0, 0, 1, 8, 1, 2, 3, 4}},
        WriteTagCase{0x401A,
                     {},
                     0x10,
                     {1, 1, 1, 5, 0, 0, 0, 6, 0, 0, 0},
                     0x0090,
                     {0, 0, 1, 0, 0, 0, 18, 1, 1, 1, 0, 0, 0, 5, 0, 0, 0, 6}}));

// The record takes 16 input bytes, so 15 are one too few. The second call gives the right count
// with a null pointer, which must be caught by itself.
TEST_F(GeneralOperation, ShortWriteInputIsRefusedBeforeAnythingIsSent)
{
    Build(Inquiry({{96, 0x10}}));
    EXPECT_FALSE(Write(0x400B, std::vector<uint8_t>(15, 1)));
    EXPECT_EQ(item.lLastStatus, -UVAR_PARAMETER_CHECK_ERROR);
    EXPECT_EQ(GeneralSend(0, nullptr, item, 0x400B, kBytes, 16, nullptr), -UVAR_PARAMETER_CHECK_ERROR);
    EXPECT_TRUE(io->log.empty());
}

// The first input byte is the level. Level 1 needs bit 0x01 of inquiry byte 120 and sends a
// 12-byte record, a 4-byte header and the 8 input bytes. Level 2 succeeds without that bit and
// sends nothing. The last call has an open gate but only 4 of the 8 bytes, so its length alone
// refuses it.
TEST_F(GeneralOperation, ResetLevelsOneAndTwo)
{
    Build(BaseInquiry());
    EXPECT_FALSE(Write(0x4014, {1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(item.lLastStatus, -UVAR_PARAMETER_CHECK_ERROR);
    EXPECT_TRUE(Write(0x4014, {2, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(io->log.empty());
    Build(Inquiry({{120, 0x01}}));
    EXPECT_TRUE(Write(0x4014, {1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(io->Sent(0x00FF)[0], (std::vector<uint8_t>{0, 0, 1, 12, 1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(Write(0x4014, {1, 0, 0, 0}));
}

// One call sends the control record as 0x0093 and then reads the answer as 0x0099. The Size of 20
// becomes the length byte of the sent record and Param goes out big-endian. The reply words at
// bytes 4 and 6 come back as Value[0] and Value[1] in host order.
TEST_F(GeneralOperation, ControlRawDataKeepsInputAndReply)
{
    Build(BaseInquiry());
    CONTROLRAWDATA_VER200 control{};
    control.Version = 200;
    control.Size = 20;
    control.Param = 0x1234;
    control.Data[0] = 7;
    std::vector<uint8_t> reply(36, 0);
    writeBE16(&reply[4], 5100);
    writeBE16(&reply[6], 0x8001);
    io->ScriptRead(0x0099, reply);
    CONTROLRAWDATARESULT_VER200 result{};
    ASSERT_EQ(ops::SendControlRawData(item, &control, &result), 0);
    EXPECT_EQ(io->Sent(0x0093)[0],
              (std::vector<uint8_t>{0, 0, 1, 20, 0x12, 0x34, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // EXPECT_EQ takes its arguments by reference. The local copies, like the unary plus below,
    // give it plain values in place of fields inside the record.
    const uint16_t pixels = result.Value[0], packing = result.Value[1];
    EXPECT_EQ(pixels, 5100);
    EXPECT_EQ(packing, 0x8001);
    EXPECT_EQ(+result.Version, 200);
    // The item keeps the input in host order although the record was sent big-endian. ReadRawData
    // depends on this kept input to choose how it treats the data.
    EXPECT_EQ(+item.RawData.ControlInput.Param, 0x1234);
}

// Two pixels in three colours make a line of 6 bytes. The planar 1 2 | 3 4 | 5 6 becomes the
// pixels 1 3 5 and 2 4 6. The seventh byte belongs to a line that is not complete in the buffer,
// so it stays as it was read.
TEST_F(GeneralOperation, RawDataOfPackedColourIsInterleavedWithinTheBuffer)
{
    Build(BaseInquiry());
    recordByte(item.RawData.ControlInput, 12) = 4;   // colour
    recordByte(item.RawData.ControlInput, 14) = 100; // lines the device claims
    item.RawData.ControlReply.Value[0] = 2;          // two pixels a line
    item.RawData.ShadingResult.Value[1] = 0x8000;
    // one planar line R R G G B B and one byte of the next line
    io->ScriptRead(0x009A, {1, 2, 3, 4, 5, 6, 9});
    std::vector<uint8_t> buffer(7, 0); // far fewer bytes than 2 x 100 x 3
    ASSERT_EQ(ops::ReadRawData(item, buffer.data(), 7), 0);
    EXPECT_EQ(buffer, (std::vector<uint8_t>{1, 3, 5, 2, 4, 6, 9}));
    // The request is limited by the caller's 7 bytes and not by the 600 that the claimed 100 lines
    // would take.
    EXPECT_EQ(io->Commands(IO_OP_READ)[0].length(), 7u);
}

// A packing chain needs the device's pixel count: without it the call is
// refused before anything is read.
TEST_F(GeneralOperation, RawDataOfPackedColourWithoutPixelsIsRefused)
{
    Build(BaseInquiry());
    recordByte(item.RawData.ControlInput, 12) = 4;
    recordByte(item.RawData.ControlInput, 14) = 1;
    item.RawData.ShadingResult.Value[1] = 0x8000;
    // Six bytes would hold exactly one line of two colour pixels, so the buffer is no reason for
    // the refusal. Only the pixel count, which this test does not set, is.
    std::vector<uint8_t> buffer(6, 0);
    EXPECT_EQ(ops::ReadRawData(item, buffer.data(), 6), -UVAR_PARAMETER_CHECK_ERROR);
    EXPECT_EQ(item.lLastStatus, -UVAR_PARAMETER_CHECK_ERROR);
    EXPECT_TRUE(io->Commands(IO_OP_READ).empty());
}

} // namespace
