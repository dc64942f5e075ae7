// The direct network link's client against a small loopback peer: greeting
// check, header framing, bulk splitting, and the broken-link rules.
#include "io/PLClientDirectLink.h"
#include "io/tests/LoopbackPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <vector>

using namespace zvlld;
using zvlld::test::LoopbackPeer;
using zvlld::test::PeerSocket;

namespace {

constexpr uint16_t kVid = 0x3A5D;
constexpr uint16_t kPid = 0x0101;
constexpr const char *kSerial = "HR0012345";

// Short waits keep failing reads quick; they bound the test, they are not
// what it checks.
constexpr LinkWaitBudget kTestBudget{200, 2, false};

std::string goodGreeting() { return "3A5D&0101&HR0012345"; }

bool connectTo(CPLClient_DIRECTLINK &client, const LoopbackPeer &peer, const char *serial = kSerial)
{
    return client.Connect("127.0.0.1", peer.port(), kVid, kPid, serial, 3);
}

} // namespace

TEST(LinkGreeting, JudgesEveryGreetingForm)
{
    struct Case {
        const char *text;
        const char *serial;
        GreetingVerdict verdict;
    };
    const Case cases[] = {
        {"3A5D&0101&HR0012345", kSerial, GreetingVerdict::Match},
        {"3a5d&101&hr0012345", kSerial, GreetingVerdict::Match}, // case of digits and serial
        {"0x3A5D&0x0101&HR0012345", kSerial, GreetingVerdict::Match},
        {"3A5D&0101&HR0012345\r\n", kSerial, GreetingVerdict::Match}, // serial ends at white space
        {"3A5D&0102&HR0012345", kSerial, GreetingVerdict::Mismatch},
        {"3A5E&0101&HR0012345", kSerial, GreetingVerdict::Mismatch},
        {"3A5D&0101&HR0099999", kSerial, GreetingVerdict::Mismatch},
        {"3A5D&0101&", kSerial, GreetingVerdict::Mismatch},
        {"3A5D&0101&HR00\x01"
         "12345",
         kSerial, GreetingVerdict::Mismatch},
        {"3A5D&zz&HR0012345", kSerial, GreetingVerdict::Mismatch},
        {"hello", kSerial, GreetingVerdict::Mismatch},
        {"BUSY", kSerial, GreetingVerdict::Busy},
        {"busy", kSerial, GreetingVerdict::Busy},
        {"Busy_10.0.0.7", kSerial, GreetingVerdict::Busy},
        {"BUSYX", kSerial, GreetingVerdict::Mismatch},
        {"NODEVICE", kSerial, GreetingVerdict::NoDevice},
        {"nodevice", kSerial, GreetingVerdict::NoDevice},
        {"HAVEREALDEVICEPLUGIN", kSerial, GreetingVerdict::UsbPlugged},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(JudgeGreeting(c.text, kVid, kPid, c.serial), c.verdict);
    }
}

TEST(LinkClient, ConnectsWhenTheGreetingMatchesEvenWhenSplit)
{
    // The second part goes out once the client has read the first: two
    // reads, whatever the pace.
    std::atomic<bool> split{false};
    LoopbackPeer peer([&](PeerSocket &s) {
        s.sendText("3A5D&01", false);
        split = s.waitUntilClientHasRead();
        s.sendText("01&hr0012345", true);
        s.waitClosed();
    });
    {
        CPLClient_DIRECTLINK client(kTestBudget);
        EXPECT_TRUE(connectTo(client, peer));
        EXPECT_TRUE(client.IsConnected());
        EXPECT_EQ(client.GetLastStatus(), 0);
    } // the client closes; the peer ends
    peer.join();
    EXPECT_TRUE(split);
}

TEST(LinkClient, RefusingGreetingsFailWithTheirStatus)
{
    struct Case {
        const char *greeting;
        int32_t status;
    };
    const Case cases[] = {
        {"BUSY", PL_CONNECT_BUSY},
        {"NODEVICE", PL_CONNECT_NODEVICE},
        {"HAVEREALDEVICEPLUGIN", PL_CONNECT_USB_PLUGGED},
        {"3A5D&0101&OTHER", PL_CONNECT_FAILED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.greeting);
        const std::string text = c.greeting;
        LoopbackPeer peer([text](PeerSocket &s) {
            s.sendText(text, false); // no NUL: the peer closing ends the greeting
        });
        CPLClient_DIRECTLINK client(kTestBudget);
        EXPECT_FALSE(connectTo(client, peer));
        EXPECT_FALSE(client.IsConnected());
        EXPECT_EQ(client.GetLastStatus(), c.status);
    }
}

