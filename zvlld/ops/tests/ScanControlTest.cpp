// Scan control on one item: parameters, hardware processing, gamma tables,
// image information, sensors, paper release and the job frame.

#include "ops/ScanControl.h"
#include "ops/tests/ItemFixture.h"
#include "support/CLLDMemoryManager.h"

#include <cstring>

using namespace zvlld;
using zvlld::testing::BaseInquiry;
using zvlld::testing::GrayScan;
using zvlld::testing::ScanInquiry;

namespace {

// Runs the scan control operations on an item whose I/O object is the scripted scanner, then
// checks the return code, the state left in the item and the commands that reached the scanner.
// Build has to come first in a test, since it creates the model, the gamma buffer and the object
// behind io; flags such as the image-processing unit are set on the item afterwards. Job state is
// set by hand where a running job is needed, and dwRunning goes back to 0 before the test ends.
// Equal lockStarts and lockEnds show that a call released the device on the path it took.
class ScanControl : public zvlld::testing::ItemFixture {};

TEST_F(ScanControl, ParametersOfAnotherVersionAreRefusedAndKeepThePrevious)
{
    Build(ScanInquiry());
    SCANPARAMETER_VER200 first = GrayScan();
    ASSERT_EQ(ops::SetParameter(item, &first), 0);
    // The different scan method marks the second set, so a stored method of 1 proves that the
    // first one survived.
    SCANPARAMETER_VER200 other = GrayScan(4);
    other.Version = 100;
    EXPECT_EQ(ops::SetParameter(item, &other), -UVAR_PARAMETER_CHECK_ERROR);
    SCANPARAMETER_VER200 stored{};
    item.pScanner->GetAPScanParameter(&stored);
    EXPECT_EQ(stored.ScanMethod, 1);
    EXPECT_EQ(io->lockStarts, io->lockEnds);
}

TEST_F(ScanControl, RefusedParametersStayStored)
{
    // This inquiry record lists no scan modes and no feeder sides, so the set passes the version
    // check and fails the capability check. Storing happens between the two: a wrong version keeps
    // the old set, while a refused capability leaves the new one in place.
    Build(BaseInquiry());
    SCANPARAMETER_VER200 bad = GrayScan(6);
    EXPECT_EQ(ops::SetParameter(item, &bad), -UVAR_PARAMETER_CHECK_ERROR);
    SCANPARAMETER_VER200 stored{};
    item.pScanner->GetAPScanParameter(&stored);
    EXPECT_EQ(stored.ScanMethod, 6);
}

TEST_F(ScanControl, ParametersDuringAJobAreOnlyCompared)
{
    Build(ScanInquiry());
    SCANPARAMETER_VER200 first = GrayScan();
    ASSERT_EQ(ops::SetParameter(item, &first), 0);
    item.JobState.dwRunning = 1;
    SCANPARAMETER_VER200 other = GrayScan(4);
    // During a job the call returns 0 although it stores nothing, so the return code does not tell
    // a caller that the new values took effect.
    EXPECT_EQ(ops::SetParameter(item, &other), 0);
    SCANPARAMETER_VER200 stored{};
    item.pScanner->GetAPScanParameter(&stored);
    EXPECT_EQ(stored.ScanMethod, 1);
    item.JobState.dwRunning = 0;
}

TEST_F(ScanControl, HardwareProcessingNeedsTheUnitAndAKnownSide)
{
    Build(BaseInquiry());
    HWIMAGEPROCPARAMETER_VER200 hw{};
    hw.Version = 200;
    hw.Rotate = 1;
    EXPECT_EQ(ops::SetHWProcess(item, &hw, 0), -UVAR_PARAMETER_CHECK_ERROR); // no image-processing unit
    item.Session.bHasImageProcessUnit = 1;
    // Side 3 is out of range, and a refused call must leave HWProcessSet at 0.
    EXPECT_EQ(ops::SetHWProcess(item, &hw, 3), -UVAR_PARAMETER_CHECK_ERROR);
    EXPECT_EQ(item.pScanner->HWProcessSet, 0);
    // Side 2 writes index 1 only; the front keeps its zeroed parameters.
    EXPECT_EQ(ops::SetHWProcess(item, &hw, 2), 0);
    HWIMAGEPROCPARAMETER_VER200 front{}, rear{};
    item.pScanner->GetAPHWImageProcParm(&front, 0);
    item.pScanner->GetAPHWImageProcParm(&rear, 1);
    EXPECT_EQ(front.Rotate, 0);
    EXPECT_EQ(rear.Rotate, 1);
    EXPECT_EQ(item.pScanner->HWProcessSet, 1);
    // Rotation counts as a change of geometry, so the deform flag is set along with HWProcessSet.
    EXPECT_EQ(item.pScanner->HWProcessMayDeform, 1);
}

TEST_F(ScanControl, GammaForBothHeadsReplacesOneFilterOfEach)
{
    Build(BaseInquiry());
    std::vector<uint8_t> table(256, 0x33);
    // The last two arguments are filter and head, and head 0 stands for both. With 256-byte
    // tables, filter 2 starts at 512 in head 1 and at 1024 + 512 = 1536 in head 2.
    ASSERT_EQ(ops::SetGamma(item, table.data(), 256, 8, 2, 0), 0);
    EXPECT_EQ(item.Gamma.bChanged, 1);
    const uint8_t *g = item.Gamma.pBuffer.get();
    EXPECT_EQ(g[2 * 256 + 10], 0x33);        // head 1, filter 2
    EXPECT_EQ(g[1024 + 2 * 256 + 10], 0x33); // head 2, filter 2
    // Build fills each table with a ramp, so an untouched table holds its own index.
    EXPECT_EQ(g[1 * 256 + 10], 10);          // filter 1 untouched
    // Heads end at 2. Filters end at 3, as a head has four tables; filter 4 would start in the
    // next head's area.
    EXPECT_EQ(ops::SetGamma(item, table.data(), 256, 8, 1, 3), -UVAR_PARAMETER_CHECK_ERROR);
    EXPECT_EQ(ops::SetGamma(item, table.data(), 256, 8, 4, 1), -UVAR_PARAMETER_CHECK_ERROR);
}

TEST_F(ScanControl, GammaForASixteenBitDeviceWidensEachByte)
{
    auto inq = BaseInquiry();
    // A high nibble of 1 makes the tables 512 bytes, so a head takes 4 * 512 = 2048.
    inq[120] = 0x10;
    Build(inq);
    ASSERT_EQ(item.Gamma.wBytesPerHead, 2048);
    std::vector<uint8_t> table(256);
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<uint8_t>(255 - i);
    ASSERT_EQ(ops::SetGamma(item, table.data(), 256, 8, 1, 1), 0);
    // Filter 1 of head 1 starts one device table in, which is 512 bytes here and not 256.
    const uint8_t *t = item.Gamma.pBuffer.get() + 512;
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(t[2 * i], 0);
        EXPECT_EQ(t[2 * i + 1], 255 - i);
    }
}

