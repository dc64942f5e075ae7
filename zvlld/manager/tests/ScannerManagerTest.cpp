// The scanner manager: enumeration against the device table, the handle
// map, lookups and the device list.
#include "manager/CScannerManager.h"

#include "FakeBackend.h"
#include "support/CLLDMemoryManager.h"

#include <gtest/gtest.h>

#include <string>

using namespace zvlld;

// Runs the scanner manager against scripted devices. Each ManagerTest case fills the per-slot
// lists of connected devices first and then constructs a CScannerManager, because the manager
// enumerates while it is being constructed and later additions would not show in its items. The
// cases then look at handles, lookups, device lists and item presets. The fixture's environment is
// rebuilt for each case, so no device carries over to the next. The last two tests use no manager:
// one works on a bare item, the other on the process-wide address list.
class ManagerTest : public ::testing::Test {
protected:
    // As a fixture member this outlives the manager that a test body makes as a local, so the
    // table and back ends are still installed while that manager is destroyed.
    fake::Environment env;
};

TEST_F(ManagerTest, NoMatchingDeviceMeansNoItemAndNoHandle)
{
    fake::connected(0).push_back(fake::Usb(0x0999)); // not in the table
    CScannerManager manager;
    EXPECT_EQ(0u, manager.ItemCount());
    // 77 is a marker: a failed lookup must leave the caller's handle as it was, which the check
    // after the two lookups shows.
    uint32_t handle = 77;
    EXPECT_FALSE(manager.FindDeviceHandle(nullptr, &handle));
    EXPECT_FALSE(manager.FindDeviceHandle("usb:0x3A5D:0x0999", &handle));
    EXPECT_EQ(77u, handle);
    EXPECT_EQ(nullptr, manager.GetTargetScannerItem(1));
}

TEST_F(ManagerTest, HandlesFollowEnumerationOrder)
{
    // Slot 1 is filled first on purpose. Its device still gets handle 2, because handles follow
    // the order of the back ends and not the order of these lines.
    fake::connected(1).push_back(fake::Usb(0x0102, "NET", ZV_INTERFACE_VIRTUALUSB));
    fake::connected(0).push_back(fake::Usb(0x0101, "AB12"));
    fake::connected(0).push_back(fake::Usb(0x0101, "NOOPEN")); // cannot be opened: no item
    fake::connected(0).push_back(fake::Usb(0x0103));           // row without a model: no item
    CScannerManager manager;
    // Four devices are connected, but Create returns null for "NOOPEN" and the 0x0103 row has no
    // function to make a scanner. Neither uses up a handle, so the numbers stay 1 and 2.
    ASSERT_EQ(2u, manager.ItemCount());
    EXPECT_EQ((std::vector<uint32_t>{1, 2}), manager.Handles());

    struct Case {
        const char *id;
        bool found;
        uint32_t handle;
    };
    const Case cases[] = {
        {"usb:0x3A5D:0x0101:AB12", true, 1}, // the USB back end comes first
        {"USB:0X3A5D:0X0101:ab12", true, 1}, // ignoring case
        {"virtual:0x3A5D:0x0102:NET", true, 2},
        {"usb:0x3A5D:0x0101", false, 0},      // the serial is part of the name
        {"usb:0x3A5D:0x0101:AB12:", true, 1}, // an empty last field is dropped
        {"usb:0x3A5D:0x0101:AB1", false, 0},
        {nullptr, true, 1}, // null: the first device
        {"", false, 0},
    };
    for (const Case &c : cases) {
        // Reset for each case, so that a failed lookup is seen to leave 0 and not the handle of
        // the case before.
        uint32_t handle = 0;
        EXPECT_EQ(c.found, manager.FindDeviceHandle(c.id, &handle)) << (c.id ? c.id : "(null)");
        EXPECT_EQ(c.handle, handle) << (c.id ? c.id : "(null)");
    }
    CScannerManagerScannerItem *item = manager.GetTargetScannerItem(1);
    ASSERT_NE(nullptr, item);
    EXPECT_STREQ("usb:0x3A5D:0x0101:AB12", item->DeviceInformation.szDeviceName);
    EXPECT_EQ(ZV_INTERFACE_USB, item->DeviceInformation.dwInterfaceType);
}

TEST_F(ManagerTest, EmptySerialFieldFindsDeviceWithoutSerial)
{
    fake::connected(0).push_back(fake::Usb(0x0101));
    CScannerManager manager;
    uint32_t handle = 0;
    // With no serial the device's name ends after the product ID. The trailing colon only adds an
    // empty last field, which is dropped, so both spellings find handle 1.
    EXPECT_TRUE(manager.FindDeviceHandle("usb:0x3a5d:0x0101:", &handle));
    EXPECT_EQ(1u, handle);
    EXPECT_TRUE(manager.FindDeviceHandle("usb:0x3A5D:0x0101", &handle));
}

