// The imprinter: probe, motor and head records, settings records and their
// order, the multi-page validation, the armed flag, the data record rewrite.

#include "device/CImprinter.h"
#include "device/tests/FakeScanner.h"
#include "support/LocalClock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace zvlld;
using zvlld::testing::FakeScanner;

namespace {

// Runs CImprinter against FakeScanner, which answers reads from scripted replies and logs what is
// sent, so the tests compare whole records byte by byte. Settings take two steps: ApplyParameter
// checks the caller's data and sets the armed flag, then InternalSetImprinterParameter sends the
// records. Tests that send settings first call Found, which probes imprinter and head and then
// empties the log. The clock is fixed through fixedNow, so the dates in the records are known. The
// multi-page rules are also tested directly, from a table.
std::time_t fixedNow()
{
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so these fields give December 2026.
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 13;
    t.tm_hour = 9;
    t.tm_min = 30;
    t.tm_sec = 5;
    // A negative value lets mktime work out daylight saving for the zone of the machine. The time
    // is built from local fields, so converting it back to local time gives 09:30:05 wherever the
    // test runs.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

class ImprinterFixture : public ::testing::Test {
protected:
    // The time source lives outside the fixture, so TearDown has to undo it; otherwise the fixed
    // date would carry over into later tests of the same process.
    void SetUp() override { SetTimeSourceForTest(fixedNow); }
    void TearDown() override { SetTimeSourceForTest(nullptr); }

    // An imprinter that reports itself (bit 0x01) and a head (bit 0x02).
    void Found(CImprinter &imp)
    {
        // One scripted reply serves both probes, since FindImprinter and CheckImprinterHead read
        // the same data type and test different bits of byte 7.
        std::vector<uint8_t> inquiry(71, 0);
        inquiry[7] = 0x03;
        io.ScriptRead(0x0200, inquiry);
        // A failed ASSERT here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(imp.FindImprinter());
        ASSERT_TRUE(imp.CheckImprinterHead());
        // Drops the two probe reads, so that a test can compare the whole log with the records it
        // expects.
        io.log.clear();
    }

    FakeScanner io;
};

TEST_F(ImprinterFixture, ProbeReadsPresenceAndHead)
{
    CImprinter imp(&io);
    std::vector<uint8_t> inquiry(71, 0);
    inquiry[7] = 0x01;
    io.ScriptRead(0x0200, inquiry);
    EXPECT_TRUE(imp.FindImprinter());
    EXPECT_TRUE(imp.IsFound());
    // The return value tells that the read worked, not that a head is there; IsHeadPresent gives
    // the answer from bit 0x02, which is clear here.
    EXPECT_TRUE(imp.CheckImprinterHead());
    EXPECT_FALSE(imp.IsHeadPresent());
    EXPECT_EQ(io.ReadCount(0x0200), 2u);
    EXPECT_EQ(io.Commands(IO_OP_READ)[0].length(), 71u);
}

TEST_F(ImprinterFixture, AbsentImprinterSkipsTheHeadRead)
{
    CImprinter imp(&io);
    io.ScriptRead(0x0200, std::vector<uint8_t>(71, 0));
    EXPECT_TRUE(imp.FindImprinter());
    EXPECT_FALSE(imp.IsFound());
    // Without an imprinter the head check still succeeds, but it sends no second read.
    EXPECT_TRUE(imp.CheckImprinterHead());
    EXPECT_EQ(io.ReadCount(0x0200), 1u);
}

TEST_F(ImprinterFixture, FailedProbeKeepsTheTransferStatus)
{
    CImprinter imp(&io);
    io.FailDataType(0x0200);
    EXPECT_FALSE(imp.FindImprinter());
    EXPECT_FALSE(imp.IsFound());
    EXPECT_EQ(imp.GetLastStatus(), -UVAR_SYSTEM_ERROR);
}

TEST_F(ImprinterFixture, MotorStartedTwiceSendsOneRecord)
{
    CImprinter imp(&io);
    EXPECT_TRUE(imp.StartImprinterMotor(true));
    // The motor state is remembered: a second start is answered with success and sends nothing,
    // even with another argument. Stopping works the same way below.
    EXPECT_TRUE(imp.StartImprinterMotor(false));
    ASSERT_EQ(io.Sent(0x020D).size(), 1u);
    // Seven header bytes, with the big-endian length in bytes 3 to 6, then the payload at byte 7.
    // The length of 8 counts the header too. A payload of 1 starts the motor and 2 stops it.
    EXPECT_EQ(io.Sent(0x020D)[0], (std::vector<uint8_t>{0, 0, 1, 0, 0, 0, 8, 1}));
    EXPECT_TRUE(imp.StopImprinterMotor(true));
    EXPECT_TRUE(imp.StopImprinterMotor(true));
    ASSERT_EQ(io.Sent(0x020D).size(), 2u);
    EXPECT_EQ(io.Sent(0x020D)[1][7], 2);
}

TEST_F(ImprinterFixture, HeadSwitchRecords)
{
    CImprinter imp(&io);
    EXPECT_TRUE(imp.EnableImprinterHead());
    EXPECT_TRUE(imp.DisableImprinterHead());
    const auto sent = io.Sent(0x020C);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (std::vector<uint8_t>{0, 0, 1, 0, 0, 0, 8, 1}));
    // The head is switched off with 0, unlike the motor, which is stopped with 2.
    EXPECT_EQ(sent[1], (std::vector<uint8_t>{0, 0, 1, 0, 0, 0, 8, 0}));
}

TEST_F(ImprinterFixture, EverythingOffSendsOnlyThePrintSwitch)
{
    CImprinter imp(&io);
    Found(imp);
    IMPRINTERPARAMETER p{};
    ASSERT_EQ(imp.ApplyParameter(p, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(imp.InternalSetImprinterParameter());
    // With nothing to print, neither clock nor glyph nor parameter records go out; the switch is
    // still sent, so that the device learns that printing is off.
    ASSERT_EQ(io.log.size(), 1u);
    EXPECT_EQ(io.Sent(0x0203)[0], (std::vector<uint8_t>{0, 0, 1, 0, 0, 0, 1, 0}));
}

TEST_F(ImprinterFixture, CounterSendsClockSwitchGlyphsAndParametersInOrder)
{
    CImprinter imp(&io);
    Found(imp);
    IMPRINTERPARAMETER p{};
    p.EnableCounter = 1;
    p.CounterLength = 6;
    p.DigitNumberDirection = 2;
    for (int i = 0; i < 10; ++i) {
        p.DigitGlyphCode[i] = static_cast<uint8_t>('0' + i);
        // Ten sizes of 4 add up to 40, and two bytes of glyph data belong to each unit of size, so
        // ApplyParameter takes 80 bytes from the caller's pointer.
        p.DigitGlyphSize[i] = 4; // sum 40
    }
    p.dwCounterStartValue = 1000;
    p.dwCounterYPosition = 0x01020304;
    p.CounterControl = 0x81;
    std::vector<uint8_t> glyphs(80, 0x5A);
    ASSERT_EQ(imp.ApplyParameter(p, glyphs.data(), nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(imp.IsArmed());
    EXPECT_TRUE(imp.InternalSetImprinterParameter());

    std::vector<uint16_t> order;
    for (const auto &e : io.log)
        order.push_back(e.dataType());
    // The clock goes first, then the print switch, the digit glyphs and last the print parameters.
    EXPECT_EQ(order, (std::vector<uint16_t>{0x0207, 0x0203, 0x0205, 0x0202}));

    const auto clock = io.Sent(0x0207)[0];
    // The year 2026 is 0x07EA, high byte first, followed by month, day, hour, minute and second.
    // Seven header and seven clock bytes make the length of 14.
    EXPECT_EQ(clock, (std::vector<uint8_t>{0, 0, 1, 0, 0, 0, 14, 0x07, 0xEA, 12, 13, 9, 30, 5}));
    EXPECT_EQ(io.Sent(0x0203)[0][7], 0x06);
    const auto digits = io.Sent(0x0205)[0];
    // The 29 bytes ahead of the glyph data are the 7-byte header, the direction at byte 7, byte 8,
    // and ten pairs of code and size from byte 9 to byte 28.
    ASSERT_EQ(digits.size(), 29u + 80u);
    EXPECT_EQ(readBE32(&digits[3]), 109u);
    EXPECT_EQ(digits[7], 2);
    EXPECT_EQ(digits[9], '0');
    EXPECT_EQ(digits[10], 4);
    EXPECT_EQ(digits[29], 0x5A);
    const auto params = io.Sent(0x0202)[0];
    ASSERT_EQ(params.size(), 39u);
    EXPECT_EQ(readBE32(&params[3]), 39u);
    EXPECT_EQ(readBE32(&params[7]), 1000u);
    EXPECT_EQ(readBE32(&params[11]), 6u);
    EXPECT_EQ(readBE32(&params[15]), 0x01020304u);
    EXPECT_EQ(readBE32(&params[19]), 0u);
    EXPECT_EQ(params[27], 0x81);
}

TEST_F(ImprinterFixture, DateTimeStyleGoesIntoTheHighNibble)
{
    CImprinter imp(&io);
    Found(imp);
    IMPRINTERPARAMETER p{};
    p.DateTimeType = 3;
    p.dwDateTimeYPosition = 77;
    ASSERT_EQ(imp.ApplyParameter(p, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(imp.InternalSetImprinterParameter());
    // Bit 0x08 switches date and time on, and the high nibble holds the type less one: type 3
    // gives 2 << 4, together 0x28.
    EXPECT_EQ(io.Sent(0x0203)[0][7], 0x08 | (2 << 4));
    EXPECT_EQ(readBE32(&io.Sent(0x0202)[0][23]), 77u);
    EXPECT_TRUE(io.Sent(0x0204).empty()); // no date/time glyphs given
}

TEST_F(ImprinterFixture, ImageRecordCarriesTheImageBehindALongHeader)
{
    CImprinter imp(&io);
    Found(imp);
    IMPRINTERPARAMETER p{};
    p.EnablePrintImage = 1;
    p.dwPrintImageSize = 5;
    const uint8_t image[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(imp.ApplyParameter(p, nullptr, image, nullptr, nullptr), 0);
    EXPECT_TRUE(imp.InternalSetImprinterParameter());
    // The length of 12 is the 7 header bytes plus the 5 image bytes, which follow the header
    // directly.
    EXPECT_EQ(io.Sent(0x0206)[0], (std::vector<uint8_t>{0, 0, 1, 0, 0, 0, 12, 1, 2, 3, 4, 5}));
    EXPECT_EQ(io.Sent(0x0203)[0][7], 0x01);
}

TEST_F(ImprinterFixture, NullCallerDataWithASizeIsRefused)
{
    CImprinter imp(&io);
    IMPRINTERPARAMETER p{};
    p.EnablePrintImage = 1;
    p.dwPrintImageSize = 5;
    EXPECT_EQ(imp.ApplyParameter(p, nullptr, nullptr, nullptr, nullptr), -UVAR_PARAMETER_CHECK_ERROR);
    IMPRINTERPARAMETER q{};
    q.EnableCounter = 1;
    // A single non-zero glyph size is enough to make the null glyph pointer an error.
    q.DigitGlyphSize[0] = 1;
    EXPECT_EQ(imp.ApplyParameter(q, nullptr, nullptr, nullptr, nullptr), -UVAR_PARAMETER_CHECK_ERROR);
    IMPRINTERPARAMETER m{};
    m.EnableMultiPagesSetting = 1;
    // Adding the 7 header bytes would wrap the 32-bit length to 3.
    m.dwMultiPagesSettingSize = UINT32_MAX - 3; // header would wrap the length
    // Only one byte stands behind the pointer, so the size has to be refused before the settings
    // are read through it.
    const uint8_t page = 0;
    EXPECT_EQ(imp.ApplyParameter(m, nullptr, nullptr, nullptr, &page), -UVAR_PARAMETER_CHECK_ERROR);
}

TEST_F(ImprinterFixture, ArmedFlagFollowsPrinting)
{
    CImprinter imp(&io);
    IMPRINTERPARAMETER on{};
    on.DateTimeType = 1;
    // The flag is set by ApplyParameter alone, before any record is sent, and a later call with
    // everything off clears it.
    ASSERT_EQ(imp.ApplyParameter(on, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(imp.IsArmed());
    IMPRINTERPARAMETER off{};
    ASSERT_EQ(imp.ApplyParameter(off, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_FALSE(imp.IsArmed());
    EXPECT_FALSE(imp.IsPrintingOn());
}

TEST_F(ImprinterFixture, MultiPageRecordReplacesThePrintSwitch)
{
    CImprinter imp(&io);
    Found(imp);
    IMPRINTERPARAMETER p{};
    p.DateTimeType = 2;
    p.EnableMultiPagesSetting = 1;
    p.dwMultiPagesSettingSize = 2;
    // Type 2 has style 1, so 0x18 is the date/time bit with a matching high nibble. The second
    // page, 0x00, prints nothing.
    const uint8_t pages[2] = {0x18, 0x00};
    ASSERT_EQ(imp.ApplyParameter(p, nullptr, nullptr, nullptr, pages), 0);
    EXPECT_TRUE(imp.InternalSetImprinterParameter());
    // The page bytes take the place of the single switch byte under the same data type, giving a
    // length of 7 + 2 = 9.
    EXPECT_EQ(io.Sent(0x0203)[0], (std::vector<uint8_t>{0, 0, 1, 0, 0, 0, 9, 0x18, 0x00}));
}

// One page byte checked against the settings. Bit 0x01 asks for the image, 0x02 for the counter
// and 0x08 for date and time, with the date/time style in the high nibble; a page may ask only for
// an element that is switched on.
struct MultiPageCase {
    uint8_t page;
    bool image, counter, dateTime;
    uint8_t type;
    bool ok;
};

class MultiPageValidation : public ::testing::TestWithParam<MultiPageCase> {};

TEST_P(MultiPageValidation, ChecksElementsAgainstTheSettings)
{
    const MultiPageCase c = GetParam();
    const uint8_t pages[1] = {c.page};
    EXPECT_EQ(ValidateMultiPageSettings(pages, c.image, c.counter, c.dateTime, c.type), c.ok);
}

// Style 0 passes with types 1, 3, 4 and 6, and style 1 with types 2 and 5. Styles 2 to 5 pass with
// the type one higher: 0x28 fits type 3 but not type 4. The styles 6 and 15 tried here pass with
// types 1 and 2.
INSTANTIATE_TEST_SUITE_P(
    Elements, MultiPageValidation,
    ::testing::Values(
        MultiPageCase{0x00, false, false, false, 0, true}, MultiPageCase{0x01, false, false, false, 0, false},
        MultiPageCase{0x01, true, false, false, 0, true}, MultiPageCase{0x02, false, false, false, 0, false},
        MultiPageCase{0x02, false, true, false, 0, true}, MultiPageCase{0x08, false, false, false, 1, false},
        MultiPageCase{0x08, false, false, true, 1, true}, MultiPageCase{0x18, false, false, true, 1, false},
        MultiPageCase{0x18, false, false, true, 2, true}, MultiPageCase{0x08, false, false, true, 2, false},
        MultiPageCase{0x08, false, false, true, 3, true}, MultiPageCase{0x08, false, false, true, 4, true},
        MultiPageCase{0x08, false, false, true, 6, true}, MultiPageCase{0x18, false, false, true, 5, true},
        MultiPageCase{0x28, false, false, true, 3, true}, MultiPageCase{0x28, false, false, true, 4, false},
        MultiPageCase{0x38, false, false, true, 4, true}, MultiPageCase{0x48, false, false, true, 5, true},
        MultiPageCase{0x48, false, false, true, 3, false}, MultiPageCase{0x58, false, false, true, 6, true},
        MultiPageCase{0x58, false, false, true, 5, false}, MultiPageCase{0x68, false, false, true, 1, true},
        MultiPageCase{0xF8, false, false, true, 2, true}, MultiPageCase{0x0B, true, true, true, 1, true}));

TEST_F(ImprinterFixture, MultiPageViolationFailsWithParameterError)
{
    CImprinter imp(&io);
    IMPRINTERPARAMETER p{};
    p.DateTimeType = 1;
    p.EnableMultiPagesSetting = 1;
    p.dwMultiPagesSettingSize = 1;
    // Style 1 does not fit type 1. The table above has the same pair; here the refusal has to come
    // out of ApplyParameter.
    const uint8_t pages[1] = {0x18};
    EXPECT_EQ(imp.ApplyParameter(p, nullptr, nullptr, nullptr, pages), -UVAR_PARAMETER_CHECK_ERROR);
}

TEST_F(ImprinterFixture, InformationRecordIsConvertedToHostOrder)
{
    CImprinter imp(&io);
    std::vector<uint8_t> info(71, 0);
    writeBE32(&info[7], 11);
    // The 32-bit values start at byte 7, so the fourth one is at 7 + 3 * 4 = 19.
    writeBE32(&info[19], 44);
    writeBE16(&info[23], 120);
    writeBE16(&info[44], 0x0102);
    // Byte 50 lands in Tail[4], so the tail starts at byte 46, right behind the word at byte 44.
    info[50] = 0xAB;
    io.ScriptRead(0x0201, info);
    ZV_Imprinter_Info_VER1 out{};
    ASSERT_TRUE(imp.GetImprinterInfo(&out));
    // packed fields are copied out before comparing (no unaligned references)
    const uint32_t first = out.Value[0], fourth = out.Value[3];
    const uint16_t dataLength = out.DataLength, word44 = out.Word44;
    EXPECT_EQ(first, 11u);
    EXPECT_EQ(fourth, 44u);
    EXPECT_EQ(dataLength, 120);
    EXPECT_EQ(word44, 0x0102);
    EXPECT_EQ(out.Tail[4], 0xAB);
}

TEST_F(ImprinterFixture, DataRecordRewriteSetsCountersSerialAndDate)
{
    CImprinter imp(&io);
    std::vector<uint8_t> info(71, 0);
    writeBE16(&info[23], 120); // record of 127 bytes
    io.ScriptRead(0x0201, info);
    // The filling of 0xFF tells rewritten bytes from those kept as they were read.
    io.ScriptRead(0x020B, std::vector<uint8_t>(127, 0xFF));
    char serial[24] = "SN-0001";
    ASSERT_TRUE(imp.RewriteDataRecord(serial));
    const auto read = io.Commands(IO_OP_READ);
    // The read length comes from the information record: 120 data bytes plus the 7-byte header.
    ASSERT_EQ(read.back().length(), 127u);
    const auto sent = io.Sent(0x020B);
    ASSERT_EQ(sent.size(), 1u);
    const auto &r = sent[0];
    ASSERT_EQ(r.size(), 127u);
    for (int i = 17; i < 25; ++i)
        EXPECT_EQ(r[i], 0) << i;
    EXPECT_EQ(readBE32(&r[25]), 112500000u);
    EXPECT_EQ(readBE16(&r[55]), 0);
    EXPECT_EQ(readBE16(&r[59]), 0);
    // The serial number takes 24 bytes, padding included, from byte 89 to byte 112, and the date
    // follows at byte 113.
    EXPECT_EQ(std::memcmp(&r[89], serial, 24), 0);
    // The date is stored here as 16-bit month, day and year, while the clock record starts with
    // the year.
    EXPECT_EQ(readBE16(&r[113]), 12);
    EXPECT_EQ(readBE16(&r[115]), 13);
    EXPECT_EQ(readBE16(&r[117]), 2026);
    // The first byte behind the date is written back as it was read.
    EXPECT_EQ(r[119], 0xFF);
}

TEST_F(ImprinterFixture, DataRecordLengthOutOfRangeIsRefusedBeforeAnyRead)
{
    // The last rewritten field, the year, ends at byte 118. With a data length of 111 the record
    // has 118 bytes, the last at index 117, so the year would not fit.
    for (uint16_t dataLength : {uint16_t{0}, uint16_t{111}, uint16_t{60000}}) {
        // A new device for each length, so that the counts below start at zero.
        FakeScanner dev;
        CImprinter imp(&dev);
        std::vector<uint8_t> info(71, 0);
        writeBE16(&info[23], dataLength);
        dev.ScriptRead(0x0201, info);
        char serial[24] = {};
        EXPECT_FALSE(imp.RewriteDataRecord(serial)) << dataLength;
        EXPECT_EQ(imp.GetLastStatus(), -UVAR_SYSTEM_ERROR);
        EXPECT_EQ(dev.ReadCount(0x020B), 0u);
        EXPECT_TRUE(dev.Sent(0x020B).empty());
    }
}

} // namespace
