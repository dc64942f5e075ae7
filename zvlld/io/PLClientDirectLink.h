// PLClientDirectLink.h - the client side of the direct network link.
//
// A network scanner is reached over TCP: after connecting, the scanner sends
// a short text greeting with its identity; after that every USB transfer is
// carried in a 52-byte header in the form of the Linux USB/IP protocol
// (UsbIpHeader.h), followed by its data.
//
//   PLIOTYPE                kinds of transfer
//   LinkWaitBudget          how long a read waits for data that do not come
//   LinkWaitBudgetOf()      the budget of each product line's build
//   GreetingVerdict         what a greeting says
//   JudgeGreeting()         classification of a greeting text (pure)
//   CPLClient_DIRECTLINK    socket, greeting check, headers, transfers
//
// The peer is not trusted: every reply header must answer the request just
// sent (command 3, the same sequence number, the length asked for) before
// its data are read. Any failure closes the socket; the link is then
// "broken" until the owner reconnects.
#pragma once

#include "io/ProductLine.h"
#include "io/UsbIpHeader.h"
#include "support/ZVObj.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace zvlld {

enum PLIOTYPE : uint32_t {
    PLIO_CONTROL = 0, // the 12-byte command block
    PLIO_BULK_IN = 1,
    PLIO_BULK_OUT = 2,
    PLIO_INTERRUPT_IN = 3, // nothing is transferred
};

// Status codes the client leaves after a failed Connect.
enum PLConnectStatus : int32_t {
    PL_CONNECT_FAILED = 4,      // timeout, receive error, wrong identity
    PL_CONNECT_NODEVICE = 5,    // no scanner behind the address
    PL_CONNECT_BUSY = 6,        // the scanner serves another host
    PL_CONNECT_USB_PLUGGED = 7, // the scanner is used over USB
};

/*
 * LinkWaitBudget
 *
 * A read that finds no data waits for the socket; a wait that ends without
 * data is a time-out. The budget bounds one stretch without data:
 *   waitMs       length of one wait
 *   maxTimeouts  time-outs allowed in the stretch (then the read fails)
 *   shared       true: waitMs is one budget for the whole stretch, so a wait
 *                after a time-out returns at once
 * Data arriving start a new stretch.
 */
struct LinkWaitBudget {
    uint32_t waitMs;
    uint32_t maxTimeouts;
    bool shared;

    // A single wait of the given number of seconds (the job's I/O time-out).
    static LinkWaitBudget SingleWait(uint64_t seconds);
};

// Heron: 5 s per stretch without data; Wren dynamic resolution: up to seven
// waits of 5 s in a row; the Wren 300 x 300 builds: one wait of 30 s.
LinkWaitBudget LinkWaitBudgetOf(ProductLine line);

enum class GreetingVerdict {
    Match,      // "%x&%x&%s" with the expected identity
    Mismatch,   // another identity or an unreadable text
    Busy,       // "BUSY" or "BUSY_..." (any case)
    UsbPlugged, // "HAVEREALDEVICEPLUGIN"
    NoDevice,   // "NODEVICE"
};

/*
 * JudgeGreeting()
 *
 *   Input:  text               the greeting as received (no NUL needed)
 *           vendorID, productID, serial   the identity expected
 *   Return: the verdict
 *
 *   Notes:
 *     (1) Words are compared without regard to case; the serial too.
 *     (2) The identity form is hexadecimal VID "&" hexadecimal PID "&"
 *         serial; the serial ends at the first white space. A control
 *         character inside it, or a missing part, is a mismatch.
 */
GreetingVerdict JudgeGreeting(std::string_view text, uint16_t vendorID, uint16_t productID, std::string_view serial);

class CPLClient_DIRECTLINK : public ZVObj {
public:
    static constexpr uint32_t kGreetingMaxBytes = 27;
    static constexpr uint32_t kGreetingWaitMs = 3000;

    explicit CPLClient_DIRECTLINK(LinkWaitBudget budget);
    ~CPLClient_DIRECTLINK();
    CPLClient_DIRECTLINK(const CPLClient_DIRECTLINK &) = delete;
    CPLClient_DIRECTLINK &operator=(const CPLClient_DIRECTLINK &) = delete;

