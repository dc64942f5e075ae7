// NVRAM reads, writes, test and initialisation over an I/O object, against a
// scripted scanner.

#include "device/CImprinter.h"
#include "device/DeviceRecord.h"
#include "device/InquiryData.h"
#include "device/NvmAccess.h"
#include "device/tests/FakeScanner.h"
#include "support/LocalClock.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

using namespace zvlld;
using zvlld::testing::FakeScanner;

namespace {

// Runs the NVRAM read, write, test and initialise calls against a fake scanner that replays
// scripted replies and keeps the commands and data sent, so the checks cover the bytes on the wire
// as well as the returned values. deviceNvm builds the big-endian record a device would return,
// and Script queues it as the two replies a full read takes: five header bytes, then the record.
// Replies have to be queued before the call and in the order of its reads. The fixture pins the
// clock to 13 December 2026, on which the date checks depend.
std::time_t fixedNow()
{
    std::tm t{};
    t.tm_year = 2026 - 1900;
    // tm_mon counts from 0, so 11 is December and the records are expected to hold month 12.
    t.tm_mon = 11;
    t.tm_mday = 13;
    t.tm_hour = 12;
    // With -1 mktime works out daylight saving for itself, and noon keeps the local date on the
    // 13th whichever way that falls.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// A device NVRAM record of a class, sized as the device reports it.
std::vector<uint8_t> deviceNvm(int cls, uint32_t size)
{
    // The buffer starts at the full layout size so that the field writes below stay in bounds even
    // when a shorter size is asked for; the cut comes at the end.
    std::vector<uint8_t> r(nvmLayoutSize(cls), 0);
    r[2] = static_cast<uint8_t>(cls);
    // Class 1 keeps its size in the one byte at 3, class 2 in a big-endian word at 3 and 4. The
    // extra byte moves the later fields up by one, which shift accounts for: PadScanCount is at 4
    // in class 1 and at 5 in class 2.
    if (cls == 1)
        r[3] = static_cast<uint8_t>(size);
    else
        writeBE16(&r[3], static_cast<uint16_t>(size));
    const uint32_t shift = cls == 2 ? 1 : 0;
    writeBE32(&r[4 + shift], 123456);                     // PadScanCount
    // Stored as 0xFFFB, so a reader that loses the sign or the byte order gets another number than
    // -5.
    writeBE16(&r[20 + shift], static_cast<uint16_t>(-5)); // LeadingEdgeFlatbed
    writeBE16(&r[32 + shift], 3);                         // BornMonth
    writeBE16(&r[36 + shift], 2020);                      // BornYear
    std::memcpy(&r[50 + shift], "SERIAL-42", 9);
    writeBE16(&r[126 + shift], 240); // PowerOffTime
    if (cls == 2)
        writeBE32(&r[168], 777); // CleanCounter
    // Cuts the record to the reported size. With 140 bytes the counter written at 168 is lost,
    // which the short-record test relies on.
    r.resize(size);
    return r;
}

class NvmFixture : public ::testing::Test {
protected:
    void SetUp() override { SetTimeSourceForTest(fixedNow); }
    // The override goes through a free function and not through io, so it is taken back after each
    // test to keep the fixed date from reaching later ones.
    void TearDown() override { SetTimeSourceForTest(nullptr); }
    // Queues what one full read consumes. A test that makes the code read twice, as NvmTest does,
    // has to call it twice.
    void Script(const std::vector<uint8_t> &record)
    {
        // Five bytes reach through the size field of either class, so the reader can check class
        // and size before it asks for the record.
        io.ScriptRead(kNvmReadDataType, std::vector<uint8_t>(record.begin(), record.begin() + 5));
        io.ScriptRead(kNvmReadDataType, record);
    }
    FakeScanner io;
};

// The device's class byte 1 comes back as version 100, in the returned version and in the record
// itself, and the numbers come back in host order.
TEST_F(NvmFixture, Version1RecordComesBackInTheVersion100Layout)
{
    Script(deviceNvm(1, 132));
    std::array<uint8_t, kNvmReadBufferSize> buf{};
    uint8_t version = 0;
    uint16_t length = 0;
    ASSERT_EQ(NvmReadFull(io, buf, &version, &length), 0);
    EXPECT_EQ(version, 100);
    EXPECT_EQ(length, 132);
    NVMDATA_VER100 rec;
    std::memcpy(&rec, buf.data(), sizeof rec);
    // The unary plus yields a temporary, so the macro binds its reference to that and not to a
    // packed field that may be unaligned.
    EXPECT_EQ(+rec.Version, 100);
    EXPECT_EQ(+rec.Size, 132);
    EXPECT_EQ(+rec.PadScanCount, 123456u);
    EXPECT_EQ(static_cast<int16_t>(rec.LeadingEdgeFlatbed), -5);
    EXPECT_EQ(+rec.BornYear, 2020);
    EXPECT_EQ(std::string(rec.SN, 9), "SERIAL-42");
    EXPECT_EQ(+rec.PowerOffTime, 240);
    // the header read asks for 5 bytes, the record read for the size
    const auto reads = io.Commands(IO_OP_READ);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].length(), 5u);
    EXPECT_EQ(reads[1].length(), 132u);
}

