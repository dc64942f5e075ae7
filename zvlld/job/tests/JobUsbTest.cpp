// Whole scan jobs through the driver API against the scanner emulator on
// USB: umockdev presents the emulated scanner to the driver's libusb, and
// every page, simplex or both sides in duplex, must reach the data callback
// with the bytes the emulator's renderer gives for that sheet and side.

#include "api/ApiFrame.h"
#include "device/CHeron.h"
#include "manager/CDeviceDescription.h"
#include "manager/CScannerManagerScannerItem.h"
#include "support/tests/ScratchDir.h"

#include "EmulatorJobPages.h"
#include "HeldReadGuard.h"
#include "usb/usbtestbed.h"

#include "zvlld/zvapi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace zvlld;

namespace {

constexpr uint32_t kControlId = 0x5A5A4321;

const CDeviceDescription kTable[] = {
    CDeviceDescription(ZV_INTERFACE_USB, "CHeron", &CHeron::Create, 0x3A5D, 0x0101),
    CDeviceDescription(),
};

// The pages the data callback received, in order.
struct Pages {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::vector<uint8_t>> bytes{1};
    bool ended = false;
    int64_t error = 0;
} g_pages;

int64_t onData(uint32_t, uint32_t *, void *buffer, uint32_t bytes, int64_t, int64_t, STATUSLIST_VER200 *list)
{
    std::lock_guard<std::mutex> guard(g_pages.lock);
    if (bytes == 0xFFFFFFFFu) {
        g_pages.error = list->Status[0];
    } else {
        const auto *p = static_cast<const uint8_t *>(buffer);
        g_pages.bytes.back().insert(g_pages.bytes.back().end(), p, p + bytes);
        for (int64_t s : list->Status)
            g_pages.ended = g_pages.ended || s == -UVAR_END_OF_PAGE;
    }
    g_pages.changed.notify_all();
    return 0;
}

using Geometry = jobtest::JobGeometry;

class JobOverUsb : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No silent pass: without the preload the driver would see no
        // scanner at all.
        ASSERT_TRUE(testbed.active()) << "not running under umockdev's preload library";
        RegisterDeviceConfigurationArray(kTable);
    }
    void TearDown() override
    {
        if (handle != 0)
            ZVTerminateDevice(kControlId, &handle);
        ZVTerminateDriver(kControlId);
        RegisterDeviceConfigurationArray(nullptr);
    }

    // Arms device faults through the device's control file (written under
    // another name and renamed, so the device never reads half of it).
    void Arm(const std::string &rules) const
    {
        const std::filesystem::path control = dir / "control";
        std::ofstream(control.string() + ".tmp") << rules << "\n";
        std::filesystem::rename(control.string() + ".tmp", control);
    }

    // The device's exchange log lines that start with `prefix`.
    std::vector<std::string> TraceLinesWith(const std::string &prefix) const
    {
        std::vector<std::string> lines;
        std::ifstream in(dir / "trace.log");
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0)
                lines.push_back(line);
        return lines;
    }

    void Open(uint32_t pages, uint8_t duplexMode)
    {
        mrz::emu::UsbDeviceSetup setup;
        setup.config.vendorId = 0x3A5D;
        setup.config.productId = 0x0101;
        setup.config.serial = "USBJOB01";
        setup.config.pages = pages;
        setup.config.duplexMode = duplexMode;
        setup.config.jpeg = false;
        ASSERT_FALSE(dir.empty());
        setup.config.controlPath = (dir / "control").string();
        setup.tracePath = (dir / "trace.log").string();
        device = testbed.addDevice(setup);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(ZVInitializeDriver(kControlId), 0);
        ASSERT_EQ(ZVInitializeDevice(kControlId, "usb:0x3A5D:0x0101:USBJOB01", &handle), 0);
    }

    // Scans pages until the job ends; returns the stop calls' results.
    std::vector<ZVSTATUS> RunJob(SCANPARAMETER_VER200 scan, int limit)
    {
        std::vector<ZVSTATUS> results;
        {
            std::lock_guard<std::mutex> guard(g_pages.lock);
            g_pages.bytes.assign(1, {});
        }
        if (ZVStartJob(kControlId, &handle) != 0 || ZVSetParameter(kControlId, &handle, &scan) != 0) {
            ADD_FAILURE() << "job setup refused";
            return results;
        }
        for (int page = 0; page < limit; ++page) {
            {
                std::lock_guard<std::mutex> guard(g_pages.lock);
                g_pages.ended = false;
                g_pages.error = 0;
            }
            const ZVSTATUS start = ZVStartScan(kControlId, &handle, onData, 0);
            if (start != 0) {
                results.push_back(start);
                break;
            }
            {
                // Ten minutes only guard against a page that never ends.
                std::unique_lock<std::mutex> guard(g_pages.lock);
                if (!g_pages.changed.wait_for(guard, std::chrono::minutes(10),
                                              [] { return g_pages.ended || g_pages.error != 0; }))
                    ADD_FAILURE() << "page " << page << " did not end";
            }
            const ZVSTATUS stop = ZVStopScan(kControlId, &handle, 0);
            results.push_back(stop);
            {
                std::lock_guard<std::mutex> guard(g_pages.lock);
                g_pages.bytes.emplace_back();
            }
            const CScannerManagerScannerItem *item = ItemOfHandle(handle);
            if (stop != 0 || item == nullptr || item->JobState.dwRunning == 0)
                break;
        }
        ZVStopJob(kControlId, &handle);
        std::lock_guard<std::mutex> guard(g_pages.lock);
        if (g_pages.bytes.back().empty())
            g_pages.bytes.pop_back();
        return results;
    }

    mrz::emu::UsbTestbed testbed;
    mrz::emu::UsbDevice *device = nullptr; // the scanner Open added
    const zvtest::ScratchDir scratch{"usb-job"};
    const std::filesystem::path dir = scratch.path(); // its control file and exchange log
    uint32_t handle = 0;
};

