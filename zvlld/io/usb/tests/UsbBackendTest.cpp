// The USB back end against emulated scanners on the real libusb: listing,
// opening, the command exchange, the button read and transfer faults.
#include "io/usb/tests/UsbTestSupport.h"

#include "support/ByteOrder.h"

#include <array>
#include <cstdio>
#include <memory>

using namespace zvlld;
using namespace zvlld::test;
using mrz::emu::UsbDevice;
using mrz::emu::UsbFault;

namespace {

// Result of one listing call, owning the records so that a failed assertion, which leaves the test
// early, still frees them. The array form of unique_ptr matches the new[] behind GetDeviceList.
struct Listing {
    std::unique_ptr<ZvDrvDeviceInformation[]> records;
    uint32_t count = 0;
    bool ok = false;
};

Listing ListUsb()
{
    Listing l;
    // Starts null, so a call that hands out nothing leaves records empty, and tests can compare it
    // with nullptr.
    ZvDrvDeviceInformation *list = nullptr;
    l.ok = CUsbIO::GetDeviceList(&list, &l.count);
    l.records.reset(list);
    return l;
}

// Upper-case hex without separators, two digits a byte, so that results compare directly with the
// emulator's log: {0xE2, 0x05} gives "E205".
std::string Hex(const uint8_t *data, size_t n)
{
    std::string s;
    // Two digits and the terminating NUL that snprintf writes.
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X", data[i]);
        s += b;
    }
    return s;
}

// The log line of a read of string descriptor `index` in US English.
std::string StringRead(uint8_t index)
{
    // The setup packet in wire order, 16-bit fields low byte first: request type 80, request 06
    // (get descriptor), value index then 03 (string), language 0409 as 0904, length 255 as FF00.
    // Index 3 gives "CTRL 8006030309 04FF00" without the space.
    char line[40];
    std::snprintf(line, sizeof line, "CTRL 8006%02X030904FF00", index);
    return line;
}

// The setup packet of the command transfer: vendor, host to device,
// request 4, value 0, index 0, 12 bytes.
constexpr const char *kCommandSetup = "4004000000000C00";

// Adds nothing to UsbFixture; it gives the tests below their suite name.
class UsbBackend : public UsbFixture {};

} // namespace

// Compares function addresses, so the test depends on registration order: another back end placed
// ahead of USB in IoObjects() makes it fail.
TEST_F(UsbBackend, RegistersAsTheFirstBackEnd)
{
    const std::vector<IoBackendEntry> rows = IoObjects();
    // An assertion rather than an expectation, because rows[0] is read next.
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].GetDeviceList, &CUsbIO::GetDeviceList);
    EXPECT_EQ(rows[0].Create, &CUsbIO::Create);
}

// The unknown product is added between the two known ones, so the listing has to step over it and
// go on. Two records out of three devices are expected.
TEST_F(UsbBackend, ListsOnlyTheTableDevicesWithTheirStrings)
{
    UsbDevice *first = AddScanner(ScannerSetup(0x0101, "HERON-1"));
    UsbDevice *other = AddScanner(ScannerSetup(0x0201, "WREN-1")); // not in this build's table
    UsbDevice *second = AddScanner(ScannerSetup(0x0101, "HERON-2"));

    const Listing l = ListUsb();
    ASSERT_TRUE(l.ok);
    // Stops the test here on a wrong count, since records[0] and records[1] are read below.
    ASSERT_EQ(l.count, 2u);
    // In the order libusb enumerates them.
    const bool firstListedFirst = std::strcmp(l.records[0].szSerialNumber, "HERON-1") == 0;
    // Expected serials in the order found. Only record 0 decides the order, so a listing that gave
    // the same scanner twice would fail on record 1.
    const char *serials[] = {firstListedFirst ? "HERON-1" : "HERON-2", firstListedFirst ? "HERON-2" : "HERON-1"};
    for (uint32_t i = 0; i < l.count; ++i) {
        const ZvDrvDeviceInformation &info = l.records[i];
        EXPECT_EQ(info.dwInterfaceType, static_cast<uint32_t>(ZV_INTERFACE_USB));
        EXPECT_EQ(info.Identifiers.usb.VID, 0x3A5D);
        EXPECT_EQ(info.Identifiers.usb.PID, 0x0101);
        EXPECT_STREQ(info.szVendorName, "MERROW");
        EXPECT_STREQ(info.szModelName, "Heron");
        EXPECT_STREQ(info.szDeviceSerialNumber, serials[i]);
        EXPECT_STREQ(info.szSerialNumber, serials[i]);
        EXPECT_EQ(info.szDeviceName[0], '\0');
    }
    // Each listed device was claimed on its vendor interface (1, not the
    // printer interface 0), then released and closed.
    for (UsbDevice *d : {first, second}) {
        // Taken after the listing returned, so it covers the whole path from claim to release.
        const std::vector<std::string> log = d->log();
        EXPECT_TRUE(Contains(log, "CLAIM 1"));
        EXPECT_FALSE(Contains(log, "CLAIM 0"));
        EXPECT_TRUE(Contains(log, "RELEASE 1"));
        EXPECT_EQ(d->claimedInterfaces(), 0u);
    }
    // The device the table does not know is never opened.
    EXPECT_TRUE(other->log().empty());
}

