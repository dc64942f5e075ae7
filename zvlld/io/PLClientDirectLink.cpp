// PLClientDirectLink.cpp - socket, greeting check and framed transfers of the
// direct network link.
#include "io/PLClientDirectLink.h"

#include "support/Dbg.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zvlld {

namespace {

constexpr uint32_t kLogFlow = 2;
constexpr uint32_t kLogDetail = 3;
constexpr uint32_t kLogError = 1;

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so setting the system time during a wait neither stretches nor
// cuts a deadline.
int64_t elapsedMs(Clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// The size test comes first because std::equal gets no end for b and would read past a shorter
// one. The casts to unsigned char matter as well: tolower is undefined for negative char values.
bool equalsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

// Hexadecimal number as "%x" reads it: optional "0x", then hex digits. The
// value must fit 32 bits.
bool parseHexField(std::string_view field, uint32_t *value)
{
    if (startsWithNoCase(field, "0x"))
        field.remove_prefix(2);
    // Checked after the prefix is gone: eight digits are the most that fit 32 bits, so the loop
    // below cannot overflow. Leading zeros count towards the eight.
    if (field.empty() || field.size() > 8)
        return false;
    uint32_t v = 0;
    for (char c : field) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        // Each digit shifts the value by four bits: "1aF" gives 1, then 1 * 16 + 10 = 26, then 26
        // * 16 + 15 = 431. The result reaches *value only after the whole field has passed.
        v = v * 16 +
            static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    *value = v;
    return true;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

} // namespace

// Turns a timeout in seconds into a budget of one wait per stretch without data: 30 gives 30000
// ms, and the first timeout ends the transfer. The cap is applied in 64 bits before the value is
// narrowed to 32.
LinkWaitBudget LinkWaitBudget::SingleWait(uint64_t seconds)
{
    // All ones (the job's "no limit") and other large values saturate.
    const uint64_t ms = std::min<uint64_t>(seconds * 1000u, 0xFFFFFFFFu);
    return LinkWaitBudget{static_cast<uint32_t>(ms), 1, true};
}

// A non-shared budget grants waitMs to every wait, so 5000 and 7 add up to 35 s of silence. A
// shared budget covers the whole silent stretch: once its 5 s are used up, the remaining waits
// have length 0 and the timeout count runs to 7 almost at once.
LinkWaitBudget LinkWaitBudgetOf(ProductLine line)
{
    switch (line) {
    case ProductLine::WrenDynamicRes: return LinkWaitBudget{5000, 7, false}; // 7 waits of 5 s in a row
    case ProductLine::Wren300x300: return LinkWaitBudget{30000, 1, false};   // one wait of 30 s
    case ProductLine::Heron:
    default: return LinkWaitBudget{5000, 7, true}; // 5 s per stretch without data
    }
}

// Sorts the scanner's first words into a verdict. Keywords are tried first, then the form
// vendor&product&serial, with both IDs in hexadecimal. For example "1234&0xABCD& SN01 x" yields
// 0x1234, 0xABCD and "SN01"; blanks before the serial are skipped and the text after it is
// ignored. Anything malformed is a Mismatch.
GreetingVerdict JudgeGreeting(std::string_view text, uint16_t vendorID, uint16_t productID, std::string_view serial)
{
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    // Either the bare word or the word with an underscore and any tail counts; "BUSYX" does not
    // and falls through to the ID form.
    if (equalsNoCase(text, "BUSY") || startsWithNoCase(text, "BUSY_"))
        return GreetingVerdict::Busy;
    if (equalsNoCase(text, "HAVEREALDEVICEPLUGIN"))
        return GreetingVerdict::UsbPlugged;
    if (equalsNoCase(text, "NODEVICE"))
        return GreetingVerdict::NoDevice;

    const size_t first = text.find('&');
    if (first == std::string_view::npos)
        return GreetingVerdict::Mismatch;
    const size_t second = text.find('&', first + 1);
    if (second == std::string_view::npos)
        return GreetingVerdict::Mismatch;
    uint32_t vid = 0, pid = 0;
    if (!parseHexField(text.substr(0, first), &vid) || !parseHexField(text.substr(first + 1, second - first - 1), &pid))
        return GreetingVerdict::Mismatch;

    std::string_view rest = text.substr(second + 1);
    while (!rest.empty() && isSpace(rest.front()))
        rest.remove_prefix(1);
    size_t end = 0;
    while (end < rest.size() && !isSpace(rest[end]))
        ++end;
    const std::string_view peerSerial = rest.substr(0, end);
    // An empty serial is refused before the comparison, so a caller that expects an empty serial,
    // as Connect does when given null, can never get a Match.
    if (peerSerial.empty())
        return GreetingVerdict::Mismatch;
    // White space already ended the serial, so this catches the remaining control characters.
    for (char c : peerSerial)
        if (std::iscntrl(static_cast<unsigned char>(c)))
            return GreetingVerdict::Mismatch;

    if (vid == vendorID && pid == productID && equalsNoCase(peerSerial, serial))
        return GreetingVerdict::Match;
    return GreetingVerdict::Mismatch;
}

CPLClient_DIRECTLINK::CPLClient_DIRECTLINK(LinkWaitBudget budget) : m_budget(budget) {}

// Runs the full Disconnect, so destroying a connected client can block for the length of the
// disconnect pause.
CPLClient_DIRECTLINK::~CPLClient_DIRECTLINK() { Disconnect(); }

// packPLHeader copies these numbers unchanged into the ep field of each frame, so they have to be
// set before the first bulk transfer.
void CPLClient_DIRECTLINK::SetEndpointAddress(uint8_t bulkIn, uint8_t bulkOut, uint8_t interruptIn)
{
    m_bulkIn = bulkIn;
    m_bulkOut = bulkOut;
    m_interruptIn = interruptIn;
}

void CPLClient_DIRECTLINK::CloseSocket()
{
    if (m_socket < 0)
        return;
    int pending = 0;
    socklen_t len = sizeof pending;
    getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &pending, &len);
    // Done before the lock is taken. ENOTCONN is expected here, for instance when the connection
    // never came up or the peer has already gone, and is not logged.
    if (shutdown(m_socket, SHUT_RDWR) < 0 && errno != EINVAL && errno != ENOTCONN)
        DbgPrintf(kLogError, "shutdown: %s", std::strerror(errno));
    // Closing and resetting to -1 happen under one lock. Otherwise Abort, on another thread, could
    // shut down a descriptor number that was already closed and given to something else.
    std::lock_guard<std::mutex> guard(m_socketLock);
    if (close(m_socket) < 0)
        DbgPrintf(kLogError, "close: %s", std::strerror(errno));
    m_socket = -1;
}

// Shuts the line down but leaves the descriptor open. A transfer waiting in poll wakes, its read
// or write fails, and Io then closes the socket through MarkBroken on its own thread.
void CPLClient_DIRECTLINK::Abort()
{
    std::lock_guard<std::mutex> guard(m_socketLock);
    if (m_socket >= 0 && shutdown(m_socket, SHUT_RDWR) == 0)
        DbgPrintf(kLogFlow, " PL link aborted");
}

// After a failed transfer the position in the byte stream is unknown, and leftover bytes of one
// reply would be taken for the next header. Closing the socket makes later transfers fail until
// Connect builds a new link.
void CPLClient_DIRECTLINK::MarkBroken()
{
    if (m_socket >= 0)
        DbgPrintf(kLogError, " PL link broken, connection closed");
    CloseSocket();
}

CPLClient_DIRECTLINK::DisconnectEnd CPLClient_DIRECTLINK::Disconnect()
{
    if (m_socket < 0)
        return DisconnectEnd::NoLine;
    // The pause lets the scanner drop the connection before the next one.
    // Ours ends when it has: the line is half-closed and the scanner's own
    // close (or the second) ends the wait.
    DisconnectEnd end = DisconnectEnd::ScannerClosed;
    // Only the sending side is closed, so the scanner sees the end of the stream while its own
    // close can still be received. If even this fails, there is nothing to wait for and the end
    // stays ScannerClosed.
    if (shutdown(m_socket, SHUT_WR) == 0) {
        const Clock::time_point start = Clock::now();
        end = DisconnectEnd::PauseOver;
        const int64_t pauseMs = m_disconnectPause.count();
        // The time left is recomputed from the start on every round, so signals and late data do
        // not prolong the pause. With a pause of 0 the loop is skipped and the result is
        // PauseOver.
        for (int64_t left = pauseMs; left > 0; left = pauseMs - elapsedMs(start)) {
            pollfd p{m_socket, POLLIN, 0};
            const int n = poll(&p, 1, static_cast<int>(std::min<int64_t>(left, INT32_MAX)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0)
                break;
            if (n < 0) {
                end = DisconnectEnd::ScannerClosed;
                break;
            }
            uint8_t unread[512];
            // Late data are read and thrown away; left in the socket, they would make poll return
            // at once and hide the scanner's close behind them.
            const ssize_t got = recv(m_socket, unread, sizeof unread, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                end = DisconnectEnd::ScannerClosed;
                break;
            }
        }
    }
    CloseSocket();
    return end;
}

// Three outcomes: false is an error, true with *timedOut clear means recv can be called, and true
// with *timedOut set means nothing came. An interrupted poll is reported as a timeout too. A
// negative timeoutMs would wait without limit, so callers pass 0 or more.
bool CPLClient_DIRECTLINK::WaitReadable(int timeoutMs, bool *timedOut)
{
    *timedOut = false;
    pollfd p{m_socket, POLLIN, 0};
    const int n = poll(&p, 1, timeoutMs);
    if (n == 0 || (n < 0 && errno == EINTR)) {
        if (n < 0)
            DbgPrintf(kLogDetail, " select errno = %d , %s", errno, std::strerror(errno));
        *timedOut = true;
        return true;
    }
    if (n < 0) {
        DbgPrintf(kLogError, " select errno = %d , %s", errno, std::strerror(errno));
        return false;
    }
    // A hang-up counts as readable: recv then delivers the remaining bytes, the end of the stream
    // or the error.
    if ((p.revents & (POLLIN | POLLHUP)) == 0) {
        DbgPrintf(kLogError, " select read not ready and errno = %d , %s", errno, std::strerror(errno));
        return false;
    }
    return true;
}

// Collects the greeting, which TCP may deliver in pieces, until a NUL, the peer's close, a full
// buffer or the deadline. What arrived by the deadline is still accepted; only an empty result or
// a socket error fails. A peer that sends no NUL and stays connected therefore costs the whole
// wait.
bool CPLClient_DIRECTLINK::ReadGreeting(std::string *text)
{
    char buffer[kGreetingMaxBytes] = {};
    uint32_t got = 0;
    const Clock::time_point start = Clock::now();
    while (got < kGreetingMaxBytes) {
        // One deadline covers all pieces, so a peer sending single bytes cannot extend it.
        const int64_t left = kGreetingWaitMs - elapsedMs(start);
        if (left <= 0)
            break;
        bool timedOut = false;
        if (!WaitReadable(static_cast<int>(left), &timedOut))
            return false;
        if (timedOut)
            continue;
        const ssize_t n = recv(m_socket, buffer + got, kGreetingMaxBytes - got, 0);
        if (n == 0)
            break; // the peer said all it had to say
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            if (got == 0)
                DbgPrintf(kLogError, "timeout");
            else
                DbgPrintf(kLogError, " recv errno = %d , %s", errno, std::strerror(errno));
            return false;
        }
        const bool hasNul = std::memchr(buffer + got, '\0', static_cast<size_t>(n)) != nullptr;
        got += static_cast<uint32_t>(n);
        if (hasNul)
            break;
    }
    if (got == 0) {
        DbgPrintf(kLogError, "timeout!!");
        return false;
    }
    // The length is bounded by got because a full buffer may hold no NUL.
    text->assign(buffer, strnlen(buffer, got));
    return true;
}

// Opens the link and accepts it only when the greeting matches. Any earlier link is closed first.
// Each failure breaks out of the do block to the common tail, which stores the status and closes
// the socket, so a false return leaves no open line.
bool CPLClient_DIRECTLINK::Connect(const char *address, uint16_t port, uint16_t vendorID, uint16_t productID,
                                   const char *serial, uint32_t receiveTimeout)
{
    CloseSocket();
    int32_t status = PL_CONNECT_FAILED;
    do {
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(port);
        if (address == nullptr || inet_pton(AF_INET, address, &peer.sin_addr) != 1) {
            DbgPrintf(kLogError, "connect error: %s", "address is not IPv4");
            break;
        }
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        {
            // The descriptor is published under the lock that Abort takes, so a cancel can reach
            // the socket while the greeting is still awaited.
            std::lock_guard<std::mutex> guard(m_socketLock);
            m_socket = fd;
        }
        if (m_socket < 0) {
            DbgPrintf(kLogError, "connect error: %s", std::strerror(errno));
            break;
        }
        const int on = 1;
        if (setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0)
            DbgPrintf(kLogError, "setsockopt: SO_REUSEADDR: %s", std::strerror(errno));
        // Header and payload of a frame go out in separate sends; without this option the small
        // second one could be held back until the first is acknowledged.
        if (setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) < 0)
            DbgPrintf(kLogError, "setsockopt: TCP_NODELAY: %s", std::strerror(errno));
        if (setsockopt(m_socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) < 0)
            DbgPrintf(kLogError, "setsockopt: SO_KEEPALIVE: %s", std::strerror(errno));
        if (receiveTimeout != 0) {
            timeval tv{static_cast<time_t>(receiveTimeout), 0};
            if (setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) < 0)
                DbgPrintf(kLogError, "setsockopt: SO_RCVTIMEO: %s", std::strerror(errno));
        }
        // With a non-blocking socket, recv and send return EAGAIN instead of waiting, which leaves
        // the length of each wait to the poll calls and their budgets.
        const int flags = fcntl(m_socket, F_GETFL, 0);
        if (flags < 0 || fcntl(m_socket, F_SETFL, flags | O_NONBLOCK) < 0)
            DbgPrintf(kLogError, "fcntl O_NONBLOCK on failed: %s", std::strerror(errno));
        // EINPROGRESS is the normal answer of a non-blocking connect. The handshake then runs
        // inside the greeting's wait, and a refused connection shows up there as an error.
        if (connect(m_socket, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) < 0 && errno != EINPROGRESS) {
            DbgPrintf(kLogError, "connect error: %s", std::strerror(errno));
            break;
        }

