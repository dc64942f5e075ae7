// The direct network link's back end against the scanner emulator: listing
// from Pelo.json, the exact headers and command blocks on the wire, and
// every injected fault with the status it gives and the recovery after it.
#include "io/PLIODirectLink.h"
#include "io/tests/EmulatorProcess.h"
#include "manager/CScannerManager.h"
#include "support/ByteOrder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace zvlld;
using zvlld::test::EmulatorProcess;
using zvlld::test::ScopedHome;

namespace {

constexpr uint16_t kCtrl = 0x1234;

struct DeviceList {
    ZvDrvDeviceInformation *records = nullptr;
    uint32_t count = 0;
    ~DeviceList() { delete[] records; }
};

std::unique_ptr<IoObject> openFirst(DeviceList &list)
{
    if (!CPLIO_DIRECTLINK::GetDeviceList(&list.records, &list.count) || list.count != 1)
        return nullptr;
    return std::unique_ptr<IoObject>(CPLIO_DIRECTLINK::Create(&list.records[0]));
}

int count(const std::vector<std::string> &lines, const std::string &text)
{
    int n = 0;
    for (const std::string &l : lines)
        n += l == text;
    return n;
}

} // namespace

TEST(EmulatorLink, ListsOpensAndSpeaksAsPrescribed)
{
    EmulatorProcess emu;
    ASSERT_TRUE(emu.running());
    ScopedHome home(emu.home());
    CScannerManager::SetCtrlID(kCtrl);

    DeviceList list;
    ASSERT_TRUE(CPLIO_DIRECTLINK::GetDeviceList(&list.records, &list.count));
    ASSERT_EQ(list.count, 1u);
    const ZvDrvDeviceInformation &info = list.records[0];
    EXPECT_EQ(info.dwInterfaceType, 0xF01u);
    EXPECT_EQ(info.Identifiers.usb.VID, 0x3A5D);
    EXPECT_EQ(info.Identifiers.usb.PID, 0x0101);
    EXPECT_STREQ(info.szVendorName, "Merrow");
    EXPECT_STREQ(info.szModelName, "MERROW Heron");
    EXPECT_STREQ(info.szSerialNumber, "EMU00001");
    EXPECT_STREQ(info.szNetAddress, "127.0.0.1");
    EXPECT_EQ(info.wNetPort, emu.port());
    EXPECT_NE(info.bBulkInEndpoint, 0);
    EXPECT_NE(info.bBulkOutEndpoint, 0);
    EXPECT_EQ(info.dwBulkMaxTransfer, 131072u); // DeviceType 0

    // The listing: three descriptor requests with seqnum 1, 2, 3.
    const std::vector<std::string> listing = emu.logLinesWith("RX HDR ");
    ASSERT_GE(listing.size(), 3u);
    EXPECT_EQ(listing[0], "0000000100000001000000010000000100000000000B00000000000200000012"
                          "0000000000000000000000008006000100001200");
    EXPECT_EQ(listing[1], "0000000100000002000000010000000100000000000B00000000000200000009"
                          "0000000000000000000000008006000200000900");
    EXPECT_EQ(listing[2].substr(0, 56), "0000000100000003000000010000000100000000000B000000000002");

    std::unique_ptr<IoObject> io(CPLIO_DIRECTLINK::Create(&list.records[0]));
    ASSERT_TRUE(io);
    ASSERT_TRUE(io->IoLockStart());
    uint8_t inquiry[1157] = {};
    uint8_t eat[8] = {};
    ASSERT_TRUE(io->Inquiry(inquiry, sizeof inquiry, eat, sizeof eat));
    const uint16_t announced = readBE16(&inquiry[3]);
    EXPECT_EQ(io->LastInquiryLength(), std::min<uint32_t>(announced, 1157));
    EXPECT_EQ(inquiry[2], 2); // version 2
    io->IoLockEnd();

    // Inquiry twice on the wire: 5 bytes, then what the device announced.
    char second[32];
    std::snprintf(second, sizeof second, "E21234000000000000%04X00", announced);
    const std::vector<std::string> commands = emu.logLinesWith("RX CMD ");
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0], "E21234000000000000000500");
    EXPECT_EQ(commands[1], second);
    // Each command block travels in a control header (kind 0x0017, setup
    // 40 04 00 00 00 00 0C 00) numbered from 1 on the new connection.
    const std::vector<std::string> headers = emu.logLinesWith("RX HDR ");
    EXPECT_EQ(headers[3], "000000010000000100000001000000000000000000170000000000020000000C"
                          "0000000000000000000000004004000000000C00");
    EXPECT_EQ(headers[4].substr(0, 64), "0000000100000002000000010000000100000001000900000000000200000005");
}