// Covers two ways to an empty result: no scanner on the bus at all, and a device whose product
// 0x0501 is not listed. Both have to return false with a count of 0.
TEST_F(UsbBackend, ListsNothingWithoutTableDevices)
{
    {
        const Listing l = ListUsb(); // the root hub only
        EXPECT_FALSE(l.ok);
        EXPECT_EQ(l.count, 0u);
        EXPECT_EQ(l.records, nullptr);
    }
    AddScanner(ScannerSetup(0x0501, "WREN3"));
    const Listing l = ListUsb();
    EXPECT_FALSE(l.ok);
    EXPECT_EQ(l.count, 0u);
}

// String indexes 1, 2 and 3 are manufacturer, product and serial. The sleep text shows up in the
// manufacturer string, so a wake-up try repeats that read, and the serial is read only once the
// scanner is awake.
TEST_F(UsbBackend, ListsASleepingScannerAfterItWakesUp)
{
    mrz::emu::UsbDeviceSetup setup = ScannerSetup(0x0101, "SLEEPY");
    // One manufacturer read answers with the sleep text; the second gives the real name.
    setup.sleepingReads = 1;
    UsbDevice *device = AddScanner(setup);

    const Listing l = ListUsb();
    ASSERT_EQ(l.count, 1u);
    EXPECT_STREQ(l.records[0].szVendorName, "MERROW");
    EXPECT_STREQ(l.records[0].szSerialNumber, "SLEEPY");
    // Manufacturer (asleep), product, manufacturer again, product, serial.
    const std::vector<std::string> log = device->log();
    EXPECT_EQ(CountOf(log, StringRead(1)), 2u);
    EXPECT_EQ(CountOf(log, StringRead(2)), 2u);
    EXPECT_EQ(CountOf(log, StringRead(3)), 1u);
    EXPECT_EQ(device->claimedInterfaces(), 0u);
}

TEST_F(UsbBackend, LeavesOutAScannerThatStaysAsleep)
{
    mrz::emu::UsbDeviceSetup setup = ScannerSetup(0x0101, "DROWSY");
    // Far more than the listing will try, so the scanner never wakes up during the test.
    setup.sleepingReads = 100;
    UsbDevice *device = AddScanner(setup);

    const Listing l = ListUsb();
    EXPECT_EQ(l.count, 0u);
    // The first read and five more tries, then the device is given up and
    // released.
    const std::vector<std::string> log = device->log();
    // One first read plus kWakeUpTries (5) makes 6; a change of that constant changes this number
    // too.
    EXPECT_EQ(CountOf(log, StringRead(1)), 6u);
    EXPECT_EQ(CountOf(log, StringRead(3)), 0u);
    EXPECT_TRUE(Contains(log, "RELEASE 1"));
    EXPECT_EQ(device->claimedInterfaces(), 0u);
}