        std::string greeting;
        if (!ReadGreeting(&greeting))
            break;
        switch (JudgeGreeting(greeting, vendorID, productID, serial != nullptr ? serial : "")) {
        case GreetingVerdict::Match:
            DbgPrintf(kLogFlow, " NetLink check pass!");
            // packPLHeader increments before use, so the first frame of a new link carries number
            // 1.
            m_seqnum = 0;
            ClearLastStatus();
            return true;
        case GreetingVerdict::Busy: status = PL_CONNECT_BUSY; break;
        case GreetingVerdict::UsbPlugged: status = PL_CONNECT_USB_PLUGGED; break;
        case GreetingVerdict::NoDevice: status = PL_CONNECT_NODEVICE; break;
        // The status keeps its initial PL_CONNECT_FAILED, as for a socket error.
        case GreetingVerdict::Mismatch: DbgPrintf(kLogError, " NetLink check fail!! = %s", greeting.c_str()); break;
        }
    } while (false);

    DbgPrintf(kLogError, "status = %d", status);
    SetLastStatus(status);
    CloseSocket();
    return false;
}

// Sends everything or fails: the result is length or -1, never a partial count.
long CPLClient_DIRECTLINK::SyncWrite(const void *data, long length)
{
    if (length <= 0)
        return length == 0 ? 0 : -1;
    if (m_socket < 0)
        return -1;
    const auto *p = static_cast<const uint8_t *>(data);
    long sent = 0;
    while (sent < length) {
        // MSG_NOSIGNAL turns a write to a closed line into an error return; otherwise SIGPIPE
        // would by default end the process.
        const ssize_t n = send(m_socket, p + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The socket is full: wait for room within the same budget as a read.
            const LinkWaitBudget b = m_ioTimeout != 0 ? LinkWaitBudget::SingleWait(m_ioTimeout) : m_budget;
            pollfd pf{m_socket, POLLOUT, 0};
            // A single poll covers the whole budget: 5000 ms when shared, 7 * 5000 = 35000 ms for
            // seven separate waits. It is capped below because poll takes an int.
            const uint64_t total = uint64_t{b.waitMs} * std::max<uint32_t>(b.shared ? 1 : b.maxTimeouts, 1);
            if (poll(&pf, 1, static_cast<int>(std::min<uint64_t>(total, 0x7FFFFFFF))) > 0 && (pf.revents & POLLOUT))
                continue;
        }
        DbgPrintf(kLogError, " send errno = %d", errno);
        return -1;
    }
    return sent;
}

