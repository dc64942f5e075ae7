// The job's device steps against the scanner emulator over the network
// link: calibration gains from the emulator's white reference, the colour
// matrix and gamma blocks it accepts, and the feeder background it serves
// becoming the padding colour. (The steps inside whole jobs are tested with
// the jobs, JobEmulatorTest.cpp.)

#include "api/ApiFrame.h"
#include "device/DeviceFeatures.h"
#include "device/InquiryData.h"
#include "io/IoObject.h"
#include "io/tests/EmulatorProcess.h"
#include "job/BackgroundRead.h"
#include "job/Calibration.h"
#include "job/ColorMatrix.h"
#include "job/GammaTables.h"
#include "manager/CDeviceDescription.h"
#include "manager/CScannerManagerScannerItem.h"
#include "support/ByteOrder.h"

#include "EmulatorJobPages.h"

#include "zvlld/zvapi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace zvlld;
using zvlld::test::EmulatorProcess;
using zvlld::test::ScopedHome;

namespace {

constexpr uint32_t kControlId = zvlld::jobtest::kEmulatorControlId;
constexpr const char *kDeviceId = zvlld::jobtest::kEmulatorDeviceId;
constexpr uint16_t kWhiteWidth = 2550; // the emulator's calibration width and target
constexpr uint16_t kWhiteTarget = 230;

// The gain of a column: target x 2^22 / average, at least unity.
uint16_t expectedGain(uint32_t sample)
{
    const uint64_t gain = (uint64_t{kWhiteTarget} << 22) / (uint64_t{sample} << 8);
    return static_cast<uint16_t>(std::clamp<uint64_t>(gain, 0x4000, 0xFFFF));
}

class DeviceStepsOverEmulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterDeviceConfigurationArray(zvlld::jobtest::emulatedDeviceTable());
        ASSERT_TRUE(emu.running());
        ASSERT_EQ(ZVInitializeDriver(kControlId), 0);
        ASSERT_EQ(ZVInitializeDevice(kControlId, kDeviceId, &handle), 0);
        item = ItemOfHandle(handle);
        ASSERT_NE(item, nullptr);
    }
    void TearDown() override
    {
        ZVTerminateDevice(kControlId, &handle);
        ZVTerminateDriver(kControlId);
        RegisterDeviceConfigurationArray(nullptr);
    }

    // The client parameters set through the API, the device ones derived.
    void Scan(uint32_t scanMode, uint8_t bits, uint16_t filter = 0)
    {
        SCANPARAMETER_VER200 scan{};
        scan.Version = 200;
        scan.Size = sizeof scan;
        scan.BaseRes = 300;
        scan.XRes = scan.YRes = 300;
        scan.Width = 2550;
        scan.Length = 300;
        scan.PixelNum = 200;
        scan.BytesPerLine = 200u * bits / 8;
        scan.LineNum = 30;
        scan.ScanMode = scanMode;
        scan.BitsPerPixel = bits;
        scan.ScanMethod = 1;
        scan.ColorFilter = filter;
        scan.byBackgroundLines = 2;
        ASSERT_EQ(ZVSetParameter(kControlId, &handle, &scan), 0);
        ASSERT_TRUE(item->pScanner->TransformScanParameter(item));
    }

    // The data phases of every send of a data type, decoded.
    std::vector<std::vector<uint8_t>> Sends(uint16_t dataType)
    {
        return zvlld::jobtest::sentBlocks(emu.logLines(), dataType);
    }
    // Lengths asked by the reads of a data type.
    std::vector<uint32_t> ReadLengths(uint16_t dataType)
    {
        std::vector<uint32_t> out;
        for (const std::string &l : emu.logLinesWith("RX CMD A8")) {
            const auto block = zvlld::jobtest::bytesOfHex("A8" + l);
            if (readBE16(&block[3]) == dataType)
                out.push_back(readBE32(&block[7]));
        }
        return out;
    }

    EmulatorProcess emu;
    ScopedHome home{emu.home()};
    uint32_t handle = 0;
    CScannerManagerScannerItem *item = nullptr;
};

