// usbtestbed.cpp - umockdev devices and the usbdevfs calls answered by the
// device core.
#include "usbtestbed.h"

#include <sys/ioctl.h>
#include <linux/usbdevice_fs.h>

#include <glib.h>
#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "callgate.h"
#include "core/byteorder.h"

namespace mrz::emu {
namespace {

using Clock = std::chrono::steady_clock;

// Bit 7 of an endpoint address marks the direction towards the host, so 0x81, 0x83 and 0x85 are
// read and 0x02 and 0x04 are written. submit() tests the same bit to choose between answerBulkIn
// and answerBulkOut.
constexpr uint8_t kVendorBulkIn = 0x81;
constexpr uint8_t kVendorBulkOut = 0x02;
constexpr uint8_t kVendorInterruptIn = 0x83;
constexpr uint8_t kPrinterBulkOut = 0x04;
constexpr uint8_t kPrinterBulkIn = 0x85;
constexpr const char kSleepText[] = "S3 sleep";

std::string hex(const uint8_t *data, size_t length) { return toHex(std::span<const uint8_t>(data, length)); }

std::string hexByte(uint8_t b)
{
    // Two hex digits and the terminating zero just fill the three characters.
    char text[3];
    std::snprintf(text, sizeof text, "%02X", b);
    return text;
}

// A string descriptor of ASCII text (UTF-16LE, at most 126 characters).
std::vector<uint8_t> stringDescriptorOf(const std::string &text)
{
    // The length byte counts itself, the type byte and two bytes a character. The cut at 126
    // characters keeps it at 254 or less, so it fits the byte: "S3 sleep mode" has 13 characters
    // and gives 28.
    std::vector<uint8_t> d = {static_cast<uint8_t>(2 + 2 * std::min<size_t>(text.size(), 126)), 3};
    for (size_t i = 0; i < text.size() && i < 126; ++i) {
        d.push_back(static_cast<uint8_t>(text[i]));
        d.push_back(0);
    }
    return d;
}

// The interfaces of the configuration the device setup asks for.
std::vector<uint8_t> configurationOf(const UsbDeviceSetup &setup)
{
    // The total length (bytes 2 and 3) and the interface count (byte 4) start at 0 and are filled
    // in once the interfaces have been appended.
    std::vector<uint8_t> d = {9, 2, 0, 0, 0, 1, 0, 0xC0, 1};
    uint8_t interfaces = 0;
    // The printer interface goes first when there is one, so it takes number 0 and pushes the
    // vendor interface to number 1. Without it the vendor interface is number 0.
    if (setup.printerInterface || setup.printerOnly) {
        const std::vector<uint8_t> printer = {
            9, 4, interfaces,      0, 2,    7,    1, 2, 0, // printer class, bidirectional
            7, 5, kPrinterBulkOut, 2, 0x00, 0x02, 0,       //
            7, 5, kPrinterBulkIn,  2, 0x00, 0x02, 0,       //
        };
        d.insert(d.end(), printer.begin(), printer.end());
        ++interfaces;
    }
    if (!setup.printerOnly) {
        // This count has to match the endpoint descriptors that follow: the two bulk ones, and the
        // interrupt one appended below only when the setup asks for it.
        const uint8_t endpoints = setup.interruptEndpoint ? 3 : 2;
        const std::vector<uint8_t> vendor = {
            9, 4, interfaces,     0, endpoints, 0xFF, 0xFF, 0xFF, 0, //
            7, 5, kVendorBulkIn,  2, 0x00,      0x02, 0,             //
            7, 5, kVendorBulkOut, 2, 0x00,      0x02, 0,             //
        };
        d.insert(d.end(), vendor.begin(), vendor.end());
        if (setup.interruptEndpoint) {
            const std::vector<uint8_t> interrupt = {7, 5, kVendorInterruptIn, 3, 8, 0, 10};
            d.insert(d.end(), interrupt.begin(), interrupt.end());
        }
        ++interfaces;
    }
    d[4] = interfaces;
    // Low byte first. The vendor interface alone with its interrupt endpoint gives 9 + 9 + 3 * 7 =
    // 39 bytes; a printer interface adds 9 + 2 * 7 = 23 and makes it 62.
    d[2] = static_cast<uint8_t>(d.size());
    d[3] = static_cast<uint8_t>(d.size() >> 8);
    // The cut comes after the length fields are written, so a cut descriptor still announces its
    // full length. A cut of 0, or one not below the full size, leaves the descriptor whole.
    if (setup.configurationCut > 0 && setup.configurationCut < d.size())
        d.resize(setup.configurationCut);
    return d;
}

// The interfaces the device really has, whatever its descriptor shows.
uint32_t interfaceCount(const UsbDeviceSetup &setup)
{
    // Counted from the setup and not from the descriptor bytes, so a cut configuration does not
    // change which claims succeed. With printerInterface alone the count is 2; with printerOnly it
    // is 1, whether or not printerInterface is set too.
    return (setup.printerInterface || setup.printerOnly ? 1u : 0u) + (setup.printerOnly ? 0u : 1u);
}

// An owned reference to a GObject.
template <typename T>
struct GRef {
    T *p = nullptr;
    GRef() = default;
    // Takes over the caller's reference without adding one, so it must be given a pointer whose
    // reference the caller owns, such as the result of a umockdev "new" or "resolve" call.
    explicit GRef(T *adopt) : p(adopt) {}
    GRef(const GRef &) = delete;
    GRef &operator=(const GRef &) = delete;
    GRef(GRef &&o) noexcept : p(std::exchange(o.p, nullptr)) {}
    GRef &operator=(GRef &&o) noexcept
    {
        // The old reference moves into the source object and is dropped when that one is
        // destroyed. Erasing from the middle of the URB queue relies on this, as the deque shifts
        // its elements by move assignment.
        std::swap(p, o.p);
        return *this;
    }
    ~GRef()
    {
        if (p)
            g_object_unref(p);
    }
};

} // namespace

using DeviceGate = CallGate<UsbDevice::Impl>;

// The state behind one device. umockdev's thread enters through handle(), which holds the mutex
// for the whole call; submit() answers most URBs on the spot and queues them, and a later reap
// hands them back. The test's thread reaches the same state through the UsbDevice methods, under
// the same mutex. The object must stay at one address, because the gate points to it and the core
// points to its trace.
struct UsbDevice::Impl {
    UMockdevTestbed *testbed = nullptr; // not owned
    UsbDeviceSetup deviceSetup;
    std::string sysPath;
    std::string node;
    TraceLog trace;
    std::unique_ptr<DeviceCore> core;
    GRef<UMockdevIoctlBase> handler;
    std::shared_ptr<DeviceGate> gate; // shared with the handler's signal

