// A cancel from another thread breaks off the exchange that waits for the
// device: the pending bulk-in transfer is cancelled at once (not after the
// I/O timeout), later exchanges fail until the next device section reopens
// the device, and the reopened device answers again.
#include "io/usb/tests/UsbTestSupport.h"

#include <chrono>
#include <memory>
#include <thread>

using namespace zvlld;
using namespace zvlld::test;
using mrz::emu::UsbDevice;
using mrz::emu::UsbFault;

namespace {

using Clock = std::chrono::steady_clock;

// The I/O timeout the tests set, in seconds: a held transfer that ends
// sooner than this after it was started was ended by the cancel, however
// long the machine took; the ten minutes are the hang guard too.
constexpr uint32_t kLongIoTimeout = 600;

class UsbCancel : public UsbFixture {
protected:
    std::unique_ptr<IoObject> Open(const char *serial)
    {
        device = AddScanner(ScannerSetup(0x0101, serial));
        ZvDrvDeviceInformation info = UsbTarget(0x3A5D, 0x0101, serial);
        std::unique_ptr<IoObject> io(CUsbIO::Create(&info));
        if (io)
            io->SetIOTimeout(kLongIoTimeout);
        return io;
    }

    bool Inquiry(IoObject &io)
    {
        uint8_t inquiry[16] = {};
        uint8_t eat[8] = {};
        return io.Inquiry(inquiry, sizeof inquiry, eat, sizeof eat);
    }

    // The cancelled back end refuses exchanges until a device section
    // reopens it; then the device answers again.
    void ExpectRefusedUntilReopened(IoObject &io)
    {
        EXPECT_FALSE(io.CheckDevice());
        io.ClearLastStatus();
        EXPECT_FALSE(Inquiry(io));
        EXPECT_EQ(io.GetLastStatus(), -UVAR_SYSTEM_ERROR);
        ASSERT_TRUE(io.IoLockStart()) << io.GetLastStatus();
        EXPECT_TRUE(io.CheckDevice());
        EXPECT_TRUE(Inquiry(io)) << io.GetLastStatus();
        io.IoLockEnd();
    }

    UsbDevice *device = nullptr;
};

TEST_F(UsbCancel, ACancelBreaksOffABulkInTheDeviceHolds)
{
    std::unique_ptr<IoObject> io = Open("CANCEL1");
    ASSERT_NE(io, nullptr);
    device->arm(UsbFault::HangBulkIn);

    bool held = false;
    std::thread canceller([&] {
        // Cancel once the device holds the transfer, as a client's stop
        // call would while the read thread waits for image data.
        const auto deadline = Clock::now() + std::chrono::seconds(kLongIoTimeout);
        while (!(held = Contains(device->log(), "HANG 81")) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        io->AbortExchange();
    });
    const auto start = Clock::now();
    const bool answered = Inquiry(*io);
    const auto took = Clock::now() - start;
    canceller.join();

    ASSERT_TRUE(held) << "the device never held the bulk-in transfer";
    EXPECT_FALSE(answered);
    EXPECT_EQ(io->GetLastStatus(), -UVAR_SYSTEM_ERROR);
    EXPECT_LT(took, std::chrono::seconds(kLongIoTimeout)) << "the exchange ended by its I/O timeout";
    EXPECT_TRUE(Contains(device->log(), "DISCARD 81"));
    ExpectRefusedUntilReopened(*io);
}

TEST_F(UsbCancel, ACancelBetweenExchangesFailsTheNextOneAtOnce)
{
    std::unique_ptr<IoObject> io = Open("CANCEL2");
    ASSERT_NE(io, nullptr);
    ASSERT_TRUE(Inquiry(*io));
    const size_t sent = device->commandTransfers().size();
    io->AbortExchange();
    EXPECT_FALSE(Inquiry(*io));
    EXPECT_EQ(device->commandTransfers().size(), sent) << "a command reached the device after the cancel";
    ExpectRefusedUntilReopened(*io);
}

} // namespace
