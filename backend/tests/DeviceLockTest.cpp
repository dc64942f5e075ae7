// One client per scanner: the host-wide lock, and the verdicts of the
// network link check against sockets of this test.
#include "DeviceLock.h"
#include "NetLinkCheck.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include <sane/sane.h>

using namespace mrz;

namespace {

// A name no other test run shares.
std::string uniqueName(const char *what)
{
    return DeviceLockName(0x3A5D, 0x0101, std::string(what) + std::to_string(getpid()), "", "");
}

} // namespace

TEST(DeviceLock, OneHolderAtATimeAcrossProcesses)
{
    const std::string name = uniqueName("lock");
    DeviceLock first;
    ASSERT_EQ(DeviceLock::Result::Taken, first.Take(name));
    EXPECT_TRUE(first.Held());
    // Another process is refused while the first holds the name.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        DeviceLock second;
        _exit(second.Take(name) == DeviceLock::Result::Busy ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Another scanner is not held; the name is free again once released.
    DeviceLock other;
    EXPECT_EQ(DeviceLock::Result::Taken, other.Take(uniqueName("other")));
    first.Release();
    EXPECT_FALSE(first.Held());
    DeviceLock again;
    EXPECT_EQ(DeviceLock::Result::Taken, again.Take(name));
}

TEST(DeviceLock, NamesCarryTheIdentityAndFitTheSocket)
{
    EXPECT_EQ("merrow_rz_series/3A5D:0101:EMU00001", DeviceLockName(0x3A5D, 0x0101, "EMU00001", "x", ""));
    // Without a serial number the device name stands in.
    EXPECT_EQ("merrow_rz_series/3A5D:0101:libusb:001:004", DeviceLockName(0x3A5D, 0x0101, "", "libusb:001:004", ""));
    // A network scanner is also where it listens.
    EXPECT_EQ("merrow_rz_series/3A5D:0101:EMU00001@127.0.0.1:5549",
              DeviceLockName(0x3A5D, 0x0101, "EMU00001", "x", "127.0.0.1:5549"));
    EXPECT_EQ(100u, DeviceLockName(0x13A5D, 0x0101, std::string(300, 'S'), "", "").size());
}

namespace {

// A listening socket on a free loopback port; `greeting` is sent to each
// connection when not empty, else the connection is held in silence.
struct Peer {
    int fd = -1;
    uint32_t port = 0;
    explicit Peer(bool listening)
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        if (listening)
            listen(fd, 4);
    }
    ~Peer() { close(fd); }
};

} // namespace

TEST(NetLinkCheck, VerdictsAndTheirStatuses)
{
    // Nothing listens: switched off.
    {
        Peer closed(false);
        EXPECT_EQ(LinkVerdict::Refused, CheckNetworkScanner("127.0.0.1", closed.port, 1));
    }
    // Connects but never greets.
    Peer silent(true);
    EXPECT_EQ(LinkVerdict::Silent, CheckNetworkScanner("127.0.0.1", silent.port, 1));
    // Greetings, letters in any case.
    const struct {
        const char *greeting;
        LinkVerdict verdict;
    } greetings[] = {{"BUSY", LinkVerdict::Busy},
                     {"busy_other", LinkVerdict::Busy},
                     {"HAVEREALDEVICEPLUGIN", LinkVerdict::UsbPlugged},
                     {"NODEVICE", LinkVerdict::NoDevice},
                     {"3A5D&0101&EMU00001", LinkVerdict::Answering}};
    for (const auto &g : greetings) {
        Peer peer(true);
        std::thread greeter([&] {
            const int c = accept(peer.fd, nullptr, nullptr);
            char text[27] = {};
            std::strncpy(text, g.greeting, sizeof text - 1);
            (void)!write(c, text, sizeof text);
            close(c);
        });
        EXPECT_EQ(g.verdict, CheckNetworkScanner("127.0.0.1", peer.port, 2)) << g.greeting;
        greeter.join();
    }
    EXPECT_EQ(LinkVerdict::Unknown, CheckNetworkScanner("not an address", 5549, 1));
    EXPECT_EQ(LinkVerdict::Unknown, CheckNetworkScanner("127.0.0.1", 0, 1));

    EXPECT_EQ(SANE_STATUS_DEVICE_BUSY, LinkStatus(LinkVerdict::Busy, SANE_STATUS_INVAL));
    EXPECT_EQ(SANE_STATUS_DEVICE_BUSY, LinkStatus(LinkVerdict::UsbPlugged, SANE_STATUS_INVAL));
    for (LinkVerdict v : {LinkVerdict::Refused, LinkVerdict::Unreachable, LinkVerdict::Silent, LinkVerdict::NoDevice})
        EXPECT_EQ(SANE_STATUS_IO_ERROR, LinkStatus(v, SANE_STATUS_INVAL));
    for (LinkVerdict v : {LinkVerdict::Answering, LinkVerdict::Unknown})
        EXPECT_EQ(SANE_STATUS_INVAL, LinkStatus(v, SANE_STATUS_INVAL));
}