    // One submitted transfer, queued from submit() until it is reaped. It can be reaped once it is
    // answered and its readyAt has passed. An unanswered one is an interrupt read with no report
    // yet or a bulk read left hanging.
    struct Urb {
        GRef<UMockdevIoctlData> urb;    // the client's struct usbdevfs_urb
        GRef<UMockdevIoctlData> buffer; // its buffer
        UMockdevIoctlClient *client = nullptr;
        uint8_t type = 0;
        uint8_t endpoint = 0;
        bool answered = false;
        // Left at the clock's epoch unless a delay is set, so an answer without a delay is ready
        // at once.
        Clock::time_point readyAt;
    };
    // A fault waiting for its turn; skip is the number of matching occasions it still lets pass.
    struct Armed {
        UsbFault fault;
        uint32_t skip;
    };

    mutable std::mutex mutex;
    std::vector<std::string> log;
    std::vector<std::string> commands;
    std::vector<Armed> faults;
    std::deque<std::array<uint8_t, 8>> buttons;
    // An interface missing here is free. The client pointer serves as identity: only the file that
    // claimed an interface can release it or claim it again.
    std::map<uint32_t, UMockdevIoctlClient *> claims; // interface -> claiming file
    // Endpoints that stalled. Each later transfer on them fails with EPIPE, without reaching the
    // core, until the host clears the halt or the device is replugged.
    std::set<uint8_t> halted;
    std::deque<Urb> urbs;
    uint32_t sleepingLeft = 0;
    // Set by an unplug and cleared by replug(). While it is set, handle() turns away all requests
    // but reaping, discarding and releasing.
    bool gone = false;
    Clock::time_point nextControlRead;

    ~Impl();
    bool fire(UsbFault fault); // with mutex held
    bool releaseHeld(UMockdevIoctlClient *client, Clock::time_point now);
    gboolean handle(UMockdevIoctlClient *client);
    long submit(UMockdevIoctlData *arg, UMockdevIoctlClient *client, int *err);
    void answerControl(Urb &u, int bufferLength);
    void answerBulkOut(Urb &u, int bufferLength);
    void answerBulkIn(Urb &u, int bufferLength);
    bool answerInterrupt(Urb &u);
    static void finish(Urb &u, int status, int actual);
};

namespace {

// Runs on umockdev's thread for each call on the device file. The result of pass() only says
// whether the device was still there, so the handler's own result travels out through the captured
// variable. TRUE tells umockdev that the call has been dealt with.
gboolean onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer gate)
{
    gboolean handled = FALSE;
    const bool passed = (*static_cast<std::shared_ptr<DeviceGate> *>(gate))->pass([&](UsbDevice::Impl &device) {
        handled = device.handle(client);
    });
    if (passed)
        return handled;
    // The device is gone: a file still open fails as on a vanished device.
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return TRUE;
}

// GLib calls this when it drops the signal connection; it frees the heap-allocated share of the
// gate that addDevice handed over.
void releaseGate(gpointer gate, GClosure *) { delete static_cast<std::shared_ptr<DeviceGate> *>(gate); }

} // namespace