// The vendor interface is number 1 behind a printer interface and number 0 when it stands alone,
// so a fixed interface number would fail one of the two cases.
TEST_F(UsbBackend, InterfaceChoiceFollowsTheInterfaceClasses)
{
    struct Case {
        const char *name;
        bool printerInterface;
        bool printerOnly;
        const char *claim;
    };
    const Case cases[] = {
        {"vendor and printer", true, false, "CLAIM 1"},
        {"vendor only", false, false, "CLAIM 0"},
    };
    uint16_t n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char serial[16];
        // Scanners of earlier cases are not removed here, so each gets its own serial (IFC1, IFC2)
        // and the open picks the one just added.
        std::snprintf(serial, sizeof serial, "IFC%u", ++n);
        mrz::emu::UsbDeviceSetup setup = ScannerSetup(0x0101, serial);
        setup.printerInterface = c.printerInterface;
        setup.printerOnly = c.printerOnly;
        UsbDevice *device = AddScanner(setup);
        ZvDrvDeviceInformation info = UsbTarget(0x3A5D, 0x0101, serial);
        std::unique_ptr<IoObject> io(CUsbIO::Create(&info));
        ASSERT_NE(io, nullptr);
        const std::vector<std::string> log = device->log();
        EXPECT_TRUE(Contains(log, c.claim));
        // The sum over both numbers is 1, so the other interface was not tried first and the right
        // one was claimed once.
        EXPECT_EQ(CountOf(log, "CLAIM 0") + CountOf(log, "CLAIM 1"), 1u);
        // Closes the device, so that the count below shows the destructor giving the interface
        // back.
        io.reset();
        EXPECT_EQ(device->claimedInterfaces(), 0u);
    }
}

TEST_F(UsbBackend, ADeviceWithoutAScannerInterfaceIsNeitherListedNorOpened)
{
    // Configuration bytes (with the printer interface): header 0-8, printer
    // interface 9-31, vendor interface 32-40, bulk in 41-47, bulk out 48-54,
    // interrupt in 55-61. Without it the vendor interface starts at 9.
    struct Case {
        const char *serial;
        bool printerInterface;
        bool printerOnly;
        uint16_t cut;
    };
    // A nonzero cut is the number of configuration bytes kept. 9 leaves the header; 32 ends before
    // the vendor interface; 45 leaves 4 of the 7 bytes of bulk in (41-44); 48 keeps bulk in but no
    // bulk out; 18, without the printer, is header plus vendor interface (9-17) and no endpoint.
    const Case cases[] = {
        {"PRINTERONLY", false, true, 0},  {"HEADERONLY", true, false, 9},  {"PRINTERLEFT", true, false, 32},
        {"ENDPOINTCUT", true, false, 45}, {"BULKINONLY", true, false, 48}, {"NOENDPOINTS", false, false, 18},
    };
    // Filled in the order of cases, so broken[i] belongs to cases[i] in the loop below.
    std::vector<UsbDevice *> broken;
    for (const Case &c : cases) {
        mrz::emu::UsbDeviceSetup setup = ScannerSetup(0x0101, c.serial);
        setup.printerInterface = c.printerInterface;
        setup.printerOnly = c.printerOnly;
        setup.configurationCut = c.cut;
        broken.push_back(AddScanner(setup));
    }
    // A good scanner beside the broken ones shows that they are skipped and do not end the
    // listing.
    AddScanner(ScannerSetup(0x0101, "USABLE"));

    const Listing l = ListUsb();
    ASSERT_TRUE(l.ok);
    ASSERT_EQ(l.count, 1u);
    EXPECT_STREQ(l.records[0].szSerialNumber, "USABLE");

    for (size_t i = 0; i < broken.size(); ++i) {
        SCOPED_TRACE(cases[i].serial);
        ZvDrvDeviceInformation info = UsbTarget(0x3A5D, 0x0101, cases[i].serial);
        CUsbIO io;
        EXPECT_FALSE(io.InitializeDevice(&info));
        // A matching VID, PID and serial is not enough: a device without a usable interface counts
        // as not found, not as a transfer error.
        EXPECT_EQ(io.GetLastStatus(), -UVAR_NOT_FOUND_SCANNER);
        // Never claimed, so no transfer could reach it.
        for (const std::string &line : broken[i]->log())
            EXPECT_EQ(line.rfind("CLAIM", 0), std::string::npos) << line;
        EXPECT_EQ(broken[i]->claimedInterfaces(), 0u);
    }
    // A failed open has to give back its attach; one left behind would keep the shared libusb
    // context alive.
    EXPECT_EQ(CUsbIO::LibusbAttachCount(), 0);
}

