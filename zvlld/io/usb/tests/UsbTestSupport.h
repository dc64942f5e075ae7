// UsbTestSupport.h - emulated USB scanners for the back end's tests.
//
// Each test gets a fresh umockdev testbed; the fixture fails at once when
// the program does not run under umockdev's preload library, so no test can
// pass without the testbed.
#pragma once

#include "device/CHeron.h"
#include "io/usb/CUsbIO.h"
#include "manager/CDeviceDescription.h"
#include "io/IoBackendTable.h"

#include "usb/usbtestbed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace zvlld::test {

// The Heron build's table: one USB row.
inline const CDeviceDescription kUsbHeronTable[] = {
    CDeviceDescription(ZV_INTERFACE_USB, "CHeron", &CHeron::Create, 0x3A5D, 0x0101),
    CDeviceDescription(),
};

inline mrz::emu::UsbDeviceSetup ScannerSetup(uint16_t productId, const char *serial)
{
    mrz::emu::UsbDeviceSetup setup;
    setup.config.vendorId = 0x3A5D;
    setup.config.productId = productId;
    setup.config.serial = serial;
    return setup;
}

inline ZvDrvDeviceInformation UsbTarget(uint16_t vid, uint16_t pid, const char *serial)
{
    ZvDrvDeviceInformation info;
    std::memset(&info, 0, sizeof info);
    info.dwInterfaceType = ZV_INTERFACE_USB;
    info.Identifiers.usb.VID = vid;
    info.Identifiers.usb.PID = pid;
    std::snprintf(info.szSerialNumber, sizeof info.szSerialNumber, "%s", serial);
    return info;
}

inline bool Contains(const std::vector<std::string> &lines, const std::string &line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

inline size_t CountOf(const std::vector<std::string> &lines, const std::string &line)
{
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

class UsbFixture : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testbed.active()) << "not running under umockdev's preload library";
        RegisterDeviceConfigurationArray(kUsbHeronTable);
    }
    void TearDown() override
    {
        RegisterDeviceConfigurationArray(nullptr);
        // Every listing and every closed device gave its attach back.
        EXPECT_EQ(CUsbIO::LibusbAttachCount(), 0);
    }

    mrz::emu::UsbDevice *AddScanner(const mrz::emu::UsbDeviceSetup &setup)
    {
        mrz::emu::UsbDevice *device = testbed.addDevice(setup);
        EXPECT_NE(device, nullptr);
        return device;
    }

    mrz::emu::UsbTestbed testbed;
};

} // namespace zvlld::test