// umockdev's thread may still be answering a call when the testbed detaches
// the device, and answers later calls on a file left open: the gate waits
// for the one and turns the others away before the members go.
UsbDevice::Impl::~Impl()
{
    // This has to happen in the destructor's body: the members are destroyed after it, and a call
    // still inside would be using them.
    if (gate)
        gate->close();
}

// Tells whether a fault of this kind strikes now, and uses it up if so. Only the first armed fault
// of the kind is looked at, so several of one kind queue up: armed with skips 2 and 0, occasions
// one and two pass, the third takes the first fault and the fourth takes the second.
bool UsbDevice::Impl::fire(UsbFault fault)
{
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (it->fault != fault)
            continue;
        if (it->skip > 0) {
            --it->skip;
            return false;
        }
        faults.erase(it);
        return true;
    }
    return false;
}

// A held answer (a slow or hold fault) ends early when the control file asks
// for a release; while the client's answers are held, a reap that finds none
// ready reads the file, at most every 20 ms.
bool UsbDevice::Impl::releaseHeld(UMockdevIoctlClient *client, Clock::time_point now)
{
    // Only answered URBs count as held. A hanging bulk read or an idle interrupt read does not
    // cause the control file to be read.
    const bool holding = std::any_of(urbs.begin(), urbs.end(), [&](const Urb &u) {
        return u.client == client && u.answered && u.readyAt > now;
    });
    if (!holding || now < nextControlRead)
        return false;
    nextControlRead = now + std::chrono::milliseconds(20);
    if (!core->pollControlFile())
        return false;
    // The release applies to the whole queue, not only to this client's URBs. Taking the minimum
    // with the caller's own "now" makes them ready for the reap in progress, which searches again
    // with the same time.
    for (auto &u : urbs)
        u.readyAt = std::min(u.readyAt, now);
    log.push_back("RELEASE");
    trace.event("held answer released");
    return true;
}

// Writes the outcome into the local copy of the client's URB; the client sees it only when the
// reap completes. A failed transfer is reported here as a negative errno, while the submit call
// itself still succeeds.
void UsbDevice::Impl::finish(Urb &u, int status, int actual)
{
    auto *urb = reinterpret_cast<usbdevfs_urb *>(u.urb.p->data);
    urb->status = status;
    urb->actual_length = actual;
    u.answered = true;
}

// The buffer holds the 8 setup bytes followed by the data stage. submit() has already made sure
// that those 8 bytes are there.
void UsbDevice::Impl::answerControl(Urb &u, int bufferLength)
{
    uint8_t *buffer = u.buffer.p->data;
    std::span<const uint8_t, 8> setup(buffer, 8);
    // The data stage must fit behind the setup bytes: a buffer of 26 bytes takes a wLength of up
    // to 18, and 19 ends in EINVAL before anything is logged.
    const uint16_t wLength = getLE16(&buffer[6]);
    if (wLength > bufferLength - 8) {
        finish(u, -EINVAL, 0);
        return;
    }
    const bool in = (buffer[0] & 0x80) != 0;
    std::string line = "CTRL " + hex(buffer, 8);
    if (!in && wLength > 0)
        line += " " + hex(buffer + 8, wLength);
    log.push_back(line);

    // These transfers are also kept in a list of their own, which commandTransfers() returns. They
    // are recorded before the stall check, so a command that is then stalled is in the list too.
    if (buffer[0] == 0x40 && buffer[1] == 4)
        commands.push_back(hex(buffer, 8) + " " + hex(buffer + 8, wLength));
    // Unlike a bulk stall, this one is not remembered in "halted": the next control transfer is
    // answered normally.
    if (fire(UsbFault::StallControl)) {
        log.push_back("STALL 00");
        finish(u, -EPIPE, 0);
        return;
    }
    Answer answer;
    // The high byte of wValue is the descriptor type and the low byte its index: 0x0301 asks for
    // string 1, 0x0200 for the first configuration.
    const uint8_t descriptorType = static_cast<uint8_t>(getLE16(&buffer[2]) >> 8);
    const uint8_t descriptorIndex = static_cast<uint8_t>(getLE16(&buffer[2]));
    if (buffer[0] == 0x80 && buffer[1] == 6 && descriptorType == 2) {
        answer.data = configurationOf(deviceSetup); // this transport's interfaces, not the core's
    } else if (buffer[0] == 0x80 && buffer[1] == 6 && descriptorType == 3 && descriptorIndex == 1 && sleepingLeft > 0) {
        // Only reads of string 1 use up the count. With sleepingReads at 2, the first two return
        // the sleep text and the third gets the core's own string.
        --sleepingLeft;
        answer.data = stringDescriptorOf(std::string(kSleepText) + " mode");
    } else {
        answer = core->control(setup, std::span<const uint8_t>(buffer + 8, in ? 0 : wLength));
    }
    if (!answer.ok) {
        log.push_back("STALL 00");
        finish(u, -EPIPE, 0);
        return;
    }
    // The actual length of a control transfer leaves out the 8 setup bytes, so a write reports
    // wLength and a read reports just the data copied.
    if (!in) {
        finish(u, 0, wLength);
        return;
    }
    // A host may ask for less than there is, as when it reads the 9-byte head of a 39-byte
    // configuration to learn the total length; it then gets 9 bytes. Asking for more gives a short
    // answer.
    const size_t take = std::min<size_t>(answer.data.size(), wLength);
    std::memcpy(buffer + 8, answer.data.data(), take);
    finish(u, 0, static_cast<int>(take));
}

