// LoopbackPeer.h - a small TCP peer on 127.0.0.1 for the link tests.
//
// It listens on an ephemeral port and runs one script on the first
// connection it accepts, on its own thread; the script talks to the
// connected socket through the helpers below. The destructor joins it.
#pragma once

#include "io/UsbIpHeader.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace zvlld::test {

// Ten minutes: the peer's waits for the client only guard against a hang.
constexpr int kPeerHangGuardMs = 10 * 60 * 1000;

class PeerSocket {
public:
    explicit PeerSocket(int fd) : m_fd(fd) {}

    bool sendAll(const void *data, size_t length)
    {
        const auto *p = static_cast<const uint8_t *>(data);
        while (length > 0) {
            const ssize_t n = ::send(m_fd, p, length, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            p += n;
            length -= static_cast<size_t>(n);
        }
        return true;
    }
    bool sendText(const std::string &text, bool withNul)
    {
        return sendAll(text.data(), text.size() + (withNul ? 1 : 0));
    }
    // Reads exactly length bytes; false when the client closed first.
    bool recvAll(void *data, size_t length)
    {
        auto *p = static_cast<uint8_t *>(data);
        while (length > 0) {
            const ssize_t n = ::recv(m_fd, p, length, 0);
            if (n <= 0)
                return false;
            p += n;
            length -= static_cast<size_t>(n);
        }
        return true;
    }
    bool recvHeader(usbip_header *h)
    {
        uint8_t wire[kUsbIpHeaderSize];
        if (!recvAll(wire, sizeof wire))
            return false;
        *h = UnpackUsbIpHeader(wire);
        return true;
    }
    // A reply header to a request, with the given actual length.
    bool sendReply(const usbip_header &request, uint32_t actualLength, uint32_t seqnumDelta = 0,
                   uint32_t command = USBIP_RET_SUBMIT)
    {
        usbip_header r = request;
        r.command = command;
        r.seqnum = request.seqnum + seqnumDelta;
        r.flagsOrStatus = 0;
        r.length = actualLength;
        const auto wire = PackUsbIpHeader(r);
        return sendAll(wire.data(), wire.size());
    }
    // Waits until the client closes the connection (false: the hang guard
    // ran out first).
    bool waitClosed()
    {
        uint8_t byte;
        pollfd p{m_fd, POLLIN, 0};
        while (::poll(&p, 1, kPeerHangGuardMs) > 0) {
            if (::recv(m_fd, &byte, 1, 0) <= 0)
                return true;
        }
        return false;
    }
    // Waits until the client has read every byte sent so far: they have
    // reached its socket (none left unacknowledged here) and none waits
    // there unread. What is sent next then reaches the client in a read
    // of its own. False when the client's socket is not in this process
    // or the hang guard ran out.
    bool waitUntilClientHasRead()
    {
        const int client = clientEnd();
        const auto guard = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerHangGuardMs);
        while (client >= 0 && std::chrono::steady_clock::now() < guard) {
            int unacknowledged = 0, unread = 0;
            if (::ioctl(m_fd, SIOCOUTQ, &unacknowledged) != 0 || ::ioctl(client, FIONREAD, &unread) != 0)
                return false;
            if (unacknowledged == 0 && unread == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    int fd() const { return m_fd; }

private:
    // The descriptor of this process whose socket is this connection's
    // other end, or -1.
    int clientEnd() const
    {
        sockaddr_in mine{}, theirs{};
        socklen_t len = sizeof mine;
        if (::getsockname(m_fd, reinterpret_cast<sockaddr *>(&mine), &len) != 0)
            return -1;
        len = sizeof theirs;
        if (::getpeername(m_fd, reinterpret_cast<sockaddr *>(&theirs), &len) != 0)
            return -1;
        std::error_code error;
        for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
            const int fd = std::atoi(entry.path().filename().c_str());
            sockaddr_in local{}, remote{};
            len = sizeof local;
            if (fd == m_fd || ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &len) != 0 ||
                local.sin_family != AF_INET)
                continue;
            len = sizeof remote;
            if (::getpeername(fd, reinterpret_cast<sockaddr *>(&remote), &len) == 0 &&
                local.sin_port == theirs.sin_port && local.sin_addr.s_addr == theirs.sin_addr.s_addr &&
                remote.sin_port == mine.sin_port)
                return fd;
        }
        return -1;
    }

    int m_fd;
};

class LoopbackPeer {
public:
    using Script = std::function<void(PeerSocket &)>;

    explicit LoopbackPeer(Script script)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(m_listen, 4);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this, script = std::move(script)] {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, kPeerHangGuardMs) <= 0)
                return;
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                return;
            PeerSocket s(fd);
            script(s);
            ::close(fd);
        });
    }
    ~LoopbackPeer()
    {
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listen);
    }
    uint16_t port() const { return m_port; }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    int m_listen = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
};

} // namespace zvlld::test
