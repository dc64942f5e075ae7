// hostbytes.h - test helpers that play the host: command blocks, window
// records and link headers built byte by byte from their wire layouts, and
// one command exchange against a DeviceCore or over the network link.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/devicecore.h"

namespace mrz::emu::test {

using Bytes = std::vector<uint8_t>;

// Default control value for each command block. It sits in bytes 1 and 2, and the helpers below
// also read a 16-bit control value back from the first two status bytes, so a test can compare the
// two.
inline constexpr uint16_t kCtrl = 0xA55A;

// The caller must make sure that four bytes exist from `at` on, as nothing is checked here.
// Widening each byte before the shift keeps a top byte of 0x80 or more out of the sign bit of an
// int.
inline uint32_t be32(const Bytes &b, size_t at)
{
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}
inline uint16_t be16(const Bytes &b, size_t at) { return static_cast<uint16_t>((b[at] << 8) | b[at + 1]); }

// ---- Command blocks ----------------------------------------------------------

inline Bytes commandBlock(uint8_t opcode, uint16_t ctrl = kCtrl)
{
    // Twelve bytes is also the length announced in the setup packets of `run` and `kVendorSetup`,
    // so the three must change together. Bytes that a builder doesn't set stay zero.
    Bytes b(12, 0);
    b[0] = opcode;
    b[1] = static_cast<uint8_t>(ctrl >> 8);
    b[2] = static_cast<uint8_t>(ctrl);
    return b;
}
inline Bytes inquiryBlock(uint16_t length, uint8_t page = 0)
{
    Bytes b = commandBlock(0xE2);
    b[4] = page;
    b[9] = static_cast<uint8_t>(length >> 8);
    b[10] = static_cast<uint8_t>(length);
    return b;
}
inline Bytes senseBlock()
{
    Bytes b = commandBlock(0xE3);
    // Matches the 44 bytes that `requestSense` reads in the data phase.
    b[10] = 44;
    return b;
}
// The type goes big-endian into bytes 3 and 4, the length into bytes 7 to 10: a length of
// 0x00012345 gives 00 01 23 45. `sendBlock` shares this layout and changes just the opcode.
inline Bytes readBlock(uint16_t type, uint32_t length, uint8_t opcode = 0xA8)
{
    Bytes b = commandBlock(opcode);
    b[3] = static_cast<uint8_t>(type >> 8);
    b[4] = static_cast<uint8_t>(type);
    b[7] = static_cast<uint8_t>(length >> 24);
    b[8] = static_cast<uint8_t>(length >> 16);
    b[9] = static_cast<uint8_t>(length >> 8);
    b[10] = static_cast<uint8_t>(length);
    return b;
}
inline Bytes sendBlock(uint16_t type, uint32_t length) { return readBlock(type, length, 0xAA); }
inline Bytes mediaCheckBlock(uint8_t mode, uint8_t length)
{
    Bytes b = commandBlock(0xE8);
    b[9] = mode;
    b[10] = length;
    return b;
}
inline Bytes windowBlock()
{
    Bytes b = commandBlock(0xE4);
    // The size of the record from `windowRecord`, which follows as the out data.
    b[10] = 96;
    return b;
}

// The 96-byte window record: width and length in 1/300 inch.
struct WindowSetup {
    uint16_t xRes = 100, yRes = 100;
    uint32_t pixels = 100, lines = 50;
    uint32_t bitsPerPixel = 8;
    uint32_t imageMode = 0x0010; // 8-bit gray
    uint16_t scanMethod = 1;     // feeder, front
    uint8_t compression = 0, variant = 0, quality = 0;
    uint8_t feederFlags = 0; // first feeder flag byte (offset 62)
    uint8_t feederFlags2 = 0; // second feeder flag byte (offset 63)
};
inline Bytes windowRecord(const WindowSetup &w)
{
    Bytes r(96, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        r[at] = static_cast<uint8_t>(v >> 24);
        r[at + 1] = static_cast<uint8_t>(v >> 16);
        r[at + 2] = static_cast<uint8_t>(v >> 8);
        r[at + 3] = static_cast<uint8_t>(v);
    };
    auto put16 = [&](size_t at, uint32_t v) {
        r[at] = static_cast<uint8_t>(v >> 8);
        r[at + 1] = static_cast<uint8_t>(v);
    };
    put16(0, kCtrl);
    r[2] = 2;
    put16(3, 96);
    put16(5, 300);
    // Pixels become 1/300 inch: 100 pixels at 100 dpi give 300. The division truncates, and the
    // resolution must not be zero.
    put32(15, w.pixels * 300 / w.xRes);
    // All ones passes through unscaled, because multiplying it by 300 would wrap to an unrelated
    // length. Other values scale like the width: 50 lines at 100 dpi give 150.
    put32(19, w.lines == 0xFFFFFFFF ? 0xFFFFFFFF : w.lines * 300 / w.yRes);
    put16(23, w.xRes);
    put16(25, w.yRes);
    put32(27, w.pixels);
    put32(31, w.lines);
    // Bytes in one line, rounded down: 100 pixels take 100 bytes at 8 bits, but 12 at 1 bit.
    put32(35, w.bitsPerPixel * w.pixels / 8);
    put32(39, w.imageMode);
    put16(43, w.scanMethod);
    r[45] = w.compression;
    r[46] = w.variant;
    r[47] = w.quality;
    r[62] = w.feederFlags;
    r[63] = w.feederFlags2;
    return r;
}

// ---- One exchange straight on the core ------------------------------------

struct Exchange {
    int status = -1; // the status byte, -1 when a transfer was refused
    // Stays 0 unless a full three-byte status arrives.
    uint16_t statusCtrl = 0;
    Bytes data; // data in
    uint32_t delayMs = 0; // how long the status answer is held
};

// Runs the phases in fixed order: block, optional out data, optional in data, status. A refused
// phase ends the exchange at once with status -1, though in data already received is kept. An
// empty `out` or a zero `inLength` skips that phase.
inline Exchange run(DeviceCore &core, const Bytes &block, uint32_t inLength = 0, const Bytes &out = {})
{
    static const uint8_t kSetup[8] = {0x40, 0x04, 0, 0, 0, 0, 12, 0};
    Exchange e;
    if (!core.control(std::span<const uint8_t, 8>(kSetup, 8), block).ok)
        return e;
    if (!out.empty() && !core.bulkOut(out).ok)
        return e;
    if (inLength > 0) {
        Answer a = core.bulkIn(inLength);
        if (!a.ok)
            return e;
        e.data = a.data;
    }
    // The status answer is exactly three bytes: the control value, high byte first, then the
    // status byte.
    Answer s = core.bulkIn(3);
    if (!s.ok || s.data.size() != 3)
        return e;
    e.statusCtrl = static_cast<uint16_t>((s.data[0] << 8) | s.data[1]);
    e.status = s.data[2];
    e.delayMs = s.delayMs;
    return e;
}

inline Bytes requestSense(DeviceCore &core) { return run(core, senseBlock(), 44).data; }
// Reads bytes 7 and 8, so the sense data must hold at least nine bytes. `requestSense` returns an
// empty vector when its exchange is refused before the data arrives.
inline uint16_t senseCode(const Bytes &sense) { return static_cast<uint16_t>((sense[7] << 8) | sense[8]); }

inline bool setWindow(DeviceCore &core, const WindowSetup &w)
{
    // A refused transfer (-1) counts as failure just like a nonzero status from the device.
    return run(core, windowBlock(), 0, windowRecord(w)).status == 0;
}

// ---- The network link -------------------------------------------------------

// A request header of the direct link, field by field (big-endian).
inline Bytes linkHeader(uint32_t seqnum, uint32_t direction, uint32_t ep, uint16_t kind, uint32_t length,
                        const Bytes &setup)
{
    Bytes h(52, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        h[at] = static_cast<uint8_t>(v >> 24);
        h[at + 1] = static_cast<uint8_t>(v >> 16);
        h[at + 2] = static_cast<uint8_t>(v >> 8);
        h[at + 3] = static_cast<uint8_t>(v);
    };
    put32(0, 1);
    put32(4, seqnum);
    put32(8, 1);
    put32(12, direction);
    put32(16, ep);
    h[20] = static_cast<uint8_t>(kind >> 8);
    h[21] = static_cast<uint8_t>(kind);
    put32(24, 2);
    put32(28, length);
    // The setup bytes fill the tail of the header, offsets 44 to 51, so at most eight fit.
    std::copy(setup.begin(), setup.end(), h.begin() + 44);
    return h;
}

// The same eight bytes as the setup in `run`, with the block length 12 in byte 6.
inline const Bytes kVendorSetup = {0x40, 0x04, 0, 0, 0, 0, 0x0C, 0};

class LinkPeer {
public:
    ~LinkPeer() { close(); }
    bool connect(uint16_t port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        // Marks the descriptor as gone, so the destructor does nothing after an explicit close.
        fd_ = -1;
    }
    // Receives up to `length` bytes; stops early when the peer closes.
    Bytes receive(size_t length)
    {
        Bytes out;
        // TCP may deliver a message in pieces, so reading goes on until the length is reached.
        // Each wait lasts up to 10 seconds; a timeout, error or close returns what has come so
        // far, which is why callers check the size.
        while (out.size() < length) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0)
                break;
            uint8_t buffer[65536];
            // The cap leaves bytes of the next message in the socket.
            ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, length - out.size()), 0);
            if (n <= 0)
                break;
            out.insert(out.end(), buffer, buffer + n);
        }
        return out;
    }
    bool send(const Bytes &bytes)
    {
        // Empty input succeeds without a system call, so `transfer` can pass an absent payload.
        // MSG_NOSIGNAL turns a write to a closed connection into a failed send instead of a
        // SIGPIPE that would end the test process. A partial write counts as failure.
        return bytes.empty() ||
               ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // True when the peer has closed the connection (nothing more to read).
    bool closedByPeer()
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            return false;
        uint8_t byte;
        // Only an orderly close makes `recv` return 0. Pending data gives false and loses one
        // byte; a timeout or a reset also gives false.
        return ::recv(fd_, &byte, 1, 0) == 0;
    }
    Bytes greeting() { return receive(27); }

    // One transfer; returns the reply header and puts in-data into `in`.
    Bytes transfer(uint32_t direction, uint32_t ep, uint16_t kind, const Bytes &setup, uint32_t length,
                   const Bytes &out = {}, Bytes *in = nullptr)
    {
        // Counting up before use makes the first transfer number 1, and `seqnum()` then returns
        // the number of the latest request.
        ++seqnum_;
        if (!send(linkHeader(seqnum_, direction, ep, kind, length, setup)) || !send(out))
            return {};
        Bytes reply = receive(52);
        // The reply's own length field at offset 28 decides how much to read, not the length
        // requested, so a short answer doesn't wait for missing bytes. Without `in`, any payload
        // stays in the stream ahead of the next reply.
        if (reply.size() == 52 && direction == 1 && in)
            *in = receive(be32(reply, 28));
        return reply;
    }
    // One command exchange over the link: block, data phase, status.
    Exchange exchange(const Bytes &block, uint32_t inLength = 0, const Bytes &out = {})
    {
        Exchange e;
        if (transfer(0, 0, 0x0017, kVendorSetup, 12, block).size() != 52)
            return e;
        if (!out.empty() && transfer(0, 2, 0x0009, kVendorSetup, static_cast<uint32_t>(out.size()), out).size() != 52) {
            return e;
        }
        if (inLength > 0 && transfer(1, 1, 0x0009, kVendorSetup, inLength, {}, &e.data).size() != 52)
            return e;
        Bytes status;
        if (transfer(1, 1, 0x0009, kVendorSetup, 3, {}, &status).size() != 52 || status.size() != 3)
            return e;
        e.statusCtrl = static_cast<uint16_t>((status[0] << 8) | status[1]);
        e.status = status[2];
        return e;
    }
    uint32_t seqnum() const { return seqnum_; }

private:
    int fd_ = -1;
    uint32_t seqnum_ = 0;
};

// A scratch folder of the test's own (mkdtemp: mode 0700, a random name)
// under the temporary folder ($TMPDIR, else /tmp), removed at the end of
// the test.
class ScratchDir {
public:
    ScratchDir()
    {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec)
            base = "/tmp";
        std::string pattern = (base / "mrz-emu-XXXXXX").string();
        // `mkdtemp` replaces the six X characters in place and returns a pointer into `pattern`,
        // so the name must be copied to `path_` before the constructor ends.
        const char *made = ::mkdtemp(pattern.data());
        path_ = made != nullptr ? made : "";
    }
    ~ScratchDir()
    {
        std::error_code ec;
        // The error-code overload reports a failed removal through `ec` instead of throwing from
        // the destructor.
        std::filesystem::remove_all(path_, ec);
    }
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::vector<std::string> readLines(const std::string &path)
{
    std::ifstream f(path);
    std::vector<std::string> lines;
    // A file that can't be opened gives an empty list. A final newline adds no extra entry:
    // "a\nb\n" yields two lines.
    for (std::string line; std::getline(f, line);)
        lines.push_back(line);
    return lines;
}

} // namespace mrz::emu::test
