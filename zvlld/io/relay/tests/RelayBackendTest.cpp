// The relay-service back end against the stand-in relay service: listing,
// the open sequence through the driver API (the back end in a test table),
// inquiry, date and time and NVRAM reads, bulk reads
// and writes larger than one area, pending replies, button reports, wrong
// and oversized counts, a silent service, ownership of the areas, queues and
// lock files, and the service's fixed names.
#include "io/relay/PLIO.h"
#include "job/tests/EmulatorJobPages.h"

#include "manager/CDeviceDescription.h"
#include "manager/CScannerManager.h"
#include "io/IoBackendTable.h"
#include "relay/relayservice.h"
#include "support/ByteOrder.h"

#include "zvlld/zvapi.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace zvlld;
using mrz::emu::DeviceConfig;
using mrz::emu::DeviceCore;
using mrz::emu::RelayRequestRecord;
using mrz::emu::RelayService;
using mrz::emu::RelaySwitches;
using mrz::emu::TraceLog;

namespace {

constexpr uint16_t kCtrl = 0x1234;
constexpr uint32_t kControlId = zvlld::jobtest::kEmulatorControlId;
constexpr const char *kDeviceId = zvlld::jobtest::kEmulatorDeviceId;

// A private HOME holding Documents/Pelo/Pelo.json (the queues' key file);
// HOME is set to it while the object lives. It lies in /tmp, not under
// $TMPDIR: a test moves a channel's lock file (in /tmp) into it and back,
// which a rename does only within one file system.
class TempHome {
public:
    TempHome()
    {
        char pattern[] = "/tmp/relay-test-XXXXXX";
        m_dir = mkdtemp(pattern);
        const std::string pelo = m_dir + "/Documents/Pelo";
        mkdir((m_dir + "/Documents").c_str(), 0700);
        mkdir(pelo.c_str(), 0700);
        std::ofstream(pelo + "/Pelo.json")
            << "{ \"VendorName\": \"Merrow\", \"ProductName\": \"MERROW Heron\", \"SerialNo\": \"EMU00001\","
               " \"VID\": \"3A5D\", \"PID\": \"0101\", \"IpAddr\": \"127.0.0.1\", \"ScSiPort\": \"5549\" }\n";
        if (const char *old = std::getenv("HOME"))
            m_old = old;
        setenv("HOME", m_dir.c_str(), 1);
    }
    ~TempHome()
    {
        if (m_old.empty())
            unsetenv("HOME");
        else
            setenv("HOME", m_old.c_str(), 1);
        std::filesystem::remove_all(m_dir);
    }
    std::string keyFile() const { return m_dir + "/Documents/Pelo/Pelo.json"; }
    std::string dir() const { return m_dir; }

private:
    std::string m_dir;
    std::string m_old;
};

std::vector<uint32_t> lengthsOf(const std::vector<RelayRequestRecord> &records, long type, size_t from = 0)
{
    std::vector<uint32_t> out;
    for (size_t i = from; i < records.size(); ++i)
        if (records[i].type == type)
            out.push_back(records[i].length);
    return out;
}

class RelayBackend : public ::testing::Test {
protected:
    void SetUp() override
    {
        CScannerManager::SetCtrlID(kCtrl);
        RegisterDeviceConfigurationArray(zvlld::jobtest::emulatedDeviceTable());
        ASSERT_TRUE(service.start());
    }
    void TearDown() override
    {
        io.reset();
        service.stop();
        RegisterDeviceConfigurationArray(nullptr);
    }

    // Lists the scanner of Pelo.json and opens the back end on it.
    void Open()
    {
        ZvDrvDeviceInformation *records = nullptr;
        uint32_t count = 0;
        ASSERT_TRUE(CPLIO::GetDeviceList(&records, &count));
        ASSERT_EQ(count, 1u);
        info = records[0];
        delete[] records;
        io.reset(static_cast<CPLIO *>(CPLIO::Create(&info)));
        ASSERT_TRUE(io);
    }

    // Changes some switches, keeping the others.
    template <typename F>
    void Switch(F change)
    {
        RelaySwitches s = service.switches();
        change(s);
        service.setSwitches(s);
    }