TEST_F(ScanControl, GammaTableMustHoldHalfTheDeviceTable)
{
    Build(BaseInquiry());
    std::vector<uint8_t> shortTable(127, 1); // exactly this many bytes: ASan sees any over-read
    EXPECT_EQ(ops::SetGamma(item, shortTable.data(), 127, 8, 1, 1), -UVAR_PARAMETER_CHECK_ERROR);
    EXPECT_EQ(ops::SetGamma(item, nullptr, 256, 8, 1, 1), -UVAR_PARAMETER_CHECK_ERROR);
    // A refused table must not mark the gamma buffer as changed.
    EXPECT_EQ(item.Gamma.bChanged, 0);
}

TEST_F(ScanControl, GammaDuringAJobChangesNothing)
{
    Build(BaseInquiry());
    item.JobState.dwRunning = 1;
    std::vector<uint8_t> table(256, 0x77);
    // As with the scan parameters, a running job makes the call return 0 without effect: filter 1
    // still has its ramp value 5 and not 0x77.
    EXPECT_EQ(ops::SetGamma(item, table.data(), 256, 8, 1, 1), 0);
    EXPECT_EQ(item.Gamma.pBuffer[256 + 5], 5);
    EXPECT_EQ(item.Gamma.bChanged, 0);
    item.JobState.dwRunning = 0;
}