    /*
     * Connect()
     *   Input:  address          dotted IPv4 text
     *           port             TCP port
     *           vendorID, productID, serial   identity the greeting must show
     *           receiveTimeout   seconds for SO_RCVTIMEO, 0 for none
     *   Return: true when connected and the greeting matched; else false with
     *           the PLConnectStatus in the last status, socket closed
     *   Notes:
     *     (1) The greeting is read until 27 bytes, a NUL, the peer closing or
     *         3 s; nothing within 3 s fails.
     */
    bool Connect(const char *address, uint16_t port, uint16_t vendorID, uint16_t productID, const char *serial,
                 uint32_t receiveTimeout);

    // What ended a disconnect's pause.
    enum class DisconnectEnd {
        NoLine,         // no socket was open: nothing to pause for
        ScannerClosed,  // the scanner closed its side (or the line broke)
        PauseOver,      // the second passed with the line still open
    };
    // Closes the socket when it is open, after a pause of at most 1 s that
    // ends as soon as the scanner has closed its side.
    DisconnectEnd Disconnect();
    // The longest pause of a disconnect (1 s unless a test sets another).
    void SetDisconnectPause(std::chrono::milliseconds pause) { m_disconnectPause = pause; }

    bool IsConnected() const { return m_socket >= 0; }
    // Safe from another thread: a transfer that waits for the scanner fails
    // at once and every later one fails too, until the next Connect (the
    // line is shut down; the owner closes it on its failed transfer).
    void Abort();

    /*
     * Io()
     *   One transfer of the given kind. Bulk-in reads longer than the bulk
     *   maximum transfer are split into requests of at most that size.
     *   Return: false on any send or receive failure or a reply header that
     *   does not answer the request; the socket is then closed.
     */
    bool Io(PLIOTYPE kind, uint8_t *data, uint32_t length);

    /*
     * ReadDescriptor()
     *   A descriptor request (transfer kind 0x000B) with its own sequence
     *   number and setup packet; the reply must carry exactly length bytes.
     */
    bool ReadDescriptor(uint32_t seqnum, const uint8_t setup[8], uint8_t *data, uint32_t length);

    // Sends all bytes; the count, or -1. Waits for room while the socket is full.
    long SyncWrite(const void *data, long length);
    // Receives exactly length bytes within the wait budget; the count, or -1.
    long SyncRead(void *data, long length);

    // Fills a request header in host order and advances the sequence counter.
    void packPLHeader(usbip_header *header, PLIOTYPE kind, uint32_t length);

    void SetEndpointAddress(uint8_t bulkIn, uint8_t bulkOut, uint8_t interruptIn);
    void SetBulkMaxTransfer(uint32_t bytes) { m_bulkMaxTransfer = bytes; }
    // A non-zero I/O time-out of the job (seconds) replaces the build's budget.
    void SetIOTimeout(uint32_t seconds) { m_ioTimeout = seconds; }

    uint32_t SequenceCounter() const { return m_seqnum; }

private:
    bool ReadGreeting(std::string *text);
    bool ExchangeOne(PLIOTYPE kind, uint8_t *data, uint32_t length);
    bool ReceiveReplyHeader(uint32_t expectedSeqnum, uint32_t expectedLength, bool checkLength);
    bool WaitReadable(int timeoutMs, bool *timedOut);
    void CloseSocket();
    void MarkBroken();

    // Written by the owner only, under m_socketLock, so that Abort never
    // shuts down a number that was closed and handed out again.
    int m_socket = -1;
    std::mutex m_socketLock;
    uint8_t m_bulkIn = 0;
    uint8_t m_bulkOut = 0;
    uint8_t m_interruptIn = 0;
    uint32_t m_seqnum = 0;
    uint32_t m_bulkMaxTransfer = 0;
    uint32_t m_ioTimeout = 0;
    std::chrono::milliseconds m_disconnectPause{1000};
    LinkWaitBudget m_budget;
};

} // namespace zvlld