TEST_F(NvmFixture, Version2RecordComesBackInTheVersion200Layout)
{
    Script(deviceNvm(2, 262));
    std::array<uint8_t, kNvmReadBufferSize> buf{};
    uint8_t version = 0;
    uint16_t length = 0;
    ASSERT_EQ(NvmReadFull(io, buf, &version, &length), 0);
    EXPECT_EQ(version, 200);
    EXPECT_EQ(length, 262);
    NVMDATA_VER200 rec;
    std::memcpy(&rec, buf.data(), sizeof rec);
    EXPECT_EQ(+rec.Size, 262);
    EXPECT_EQ(+rec.PadScanCount, 123456u);
    EXPECT_EQ(+rec.PowerOffTime, 240);
    EXPECT_EQ(+rec.CleanCounter, 777u);
}

// The null version and length pointers show that both outputs are optional. CleanCounter sits at
// byte 168, past the 140 bytes returned, so it reads 0 and not the 777 the builder had put there.
TEST_F(NvmFixture, ShortRecordLeavesTheRestOfTheLayoutZero)
{
    Script(deviceNvm(2, 140));
    std::array<uint8_t, kNvmReadBufferSize> buf{};
    ASSERT_EQ(NvmReadFull(io, buf, nullptr, nullptr), 0);
    NVMDATA_VER200 rec;
    std::memcpy(&rec, buf.data(), sizeof rec);
    EXPECT_EQ(+rec.PadScanCount, 123456u);
    EXPECT_EQ(+rec.CleanCounter, 0u);
}

// One header the reader must turn down. An unknown class gives the unknown error, a known class
// with an impossible size the system error.
struct BadHeaderCase {
    uint8_t version;
    uint16_t size;
    long expected;
};

class NvmBadHeader : public ::testing::TestWithParam<BadHeaderCase> {};

TEST_P(NvmBadHeader, IsRefusedWithoutReadingTheRecord)
{
    const BadHeaderCase c = GetParam();
    FakeScanner io;
    std::vector<uint8_t> header(5, 0);
    header[2] = c.version;
    if (c.version == 1)
        header[3] = static_cast<uint8_t>(c.size);
    else
        writeBE16(&header[3], c.size);
    io.ScriptRead(kNvmReadDataType, header);
    std::array<uint8_t, kNvmReadBufferSize> buf{};
    // A marker no valid read returns, so the later check shows that a refused header leaves the
    // caller's version untouched.
    uint8_t version = 0xEE;
    EXPECT_EQ(NvmReadFull(io, buf, &version, nullptr), c.expected);
    EXPECT_EQ(version, 0xEE);
    // A single read means the bad size was caught before it could be used as the length of the
    // record read.
    EXPECT_EQ(io.ReadCount(kNvmReadDataType), 1u);
}

// Both classes are tried one byte above their layouts of 132 and 262 bytes, at the largest value
// their size field holds, and one byte short of their own header, which is 4 bytes in class 1 and
// 5 in class 2.
INSTANTIATE_TEST_SUITE_P(
    Headers, NvmBadHeader,
    ::testing::Values(BadHeaderCase{3, 132, -UVAR_UNKNOW_ERROR}, BadHeaderCase{0, 0, -UVAR_UNKNOW_ERROR},
                      BadHeaderCase{1, 133, -UVAR_SYSTEM_ERROR}, BadHeaderCase{1, 255, -UVAR_SYSTEM_ERROR},
                      BadHeaderCase{1, 3, -UVAR_SYSTEM_ERROR}, BadHeaderCase{2, 263, -UVAR_SYSTEM_ERROR},
                      BadHeaderCase{2, 65535, -UVAR_SYSTEM_ERROR}, BadHeaderCase{2, 4, -UVAR_SYSTEM_ERROR}));