TEST_F(ScanControl, ImageInformationFromTheLastPage)
{
    Build(BaseInquiry());
    item.ImageInfo.dwWidth = 2480;
    item.ImageInfo.dwHeight = 3508;
    item.ImageInfo.dwSize = 123456;
    item.ImageInfo.dwBytesPerLine = 7440;
    item.ImageInfo.dwModeBits = 0x80;
    item.ImageInfo.wJPEGDRI = 12;
    // A null record pointer asks the call to allocate the record. The buffer is listed in
    // ClientBufferRegistry and belongs to the caller, who gives it back through DeleteMem.
    void *record = nullptr;
    ASSERT_EQ(ops::RequestImageInfo(item, &record), 0);
    ASSERT_NE(record, nullptr);
    IMAGEINFORMATION_VER200 info;
    std::memcpy(&info, record, sizeof info);
    // The unary plus hands the macro a copy of the value; EXPECT_EQ takes its arguments by
    // reference, which a field of a packed struct does not allow.
    EXPECT_EQ(+info.Version, 200);
    EXPECT_EQ(+info.Size, 64);
    EXPECT_EQ(+info.Width, 2480u);
    EXPECT_EQ(+info.ImageSize, 123456u);
    EXPECT_EQ(+info.ScanMode, 4u);
    EXPECT_EQ(+info.JPEGDRI, 12);
    EXPECT_TRUE(ClientBufferRegistry().Owns(record));
    ClientBufferRegistry().DeleteMem(record);

    IMAGEINFORMATION_VER200 mine{};
    // A pointer that is already set is used as the target, so the record is written into mine and
    // nothing has to be freed.
    void *own = &mine;
    item.ImageInfo.dwModeBits = 0x3; // not one bit the device defines
    ASSERT_EQ(ops::RequestImageInfo(item, &own), 0);
    EXPECT_EQ(+mine.ScanMode, 0u);
    // The address of the pointer is required; only the pointer it refers to may be null.
    EXPECT_EQ(ops::RequestImageInfo(item, nullptr), -UVAR_PARAMETER_CHECK_ERROR);
}

// One row of the sensor table: the state before the call, the scripted reply and the expected
// outcome. mediaChecks is the number of media check commands that must reach the scanner, so 0
// means that the answer came from stored state or that the call was refused first.
struct SensorCase {
    const char *name;
    uint16_t deviceType; // inquiry word 54-55
    bool jobRunning;
    bool latch; // feature 68 with the no-paper latch set
    int64_t sensor;
    int32_t itemType;
    uint8_t mediaByte; // byte 4 of the media check reply
    uint8_t lastMedia; // last media status before the call
    long result;
    uint8_t data;
    size_t mediaChecks;
};

class SensorStatus : public zvlld::testing::ItemFixture, public ::testing::WithParamInterface<SensorCase> {};

TEST_P(SensorStatus, ReportsPerSensorAndItemType)
{
    const SensorCase c = GetParam();
    auto inq = BaseInquiry();
    writeBE16(&inq[54], c.deviceType);
    if (c.latch)
        Build(inq, {DF_ONE_STACK_PER_JOB});
    else
        Build(inq);
    item.JobState.dwNoPaperLatch = c.latch ? 1 : 0;
    item.JobState.dwRunning = c.jobRunning ? 1 : 0;
    item.JobState.bLastMediaStatus = c.lastMedia;
    std::vector<uint8_t> reply(36, 0);
    reply[4] = c.mediaByte;
    // Sensor 0 asks with code 0 and sensor 2 with code 3, so both get the same reply and a row
    // need not say which one it uses.
    io->ScriptMediaCheck(0, reply);
    io->ScriptMediaCheck(3, reply);
    int64_t sensor = c.sensor;
    uint8_t data = 0xEE;
    EXPECT_EQ(ops::SensorStatus(item, &sensor, &data, c.itemType), c.result) << c.name;
    // data is compared only where the call succeeds, and not for sensor 1, whose rows check just
    // the result and the absence of a media check.
    if (c.result == 0 && c.sensor != 1) {
        EXPECT_EQ(data, c.data) << c.name;
    }
    EXPECT_EQ(io->Commands(IO_OP_MEDIA_CHECK).size(), c.mediaChecks) << c.name;
    EXPECT_EQ(io->lockStarts, io->lockEnds) << c.name;
    item.JobState.dwRunning = 0;
}

