// The device operations end to end against the scanner emulator: a client
// sets parameters and gamma, runs a job of pages through the job, stops it,
// releases paper, resets the device and writes the NVRAM; the emulator's
// exchange log shows the command blocks and records that went out.

#include "device/DeviceRecord.h"
#include "io/tests/EmulatorProcess.h"
#include "job/tests/EmulatorJobPages.h"
#include "job/ScriptedJob.h"
#include "manager/CDeviceDescription.h"
#include "support/ByteOrder.h"

#include "zvlld/zvapi.h"
#include "zvlld/zvoprecords.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace zvlld;
using zvlld::test::EmulatorProcess;
using zvlld::test::ScopedHome;

namespace {

constexpr uint32_t kControlId = zvlld::jobtest::kEmulatorControlId;
constexpr const char *kDeviceId = zvlld::jobtest::kEmulatorDeviceId;

std::string hex(const std::vector<uint8_t> &bytes)
{
    std::string out;
    char b[3];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X", v);
        out += b;
    }
    return out;
}

// The 12-byte send block of a data type and length, as the log prints it.
std::string sendBlock(uint16_t dataType, uint32_t length)
{
    std::vector<uint8_t> block(12, 0);
    block[0] = 0xAA;
    writeBE16(&block[1], 0x1234);
    writeBE16(&block[3], dataType);
    writeBE32(&block[7], length);
    return hex(block);
}

std::atomic<int> g_pageEnds{0};
std::atomic<uint64_t> g_bytes{0};

int64_t onData(uint32_t, uint32_t *, void *, uint32_t bytes, int64_t, int64_t, STATUSLIST_VER200 *list)
{
    if (bytes != 0xFFFFFFFFu)
        g_bytes += bytes;
    for (int64_t s : list->Status)
        if (s == -UVAR_END_OF_PAGE)
            ++g_pageEnds;
    return 0;
}

class OpsOverEmulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterDeviceConfigurationArray(zvlld::jobtest::emulatedDeviceTable());
        ASSERT_TRUE(emu.running());
        ASSERT_EQ(ZVInitializeDriver(kControlId), 0);
        ASSERT_EQ(ZVInitializeDevice(kControlId, kDeviceId, &handle), 0);
        g_pageEnds = 0;
        g_bytes = 0;
    }
    void TearDown() override
    {
        ZVTerminateDevice(kControlId, &handle);
        ZVTerminateDriver(kControlId);
        RegisterDeviceConfigurationArray(nullptr);
        SetScriptedPages({});
    }

    // The data phases that followed the send blocks of this type and length.
    std::vector<std::string> SentData(uint16_t dataType, uint32_t length)
    {
        const std::string block = sendBlock(dataType, length);
        std::vector<std::string> out;
        const auto lines = emu.logLines();
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] != "RX CMD " + block)
                continue;
            // the data phase follows in its own transfer, before the next block
            for (size_t j = i + 1; j < lines.size() && lines[j].rfind("RX CMD ", 0) != 0; ++j) {
                if (lines[j].rfind("RX DATA ", 0) == 0) {
                    out.push_back(lines[j].substr(8));
                    break;
                }
            }
        }
        return out;
    }

    // Ten minutes only guard against a page that never ends.
    void WaitForPageEnds(int count)
    {
        for (int i = 0; i < 120000 && g_pageEnds < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GE(g_pageEnds.load(), count);
    }

    EmulatorProcess emu;
    ScopedHome home{emu.home()};
    uint32_t handle = 0;
};