TEST_F(ManagerTest, SmallestFreeHandleAndRefusalWhenFull)
{
    CScannerManager manager; // no devices: an empty map
    // The same node is added again and again: handles are given by free number, and a repeated
    // device name is no reason to refuse.
    ZvDrvDeviceHandleMapNode node;
    std::snprintf(node.DeviceName, sizeof node.DeviceName, "%s", "usb:0x1:0x1");
    EXPECT_EQ(1u, manager.AddInDeviceHandleMap(node)); // the empty map gives 1 ...
    EXPECT_EQ(2u, manager.AddInDeviceHandleMap(node)); // ... and marks it used
    EXPECT_EQ(3u, manager.AddInDeviceHandleMap(node));
    manager.RemoveFromDeviceHandleMap(1);
    EXPECT_EQ(1u, manager.AddInDeviceHandleMap(node)); // smallest free
    manager.RemoveFromDeviceHandleMap(500);            // unknown: nothing happens
    // Handles 1 to 3 are taken at this point, so the loop fills 4 to 127 and each call must return
    // exactly the next number.
    for (uint32_t h = 4; h <= CScannerManager::kMaxHandles; ++h)
        ASSERT_EQ(h, manager.AddInDeviceHandleMap(node));
    EXPECT_EQ(0u, manager.AddInDeviceHandleMap(node)); // all 127 in use: refused
    EXPECT_EQ(CScannerManager::kMaxHandles, manager.Handles().size());
    // In a full map the freed 64 is the only gap, so it must be the next handle given, although
    // higher numbers are in use.
    manager.RemoveFromDeviceHandleMap(64);
    EXPECT_EQ(64u, manager.AddInDeviceHandleMap(node));
}

TEST_F(ManagerTest, NewDeviceListComesFromTheRegistry)
{
    fake::connected(0).push_back(fake::Usb(0x0101, "AB12"));
    fake::connected(1).push_back(fake::Usb(0x0102, "", ZV_INTERFACE_VIRTUALUSB));
    CScannerManager manager;
    CLLDMemoryManager &registry = ClientBufferRegistry();
    // The registry is shared by the whole process, so the test compares with the count before the
    // call and not with zero.
    const uint32_t before = registry.Used();
    DEVLIST *list = nullptr;
    int64_t count = -1;
    ASSERT_EQ(0, manager.GetDeviceInformationArray(&list, &count));
    ASSERT_EQ(2, count);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(200, list->Version);
    const DEVNODE *a = list->Device;
    ASSERT_NE(nullptr, a);
    const DEVNODE *b = a->next;
    ASSERT_EQ(a + 1, b); // one array, linked in order
    EXPECT_EQ(nullptr, b->next);
    EXPECT_STREQ("usb:0x3A5D:0x0101:AB12", a->DeviceName);
    EXPECT_STREQ("Merrow", a->VendorName);
    EXPECT_STREQ("RZ-0101", a->ModelName);
    EXPECT_STREQ("AB12", a->SerialNumber);
    EXPECT_STREQ("usb", a->Interface);
    EXPECT_EQ(0x3A5Du, a->VID);
    EXPECT_EQ(0x0101u, a->PID);
    EXPECT_EQ(nullptr, a->Address);
    EXPECT_STREQ("virtual:0x3A5D:0x0102", b->DeviceName);
    EXPECT_STREQ("virtual", b->Interface);
    EXPECT_STREQ("", b->SerialNumber);
    // For two devices this is 1 head, 1 node array and 2 * 5 string buffers, 12 blocks more than
    // before.
    EXPECT_EQ(before + 2 + 2 * 5, registry.Used()); // head, node array, five buffers a node
    manager.DestroyDeviceList(list);
    EXPECT_EQ(before, registry.Used());
}

TEST_F(ManagerTest, EmptyManagerGivesHeadAlone)
{
    CScannerManager manager;
    DEVLIST *list = nullptr;
    int64_t count = -1;
    ASSERT_EQ(0, manager.GetDeviceInformationArray(&list, &count));
    EXPECT_EQ(0, count);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(200, list->Version);
    // The unary plus makes a temporary copy of the pointer, so the macro's reference parameter
    // binds to that copy and not to the record's member.
    EXPECT_EQ(nullptr, +list->Device);
    // With no nodes the head is the only block to release, so DeleteMem on it is enough here.
    ClientBufferRegistry().DeleteMem(list);
}