// Reads exactly length bytes or returns -1; how many had arrived by then is lost, so the caller
// has to drop the link. A nonzero m_ioTimeout, in seconds, replaces the product line's budget.
long CPLClient_DIRECTLINK::SyncRead(void *data, long length)
{
    if (length <= 0)
        return length == 0 ? 0 : -1;
    if (m_socket < 0)
        return -1;
    const LinkWaitBudget b = m_ioTimeout != 0 ? LinkWaitBudget::SingleWait(m_ioTimeout) : m_budget;
    auto *p = static_cast<uint8_t *>(data);
    long got = 0;
    uint32_t timeouts = 0;
    Clock::time_point stretch = Clock::now();
    while (got < length) {
        const ssize_t n = recv(m_socket, p + got, static_cast<size_t>(length - got), 0);
        if (n > 0) {
            got += n;
            // Every arrival restarts the budget, so a long transfer may take any time as long as
            // no single gap exceeds it.
            timeouts = 0;
            stretch = Clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the peer closed the line before the requested bytes were complete.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            DbgPrintf(kLogError, " errno = %d", n == 0 ? 0 : errno);
            return -1;
        }
        int64_t waitMs = b.waitMs;
        if (b.shared)
            waitMs = std::max<int64_t>(0, int64_t{b.waitMs} - elapsedMs(stretch));
        bool timedOut = false;
        if (!WaitReadable(static_cast<int>(std::min<int64_t>(waitMs, 0x7FFFFFFF)), &timedOut))
            return -1;
        if (timedOut) {
            ++timeouts;
            DbgPrintf(kLogDetail, " select timeout , try again.");
            DbgPrintf(kLogDetail, " retryCount = %d", static_cast<int>(timeouts));
            if (timeouts >= b.maxTimeouts)
                return -1;
        }
    }
    return got;
}

