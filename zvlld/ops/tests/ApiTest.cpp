// The exported device operations through the driver's frame, over the
// scripted scanner: handles, buttons, calibration cycles, pass-through,
// internal storage, image sending, imprinter, NVRAM and the reset.

#include "api/ApiFrame.h"
#include "device/CImprinter.h"
#include "device/DeviceRecord.h"
#include "device/InquiryData.h"
#include "device/NvmLayout.h"
#include "job/ScriptedJob.h"
#include "ops/ButtonOperations.h"
#include "ops/NvmOperations.h"
#include "ops/tests/ApiFixture.h"
#include "support/CLLDMemoryManager.h"

#include "zvlld/zvoprecords.h"

#include <cstring>

using namespace zvlld;
using zvlld::testing::BaseInquiry;
using zvlld::testing::GrayScan;
using zvlld::testing::ScanInquiry;

namespace {

// Drives the exported calls against a scripted scanner and checks three things: the returned
// status, the bytes sent to the device, and the state left in the scanner item. Each test first
// opens the device, which also clears the command log, so what the log holds afterwards comes from
// the calls under test. Replies are scripted per data type before the call that reads them. Many
// tests also compare the counts of section starts and ends, to show that a call left no device
// section open. Derived fixtures add a storage ability table or an attached imprinter.
class Api : public zvlld::testing::ApiFixture {
protected:
    // Looks the item up by the current handle, so it can be used only after the device has been
    // opened.
    CScannerManagerScannerItem &Item() { return *ItemOfHandle(handle); }
};

// Several calls also get null or meaningless arguments. The expected status is still the one for a
// missing scanner, so the handle has to be looked up before the other arguments are judged.
TEST_F(Api, UnknownHandlesFindNoDevice)
{
    Open(BaseInquiry());
    uint32_t other = 77;
    void *record = nullptr;
    uint8_t byte = 0;
    uint32_t value = 0;
    int64_t sensor = 0;
    EXPECT_EQ(ZVSetParameter(0, &other, nullptr), -UVAR_NOT_FOUND_SCANNER);
    EXPECT_EQ(ZVSetGamma(0, &other, &byte, 1, 8, 1, 1), -UVAR_NOT_FOUND_SCANNER);
    EXPECT_EQ(ZVSensorStatus(0, &other, &sensor, &byte, 0), -UVAR_NOT_FOUND_SCANNER);
    EXPECT_EQ(ZVStartJob(0, &other), -UVAR_NOT_FOUND_SCANNER);
    EXPECT_EQ(ZVStopScan(0, &other, 0), -UVAR_NOT_FOUND_SCANNER);
    EXPECT_EQ(ZVGeneralOperation(0, &other, 1, 20, 6, 1, &byte), -UVAR_NOT_FOUND_SCANNER);
    EXPECT_EQ(ZVReadNVMData(0, &other, &record, 0, nullptr), -UVAR_NOT_FOUND_SCANNER);
    EXPECT_EQ(ZVReadPushButton(0, &other, &record), -UVAR_NOT_FOUND_SCANNER);
    EXPECT_EQ(ZVResetCalibrationData(0, &other, &value), -UVAR_NOT_FOUND_SCANNER);
    EXPECT_EQ(ZVInternalStorage(0, &other, 2, &byte, &value), -UVAR_NOT_FOUND_SCANNER);
    EXPECT_EQ(ZVSendImageData(0, &other, &byte, 1), -UVAR_NOT_FOUND_SCANNER);
    EXPECT_EQ(ZVGetImprinterAbility(0, &other, &record), -UVAR_NOT_FOUND_SCANNER);
    // A null handle pointer is a parameter error, unlike a handle that matches no scanner.
    EXPECT_EQ(ZVGeneralOperation(0, nullptr, 1, 20, 6, 1, &byte), -UVAR_PARAMETER_CHECK_ERROR);
    EXPECT_TRUE(io->log.empty());
}

// The third argument picks the direction. Value 3 is refused, 1 is accepted below, and the reset
// test uses 2 for a write.
TEST_F(Api, GeneralOperationNeedsReadOrWrite)
{
    Open(BaseInquiry());
    uint8_t byte = 0;
    EXPECT_EQ(ZVGeneralOperation(0, &handle, 3, 20, 6, 1, &byte), -UVAR_PARAMETER_CHECK_ERROR);
    EXPECT_EQ(ZVGeneralOperation(0, &handle, 1, 39, 6, 1, &byte), 0);
}

TEST_F(Api, ResetLevelZeroRestartsTheDeviceThenSendsTheRecord)
{
    Open(BaseInquiry());
    RESETPARAMETER reset{};
    ASSERT_EQ(ZVGeneralOperation(0, &handle, 2, 0x4014, 6, 8, &reset), 0);
    // The log was emptied at the end of Open, so both inquiries belong to the reset call.
    const auto inquiries = io->Commands(IO_OP_INQUIRY);
    EXPECT_EQ(inquiries.size(), 2u); // the restart asked the device again
    ASSERT_EQ(io->Sent(0x00FF).size(), 1u);
    // Byte 2 is the record version and byte 3 its length of 12; the rest stays zero because the
    // reset record was all zero.
    EXPECT_EQ(io->Sent(0x00FF)[0], (std::vector<uint8_t>{0, 0, 1, 12, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The send must be the last command: a record sent before the restart would fail this check.
    EXPECT_EQ(io->log.back().opcode(), IO_OP_SEND);
}

TEST_F(Api, PushButtonOverTheBulkPath)
{
    auto inq = BaseInquiry();
    // This bit in inquiry byte 125 makes the call read the buttons with data type 0x00A1 instead
    // of taking the interrupt report.
    inq[125] = 0x20;
    Open(inq);
    std::vector<uint8_t> reply(20, 0);
    reply[2] = 3;
    reply[4] = 0x05;
    for (int i = 0; i < 5; ++i)
        reply[5 + i] = static_cast<uint8_t>(i + 1);
    reply[10] = 9;
    // A non-zero byte just past the function number; the loop over Reserved checks that it does
    // not reach the caller.
    reply[11] = 0xEE;
    io->ScriptRead(0x00A1, reply);
    // A null record pointer makes the call allocate the record, which is why the test hands it
    // back through ZVMemFree.
    void *record = nullptr;
    ASSERT_EQ(ZVReadPushButton(0, &handle, &record), 0);
    PUSHBUTTONSTATUS_VER200 r;
    std::memcpy(&r, record, sizeof r);
    // The unary plus gives the test macro a temporary value instead of a reference to the record's
    // field.
    EXPECT_EQ(+r.Version, 3);
    EXPECT_EQ(+r.Size, 20);
    EXPECT_EQ(r.PressStatus, 5);
    EXPECT_EQ(r.ButtonIndex[4], 5);
    EXPECT_EQ(r.FuncNum, 9);
    for (uint8_t b : r.Reserved)
        EXPECT_EQ(b, 0);
    EXPECT_EQ(ZVMemFree(0, record), 0);
}

TEST_F(Api, PushButtonOverTheInterruptReport)
{
    Open(BaseInquiry());
    io->buttonReport = {0x01, 1, 2, 3, 4, 5, 6}; // a USB report: bytes 4-10
    PUSHBUTTONSTATUS_VER200 r;
    // The caller supplies the record here. Filling it with 0xAA first shows that the call writes
    // the reserved bytes itself and does not rely on a cleared buffer.
    std::memset(&r, 0xAA, sizeof r);
    void *record = &r;
    ASSERT_EQ(ZVReadPushButton(0, &handle, &record), 0);
    // On this path the version is 200, while the bulk path passes on the device's own version
    // byte, 3 in the test above.
    EXPECT_EQ(+r.Version, 200);
    EXPECT_EQ(r.PressStatus, 1);
    EXPECT_EQ(r.FuncNum, 6);
    for (uint8_t b : r.Reserved) // byte 11 included: never left over
        EXPECT_EQ(b, 0);
    // With no report to deliver the call must fail, even though the caller's record is valid.
    io->buttonReport.clear();
    EXPECT_NE(ZVReadPushButton(0, &handle, &record), 0);
}

// While a job runs, the call succeeds without touching the device. All 20 bytes are zero, version
// and size included, so a caller cannot tell this record apart by its status alone.
TEST_F(Api, PushButtonDuringAJobIsAllZero)
{
    Open(BaseInquiry());
    Item().JobState.dwRunning = 1;
    PUSHBUTTONSTATUS_VER200 r;
    std::memset(&r, 0xAA, sizeof r);
    void *record = &r;
    EXPECT_EQ(ZVReadPushButton(0, &handle, &record), 0);
    const std::vector<uint8_t> zero(20, 0);
    EXPECT_EQ(0, std::memcmp(&r, zero.data(), 20));
    EXPECT_TRUE(io->log.empty());
    // Cleared again so that TearDown does not terminate the driver with a job still marked as
    // running.
    Item().JobState.dwRunning = 0;
}

TEST_F(Api, RawDataControlKeepsOnlyVersion200)
{
    Open(BaseInquiry());
    RAWDATACONTROL_VER200 control{};
    control.Version = 200;
    control.Pixels = 5100;
    control.ColorMode = 3;
    ASSERT_EQ(ZVSendRawDataControl(0, &handle, &control), 0);
    // The refused copy differs in colour mode as well, so the stored value of 3 proves that the
    // version is checked before anything is kept.
    RAWDATACONTROL_VER200 old = control;
    old.Version = 100;
    old.ColorMode = 0;
    EXPECT_EQ(ZVSendRawDataControl(0, &handle, &old), -UVAR_PARAMETER_CHECK_ERROR);
    EXPECT_EQ(Item().RawData.Control.ColorMode, 3);
    // The control record is only stored in the item; no command goes out for it.
    EXPECT_TRUE(io->log.empty());
}

// The stored control record feeds both later calls: its pixel count and colour mode appear in the
// shading command at bytes 4 and 12, and they decide the line length that the flash information
// reports. The call's own argument, 0x22, goes to byte 13.
TEST_F(Api, ShadingThenFlashInformation)
{
    Open(BaseInquiry());
    RAWDATACONTROL_VER200 control{};
    control.Version = 200;
    control.Pixels = 5100;
    control.ColorMode = 3;
    control.Option = 7;
    ASSERT_EQ(ZVSendRawDataControl(0, &handle, &control), 0);
    std::vector<uint8_t> reply(36, 0);
    writeBE16(&reply[4], 5100);
    io->ScriptRead(0x0099, reply);
    ASSERT_EQ(ZVShadingCalibration(0, &handle, 0x22), 0);
    const auto sent = io->Sent(0x0093);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(readBE16(&sent[0][4]), 5100);
    EXPECT_EQ(sent[0][12], 3);
    EXPECT_EQ(sent[0][13], 0x22);
    EXPECT_EQ(sent[0][14], 1);
    EXPECT_EQ(sent[0][15], 1);
    FLASHRAMINFO_VER200 info{};
    ASSERT_EQ(ZVReadFlashRAMInfo(0, &handle, &info), 0);
    // Colour mode 3 takes three bytes per pixel: 5100 x 3 = 15300.
    EXPECT_EQ(+info.BytesPerLine, 15300u);
    EXPECT_EQ(+info.Signature, 0x00AABBCCu);
    control.ColorMode = 0;
    ASSERT_EQ(ZVSendRawDataControl(0, &handle, &control), 0);
    ASSERT_EQ(ZVReadFlashRAMInfo(0, &handle, &info), 0);
    // Colour mode 0 packs eight pixels into a byte: 5100 / 8 = 637.5, and the fraction is dropped.
    EXPECT_EQ(+info.BytesPerLine, 637u);
}

// The reset call reads the number of cycles, and each later call runs one of them. The first opens
// the section and sends the start command, the middle one only reads, and the last closes the
// section. A caller must therefore make all three calls to release the device.
TEST_F(Api, CalibrationCyclesKeepTheSectionAcrossCalls)
{
    Open(BaseInquiry());
    // The cycle count is the big-endian word at bytes 4-7, here 3.
    io->ScriptRead(0x006F, {0, 0, 1, 8, 0, 0, 0, 3});
    io->ScriptRead(0x006D, {0, 0, 1, 8, 1});
    uint32_t cycles = 0;
    ASSERT_EQ(ZVResetCalibrationData(0, &handle, &cycles), 0);
    EXPECT_EQ(cycles, 3u);
    // The reset call uses the device too, so the counts are taken after it and compared as
    // differences.
    const int startsBefore = io->lockStarts;
    const int endsBefore = io->lockEnds;

    ASSERT_EQ(ZVDoCalibrationData(0, &handle), 0);
    EXPECT_EQ(io->Sent(0x0060).size(), 1u);
    EXPECT_EQ(io->Sent(0x0060)[0], (std::vector<uint8_t>{0, 0, 0, 8, 0, 0, 0, 0}));
    EXPECT_EQ(io->lockStarts - startsBefore, 1);
    EXPECT_EQ(io->lockEnds - endsBefore, 0); // the section stays open
    EXPECT_EQ(Item().RawData.bCalibrationSectionOpen, 1u);

    ASSERT_EQ(ZVDoCalibrationData(0, &handle), 0);
    EXPECT_EQ(io->Sent(0x0060).size(), 1u); // start sent once
    EXPECT_EQ(io->lockStarts - startsBefore, 1);

    ASSERT_EQ(ZVDoCalibrationData(0, &handle), 0);
    EXPECT_EQ(io->lockEnds - endsBefore, 1); // the third closes it
    EXPECT_EQ(Item().RawData.bCalibrationSectionOpen, 0u);
    // One read of this type per cycle, all answered by the single reply scripted above.
    EXPECT_EQ(io->ReadCount(0x006D), 3u);
}

// A failed cycle must close the section and drop the remaining count, here from 5 to 0. Otherwise
// the device would stay reserved and the next call would carry on in the middle of a sequence.
TEST_F(Api, FailedCalibrationCycleLeavesNothingOpenOrPending)
{
    Open(BaseInquiry());
    io->ScriptRead(0x006F, {0, 0, 1, 8, 0, 0, 0, 5});
    uint32_t cycles = 0;
    ASSERT_EQ(ZVResetCalibrationData(0, &handle, &cycles), 0);
    io->FailDataType(0x006D);
    EXPECT_EQ(ZVDoCalibrationData(0, &handle), -UVAR_CALIBRATION_ERROR);
    EXPECT_EQ(io->lockStarts, io->lockEnds);
    EXPECT_EQ(Item().RawData.dwCalibrationCyclesLeft, 0u);
    io->HealDataType(0x006D);
    io->ScriptRead(0x006D, {0, 0, 1, 8, 0});
    // With nothing pending the call starts afresh and closes its section before it returns.
    EXPECT_EQ(ZVDoCalibrationData(0, &handle), 0);
    EXPECT_EQ(io->Sent(0x0060).size(), 2u); // starts again with the start command
    EXPECT_EQ(io->lockStarts, io->lockEnds);
}

// Tries the limit from both sides: kMaxCalibrationCycles is accepted, while one more and the
// largest 32-bit value are refused.
TEST_F(Api, ImplausibleCalibrationCycleCountsAreRefused)
{
    Open(BaseInquiry());
    for (const auto &[count, status] : {std::pair<uint32_t, int64_t>{0xFFFFFFFFu, -UVAR_CALIBRATION_ERROR},
                                        {ops::kMaxCalibrationCycles + 1, -UVAR_CALIBRATION_ERROR},
                                        {ops::kMaxCalibrationCycles, 0}}) {
        std::vector<uint8_t> reply = {0, 0, 1, 8, 0, 0, 0, 0};
        writeBE32(&reply[4], count);
        // Drops the reply of the previous round, so that each round reads its own count.
        io->ClearReads(0x006F);
        io->ScriptRead(0x006F, reply);
        // Starts at 7 so that the zero expected after a refusal shows that the call wrote the
        // output.
        uint32_t cycles = 7;
        EXPECT_EQ(ZVResetCalibrationData(0, &handle, &cycles), status) << count;
        EXPECT_EQ(cycles, status == 0 ? count : 0u);
        EXPECT_EQ(Item().RawData.dwCalibrationCyclesLeft, status == 0 ? count : 0u);
        EXPECT_EQ(io->lockStarts, io->lockEnds);
    }
}

// Even a well-formed six-byte SCSI command is refused. The USB calls fail the same way with and
// without a data buffer and with another pipe type, and nothing reaches the device.
TEST_F(Api, PassThroughCallsAreNotSupported)
{
    Open(BaseInquiry());
    SCSICOMMANDPARAMETER scsi{};
    uint8_t command[6] = {};
    scsi.CommandBuffer = command;
    scsi.CommandLength = 6;
    EXPECT_EQ(ZVSCSICommand(0, &handle, scsi), -UVAR_PARAMETER_CHECK_ERROR);
    USBBYPASSPARAMETER usb{};
    uint8_t data[8] = {};
    EXPECT_EQ(ZVUSBBypass(0, &handle, nullptr, usb), -UVAR_PARAMETER_CHECK_ERROR);
    EXPECT_EQ(ZVUSBBypass(0, &handle, data, usb), -UVAR_PARAMETER_CHECK_ERROR);
    usb.PipeType = 7;
    EXPECT_EQ(ZVUSBBypass(0, &handle, data, usb), -UVAR_PARAMETER_CHECK_ERROR);
    EXPECT_TRUE(io->log.empty());
}

TEST_F(Api, IoLockOpensAndUnlockCloses)
{
    Open(BaseInquiry());
    const int starts = io->lockStarts;
    EXPECT_EQ(ZVIOLock(0, &handle), 0);
    EXPECT_EQ(io->lockStarts, starts + 1);
    EXPECT_EQ(ZVIOUnlock(0, &handle), 0);
    // Equal counts show that the unlock closed the section that the lock call had left open
    // between the two calls.
    EXPECT_EQ(io->lockStarts, io->lockEnds);
    // A section that cannot be opened comes back as a system error.
    io->lockStartFails = true;
    EXPECT_EQ(ZVIOLock(0, &handle), -UVAR_SYSTEM_ERROR);
    io->lockStartFails = false;
}

// The added bit in byte 125 announces the extended ability table, without which InternalStorage
// reports no scanner.
std::vector<uint8_t> StorageInquiry()
{
    auto inq = BaseInquiry();
    inq[125] = 0x80;
    return inq;
}

class Storage : public Api {
protected:
    // Follows the steps of Open but adds an ability table to the inquiry record first. The record
    // must reach past index 1007, because the table is written straight into it.
    void OpenWithStorage(uint8_t abilities)
    {
        ASSERT_EQ(ZVInitializeDriver(kControlId), 0);
        io = zvlld::testing::CurrentFake();
        auto inq = StorageInquiry();
        // extended ability table at offset 1000: length word, then bytes 2-7
        writeBE16(&inq[126], 1000);
        inq[1000] = 8;
        // Byte 7 of the table at offset 1000 holds the storage abilities: 0x01 for a present
        // storage, the other bits for single functions.
        inq[1007] = abilities;
        io->ScriptInquiry(inq);
        ASSERT_EQ(ZVInitializeDevice(kControlId, nullptr, &handle), 0);
        io->log.clear();
    }
};

// Numbers 0 and 7 have no table row but get the same status, since the presence of the storage is
// checked before the function is looked up.
TEST_F(Storage, WithoutTheStorageEveryFunctionFindsNoDevice)
{
    Open(BaseInquiry());
    uint32_t size = 4;
    uint8_t data[4] = {};
    for (uint32_t f = 0; f <= 7; ++f)
        EXPECT_EQ(ZVInternalStorage(0, &handle, f, data, &size), -UVAR_NOT_FOUND_SCANNER) << f;
}

TEST_F(Storage, FunctionsNeedTheirAbilityBit)
{
    // Storage present plus the bit of function 2 only, so function 4, which needs 0x10, is
    // refused.
    OpenWithStorage(0x01 | 0x04);
    uint32_t size = 256;
    std::vector<uint8_t> data(256, 0);
    EXPECT_EQ(ZVInternalStorage(0, &handle, 4, data.data(), &size), -UVAR_PARAMETER_CHECK_ERROR);
    io->ScriptRead(0x00D7, {0, 0, 2, 0, 0, 0, 11, 0x01, 0x02, 0x03, 0x04});
    ASSERT_EQ(ZVInternalStorage(0, &handle, 2, data.data(), &size), 0);
    EXPECT_EQ(loadHost32(data.data()), 0x01020304u);
    // Function 7 is unknown: it returns 0 but sends no command, so the log still holds just the
    // read of function 2.
    EXPECT_EQ(ZVInternalStorage(0, &handle, 7, data.data(), &size), 0);
    EXPECT_EQ(io->ReadCount(0x00D7), 1u);
    EXPECT_EQ(io->log.size(), 1u);
}

TEST_F(Storage, ListEntriesInsideTheSizeAreConverted)
{
    OpenWithStorage(0x3F);
    // 615 bytes are the 7-byte header and two entries of 304.
    std::vector<uint8_t> list(615, 0);
    list[2] = 1;
    writeBE32(&list[3], 615);
    writeBE32(&list[7], 11);
    writeBE32(&list[7 + 304], 22);
    io->ScriptRead(0x00D6, list);
    // One byte short of two entries. The first ends at 311 and is converted; the second would end
    // at 615 and must stay big-endian.
    uint32_t size = 614;
    std::vector<uint8_t> data(614, 0);
    ASSERT_EQ(ZVInternalStorage(0, &handle, 1, data.data(), &size), 0);
    EXPECT_EQ(size, 614u);
    // Device version 1 becomes 100 in the client's form.
    EXPECT_EQ(loadHost16(&data[0]), 100);
    EXPECT_EQ(loadHost32(&data[7]), 11u);
    EXPECT_EQ(readBE32(&data[7 + 304]), 22u); // second entry not whole
    EXPECT_EQ(io->Commands(IO_OP_READ)[0].length(), 614u);
    // Function 1 raises the I/O timeout for its read; it must be back at 0 when the call returns.
    EXPECT_EQ(io->dwIOTimeout, 0u);
}

TEST_F(Storage, SendFunctionsAndTheirRecords)
{
    OpenWithStorage(0x3F);
    std::vector<uint8_t> data(256);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i);
    uint32_t size = 256;
    ASSERT_EQ(ZVInternalStorage(0, &handle, 6, data.data(), &size), 0);
    // Function 5 takes nothing from the caller, so null pointers are accepted and its four data
    // bytes go out as zeros.
    ASSERT_EQ(ZVInternalStorage(0, &handle, 5, nullptr, nullptr), 0);
    const auto six = io->Sent(0x00D8);
    ASSERT_EQ(six.size(), 1u);
    EXPECT_EQ(six[0].size(), 263u);
    EXPECT_EQ(six[0][2], 2);
    // The payload starts after the 7-byte header, so its last byte, 255, lies at index 262.
    EXPECT_EQ(six[0][7 + 255], 255);
    EXPECT_EQ(io->Sent(0x00D7)[0], (std::vector<uint8_t>{0, 0, 2, 0, 0, 0, 11, 0, 0, 0, 0}));
    // One byte fewer than the 256 that function 4 sends, so the call must refuse it rather than
    // read past the caller's buffer.
    size = 255;
    EXPECT_EQ(ZVInternalStorage(0, &handle, 4, data.data(), &size), -UVAR_PARAMETER_CHECK_ERROR);
}

// The device rejects the command after the section has been opened. The call must report that and
// still close the section.
TEST_F(Storage, RefusedCommandIsReported)
{
    OpenWithStorage(0x3F);
    io->FailDataType(0x00D8);
    uint32_t size = 16;
    std::vector<uint8_t> data(16, 0);
    EXPECT_EQ(ZVInternalStorage(0, &handle, 3, data.data(), &size), -UVAR_SYSTEM_ERROR);
    EXPECT_EQ(io->lockStarts, io->lockEnds);
}

// A valid page of 1000 x 2000 pixels at 8 bits, which makes 2,000,000 bytes of image data.
SENDIMAGEINFORMATION_VER200 GrayInfo()
{
    SENDIMAGEINFORMATION_VER200 info{};
    info.Version = 200;
    info.Size = 40;
    info.ImageMode = 2;
    info.ImageWidth = 1000;
    info.ImageHeight = 2000;
    info.BitsPerPixel = 8;
    return info;
}

TEST_F(Api, ImageInfoBuildsTheHeaderAndRefusesUnknownModes)
{
    Open(BaseInquiry());
    SENDIMAGEINFORMATION_VER200 info = GrayInfo();
    ASSERT_EQ(ZVSendImageInfo(0, &handle, &info), 0);
    EXPECT_EQ(readBE32(&Item().SendImage.Header[4]), 0x10u);
    // 1000 x 2000 pixels at one byte each.
    EXPECT_EQ(readBE32(&Item().SendImage.Header[16]), 2000000u);
    SENDIMAGEINFORMATION_VER200 bad = GrayInfo();
    bad.ImageMode = 6;
    bad.ImageWidth = 7;
    EXPECT_EQ(ZVSendImageInfo(0, &handle, &bad), -UVAR_PARAMETER_CHECK_ERROR);
    // The refused record had a width of 7; the old width shows that a refusal leaves the stored
    // header alone.
    EXPECT_EQ(readBE32(&Item().SendImage.Header[8]), 1000u);
    SENDIMAGEINFORMATION_VER200 huge = GrayInfo();
    huge.ImageMode = 4;
    huge.BitsPerPixel = 48;
    // 50000 x 50000 pixels at 6 bytes are 15,000,000,000 bytes, more than the header's 32-bit
    // length field can hold.
    huge.ImageWidth = huge.ImageHeight = 50000;
    EXPECT_EQ(ZVSendImageInfo(0, &handle, &huge), -UVAR_PARAMETER_CHECK_ERROR);
}

// Blocks are appended: bytes 0-99 come from the first and 100-149 from the second. An empty block
// is accepted, stopping keeps the data, and the next start sets the length back to 0.
TEST_F(Api, ImageDataIsCollectedInOrder)
{
    Open(BaseInquiry());
    std::vector<uint8_t> a(100, 1), b(50, 2);
    ASSERT_EQ(ZVStartSend(0, &handle), 0);
    ASSERT_EQ(ZVSendImageData(0, &handle, a.data(), 100), 0);
    ASSERT_EQ(ZVSendImageData(0, &handle, b.data(), 50), 0);
    ASSERT_EQ(ZVSendImageData(0, &handle, b.data(), 0), 0);
    ASSERT_EQ(ZVStopSend(0, &handle), 0);
    EXPECT_EQ(Item().SendImage.dwLength, 150u);
    EXPECT_EQ(Item().SendImage.pBuffer[99], 1);
    EXPECT_EQ(Item().SendImage.pBuffer[100], 2);
    EXPECT_EQ(ZVSendImageData(0, &handle, nullptr, 5), -UVAR_PARAMETER_CHECK_ERROR);
    // Added to the 150 bytes already held, this length would wrap round to 49 in 32 bits. It has
    // to be refused before any copying, since the source holds only 100 bytes.
    EXPECT_EQ(ZVSendImageData(0, &handle, a.data(), UINT32_MAX - 100), -UVAR_PARAMETER_CHECK_ERROR);
    EXPECT_EQ(Item().SendImage.dwLength, 150u);
    ASSERT_EQ(ZVStartSend(0, &handle), 0);
    EXPECT_EQ(Item().SendImage.dwLength, 0u);
}

// Image information is given before the job and the data after its start. Once the read has run,
// the header must have gone out once as 36 bytes and the data once as a block of its own, with the
// send state cleared.
TEST_F(Api, ReadBackSendsHeaderAndDataWhenTheJobStarts)
{
    Open(ScanInquiry());
    SCANPARAMETER_VER200 scan = GrayScan();
    ASSERT_EQ(ZVSetParameter(0, &handle, &scan), 0);
    SENDIMAGEINFORMATION_VER200 info = GrayInfo();
    ASSERT_EQ(ZVSendImageInfo(0, &handle, &info), 0);
    std::vector<uint8_t> a(150, 7);
    ASSERT_EQ(ZVStartJob(0, &handle), 0);
    ASSERT_EQ(ZVSendImageData(0, &handle, a.data(), 150), 0);
    SetScriptedPages({ScriptedPage{10, 1, 10, 0, 0}});
    ASSERT_EQ(ZVStartRead(0, &handle, nullptr, 0), 0);
    ASSERT_EQ(ZVStopRead(0, &handle), 0);
    // The scripted pages are set outside the fixture, so they are emptied here to keep them out of
    // later tests.
    SetScriptedPages({});
    const auto header = io->Sent(0x009A);
    ASSERT_EQ(header.size(), 1u);
    EXPECT_EQ(header[0].size(), 36u);
    // The header carries the size worked out from the image information, not the 150 bytes that
    // were collected.
    EXPECT_EQ(readBE32(&header[0][16]), 2000000u);
    const auto data = io->Sent(0x0000);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0], a);
    EXPECT_EQ(Item().SendImage.dwLength, 0u);
    EXPECT_EQ(Item().SendImage.bReadBackMode, 0);
    EXPECT_EQ(ZVStopJob(0, &handle), 0);
}

// The basic inquiry leads to no imprinter object, and both calls then report a missing scanner
// rather than a parameter error.
TEST_F(Api, ImprinterCallsNeedAnImprinterObject)
{
    Open(BaseInquiry());
    void *ability = nullptr;
    IMPRINTERPARAMETER p{};
    EXPECT_EQ(ZVGetImprinterAbility(0, &handle, &ability), -UVAR_NOT_FOUND_SCANNER);
    EXPECT_EQ(ZVSetImprinterParameter(0, &handle, &p, nullptr, nullptr, nullptr, nullptr), -UVAR_NOT_FOUND_SCANNER);
}

class ImprinterApi : public Api {
protected:
    // Call it after Open, because it needs the item and its I/O object. The item owns the
    // imprinter, so the returned reference is good only as long as the item keeps it.
    CImprinter &Attach()
    {
        auto *imprinter = new CImprinter(Item().pIoObject.get());
        Item().pImprinter.reset(imprinter);
        std::vector<uint8_t> inquiry(71, 0);
        inquiry[7] = 0x03;
        // Each of these bytes holds its own index, so a test can read from a value which inquiry
        // byte it was taken from.
        for (int i = 14; i < 34; ++i)
            inquiry[i] = static_cast<uint8_t>(i);
        io->ScriptRead(0x0200, inquiry);
        EXPECT_TRUE(imprinter->FindImprinter());
        io->log.clear();
        return *imprinter;
    }
};

TEST_F(ImprinterApi, AbilityFromInquiryAndInformation)
{
    Open(BaseInquiry());
    Attach();
    std::vector<uint8_t> info(71, 0);
    writeBE32(&info[7], 1);
    // Offset 19 is 7 + 3 x 4, the fourth big-endian word, which comes out as Info[3].
    writeBE32(&info[19], 4);
    io->ScriptRead(0x0201, info);
    void *ability = nullptr;
    ASSERT_EQ(ZVGetImprinterAbility(0, &handle, &ability), 0);
    IMPRINTERABILITY_VER200 a;
    std::memcpy(&a, ability, sizeof a);
    EXPECT_EQ(+a.Version, 200);
    EXPECT_EQ(+a.Size, 121);
    // The values name their sources: Identity1 starts at inquiry byte 18, Identity2 ends at byte
    // 33 and Capability starts at byte 14.
    EXPECT_EQ(a.Identity1[0], 18);
    EXPECT_EQ(a.Identity2[7], 33);
    EXPECT_EQ(a.Capability[0], 14);
    const uint32_t first = a.Info[0], last = a.Info[3];
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(last, 4u);
    ZVMemFree(0, ability);
    io->FailDataType(0x0201);
    void *none = nullptr;
    EXPECT_EQ(ZVGetImprinterAbility(0, &handle, &none), -UVAR_SYSTEM_ERROR);
    // On failure the output pointer stays null, so the caller has nothing to free.
    EXPECT_EQ(none, nullptr);
}

// The one-byte page list is refused after the settings have begun. The call must then leave the
// imprinter neither printing nor armed, and must have sent a single 0x0203 record with byte 7 at
// zero.
TEST_F(ImprinterApi, FailedSettingsLeavePrintingOff)
{
    Open(BaseInquiry());
    CImprinter &imprinter = Attach();
    IMPRINTERPARAMETER p{};
    p.DateTimeType = 1;
    p.EnableMultiPagesSetting = 1;
    p.dwMultiPagesSettingSize = 1;
    const uint8_t pages[1] = {0x18};
    EXPECT_EQ(ZVSetImprinterParameter(0, &handle, &p, nullptr, nullptr, nullptr, pages), -UVAR_PARAMETER_CHECK_ERROR);
    EXPECT_FALSE(imprinter.IsPrintingOn());
    EXPECT_FALSE(imprinter.IsArmed());
    ASSERT_EQ(io->Sent(0x0203).size(), 1u);
    EXPECT_EQ(io->Sent(0x0203)[0][7], 0);
    EXPECT_EQ(io->lockStarts, io->lockEnds);
}

TEST_F(ImprinterApi, PreparedHeadIsPrimedForFeederScans)
{
    Open(ScanInquiry());
    CImprinter &imprinter = Attach();
    SCANPARAMETER_VER200 scan = GrayScan(1);
    scan.ExtParam0 = 0x4000;
    ASSERT_EQ(ZVSetParameter(0, &handle, &scan), 0);
    // Removes the traffic of ZVSetParameter, so the list below holds only the imprinter's
    // commands.
    io->log.clear();
    IMPRINTERPARAMETER p{};
    p.DateTimeType = 2;
    ASSERT_EQ(ZVSetImprinterParameter(0, &handle, &p, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(imprinter.IsArmed());
    std::vector<uint16_t> types;
    for (const auto &e : io->log)
        types.push_back(e.dataType());
    // Comparing the whole list fixes the order and also fails on any extra command.
    EXPECT_EQ(types, (std::vector<uint16_t>{0x0207, 0x0203, 0x0205, 0x0202, 0x020C, 0x00B2, 0x020C}));
    EXPECT_EQ(io->Sent(0x00B2)[0], (std::vector<uint8_t>{0, 0, 1, 0, 9, 0, 0, 0, 0}));
}

// Grants reading and writing of both the whole record and single tags; the refusal test uses the
// plain inquiry instead.
std::vector<uint8_t> NvmInquiry()
{
    auto inq = BaseInquiry();
    inq[Inq::NvmAbilities] = Inq::NvmReadWhole | Inq::NvmReadTag | Inq::NvmWriteWhole | Inq::NvmWriteTag;
    return inq;
}

// The version-1 NVRAM the device open reads.
void ScriptOpenNvm(zvlld::testing::FakeScanner &fake)
{
    // The open reads twice: first 5 bytes, where byte 3 gives the length of 132, then the full
    // record. The two replies are scripted in that order.
    std::vector<uint8_t> record(132, 0);
    record[2] = 1;
    record[3] = 132;
    fake.ScriptRead(kNvmReadDataType, std::vector<uint8_t>(record.begin(), record.begin() + 5));
    fake.ScriptRead(kNvmReadDataType, record);
}

TEST_F(Api, NvmWholeRecordIsHandedOutInItsLayout)
{
    Open(NvmInquiry(), ScriptOpenNvm);
    std::vector<uint8_t> record(132, 0);
    record[2] = 1;
    record[3] = 100; // shorter than the layout
    writeBE32(&record[4], 77);
    // Discards the replies meant for the device open, so the shorter record is the one that gets
    // read.
    io->ClearReads(kNvmReadDataType);
    io->ScriptRead(kNvmReadDataType, {0, 0, 1, 100, 0});
    io->ScriptRead(kNvmReadDataType, std::vector<uint8_t>(record.begin(), record.begin() + 100));
    void *data = nullptr;
    ASSERT_EQ(ZVReadNVMData(0, &handle, &data, 0, nullptr), 0);
    ASSERT_NE(data, nullptr);
    NVMDATA_VER100 r;
    std::memcpy(&r, data, sizeof r); // the buffer holds the whole layout
    EXPECT_EQ(+r.Version, 100);
    // The size reported is the device's 100 bytes, although the buffer covers the full structure.
    EXPECT_EQ(+r.Size, 100);
    EXPECT_EQ(+r.PadScanCount, 77u);
    EXPECT_EQ(+r.PowerOnTime, 0u);
    ZVMemFree(0, data);
}

TEST_F(Api, NvmRefusals)
{
    Open(BaseInquiry());
    void *data = nullptr;
    EXPECT_EQ(ZVReadNVMData(0, &handle, &data, 0, nullptr), -UVAR_PARAMETER_CHECK_ERROR); // no whole-record read
    EXPECT_EQ(ZVReadNVMData(0, &handle, &data, 23, nullptr), -UVAR_PARAMETER_CHECK_ERROR);
    uint16_t minutes = 30;
    EXPECT_EQ(ZVWriteNVMData(0, &handle, 6, 2, &minutes, 0), -UVAR_PARAMETER_CHECK_ERROR); // no tag write
    std::vector<uint8_t> init(55, 0);
    storeHost16(init.data(), 100);
    EXPECT_EQ(ZVInitializeNVM(0, &handle, init.data()), -UVAR_PARAMETER_CHECK_ERROR);
    // All the refusals must come before anything is written to the device.
    EXPECT_TRUE(io->Sent(kNvmWriteDataType).empty());
}

TEST_F(Api, NvmTagWriteAndWholeWrite)
{
    Open(NvmInquiry(), ScriptOpenNvm);
    Item().pScanner->NVMDataVersion = 1; // as the open read it
    uint16_t minutes = 30;
    ASSERT_EQ(ZVWriteNVMData(0, &handle, 6, 2, &minutes, 0), 0);
    // Tag 6 goes out as data type 0x0105 with its length of 2 at byte 3 and the host value 30 in
    // big-endian order.
    EXPECT_EQ(io->Sent(0x0105)[0], (std::vector<uint8_t>{0, 0, 1, 2, 0, 30}));
    NVMDATA_VER200 wide{};
    wide.Version = 200;
    // A version 200 record does not fit an NVRAM that was read as version 1, so the whole write is
    // refused.
    EXPECT_EQ(ZVWriteNVMData(0, &handle, 0, 0, &wide, 1), -UVAR_PARAMETER_CHECK_ERROR);
    NVMDATA_VER100 narrow{};
    narrow.Version = 100;
    narrow.CtrlID = 0x0102;
    ASSERT_EQ(ZVWriteNVMData(0, &handle, 0, 0, &narrow, 1), 0);
    const auto whole = io->Sent(kNvmWriteDataType);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].size(), 134u);
    EXPECT_EQ(readBE16(&whole[0][4]), 20);
    void *value = nullptr;
    // The same tag read back: the value follows the 4-byte header in big-endian order and reaches
    // the caller as a host u16 in memory that the call allocated.
    io->ScriptRead(0x0105, {0, 0, 1, 2, 0, 45});
    ASSERT_EQ(ZVReadNVMData(0, &handle, &value, 6, nullptr), 0);
    EXPECT_EQ(loadHost16(static_cast<uint8_t *>(value)), 45);
    ZVMemFree(0, value);
}

} // namespace