// For the same media byte 0x43, item type 0 reports 0x41 and type 1 the full byte. While a job
// runs, the last media status takes the place of the command: 0x43 gives 1 for type 0 and 0x43 for
// type 1. A flatbed-only device reports 1 without asking, and the no-paper latch reports 0 even
// though the scripted reply says 1. Selection accepts item type 0 only.
INSTANTIATE_TEST_SUITE_P(
    Cases, SensorStatus,
    ::testing::Values(
        SensorCase{"feeder paper, type 0", 0x40, false, false, 0, 0, 0x43, 0, 0, 0x41, 1},
        SensorCase{"feeder paper, type 1", 0x40, false, false, 0, 1, 0x43, 0, 0, 0x43, 1},
        SensorCase{"flatbed only, type 0", 0x80, false, false, 0, 0, 0x00, 0, 0, 1, 0},
        SensorCase{"flatbed only, type 1", 0x80, false, false, 0, 1, 0x00, 0, 0, 1, 0},
        SensorCase{"job running, type 0", 0x40, true, false, 0, 0, 0x00, 0x43, 0, 1, 0},
        SensorCase{"job running, type 1", 0x40, true, false, 0, 1, 0x00, 0x43, 0, 0x43, 0},
        SensorCase{"no-paper latch", 0x40, false, true, 0, 0, 0x01, 0, 0, 0, 0},
        SensorCase{"unknown item type", 0x40, false, false, 0, 2, 0x01, 0, -UVAR_PARAMETER_CHECK_ERROR, 0, 0},
        SensorCase{"request sense", 0x40, false, false, 1, 0, 0x00, 0, 0, 0, 0},
        SensorCase{"selection", 0x40, false, false, 2, 0, 0x07, 0, 0, 7, 1},
        SensorCase{"selection, type 1", 0x40, false, false, 2, 1, 0x07, 0, -UVAR_PARAMETER_CHECK_ERROR, 0, 0},
        SensorCase{"unknown sensor", 0x40, false, false, 3, 0, 0x00, 0, -UVAR_PARAMETER_CHECK_ERROR, 0, 0}));

TEST_F(ScanControl, SensorReadsTheRightLengths)
{
    Build(BaseInquiry());
    io->ScriptMediaCheck(3, std::vector<uint8_t>(36, 0));
    int64_t sensor = 0;
    uint8_t data = 0;
    ASSERT_EQ(ops::SensorStatus(item, &sensor, &data, 0), 0);
    sensor = 2;
    ASSERT_EQ(ops::SensorStatus(item, &sensor, &data, 0), 0);
    const auto checks = io->Commands(IO_OP_MEDIA_CHECK);
    ASSERT_EQ(checks.size(), 2u);
    // Sensor 0 requests 5 bytes, just enough to reach byte 4 of the reply, while sensor 2 requests
    // all 36.
    EXPECT_EQ(checks[0].block[9], 0);
    EXPECT_EQ(checks[0].block[10], 5);
    EXPECT_EQ(checks[1].block[9], 3);
    EXPECT_EQ(checks[1].block[10], 36);
    sensor = 1;
    ASSERT_EQ(ops::SensorStatus(item, &sensor, &data, 0), 0);
    EXPECT_EQ(io->Commands(IO_OP_REQUEST_SENSE).back().block[11], 0);
}