TEST_F(UsbBackend, OpensTheScannerWithTheRequestedSerial)
{
    UsbDevice *devices[] = {AddScanner(ScannerSetup(0x0101, "FIRST")), AddScanner(ScannerSetup(0x0101, "SECOND"))};
    const char *serials[] = {"FIRST", "SECOND"};
    // Whichever libusb enumerates first is probed on the way to the other.
    size_t probed = 0;
    for (int target = 0; target < 2; ++target) {
        SCOPED_TRACE(serials[target]);
        UsbDevice *wanted = devices[target];
        UsbDevice *other = devices[1 - target];
        // The logs run on through both rounds. In the second round the other scanner already has a
        // serial read from being the target before, so only reads above this number count as
        // probing.
        const size_t serialReadsBefore = CountOf(other->log(), StringRead(3));
        ZvDrvDeviceInformation info = UsbTarget(0x3A5D, 0x0101, serials[target]);
        std::unique_ptr<IoObject> io(CUsbIO::Create(&info));
        ASSERT_NE(io, nullptr);
        EXPECT_STREQ(io->szPortType, "USB");
        EXPECT_STREQ(io->szPortAddress, "USB");
        EXPECT_EQ(CUsbIO::LibusbAttachCount(), 1);
        // The value is a number of interfaces, not a bit mask: one claim on interface 1 reads as
        // 1.
        EXPECT_EQ(wanted->claimedInterfaces(), 1u);
        // The other one, when met first, was opened, its serial read and
        // compared, and closed again.
        EXPECT_EQ(other->claimedInterfaces(), 0u);
        if (CountOf(other->log(), StringRead(3)) > serialReadsBefore) {
            ++probed;
            EXPECT_EQ(CountOf(other->log(), "CLAIM 1"), CountOf(other->log(), "RELEASE 1"));
        }
        io.reset();
        EXPECT_EQ(wanted->claimedInterfaces(), 0u);
    }
    // Holds for either enumeration order, as the search stops at the match. If FIRST comes first,
    // opening it touches nothing else and opening SECOND probes FIRST, which makes one probe over
    // the two rounds.
    EXPECT_EQ(probed, 1u);
}

// The first target has a known product but a serial no device carries; the second has an empty
// serial, which accepts any, but a product that is not on the bus.
TEST_F(UsbBackend, OpeningAMissingScannerFailsWithNotFound)
{
    AddScanner(ScannerSetup(0x0101, "PRESENT"));
    const ZvDrvDeviceInformation targets[] = {
        UsbTarget(0x3A5D, 0x0101, "ABSENT"),
        UsbTarget(0x3A5D, 0x0201, ""),
    };
    for (const ZvDrvDeviceInformation &t : targets) {
        // A copy, because InitializeDevice takes a pointer to non-const.
        ZvDrvDeviceInformation info = t;
        CUsbIO io;
        EXPECT_FALSE(io.InitializeDevice(&info));
        EXPECT_EQ(io.GetLastStatus(), -UVAR_NOT_FOUND_SCANNER);
        // Checked while io still exists, so the failed open itself must have detached, not the
        // destructor.
        EXPECT_EQ(CUsbIO::LibusbAttachCount(), 0);
    }
}