// Fills the header of one request and uses up a sequence number, so call it once per frame sent.
// Direction 1 brings data in, 0 takes data out.
void CPLClient_DIRECTLINK::packPLHeader(usbip_header *h, PLIOTYPE kind, uint32_t length)
{
    static constexpr uint8_t kSetup[8] = {0x40, 0x04, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00};
    *h = usbip_header{};
    h->command = USBIP_CMD_SUBMIT;
    h->seqnum = ++m_seqnum;
    h->devid = 1;
    switch (kind) {
    case PLIO_CONTROL:
        h->direction = 0;
        h->ep = 0;
        h->kind = kUsbIpKindControl;
        break;
    case PLIO_BULK_IN:
        h->direction = 1;
        h->ep = m_bulkIn;
        h->kind = kUsbIpKindBulk;
        break;
    case PLIO_BULK_OUT:
        h->direction = 0;
        h->ep = m_bulkOut;
        h->kind = kUsbIpKindBulk;
        break;
    case PLIO_INTERRUPT_IN:
        h->direction = 1;
        h->ep = m_interruptIn;
        h->kind = kUsbIpKindBulk;
        break;
    }
    h->flagsOrStatus = 2;
    h->length = length;
    std::memcpy(h->setup, kSetup, sizeof kSetup);
}