void UsbDevice::Impl::answerBulkOut(Urb &u, int bufferLength)
{
    log.push_back("BULKOUT " + hexByte(u.endpoint) + " " + std::to_string(bufferLength));
    if (halted.count(u.endpoint)) {
        finish(u, -EPIPE, 0);
        return;
    }
    const Answer answer = core->bulkOut(std::span<const uint8_t>(u.buffer.p->data, bufferLength));
    if (!answer.ok) {
        log.push_back("STALL " + hexByte(u.endpoint));
        // The stall lasts: later writes end in the check above until USBDEVFS_CLEAR_HALT takes the
        // endpoint out.
        halted.insert(u.endpoint);
        finish(u, -EPIPE, 0);
        return;
    }
    finish(u, 0, bufferLength);
}

// The order of the checks decides which fault is used up. A read on a halted endpoint touches none
// of them, and a read that hangs does not count towards the skip of a stall or an unplug.
void UsbDevice::Impl::answerBulkIn(Urb &u, int bufferLength)
{
    log.push_back("BULKIN " + hexByte(u.endpoint) + " " + std::to_string(bufferLength));
    if (halted.count(u.endpoint)) {
        finish(u, -EPIPE, 0);
        return;
    }
    if (fire(UsbFault::HangBulkIn)) {
        log.push_back("HANG " + hexByte(u.endpoint));
        return; // left pending: the host times out and discards it
    }
    if (fire(UsbFault::StallBulkIn)) {
        log.push_back("STALL " + hexByte(u.endpoint));
        halted.insert(u.endpoint);
        finish(u, -EPIPE, 0);
        return;
    }
    // A transfer completes whole, so a held read gives a byte a transfer:
    // the host reads on with the next one, as from a scanner still at work.
    const Answer answer = core->bulkIn(core->holdsData() ? 1 : static_cast<uint32_t>(bufferLength));
    // fire() comes first in the condition, so an armed unplug counts this read even when the
    // core's answer asks for a drop as well.
    if (fire(UsbFault::UnplugBulkIn) || answer.linkFault == LinkFault::Drop) {
        log.push_back("UNPLUG");
        gone = true;
        // The failed URB still joins the queue, and handle() lets reaps through after an unplug,
        // so the host learns of the loss from the URB's status.
        finish(u, -ENODEV, 0);
        return;
    }
    if (!answer.ok) {
        log.push_back("STALL " + hexByte(u.endpoint));
        halted.insert(u.endpoint);
        finish(u, -EPIPE, 0);
        return;
    }
    const size_t take = std::min<size_t>(answer.data.size(), static_cast<size_t>(bufferLength));
    std::memcpy(u.buffer.p->data, answer.data.data(), take);
    // The delay is only noted here, and the reap passes the URB over until the time has come.
    // Sleeping instead would keep the mutex locked and block the test's thread and any discard.
    // For a held read the fixed time per byte replaces the answer's own delay.
    u.readyAt = Clock::now() + std::chrono::milliseconds(answer.held ? kHeldByteMs : answer.delayMs);
    finish(u, 0, static_cast<int>(take));
}

// Gives the oldest queued button report to the URB, cut to the buffer's size. When it returns
// false the URB is untouched and stays pending; the next reap tries again.
bool UsbDevice::Impl::answerInterrupt(Urb &u)
{
    if (buttons.empty())
        return false; // the device has nothing to report yet
    const auto &report = buttons.front();
    const size_t take = std::min<size_t>(report.size(), static_cast<size_t>(u.buffer.p->data_len));
    std::memcpy(u.buffer.p->data, report.data(), take);
    buttons.pop_front();
    finish(u, 0, static_cast<int>(take));
    return true;
}