TEST(LinkClient, NoPeerOrBadAddressFails)
{
    CPLClient_DIRECTLINK client(kTestBudget);
    EXPECT_FALSE(client.Connect("not-an-address", 5549, kVid, kPid, kSerial, 3));
    EXPECT_EQ(client.GetLastStatus(), PL_CONNECT_FAILED);

    // A port nobody listens on: refused at once.
    uint16_t closedPort = 0;
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        closedPort = ntohs(a.sin_port);
        ::close(fd);
    }
    EXPECT_FALSE(client.Connect("127.0.0.1", closedPort, kVid, kPid, kSerial, 3));
    EXPECT_EQ(client.GetLastStatus(), PL_CONNECT_FAILED);
}

TEST(LinkClient, ControlAndBulkTransfersAreFramedAsPrescribed)
{
    std::vector<usbip_header> seen;
    std::vector<uint8_t> commandBytes(12), outBytes(5);
    LoopbackPeer peer([&](PeerSocket &s) {
        s.sendText(goodGreeting(), true);
        usbip_header h;
        // control: header, then the 12 command bytes, then the reply
        ASSERT_TRUE(s.recvHeader(&h));
        seen.push_back(h);
        ASSERT_TRUE(s.recvAll(commandBytes.data(), 12));
        s.sendReply(h, 12);
        // bulk out
        ASSERT_TRUE(s.recvHeader(&h));
        seen.push_back(h);
        ASSERT_TRUE(s.recvAll(outBytes.data(), 5));
        s.sendReply(h, 5);
        // bulk in: reply header, then the data
        ASSERT_TRUE(s.recvHeader(&h));
        seen.push_back(h);
        s.sendReply(h, 3);
        const uint8_t status[3] = {0x12, 0x34, 0x00};
        s.sendAll(status, 3);
        s.waitClosed();
    });
    uint8_t command[12] = {0xE2, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 5, 0};
    uint8_t out[5] = {1, 2, 3, 4, 5};
    {
        CPLClient_DIRECTLINK client(kTestBudget);
        ASSERT_TRUE(connectTo(client, peer));
        client.SetEndpointAddress(2, 1, 3);
        EXPECT_TRUE(client.Io(PLIO_CONTROL, command, 12));
        EXPECT_TRUE(client.Io(PLIO_BULK_OUT, out, 5));
        uint8_t status[3] = {};
        EXPECT_TRUE(client.Io(PLIO_BULK_IN, status, 3));
        EXPECT_EQ(status[0], 0x12);
        EXPECT_EQ(status[1], 0x34);
        // Interrupt in transfers nothing.
        uint8_t none[8] = {};
        EXPECT_TRUE(client.Io(PLIO_INTERRUPT_IN, none, 8));
    } // the client closes; the peer ends
    peer.join();

    ASSERT_EQ(seen.size(), 3u);
    const uint8_t setup[8] = {0x40, 0x04, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00};
    struct Expect {
        uint32_t direction, ep;
        uint16_t kind;
        uint32_t length;
    };
    const Expect expect[] = {{0, 0, 0x0017, 12}, {0, 1, 0x0009, 5}, {1, 2, 0x0009, 3}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].command, 1u);
        EXPECT_EQ(seen[i].seqnum, i + 1);
        EXPECT_EQ(seen[i].devid, 1u);
        EXPECT_EQ(seen[i].direction, expect[i].direction);
        EXPECT_EQ(seen[i].ep, expect[i].ep);
        EXPECT_EQ(seen[i].kind, expect[i].kind);
        EXPECT_EQ(seen[i].kindPad, 0);
        EXPECT_EQ(seen[i].flagsOrStatus, 2u);
        EXPECT_EQ(seen[i].length, expect[i].length);
        EXPECT_EQ(seen[i].start_frame, 0u);
        EXPECT_EQ(seen[i].number_of_packets, 0u);
        EXPECT_EQ(seen[i].intervalOrErrors, 0u);
        EXPECT_EQ(0, std::memcmp(seen[i].setup, setup, 8));
    }
    EXPECT_EQ(commandBytes, std::vector<uint8_t>(command, command + 12));
    EXPECT_EQ(outBytes, std::vector<uint8_t>(out, out + 5));
}

