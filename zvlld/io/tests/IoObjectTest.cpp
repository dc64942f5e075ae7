// The command-block layer: command-block bytes of every operation, the
// control-ID rules, check conditions, the two-step inquiry, image reads
// with page-end classification, and device sections.
#include "io/IoObject.h"
#include "io/tests/ScriptedIo.h"
#include "manager/CScannerManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace zvlld;
using zvlld::test::ScriptedIo;
using zvlld::test::ScriptedReply;

namespace {

// The two bytes differ, so the expected blocks show the byte order as well: 0x12 goes into byte 1
// and 0x34 into byte 2. A swapped pair would fail the comparisons.
constexpr uint16_t kCtrl = 0x1234;

// The control ID is set through a static call and outlives a test, and the last test changes it to
// 0xBEEF. SetUp therefore puts kCtrl back, and does so before it builds the device.
class IoObjectTest : public testing::Test {
protected:
    void SetUp() override
    {
        CScannerManager::SetCtrlID(kCtrl);
        io = std::make_unique<ScriptedIo>();
    }
    // Tests that walk a table make their own ScriptedIo for the rows that need a clean state. This
    // one then mainly serves to build replies, which fit the other device because both were made
    // under the same control ID.
    std::unique_ptr<ScriptedIo> io;
};

// Bytes left out at the end stay zero. The copy is not bounded by the block's size, so the list
// must not be longer than a CommandBlock.
CommandBlock block(std::initializer_list<uint8_t> bytes)
{
    CommandBlock b{};
    std::copy(bytes.begin(), bytes.end(), b.begin());
    return b;
}

} // namespace

