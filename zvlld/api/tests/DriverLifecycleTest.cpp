// The driver's lifetime and device frame through the exported functions:
// counted initialisation, control ID, device lists before and after
// initialisation, ZVMemFree, opening devices, the result order.
#include "api/DriverState.h"
#include "io/IoObject.h"
#include "job/CLumivex.h"
#include "manager/CScannerManager.h"
#include "manager/tests/FakeBackend.h"
#include "support/CLLDMemoryManager.h"
#include "support/Dbg.h"

#include "zvlld/zvapi.h"

#include <gtest/gtest.h>

#include <string>

using namespace zvlld;

// Drives the exported driver functions against a fake back end and checks both the returned status
// and the state left behind in the manager, its scanner items and the client buffer registry.
// Every test starts with one connected USB device, product 0x0101 with serial AB12, and opens the
// driver itself where it needs one. Failures are injected through fake::script(), whose counters
// also show whether the device was asked at all. Because the driver state is process-wide, the
// fixture closes whatever a test leaves open.
class DriverTest : public ::testing::Test {
protected:
    void SetUp() override { fake::connected(0).push_back(fake::Usb(0x0101, "AB12")); }
    void TearDown() override
    {
        // One call is not enough: initialisation is counted, and a test may end, or stop at a
        // failed ASSERT, with the driver still open.
        while (DriverInitCount() > 0)
            ZVTerminateDriver(0);
    }
    // As a member it is constructed before SetUp connects the device and destroyed after TearDown,
    // so the fakes still exist while the driver is being terminated.
    fake::Environment env;
};

// Ending something that was never started counts as success, while a status query fails because
// there is no manager to look the handle up in.
TEST_F(DriverTest, TerminateWithoutInitialisationReturnsZero)
{
    EXPECT_EQ(0, ZVTerminateDriver(0));
    uint32_t handle = 1;
    EXPECT_EQ(0, ZVTerminateDevice(0, &handle)); // no driver: 0 at once
    EXPECT_EQ(-UVAR_NOT_FOUND_SCANNER, ZVDeviceStatus(0, &handle));
}

// The count goes 1, 2, 1, 0. The handle opened under the first initialisation has to survive the
// inner pair and become unknown only at 0.
TEST_F(DriverTest, InitialisationIsCounted)
{
    ASSERT_EQ(0, ZVInitializeDriver(0x5A5A));
    uint32_t handle = 0;
    ASSERT_EQ(0, ZVInitializeDevice(0x5A5A, "usb:0x3A5D:0x0101:AB12", &handle));
    CScannerManager *manager = CurrentScannerManager();
    ASSERT_NE(nullptr, manager);

    // A device listing in the same process initialises and terminates again.
    ASSERT_EQ(0, ZVInitializeDriver(0x5A5A));
    EXPECT_EQ(2u, DriverInitCount());
    EXPECT_EQ(manager, CurrentScannerManager()); // shared, not rebuilt
    EXPECT_EQ(0, ZVTerminateDriver(0x5A5A));
    EXPECT_EQ(manager, CurrentScannerManager()); // the open device keeps its state
    EXPECT_EQ(0, ZVDeviceStatus(0x5A5A, &handle));

    EXPECT_EQ(0, ZVTerminateDriver(0x5A5A)); // the last one releases
    EXPECT_EQ(nullptr, CurrentScannerManager());
    EXPECT_EQ(-UVAR_NOT_FOUND_SCANNER, ZVDeviceStatus(0x5A5A, &handle));
}

TEST_F(DriverTest, ControlIdKeepsSixteenBits)
{
    struct Case {
        uint32_t controlId;
        uint16_t kept;
    };
    // The low half is expected unless it is zero: 0x12345678 gives 0x5678, but 0x12340000 has an
    // empty low half and gives 0x1234.
    const Case cases[] = {{0x12345678, 0x5678}, {0x12340000, 0x1234}, {0x0000ABCD, 0xABCD}};
    for (const Case &c : cases) {
        ASSERT_EQ(0, ZVInitializeDriver(c.controlId));
        EXPECT_EQ(c.kept, CScannerManager::GetCtrlID());
        // The inquiry command carries the kept ID high byte first, so 0x5678 appears as 0x56 in
        // byte 1 and 0x78 in byte 2.
        EXPECT_EQ(c.kept >> 8, IoObject::bInquiryCommand[1]);
        EXPECT_EQ(c.kept & 0xFF, IoObject::bInquiryCommand[2]);
        // Closing the driver in each pass makes the next case a first initialisation instead of a
        // second count on the same state.
        ASSERT_EQ(0, ZVTerminateDriver(c.controlId));
    }
}

