// The job's device steps against the scanner emulator over the network
// link: calibration gains from the emulator's white reference, the colour
// matrix and gamma blocks it accepts, the feeder background it serves
// becoming the padding colour; then whole jobs through the driver API, where
// the steps run in order before the first page, the pages keep the
// emulator's pixels, each side of a duplex background keeps its own level,
// and a refused step ends the job with its status.

#include "api/ApiFrame.h"
#include "device/CHeron.h"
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

#include "core/pages.h"

#include "zvlld/zvapi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

using namespace zvlld;
using zvlld::test::EmulatorProcess;
using zvlld::test::ScopedHome;

namespace {

constexpr uint32_t kControlId = 0x5A5A1234;
constexpr const char *kDeviceId = "virtual:0x3A5D:0x0101:EMU00001";
constexpr uint16_t kWhiteWidth = 2550; // the emulator's calibration width and target
constexpr uint16_t kWhiteTarget = 230;

const CDeviceDescription kTable[] = {
    CDeviceDescription(ZV_INTERFACE_USB, "CHeron", &CHeron::Create, 0x3A5D, 0x0101),
    CDeviceDescription(),
};

// The gain of a column: target x 2^22 / average, at least unity.
uint16_t expectedGain(uint32_t sample)
{
    const uint64_t gain = (uint64_t{kWhiteTarget} << 22) / (uint64_t{sample} << 8);
    return static_cast<uint16_t>(std::clamp<uint64_t>(gain, 0x4000, 0xFFFF));
}

std::vector<uint8_t> fromHex(const std::string &hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

class DeviceStepsOverEmulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterDeviceConfigurationArray(kTable);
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
        std::vector<std::vector<uint8_t>> out;
        const auto lines = emu.logLines();
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string &l = lines[i];
            if (l.rfind("RX CMD AA", 0) != 0 || readBE16(fromHex(l.substr(7)).data() + 3) != dataType)
                continue;
            for (size_t j = i + 1; j < lines.size() && lines[j].rfind("RX CMD ", 0) != 0; ++j)
                if (lines[j].rfind("RX DATA ", 0) == 0) {
                    out.push_back(fromHex(lines[j].substr(8)));
                    break;
                }
        }
        return out;
    }
    // Lengths asked by the reads of a data type.
    std::vector<uint32_t> ReadLengths(uint16_t dataType)
    {
        std::vector<uint32_t> out;
        for (const std::string &l : emu.logLinesWith("RX CMD A8")) {
            const auto block = fromHex("A8" + l);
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
        EXPECT_EQ(block.size(), item->wBytesPerHead / 4u + 8);
}

TEST_F(DeviceStepsOverEmulator, ServedBackgroundBecomesThePadding)
{
    Scan(2, 8);
    ASSERT_TRUE(item->pIoObject->IoLockStart());
    EXPECT_EQ(GetBackgroundToBuffer(item), 1);
    EXPECT_EQ(GetBackgroundToBuffer(item), 1); // same settings: kept
    item->pIoObject->IoLockEnd();
    EXPECT_EQ(ReadLengths(kBackgroundDataType).size(), 1u);
    ASSERT_NE(item->pBackgroundBuffer, nullptr);
    EXPECT_EQ(item->bBackgroundFailed, 0u);
    EXPECT_EQ(CountingPaddingValues(item), 1);
    EXPECT_EQ(item->PaddingValue[0], 0xEE); // the emulator's background level
}

// ---- Whole jobs ---------------------------------------------------------

// What the data callback received: the bytes of each page.
struct Delivery {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::vector<uint8_t>> pages;
    bool pageEnded = false;
    int64_t error = 0;
} g_delivery;

int64_t onData(uint32_t, uint32_t *, void *buffer, uint32_t bytes, int64_t, int64_t, STATUSLIST_VER200 *list)
{
    std::lock_guard<std::mutex> guard(g_delivery.lock);
    if (bytes == 0xFFFFFFFFu) {
        g_delivery.error = list->Status[0];
    } else {
        const auto *p = static_cast<const uint8_t *>(buffer);
        g_delivery.pages.back().insert(g_delivery.pages.back().end(), p, p + bytes);
        g_delivery.pageEnded =
            std::find(std::begin(list->Status), std::end(list->Status), -UVAR_END_OF_PAGE) != std::end(list->Status);
    }
    g_delivery.changed.notify_all();
    return 0;
}

// One command block of the emulator's log.
struct Command {
    uint8_t opcode;
    uint16_t dataType; // reads and sends
    uint32_t length;   // reads and sends
};

constexpr uint8_t kOpRead = 0xA8;
constexpr uint8_t kOpSend = 0xAA;

class DeviceStepsInJobs : public ::testing::Test {
protected:
    void Start(std::vector<std::string> args)
    {
        emu = std::make_unique<EmulatorProcess>(std::move(args));
        ASSERT_TRUE(emu->running());
        home = std::make_unique<ScopedHome>(emu->home());
        RegisterDeviceConfigurationArray(kTable);
        ASSERT_EQ(ZVInitializeDriver(kControlId), 0);
        ASSERT_EQ(ZVInitializeDevice(kControlId, kDeviceId, &handle), 0);
    }
    void TearDown() override
    {
        if (!emu)
            return;
        ZVTerminateDevice(kControlId, &handle);
        ZVTerminateDriver(kControlId);
        RegisterDeviceConfigurationArray(nullptr);
    }

    // Gray (or colour) feeder pages of the test chart, 300 dpi.
    static SCANPARAMETER_VER200 Scan(uint16_t method, uint32_t mode = 2, uint8_t bits = 8)
    {
        SCANPARAMETER_VER200 scan{};
        scan.Version = 200;
        scan.Size = sizeof scan;
        scan.BaseRes = 300;
        scan.XRes = scan.YRes = 300;
        scan.PixelNum = 400;
        scan.LineNum = 60;
        scan.Width = 400;
        scan.Length = 60;
        scan.BitsPerPixel = bits;
        scan.BytesPerLine = 400u * bits / 8;
        scan.ScanMode = mode;
        scan.ScanMethod = method;
        scan.byBackgroundLines = 2;
        return scan;
    }

    // Pages until the job ends; the stop calls' results (or the refused
    // start's).
    std::vector<ZVSTATUS> RunJob(SCANPARAMETER_VER200 scan, int limit)
    {
        std::vector<ZVSTATUS> results;
        {
            std::lock_guard<std::mutex> guard(g_delivery.lock);
            g_delivery.pages.clear();
        }
        if (ZVStartJob(kControlId, &handle) != 0 || ZVSetParameter(kControlId, &handle, &scan) != 0) {
            ADD_FAILURE() << "job setup refused";
            return results;
        }
        for (int page = 0; page < limit; ++page) {
            {
                std::lock_guard<std::mutex> guard(g_delivery.lock);
                g_delivery.pages.emplace_back();
                g_delivery.pageEnded = false;
                g_delivery.error = 0;
            }
            const ZVSTATUS start = ZVStartScan(kControlId, &handle, onData, 0);
            if (start != 0) {
                results.push_back(start);
                break;
            }
            {
                // A client stops a page once its end or an error is reported.
                std::unique_lock<std::mutex> guard(g_delivery.lock);
                if (!g_delivery.changed.wait_for(guard, std::chrono::seconds(60),
                                                 [] { return g_delivery.pageEnded || g_delivery.error != 0; }))
                    ADD_FAILURE() << "the page did not end";
            }
            const ZVSTATUS stop = ZVStopScan(kControlId, &handle, 0);
            results.push_back(stop);
            if (stop != 0 || !JobRunning())
                break;
        }
        ZVStopJob(kControlId, &handle);
        std::lock_guard<std::mutex> guard(g_delivery.lock);
        if (!g_delivery.pages.empty() && g_delivery.pages.back().empty())
            g_delivery.pages.pop_back();
        return results;
    }

    bool JobRunning()
    {
        const CScannerManagerScannerItem *item = ItemOfHandle(handle);
        return item != nullptr && item->dwJobRunning != 0;
    }

    std::vector<Command> Commands() const
    {
        std::vector<Command> out;
        for (const std::string &l : emu->logLinesWith("RX CMD ")) {
            const auto block = fromHex(l);
            if (block.size() < 11)
                continue;
            const bool data = block[0] == kOpRead || block[0] == kOpSend;
            out.push_back({block[0], data ? readBE16(&block[3]) : uint16_t{0}, data ? readBE32(&block[7]) : 0u});
        }
        return out;
    }
    // Position of the first read or send of a data type, or npos.
    static size_t First(const std::vector<Command> &commands, uint8_t opcode, uint16_t dataType)
    {
        for (size_t i = 0; i < commands.size(); ++i)
            if (commands[i].opcode == opcode && commands[i].dataType == dataType)
                return i;
        return std::string::npos;
    }
    static std::vector<uint32_t> Lengths(const std::vector<Command> &commands, uint8_t opcode, uint16_t dataType)
    {
        std::vector<uint32_t> out;
        for (const Command &c : commands)
            if (c.opcode == opcode && c.dataType == dataType)
                out.push_back(c.length);
        return out;
    }

    // The bytes the emulator renders for one side of the chart.
    static std::vector<uint8_t> ExpectedSide(const SCANPARAMETER_VER200 &scan, uint32_t ordinal, uint32_t sheet,
                                             int side)
    {
        mrz::emu::PageRenderer renderer({});
        mrz::emu::PageFormat f;
        f.format = scan.BitsPerPixel == 8 ? mrz::emu::PixelFormat::Gray8 : mrz::emu::PixelFormat::Colour24;
        f.pixels = scan.PixelNum;
        f.lines = scan.LineNum;
        f.xRes = f.yRes = scan.XRes;
        mrz::emu::RenderedSide out;
        if (!renderer.render(f, ordinal, sheet, side, &out))
            return {};
        return out.bytes;
    }

    std::unique_ptr<EmulatorProcess> emu;
    std::unique_ptr<ScopedHome> home;
    uint32_t handle = 0;
};

struct OrderCase {
    const char *name;
    uint32_t mode;
    uint8_t bits;
    uint16_t rawType; // the white reference's data type
};

class StepOrder : public DeviceStepsInJobs, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(StepOrder, StepsRunInOrderBeforeEveryPageAndThePagesKeepTheirPixels)
{
    const OrderCase &c = GetParam();
    Start({"--pages", "2"});
    const SCANPARAMETER_VER200 scan = Scan(1, c.mode, c.bits);
    ASSERT_EQ(RunJob(scan, 4), (std::vector<ZVSTATUS>{0, 0}));
    const auto commands = Commands();
    const size_t steps[] = {First(commands, kOpRead, kCalibrationInfoType), First(commands, kOpRead, c.rawType),
                            First(commands, kOpSend, kCalibrationGainType), First(commands, kOpSend, kGammaDataType),
                            First(commands, kOpRead, kBackgroundDataType),  First(commands, kOpRead, 0x0000)};
    for (size_t i = 0; i < std::size(steps); ++i)
        ASSERT_NE(steps[i], std::string::npos) << "step " << i;
    EXPECT_TRUE(std::is_sorted(std::begin(steps), std::end(steps)));
    // This model calibrates again before every later page; the background
    // is read once for the job.
    EXPECT_EQ(Lengths(commands, kOpRead, kCalibrationInfoType).size(), 2u);
    EXPECT_EQ(Lengths(commands, kOpRead, kBackgroundDataType).size(), 1u);
    std::lock_guard<std::mutex> guard(g_delivery.lock);
    ASSERT_EQ(g_delivery.pages.size(), 2u);
    for (uint32_t sheet = 0; sheet < 2; ++sheet)
        EXPECT_EQ(g_delivery.pages[sheet], ExpectedSide(scan, sheet, sheet, 0)) << sheet;
}

INSTANTIATE_TEST_SUITE_P(Modes, StepOrder,
                         ::testing::Values(OrderCase{"gray", 2, 8, kCalibrationRawGrayType},
                                           OrderCase{"colour", 4, 24, kCalibrationRawColourType}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeviceStepsInJobs, TheServedBackgroundBecomesThePaddingAndIsKeptForTheNextJob)
{
    Start({"--pages", "2"});
    SCANPARAMETER_VER200 scan = Scan(1);
    scan.JobPages = 1;
    ASSERT_EQ(RunJob(scan, 1), (std::vector<ZVSTATUS>{0}));
    ASSERT_EQ(RunJob(scan, 1), (std::vector<ZVSTATUS>{0}));
    EXPECT_EQ(Lengths(Commands(), kOpRead, kBackgroundDataType).size(), 1u);
    const CScannerManagerScannerItem *item = ItemOfHandle(handle);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->PaddingValue[0], 0xEE); // the emulator's front background level
}

struct DuplexCase {
    const char *name;
    const char *mode;
    size_t reads; // background reads: one stream holds both sides, or one read per side
};

class DuplexBackground : public DeviceStepsInJobs, public ::testing::WithParamInterface<DuplexCase> {};

TEST_P(DuplexBackground, EachSideKeepsItsOwnLevel)
{
    const DuplexCase &c = GetParam();
    Start({"--pages", "1", "--duplex-mode", c.mode});
    const SCANPARAMETER_VER200 scan = Scan(4);
    ASSERT_EQ(RunJob(scan, 4), (std::vector<ZVSTATUS>{0, 0}));
    const auto lengths = Lengths(Commands(), kOpRead, kBackgroundDataType);
    ASSERT_EQ(lengths.size(), c.reads);
    if (c.reads == 2)
        EXPECT_EQ(lengths[0], lengths[1]);
    const CScannerManagerScannerItem *item = ItemOfHandle(handle);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->PaddingValue[0], 0xEE); // front level
    EXPECT_EQ(item->PaddingValue[3], 0xD4); // rear level
    std::lock_guard<std::mutex> guard(g_delivery.lock);
    ASSERT_EQ(g_delivery.pages.size(), 2u);
    for (int side = 0; side < 2; ++side)
        EXPECT_EQ(g_delivery.pages[side], ExpectedSide(scan, side, 0, side)) << side;
}