TEST_F(NvmFixture, FailedHeaderReadGivesTheTransferStatus)
{
    io.FailDataType(kNvmReadDataType);
    std::array<uint8_t, kNvmReadBufferSize> buf{};
    EXPECT_EQ(NvmReadFull(io, buf, nullptr, nullptr), -UVAR_SYSTEM_ERROR);
}

TEST_F(NvmFixture, TagReadConvertsTheValue)
{
    // The reply is a four-byte header ending in the value's length, then the value in big-endian.
    // The header is stripped and the rest swapped, so 00 01 02 03 loads as 0x00010203, and the
    // read asks for 4 + 4 = 8 bytes.
    io.ScriptRead(0x010B, {0, 0, 1, 4, 0x00, 0x01, 0x02, 0x03});
    std::array<uint8_t, 4> value{};
    ASSERT_EQ(NvmReadTag(io, 2, 12, value), 0);
    EXPECT_EQ(loadHost32(value.data()), 0x00010203u);
    EXPECT_EQ(io.Commands(IO_OP_READ)[0].length(), 8u);

    // A date is three separate words for month, day and year, each swapped by itself: 0x07EA is
    // 2026.
    io.ScriptRead(0x0102, {0, 0, 1, 6, 0, 12, 0, 31, 0x07, 0xEA});
    std::array<uint8_t, 6> date{};
    ASSERT_EQ(NvmReadTag(io, 2, 3, date), 0);
    EXPECT_EQ(loadHost16(&date[0]), 12);
    EXPECT_EQ(loadHost16(&date[2]), 31);
    EXPECT_EQ(loadHost16(&date[4]), 2026);
}

// Three refusals: tag 12 exists in class 2 but not in class 1, tag 23 is past the end of the
// table, and 15 bytes cannot hold the 16-byte value of tag 1. The empty log shows that they come
// before any command.
TEST_F(NvmFixture, TagRequestsTheDeviceCannotServeAreRefused)
{
    std::array<uint8_t, 16> value{};
    EXPECT_EQ(NvmReadTag(io, 1, 12, value), -UVAR_PARAMETER_CHECK_ERROR);
    EXPECT_EQ(NvmReadTag(io, 2, 23, value), -UVAR_PARAMETER_CHECK_ERROR);
    EXPECT_EQ(NvmReadTag(io, 2, 1, std::span<uint8_t>(value.data(), 15)), -UVAR_PARAMETER_CHECK_ERROR);
    EXPECT_TRUE(io.log.empty());
}

struct TagWriteCase {
    long tag;
    long type;
    // The write call gets a bare pointer without a length, so this must hold at least as many
    // bytes as the type code stands for.
    std::vector<uint8_t> value; // host order
    uint16_t dataType;
    std::vector<uint8_t> expected;
};

class NvmTagWrites : public ::testing::TestWithParam<TagWriteCase> {};

TEST_P(NvmTagWrites, SendsTheTagRecord)
{
    const TagWriteCase &c = GetParam();
    FakeScanner io;
    ASSERT_EQ(NvmWriteTag(io, 2, c.tag, c.type, c.value.data()), 0);
    const auto sent = io.Sent(c.dataType);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], c.expected);
}

// Host values are spelled for a little-endian machine: 1E 00 is 30 and leaves as 00 1E behind the
// header 0, 0, 1, 2. The sixteen bytes of tag 1 are all alike, so that row checks length and not
// order.
INSTANTIATE_TEST_SUITE_P(
    Tags, NvmTagWrites,
    ::testing::Values(TagWriteCase{6, 2, {0x1E, 0x00}, 0x0105, {0, 0, 1, 2, 0x00, 0x1E}},
                      TagWriteCase{7, 2, {0xF0, 0x00}, 0x0106, {0, 0, 1, 2, 0x00, 0xF0}},
                      TagWriteCase{8, 1, {1}, 0x0107, {0, 0, 1, 1, 1}},
                      TagWriteCase{9, 1, {5}, 0x0108, {0, 0, 1, 1, 5}},
                      TagWriteCase{3, 6, {12, 0, 13, 0, 0xEA, 0x07}, 0x0102, {0, 0, 1, 6, 0, 12, 0, 13, 0x07, 0xEA}},
                      TagWriteCase{21, 3, {4, 3, 2, 1}, 0x0114, {0, 0, 1, 4, 1, 2, 3, 4}},
                      TagWriteCase{1, 4, std::vector<uint8_t>(16, 7), 0x0100, {0, 0, 1, 16, 7, 7, 7, 7, 7, 7,
                                                                               7, 7, 7, 7,  7, 7, 7, 7, 7, 7}}));