TEST_F(UsbBackend, CarriesCommandsAsControlTransfersAndDataOnBulk)
{
    UsbDevice *device = AddScanner(ScannerSetup(0x0101, "EXCH"));
    ZvDrvDeviceInformation info = UsbTarget(0x3A5D, 0x0101, "");
    std::unique_ptr<IoObject> io(CUsbIO::Create(&info));
    ASSERT_NE(io, nullptr);
    // The control ID goes into bytes 1-2 of the command blocks, so the expected blocks below need
    // it.
    uint16_t ctrl = 0;
    io->GetCtrlID(&ctrl);

    // Data in: the two-step inquiry.
    std::vector<uint8_t> inquiry(1157, 0);
    uint8_t eat[8] = {};
    // Takes two commands: the first reads 5 bytes, and the second uses the big-endian length in
    // bytes 3-4 of the record to ask for the rest of it.
    ASSERT_TRUE(io->Inquiry(inquiry.data(), 1157, eat, 8)) << io->GetLastStatus();
    EXPECT_EQ(inquiry[2], 2); // version 2 record
    // Data out: a media-check record written to the device (mode 2).
    uint8_t media[8] = {};
    const bool mediaOk = io->MediaCheck(media, sizeof media, 0);
    EXPECT_TRUE(mediaOk);

    const std::vector<std::string> commands = device->commandTransfers();
    ASSERT_GE(commands.size(), 3u);
    uint8_t first[12] = {0xE2};
    writeBE16(&first[1], ctrl);
    // Bytes 9-10 hold the wanted length, high byte first, so 5 becomes 00 05.
    writeBE16(&first[9], 5);
    EXPECT_EQ(commands[0], std::string(kCommandSetup) + " " + Hex(first, 12));
    uint8_t secondBlock[12] = {0xE2};
    writeBE16(&secondBlock[1], ctrl);
    // The reported length, capped at the caller's buffer: a record announcing more than 1157 bytes
    // is asked for with 04 85 (1157).
    writeBE16(&secondBlock[9], static_cast<uint16_t>(std::min<uint32_t>(readBE16(&inquiry[3]), 1157)));
    EXPECT_EQ(commands[1], std::string(kCommandSetup) + " " + Hex(secondBlock, 12));
    // 17 characters are the 16 of the setup packet and the space; the 2 after them are the first
    // command byte.
    EXPECT_EQ(commands[2].substr(0, 17 + 2), std::string(kCommandSetup) + " E8");

    // Each exchange: the control transfer, bulk-in for the data from
    // endpoint 0x81, then the 3-byte status.
    const std::vector<std::string> log = device->log();
    const auto at =
        std::find(log.begin(), log.end(), "CTRL " + std::string(kCommandSetup) + Hex(first, 12).insert(0, " "));
    ASSERT_NE(at, log.end());
    ASSERT_LT(at + 2, log.end());
    // The bulk read asks for just the 5 bytes named in the command, and the status follows as a
    // transfer of its own.
    EXPECT_EQ(*(at + 1), "BULKIN 81 5");
    EXPECT_EQ(*(at + 2), "BULKIN 81 3");
}

TEST_F(UsbBackend, SendsDataOutOnTheBulkOutEndpoint)
{
    UsbDevice *device = AddScanner(ScannerSetup(0x0101, "SEND"));
    ZvDrvDeviceInformation info = UsbTarget(0x3A5D, 0x0101, "");
    std::unique_ptr<IoObject> io(CUsbIO::Create(&info));
    ASSERT_NE(io, nullptr);
    // The date and time record the device takes (data type 0xA8, 32 bytes).
    uint8_t record[32] = {0, 0, 1, 32};
    ASSERT_TRUE(io->Send(record, sizeof record, 0xA8)) << io->GetLastStatus();
    const std::vector<std::string> log = device->log();
    // Matches on the vendor request prefix only, since the command block itself is not under test
    // here.
    const auto at =
        std::find_if(log.begin(), log.end(), [](const std::string &l) { return l.rfind("CTRL 4004", 0) == 0; });
    ASSERT_NE(at, log.end());
    ASSERT_LT(at + 2, log.end());
    // The data has to lie between command and status. The top bit of an endpoint address gives the
    // direction: 02 is out, 81 is in.
    EXPECT_EQ(*(at + 1), "BULKOUT 02 32");
    EXPECT_EQ(*(at + 2), "BULKIN 81 3");
}