    bool AreaExists(int channel) const
    {
        const int fd = shm_open(RelayService::areaName(channel).c_str(), O_RDONLY, 0);
        if (fd < 0)
            return false;
        close(fd);
        return true;
    }

    TempHome home;
    TraceLog log;
    DeviceCore core{DeviceConfig{}, &log};
    RelayService service{core, home.keyFile()};
    ZvDrvDeviceInformation info{};
    std::unique_ptr<CPLIO> io;
};

} // namespace

TEST_F(RelayBackend, ListsTheDeviceFileWithoutConnecting)
{
    ZvDrvDeviceInformation *records = nullptr;
    uint32_t count = 0;
    ASSERT_TRUE(CPLIO::GetDeviceList(&records, &count));
    ASSERT_EQ(count, 1u);
    const ZvDrvDeviceInformation r = records[0];
    delete[] records;
    EXPECT_EQ(r.dwInterfaceType, 0xF01u);
    EXPECT_EQ(r.Identifiers.usb.VID, 0x3A5D);
    EXPECT_EQ(r.Identifiers.usb.PID, 0x0101);
    EXPECT_STREQ(r.szSerialNumber, "EMU00001");
    EXPECT_STREQ(r.szNetAddress, "127.0.0.1");
    EXPECT_EQ(r.wNetPort, 5549);
    EXPECT_STREQ(r.szLockName, "/private/tmp/.lockfile_3A5D0101EMU00001");
    EXPECT_EQ(r.bBulkInEndpoint, 0);
    EXPECT_EQ(r.dwBulkMaxTransfer, 0u);
    EXPECT_TRUE(service.requests().empty());

    // A device the build's table does not know is not listed.
    RegisterDeviceConfigurationArray(nullptr);
    EXPECT_FALSE(CPLIO::GetDeviceList(&records, &count));
    EXPECT_EQ(count, 0u);
}

TEST_F(RelayBackend, DriverOpensTheDeviceThroughTheRelay)
{
    SetIoBackendsForTest({IoBackendEntry{&CPLIO::GetDeviceList, &CPLIO::Create}});
    uint32_t handle = 0;
    ASSERT_EQ(ZVInitializeDriver(kControlId), 0);
    EXPECT_EQ(ZVInitializeDevice(kControlId, kDeviceId, &handle), 0);
    const std::vector<RelayRequestRecord> seen = service.requests();
    EXPECT_EQ(ZVTerminateDevice(kControlId, &handle), 0);
    EXPECT_EQ(ZVTerminateDriver(kControlId), 0);
    RestoreIoBackends();

    // The service's areas stay after the driver let go.
    for (int c = 0; c < RelayService::kChannels; ++c)
        EXPECT_TRUE(AreaExists(c)) << c;

    // Every command block went as a control-out request, and the device ran
    // each one (the two steps of the inquiry at least). The device is read
    // once its serving thread has ended.
    service.stop();
    EXPECT_GE(core.commandCount(), 2u);
    EXPECT_EQ(lengthsOf(seen, 2).size(), core.commandCount());
    for (uint32_t n : lengthsOf(seen, 2))
        EXPECT_EQ(n, 12u);
    EXPECT_FALSE(lengthsOf(seen, 3).empty());
}

TEST_F(RelayBackend, InquiryDateTimeAndNvramWithPendingReplies)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    // The first two data asks of the inquiry are answered "pending".
    Switch([](RelaySwitches &s) { s.pendingBulkIn = 2; });
    ASSERT_TRUE(io->IoLockStart());
    uint8_t inquiry[1157] = {};
    uint8_t eat[8] = {};
    ASSERT_TRUE(io->Inquiry(inquiry, sizeof inquiry, eat, sizeof eat));
    EXPECT_EQ(inquiry[2], 2);
    EXPECT_EQ(io->LastInquiryLength(), std::min<uint32_t>(readBE16(&inquiry[3]), 1157));
    // 5 bytes asked three times (two pending), status, the rest, status.
    const std::vector<uint32_t> asks = lengthsOf(service.requests(), 3);
    ASSERT_GE(asks.size(), 6u);
    EXPECT_EQ(asks[0], 5u);
    EXPECT_EQ(asks[1], 5u);
    EXPECT_EQ(asks[2], 5u);
    EXPECT_EQ(asks[3], 3u);

    uint8_t dateTime[16] = {};
    writeBE16(&dateTime[4], 126);
    ASSERT_TRUE(io->Send(dateTime, sizeof dateTime, 0x00A8));
    uint8_t nvramHeader[5] = {};
    ASSERT_TRUE(io->Read(nvramHeader, sizeof nvramHeader, 0x0069));
    EXPECT_EQ(readBE16(&nvramHeader[0]), kCtrl);
    EXPECT_EQ(io->GetLastStatus(), 0);
    io->IoLockEnd();
}