INSTANTIATE_TEST_SUITE_P(TransferModes, DuplexBackground,
                         ::testing::Values(DuplexCase{"paired_blocks", "0", 2}, DuplexCase{"sequential", "4", 2},
                                           DuplexCase{"one_stream", "5", 1}, DuplexCase{"end_of_file", "6", 2},
                                           DuplexCase{"alternating", "7", 2}),
                         [](const auto &info) { return std::string(info.param.name); });

struct RefusalCase {
    const char *name;
    const char *fault;
    ZVSTATUS status;
};

class RefusedStep : public DeviceStepsInJobs, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedStep, EndsTheJobWithItsStatusAndTheNextJobScans)
{
    const RefusalCase &c = GetParam();
    Start({"--pages", "2", "--fault", c.fault});
    const std::vector<ZVSTATUS> results = RunJob(Scan(1), 2);
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.back(), c.status);
    EXPECT_FALSE(JobRunning());
    EXPECT_EQ(First(Commands(), kOpRead, 0x0000), std::string::npos); // no page was read
    // The fault fired once: the device works for the next job.
    const SCANPARAMETER_VER200 scan = Scan(1);
    EXPECT_EQ(RunJob(scan, 1), (std::vector<ZVSTATUS>{0}));
    std::lock_guard<std::mutex> guard(g_delivery.lock);
    ASSERT_EQ(g_delivery.pages.size(), 1u);
    EXPECT_EQ(g_delivery.pages[0], ExpectedSide(scan, 0, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(Steps, RefusedStep,
                         ::testing::Values(RefusalCase{"calibration_record", "cover@type:60", -UVAR_ADF_COVER_OPEN},
                                           RefusalCase{"white_reference", "cover@type:61", -UVAR_ADF_COVER_OPEN},
                                           RefusalCase{"gains", "sense:2C02@type:82", -UVAR_PARAMETER_CHECK_ERROR},
                                           RefusalCase{"gamma", "sense:2C02@type:81", -UVAR_PARAMETER_CHECK_ERROR}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeviceStepsInJobs, ARefusedBackgroundReadKeepsTheJobAndPadsWithZeros)
{
    Start({"--pages", "1", "--fault", "sense:2C02@type:9B"});
    const SCANPARAMETER_VER200 scan = Scan(1);
    ASSERT_EQ(RunJob(scan, 2), (std::vector<ZVSTATUS>{0}));
    const CScannerManagerScannerItem *item = ItemOfHandle(handle);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->bBackgroundFailed, 1u);
    EXPECT_EQ(item->PaddingValue[0], 0);
    std::lock_guard<std::mutex> guard(g_delivery.lock);
    ASSERT_EQ(g_delivery.pages.size(), 1u);
    EXPECT_EQ(g_delivery.pages[0], ExpectedSide(scan, 0, 0, 0));
}

} // namespace