TEST_F(ManagerTest, RefillWritesOnlyTheCallersNodes)
{
    fake::connected(0).push_back(fake::Usb(0x0101, "ONE"));
    fake::connected(0).push_back(fake::Usb(0x0102, "TWO"));
    CScannerManager manager;
    // The caller kept a list of one node from a time with one device.
    char name[256] = "old", vendor[64] = "", model[64] = "", serial[128] = "", iface[10] = "";
    // The caller owns the node and its five string buffers; the null next pointer at the end
    // limits the chain to one node.
    DEVNODE node{name, vendor, model, serial, iface, 0, 0, nullptr, nullptr};
    DEVLIST head{0, &node};
    // A list pointer that is not null asks for a refill of the caller's records; a null one, as in
    // the tests above, asks for a new list.
    DEVLIST *list = &head;
    int64_t count = -1;
    ASSERT_EQ(0, manager.GetDeviceInformationArray(&list, &count));
    EXPECT_EQ(&head, list);
    // Two devices are connected, but the count reports the nodes written, not the devices found.
    EXPECT_EQ(1, count); // only the node it has
    EXPECT_EQ(200, head.Version);
    EXPECT_STREQ("usb:0x3A5D:0x0101:ONE", name);
    EXPECT_STREQ("ONE", serial);
    EXPECT_STREQ("usb", iface);
    EXPECT_EQ(nullptr, node.next);
}

TEST_F(ManagerTest, ItemPresets)
{
    fake::connected(0).push_back(fake::Usb(0x0101));
    CScannerManager manager;
    const CScannerManagerScannerItem *item = manager.GetTargetScannerItem(1);
    ASSERT_NE(nullptr, item);
    for (uint8_t v : item->ImageSettings.PaddingValue)
        EXPECT_EQ(220, v);
    EXPECT_DOUBLE_EQ(0.299, item->ImageSettings.LuminanceWeights[0]);
    EXPECT_DOUBLE_EQ(0.587, item->ImageSettings.LuminanceWeights[1]);
    EXPECT_DOUBLE_EQ(0.114, item->ImageSettings.LuminanceWeights[2]);
    for (int32_t m : item->JobState.BackgroundMarkers)
        EXPECT_EQ(-1, m);
    EXPECT_EQ(16, item->ImageSettings.JpegTables.LuminanceQuant[0]);
    EXPECT_EQ(99, item->ImageSettings.JpegTables.LuminanceQuant[63]);
    EXPECT_EQ(17, item->ImageSettings.JpegTables.ChrominanceQuant[0]);
    // Each Huffman table's counts add up to its number of values.
    const JpegHuffmanTable *tables[] = {
        &item->ImageSettings.JpegTables.DcLuminance, &item->ImageSettings.JpegTables.DcChrominance,
        &item->ImageSettings.JpegTables.AcLuminance, &item->ImageSettings.JpegTables.AcChrominance};
    const int values[] = {12, 12, 162, 162};
    for (int t = 0; t < 4; ++t) {
        int sum = 0;
        for (uint8_t b : tables[t]->Bits)
            sum += b;
        EXPECT_EQ(values[t], sum);
        // Entries past the counted values must be zero, for example 12 to 255 in a DC table.
        for (int i = values[t]; i < 256; ++i)
            EXPECT_EQ(0, tables[t]->Values[i]);
    }
    EXPECT_EQ(0xFA, item->ImageSettings.JpegTables.AcLuminance.Values[161]);
    EXPECT_EQ(0, item->lLastStatus);
}

TEST(LastStatusCode, StatusFirstThenMessage)
{
    CScannerManagerScannerItem item;
    bool isMessage = false;
    int64_t code = 1;
    // Only the message is set and the status is still 0, so the message is returned and flagged as
    // one.
    item.lLastMessage = -UVAR_MULTI_FEED;
    EXPECT_TRUE(GetLastStatusCode(&item, &isMessage, &code));
    EXPECT_TRUE(isMessage);
    EXPECT_EQ(-UVAR_MULTI_FEED, code);
    item.lLastStatus = -UVAR_PAPER_JAM;
    // The message is still set, but a nonzero status wins over it. The flag pointer may be null
    // when the caller does not need it.
    EXPECT_TRUE(GetLastStatusCode(&item, nullptr, &code));
    EXPECT_EQ(-UVAR_PAPER_JAM, code);
    EXPECT_TRUE(GetLastStatusCode(&item, &isMessage, &code));
    EXPECT_FALSE(isMessage);
}

TEST(IPAddressList, KeepsDistinctIdsIgnoringCase)
{
    // The list is global to the process, so it is emptied before and after to keep this test
    // independent of others.
    DeleteIPAddressList();
    AddInIPAddressList("tcpip:127.0.0.1:5040:Merrow:RZ-1");
    AddInIPAddressList("TCPIP:127.0.0.1:5040:MERROW:RZ-1");         // same, ignoring case
    AddInIPAddressList("tcpip:127.0.0.1:5040:Merrow");              // a prefix is a different id
    AddInIPAddressList(("tcpip:" + std::string(300, '1')).c_str()); // too long: not kept
    EXPECT_EQ(2u, IPAddressList().size());
    DeleteIPAddressList();
    EXPECT_TRUE(IPAddressList().empty());
}