TEST_F(DeviceStepsOverEmulator, CalibrationGainsFollowTheWhiteReference)
{
    Scan(2, 8);
    ASSERT_TRUE(item->pIoObject->IoLockStart());
    ASSERT_EQ(DoCalibration(item, nullptr), 1);
    item->pIoObject->IoLockEnd();
    EXPECT_EQ(ReadLengths(kCalibrationRawGrayType), std::vector<uint32_t>{4u * kWhiteWidth + 5});
    const auto blocks = Sends(kCalibrationGainType);
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_EQ(blocks[0].size(), 2u * kWhiteWidth + 7);
    // the emulator's white level of column j is 176 + j % 64 on every line
    for (uint32_t j = 0; j < kWhiteWidth; ++j)
        ASSERT_EQ(readLE16(&blocks[0][7 + 2 * j]), expectedGain(176 + j % 64)) << j;
    EXPECT_GT(readLE16(&blocks[0][7]), 0x4000); // a darker column gets more gain
    EXPECT_EQ(readLE16(&blocks[0][7 + 2 * 63]), 0x4000);
}

TEST_F(DeviceStepsOverEmulator, ColourCalibrationSendsTheRedRow)
{
    Scan(4, 24);
    ASSERT_TRUE(item->pIoObject->IoLockStart());
    ASSERT_EQ(DoCalibration(item, nullptr), 1);
    item->pIoObject->IoLockEnd();
    EXPECT_EQ(ReadLengths(kCalibrationRawColourType).size(), 1u);
    const auto blocks = Sends(kCalibrationGainType);
    ASSERT_EQ(blocks.size(), 1u);              // the emulator asks for no block per colour
    for (uint32_t j = 0; j < kWhiteWidth; ++j) // the red sample of pixel j is column 3j
        ASSERT_EQ(readLE16(&blocks[0][7 + 2 * j]), expectedGain(176 + (3 * j) % 64)) << j;
}

TEST_F(DeviceStepsOverEmulator, MatrixAndGammaBlocksAreAccepted)
{
    Scan(2, 8); // gray: three luminance rows
    ASSERT_TRUE(item->pIoObject->IoLockStart());
    EXPECT_TRUE(DoSendYCCMatrix(item));
    EXPECT_TRUE(DoSendGammaTable(item));
    item->pIoObject->IoLockEnd();
    const auto matrix = Sends(kColorMatrixDataType);
    ASSERT_EQ(matrix.size(), 1u);
    EXPECT_EQ(matrix[0], (std::vector<uint8_t>{0x01, 0x2B, 0x02, 0x4B, 0x00, 0x72, 0x01, 0x2B, 0x02, 0x4B, 0x00, 0x72,
                                               0x01, 0x2B, 0x02, 0x4B, 0x00, 0x72}));
    const auto gamma = Sends(kGammaDataType);
    EXPECT_EQ(gamma.size(), 3u);
    for (const auto &block : gamma)
        EXPECT_EQ(block.size(), item->Gamma.wBytesPerHead / 4u + 8);
}

TEST_F(DeviceStepsOverEmulator, ServedBackgroundBecomesThePadding)
{
    Scan(2, 8);
    ASSERT_TRUE(item->pIoObject->IoLockStart());
    EXPECT_EQ(GetBackgroundToBuffer(item), 1);
    EXPECT_EQ(GetBackgroundToBuffer(item), 1); // same settings: kept
    item->pIoObject->IoLockEnd();
    EXPECT_EQ(ReadLengths(kBackgroundDataType).size(), 1u);
    ASSERT_NE(item->JobState.pBackgroundBuffer, nullptr);
    EXPECT_EQ(item->JobState.bBackgroundFailed, 0u);
    EXPECT_EQ(CountingPaddingValues(item), 1);
    EXPECT_EQ(item->ImageSettings.PaddingValue[0], 0xEE); // the emulator's background level
}

} // namespace
