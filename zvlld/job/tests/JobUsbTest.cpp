// Whole scan jobs through the driver API against the scanner emulator on
// USB: umockdev presents the emulated scanner to the driver's libusb, and
// every page, simplex or both sides in duplex, must reach the data callback
// with the bytes the emulator's renderer gives for that sheet and side.

#include "api/ApiFrame.h"
#include "device/CHeron.h"
#include "manager/CDeviceDescription.h"
#include "manager/CScannerManagerScannerItem.h"

#include "EmulatorJobPages.h"
#include "usb/usbtestbed.h"

#include "zvlld/zvapi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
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

    void Open(uint32_t pages, uint8_t duplexMode)
    {
        mrz::emu::UsbDeviceSetup setup;
        setup.config.vendorId = 0x3A5D;
        setup.config.productId = 0x0101;
        setup.config.serial = "USBJOB01";
        setup.config.pages = pages;
        setup.config.duplexMode = duplexMode;
        setup.config.jpeg = false;
        ASSERT_NE(testbed.addDevice(setup), nullptr);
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
                std::unique_lock<std::mutex> guard(g_pages.lock);
                if (!g_pages.changed.wait_for(guard, std::chrono::seconds(60),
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
            if (stop != 0 || item == nullptr || item->dwJobRunning == 0)
                break;
        }
        ZVStopJob(kControlId, &handle);
        std::lock_guard<std::mutex> guard(g_pages.lock);
        if (g_pages.bytes.back().empty())
            g_pages.bytes.pop_back();
        return results;
    }

    mrz::emu::UsbTestbed testbed;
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
