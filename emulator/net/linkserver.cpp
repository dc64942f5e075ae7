// linkserver.cpp - TCP front end of the emulated scanner.
#include "linkserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "../core/byteorder.h"
#include "../core/records.h"

namespace mrz::emu {
namespace {

// A request's body must follow its header within this time.
constexpr int kBodyTimeoutMs = 30000;
// Out-data larger than this closes the connection.
constexpr uint32_t kMaxOutData = 64u << 20;
// Reply status of a refused transfer (-EPIPE, a stall).
constexpr uint32_t kStatusStall = static_cast<uint32_t>(-32);
// A held answer looks at the control file this often for a release.
constexpr long long kHoldSliceMs = 20;

// Serves one scanner host at a time over loopback TCP, in a single loop that polls a wake-up pipe,
// the listener and the current session. A new host is greeted by acceptHost(); after that each
// readable event leads to one serveRequest(), which reads a header and any body, asks the
// DeviceCore for an answer and sends the reply. A false result from there means the session must
// be closed. Waits inside an answer block this loop, so hold() itself watches the pipe and the
// listener. The constructor makes the pipe, and listen() must succeed before run().
void closeFd(int *fd)
{
    if (*fd >= 0)
        ::close(*fd);
    *fd = -1;
}

} // namespace

// Builds the identity first and lets the fault replace or cut it. A null `fault` maps to Sense,
// which has no case in the switch and so gives the normal greeting, for example
// "3A5D&0101&EMU00001" padded with zeros.
std::vector<uint8_t> greetingFor(const DeviceConfig &config, const FaultRule *fault)
{
    const FaultKind kind = fault ? fault->kind : FaultKind::Sense;
    char identity[kGreetingLength + 1] = {};
    std::snprintf(identity, sizeof identity, "%04X&%04X&%s", config.vendorId, config.productId,
                  kind == FaultKind::GreetOther ? "OTHER0001" : config.serial.c_str());
    std::string text = identity;
    switch (kind) {
    case FaultKind::GreetBusy: text = "BUSY"; break;
    case FaultKind::GreetNoDevice: text = "NODEVICE"; break;
    case FaultKind::GreetUsb: text = "HAVEREALDEVICEPLUGIN"; break;
    // The IDs and separators alone make 10 characters, so 7 are there even with an empty serial:
    // "3A5D&01" for the default IDs.
    case FaultKind::GreetShort:
        // A few bytes of the identity, no terminating zero, then the line closes.
        return std::vector<uint8_t>(text.begin(), text.begin() + 7);
    default: break;
    }
    std::vector<uint8_t> greeting(kGreetingLength, 0); // zero-padded to 27 bytes
    std::copy_n(text.begin(), std::min(text.size(), kGreetingLength), greeting.begin());
    return greeting;
}

LinkServer::LinkServer(DeviceCore *core, TraceLog *log) : core_(core), log_(log)
{
    int fds[2];
    // Non-blocking, so a write from a signal handler can't hang on a full pipe. On failure both
    // ends stay -1, which listen() reports, since a constructor can't return an error.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_ = fds[0];
        wakeWrite_ = fds[1];
    }
}

LinkServer::~LinkServer()
{
    closeFd(&sessionFd_);
    closeFd(&listenFd_);
    closeFd(&wakeRead_);
    closeFd(&wakeWrite_);
}

bool LinkServer::listen(uint16_t port, std::string *error)
{
    if (wakeRead_ < 0) {
        *error = "cannot create the wake-up pipe";
        return false;
    }
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        *error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // Lets a restarted emulator bind the same port while old connections are still in TIME_WAIT.
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(listenFd_, 4) != 0) {
        *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        // Closed only after the message is built, because close() may change errno.
        closeFd(&listenFd_);
        return false;
    }
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr *>(&address), &length);
    // Read back from the socket, so that port 0 yields the port the kernel picked.
    port_ = ntohs(address.sin_port);
    log_->event("listening on 127.0.0.1:" + std::to_string(port_));
    return true;
}

void LinkServer::stop()
{
    // The flag is set before the byte is written, so the loop finds it set once woken. The byte
    // alone also ends run(), which is why the signal handler needs no access to this object.
    stopping_ = true;
    if (wakeWrite_ >= 0) {
        const char byte = 1;
        [[maybe_unused]] auto n = ::write(wakeWrite_, &byte, 1);
    }
}