TEST_F(RelayBackend, TransfersBeyondOneAreaGoInPieces)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    // Background reads (data type 0x9B): the data phase in pieces of at most
    // one area, then the 3-byte status.
    struct Case {
        uint32_t length;
        std::vector<uint32_t> asks;
    };
    const Case cases[] = {
        {300000, {131072, 131072, 37856, 3}},
        {131072, {131072, 3}},
        {10, {10, 3}},
    };
    ASSERT_TRUE(io->IoLockStart());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        const size_t before = service.requests().size();
        std::vector<uint8_t> data(c.length, 0);
        ASSERT_TRUE(io->Read(data.data(), c.length, 0x009B));
        EXPECT_EQ(std::count(data.begin(), data.end(), 0xEE), static_cast<long>(c.length));
        EXPECT_EQ(lengthsOf(service.requests(), 3, before), c.asks);
    }
    io->IoLockEnd();

    // A send of 300000 bytes: the data phase in three pieces, then the status.
    const size_t before = service.requests().size();
    std::vector<uint8_t> imprint(300000, 0x41);
    ASSERT_TRUE(io->IoLockStart());
    ASSERT_TRUE(io->Send(imprint.data(), static_cast<uint32_t>(imprint.size()), 0x020B));
    io->IoLockEnd();
    EXPECT_EQ(lengthsOf(service.requests(), 4, before), (std::vector<uint32_t>{131072, 131072, 37856}));
}

TEST_F(RelayBackend, ButtonReportsPendingAndWrongSize)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    uint8_t report[8];

    // A report of 8 bytes: nothing pressed.
    std::fill(std::begin(report), std::end(report), 0xEE);
    ASSERT_TRUE(io->GetButtonStatus(report));
    EXPECT_EQ(std::count(std::begin(report), std::end(report), 0), 8);
    EXPECT_FALSE(io->Client()->InterruptOutstanding());
    std::vector<RelayRequestRecord> seen = service.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, 5);
    EXPECT_EQ(seen[0].length, 8u);
    EXPECT_EQ(seen[0].async, 1);

    // Pending: true with zeros, the request stays outstanding and the next
    // poll only collects its report.
    Switch([](RelaySwitches &s) { s.pendingInterrupt = 1; });
    std::fill(std::begin(report), std::end(report), 0xEE);
    ASSERT_TRUE(io->GetButtonStatus(report));
    EXPECT_EQ(std::count(std::begin(report), std::end(report), 0), 8);
    EXPECT_TRUE(io->Client()->InterruptOutstanding());
    ASSERT_TRUE(io->GetButtonStatus(report));
    EXPECT_FALSE(io->Client()->InterruptOutstanding());
    EXPECT_EQ(lengthsOf(service.requests(), 5).size(), 2u);

    // A reply of 6 bytes to a request of 8 fails and clears the request.
    Switch([](RelaySwitches &s) { s.interruptCount = 6; });
    EXPECT_FALSE(io->GetButtonStatus(report));
    EXPECT_EQ(io->GetLastStatus(), -UVAR_SYSTEM_ERROR);
    EXPECT_FALSE(io->Client()->InterruptOutstanding());

    // An oversized count is refused the same way, before any copy.
    Switch([](RelaySwitches &s) { s.interruptCount = 4096; });
    EXPECT_FALSE(io->GetButtonStatus(report));
    EXPECT_FALSE(io->Client()->InterruptOutstanding());
}

