// ScriptedScanner.h - a stand-in scanner on a free loopback port for the
// probe tests.
//
// The probe blocks its thread while it waits, so the peer runs in a child
// process: it accepts connections one after another, sends each the
// scripted chunks (with a pause before each), then holds the connection
// until the tool closes it, or hangs up at once. Every accepted connection
// is counted through a pipe. The destructor stops the child by its process
// id.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace netdevtool::test {

struct Chunk {
    QByteArray bytes;
    int pauseMs = 0; // before the bytes are sent
};

// What the scanner does once its script is sent.
enum class AfterScript {
    Hold,   // keeps the connection open until the tool closes it
    HangUp, // closes the connection
};

class ScriptedScanner {
public:
    // Sends the whole reply at once.
    explicit ScriptedScanner(const QByteArray &reply) : ScriptedScanner(std::vector<Chunk>{{reply, 0}}) {}

    explicit ScriptedScanner(const std::vector<Chunk> &script = {}, AfterScript after = AfterScript::Hold)
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        int counter[2] = {-1, -1};
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(listener, 8) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
            ::pipe2(counter, O_CLOEXEC) != 0) {
            if (listener >= 0)
                ::close(listener);
            return;
        }
        // SIGTERM stays blocked until the child has dropped the test
        // framework's handler, so an early stop cannot run it there.
        sigset_t term, old;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        ::sigprocmask(SIG_BLOCK, &term, &old);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::signal(SIGTERM, SIG_DFL);
            ::sigprocmask(SIG_SETMASK, &old, nullptr);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::close(counter[0]);
            serve(listener, counter[1], script, after);
        }
        ::sigprocmask(SIG_SETMASK, &old, nullptr);
        ::close(listener);
        ::close(counter[1]);
        m_counter = counter[0];
        // The child says it is waiting in accept() before the test goes on,
        // so a probe's short reply wait does not include its start-up. A
        // child that died closes the pipe instead.
        char byte = 0;
        if (m_pid > 0 && ::read(m_counter, &byte, 1) != 1) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        ::fcntl(m_counter, F_SETFL, O_NONBLOCK);
        if (m_pid > 0)
            m_port = ntohs(address.sin_port);
    }

    ~ScriptedScanner()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        if (m_counter >= 0)
            ::close(m_counter);
    }

    ScriptedScanner(const ScriptedScanner &) = delete;
    ScriptedScanner &operator=(const ScriptedScanner &) = delete;

    uint16_t port() const { return m_port; }

    // Connections accepted so far.
    int connections()
    {
        char buffer[64];
        ssize_t n;
        while ((n = ::read(m_counter, buffer, sizeof buffer)) > 0)
            m_connections += static_cast<int>(n);
        return m_connections;
    }

private:
    [[noreturn]] static void serve(int listener, int counter, const std::vector<Chunk> &script, AfterScript after)
    {
        (void)!::write(counter, "r", 1); // ready
        for (;;) {
            const int peer = ::accept(listener, nullptr, nullptr);
            if (peer < 0)
                ::_exit(0);
            (void)!::write(counter, "+", 1);
            for (const Chunk &c : script) {
                if (c.pauseMs > 0)
                    ::usleep(static_cast<useconds_t>(c.pauseMs) * 1000);
                if (::send(peer, c.bytes.constData(), static_cast<size_t>(c.bytes.size()), MSG_NOSIGNAL) < 0)
                    break;
            }
            // Until the tool closes its end: a hold the tool's own waits end.
            char sink[256];
            while (after == AfterScript::Hold && ::read(peer, sink, sizeof sink) > 0) {
            }
            ::close(peer);
        }
    }

    pid_t m_pid = -1;
    int m_counter = -1;
    int m_connections = 0;
    uint16_t m_port = 0;
};

// A loopback port where nothing listens: bound, then released.
inline uint16_t closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

// The 27 bytes of a scanner's identity: the text, zero-padded.
inline QByteArray identityReply(const QByteArray &text)
{
    QByteArray reply = text.left(27);
    reply.append(27 - reply.size(), '\0');
    return reply;
}

} // namespace netdevtool::test