TEST(EmulatorLink, FaultsGiveTheirStatusAndTheLinkRecovers)
{
    EmulatorProcess emu;
    ASSERT_TRUE(emu.running());
    ScopedHome home(emu.home());
    CScannerManager::SetCtrlID(kCtrl);
    DeviceList list;
    std::unique_ptr<IoObject> io = openFirst(list);
    ASSERT_TRUE(io);

    // One NVRAM header read: a command whose reply carries the control ID.
    auto readNvramHeader = [&]() {
        uint8_t header[5] = {};
        return io->Read(header, sizeof header, 0x0069);
    };

    struct Case {
        const char *fault;
        int32_t status; // 0: the command succeeds
    };
    const Case cases[] = {
        {"jam@op:A8", -UVAR_PAPER_JAM},
        {"cover@op:A8", -UVAR_ADF_COVER_OPEN},
        {"nopaper@op:A8", -UVAR_NO_PAPER_IN_ADF},
        {"multifeed@op:A8", -UVAR_MULTI_FEED},
        {"sense:8010@op:A8", -UVAR_MANUAL_CALIBRATION_FAIL_SHADING_TARGET_FAIL},
        {"ctrlid@op:A8", -UVAR_SYSTEM_ERROR},
        {"ctrlid-data@op:A8", -UVAR_SYSTEM_ERROR},
        {"status@op:A8", -UVAR_SYSTEM_ERROR},
        {"drop@op:A8", -UVAR_SYSTEM_ERROR},
        {"seqnum@op:A8", -UVAR_SYSTEM_ERROR},
        {"short-reply@op:A8", -UVAR_SYSTEM_ERROR},
        {"long-length@op:A8", -UVAR_SYSTEM_ERROR},
        {"slow:300@op:A8", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        emu.arm(c.fault);
        ASSERT_TRUE(io->IoLockStart());
        EXPECT_EQ(readNvramHeader(), c.status == 0);
        EXPECT_EQ(io->GetLastStatus(), c.status);
        io->IoLockEnd();

        // The next device section works again (reconnecting when the link broke).
        ASSERT_TRUE(io->IoLockStart());
        EXPECT_TRUE(readNvramHeader());
        EXPECT_EQ(io->GetLastStatus(), 0);
        io->IoLockEnd();
    }
    // Link faults reconnected: the listing, the open and four reconnects.
    EXPECT_EQ(count(emu.logLinesWith("EV "), "connect"), 6);
}

TEST(EmulatorLink, SlowAnswerBeyondTheWaitBudgetFailsAndRecovers)
{
    EmulatorProcess emu;
    ASSERT_TRUE(emu.running());
    ScopedHome home(emu.home());
    DeviceList list;
    std::unique_ptr<IoObject> io = openFirst(list);
    ASSERT_TRUE(io);

    emu.arm("slow:6500@op:E6"); // past the Heron build's 5 s
    ASSERT_TRUE(io->IoLockStart());
    EXPECT_FALSE(io->ReserveUnit(0));
    EXPECT_EQ(io->GetLastStatus(), -UVAR_SYSTEM_ERROR);
    io->IoLockEnd();

    // A job's I/O time-out lets the same answer through.
    emu.arm("slow:6500@op:E6");
    ASSERT_TRUE(io->IoLockStart());
    io->SetIOTimeout(180);
    EXPECT_TRUE(io->ReserveUnit(0));
    io->SetIOTimeout(0);
    io->IoLockEnd();
}

TEST(EmulatorLink, RefusingGreetingsLeaveNoDeviceAndAFailedReconnect)
{
    EmulatorProcess emu;
    ASSERT_TRUE(emu.running());
    ScopedHome home(emu.home());

    for (const char *fault : {"greet-busy", "greet-nodevice", "greet-usb", "greet-other", "greet-short"}) {
        SCOPED_TRACE(fault);
        emu.arm(fault);
        DeviceList list;
        EXPECT_FALSE(CPLIO_DIRECTLINK::GetDeviceList(&list.records, &list.count));
        EXPECT_EQ(list.count, 0u);
        EXPECT_EQ(list.records, nullptr);
    }

    DeviceList list;
    std::unique_ptr<IoObject> io = openFirst(list);
    ASSERT_TRUE(io);
    // Break the link, then refuse the reconnect once.
    emu.arm("drop@op:A8");
    ASSERT_TRUE(io->IoLockStart());
    uint8_t header[5];
    EXPECT_FALSE(io->Read(header, 5, 0x0069));
    io->IoLockEnd();
    emu.arm("greet-busy");
    EXPECT_FALSE(io->IoLockStart());
    EXPECT_EQ(io->GetLastStatus(), -UVAR_SYSTEM_ERROR);
    // The scanner is free again: the next section connects.
    ASSERT_TRUE(io->IoLockStart());
    EXPECT_TRUE(io->Read(header, 5, 0x0069));
    io->IoLockEnd();
}

TEST(EmulatorLink, AConfigurationWithoutScannerEndpointsIsNeitherListedNorOpened)
{
    // desc-zero: the first endpoint descriptor has length 0, so the walk
    // finds no endpoint; desc-length: a total length shorter than the header.
    for (const char *fault : {"desc-zero", "desc-length"}) {
        SCOPED_TRACE(fault);
        EmulatorProcess emu({"--fault", fault});
        ASSERT_TRUE(emu.running());
        ScopedHome home(emu.home());
        DeviceList list;
        EXPECT_FALSE(CPLIO_DIRECTLINK::GetDeviceList(&list.records, &list.count));
        EXPECT_EQ(list.count, 0u);
        EXPECT_EQ(list.records, nullptr);
    }

    // A record without bulk endpoints is refused before any connection.
    EmulatorProcess emu;
    ASSERT_TRUE(emu.running());
    ScopedHome home(emu.home());
    DeviceList list;
    ASSERT_TRUE(CPLIO_DIRECTLINK::GetDeviceList(&list.records, &list.count));
    ASSERT_EQ(list.count, 1u);
    const size_t headersAfterListing = emu.logLinesWith("RX HDR ").size();
    for (int which = 0; which < 2; ++which) {
        ZvDrvDeviceInformation info = list.records[0];
        (which == 0 ? info.bBulkInEndpoint : info.bBulkOutEndpoint) = 0;
        CPLIO_DIRECTLINK io;
        EXPECT_FALSE(io.InitializeDevice(&info));
    }
    EXPECT_EQ(emu.logLinesWith("RX HDR ").size(), headersAfterListing);
    std::unique_ptr<IoObject> io(CPLIO_DIRECTLINK::Create(&list.records[0]));
    EXPECT_TRUE(io);
}
