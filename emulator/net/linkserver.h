// linkserver.h - the direct network link of the emulated scanner: a TCP
// listener on the loopback interface that greets each host with the
// scanner's identity and carries USB transfers framed by 52-byte headers to
// a DeviceCore.
//
// Contents: greetingFor, LinkServer.
//
// Notes:
//  1. One host at a time: a second connection while one is served gets the
//     greeting "BUSY" and is closed, as a scanner busy with another host does
//     (also while an answer to the first one is held).
//  2. Requests carry command 1; the reply to each is one header with command
//     3, the request's seqnum, and the bytes of an in-transfer behind it.
//  3. run() serves until stop() is called (from any thread or a signal
//     handler through wakeFd()).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "../core/devicecore.h"

namespace mrz::emu {

// The 27-byte greeting for the scanner's identity, or for a greeting fault.
std::vector<uint8_t> greetingFor(const DeviceConfig &config, const FaultRule *fault);

class LinkServer {
public:
    LinkServer(DeviceCore *core, TraceLog *log);
    ~LinkServer();
    LinkServer(const LinkServer &) = delete;
    LinkServer &operator=(const LinkServer &) = delete;

    // Listens on 127.0.0.1:`port` (0: any free port). False with a message
    // in `error` on failure.
    bool listen(uint16_t port, std::string *error);
    uint16_t port() const { return port_; }

    void run();
    void stop();
    // Writing one byte to this descriptor stops run(); safe in a signal handler.
    int wakeFd() const { return wakeWrite_; }

private:
    // How a wait within an answer ended.
    enum class HoldEnd {
        Elapsed,
        Released, // the control file asked for a release
        HostLeft, // the host closed the line
        Stopping, // the emulator is stopping
    };

    void acceptHost();
    // Greets a host that connects while another is served "BUSY" and closes it.
    void refuseHost(int fd);
    bool serveRequest(); // false: the connection is to be closed
    void closeSession(const char *why);
    bool sendAll(const uint8_t *data, size_t length);
    bool readExact(uint8_t *data, size_t length);
    HoldEnd hold(uint32_t ms);
    // Waits ms before an answer; false when the host closed the line meanwhile.
    bool holdAnswer(uint32_t ms);
    // Sends a held read's data a byte every kHeldByteMs, the rest at once
    // after a release; false when the host closed the line meanwhile.
    bool sendHeld(const uint8_t *data, size_t length);

    DeviceCore *core_;
    TraceLog *log_;
    int listenFd_ = -1;
    int sessionFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
};

// Writes HOME/Documents/Pelo/Pelo.json naming the emulated scanner at
// 127.0.0.1:`port`, in the layout the network device tool writes.
bool writePeloJson(const std::string &home, const DeviceConfig &config, uint16_t port, std::string *error);

} // namespace mrz::emu