// The pointer leads to a single byte, so the refusal has to come before a value of the width named
// by the tag or the type is read.
TEST_F(NvmFixture, TagWriteRefusesATypeOfAnotherWidth)
{
    const uint8_t one = 1;
    EXPECT_EQ(NvmWriteTag(io, 2, 4, 1, &one), -UVAR_PARAMETER_CHECK_ERROR);  // u32 tag, 1-byte type
    EXPECT_EQ(NvmWriteTag(io, 2, 6, 3, &one), -UVAR_PARAMETER_CHECK_ERROR);  // u16 tag, 4-byte type
    EXPECT_EQ(NvmWriteTag(io, 2, 6, 7, &one), -UVAR_PARAMETER_CHECK_ERROR);  // unknown type
    EXPECT_EQ(NvmWriteTag(io, 1, 11, 3, &one), -UVAR_PARAMETER_CHECK_ERROR); // class-2 tag on class 1
    EXPECT_EQ(NvmWriteTag(io, 2, 23, 1, &one), -UVAR_PARAMETER_CHECK_ERROR);
    EXPECT_TRUE(io.log.empty());
}

// Class 1 goes with version 100 and class 2 with 200, so a 200 record fails for class 1, and 150
// fails even for class 2.
TEST_F(NvmFixture, WholeRecordVersionMustMatchTheClass)
{
    NVMDATA_VER200 rec{};
    rec.Version = 200;
    EXPECT_FALSE(CheckSendUserNVMData(reinterpret_cast<uint8_t *>(&rec), 1));
    EXPECT_TRUE(CheckSendUserNVMData(reinterpret_cast<uint8_t *>(&rec), 2));
    rec.Version = 150;
    EXPECT_FALSE(CheckSendUserNVMData(reinterpret_cast<uint8_t *>(&rec), 2));
}

// NvmTest reads the record, writes it with today's dates, reads it again to compare, then writes
// the first record back. That takes two scripted reads and leaves two writes to inspect.
TEST_F(NvmFixture, TestWritesDatesReadsBackAndRestores)
{
    const auto original = deviceNvm(2, 262);
    // header+record for the saved read, then for the read-back: the device
    // echoes today's dates
    auto echoed = original;
    // The two dates are six bytes apart: the born date at 33, 35 and 37, the first scan date at
    // 39, 41 and 43.
    for (int i = 0; i < 2; ++i) {
        writeBE16(&echoed[33 + 6 * i], 12);
        writeBE16(&echoed[35 + 6 * i], 13);
        writeBE16(&echoed[37 + 6 * i], 2026);
    }
    Script(original);
    Script(echoed);
    EXPECT_EQ(NvmTest(io), 0);
    const auto writes = io.Sent(kNvmWriteDataType);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(readBE16(&writes[0][33 + 2]), 12);   // BornMonth behind the DTQ word
    EXPECT_EQ(readBE16(&writes[0][43 + 2]), 2026); // FirstScanYear
    EXPECT_EQ(readBE16(&writes[1][37 + 2]), 2020); // restored BornYear
    EXPECT_EQ(readBE16(&writes[1][5]), 20);        // DTQ
}

// The second read still shows 2020 where 2026 was written, so the comparison fails. The two writes
// prove that the mismatch does not skip the restore.
TEST_F(NvmFixture, TestReportsAMismatchAndStillRestores)
{
    const auto original = deviceNvm(1, 132);
    Script(original);
    Script(original); // the device ignored the write
    EXPECT_EQ(NvmTest(io), -UVAR_UNKNOW_ERROR);
    EXPECT_EQ(io.Sent(kNvmWriteDataType).size(), 2u);
}

// The fault is set on the data type, so it covers the dated write as well as the restore, and the
// result is the write error and not the mismatch code.
TEST_F(NvmFixture, TestReportsAFailedRestore)
{
    FakeScanner dev;
    const auto original = deviceNvm(1, 132);
    dev.ScriptRead(kNvmReadDataType, std::vector<uint8_t>(original.begin(), original.begin() + 5));
    dev.ScriptRead(kNvmReadDataType, original);
    dev.FailDataType(kNvmWriteDataType);
    EXPECT_EQ(NvmTest(dev), -UVAR_WRITE_NVM_ERROR);
}

