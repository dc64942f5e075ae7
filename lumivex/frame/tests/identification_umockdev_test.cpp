// USB identification with the real libusb enumeration, on devices that
// umockdev simulates. The test runs itself again under umockdev-wrapper,
// which redirects the process's view of /sys and /dev to a test bed.
#include <sys/wait.h>
#include <umockdev.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "frame/identification.h"
#include "frame/settings.h"
#include "lumivex/lumivex.h"
#include "test_support.h"

namespace {

bool underUmockdev()
{
    const char *preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::strstr(preload, "umockdev") != nullptr;
}

// Adds a USB device with the given IDs and a minimal descriptor set.
void addUsbDevice(UMockdevTestbed *bed, const char *name, int devnum, uint16_t vendor, uint16_t product)
{
    unsigned char descriptors[] = {0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, static_cast<unsigned char>(vendor),
                                   static_cast<unsigned char>(vendor >> 8), static_cast<unsigned char>(product),
                                   static_cast<unsigned char>(product >> 8), 0x00, 0x01, 0x01, 0x02, 0x03, 0x01,
                                   // one configuration with one interface, no endpoints
                                   0x09, 0x02, 0x12, 0x00, 0x01, 0x01, 0x00, 0x80, 0x32, 0x09, 0x04, 0x00, 0x00, 0x00,
                                   0xFF, 0x00, 0x00, 0x00};
    char vendorText[8], productText[8], devnumText[8], devname[40], devnumPadded[8];
    std::snprintf(vendorText, sizeof vendorText, "%04x", vendor);
    std::snprintf(productText, sizeof productText, "%04x", product);
    std::snprintf(devnumText, sizeof devnumText, "%d", devnum);
    std::snprintf(devnumPadded, sizeof devnumPadded, "%03d", devnum);
    std::snprintf(devname, sizeof devname, "/dev/bus/usb/001/%03d", devnum);
    const gchar *attributes[] = {"busnum",    "1",         "devnum", devnumText, "idVendor", vendorText,
                                 "idProduct", productText, "speed",  "480",      nullptr};
    const gchar *properties[] = {"DEVNAME", devname,  "DEVTYPE",    "usb_device", "BUSNUM",
                                 "001",     "DEVNUM", devnumPadded, nullptr};
    gchar *path = umockdev_testbed_add_devicev(bed, "usb", name, nullptr, const_cast<gchar **>(attributes),
                                               const_cast<gchar **>(properties));
    ASSERT_NE(path, nullptr);
    umockdev_testbed_set_attribute_binary(bed, path, "descriptors", descriptors, sizeof descriptors);
    g_free(path);
}

TEST(UsbUnderUmockdev, FirstDeviceWithASectionIsMatched)
{
    if (!underUmockdev()) {
        // Run this very test again with the simulated devices.
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The preload library comes before the sanitizer runtime.
            setenv("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0", 1);
            execlp("umockdev-wrapper", "umockdev-wrapper", self.c_str(),
                   "--gtest_filter=UsbUnderUmockdev.FirstDeviceWithASectionIsMatched", nullptr);
            _exit(127);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the simulated run failed";
        return;
    }
    UMockdevTestbed *bed = umockdev_testbed_new();
    addUsbDevice(bed, "1-1", 2, 0x3A5D, 0x0999); // a model without a section
    addUsbDevice(bed, "1-2", 3, 0x3A5D, 0x0201);
    addUsbDevice(bed, "1-3", 4, 0x046D, 0xC52B); // not a scanner
    const auto listed = lv::enumerateUsbDevices();
    ASSERT_EQ(listed.size(), 3u);

    lvtest::TempDir dir;
    lvtest::writeFile(dir.file("Lumivex.ini"), "[Lumivex]\n[02013A5D]\nPageMode=2\n");
    SetLumivexINIPath(dir.path().c_str());
    MatchDeviceAtStartup(nullptr, LV_MATCH_PRIORITY_STARTUP);
    EXPECT_EQ(lv::matchedDevice(), "02013A5D");
    SetLumivexINIPath(nullptr);
    g_object_unref(bed);
}

} // namespace