TEST_F(ScanControl, FailedMediaCheckGivesTheTransferStatus)
{
    Build(BaseInquiry());
    io->FailOpcode(IO_OP_MEDIA_CHECK);
    int64_t sensor = 0;
    uint8_t data = 0;
    // The transfer status is returned unchanged and also kept in lLastStatus, and the lock is
    // released on this path too.
    EXPECT_EQ(ops::SensorStatus(item, &sensor, &data, 0), -UVAR_SYSTEM_ERROR);
    EXPECT_EQ(item.lLastStatus, -UVAR_SYSTEM_ERROR);
    EXPECT_EQ(io->lockStarts, io->lockEnds);
}

TEST_F(ScanControl, PaperReleaseRecord)
{
    auto inq = BaseInquiry();
    Build(inq);
    // Byte 92 of this inquiry record is 0, so a request with catching is refused before anything
    // is sent.
    EXPECT_EQ(ops::ReleasePaper(item, 2, -1, 1), -UVAR_PARAMETER_CHECK_ERROR); // catching not listed
    EXPECT_TRUE(io->Sent(0x0099).empty());
    // Only the low byte of the value goes into the record: 0x102 is sent as 2.
    EXPECT_EQ(ops::ReleasePaper(item, 0x102, -1, 0), 0);
    ASSERT_EQ(io->Sent(0x0099).size(), 1u);
    EXPECT_EQ(io->Sent(0x0099)[0], (std::vector<uint8_t>{0, 0, 1, 2, 0, 0, 0}));

    auto catching = BaseInquiry();
    catching[92] = 0x10;
    // The second Build replaces the scripted scanner and points io at the new one, so its log
    // starts empty and index 0 is the release below.
    Build(catching);
    EXPECT_EQ(ops::ReleasePaper(item, 1, -1, 1), 0);
    EXPECT_EQ(io->Sent(0x0099)[0], (std::vector<uint8_t>{0, 0, 1, 1, 1, 0, 0}));
}

TEST_F(ScanControl, StartJobResetsHardwareProcessingOnTheUnit)
{
    Build(BaseInquiry(), {DF_ONE_STACK_PER_JOB});
    item.Session.bHasImageProcessUnit = 1;
    // The flags are set by hand first, so that the zeros checked after the start prove that the
    // call cleared them.
    item.JobState.dwNoPaperLatch = 1;
    item.SendImage.bReadBackMode = 1;
    item.pScanner->HWProcessSet = 1;
    item.pScanner->HWProcessMayDeform = 1;
    ASSERT_EQ(ops::StartJobCall(item), 0);
    EXPECT_EQ(item.JobState.dwNoPaperLatch, 0u);
    EXPECT_EQ(item.SendImage.bReadBackMode, 0);
    EXPECT_EQ(item.pScanner->HWProcessSet, 0);
    EXPECT_EQ(item.pScanner->HWProcessMayDeform, 0);
    EXPECT_EQ(item.JobState.Tables[199], 0xFF);
    const auto reset = io->Sent(0x0098);
    // One reset record is sent, all zero except bytes 2 and 3; byte 3 repeats its length of 68.
    ASSERT_EQ(reset.size(), 1u);
    std::vector<uint8_t> expected(68, 0);
    expected[2] = 100;
    expected[3] = 68;
    EXPECT_EQ(reset[0], expected);
    // stopping straight away starts nothing and sends nothing more
    EXPECT_EQ(ops::StopJobCall(item, 0, nullptr), 0);
    // The log still holds just the reset record from the start, so the stop has sent nothing.
    EXPECT_EQ(io->log.size(), 1u);
    EXPECT_EQ(item.JobState.dwRunning, 0u);
}

TEST_F(ScanControl, StartJobWithoutTheUnitSendsNothing)
{
    Build(BaseInquiry());
    // The reset record depends on the image-processing unit, so without it a start changes state
    // in the item only.
    ASSERT_EQ(ops::StartJobCall(item), 0);
    EXPECT_TRUE(io->log.empty());
}

TEST_F(ScanControl, StopScanWithoutAJobDoesNothing)
{
    Build(BaseInquiry());
    // Both values of the second argument must return 0 and send nothing when no job is running.
    EXPECT_EQ(ops::StopScanCall(item, 0), 0);
    EXPECT_EQ(ops::StopScanCall(item, 1), 0);
    EXPECT_TRUE(io->log.empty());
}

} // namespace