// The first word of the init record is its version and must be 200. That check and the one for a
// null record come before any traffic.
TEST_F(NvmFixture, InitialiseRefusesAnotherVersionBeforeTouchingTheDevice)
{
    std::array<uint8_t, kNvmInitRecordSize> init{};
    storeHost16(init.data(), 100);
    EXPECT_EQ(NvmInitialize(io, init.data(), 0, nullptr), -UVAR_PARAMETER_CHECK_ERROR);
    EXPECT_EQ(NvmInitialize(io, nullptr, 0, nullptr), -UVAR_PARAMETER_CHECK_ERROR);
    EXPECT_TRUE(io.log.empty());
}

// The scripted record carries 123456 and 777 in its counters, so the zeros below come from
// clearing. The edge offset of -5 is carried over from the device, while serial, CCDType and
// FunctionIndex come from the init record.
TEST_F(NvmFixture, InitialiseWritesAClearedRecordWithFactoryData)
{
    Script(deviceNvm(2, 262));
    std::array<uint8_t, kNvmInitRecordSize> init{};
    storeHost16(init.data(), 200);
    std::memcpy(&init[4], "NEW-SERIAL", 10);
    init[47] = 3;
    init[54] = 9;
    ASSERT_EQ(NvmInitialize(io, init.data(), Inq::NvmPowerOff240, nullptr), 0);
    const auto writes = io.Sent(kNvmWriteDataType);
    ASSERT_EQ(writes.size(), 1u);
    const auto &w = writes[0];
    // The client record has 262 bytes; the DTQ word adds two and the last client byte is left out,
    // which gives 263.
    ASSERT_EQ(w.size(), 263u);
    // device write offsets = client offsets + 2
    EXPECT_EQ(readBE32(&w[5 + 2]), 0u);                        // PadScanCount cleared
    EXPECT_EQ(static_cast<int16_t>(readBE16(&w[21 + 2])), -5); // edge offset kept
    EXPECT_EQ(readBE16(&w[33 + 2]), 12);                       // BornMonth today
    EXPECT_EQ(readBE16(&w[37 + 2]), 2026);
    EXPECT_EQ(readBE16(&w[39 + 2]), 0); // FirstScanMonth 0
    EXPECT_EQ(w[49 + 2], 3);            // CCDType
    EXPECT_EQ(std::memcmp(&w[51 + 2], "NEW-SERIAL", 10), 0);
    EXPECT_EQ(readBE16(&w[75 + 2]), 15);   // PowerSavingTime
    EXPECT_EQ(w[126 + 2], 9);              // FunctionIndex
    EXPECT_EQ(readBE16(&w[127 + 2]), 240); // PowerOffTime
    EXPECT_EQ(readBE32(&w[168 + 2]), 0u);  // CleanCounter cleared
}

// The imprinter has to be found before the call, as the object passed in carries that result. The
// class-1 device also shows that a version-200 init record is accepted for either class.
TEST_F(NvmFixture, InitialiseRewritesTheImprinterDataRecord)
{
    CImprinter imp(&io);
    std::vector<uint8_t> inquiry(71, 0);
    inquiry[7] = 0x01;
    io.ScriptRead(0x0200, inquiry);
    ASSERT_TRUE(imp.FindImprinter());
    Script(deviceNvm(1, 132));
    std::vector<uint8_t> info(71, 0);
    writeBE16(&info[23], 112);
    io.ScriptRead(0x0201, info);
    // Filled with 0xFF so that the 'I' found at byte 89 can have come from the new serial and not
    // from the old record.
    io.ScriptRead(0x020B, std::vector<uint8_t>(119, 0xFF));
    std::array<uint8_t, kNvmInitRecordSize> init{};
    storeHost16(init.data(), 200);
    std::memcpy(&init[4], "IMP", 3);
    ASSERT_EQ(NvmInitialize(io, init.data(), 0, &imp), 0);
    ASSERT_EQ(io.Sent(0x020B).size(), 1u);
    EXPECT_EQ(io.Sent(0x020B)[0][89], 'I');
    // The scripted record held 240 here, so 0 shows that the flag argument decides the value and
    // the old one is not kept.
    EXPECT_EQ(readBE16(&io.Sent(kNvmWriteDataType)[0][126 + 2]), 0); // PowerOffTime without bit 0x40
}

} // namespace