struct UsbJobCase {
    const char *name;
    Geometry geometry;
    uint8_t duplexMode; // the emulator's duplex transfer mode
    uint32_t sheets;
};

class UsbJobs : public JobOverUsb, public ::testing::WithParamInterface<UsbJobCase> {};

// Every page of the job, in order: the front of each sheet in simplex, front
// then rear of each sheet in duplex.
TEST_P(UsbJobs, EveryPageCarriesTheEmulatorsPixels)
{
    const UsbJobCase &c = GetParam();
    const bool duplex = c.geometry.method == 4;
    const uint32_t pages = c.sheets * (duplex ? 2 : 1);
    Open(c.sheets, c.duplexMode);
    EXPECT_EQ(RunJob(jobtest::scanParametersFor(c.geometry), static_cast<int>(pages) + 2),
              std::vector<ZVSTATUS>(pages, 0));
    std::lock_guard<std::mutex> guard(g_pages.lock);
    ASSERT_EQ(g_pages.bytes.size(), pages);
    for (uint32_t i = 0; i < pages; ++i) {
        const uint32_t sheet = duplex ? i / 2 : i;
        const int side = duplex ? static_cast<int>(i % 2) : 0;
        EXPECT_TRUE(g_pages.bytes[i] == jobtest::renderedSide(c.geometry, i, sheet, side))
            << "sheet " << sheet << " side " << side << ": " << g_pages.bytes[i].size() << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, UsbJobs,
                         ::testing::Values(UsbJobCase{"simplex_gray", {2, 8, 1, 600, 90, 300}, 0, 2},
                                           UsbJobCase{"duplex_paired_blocks", {2, 8, 4, 400, 60, 300}, 0, 2},
                                           UsbJobCase{"duplex_alternating", {4, 24, 4, 304, 64, 150}, 7, 2}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

using UsbCancelJobs = JobOverUsb;

// The device sends the data of an image read a byte per bulk-in transfer,
// one every half second, until it is told to stop holding (it never is,
// but by the guard after ten minutes): no transfer waits long enough for
// its time-out, so only the client's cancel can end the read, however slow
// the machine. The stop call returns the cancel status, the job ends with
// the device still holding (no release came), and the next job reopens the
// device and scans the sheet after the one the cancel broke off.
TEST_F(UsbCancelJobs, ACancelBreaksOffAHeldImageReadAndTheNextJobScans)
{
    Open(3, 0);
    ASSERT_FALSE(HasFatalFailure());
    SCANPARAMETER_VER200 scan = jobtest::scanParametersFor({2, 8, 1, 400, 60, 300});
    scan.JobPages = 1;

    // A first job scans the first sheet; the second job's image read is
    // held.
    ASSERT_EQ(RunJob(scan, 2), (std::vector<ZVSTATUS>{0}));
    Arm("hold@image");
    {
        std::lock_guard<std::mutex> guard(g_pages.lock);
        g_pages.bytes.assign(1, {});
        g_pages.ended = false;
        g_pages.error = 0;
    }
    ASSERT_EQ(ZVStartJob(kControlId, &handle), 0);
    ASSERT_EQ(ZVSetParameter(kControlId, &handle, &scan), 0);
    ASSERT_EQ(ZVStartScan(kControlId, &handle, onData, 0), 0);
    bool held = false; // ten minutes only guard against a device that never holds
    for (int i = 0; i < 120000 && !held; ++i) {
        held = !TraceLinesWith("EV fault hold@image").empty();
        if (!held)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(held) << "the device never held an image read";

    jobtest::HeldReadGuard hangGuard([this] { Arm("release"); });
    EXPECT_EQ(ZVStopScan(kControlId, &handle, 1), -UVAR_READ_ABORT);
    // The job's end waits for its device read thread: once it returns, the
    // held read has ended, by the cancel or by the guard's release.
    EXPECT_EQ(ZVStopJob(kControlId, &handle), 0);
    EXPECT_FALSE(hangGuard.Stop()) << "the held read went on until the guard released it";
    EXPECT_TRUE(TraceLinesWith("EV held answer released").empty());
    {
        std::lock_guard<std::mutex> guard(g_pages.lock);
        EXPECT_TRUE(g_pages.bytes.back().empty());
    }

    // The next job: the device is reopened and the third sheet arrives
    // whole (the second left the feeder with the read broken off).
    const auto results = RunJob(scan, 2);
    EXPECT_EQ(results, (std::vector<ZVSTATUS>{0}));
    std::lock_guard<std::mutex> guard(g_pages.lock);
    ASSERT_EQ(g_pages.bytes.size(), 1u);
    EXPECT_TRUE(g_pages.bytes[0] == jobtest::renderedSide({2, 8, 1, 400, 60, 300}, 2, 2, 0))
        << g_pages.bytes[0].size() << " bytes";
}

} // namespace