TEST_F(RelayBackend, ButtonPollWithoutReplyLeavesTheRequestOutstanding)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    uint8_t report[8];
    Switch([](RelaySwitches &s) { s.holdInterrupt = true; });
    std::fill(std::begin(report), std::end(report), 0xEE);
    ASSERT_TRUE(io->GetButtonStatus(report)); // no reply within 1 s
    EXPECT_EQ(std::count(std::begin(report), std::end(report), 0), 8);
    EXPECT_TRUE(io->Client()->InterruptOutstanding());

    Switch([](RelaySwitches &s) { s.holdInterrupt = false; }); // the held request is answered
    ASSERT_TRUE(io->GetButtonStatus(report));
    EXPECT_FALSE(io->Client()->InterruptOutstanding());
    EXPECT_EQ(lengthsOf(service.requests(), 5).size(), 1u); // the second poll sent nothing
}

TEST_F(RelayBackend, FaultyRepliesEndWithTransferError)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    struct Case {
        const char *name;
        RelaySwitches switches;
        uint32_t ioTimeout;
    };
    RelaySwitches oversize;
    oversize.oversizeBulkIn = true;
    RelaySwitches silent;
    silent.silent = true;
    RelaySwitches forever;
    forever.pendingBulkIn = 1000000;
    const Case cases[] = {
        {"count beyond the ask", oversize, 0},
        {"service never answers", silent, 1},
        {"pending without end", forever, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.setSwitches(c.switches);
        io->SetIOTimeout(c.ioTimeout);
        ASSERT_TRUE(io->IoLockStart());
        uint8_t header[5];
        std::fill(std::begin(header), std::end(header), 0xEE);
        EXPECT_FALSE(io->Read(header, sizeof header, 0x0069));
        EXPECT_EQ(io->GetLastStatus(), -UVAR_SYSTEM_ERROR);
        if (c.switches.oversizeBulkIn) { // refused before anything was copied
            EXPECT_EQ(std::count(std::begin(header), std::end(header), 0xEE), 5);
        }
        io->IoLockEnd();
    }

    // With the service well again the next section works: late replies
    // to requests that gave up are not taken for new ones.
    service.setSwitches(RelaySwitches{});
    io->SetIOTimeout(0);
    uint8_t header[5] = {};
    ASSERT_TRUE(io->IoLockStart());
    EXPECT_TRUE(io->Read(header, sizeof header, 0x0069));
    EXPECT_EQ(readBE16(&header[0]), kCtrl);
    io->IoLockEnd();
}

// A cancel from another thread while the service keeps the reply: the
// exchange gives up at once instead of after the I/O timeout, later
// exchanges fail until the next device section reopens the client, and the
// reopened client works.
TEST_F(RelayBackend, ACancelEndsTheWaitForTheServiceAndTheNextSectionReopens)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    RelaySwitches silent;
    silent.silent = true;
    service.setSwitches(silent);
    io->SetIOTimeout(600); // the service's silence would be waited for ten minutes
    ASSERT_TRUE(io->IoLockStart());
    const size_t before = service.requests().size();
    bool asked = false;
    std::atomic<bool> returned{false};
    std::thread canceller([&] {
        // Once the request reached the service, or the read has returned.
        while (!(asked = service.requests().size() > before) && !returned)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        io->AbortExchange();
    });
    const auto start = std::chrono::steady_clock::now();
    uint8_t header[5] = {};
    const bool read = io->Read(header, sizeof header, 0x0069);
    const auto took = std::chrono::steady_clock::now() - start;
    returned = true;
    canceller.join();
    io->IoLockEnd();
    ASSERT_TRUE(asked) << "no request reached the service";
    EXPECT_FALSE(read);
    EXPECT_EQ(io->GetLastStatus(), -UVAR_SYSTEM_ERROR);
    // Against the timeout itself: the service never answers, so only the
    // cancel ends the read before it, however long the machine took.
    EXPECT_LT(took, std::chrono::seconds(600)) << "the exchange waited for its I/O timeout";

    EXPECT_FALSE(io->CheckDevice());
    const size_t afterCancel = service.requests().size();
    io->ClearLastStatus();
    EXPECT_FALSE(io->Read(header, sizeof header, 0x0069));
    EXPECT_EQ(service.requests().size(), afterCancel) << "a request reached the service after the cancel";

    service.setSwitches(RelaySwitches{});
    io->SetIOTimeout(0);
    ASSERT_TRUE(io->IoLockStart());
    EXPECT_TRUE(io->CheckDevice());
    EXPECT_TRUE(io->Read(header, sizeof header, 0x0069)) << io->GetLastStatus();
    EXPECT_EQ(readBE16(&header[0]), kCtrl);
    io->IoLockEnd();
}