TEST_F(DriverTest, FailedJpegStartReleasesEverything)
{
    // The injected failure applies to one start only, which is why the last initialisation of this
    // test succeeds without resetting it.
    CLumivex::FailNextInitializeForTest(-1);
    EXPECT_EQ(-UVAR_SYSTEM_ERROR, ZVInitializeDriver(1));
    EXPECT_EQ(0u, DriverInitCount());
    EXPECT_EQ(nullptr, CurrentScannerManager());
    uint32_t handle = 0;
    EXPECT_EQ(-UVAR_NOT_FOUND_SCANNER, ZVInitializeDevice(1, nullptr, &handle));
    ASSERT_EQ(0, ZVInitializeDriver(1)); // the next attempt works
}

// Listing devices needs no open driver, yet the buffers still come from the client buffer
// registry, so the client can return them with ZVMemFree.
TEST_F(DriverTest, DeviceListBeforeInitialisationCanBeGivenBack)
{
    DEVLIST *list = nullptr;
    int64_t count = -1;
    ASSERT_EQ(0, ZVGetDeviceList(0, &list, &count));
    ASSERT_EQ(1, count);
    ASSERT_NE(nullptr, list);
    DEVNODE *first = list->Device; // copied out: the field is unaligned
    ASSERT_NE(nullptr, first);
    EXPECT_STREQ("usb:0x3A5D:0x0101:AB12", first->DeviceName);
    CLLDMemoryManager *registry = ExistingClientBufferRegistry();
    ASSERT_NE(nullptr, registry);
    EXPECT_TRUE(registry->Owns(list));
    // Counts are compared relative to this value: returning the name must release exactly one
    // buffer, and the foreign and null pointers none.
    const uint32_t used = registry->Used();
    EXPECT_EQ(0, ZVMemFree(0, first->DeviceName));
    EXPECT_EQ(used - 1, registry->Used());
    int local = 0;
    EXPECT_EQ(0, ZVMemFree(0, &local)); // foreign: nothing changes
    EXPECT_EQ(0, ZVMemFree(0, nullptr));
    EXPECT_EQ(used - 1, registry->Used());
    EXPECT_EQ(-UVAR_PARAMETER_CHECK_ERROR, ZVGetDeviceList(0, nullptr, &count));
    EXPECT_EQ(-UVAR_PARAMETER_CHECK_ERROR, ZVGetDeviceList(0, &list, nullptr));
}

TEST_F(DriverTest, DeviceListAfterInitialisationAndRefill)
{
    // The second device sits on another fake bus and has no serial number, so its expected ID ends
    // after the product number, with no trailing colon.
    fake::connected(1).push_back(fake::Usb(0x0102, "", ZV_INTERFACE_VIRTUALUSB));
    ASSERT_EQ(0, ZVInitializeDriver(0));
    DEVLIST *list = nullptr;
    int64_t count = 0;
    ASSERT_EQ(0, ZVGetDeviceList(0, &list, &count));
    ASSERT_EQ(2, count);
    // Damages the client's copy so that the second call must rewrite the name for the comparison
    // below to pass.
    list->Device->next->DeviceName[0] = 'X';
    ASSERT_EQ(0, ZVGetDeviceList(0, &list, &count)); // refilled in place
    EXPECT_EQ(2, count);
    EXPECT_STREQ("virtual:0x3A5D:0x0102", list->Device->next->DeviceName);
    // Buffers the client never returns go with the driver.
    EXPECT_EQ(0, ZVTerminateDriver(0));
    EXPECT_EQ(nullptr, ExistingClientBufferRegistry());
}