// Takes one URB from the client and answers it where it can. A return of -1 with *err set means
// that the URB was refused and not queued, so it will never be reaped. Transfers that fail on the
// device, by a stall for example, return 0 and carry the error in their status.
long UsbDevice::Impl::submit(UMockdevIoctlData *arg, UMockdevIoctlClient *client, int *err)
{
    Urb u;
    u.client = client;
    u.urb = GRef<UMockdevIoctlData>(umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr));
    if (!u.urb.p || u.urb.p->data_len < static_cast<int>(sizeof(usbdevfs_urb))) {
        *err = EFAULT;
        return -1;
    }
    usbdevfs_urb head;
    std::memcpy(&head, u.urb.p->data, sizeof head);
    // Lengths up to and including 16 MiB (16 777 216 bytes) are accepted. Checking before the
    // buffer is resolved keeps a negative or huge length out of that call.
    if (head.buffer_length < 0 || head.buffer_length > (16 << 20)) {
        *err = EINVAL;
        return -1;
    }
    u.type = head.type;
    u.endpoint = head.endpoint;
    // A length of 0 leaves u.buffer empty. The bulk and interrupt branches below refuse that,
    // since their answers use the buffer's data without a further check.
    if (head.buffer_length > 0) {
        u.buffer = GRef<UMockdevIoctlData>(
            umockdev_ioctl_data_resolve(u.urb.p, offsetof(usbdevfs_urb, buffer), head.buffer_length, nullptr));
        if (!u.buffer.p) {
            *err = EFAULT;
            return -1;
        }
    }
    const bool in = (head.endpoint & 0x80) != 0;
    switch (head.type) {
    case USBDEVFS_URB_TYPE_CONTROL:
        if (head.buffer_length < 8) {
            *err = EINVAL;
            return -1;
        }
        answerControl(u, head.buffer_length);
        break;
    case USBDEVFS_URB_TYPE_BULK:
        if (!u.buffer.p) {
            *err = EINVAL;
            return -1;
        }
        if (in)
            answerBulkIn(u, head.buffer_length);
        else
            answerBulkOut(u, head.buffer_length);
        break;
    case USBDEVFS_URB_TYPE_INTERRUPT:
        if (!in || !u.buffer.p) {
            *err = EINVAL;
            return -1;
        }
        log.push_back("INTIN " + hexByte(u.endpoint) + " " + std::to_string(head.buffer_length));
        // The result can be ignored: without a report the URB is queued unanswered and waits for a
        // button press.
        answerInterrupt(u);
        break;
    default: *err = EINVAL; return -1;
    }
    // Queued at the end, so URBs that are ready together are reaped in the order they were
    // submitted.
    urbs.push_back(std::move(u));
    return 0;
}

