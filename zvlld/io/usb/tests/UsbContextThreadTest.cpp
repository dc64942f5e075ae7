// The shared libusb context under concurrent users: listings and opens on
// several threads attach and detach it in pairs, under its mutex.
#include "io/usb/tests/UsbTestSupport.h"

#include <memory>
#include <thread>
#include <vector>

using namespace zvlld;
using namespace zvlld::test;

TEST(UsbContextThreads, ConcurrentUsersShareOneContext)
{
    mrz::emu::UsbTestbed testbed;
    ASSERT_TRUE(testbed.active()) << "not running under umockdev's preload library";
    RegisterDeviceConfigurationArray(kUsbHeronTable);
    ASSERT_NE(testbed.addDevice(ScannerSetup(0x0101, "SHARED")), nullptr);

    // One thread holds the device open while the others list.
    ZvDrvDeviceInformation info = UsbTarget(0x3A5D, 0x0101, "SHARED");
    std::vector<std::thread> threads;
    std::vector<uint32_t> listed(3, 0);
    bool opened = false;
    threads.emplace_back([&info, &opened] {
        for (int round = 0; round < 3; ++round) {
            std::unique_ptr<IoObject> io(CUsbIO::Create(&info));
            opened = opened || io != nullptr;
        }
    });
    for (size_t t = 0; t < listed.size(); ++t) {
        threads.emplace_back([&listed, t] {
            for (int round = 0; round < 3; ++round) {
                ZvDrvDeviceInformation *list = nullptr;
                uint32_t count = 0;
                CUsbIO::GetDeviceList(&list, &count);
                delete[] list;
                listed[t] += count;
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    // A listing that meets the device claimed by another user leaves it out;
    // nothing else is ever listed.
    for (uint32_t n : listed)
        EXPECT_LE(n, 3u);
    EXPECT_EQ(CUsbIO::LibusbAttachCount(), 0);
    RegisterDeviceConfigurationArray(nullptr);
}