// Each row runs one operation against prepared replies and compares the complete list of blocks
// that went out, so an extra, missing or reordered command fails just like a wrong byte.
TEST_F(IoObjectTest, CommandBlockBytesPerOperation)
{
    struct Case {
        const char *name;
        std::function<bool(ScriptedIo &)> run;
        // One reply per expected block, in the order the operation consumes them. Operations that
        // send two blocks, such as the inquiry, need two.
        std::vector<ScriptedReply> replies;
        std::vector<CommandBlock> blocks;
    };
    uint8_t buffer[1200] = {};
    uint8_t window[96] = {};
    // Byte 0 selects the operation and bytes 1-2 hold the control ID. Reads and sends put the data
    // type in bytes 3-4 and the length, high byte first, ahead of byte 11. The place of the mode
    // differs: reserve and release carry it in byte 11, media check in byte 9 right before its
    // length in byte 10.
    const std::vector<Case> cases = {
        {"request sense, flag 1",
         [&](ScriptedIo &d) { return d.RequestSense(1); },
         {io->good(ScriptedIo::sense(0, 0))},
         {block({0xE3, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 44, 1})}},
        {"set window, 96 bytes",
         [&](ScriptedIo &d) { return d.SetWindow(window, 96); },
         {io->good()},
         {block({0xE4, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 96, 0})}},
        {"set window, 0x012345 bytes (length bits 23-0)",
         [&](ScriptedIo &d) {
             // The length is split into bytes 8-10 as 0x01, 0x23, 0x45. The vector really has that
             // size, so the pointer stays valid for the whole length passed on.
             std::vector<uint8_t> big(0x012345);
             return d.SetWindow(big.data(), 0x012345);
         },
         {io->good()},
         {block({0xE4, 0x12, 0x34, 0, 0, 0, 0, 0, 0x01, 0x23, 0x45, 0})}},
        {"reserve unit, mode 2",
         [&](ScriptedIo &d) { return d.ReserveUnit(2); },
         {io->good()},
         {block({0xE6, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 0, 2})}},
        {"release unit, mode 3",
         [&](ScriptedIo &d) { return d.ReleaseUnit(3); },
         {io->good()},
         {block({0xE7, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 0, 3})}},
        {"media check, 5 bytes, mode 0",
         [&](ScriptedIo &d) { return d.MediaCheck(buffer, 5, 0); },
         {io->good({1, 2, 3, 4, 5})},
         {block({0xE8, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 5, 0})}},
        {"media check, 36 bytes, mode 3",
         [&](ScriptedIo &d) { return d.MediaCheck(buffer, 36, 3); },
         {io->good()},
         {block({0xE8, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 3, 36, 0})}},
        {"media check, mode 2 sends",
         [&](ScriptedIo &d) { return d.MediaCheck(buffer, 4, 2); },
         {io->good()},
         {block({0xE8, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 2, 4, 0})}},
        {"read NVRAM 0x0069, 512 bytes",
         [&](ScriptedIo &d) { return d.Read(buffer, 512, 0x0069); },
         {io->good(io->ctrlData(512))},
         {block({0xA8, 0x12, 0x34, 0x00, 0x69, 0, 0, 0x00, 0x00, 0x02, 0x00, 0})}},
        {"read image data, 0x01020304 bytes",
         [&](ScriptedIo &d) {
             // The length field is what matters; the scripted device sends little.
             std::vector<uint8_t> big(0x01020304);
             // All four bytes of the length must arrive in bytes 7-10. The two-byte reply also
             // shows that an image read succeeds when the data is shorter than requested and does
             // not begin with the control ID.
             return d.Read(big.data(), 0x01020304, 0);
         },
         {io->good({9, 9})},
         {block({0xA8, 0x12, 0x34, 0, 0, 0, 0, 0x01, 0x02, 0x03, 0x04, 0})}},
        {"read with control link, then a plain read",
         [&](ScriptedIo &d) { return d.ReadWithControlLink(buffer, 4, 0x0088, 7) && d.Read(buffer, 4, 0x0088); },
         {io->good(io->ctrlData(4)), io->good(io->ctrlData(4))},
         {block({0xA8, 0x12, 0x34, 0x00, 0x88, 0, 0, 0, 0, 0, 4, 7}),
          block({0xA8, 0x12, 0x34, 0x00, 0x88, 0, 0, 0, 0, 0, 4, 0})}},
        {"send date and time 0x00A8, 32 bytes",
         [&](ScriptedIo &d) { return d.Send(buffer, 32, 0x00A8); },
         {io->good()},
         {block({0xAA, 0x12, 0x34, 0x00, 0xA8, 0, 0, 0, 0, 0, 32, 0})}},
        {"inquiry page 0x21",
         [&](ScriptedIo &d) { return d.Inquiry(buffer, 100, nullptr, 0, 0x21); },
         {io->good({0x12, 0x34, 2, 0, 60}), io->good(io->ctrlData(60))},
         {block({0xE2, 0x12, 0x34, 0, 0x21, 0, 0, 0, 0, 0, 5, 0}),
          block({0xE2, 0x12, 0x34, 0, 0x21, 0, 0, 0, 0, 0, 60, 0})}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh device per row keeps recorded commands and the last status of one operation out
        // of the next comparison.
        ScriptedIo d;
        d.replies.assign(c.replies.begin(), c.replies.end());
        EXPECT_TRUE(c.run(d));
        EXPECT_EQ(d.commands, c.blocks);
        EXPECT_EQ(d.GetLastStatus(), 0);
    }
}

// Two separate checks are pinned down here: the ID in the status block, which also applies to
// image reads, and the ID at the start of the data, which certain data types and operations are
// exempt from.
TEST_F(IoObjectTest, ControlIdRules)
{
    struct Case {
        const char *name;
        uint16_t dataType;   // read data type; 0xFFFF: request sense; 0xFFFE: media check
        bool dataEchoesId;   // the reply's first two bytes are the control ID
        bool statusEchoesId; // status bytes 0-1 are the control ID
        bool ok;
    };
    // 0x9C stands next to the exempt types 0x9A and 0x9B to fix the upper edge of the exemption.
    // Widening it by one type would make that row fail.
    const Case cases[] = {
        {"NVRAM read with the ID", 0x0069, true, true, true},
        {"NVRAM read without the ID", 0x0069, false, true, false},
        {"image read is not checked", 0x0000, false, true, true},
        {"raw data 0x9A is not checked", 0x009A, false, true, true},
        {"raw data 0x9B is not checked", 0x009B, false, true, true},
        {"type 0x9C is checked", 0x009C, false, true, false},
        {"request sense is not checked", 0xFFFF, false, true, true},
        {"media check is not checked", 0xFFFE, false, true, true},
        {"status with another ID", 0x0069, true, false, false},
        {"image read, status with another ID", 0x0000, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedIo d;
        // The filler 0xAB differs from both ID bytes, so a reply without the ID cannot match by
        // accident.
        std::vector<uint8_t> data = c.dataEchoesId ? d.ctrlData(44) : std::vector<uint8_t>(44, 0xAB);
        if (c.dataType == 0xFFFF)
            data = std::vector<uint8_t>(44, 0); // a record without condition
        ScriptedReply r = d.good(data);
        // Flipping the low byte turns 0x1234 into 0x12CB, so an implementation that compared just
        // the high byte would be caught.
        if (!c.statusEchoesId)
            r.status[1] ^= 0xFF;
        d.replies.push_back(r);
        uint8_t buffer[44] = {};
        bool ok = false;
        if (c.dataType == 0xFFFF)
            ok = d.RequestSense(0);
        else if (c.dataType == 0xFFFE)
            ok = d.MediaCheck(buffer, 5, 0);
        else
            ok = d.Read(buffer, 44, c.dataType);
        EXPECT_EQ(ok, c.ok);
        // The last status holds the negated UVAR code, with 0 for success. A wrong ID is reported
        // like a failed transfer.
        EXPECT_EQ(d.GetLastStatus(), c.ok ? 0 : -UVAR_SYSTEM_ERROR);
    }
}

TEST_F(IoObjectTest, TransferFailuresAndUndefinedStatusAreSystemErrors)
{
    uint8_t buffer[8] = {};
    // Legs 0 to 2 break the command, data and status transfer in turn. In leg 3 all transfers
    // work, but status byte 2 has a value that is neither 0 (good) nor 2 (check condition).
    for (int leg = 0; leg < 4; ++leg) {
        SCOPED_TRACE(leg);
        ScriptedIo d;
        ScriptedReply r = d.good(d.ctrlData(8));
        r.failCommand = leg == 0;
        r.failData = leg == 1;
        r.failStatus = leg == 2;
        if (leg == 3)
            r.status[2] = 1; // neither good nor check condition
        d.replies.push_back(r);
        EXPECT_FALSE(d.Read(buffer, 8, 0x0069));
        EXPECT_EQ(d.GetLastStatus(), -UVAR_SYSTEM_ERROR);
    }
    // A data-out leg failing.
    ScriptedIo d;
    ScriptedReply r = d.good();
    r.failData = true;
    d.replies.push_back(r);
    EXPECT_FALSE(d.Send(buffer, 8, 0x00A8));
    EXPECT_EQ(d.GetLastStatus(), -UVAR_SYSTEM_ERROR);
    // One command means that no request sense followed. The sense is fetched after a check
    // condition, not after a broken transfer.
    ASSERT_EQ(d.commands.size(), 1u);
}

TEST_F(IoObjectTest, CheckConditionFetchesTheSense)
{
    uint8_t buffer[8] = {};
    // A jam: the read fails with the decoded status; a request sense with
    // flag 0 went out after the read.
    io->checkCondition(0, 0x8001, 0, io->ctrlData(8));
    EXPECT_FALSE(io->Read(buffer, 8, 0x0069));
    EXPECT_EQ(io->GetLastStatus(), -UVAR_PAPER_JAM);
    // The single call to checkCondition prepared answers for both commands: the read that ends in
    // check condition and the request sense that the device object then sends by itself.
    ASSERT_EQ(io->commands.size(), 2u);
    EXPECT_EQ(io->commands[1], block({0xE3, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 44, 0}));

    // A sense without error: the exchange succeeds.
    io->commands.clear();
    io->ClearLastStatus();
    io->checkCondition(0, 0x0000);
    // A check condition alone is therefore no failure. The fetched sense decides, and with sense
    // code 0 the caller sees success and a last status of 0.
    EXPECT_TRUE(io->ReserveUnit(0));
    EXPECT_EQ(io->GetLastStatus(), 0);

    // Check condition on a request sense itself: no second request sense,
    // and what it read is no sense record.
    io->commands.clear();
    io->ClearLastStatus();
    io->replies.push_back(io->withStatus(2, std::vector<uint8_t>(44, 0)));
    EXPECT_FALSE(io->RequestSense(1));
    EXPECT_EQ(io->GetLastStatus(), -UVAR_UNKNOW_ERROR);
    // If a request sense that ends in check condition triggered another one, a device that keeps
    // answering this way would keep the host asking without end.
    EXPECT_EQ(io->commands.size(), 1u);
}

TEST_F(IoObjectTest, CheckConditionWithoutAUsableSenseIsAnUnknownError)
{
    struct Case {
        const char *name;
        ScriptedReply sense;
    };
    // The first three faulty answers carry the jam code 0x8001. If such a record were decoded in
    // spite of its failure, the status would be a paper jam, so the unknown error proves that it
    // was discarded.
    ScriptedReply lost = io->good(ScriptedIo::sense(0, 0x8001));
    lost.failData = true;
    ScriptedReply noStatus = io->good(ScriptedIo::sense(0, 0x8001));
    noStatus.failStatus = true;
    // The all-zero record in the last row passes when the caller asks for the sense directly with
    // a good status, as ControlIdRules shows. After a check condition the same record counts as
    // unusable.
    const Case cases[] = {
        {"sense data not fetched", lost},
        {"sense status not fetched", noStatus},
        {"request sense ends in check condition", io->withStatus(2, ScriptedIo::sense(0, 0x8001))},
        {"record with an invalid error code", io->good(std::vector<uint8_t>(44, 0))},
    };
    uint8_t buffer[8] = {};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        io->ClearLastStatus();
        // Order matters: the read consumes the check condition first, then the automatic request
        // sense consumes the faulty record.
        io->replies.push_back(io->withStatus(2, io->ctrlData(8)));
        io->replies.push_back(c.sense);
        EXPECT_FALSE(io->Read(buffer, 8, 0x0069));
        EXPECT_EQ(io->GetLastStatus(), -UVAR_UNKNOW_ERROR);
        // An empty queue shows that the sense was in fact asked for, so the error does not come
        // from giving up early.
        EXPECT_TRUE(io->replies.empty());
    }
    // the next exchange is not affected
    io->ClearLastStatus();
    io->replies.push_back(io->good(io->ctrlData(8)));
    EXPECT_TRUE(io->Read(buffer, 8, 0x0069));
}

// An inquiry first reads 5 bytes, takes the announced length from bytes 3-4 (high byte first), and
// then asks again for that length, limited to the caller's buffer.
TEST_F(IoObjectTest, InquiryAsksForWhatItReads)
{
    uint8_t buffer[1157] = {};
    uint8_t extended[8] = {};
    // Too small a buffer: refused, nothing sent.
    EXPECT_FALSE(io->Inquiry(buffer, 4, extended, 8));
    EXPECT_EQ(io->GetLastStatus(), -UVAR_PARAMETER_CHECK_ERROR);
    EXPECT_TRUE(io->commands.empty());

    // The device announces 2000 bytes: the second block asks for 1157.
    io->replies.push_back(io->good({0, 0, 2, 0x07, 0xD0}));
    // 0x07 and 0xD0 announce 2000. The reply starts with zeros instead of the control ID, and the
    // inquiry is still expected to succeed.
    io->replies.push_back(io->good());
    io->ClearLastStatus();
    EXPECT_TRUE(io->Inquiry(buffer, sizeof buffer, extended, 8));
    ASSERT_EQ(io->commands.size(), 2u);
    EXPECT_EQ(io->commands[0][9], 0);
    EXPECT_EQ(io->commands[0][10], 5);
    // The smaller of 2000 and the buffer's 1157 is requested, and 1157 is 0x0485. The length
    // actually read must agree with the block, or the two ends would expect different amounts of
    // data.
    EXPECT_EQ(io->commands[1][9], 0x04);
    EXPECT_EQ(io->commands[1][10], 0x85);
    EXPECT_EQ(io->readLengths, (std::vector<uint32_t>{5, 1157}));
    EXPECT_EQ(io->LastInquiryLength(), 1157u);

    // A second inquiry starts again with 5; a shorter announcement is read whole.
    io->commands.clear();
    io->readLengths.clear();
    io->replies.push_back(io->good({0, 0, 2, 0, 96}));
    io->replies.push_back(io->good());
    EXPECT_TRUE(io->Inquiry(buffer, sizeof buffer, extended, 8));
    // The first block must not keep the length 1157 left by the inquiry before it.
    EXPECT_EQ(io->commands[0][10], 5);
    EXPECT_EQ(io->commands[1][10], 96);
    EXPECT_EQ(io->readLengths, (std::vector<uint32_t>{5, 96}));
}

// The table starts with a count word that is itself part of the copy: a count of 6 yields 6 bytes
// including the word. The copy is the smallest of the count, 8, the caller's size and the bytes
// left after the offset, and nothing is copied unless flag, offset and count word all lie within
// what was read.
TEST_F(IoObjectTest, ExtendedAbilityTableIsTakenOnlyFromWhatWasRead)
{
    struct Case {
        const char *name;
        uint16_t announced;
        bool flag;       // byte 125 bit 7
        uint16_t offset; // bytes 126-127
        uint16_t wordAtTable;
        uint16_t extendedSize;
        size_t copied;
    };
    // With 300 bytes read, offset 296 leaves 300 - 296 = 4 bytes, so 4 of the 40 counted are
    // copied. At offset 299 the second byte of the count word would be byte 300, just past the
    // end, so nothing is copied.
    const Case cases[] = {
        {"table inside", 300, true, 200, 6, 8, 6},
        {"count capped at 8", 300, true, 200, 40, 8, 8},
        {"count capped by the caller", 300, true, 200, 40, 3, 3},
        {"count capped by the bytes read", 300, true, 296, 40, 8, 4},
        {"flag clear", 300, false, 200, 6, 8, 0},
        {"125 bytes read", 125, true, 100, 6, 8, 0},
        {"127 bytes read: no offset field", 127, true, 100, 6, 8, 0},
        {"offset outside what was read", 300, true, 400, 6, 8, 0},
        {"offset at the last byte", 300, true, 299, 6, 8, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedIo d;
        // The filler 0x5A must differ from the 0xEE used below to mark untouched output, or the
        // count of copied bytes would stop too soon.
        std::vector<uint8_t> data(c.announced, 0x5A);
        data[3] = static_cast<uint8_t>(c.announced >> 8);
        data[4] = static_cast<uint8_t>(c.announced);
        if (c.announced > 125)
            data[125] = c.flag ? 0x80 : 0x00;
        // The offset field ends at index 127, so 128 bytes are needed to hold it. With 127
        // announced, half of it is missing.
        if (c.announced > 127) {
            data[126] = static_cast<uint8_t>(c.offset >> 8);
            data[127] = static_cast<uint8_t>(c.offset);
        }
        if (c.offset + 1u < c.announced) {
            data[c.offset] = static_cast<uint8_t>(c.wordAtTable); // host order: low byte first
            data[c.offset + 1] = static_cast<uint8_t>(c.wordAtTable >> 8);
        }
        // The first reply is the head of the same data, so the length announced there matches what
        // the second reply delivers.
        d.replies.push_back(d.good(std::vector<uint8_t>(data.begin(), data.begin() + 5)));
        d.replies.push_back(d.good(data));
        uint8_t buffer[1157] = {};
        uint8_t extended[8];
        // The inquiry does not report how much it copied. Presetting the output with 0xEE lets the
        // loop below find the first byte that was left alone.
        std::memset(extended, 0xEE, sizeof extended);
        ASSERT_TRUE(d.Inquiry(buffer, sizeof buffer, extended, c.extendedSize));
        size_t copied = 0;
        while (copied < 8 && extended[copied] != 0xEE)
            ++copied;
        EXPECT_EQ(copied, c.copied);
        if (c.copied > 0) {
            EXPECT_EQ(0, std::memcmp(extended, &data[c.offset], c.copied));
        }
    }
}

// bMultifeedContinue follows bit 0x08 of window byte 62, inverted. bImageReadPending is set by a
// window or a release and cleared by the next image read.
TEST_F(IoObjectTest, WindowAndReleaseSetTheReadFlags)
{
    uint8_t window[96] = {};
    io->replies.push_back(io->good());
    EXPECT_TRUE(io->SetWindow(window, 96));
    EXPECT_EQ(io->bMultifeedContinue, 1);
    EXPECT_EQ(io->bImageReadPending, 1);

    window[62] = 0x08; // stop at a multifeed
    io->replies.push_back(io->good());
    EXPECT_TRUE(io->SetWindow(window, 96));
    EXPECT_EQ(io->bMultifeedContinue, 0);

    window[62] = 0;
    io->replies.push_back(io->good());
    // A length of 62 ends at index 61. Byte 62 is zero in memory and would switch the flag back to
    // 1 if it were read beyond the given length, so the flag staying 0 shows that the length is
    // respected.
    EXPECT_TRUE(io->SetWindow(window, 62)); // too short to carry the flag
    EXPECT_EQ(io->bMultifeedContinue, 0);

    // A failing release still marks the next image read.
    io->bImageReadPending = 0;
    ScriptedReply r = io->good();
    r.failStatus = true;
    io->replies.push_back(r);
    EXPECT_FALSE(io->ReleaseUnit(0));
    EXPECT_EQ(io->bImageReadPending, 1);

    // A non-image read keeps the flag; an image read clears it.
    uint8_t buffer[4];
    io->replies.push_back(io->good(io->ctrlData(4)));
    EXPECT_TRUE(io->Read(buffer, 4, 0x0069));
    EXPECT_EQ(io->bImageReadPending, 1);
    io->replies.push_back(io->good());
    EXPECT_TRUE(io->Read(buffer, 4, 0));
    EXPECT_EQ(io->bImageReadPending, 0);
}

TEST_F(IoObjectTest, MultifeedBeforeTheFirstImageReadIsReportedByThatRead)
{
    uint8_t window[96] = {};
    io->replies.push_back(io->good());
    ASSERT_TRUE(io->SetWindow(window, 96)); // the scan goes on at a multifeed
    // This stands for a multifeed noticed between the window and the first image read. The filter
    // runs directly, without any exchange, and moves the error out of the last status into
    // bMultifeedStored.
    io->SetLastStatus(-UVAR_MULTI_FEED);
    bool handled = false;
    io->FilterAfterIo(nullptr, nullptr, 0, 0, &handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(io->GetLastStatus(), 0);
    EXPECT_EQ(io->bMultifeedStored, 1);

    uint8_t buffer[16];
    io->replies.push_back(io->good());
    // The device answers this read with good status, so the multifeed can come from the stored
    // flag alone. Clearing that flag makes sure it is reported once.
    EXPECT_FALSE(io->Read(buffer, 16, 0)); // data valid, multifeed reported
    EXPECT_EQ(io->GetLastStatus(), -UVAR_MULTI_FEED);
    EXPECT_EQ(io->bMultifeedStored, 0);
}

namespace {

// One side's device answer for the ReadImage table.
struct SideAnswer {
    uint16_t sense;     // 0: a good read
    // Used as the byte count for page ends, not for every condition: a multifeed during a
    // continuing scan carries 64 here, yet the whole block counts as received.
    uint32_t senseInfo; // valid bytes reported with a page end
};

} // namespace

// The front is read before the rear, and the two results are merged. An end of file or end of scan
// on either side outranks an end of page, while a front jam ends the call before the rear is
// asked.
TEST_F(IoObjectTest, ReadImageClassifiesPageEnds)
{
    constexpr uint32_t kSize = 1000;
    struct Case {
        const char *name;
        bool front, rear;
        SideAnswer f, r;
        bool multifeedContinue;
        bool ok;
        int32_t status;
        // Taken from the front whenever there is a front buffer, even if the rear alone reports
        // the page end, and never more than the block: 5000 reported bytes become 1000.
        uint32_t received;
        // A good side costs one command, a side with a sense two. Front good and rear end of page
        // gives 1 + 2 = 3.
        size_t commands; // request senses included
    };
    const Case cases[] = {
        {"both good", true, true, {0, 0}, {0, 0}, false, true, 0, kSize, 2},
        {"front end of page", true, false, {0x8004, 300}, {}, false, false, -UVAR_END_OF_PAGE, 300, 2},
        {"front EOP larger than the block", true, false, {0x8004, 5000}, {}, false, false, -UVAR_END_OF_PAGE, kSize, 2},
        {"both EOP, same size", true, true, {0x8004, 300}, {0x8004, 300}, false, false, -UVAR_END_OF_PAGE, 300, 4},
        {"both EOP, other sizes", true, true, {0x8004, 300}, {0x8004, 200}, false, false, -UVAR_END_OF_PAGE, 300, 4},
        {"only the rear EOP", true, true, {0, 0}, {0x8004, 200}, false, false, -UVAR_END_OF_PAGE, kSize, 3},
        {"front end of file", true, true, {0x8022, 10}, {0, 0}, false, false, -UVAR_END_OF_FILE, 10, 3},
        {"rear end of file", true, true, {0x8004, 10}, {0x8022, 20}, false, false, -UVAR_END_OF_FILE, 10, 4},
        {"front end of scan", true, true, {0x8026, 40}, {0, 0}, false, false, -UVAR_END_OF_SCAN, 40, 3},
        {"rear end of scan", true, true, {0, 0}, {0x8026, 40}, false, false, -UVAR_END_OF_SCAN, kSize, 3},
        {"front EOP, rear EOS", true, true, {0x8004, 300}, {0x8026, 300}, false, false, -UVAR_END_OF_SCAN, 300, 4},
        {"EOP with multifeed, scan goes on", true, false, {0x8016, 64}, {}, true, false, -UVAR_EOP_MULTI_FEED, 64, 2},
        {"EOP with multifeed, scan stops", true, false, {0x8016, 64}, {}, false, false, -UVAR_EOP_MULTI_FEED, 0, 2},
        {"multifeed, scan goes on", true, false, {0x8005, 64}, {}, true, false, -UVAR_MULTI_FEED, kSize, 2},
        {"multifeed, scan stops", true, false, {0x8005, 64}, {}, false, false, -UVAR_MULTI_FEED, 0, 2},
        {"front multifeed, rear EOP",
         true,
         true,
         {0x8005, 0},
         {0x8004, 70},
         true,
         false,
         -UVAR_EOP_MULTI_FEED,
         kSize,
         4},
        {"front jam stops before the rear", true, true, {0x8001, 0}, {0, 0}, false, false, -UVAR_PAPER_JAM, 0, 2},
        {"only a rear buffer, EOP", false, true, {}, {0x8004, 123}, false, false, -UVAR_END_OF_PAGE, 123, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedIo d;
        // Set directly, because a SetWindow call would add a command to the count checked below.
        d.bMultifeedContinue = c.multifeedContinue;
        auto script = [&d](const SideAnswer &a) {
            if (a.sense == 0)
                d.replies.push_back(d.good());
            else
                d.checkCondition(0, a.sense, a.senseInfo);
        };
        if (c.front)
            script(c.f);
        if (c.rear)
            script(c.r);
        std::vector<uint8_t> front(kSize), rear(kSize);
        // A start value that no row expects proves that received is written in every row,
        // including failures that expect 0.
        uint32_t received = 0xDEAD;
        const bool ok =
            d.ReadImage(nullptr, c.front ? front.data() : nullptr, c.rear ? rear.data() : nullptr, kSize, 0, &received);
        EXPECT_EQ(ok, c.ok);
        // The status column is compared for failing rows; in the row where both sides are good it
        // has no effect.
        if (!c.ok) {
            EXPECT_EQ(d.GetLastStatus(), c.status);
        }
        EXPECT_EQ(received, c.received);
        EXPECT_EQ(d.commands.size(), c.commands);
    }
}

// The same kinds of answers as for ReadImage, but returned as an event. Page ends and a multifeed
// during a continuing scan are ordinary results with flags, and just the conditions that stop the
// scan become a Fault with a status.
TEST_F(IoObjectTest, ReadImageEventNamesEachEnd)
{
    constexpr uint32_t kSize = 1000;
    using K = ImageReadKind;
    struct Case {
        const char *name;
        SideAnswer f, r;
        bool multifeedContinue;
        K kind;
        uint32_t bytes;
        bool multifeed, blank;
        int32_t status; // of a fault
    };
    // A fault reports 0 bytes even when the front was read in full, as in the rear jam row. A
    // blank page is an end of page with 0 bytes and its own flag.
    const Case cases[] = {
        {"both good", {0, 0}, {0, 0}, false, K::Data, kSize, false, false, 0},
        {"end of page", {0x8004, 300}, {0x8004, 300}, false, K::EndOfPage, 300, false, false, 0},
        {"end of file", {0x8022, 10}, {0, 0}, false, K::EndOfFile, 10, false, false, 0},
        {"front end of scan", {0x8026, 40}, {0, 0}, false, K::EndOfScan, 40, false, false, 0},
        {"rear end of scan", {0, 0}, {0x8026, 40}, false, K::EndOfScan, kSize, false, false, 0},
        {"front EOP, rear end of scan", {0x8004, 300}, {0x8026, 300}, false, K::EndOfScan, 300, false, false, 0},
        {"blank page", {0x8021, 0}, {}, false, K::EndOfPage, 0, false, true, 0},
        {"EOP with multifeed, scan goes on", {0x8016, 64}, {0x8004, 64}, true, K::EndOfPage, 64, true, false, 0},
        {"multifeed, scan goes on", {0x8005, 64}, {0, 0}, true, K::Data, kSize, true, false, 0},
        {"multifeed, scan stops", {0x8005, 64}, {}, false, K::Fault, 0, false, false, -UVAR_MULTI_FEED},
        {"skew", {0x801C, 0}, {}, false, K::Fault, 0, false, false, -UVAR_SKEW_ERROR},
        {"rear jam", {0, 0}, {0x8001, 0}, false, K::Fault, 0, false, false, -UVAR_PAPER_JAM},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedIo d;
        d.bMultifeedContinue = c.multifeedContinue;
        auto script = [&d](const SideAnswer &a) {
            if (a.sense == 0)
                d.replies.push_back(d.good());
            else
                d.checkCondition(0, a.sense, a.senseInfo);
        };
        script(c.f);
        // A rear answer is queued even where a front fault may leave it unused. The test therefore
        // does not look at what remains in the queue.
        script(c.r);
        std::vector<uint8_t> front(kSize), rear(kSize);
        const ImageReadEvent e = d.ReadImageEvent(front.data(), rear.data(), kSize, 0);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.bytes, c.bytes);
        EXPECT_EQ(e.multifeed, c.multifeed);
        EXPECT_EQ(e.blank, c.blank);
        if (c.kind == K::Fault) {
            EXPECT_EQ(e.status, c.status);
        }
    }
}

// IoLockStart leaves a present device alone. For a lost one it terminates, then initializes once,
// and fails with a system error if that does not help.
TEST_F(IoObjectTest, DeviceSectionReopensALostDeviceOnce)
{
    io->DeviceInformation.wNetPort = 5549;
    EXPECT_TRUE(io->IoLockStart());
    EXPECT_EQ(io->initializeCalls, 0);

    io->deviceThere = false;
    EXPECT_TRUE(io->IoLockStart());
    EXPECT_EQ(io->terminateCalls, 1);
    EXPECT_EQ(io->initializeCalls, 1);
    EXPECT_EQ(io->DeviceInformation.wNetPort, 5549); // reopened from its own record

    io->deviceThere = false;
    io->reopenWorks = false;
    EXPECT_FALSE(io->IoLockStart());
    // The counter runs on from the section before: one earlier reopen plus this single failed
    // attempt makes 2.
    EXPECT_EQ(io->initializeCalls, 2); // one attempt, no loop
    EXPECT_EQ(io->GetLastStatus(), -UVAR_SYSTEM_ERROR);
}

TEST_F(IoObjectTest, ConstructionPresetsBlocksAndPortTexts)
{
    EXPECT_STREQ(io->szPortType, "Unknown");
    EXPECT_STREQ(io->szPortAddress, "Unknown");
    uint16_t id = 0;
    EXPECT_TRUE(io->GetCtrlID(&id));
    EXPECT_EQ(id, kCtrl);
    EXPECT_EQ(io->dwIOTimeout, 0u);
    io->SetIOTimeout(180);
    EXPECT_EQ(io->dwIOTimeout, 180u);

    // A control ID whose high byte differs shows up in bytes 1-2.
    CScannerManager::SetCtrlID(0xBEEF);
    // Built after the ID changed, so it takes up 0xBEEF. Its reply comes from its own good(),
    // since the status must echo the ID of the device that receives it.
    ScriptedIo other;
    other.replies.push_back(other.good());
    EXPECT_TRUE(other.ReserveUnit(0));
    EXPECT_EQ(other.commands[0], block({0xE6, 0xBE, 0xEF, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}