// Every path completes the client's call exactly once and returns TRUE: the unplugged case and a
// successful reap do so themselves, the others through the completion at the end.
gboolean UsbDevice::Impl::handle(UMockdevIoctlClient *client)
{
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    long result = 0;
    int err = 0;
    // An int argument passed by pointer.
    auto intArg = [&](uint32_t *out) {
        GRef<UMockdevIoctlData> d(umockdev_ioctl_data_resolve(arg, 0, sizeof(uint32_t), nullptr));
        if (!d.p)
            return false;
        std::memcpy(out, d.p->data, sizeof *out);
        return true;
    };

    // Held until the call is completed, so the log, faults, buttons and queue change as one step
    // for a test that looks at them meanwhile.
    std::lock_guard<std::mutex> lock(mutex);
    if (gone) {
        // Calls after an unplug fail as on a vanished device; what is still
        // queued can be reaped so the host can clean up.
        if (request != USBDEVFS_REAPURBNDELAY && request != USBDEVFS_DISCARDURB &&
            request != USBDEVFS_RELEASEINTERFACE) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return TRUE;
        }
    }
    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        GRef<UMockdevIoctlData> d(umockdev_ioctl_data_resolve(arg, 0, sizeof(uint32_t), nullptr));
        // Tells the host that a bulk transfer may go into a single URB of any size, so a large
        // read need not be cut into small ones.
        const uint32_t caps = USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
        if (d.p)
            std::memcpy(d.p->data, &caps, sizeof caps);
        else
            result = -1, err = EFAULT;
        log.push_back("CAPS");
        break;
    }
    case USBDEVFS_CLAIMINTERFACE: {
        uint32_t number = 0;
        if (!intArg(&number)) {
            result = -1, err = EFAULT;
            break;
        }
        log.push_back("CLAIM " + std::to_string(number));
        const uint32_t interfaces = interfaceCount(deviceSetup);
        auto it = claims.find(number);
        if (number >= interfaces) {
            result = -1, err = ENOENT;
        } else if (fire(UsbFault::RefuseClaim) || (it != claims.end() && it->second != client)) {
            log.push_back("BUSY " + std::to_string(number));
            result = -1, err = EBUSY;
        } else {
            claims[number] = client;
        }
        break;
    }
    case USBDEVFS_RELEASEINTERFACE: {
        uint32_t number = 0;
        if (!intArg(&number)) {
            result = -1, err = EFAULT;
            break;
        }
        log.push_back("RELEASE " + std::to_string(number));
        auto it = claims.find(number);
        if (it == claims.end() || it->second != client)
            result = -1, err = EINVAL;
        else
            claims.erase(it);
        break;
    }
    case USBDEVFS_SETCONFIGURATION: {
        uint32_t value = 0;
        if (!intArg(&value)) {
            result = -1, err = EFAULT;
            break;
        }
        log.push_back("SETCONFIG " + std::to_string(value));
        // The descriptor offers one configuration, with value 1; 0 stands for the unconfigured
        // state.
        if (value > 1) {
            result = -1, err = EINVAL;
        } else {
            deviceSetup.configurationValue = static_cast<uint8_t>(value);
            // The value is also written to the testbed's /sys, where host programs look for the
            // active configuration.
            umockdev_testbed_set_attribute(testbed, sysPath.c_str(), "bConfigurationValue",
                                           (std::to_string(value) + "\n").c_str());
        }
        break;
    }
    case USBDEVFS_CLEAR_HALT: {
        uint32_t endpoint = 0;
        if (!intArg(&endpoint)) {
            result = -1, err = EFAULT;
            break;
        }
        log.push_back("CLEARHALT " + hexByte(static_cast<uint8_t>(endpoint)));
        halted.erase(static_cast<uint8_t>(endpoint));
        break;
    }
    case USBDEVFS_SUBMITURB: result = submit(arg, client, &err); break;
    case USBDEVFS_REAPURBNDELAY:
    case USBDEVFS_REAPURB: {
        const auto now = Clock::now();
        // Pending interrupt reads are served in the order they came, one report each: with two
        // reads waiting and one button press, the older read gets it.
        for (auto &u : urbs) {
            if (u.client != client || u.answered || u.type != USBDEVFS_URB_TYPE_INTERRUPT)
                continue;
            answerInterrupt(u); // a report queued since the URB came
        }
        // All checks of one reap use the same "now". An earlier URB that is still delayed does not
        // hold back a later one that is ready.
        auto isReady = [&](const Urb &u) { return u.client == client && u.answered && u.readyAt <= now; };
        auto ready = std::find_if(urbs.begin(), urbs.end(), isReady);
        if (ready == urbs.end() && releaseHeld(client, now))
            ready = std::find_if(urbs.begin(), urbs.end(), isReady);
        if (ready == urbs.end()) {
            result = -1, err = EAGAIN;
            break;
        }
        GRef<UMockdevIoctlData> slot(umockdev_ioctl_data_resolve(arg, 0, sizeof(void *), nullptr));
        // The client gets back the address of its own URB structure, by which it recognises the
        // transfer.
        if (!slot.p || !umockdev_ioctl_data_set_ptr(slot.p, 0, ready->urb.p)) {
            result = -1, err = EFAULT;
            break;
        }
        // Completing this call writes the URB and its buffer back.
        umockdev_ioctl_client_complete(client, 0, 0);
        // Erased only after the completion, which still needs the URB's data. Returning here also
        // avoids the shared completion below, which would answer the call a second time.
        urbs.erase(ready);
        return TRUE;
    }
    case USBDEVFS_DISCARDURB: {
        if (arg->data_len < static_cast<int>(sizeof(void *))) {
            result = -1, err = EINVAL;
            break;
        }
        // The argument is the URB's address itself.
        uint64_t address = 0;
        std::memcpy(&address, arg->data, sizeof(void *));
        auto it = std::find_if(urbs.begin(), urbs.end(),
                               [&](const Urb &u) { return u.client == client && u.urb.p->client_addr == address; });
        // "Answered" includes an answer whose delay is still running, so a slow or held transfer
        // cannot be discarded; it becomes reapable at its time.
        if (it == urbs.end() || it->answered) {
            result = -1, err = EINVAL; // already done: the host reaps it as it is
            break;
        }
        log.push_back("DISCARD " + hexByte(it->endpoint));
        // A discarded URB stays in the queue and comes back through the next reap with status
        // -ENOENT, as the kernel reports a cancelled one.
        finish(*it, -ENOENT, 0);
        it->readyAt = Clock::now();
        break;
    }
    default: result = -1, err = ENOTTY; break;
    }
    umockdev_ioctl_client_complete(client, result, err);
    return TRUE;
}

