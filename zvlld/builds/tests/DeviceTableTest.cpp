// One build's device table, linked with the driver core: its rows, the
// model class each row makes, the empty row that ends it, and the build's
// profile. Compiled once per build with the expected values.
#include "builds/ProductIds.h"
#include "device/CScanner.h"
#include "manager/CDeviceDescription.h"
#include "support/BuildProfile.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace zvlld;

namespace {

// Checks the linked device table and profile against values fixed at compile time. The rows are
// walked up to the one of type ZV_INTERFACE_NONE, each is compared with the product ID at the same
// position, and its factory is run once. The default matcher is then tried with listed and
// unlisted identities.
std::vector<uint16_t> ExpectedProductIds()
{
    std::vector<uint16_t> ids;
    std::stringstream ss(ZV_EXPECTED_PIDS);
    // Base 0 makes std::stoul follow the prefix, so "0x0301,0x0302" gives 769 and 770.
    for (std::string item; std::getline(ss, item, ',');)
        ids.push_back(static_cast<uint16_t>(std::stoul(item, nullptr, 0)));
    return ids;
}

} // namespace

TEST(BuildDeviceTable, RowsModelsAndEndRow)
{
    const std::vector<uint16_t> pids = ExpectedProductIds();
    const CDeviceDescription *rows = GetDeviceConfigurationArray();
    std::size_t n = 0;
    for (; rows[n].InterfaceType() != ZV_INTERFACE_NONE; ++n) {
        SCOPED_TRACE(n);
        // Fatal, since pids[n] below would read past the vector if the table had more rows than
        // expected IDs.
        ASSERT_LT(n, pids.size());
        EXPECT_EQ(uint32_t{ZV_INTERFACE_USB}, rows[n].InterfaceType());
        EXPECT_EQ(kMerrowVendorId, rows[n].Identifiers().usb.VID);
        EXPECT_EQ(pids[n], rows[n].Identifiers().usb.PID);
        EXPECT_STREQ(ZV_EXPECTED_CLASS, rows[n].ModelClassName());
        ASSERT_NE(nullptr, rows[n].Factory());
        std::unique_ptr<CScanner> model(rows[n].Factory()());
        EXPECT_NE(nullptr, model);

        ZvDrvDeviceInformation device{};
        device.dwInterfaceType = ZV_INTERFACE_USB;
        device.Identifiers.usb.VID = kMerrowVendorId;
        device.Identifiers.usb.PID = pids[n];
        EXPECT_TRUE(CDeviceDescription::MatchDefaultDeviceArray(&device));
    }
    // Catches a table with too few rows.
    EXPECT_EQ(pids.size(), n);
    // The end row is empty.
    EXPECT_STREQ("?", rows[n].ModelClassName());
    EXPECT_EQ(nullptr, rows[n].Factory());

    ZvDrvDeviceInformation other{};
    other.dwInterfaceType = ZV_INTERFACE_USB;
    other.Identifiers.usb.VID = kMerrowVendorId;
    // Vendor and interface are those of the real rows, so only the product ID can make the match
    // fail.
    other.Identifiers.usb.PID = 0x0999;
    EXPECT_FALSE(CDeviceDescription::MatchDefaultDeviceArray(&other));
}

TEST(BuildDeviceTable, Profile)
{
    EXPECT_STREQ(ZV_EXPECTED_BUILD, CurrentBuildProfile().name);
    const std::string name = ZV_EXPECTED_BUILD;
    EXPECT_EQ(name == "zvlld" || name == "WrenDynamicRes_x64", CurrentBuildProfile().hasSetDebugMode);
    EXPECT_EQ(name == "WrenDynamicRes_x64", CurrentBuildProfile().driverPathFromLoader);
}