TEST(LinkClient, LargeBulkInReadsAreSplitAtTheBulkMaximum)
{
    constexpr uint32_t kTotal = 300000;
    std::vector<uint32_t> requested;
    LoopbackPeer peer([&](PeerSocket &s) {
        s.sendText(goodGreeting(), true);
        uint32_t sent = 0;
        while (sent < kTotal) {
            usbip_header h;
            if (!s.recvHeader(&h))
                return;
            requested.push_back(h.length);
            s.sendReply(h, h.length);
            std::vector<uint8_t> data(h.length);
            for (uint32_t i = 0; i < h.length; ++i)
                data[i] = static_cast<uint8_t>((sent + i) * 7);
            s.sendAll(data.data(), data.size());
            sent += h.length;
        }
        s.waitClosed();
    });
    std::vector<uint8_t> buffer(kTotal);
    {
        CPLClient_DIRECTLINK client(kTestBudget);
        ASSERT_TRUE(connectTo(client, peer));
        client.SetBulkMaxTransfer(131072);
        ASSERT_TRUE(client.Io(PLIO_BULK_IN, buffer.data(), kTotal));
    }
    peer.join();
    EXPECT_EQ(requested, (std::vector<uint32_t>{131072, 131072, kTotal - 262144}));
    for (uint32_t i = 0; i < kTotal; i += 4099)
        ASSERT_EQ(buffer[i], static_cast<uint8_t>(i * 7)) << i;
}

TEST(LinkClient, ReplyHeaderMismatchBreaksTheLink)
{
    enum class Fault {
        Seqnum,
        Command,
        ActualLength,
        ClosedMidData,
        Silent
    };
    const Fault faults[] = {Fault::Seqnum, Fault::Command, Fault::ActualLength, Fault::ClosedMidData, Fault::Silent};
    for (Fault fault : faults) {
        SCOPED_TRACE(static_cast<int>(fault));
        LoopbackPeer peer([fault](PeerSocket &s) {
            s.sendText(goodGreeting(), true);
            usbip_header h;
            if (!s.recvHeader(&h))
                return;
            switch (fault) {
            case Fault::Seqnum: s.sendReply(h, h.length, 1); break;
            case Fault::Command: s.sendReply(h, h.length, 0, 4); break;
            case Fault::ActualLength: s.sendReply(h, h.length - 1); break;
            case Fault::ClosedMidData:
                s.sendReply(h, h.length);
                s.sendAll("abc", 3);
                return; // closes with 5 bytes missing
            case Fault::Silent: break;
            }
            s.sendAll(std::string(8, 'x').data(), 8);
            s.waitClosed();
        });
        CPLClient_DIRECTLINK client(kTestBudget);
        ASSERT_TRUE(connectTo(client, peer));
        uint8_t data[8] = {};
        EXPECT_FALSE(client.Io(PLIO_BULK_IN, data, 8));
        EXPECT_FALSE(client.IsConnected());
        // Once broken, nothing more goes out.
        EXPECT_FALSE(client.Io(PLIO_BULK_IN, data, 8));
    }
}

// A reply that comes after the build budget has run out still arrives with
// an I/O time-out set. The reply goes out only once a client on the build
// budget alone, which started its wait later, has given up on a peer that
// never answers: the first client provably waited past the budget.
TEST(LinkClient, NonZeroIoTimeoutReplacesTheBuildBudget)
{
    std::promise<void> asked, budgetRunOut;
    std::shared_future<void> runOut = budgetRunOut.get_future().share();
    LoopbackPeer peer([&](PeerSocket &s) {
        s.sendText(goodGreeting(), true);
        usbip_header h;
        if (!s.recvHeader(&h))
            return;
        asked.set_value();
        if (runOut.wait_for(std::chrono::minutes(10)) != std::future_status::ready)
            return;
        s.sendReply(h, 3);
        s.sendAll("\x12\x34\x00", 3);
        s.waitClosed();
    });
    LoopbackPeer silent([](PeerSocket &s) {
        s.sendText(goodGreeting(), true);
        usbip_header h;
        if (s.recvHeader(&h))
            s.waitClosed();
    });
    // The build budget alone would give up after a few milliseconds; the
    // I/O time-out (ten minutes) only guards against a hang.
    const LinkWaitBudget build{10, 1, true};
    CPLClient_DIRECTLINK client(build), onTheBudget(build);
    ASSERT_TRUE(connectTo(client, peer));
    ASSERT_TRUE(connectTo(onTheBudget, silent));
    client.SetIOTimeout(600);
    uint8_t status[3] = {};
    auto read = std::async(std::launch::async, [&] { return client.Io(PLIO_BULK_IN, status, 3); });
    ASSERT_EQ(asked.get_future().wait_for(std::chrono::minutes(10)), std::future_status::ready);
    uint8_t none[3] = {};
    EXPECT_FALSE(onTheBudget.Io(PLIO_BULK_IN, none, 3));
    budgetRunOut.set_value();
    EXPECT_TRUE(read.get());
    EXPECT_EQ(status[1], 0x34);
}