TEST_F(DriverTest, OpeningDevices)
{
    ASSERT_EQ(0, ZVInitializeDriver(0));
    struct Case {
        const char *id;
        bool nullHandle;
        int64_t result;
        uint32_t handle; // 55: untouched
    };
    // 18 characters of prefix plus 300 make an ID of 318. The string must outlive the table, which
    // keeps only its c_str() pointer.
    const std::string tooLong = "usb:0x3A5D:0x0101:" + std::string(300, 'A');
    const Case cases[] = {
        {"usb:0x3A5D:0x0101:AB12", false, 0, 1},
        {"USB:0x3a5d:0x0101:AB12", false, 0, 1},
        {nullptr, false, 0, 1}, // the first device
        {"usb:0x3A5D:0x0999", false, -UVAR_NOT_FOUND_SCANNER, 55},
        {tooLong.c_str(), false, -UVAR_PARAMETER_CHECK_ERROR, 55},
        {"usb:0x3A5D:0x0101:AB12", true, -UVAR_PARAMETER_CHECK_ERROR, 55},
    };
    // The cases share one driver, so the second and third reopen the device the first one opened
    // and get the same handle 1. The preset 55 shows that a failed call does not write the handle.
    for (const Case &c : cases) {
        uint32_t handle = 55;
        EXPECT_EQ(c.result, ZVInitializeDevice(0, c.id, c.nullHandle ? nullptr : &handle)) << (c.id ? c.id : "-");
        EXPECT_EQ(c.handle, handle);
    }
    CScannerManagerScannerItem *item = CurrentScannerManager()->GetTargetScannerItem(1);
    ASSERT_NE(nullptr, item);
    EXPECT_EQ(1, item->Session.bInitialized);
    ASSERT_NE(nullptr, item->Gamma.pBuffer);
    // Bytes 255 and 256 lie on either side of a table boundary: the first ramp ends at 255 and the
    // next begins again at 0. At 256 bytes a table, 1024 bytes have room for four.
    EXPECT_EQ(1024, item->Gamma.wBytesPerHead);
    EXPECT_EQ(0, item->Gamma.pBuffer[0]);
    EXPECT_EQ(255, item->Gamma.pBuffer[255]);
    EXPECT_EQ(0, item->Gamma.pBuffer[256]); // every table starts as the ramp
    uint32_t handle = 1;
    EXPECT_EQ(0, ZVTerminateDevice(0, &handle));
    EXPECT_EQ(1, item->Session.bInitialized); // stays known and initialised
    // With a driver open, an unknown handle is an error; without one, the same call returns 0, as
    // the first test shows.
    uint32_t unknown = 9;
    EXPECT_EQ(-UVAR_NOT_FOUND_SCANNER, ZVTerminateDevice(0, &unknown));
}

// The address is recorded even though the opening fails, and terminating the driver empties the
// list again.
TEST_F(DriverTest, TcpIpIdsAreRemembered)
{
    ASSERT_EQ(0, ZVInitializeDriver(0));
    uint32_t handle = 0;
    EXPECT_EQ(-UVAR_NOT_FOUND_SCANNER, ZVInitializeDevice(0, "TCPIP:127.0.0.1:5040:Merrow:RZ-1:AB", &handle));
    ASSERT_EQ(1u, IPAddressList().size());
    ASSERT_EQ(0, ZVTerminateDriver(0));
    EXPECT_TRUE(IPAddressList().empty());
}

TEST_F(DriverTest, FailedOpeningKeepsTheReason)
{
    ASSERT_EQ(0, ZVInitializeDriver(0));
    fake::script().inquiryFails = true;
    uint32_t handle = 0;
    EXPECT_EQ(-UVAR_SYSTEM_ERROR, ZVInitializeDevice(0, nullptr, &handle));
    // The item exists although its opening failed, so it is fetched by number to read the reason
    // kept in it.
    CScannerManagerScannerItem *item = CurrentScannerManager()->GetTargetScannerItem(1);
    EXPECT_EQ(0, item->Session.bInitialized);
    EXPECT_EQ(-UVAR_SYSTEM_ERROR, item->lLastStatus);
    EXPECT_EQ(1, fake::script().inquiries); // no retry without feature 41
}