TEST_F(RelayBackend, ClientLeavesTheServiceObjectsAndTerminateReleasesIt)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    const int requestQueue = service.requestQueue();
    const int replyQueue = service.replyQueue();
    ASSERT_TRUE(io->TerminateDevice());
    EXPECT_EQ(io->Client(), nullptr);
    EXPECT_FALSE(io->CheckDevice());
    io.reset();
    for (int c = 0; c < RelayService::kChannels; ++c)
        EXPECT_TRUE(AreaExists(c)) << c;
    struct msqid_ds ds {};
    EXPECT_EQ(msgctl(requestQueue, IPC_STAT, &ds), 0);
    EXPECT_EQ(msgctl(replyQueue, IPC_STAT, &ds), 0);

    // A terminated device reopens at its next section.
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_TRUE(io->TerminateDevice());
    ASSERT_TRUE(io->IoLockStart());
    ASSERT_NE(io->Client(), nullptr);
    uint8_t header[5] = {};
    EXPECT_TRUE(io->Read(header, sizeof header, 0x0069));
    io->IoLockEnd();
}

TEST_F(RelayBackend, LockFilesCarryTheServiceNamesAndAreOpenToEveryUser)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    for (const RelayChannelInfo &c : kRelayChannels) {
        struct stat st {};
        ASSERT_EQ(lstat(c.lockFile, &st), 0) << c.lockFile;
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // Every user of the service locks it read-write, whatever the umask.
        EXPECT_EQ(st.st_mode & 0777, 0666u) << c.lockFile;
        EXPECT_EQ(st.st_uid, geteuid());
    }
}

// As root: areas and queues another user made or owns are refused, and a
// lock file that is a link; a lock file another user made is taken, and a
// queue the service of this user made the way the peer does (0644).
TEST_F(RelayBackend, OpeningRefusesObjectsOfAnotherUserButTheirLockFiles)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving objects to another user needs root";
    constexpr uid_t kOther = 65534;
    ZvDrvDeviceInformation *records = nullptr;
    uint32_t count = 0;
    ASSERT_TRUE(CPLIO::GetDeviceList(&records, &count));
    info = records[0];
    delete[] records;
    auto refused = [&](const char *what) {
        CPLIO io2;
        EXPECT_FALSE(io2.InitializeDevice(&info)) << what;
        EXPECT_EQ(io2.GetLastStatus(), -UVAR_SYSTEM_ERROR) << what;
        EXPECT_EQ(io2.Client(), nullptr) << what;
    };

    // An area of another user.
    const int fd = shm_open(RelayService::areaName(2).c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchown(fd, kOther, kOther), 0);
    refused("area");
    ASSERT_EQ(fchown(fd, geteuid(), getegid()), 0);
    close(fd);

    // A lock file another user's client made (and left): it is only
    // locked, so it serves; one that is a link does not.
    const char *lock = kRelayChannels[RELAY_BULK_OUT].lockFile;
    ASSERT_EQ(chown(lock, kOther, kOther), 0);
    {
        CPLIO io2;
        EXPECT_TRUE(io2.InitializeDevice(&info)) << "lock file of another user";
    }
    ASSERT_EQ(chown(lock, geteuid(), getegid()), 0);
    const std::string moved = home.dir() + "/lock";
    ASSERT_EQ(rename(lock, moved.c_str()), 0);
    ASSERT_EQ(symlink(moved.c_str(), lock), 0);
    refused("lock file that is a link");
    ASSERT_EQ(unlink(lock), 0);
    ASSERT_EQ(rename(moved.c_str(), lock), 0);

    // Queues: one of another user is refused and left to its owner; one the
    // service made with the peer's mode (rw-r--r--) is this user's.
    service.stop();
    const key_t key = ftok(home.keyFile().c_str(), kRelayRequestProject);
    const int q = msgget(key, IPC_CREAT | IPC_EXCL | 0644);
    ASSERT_GE(q, 0);
    {
        CPLClient client;
        EXPECT_TRUE(client.InitMsgQueue());
    }
    struct msqid_ds ds {};
    ASSERT_EQ(msgctl(q, IPC_STAT, &ds), 0); // not the client's to remove
    ds.msg_perm.uid = kOther;
    ASSERT_EQ(msgctl(q, IPC_SET, &ds), 0);
    {
        CPLClient client;
        EXPECT_FALSE(client.InitMsgQueue());
    }
    EXPECT_EQ(msgctl(q, IPC_STAT, &ds), 0);
    msgctl(q, IPC_RMID, nullptr);
}