// Reads the header that precedes any reply data and checks that it answers the request just sent.
// The length must match exactly, since SyncRead would otherwise wait for bytes that never come or
// leave some for the next header.
bool CPLClient_DIRECTLINK::ReceiveReplyHeader(uint32_t expectedSeqnum, uint32_t expectedLength, bool checkLength)
{
    uint8_t wire[kUsbIpHeaderSize];
    if (SyncRead(wire, kUsbIpHeaderSize) != static_cast<long>(kUsbIpHeaderSize))
        return false;
    const usbip_header reply = UnpackUsbIpHeader(wire);
    if (reply.command != USBIP_RET_SUBMIT) {
        DbgPrintf(kLogError, "unknown command in pdu header: %d", static_cast<int>(reply.command));
        return false;
    }
    if (reply.seqnum != expectedSeqnum) {
        DbgPrintf(kLogError, "error receive wrong seqnum");
        return false;
    }
    if (checkLength && reply.length != expectedLength) {
        DbgPrintf(kLogError, " reply actual_length %u, expected %u", reply.length, expectedLength);
        return false;
    }
    return true;
}

// One request and its reply: header out, payload out unless reading, reply header in, then the
// data when reading. The next request may start only after all of this, because both sides share
// one byte stream.
bool CPLClient_DIRECTLINK::ExchangeOne(PLIOTYPE kind, uint8_t *data, uint32_t length)
{
    usbip_header h;
    packPLHeader(&h, kind, length);
    const auto wire = PackUsbIpHeader(h);
    if (SyncWrite(wire.data(), kUsbIpHeaderSize) != static_cast<long>(kUsbIpHeaderSize))
        return false;
    if (kind != PLIO_BULK_IN && SyncWrite(data, length) != static_cast<long>(length))
        return false;
    if (!ReceiveReplyHeader(h.seqnum, length, true))
        return false;
    if (kind == PLIO_BULK_IN && SyncRead(data, length) != static_cast<long>(length))
        return false;
    return true;
}