TEST_F(UsbBackend, ReadsAButtonPressFromTheInterruptEndpoint)
{
    UsbDevice *device = AddScanner(ScannerSetup(0x0101, "BUTTON"));
    ZvDrvDeviceInformation info = UsbTarget(0x3A5D, 0x0101, "");
    std::unique_ptr<IoObject> io(CUsbIO::Create(&info));
    ASSERT_NE(io, nullptr);

    // Nothing pressed: the reads time out, which is a report of zeros.
    uint8_t report[8];
    // A filler other than zero tells a byte written as 0 from one left alone, which is how byte 7
    // is shown to stay untouched.
    std::memset(report, 0xAA, sizeof report);
    ASSERT_TRUE(io->GetButtonStatus(report));
    EXPECT_EQ(Hex(report, 7), "00000000000000");
    EXPECT_EQ(report[7], 0xAA); // 7 bytes are the report
    // The timed-out interrupt transfer was cancelled on endpoint 83 and not left pending.
    EXPECT_TRUE(Contains(device->log(), "DISCARD 83"));

    // All 8 bytes are fetched from the endpoint, but only the first 7 reach the caller, so the
    // final 0x08 must not appear in report[7].
    device->pressButton({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
    std::memset(report, 0, sizeof report);
    ASSERT_TRUE(io->GetButtonStatus(report));
    EXPECT_EQ(Hex(report, 7), "01020304050607");
    EXPECT_EQ(report[7], 0);
    EXPECT_TRUE(Contains(device->log(), "INTIN 83 8"));
}

TEST_F(UsbBackend, ButtonReadWithoutInterruptEndpointFails)
{
    mrz::emu::UsbDeviceSetup setup = ScannerSetup(0x0101, "NOINT");
    setup.interruptEndpoint = false;
    AddScanner(setup);
    ZvDrvDeviceInformation info = UsbTarget(0x3A5D, 0x0101, "");
    std::unique_ptr<IoObject> io(CUsbIO::Create(&info));
    ASSERT_NE(io, nullptr); // opens with a warning only
    uint8_t report[8] = {};
    // A missing interrupt endpoint shows up only here, as an error, unlike the quiet device above,
    // which succeeds with zeros.
    EXPECT_FALSE(io->GetButtonStatus(report));
    EXPECT_EQ(io->GetLastStatus(), -UVAR_SYSTEM_ERROR);
}

// Faults in the middle of an exchange: each ends the call with -UVAR_SYSTEM_ERROR and no
// hang; a stalled endpoint is cleared, so the next exchange goes through.
TEST_F(UsbBackend, TransferFaultsEndTheExchangeWithTransferError)
{
    struct Case {
        const char *name;
        UsbFault fault;
        const char *evidence;   // log line the fault leaves
        bool deviceStaysUsable; // the next exchange succeeds
    };
    // A halted bulk endpoint needs an explicit clear, hence CLEARHALT 81. A stall on control
    // endpoint 0 ends with the next setup packet, so there the stall itself is the evidence. The
    // unanswered read leaves the cancel of its transfer.
    const Case cases[] = {
        {"bulk-in stall", UsbFault::StallBulkIn, "CLEARHALT 81", true},
        {"command stall", UsbFault::StallControl, "STALL 00", true},
        {"bulk-in never answered", UsbFault::HangBulkIn, "DISCARD 81", true},
        {"unplugged during bulk-in", UsbFault::UnplugBulkIn, "UNPLUG", false},
    };
    uint16_t n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char serial[16];
        std::snprintf(serial, sizeof serial, "FAULT%u", ++n);
        UsbDevice *device = AddScanner(ScannerSetup(0x0101, serial));
        ZvDrvDeviceInformation info = UsbTarget(0x3A5D, 0x0101, serial);
        std::unique_ptr<IoObject> io(CUsbIO::Create(&info));
        ASSERT_NE(io, nullptr);
        // Without it the unanswered bulk read would wait for kDefaultTransferTimeoutMs, a full
        // minute.
        io->SetIOTimeout(1); // one second per transfer

        // Armed only after the open, whose string reads are control transfers too; armed earlier,
        // StallControl would hit one of those and not the command.
        device->arm(c.fault);
        uint8_t inquiry[16] = {};
        uint8_t eat[8] = {};
        EXPECT_FALSE(io->Inquiry(inquiry, sizeof inquiry, eat, 8));
        EXPECT_EQ(io->GetLastStatus(), -UVAR_SYSTEM_ERROR);
        EXPECT_TRUE(Contains(device->log(), c.evidence));

        if (c.deviceStaysUsable) {
            // Drops the error of the faulted exchange, so a status printed below belongs to the
            // second one.
            io->ClearLastStatus();
            EXPECT_TRUE(io->Inquiry(inquiry, sizeof inquiry, eat, 8)) << io->GetLastStatus();
        } else {
            // An unplugged scanner keeps failing with the same status; trying again does not bring
            // it back.
            EXPECT_FALSE(io->Inquiry(inquiry, sizeof inquiry, eat, 8));
            EXPECT_EQ(io->GetLastStatus(), -UVAR_SYSTEM_ERROR);
        }
        io.reset();
        // Closing after a fault still gives up the attach, also when the device is gone.
        EXPECT_EQ(CUsbIO::LibusbAttachCount(), 0);
    }
}

TEST_F(UsbBackend, ARefusedClaimOpensNothing)
{
    UsbDevice *device = AddScanner(ScannerSetup(0x0101, "BUSY"));
    device->arm(UsbFault::RefuseClaim);
    ZvDrvDeviceInformation info = UsbTarget(0x3A5D, 0x0101, "BUSY");
    CUsbIO io;
    EXPECT_FALSE(io.InitializeDevice(&info));
    // A refused claim is reported as not found, the same as an absent scanner.
    EXPECT_EQ(io.GetLastStatus(), -UVAR_NOT_FOUND_SCANNER);
    EXPECT_TRUE(Contains(device->log(), "BUSY 1"));
    EXPECT_EQ(device->claimedInterfaces(), 0u);
    EXPECT_EQ(CUsbIO::LibusbAttachCount(), 0);
    // The claim is free again: the next open takes the device.
    EXPECT_TRUE(io.InitializeDevice(&info));
    EXPECT_EQ(device->claimedInterfaces(), 1u);
}

TEST_F(UsbBackend, AFailedListingLeavesTheDeviceFreeToOpen)
{
    UsbDevice *device = AddScanner(ScannerSetup(0x0101, "LEFT"));
    // The string read fails after the interface was claimed.
    device->arm(UsbFault::StallControl);
    {
        const Listing l = ListUsb();
        EXPECT_EQ(l.count, 0u);
    }
    EXPECT_TRUE(Contains(device->log(), "CLAIM 1"));
    EXPECT_TRUE(Contains(device->log(), "RELEASE 1"));
    EXPECT_EQ(device->claimedInterfaces(), 0u);
    // Opening by serial needs both the claim and the string reads, so it succeeds only if the
    // failed listing left neither the interface held nor the endpoint stuck.
    ZvDrvDeviceInformation info = UsbTarget(0x3A5D, 0x0101, "LEFT");
    std::unique_ptr<IoObject> io(CUsbIO::Create(&info));
    EXPECT_NE(io, nullptr);
}

TEST_F(UsbBackend, AnUnconfiguredScannerIsConfiguredAndListed)
{
    mrz::emu::UsbDeviceSetup setup = ScannerSetup(0x0101, "UNCONF");
    // Value 0 is the USB unconfigured state, in which no interface can be claimed; the back end
    // has to select configuration 1 before it can go on to the claim and the strings.
    setup.configurationValue = 0;
    UsbDevice *device = AddScanner(setup);
    const Listing l = ListUsb();
    ASSERT_EQ(l.count, 1u);
    EXPECT_STREQ(l.records[0].szSerialNumber, "UNCONF");
    EXPECT_TRUE(Contains(device->log(), "SETCONFIG 1"));
}