UsbDevice::UsbDevice(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

UsbDevice::~UsbDevice() = default;

std::vector<std::string> UsbDevice::log() const
{
    // Returns a copy made under the lock, because umockdev's thread may append to the log at any
    // moment.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->log;
}

std::vector<std::string> UsbDevice::commandTransfers() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->commands;
}

// The skip counts occasions on which the fault could strike: StallBulkIn with skip 2 lets two bulk
// reads through and stalls the third.
void UsbDevice::arm(UsbFault fault, uint32_t skip)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->faults.push_back({fault, skip});
}

void UsbDevice::pressButton(const std::array<uint8_t, 8> &report)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Reports queue up, and nothing is delivered here: a waiting interrupt read picks its report
    // up at the client's next reap.
    impl_->buttons.push_back(report);
}

uint32_t UsbDevice::claimedInterfaces() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return static_cast<uint32_t>(impl_->claims.size());
}

bool UsbDevice::unplugged() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->gone;
}

void UsbDevice::replug()
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->gone = false;
    // Stalls do not outlast the unplug, so transfers reach the core again without a clear-halt.
    impl_->halted.clear();
    impl_->log.push_back("REPLUG");
}

std::string UsbDevice::devicePath() const { return impl_->sysPath; }
std::string UsbDevice::deviceNode() const { return impl_->node; }

// Members are destroyed in reverse order, so the devices go before the testbed they point to
// without owning it.
struct UsbTestbed::Impl {
    GRef<UMockdevTestbed> testbed;
    std::string hubPath;
    std::string rootDir;
    // Number 1 belongs to the root hub.
    uint32_t nextDevice = 2;
    std::vector<std::unique_ptr<UsbDevice>> devices;
};

namespace {

// The device node: a plain file in the testbed; its calls go to the handler.
bool makeNode(const std::string &rootDir, const std::string &node)
{
    const std::string path = rootDir + node;
    const std::string dir = path.substr(0, path.rfind('/'));
    // Directories that already exist are no error, so each further node on the bus can take the
    // same path.
    if (g_mkdir_with_parents(dir.c_str(), 0755) != 0)
        return false;
    return g_file_set_contents(path.c_str(), "", 0, nullptr);
}

std::string nodeName(uint32_t device)
{
    char name[32];
    // Device 2 becomes /dev/bus/usb/001/002; addDevice reads the three digits back off the end.
    std::snprintf(name, sizeof name, "/dev/bus/usb/001/%03u", device);
    return name;
}

} // namespace

UsbTestbed::UsbTestbed() : impl_(std::make_unique<Impl>())
{
    impl_->testbed = GRef<UMockdevTestbed>(umockdev_testbed_new());
    gchar *root = umockdev_testbed_get_root_dir(impl_->testbed.p);
    impl_->rootDir = root;
    g_free(root);
    // A root hub on bus 1, as every bus has.
    gchar *hub = umockdev_testbed_add_device(impl_->testbed.p, "usb", "usb1", nullptr, //
                                             "busnum", "1\n", "devnum", "1\n", "speed", "480\n", "idVendor", "1d6b\n",
                                             "idProduct", "0002\n", "bConfigurationValue", "1\n", nullptr, //
                                             "DEVNAME", "/dev/bus/usb/001/001", "DEVTYPE", "usb_device", "BUSNUM",
                                             "001", "DEVNUM", "001", nullptr);
    // If the hub cannot be added, hubPath stays empty; active() then returns false and addDevice()
    // returns null.
    if (hub) {
        impl_->hubPath = hub;
        g_free(hub);
        static const uint8_t kHubDescriptors[] = {
            18, 1, 0x00, 0x02, 9, 0, 1,  64,   0x6B, 0x1D, 0x02, 0x00, 0x00, 0x01, 3, 2, 1, 1, //
            9,  2, 25,   0,    1, 1, 0,  0xE0, 0,                                              //
            9,  4, 0,    0,    1, 9, 0,  0,    0,                                              //
            7,  5, 0x81, 3,    4, 0, 12,
        };
        std::vector<guint8> bytes(std::begin(kHubDescriptors), std::end(kHubDescriptors));
        umockdev_testbed_set_attribute_binary(impl_->testbed.p, impl_->hubPath.c_str(), "descriptors", bytes.data(),
                                              static_cast<gint>(bytes.size()));
        makeNode(impl_->rootDir, "/dev/bus/usb/001/001");
    }
}