TEST_F(OpsOverEmulator, JobWithParametersGammaAndPages)
{
    SCANPARAMETER_VER200 scan{};
    scan.Version = 200;
    scan.Size = sizeof scan;
    scan.BaseRes = 300;
    scan.XRes = scan.YRes = 300;
    scan.Width = 2550;
    scan.Length = 300;
    scan.PixelNum = 200;
    scan.BytesPerLine = 200;
    scan.LineNum = 30;
    scan.ScanMode = 2;
    scan.BitsPerPixel = 8;
    scan.ScanMethod = 1;
    scan.JobPages = 2;

    ASSERT_EQ(ZVStartJob(kControlId, &handle), 0);
    int64_t sensor = 0;
    uint8_t paper = 0;
    ASSERT_EQ(ZVSensorStatus(kControlId, &handle, &sensor, &paper, 0), 0);
    EXPECT_EQ(paper & 1, 1);
    ASSERT_EQ(ZVSetParameter(kControlId, &handle, &scan), 0);
    std::vector<uint8_t> table(256);
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<uint8_t>(255 - i);
    for (int filter = 1; filter <= 3; ++filter)
        ASSERT_EQ(ZVSetGamma(kControlId, &handle, table.data(), 256, 8, filter, 0), 0);
    HWIMAGEPROCPARAMETER_VER200 hw{};
    hw.Version = 200;
    hw.Descreen = 1;
    // this scanner has no image-processing unit
    EXPECT_EQ(ZVSetHWProcess(kControlId, &handle, &hw, 0), -UVAR_PARAMETER_CHECK_ERROR);

    for (int page = 1; page <= 2; ++page) {
        ASSERT_EQ(ZVStartScan(kControlId, &handle, onData, 2000), 0);
        WaitForPageEnds(page);
        ASSERT_EQ(ZVStopScan(kControlId, &handle, 0), 0);
    }
    EXPECT_EQ(g_bytes.load(), 2u * 200 * 30);
    void *info = nullptr;
    ASSERT_EQ(ZVRequestImageInfo(kControlId, &handle, &info), 0);
    IMAGEINFORMATION_VER200 image;
    std::memcpy(&image, info, sizeof image);
    EXPECT_EQ(+image.Width, 200u);
    EXPECT_EQ(+image.Height, 30u);
    ZVMemFree(kControlId, info);
    ASSERT_EQ(ZVStopJob(kControlId, &handle), 0);

    // gamma: three channel blocks of the client's table before each page
    const auto gamma = SentData(0x0081, 264);
    ASSERT_EQ(gamma.size(), 6u);
    for (size_t i = 0; i < gamma.size(); ++i) {
        const size_t channel = i % 3;
        // 0, 0, 1, length 264, 0, channel, 8, then the table 255, 254, ...
        char head[32];
        std::snprintf(head, sizeof head, "000001010800%02X08FFFE", static_cast<unsigned>(channel));
        EXPECT_EQ(gamma[i].substr(0, 20), head) << i;
    }
}

TEST_F(OpsOverEmulator, PaperReleaseResetAndNvramRecords)
{
    ASSERT_EQ(ZVReleasePaper(kControlId, &handle, 1, -1, 1), 0);
    EXPECT_EQ(SentData(0x0099, 7), (std::vector<std::string>{"00000101010000"}));

    RESETPARAMETER reset{};
    reset.Level = 1;
    ASSERT_EQ(ZVGeneralOperation(kControlId, &handle, 2, 0x4014, 6, 8, &reset), 0);
    EXPECT_EQ(SentData(0x00FF, 12), (std::vector<std::string>{"0000010C0100000000000000"}));

    uint16_t minutes = 30;
    ASSERT_EQ(ZVWriteNVMData(kControlId, &handle, 6, 2, &minutes, 0), 0);
    EXPECT_EQ(SentData(0x0105, 6), (std::vector<std::string>{"00000102001E"}));
    void *value = nullptr;
    ASSERT_EQ(ZVReadNVMData(kControlId, &handle, &value, 6, nullptr), 0);
    EXPECT_EQ(loadHost16(static_cast<uint8_t *>(value)), 30);
    ZVMemFree(kControlId, value);

    void *record = nullptr;
    ASSERT_EQ(ZVReadNVMData(kControlId, &handle, &record, 0, nullptr), 0);
    NVMDATA_VER200 nvm;
    std::memcpy(&nvm, record, sizeof nvm);
    EXPECT_EQ(+nvm.Version, 200);
    EXPECT_EQ(+nvm.PowerSavingTime, 30);
    nvm.PreFeed = 2;
    ASSERT_EQ(ZVWriteNVMData(kControlId, &handle, 0, 0, &nvm, 1), 0);
    const auto whole = SentData(0x0085, 263);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].substr(4, 10), "0201070014"); // version 2, 263 bytes, DTQ 20
    ZVMemFree(kControlId, record);

    // the level-0 reset restarts the device and still answers afterwards
    reset.Level = 0;
    ASSERT_EQ(ZVGeneralOperation(kControlId, &handle, 2, 0x4014, 6, 8, &reset), 0);
    EXPECT_EQ(SentData(0x00FF, 12).size(), 2u);
    int64_t sensor = 0;
    uint8_t paper = 0;
    EXPECT_EQ(ZVSensorStatus(kControlId, &handle, &sensor, &paper, 0), 0);
}

} // namespace