void LinkServer::run()
{
    while (!stopping_) {
        pollfd fds[3] = {{wakeRead_, POLLIN, 0}, {listenFd_, POLLIN, 0}, {sessionFd_, POLLIN, 0}};
        // The session comes last in the array, so it can be left out while no host is connected.
        const nfds_t count = sessionFd_ >= 0 ? 3 : 2;
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // The byte is never read out of the pipe. A stop seen first by hold() in the middle of an
        // answer therefore still shows up here at the next poll.
        if (fds[0].revents)
            break;
        // The served host first, so a host that has just left frees the line
        // for one that is just arriving.
        if (count == 3 && fds[2].revents && !serveRequest())
            closeSession("closed");
        if (fds[1].revents & POLLIN)
            acceptHost();
    }
    closeSession("emulator stopping");
}

void LinkServer::closeSession(const char *why)
{
    // Without a session this does nothing, so run() can call it unconditionally at the end, and
    // endConnection() runs only after a matching beginConnection().
    if (sessionFd_ < 0)
        return;
    log_->event(std::string("disconnect: ") + why);
    closeFd(&sessionFd_);
    core_->endConnection();
}

void LinkServer::acceptHost()
{
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (sessionFd_ >= 0) {
        uint8_t byte;
        // The served host may have closed since the last poll. MSG_PEEK finds that end of stream
        // without taking bytes from a pending request, and MSG_DONTWAIT avoids waiting on a quiet
        // host.
        if (::recv(sessionFd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
            closeSession("closed");
    }
    if (sessionFd_ >= 0) {
        refuseHost(fd);
        return;
    }
    sessionFd_ = fd;
    std::optional<FaultRule> fault = core_->beginConnection();
    log_->event("connect");
    if (fault)
        log_->event("fault " + fault->text + " on greeting");
    std::vector<uint8_t> greeting = greetingFor(core_->config(), fault ? &*fault : nullptr);
    log_->bytes("TX", "GREETING", greeting);
    // A greeting fault closes the session even when the greeting went out whole, so that host
    // can't send requests.
    if (!sendAll(greeting.data(), greeting.size()) || fault) {
        closeSession(fault ? "greeting refused" : "greeting failed");
    }
}

void LinkServer::refuseHost(int fd)
{
    FaultRule refusal;
    refusal.kind = FaultKind::GreetBusy;
    std::vector<uint8_t> busy = greetingFor(core_->config(), &refusal);
    log_->event("second host refused");
    log_->bytes("TX", "GREETING", busy);
    // Sends to `fd` directly, because sendAll() writes to the served session.
    [[maybe_unused]] auto n = ::send(fd, busy.data(), busy.size(), MSG_NOSIGNAL);
    ::close(fd);
}

bool LinkServer::sendAll(const uint8_t *data, size_t length)
{
    while (length > 0) {
        // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error instead of a SIGPIPE that would end the process.
        ssize_t n = ::send(sessionFd_, data, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

LinkServer::HoldEnd LinkServer::hold(uint32_t ms)
{
    // A host that gives up on the answer (a cancel) closes the line; a real
    // scanner notices that, so the hold ends with it, as it does when the
    // emulator stops or a test releases it through the control file (read
    // every kHoldSliceMs meanwhile). Bytes the host sends meanwhile wait for
    // the next request; another host is refused as at any time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return HoldEnd::Elapsed;
        // The session is watched for POLLRDHUP and not POLLIN: unread request bytes would make
        // every poll return at once and the loop spin.
        pollfd fds[3] = {{sessionFd_, POLLRDHUP, 0}, {wakeRead_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
        // Waits in slices, so 50 ms passes as 20, 20 and 10. An interrupted poll just goes round
        // again with the time left recomputed.
        const int ready = ::poll(fds, 3, static_cast<int>(std::min<long long>(left, kHoldSliceMs)));
        if (ready < 0 && errno != EINTR)
            return HoldEnd::Elapsed;
        if (ready > 0 && (fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR)))
            return HoldEnd::HostLeft;
        if (ready > 0 && fds[1].revents)
            return HoldEnd::Stopping;
        if (ready > 0 && (fds[2].revents & POLLIN)) {
            if (const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC); fd >= 0)
                refuseHost(fd);
        }
        // Only a slice that passed without any event looks at the control file.
        if (ready == 0 && core_->pollControlFile()) {
            log_->event("held answer released");
            return HoldEnd::Released;
        }
    }
}

// A release or a stop counts as success, so the answer is still sent, only earlier.
bool LinkServer::holdAnswer(uint32_t ms) { return hold(ms) != HoldEnd::HostLeft; }

bool LinkServer::sendHeld(const uint8_t *data, size_t length)
{
    // Both ends of the hold are logged, so a test tells a host that broke
    // off the read (a cancel) from one the release let go.
    log_->event("holding a read of " + std::to_string(length) + " bytes");
    // Each byte, the first included, goes out after its own wait. `sent` counts the bytes already
    // gone, so a release at 3 of 10 sends the other 7 in one go. Zero length returns true without
    // a wait.
    for (size_t sent = 0; sent < length; ++sent) {
        switch (hold(kHeldByteMs)) {
        case HoldEnd::HostLeft:
            log_->event("host left a held read: " + std::to_string(sent) + " of " + std::to_string(length) +
                        " bytes sent");
            return false;
        case HoldEnd::Released:
            log_->event("held read: " + std::to_string(sent) + " of " + std::to_string(length) +
                        " bytes sent before the release");
            return sendAll(data + sent, length - sent);
        case HoldEnd::Stopping: return sendAll(data + sent, length - sent);
        case HoldEnd::Elapsed:
            if (!sendAll(data + sent, 1))
                return false;
            break;
        }
    }
    return true;
}

// The timeout applies to each wait for more data, not to the whole read. End of stream, an error
// and a timeout all give false; zero length succeeds without touching the socket, which covers an
// out-transfer with no body.
bool LinkServer::readExact(uint8_t *data, size_t length)
{
    while (length > 0) {
        pollfd fd{sessionFd_, POLLIN, 0};
        int ready = ::poll(&fd, 1, kBodyTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        ssize_t n = ::recv(sessionFd_, data, length, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool LinkServer::serveRequest()
{
    LinkHeader request;
    auto *raw = reinterpret_cast<uint8_t *>(&request);
    if (!readExact(raw, sizeof request))
        return false;
    log_->bytes("RX", "HDR", std::span<const uint8_t>(raw, sizeof request));
    if (getBE32(request.command) != kLinkRequest) {
        log_->event("request with command " + std::to_string(getBE32(request.command)));
        return false;
    }
    const bool in = getBE32(request.direction) == 1;
    const uint32_t ep = getBE32(request.ep);
    const uint32_t length = getBE32(request.length);
    std::vector<uint8_t> out;
    if (!in) {
        // Checked before the resize, so the length in a header can't make the vector grow beyond
        // 64 MiB.
        if (length > kMaxOutData)
            return false;
        out.resize(length);
        if (!readExact(out.data(), out.size()))
            return false;
    }

    Answer answer;
    // Endpoint 0 is control in both directions. Other out-transfers are bulk whatever their
    // endpoint, and among the in-transfers only endpoint 3 is interrupt.
    if (ep == 0) {
        answer = core_->control(std::span<const uint8_t, 8>(request.setup, 8), out);
    } else if (!in) {
        answer = core_->bulkOut(out);
    } else if (ep == 3) {
        answer = core_->interruptIn(length);
    } else {
        answer = core_->bulkIn(length);
    }
    // An in-transfer never carries more than the host asked for.
    if (in && answer.data.size() > length)
        answer.data.resize(length);
    if (answer.delayMs && !holdAnswer(answer.delayMs)) {
        log_->event("host left during a held answer");
        return false;
    }

    LinkHeader reply{};
    putBE32(reply.command, kLinkReply);
    putBE32(reply.seqnum, getBE32(request.seqnum) + (answer.linkFault == LinkFault::WrongSeqnum ? 1 : 0));
    std::memcpy(reply.devid, request.devid, 4);
    std::memcpy(reply.direction, request.direction, 4);
    std::memcpy(reply.ep, request.ep, 4);
    std::memcpy(reply.kind, request.kind, 2);
    // A refused transfer is a normal reply with a stall status, and the connection stays open for
    // the next request.
    putBE32(reply.flagsOrStatus, answer.ok ? 0 : kStatusStall);
    size_t send = in ? answer.data.size() : 0;
    // An out-transfer sends no bytes back, but its reply reports the accepted length, or 0 if
    // refused.
    uint32_t actual = in ? static_cast<uint32_t>(send) : (answer.ok ? length : 0);
    switch (answer.linkFault) {
    // With 100 bytes to send, ShortReply announces and sends 50, whereas LongLength announces 116
    // and sends 100, leaving the host waiting for 16 more.
    case LinkFault::ShortReply:
        send /= 2;
        actual = static_cast<uint32_t>(send);
        break;
    case LinkFault::LongLength: actual += 16; break;
    default: break;
    }
    putBE32(reply.length, actual);
    const auto *replyBytes = reinterpret_cast<const uint8_t *>(&reply);
    log_->bytes("TX", "HDR", std::span<const uint8_t>(replyBytes, sizeof reply));
    // The header still announces the full length, so the host sees the line close in the middle of
    // the data.
    if (answer.linkFault == LinkFault::Drop) {
        // Half of the answer, then the line goes dead.
        sendAll(replyBytes, sizeof reply);
        sendAll(answer.data.data(), send / 2);
        log_->event("connection dropped mid-transfer");
        return false;
    }
    if (!sendAll(replyBytes, sizeof reply))
        return false;
    return answer.held ? sendHeld(answer.data.data(), send) : sendAll(answer.data.data(), send);
}

} // namespace mrz::emu