UsbTestbed::~UsbTestbed()
{
    // Detached while the devices still exist. A call may still be running after that, and the gate
    // closed in each device's destructor takes care of it.
    for (auto &device : impl_->devices)
        umockdev_testbed_detach_ioctl(impl_->testbed.p, device->impl_->node.c_str(), nullptr);
}

bool UsbTestbed::active() const
{
    if (impl_->hubPath.empty())
        return false;
    // Only through the preload does /sys show the testbed's root hub.
    gchar *text = nullptr;
    const std::string attribute = impl_->hubPath + "/idVendor";
    // The path is the plain /sys one, without the testbed's root directory in front, so the read
    // finds the hub only when file access is being redirected.
    if (!g_file_get_contents(attribute.c_str(), &text, nullptr, nullptr))
        return false;
    const bool ours = std::string(text) == "1d6b\n";
    g_free(text);
    return ours;
}

// Builds the device from the core outwards and attaches it last. The testbed owns the result, so
// the pointer is valid until the testbed is destroyed; null means that a step failed. The device
// number advances only on success, so a failed attempt does not use one up.
UsbDevice *UsbTestbed::addDevice(const UsbDeviceSetup &setup)
{
    // USB device addresses end at 127.
    if (impl_->hubPath.empty() || impl_->nextDevice > 127)
        return nullptr;
    auto impl = std::make_unique<UsbDevice::Impl>();
    // The gate keeps the raw address of the Impl. That address stays the same when the unique_ptr
    // is later moved into the UsbDevice.
    impl->gate = std::make_shared<DeviceGate>(impl.get());
    impl->testbed = impl_->testbed.p;
    impl->deviceSetup = setup;
    impl->sleepingLeft = setup.sleepingReads;
    impl->node = nodeName(impl_->nextDevice);
    // Opened before the core is made, as the core is given a pointer to this trace.
    if (!setup.tracePath.empty() && !impl->trace.open(setup.tracePath))
        return nullptr;
    impl->core = std::make_unique<DeviceCore>(setup.config, &impl->trace);

    // The "descriptors" attribute in /sys is the device descriptor directly followed by the
    // configuration, which is where host programs read both without a transfer.
    std::vector<uint8_t> descriptors = impl->core->deviceDescriptor();
    const std::vector<uint8_t> config = configurationOf(setup);
    descriptors.insert(descriptors.end(), config.begin(), config.end());

    char vid[16], pid[16], devnum[16], port[16];
    std::snprintf(vid, sizeof vid, "%04x\n", setup.config.vendorId);
    std::snprintf(pid, sizeof pid, "%04x\n", setup.config.productId);
    std::snprintf(devnum, sizeof devnum, "%u\n", impl_->nextDevice);
    // The port name counts from 1 while the devices count from 2, so device 2 appears as "1-1".
    std::snprintf(port, sizeof port, "1-%u", impl_->nextDevice - 1);
    const std::string configValue = std::to_string(setup.configurationValue) + "\n";
    const std::string devnumProperty = impl->node.substr(impl->node.size() - 3);
    gchar *path = umockdev_testbed_add_device(impl_->testbed.p, "usb", port, impl_->hubPath.c_str(), //
                                              "busnum", "1\n", "devnum", devnum, "speed", "480\n", "idVendor", vid,
                                              "idProduct", pid, "bConfigurationValue", configValue.c_str(), nullptr, //
                                              "DEVNAME", impl->node.c_str(), "DEVTYPE", "usb_device", "BUSNUM", "001",
                                              "DEVNUM", devnumProperty.c_str(), nullptr);
    if (!path)
        return nullptr;
    impl->sysPath = path;
    g_free(path);
    umockdev_testbed_set_attribute_binary(impl_->testbed.p, impl->sysPath.c_str(), "descriptors", descriptors.data(),
                                          static_cast<gint>(descriptors.size()));
    if (!makeNode(impl_->rootDir, impl->node))
        return nullptr;

    // The signal is connected before the handler is attached to the node, so the first call on the
    // file already finds it.
    impl->handler = GRef<UMockdevIoctlBase>(umockdev_ioctl_base_new());
    // The signal keeps its own share of the gate: umockdev may hold the
    // handler, and call it, after the device is gone.
    g_signal_connect_data(impl->handler.p, "handle-ioctl", G_CALLBACK(onIoctl),
                          new std::shared_ptr<DeviceGate>(impl->gate), releaseGate, GConnectFlags{});
    if (!umockdev_testbed_attach_ioctl(impl_->testbed.p, impl->node.c_str(), impl->handler.p, nullptr))
        return nullptr;
    ++impl_->nextDevice;
    impl_->devices.push_back(std::unique_ptr<UsbDevice>(new UsbDevice(std::move(impl))));
    return impl_->devices.back().get();
}

} // namespace mrz::emu