// A disconnect half-closes the line and pauses until the scanner has closed
// its side, for a second at most: a scanner that closes at once ends the
// pause at once; one that keeps the line open gets the whole second.
TEST(LinkClient, ADisconnectPausesUntilTheScannerHasClosedItsSide)
{
    struct Case {
        const char *name;
        bool peerCloses;
    };
    for (const Case c : {Case{"closes", true}, Case{"keeps_the_line", false}}) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> sawEndOfData{false};
        std::promise<void> disconnected;
        std::future<void> done = disconnected.get_future();
        LoopbackPeer peer([&](PeerSocket &s) {
            s.sendText(goodGreeting(), true);
            sawEndOfData = s.waitClosed();
            // Holding the line until the client is done (ten minutes only
            // guard against a disconnect that never returns).
            if (!c.peerCloses)
                done.wait_for(std::chrono::minutes(10));
        });
        CPLClient_DIRECTLINK client(kTestBudget);
        ASSERT_TRUE(connectTo(client, peer));
        // A scanner that closes ends the pause however long it may last;
        // one that keeps the line gets the whole second.
        if (c.peerCloses)
            client.SetDisconnectPause(std::chrono::minutes(10));
        const auto before = std::chrono::steady_clock::now();
        const CPLClient_DIRECTLINK::DisconnectEnd end = client.Disconnect();
        const auto paused = std::chrono::steady_clock::now() - before;
        disconnected.set_value();
        peer.join();
        EXPECT_FALSE(client.IsConnected());
        // The scanner saw the end of the host's data while the line was open.
        EXPECT_TRUE(sawEndOfData);
        // Which event ended the pause, not how soon.
        if (c.peerCloses) {
            EXPECT_EQ(end, CPLClient_DIRECTLINK::DisconnectEnd::ScannerClosed);
        } else {
            EXPECT_EQ(end, CPLClient_DIRECTLINK::DisconnectEnd::PauseOver);
            EXPECT_GE(paused, std::chrono::milliseconds(1000));
        }
    }
}

// A client that never connected has no line to pause for.
TEST(LinkClient, ADisconnectWithoutALineReturnsAtOnce)
{
    CPLClient_DIRECTLINK client(kTestBudget);
    EXPECT_EQ(client.Disconnect(), CPLClient_DIRECTLINK::DisconnectEnd::NoLine);
    EXPECT_FALSE(client.IsConnected());
}

TEST(LinkBudget, EachBuildHasItsWaitBudget)
{
    const LinkWaitBudget heron = LinkWaitBudgetOf(ProductLine::Heron);
    EXPECT_EQ(heron.waitMs, 5000u);
    EXPECT_EQ(heron.maxTimeouts, 7u);
    EXPECT_TRUE(heron.shared);
    const LinkWaitBudget dyn = LinkWaitBudgetOf(ProductLine::WrenDynamicRes);
    EXPECT_EQ(dyn.waitMs, 5000u);
    EXPECT_EQ(dyn.maxTimeouts, 7u);
    EXPECT_FALSE(dyn.shared);
    const LinkWaitBudget wren = LinkWaitBudgetOf(ProductLine::Wren300x300);
    EXPECT_EQ(wren.waitMs, 30000u);
    EXPECT_EQ(wren.maxTimeouts, 1u);
    // The job's "no limit" saturates instead of wrapping.
    EXPECT_EQ(LinkWaitBudget::SingleWait(0xFFFFFFFFu).waitMs, 0xFFFFFFFFu);
    EXPECT_EQ(LinkWaitBudget::SingleWait(180).waitMs, 180000u);
}