// The steps build on each other: senseFails stays set from the paper jam step to the end, and the
// item keeps whatever the previous step left in it.
TEST_F(DriverTest, DeviceStatusResults)
{
    ASSERT_EQ(0, ZVInitializeDriver(0));
    uint32_t handle = 0;
    ASSERT_EQ(0, ZVInitializeDevice(0, nullptr, &handle));
    CScannerManagerScannerItem *item = CurrentScannerManager()->GetTargetScannerItem(handle);

    EXPECT_EQ(0, ZVDeviceStatus(0, &handle));
    EXPECT_EQ(1, fake::script().senses);

    item->JobState.dwRunning = 1; // busy: the device is not asked
    EXPECT_EQ(-UVAR_SCANNER_BUSY, ZVDeviceStatus(0, &handle));
    // Still 1 from the first query, which proves that the busy answer came from the job state
    // alone.
    EXPECT_EQ(1, fake::script().senses);
    item->JobState.dwRunning = 0;

    fake::script().senseFails = true;
    fake::script().senseStatus = -UVAR_PAPER_JAM;
    EXPECT_EQ(-UVAR_PAPER_JAM, ZVDeviceStatus(0, &handle));
    EXPECT_EQ(-UVAR_PAPER_JAM, item->lLastStatus);

    // A failure that left no status is never success; a pending multifeed
    // message is still reported.
    fake::script().senseStatus = 0;
    item->lLastStatus = 0;
    EXPECT_EQ(-UVAR_UNKNOW_ERROR, ZVDeviceStatus(0, &handle));
    item->lLastMessage = -UVAR_MULTI_FEED;
    EXPECT_EQ(-UVAR_MULTI_FEED, ZVDeviceStatus(0, &handle));

    // The sense failure is still set, but the expected code is the one given for the lock start,
    // so that failure decides the result.
    fake::script().lockStartFails = true;
    fake::script().lockStartStatus = -UVAR_NOT_FOUND_SCANNER;
    EXPECT_EQ(-UVAR_NOT_FOUND_SCANNER, ZVDeviceStatus(0, &handle));
    EXPECT_EQ(-UVAR_PARAMETER_CHECK_ERROR, ZVDeviceStatus(0, nullptr));
}

TEST_F(DriverTest, TerminateEndsDevicesWithStartedPages)
{
    ASSERT_EQ(0, ZVInitializeDriver(0));
    uint32_t handle = 0;
    ASSERT_EQ(0, ZVInitializeDevice(0, nullptr, &handle));
    CScannerManagerScannerItem *item = CurrentScannerManager()->GetTargetScannerItem(handle);
    item->JobState.dwPageCounter = 2; // pages started, the job already ended
    // Opening the device used sections of its own, so the count is compared with this value and
    // not with zero. The item pointer must not be used once the driver has been terminated.
    const int sectionsBefore = fake::script().sections;
    EXPECT_EQ(0, ZVTerminateDriver(0));
    EXPECT_EQ(nullptr, CurrentScannerManager());
    EXPECT_EQ(sectionsBefore, fake::script().sections); // no job, no imprinter: the device is not touched
}

// The second inquiry proves that the restart was attempted. Its failure is not passed on: the call
// returns 0 and the handle stays 1.
TEST_F(DriverTest, ReopeningAnOpenDeviceRestartsIt)
{
    ASSERT_EQ(0, ZVInitializeDriver(0));
    uint32_t handle = 0;
    ASSERT_EQ(0, ZVInitializeDevice(0, nullptr, &handle));
    EXPECT_EQ(1, fake::script().inquiries);
    fake::script().inquiryFails = true; // whatever the restart gives
    EXPECT_EQ(0, ZVInitializeDevice(0, "usb:0x3A5D:0x0101:AB12", &handle));
    EXPECT_EQ(2, fake::script().inquiries);
    EXPECT_EQ(1u, handle);
}

TEST_F(DriverTest, DebugFilePathThatDoesNotFitFailsInitialisation)
{
    // 251 characters before any file name is added. The override is removed again below, as it
    // would otherwise also make the final initialisation fail.
    const std::string longBase = "/" + std::string(250, 'd');
    DbgSetBaseDirectoryForTest(longBase.c_str());
    EXPECT_EQ(-UVAR_PARAMETER_CHECK_ERROR, ZVInitializeDriver(0));
    EXPECT_EQ(0u, DriverInitCount());
    DbgSetBaseDirectoryForTest(nullptr);
    EXPECT_EQ(0, ZVInitializeDriver(0));
}