bool CPLClient_DIRECTLINK::Io(PLIOTYPE kind, uint8_t *data, uint32_t length)
{
    if (kind == PLIO_INTERRUPT_IN)
        return true;
    if (m_socket < 0)
        return false;
    bool ok = true;
    if (kind == PLIO_BULK_IN && m_bulkMaxTransfer != 0) {
        uint32_t done = 0;
        while (ok && done < length) {
            // With a limit of 65536, a read of 150000 bytes becomes 65536, 65536 and 18928, each a
            // full exchange with its own sequence number. A limit of 0 means no splitting. If a
            // later piece fails, the earlier ones are already in the buffer.
            const uint32_t chunk = std::min(m_bulkMaxTransfer, length - done);
            if (chunk != length)
                DbgPrintf(kLogDetail, " change transfer to = %d", static_cast<int>(chunk));
            ok = ExchangeOne(kind, data + done, chunk);
            done += chunk;
        }
    } else {
        ok = ExchangeOne(kind, data, length);
    }
    if (!ok)
        MarkBroken();
    return ok;
}

// Reads over endpoint 0 with a setup block and sequence number chosen by the caller, and succeeds
// only when exactly length bytes come back.
bool CPLClient_DIRECTLINK::ReadDescriptor(uint32_t seqnum, const uint8_t setup[8], uint8_t *data, uint32_t length)
{
    if (m_socket < 0)
        return false;
    usbip_header h{};
    h.command = USBIP_CMD_SUBMIT;
    h.seqnum = seqnum;
    h.devid = 1;
    h.direction = 1;
    h.ep = 0;
    h.kind = kUsbIpKindDescriptor;
    h.flagsOrStatus = 2;
    h.length = length;
    std::memcpy(h.setup, setup, 8);
    // Later frames continue from the caller's number: after a descriptor read with 5, the next Io
    // sends 6.
    m_seqnum = seqnum;
    const auto wire = PackUsbIpHeader(h);
    // The && chain fixes the order and stops at the first failure, so data are read only after a
    // valid reply header.
    const bool ok = SyncWrite(wire.data(), kUsbIpHeaderSize) == static_cast<long>(kUsbIpHeaderSize) &&
                    ReceiveReplyHeader(seqnum, length, true) && SyncRead(data, length) == static_cast<long>(length);
    if (!ok)
        MarkBroken();
    return ok;
}

} // namespace zvlld
