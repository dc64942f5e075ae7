// The driver's exported calls on emulated USB scanners: the device list with
// its id strings, and opening a scanner with its open sequence.
#include "io/usb/tests/UsbTestSupport.h"

#include "zvlld/zvapi.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace zvlld;
using namespace zvlld::test;
using mrz::emu::UsbDevice;
using mrz::emu::UsbFault;

namespace {

constexpr uint32_t kControlId = 0x5A5A1234; // the driver keeps 0x1234

class UsbDriver : public UsbFixture {
protected:
    void SetUp() override
    {
        UsbFixture::SetUp();
        SetIoBackendsForTest({IoBackendEntry{&CUsbIO::GetDeviceList, &CUsbIO::Create}});
    }
    void TearDown() override
    {
        ZVTerminateDriver(kControlId);
        RestoreIoBackends();
        UsbFixture::TearDown();
    }

    std::vector<std::string> ListedIds()
    {
        DEVLIST *devices = nullptr;
        int64_t count = -1;
        std::vector<std::string> ids;
        EXPECT_EQ(ZVGetDeviceList(kControlId, &devices, &count), 0);
        if (devices != nullptr) {
            for (const DEVNODE *n = devices->Device; n != nullptr; n = n->next)
                ids.push_back(n->DeviceName);
            EXPECT_EQ(ZVMemFree(kControlId, devices), 0);
        }
        EXPECT_EQ(count, static_cast<int64_t>(ids.size()));
        return ids;
    }
};

} // namespace

TEST_F(UsbDriver, DeviceListHoldsExactlyTheTableScanners)
{
    EXPECT_TRUE(ListedIds().empty());

    AddScanner(ScannerSetup(0x0101, "EMU00001"));
    AddScanner(ScannerSetup(0x0401, "WREN2")); // another product line
    AddScanner(ScannerSetup(0x0101, "EMU00002"));
    std::vector<std::string> ids = ListedIds();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"usb:0x3A5D:0x0101:EMU00001", "usb:0x3A5D:0x0101:EMU00002"}));
}

TEST_F(UsbDriver, InitializeDeviceOpensAndRunsTheOpenSequence)
{
    UsbDevice *other = AddScanner(ScannerSetup(0x0101, "EMU00001"));
    UsbDevice *device = AddScanner(ScannerSetup(0x0101, "EMU00002"));
    ASSERT_EQ(ZVInitializeDriver(kControlId), 0);
    // The driver holds every scanner it found, each on its vendor interface.
    EXPECT_EQ(CUsbIO::LibusbAttachCount(), 2);
    for (UsbDevice *d : {other, device}) {
        EXPECT_EQ(d->claimedInterfaces(), 1u);
        EXPECT_FALSE(Contains(d->log(), "CLAIM 0"));
    }
    uint32_t handle = 0;
    ASSERT_EQ(ZVInitializeDevice(kControlId, "usb:0x3A5D:0x0101:EMU00002", &handle), 0);
    EXPECT_NE(handle, 0u);

    // The open sequence went out to the named scanner as vendor control
    // transfers: the 5-byte inquiry, then the inquiry of what the device
    // announced.
    const std::vector<std::string> commands = device->commandTransfers();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0], "4004000000000C00 E21234000000000000000500");
    EXPECT_EQ(commands[1].substr(0, 17 + 6), "4004000000000C00 E21234");
    EXPECT_TRUE(other->commandTransfers().empty());

    EXPECT_EQ(ZVDeviceStatus(kControlId, &handle), 0);
    EXPECT_EQ(ZVTerminateDevice(kControlId, &handle), 0);
    EXPECT_EQ(ZVTerminateDriver(kControlId), 0);
    for (UsbDevice *d : {other, device})
        EXPECT_EQ(d->claimedInterfaces(), 0u);
}

TEST_F(UsbDriver, AScannerWhoseClaimIsRefusedIsNotFound)
{
    UsbDevice *device = AddScanner(ScannerSetup(0x0101, "EMU00003"));
    device->arm(UsbFault::RefuseClaim);
    ASSERT_EQ(ZVInitializeDriver(kControlId), 0);
    uint32_t handle = 77;
    EXPECT_EQ(ZVInitializeDevice(kControlId, "usb:0x3A5D:0x0101:EMU00003", &handle), -UVAR_NOT_FOUND_SCANNER);
    EXPECT_EQ(handle, 77u);
    EXPECT_TRUE(Contains(device->log(), "BUSY 1"));
    EXPECT_EQ(device->claimedInterfaces(), 0u);
    EXPECT_EQ(CUsbIO::LibusbAttachCount(), 0);
}

TEST_F(UsbDriver, AnUnplugDuringTheOpenSequenceFailsTheOpen)
{
    UsbDevice *device = AddScanner(ScannerSetup(0x0101, "EMU00004"));
    ASSERT_EQ(ZVInitializeDriver(kControlId), 0);
    device->arm(UsbFault::UnplugBulkIn);
    uint32_t handle = 0;
    EXPECT_EQ(ZVInitializeDevice(kControlId, "usb:0x3A5D:0x0101:EMU00004", &handle), -UVAR_SYSTEM_ERROR);
    EXPECT_TRUE(device->unplugged());
    EXPECT_EQ(ZVTerminateDriver(kControlId), 0);
    EXPECT_EQ(CUsbIO::LibusbAttachCount(), 0);
}

TEST_F(UsbDriver, AVanishedScannerIsReportedGoneAndOpensAgainOnceBack)
{
    UsbDevice *device = AddScanner(ScannerSetup(0x0101, "EMU00005"));
    ASSERT_EQ(ZVInitializeDriver(kControlId), 0);
    uint32_t handle = 0;
    ASSERT_EQ(ZVInitializeDevice(kControlId, "usb:0x3A5D:0x0101:EMU00005", &handle), 0);

    // unplugged under a transfer: the call fails with the I/O status
    device->arm(UsbFault::UnplugBulkIn);
    EXPECT_EQ(ZVDeviceStatus(kControlId, &handle), -UVAR_SYSTEM_ERROR);
    ASSERT_TRUE(device->unplugged());

    // while it is away every call fails at the device check and its reopen
    const size_t before = device->commandTransfers().size();
    EXPECT_NE(ZVDeviceStatus(kControlId, &handle), 0);
    EXPECT_EQ(device->commandTransfers().size(), before); // no command reached the vanished device

    // back again: listed, and the open item reopens it at its next call
    device->replug();
    EXPECT_EQ(ListedIds(), std::vector<std::string>{"usb:0x3A5D:0x0101:EMU00005"});
    EXPECT_EQ(ZVDeviceStatus(kControlId, &handle), 0);
    EXPECT_EQ(device->claimedInterfaces(), 1u);
    EXPECT_EQ(ZVTerminateDevice(kControlId, &handle), 0);
    EXPECT_EQ(ZVTerminateDriver(kControlId), 0);
}
