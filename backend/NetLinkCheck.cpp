// NetLinkCheck.cpp - one connection to a network scanner to learn why it
// cannot be opened.
#include "NetLinkCheck.h"

#include "Debug.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <sane/sane.h>

namespace mrz {

namespace {

// Closes the descriptor on every path.
struct Socket {
    // Negative means no descriptor is held, so the destructor has nothing to close when socket()
    // fails.
    int fd = -1;
    ~Socket()
    {
        if (fd >= 0)
            close(fd);
    }
};

// True means only that poll reported something, which includes an error or a hang-up; the caller
// must still ask the socket what happened. False covers both a timeout and a failed poll.
bool waitFor(int fd, short events, int seconds)
{
    pollfd p{fd, events, 0};
    int r;
    do {
        // poll takes milliseconds, so 3 seconds become 3000. A signal restarts the wait with the
        // full time.
        r = poll(&p, 1, seconds * 1000);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

// Case is ignored. "busy" and "BUSY_1" give Busy, but "BUSYX" matches nothing and counts as
// Answering, like any other unlisted text.
LinkVerdict judgeGreeting(const std::string &text)
{
    if (strcasecmp(text.c_str(), "BUSY") == 0 || strncasecmp(text.c_str(), "BUSY_", 5) == 0)
        return LinkVerdict::Busy;
    if (strcasecmp(text.c_str(), "HAVEREALDEVICEPLUGIN") == 0)
        return LinkVerdict::UsbPlugged;
    if (strcasecmp(text.c_str(), "NODEVICE") == 0)
        return LinkVerdict::NoDevice;
    return LinkVerdict::Answering;
}

LinkVerdict connectAndListen(const std::string &address, uint32_t port, int seconds, const char *where)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    // The range is tested on the full 32-bit port, because the cast above would turn 65537 into 1.
    if (port == 0 || port > 65535 || inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1)
        return LinkVerdict::Unknown;
    Socket s;
    // Non-blocking, so that connect returns at once and waitFor sets the time limit instead of the
    // system.
    s.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s.fd < 0)
        return LinkVerdict::Unknown;
    int error = 0;
    if (connect(s.fd, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            if (!waitFor(s.fd, POLLOUT, seconds)) {
                DBG(1, "network scanner %s: no answer for %d s\n", where, seconds);
                return LinkVerdict::Silent;
            }
            // A socket also turns writable when its connection fails. SO_ERROR replaces
            // EINPROGRESS with the real outcome, 0 meaning connected, so the tests below serve
            // immediate and delayed failures alike.
            socklen_t length = sizeof error;
            if (getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
        }
    }
    if (error == ECONNREFUSED) {
        DBG(1, "network scanner %s: connection refused (switched off, or not at this address)\n", where);
        return LinkVerdict::Refused;
    }
    if (error == EHOSTUNREACH || error == ENETUNREACH || error == ETIMEDOUT) {
        DBG(1, "network scanner %s: unreachable (%s)\n", where, std::strerror(error));
        return LinkVerdict::Unreachable;
    }
    if (error != 0) {
        DBG(1, "network scanner %s: %s\n", where, std::strerror(error));
        return LinkVerdict::Unknown;
    }
    // The greeting gets its own full allowance, so with 3 seconds the whole check can wait about
    // 6.
    if (!waitFor(s.fd, POLLIN, seconds)) {
        DBG(1, "network scanner %s: no answer for %d s\n", where, seconds);
        return LinkVerdict::Silent;
    }
    char greeting[128] = {};
    const ssize_t got = recv(s.fd, greeting, sizeof greeting - 1, 0);
    if (got <= 0) {
        DBG(1, "network scanner %s: the connection closed without a greeting\n", where);
        return LinkVerdict::Unknown;
    }
    // The text ends at the first zero byte or after the bytes received, so zero padding does not
    // spoil the whole-word comparisons.
    const std::string text(greeting, strnlen(greeting, static_cast<size_t>(got)));
    const LinkVerdict verdict = judgeGreeting(text);
    switch (verdict) {
    case LinkVerdict::Busy: DBG(1, "network scanner %s: in use by another host\n", where); break;
    case LinkVerdict::UsbPlugged: DBG(1, "network scanner %s: in use over USB by its host\n", where); break;
    case LinkVerdict::NoDevice: DBG(1, "network scanner %s: no scanner behind the address\n", where); break;
    default: break;
    }
    return verdict;
}

} // namespace

LinkVerdict CheckNetworkScanner(const std::string &address, uint32_t port, int seconds)
{
    const std::string where = address + ":" + std::to_string(port);
    return connectAndListen(address, port, seconds, where.c_str());
}

// Answering and Unknown say nothing about why the open failed, so the caller's own status stands.
int LinkStatus(LinkVerdict verdict, int fallback)
{
    switch (verdict) {
    case LinkVerdict::Busy:
    case LinkVerdict::UsbPlugged: return SANE_STATUS_DEVICE_BUSY;
    case LinkVerdict::Refused:
    case LinkVerdict::Unreachable:
    case LinkVerdict::Silent:
    case LinkVerdict::NoDevice: return SANE_STATUS_IO_ERROR;
    default: return fallback;
    }
}

} // namespace mrz
