// selfcheck.cpp - the emulator speaking to itself as a host would.
#include "selfcheck.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "../core/byteorder.h"
#include "linkserver.h"

namespace mrz::emu {
namespace {

// Runs a device core behind a link server on a loopback port and plays a scan host against it from
// the calling thread. Host turns each command into two or three transfers: the command block, data
// if there are any, then a three-byte status that must echo this control id. speak() needs its
// order: the inquiry head gives the record length, the window must be set before image reads, and
// the sense read after the last block says how much of it counts. The first failed step ends the
// check and puts its name in the report.
constexpr uint16_t kCtrlId = 0x1234;

// Owns one socket, closed on destruction. Call connect once per object, since it stores its
// descriptor over any earlier one.
class Host {
public:
    ~Host()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool connect(uint16_t port)
    {
        // Stored before the connection is tried, so the destructor closes the socket even when
        // connecting fails.
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    // Fills exactly length bytes however the stream is split up. The limit of 5 seconds applies to
    // each wait, not to the whole read; a timeout, an error or a closed connection gives false.
    bool receive(uint8_t *data, size_t length)
    {
        while (length > 0) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                return false;
            ssize_t n = ::recv(fd_, data, length, 0);
            if (n <= 0)
                return false;
            data += n;
            length -= static_cast<size_t>(n);
        }
        return true;
    }
    bool sendBytes(const uint8_t *data, size_t length)
    {
        // MSG_NOSIGNAL turns a closed connection into a false return instead of a SIGPIPE that
        // would end the process. A partial send counts as failure.
        return length == 0 || ::send(fd_, data, length, MSG_NOSIGNAL) == static_cast<ssize_t>(length);
    }
    // One transfer: request header (+ out data), reply header (+ in data).
    bool transfer(uint32_t direction, uint32_t ep, uint16_t kind, const uint8_t setup[8], std::vector<uint8_t> *data)
    {
        LinkHeader h{};
        putBE32(h.command, kLinkRequest);
        // Incremented first, so the first transfer is number 1 and the reply can be matched
        // against the same member.
        putBE32(h.seqnum, ++seqnum_);
        putBE32(h.devid, 1);
        putBE32(h.direction, direction);
        putBE32(h.ep, ep);
        putBE16(h.kind, kind);
        putBE32(h.flagsOrStatus, 2);
        // The vector's size is the length asked for in both directions, so the caller sizes it
        // before an in transfer.
        putBE32(h.length, static_cast<uint32_t>(data->size()));
        std::memcpy(h.setup, setup, 8);
        if (!sendBytes(reinterpret_cast<uint8_t *>(&h), sizeof h))
            return false;
        if (direction == 0 && !sendBytes(data->data(), data->size()))
            return false;
        LinkHeader r;
        if (!receive(reinterpret_cast<uint8_t *>(&r), sizeof r))
            return false;
        // The length must match exactly: a reply shorter than the request fails here, before any
        // data are read.
        if (getBE32(r.command) != kLinkReply || getBE32(r.seqnum) != seqnum_ || getBE32(r.length) != data->size()) {
            return false;
        }
        return direction == 0 || receive(data->data(), data->size());
    }
    // One command exchange; returns the status byte, or -1.
    int exchange(const uint8_t block[12], std::vector<uint8_t> *data, bool out)
    {
        static const uint8_t kVendorSetup[8] = {0x40, 0x04, 0, 0, 0, 0, 12, 0};
        std::vector<uint8_t> command(block, block + 12);
        if (!transfer(0, 0, kKindControl, kVendorSetup, &command))
            return -1;
        // Commands without data skip this phase. Data go out on endpoint 2 and come in on endpoint
        // 1.
        if (!data->empty() && !transfer(out ? 0 : 1, out ? 2 : 1, kKindBulk, kVendorSetup, data))
            return -1;
        std::vector<uint8_t> status(3);
        if (!transfer(1, 1, kKindBulk, kVendorSetup, &status))
            return -1;
        // The status is the control id in two big-endian bytes, then the status byte. A check
        // condition is therefore a normal return value, while -1 means the exchange itself broke.
        if (getBE16(status.data()) != kCtrlId)
            return -1;
        return status[2];
    }

private:
    int fd_ = -1;
    uint32_t seqnum_ = 0;
};

// Clears all 12 bytes first, so a reused block keeps no length from the command before. The caller
// adds its own length fields afterwards.
void block(uint8_t *b, uint8_t opcode)
{
    std::memset(b, 0, 12);
    b[0] = opcode;
    putBE16(b + 1, kCtrlId);
}

bool fail(std::string *report, const std::string &what)
{
    *report = what;
    return false;
}

bool speak(const DeviceConfig &config, uint16_t port, std::string *report)
{
    Host host;
    if (!host.connect(port))
        return fail(report, "cannot connect");
    std::vector<uint8_t> greeting(kGreetingLength);
    if (!host.receive(greeting.data(), greeting.size()))
        return fail(report, "no greeting");
    char expected[kGreetingLength + 1] = {};
    std::snprintf(expected, sizeof expected, "%04X&%04X&%s", config.vendorId, config.productId, config.serial.c_str());
    // Compares just the formatted text; greeting bytes after it are not checked.
    if (std::memcmp(greeting.data(), expected, std::strlen(expected)) != 0) {
        return fail(report, "wrong greeting");
    }

    uint8_t b[12];
    block(b, kOpInquiry);
    // Five bytes reach just far enough to hold the record's total length in bytes 3 and 4, which
    // the second inquiry then asks for.
    putBE16(b + kCmdAllocLength, 5);
    std::vector<uint8_t> head(5);
    if (host.exchange(b, &head, false) != kStatusGood || head[2] != 2)
        return fail(report, "inquiry head");
    const uint16_t announced = getBE16(&head[3]);
    putBE16(b + kCmdAllocLength, announced);
    std::vector<uint8_t> inquiry(announced);
    if (host.exchange(b, &inquiry, false) != kStatusGood)
        return fail(report, "inquiry");

    // A 1 x 0.5 inch gray window at 100 dpi, front side of the feeder.
    WindowRecord w{};
    putBE16(w.ctrlId, kCtrlId);
    w.version = 2;
    putBE16(w.length, 96);
    // Sizes are in 1/300 inch: 300 units at 100 dpi make 100 pixels and 150 units make 50 lines.
    // At one byte per pixel the page is 5000 bytes.
    putBE16(w.baseUnit, 300);
    putBE32(w.width, 300);
    putBE32(w.lengthInUnits, 150);
    putBE16(w.xRes, 100);
    putBE16(w.yRes, 100);
    putBE32(w.pixelNum, 100);
    putBE32(w.lineNum, 50);
    putBE32(w.bytesPerLine, 100);
    putBE32(w.imageMode, kModeGray8);
    putBE16(w.scanMethod, kMethodFeederFront);
    std::vector<uint8_t> window(reinterpret_cast<uint8_t *>(&w), reinterpret_cast<uint8_t *>(&w) + 96);
    block(b, kOpSetWindow);
    putBE24(b + kCmdWindowLength, 96);
    if (host.exchange(b, &window, true) != kStatusGood)
        return fail(report, "set window");
    block(b, kOpReserveUnit);
    std::vector<uint8_t> none;
    if (host.exchange(b, &none, false) != kStatusGood)
        return fail(report, "reserve unit");

    // Read in blocks of 1024 bytes until the device reports the end of page.
    size_t total = 0;
    // 5000 bytes take five reads: four full ones give 4096, and the fifth ends the page with 904.
    // The bound of 16 stops a device that never ends its page.
    for (int i = 0; i < 16; ++i) {
        block(b, kOpRead);
        putBE32(b + kCmdLength32, 1024);
        std::vector<uint8_t> data(1024);
        int status = host.exchange(b, &data, false);
        if (status == kStatusGood) {
            total += data.size();
            continue;
        }
        if (status != kStatusCheckCondition)
            return fail(report, "image read");
        block(b, kOpRequestSense);
        b[kCmdMediaLength] = 44;
        std::vector<uint8_t> sense(44);
        if (host.exchange(b, &sense, false) != kStatusGood)
            return fail(report, "request sense");
        if (sense[7] != 0x80 || sense[8] != 0x04)
            return fail(report, "no end of page");
        // The last block arrives at its full 1024 bytes, but only the count in the sense data
        // belongs to the page.
        total += getBE32(&sense[9]);
        if (total != 100u * 50u)
            return fail(report, "page size " + std::to_string(total));
        block(b, kOpReleaseUnit);
        if (host.exchange(b, &none, false) != kStatusGood)
            return fail(report, "release unit");
        *report =
            "greeting, inquiry (" + std::to_string(announced) + " bytes) and a " + std::to_string(total) + "-byte page";
        return true;
    }
    return fail(report, "page without end");
}

} // namespace

bool runSelfCheck(const DeviceConfig &config, TraceLog *log, std::string *report)
{
    DeviceConfig own = config;
    own.statePath.clear(); // the check leaves no trace in the state file
    // Without a control file, no fault armed from outside can disturb the check, and the file is
    // left for the real run.
    own.controlPath.clear();
    DeviceCore core(own, log);
    LinkServer server(&core, log);
    std::string error;
    // Listening starts before the thread does, so the port chosen for 0 is known and the client
    // can connect at once.
    if (!server.listen(0, &error))
        return fail(report, error);
    std::thread serving([&server] { server.run(); });
    bool ok = speak(own, server.port(), report);
    // The client's socket is already closed, as Host lives inside speak(). The thread must be
    // joined before server and core, which it uses, go out of scope.
    server.stop();
    serving.join();
    return ok;
}

} // namespace mrz::emu