TEST_F(RelayBackend, ServiceNotRunningFailsAndLeavesNoQueues)
{
    service.stop();
    ZvDrvDeviceInformation *records = nullptr;
    uint32_t count = 0;
    ASSERT_TRUE(CPLIO::GetDeviceList(&records, &count));
    info = records[0];
    delete[] records;
    {
        CPLIO io2;
        EXPECT_FALSE(io2.InitializeDevice(&info));
        EXPECT_EQ(io2.GetLastStatus(), -UVAR_SYSTEM_ERROR);
    }
    // The queues the client had to create are gone with it.
    for (int project : {kRelayRequestProject, kRelayReplyProject})
        EXPECT_LT(msgget(ftok(home.keyFile().c_str(), project), 0), 0) << project;
}

TEST(RelayWithoutHome, ListingAndOpeningFail)
{
    const char *old = std::getenv("HOME");
    const std::string saved = old ? old : "";
    unsetenv("HOME");
    ZvDrvDeviceInformation *records = nullptr;
    uint32_t count = 7;
    EXPECT_FALSE(CPLIO::GetDeviceList(&records, &count));
    EXPECT_EQ(count, 0u);
    ZvDrvDeviceInformation info{};
    info.dwInterfaceType = ZV_INTERFACE_VIRTUALUSB;
    CPLIO io;
    EXPECT_FALSE(io.InitializeDevice(&info));
    EXPECT_EQ(io.GetLastStatus(), -UVAR_SYSTEM_ERROR);
    if (old)
        setenv("HOME", saved.c_str(), 1);
}

TEST(RelayNames, TheServiceNamesOfEveryChannel)
{
    const struct {
        RelayChannel channel;
        const char *area;
        const char *lockFile;
    } cases[] = {
        {RELAY_CONTROL_IN, "/PeloServiceSHM_ControlIn", "/tmp/.PeloServicelockfile_ControlIn"},
        {RELAY_CONTROL_OUT, "/PeloServiceSHM_ControlOut", "/tmp/.PeloServicelockfile_ControlOut"},
        {RELAY_BULK_IN, "/PeloServiceSHM_BulkIn", "/tmp/.PeloServicelockfile_BulkIn"},
        {RELAY_BULK_OUT, "/PeloServiceSHM_BulkOut", "/tmp/.PeloServicelockfile_BulkOut"},
        {RELAY_INTERRUPT_IN, "/PeloServiceSHM_InterruptIn", "/tmp/.PeloServicelockfile_InterruptIn"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(RelaySharedMemoryName(c.channel), c.area);
        EXPECT_STREQ(kRelayChannels[c.channel].lockFile, c.lockFile);
        // The stand-in service uses the same names.
        EXPECT_EQ(RelayService::areaName(static_cast<int>(c.channel)), c.area);
        EXPECT_EQ(RelayService::lockFile(static_cast<int>(c.channel)), c.lockFile);
    }
}

TEST_F(RelayBackend, ClientRefusesOtherTransferTypes)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    CPLClient &client = const_cast<CPLClient &>(*io->Client());
    uint8_t data[8] = {};
    for (PLMSGTYPE type : {PL_MSG_INTERRUPT_IN, PL_MSG_BULK_IN_REPLY, static_cast<PLMSGTYPE>(0)})
        EXPECT_FALSE(client.Io(type, data, sizeof data)) << type;
    // A command block longer than the control-out area is not sent.
    uint8_t longBlock[65] = {};
    EXPECT_FALSE(client.Io(PL_MSG_CONTROL_OUT, longBlock, sizeof longBlock));
    EXPECT_TRUE(service.requests().empty());
}
