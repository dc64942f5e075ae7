// CUsbIO.cpp - listing, opening, the command exchange and the button read of
// scanners on USB.
#include "io/usb/CUsbIO.h"

#include "io/DriverContext.h"
#include "io/IoBackendTable.h"
#include "support/ByteOrder.h"
#include "support/Dbg.h"

#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <new>
#include <unistd.h>

namespace zvlld {

// Lists USB scanners, opens the one that matches a wanted record, and carries command blocks, bulk
// data, status and button reports through libusb. One libusb context is shared by listing and by
// open devices; it is counted under s_contextLock and must outlive the device lists and handles
// made from it. Opening finds the interface with both bulk pipes, claims it and keeps one count of
// the context until TerminateDevice. Each command, data or status transfer runs through
// RunTransfer, which AbortExchange can interrupt from another thread. An abort or a vanished
// device is remembered and makes CheckDevice fail until the device is closed.
std::mutex CUsbIO::s_contextLock;
// Valid only while iLibusbAttachCount is above zero. Transfers and listings read it without the
// lock, so each must run while its own attach is held.
libusb_context *CUsbIO::pContext = nullptr;
int CUsbIO::iLibusbAttachCount = 0;

namespace {

constexpr uint32_t kLogError = 1;
constexpr uint32_t kLogFlow = 2;
constexpr uint32_t kLogDetail = 3;

constexpr uint8_t kPrinterClass = 7;
constexpr uint8_t kCommandRequestType = 0x40; // vendor, host to device
constexpr uint8_t kCommandRequest = 4;
constexpr const char kUsbPortType[] = "USB";

// The first row of the back-end table.
const IoBackendRegistration g_usbRow(IO_BACKEND_USB, &CUsbIO::GetDeviceList, &CUsbIO::Create);

// A device list that gives back its references on every path.
class DeviceList {
public:
    // On failure libusb returns a negative error code, which becomes the size, and m_list stays
    // null. Callers must check the size before indexing.
    explicit DeviceList(libusb_context *context) { m_count = libusb_get_device_list(context, &m_list); }
    ~DeviceList()
    {
        // The 1 also drops the list's reference on each device. A device that is still needed must
        // by then be held by an open handle.
        if (m_list != nullptr)
            libusb_free_device_list(m_list, 1);
    }
    DeviceList(const DeviceList &) = delete;
    DeviceList &operator=(const DeviceList &) = delete;
    ssize_t size() const { return m_count; }
    libusb_device *operator[](ssize_t i) const { return m_list[i]; }

private:
    libusb_device **m_list = nullptr;
    ssize_t m_count = 0;
};

// The configuration descriptor in use, freed on every path.
struct ConfigDescriptorCloser {
    void operator()(libusb_config_descriptor *c) const { libusb_free_config_descriptor(c); }
};
using ConfigDescriptorPtr = std::unique_ptr<libusb_config_descriptor, ConfigDescriptorCloser>;

// Expects only the low two bits of the attribute byte. Value 1 reaches the default, but so would
// any value with higher bits set.
const char *endpointTypeName(uint8_t attributes)
{
    switch (attributes) {
    case LIBUSB_TRANSFER_TYPE_CONTROL: return "Control";
    case LIBUSB_TRANSFER_TYPE_BULK: return "Bulk";
    case LIBUSB_TRANSFER_TYPE_INTERRUPT: return "Interrupt";
    default: return "Isochronous";
    }
}

// Reads string descriptor `index` in the device's first language.
int readString(libusb_device_handle *handle, uint8_t index, char *out, std::size_t size)
{
    out[0] = '\0';
    if (index == 0)
        return 0; // the device has no such string
    uint8_t buffer[255];
    int r = libusb_get_string_descriptor(handle, 0, 0, buffer, sizeof buffer);
    if (r < 0)
        return r;
    // Two header bytes and one two-byte language code are the least that is usable. The bytes 04
    // 03 09 04, for example, give language 0x0409.
    if (r < 4 || buffer[0] < 4 || buffer[1] != LIBUSB_DT_STRING)
        return LIBUSB_ERROR_IO;
    const uint16_t language = readLE16(&buffer[2]);
    r = libusb_get_string_descriptor(handle, index, language, buffer, sizeof buffer);
    if (r < 0)
        return r;
    return UsbStringFromDescriptor(buffer, r, out, size) ? 0 : LIBUSB_ERROR_IO;
}

// Compares only the beginning, so text after the sleep marker does not matter.
bool startsWithSleepText(const char *text)
{
    return std::strncmp(text, CUsbIO::kSleepText, std::strlen(CUsbIO::kSleepText)) == 0;
}

} // namespace

// Turns a USB string descriptor (length byte, type byte, then UTF-16LE units) into plain ASCII.
// Returns false for a bad buffer or a header that does not fit, and true with an empty text for a
// descriptor of just two bytes.
bool UsbStringFromDescriptor(const uint8_t *descriptor, int received, char *out, std::size_t size)
{
    if (out == nullptr || size == 0)
        return false;
    out[0] = '\0';
    if (descriptor == nullptr || received < 2 || descriptor[1] != LIBUSB_DT_STRING || descriptor[0] < 2)
        return false;
    // The descriptor says how long it is; only what arrived counts.
    const int length = std::min<int>(descriptor[0], received);
    std::size_t written = 0;
    // Stops before half a unit and keeps one byte for the terminator. If the descriptor claims 10
    // bytes but 7 arrived, the units at 2 and 4 are taken and the lone byte at 6 is dropped. A
    // 64-byte output holds at most 63 characters.
    for (int pos = 2; pos + 1 < length && written + 1 < size; pos += 2) {
        const uint16_t unit = readLE16(&descriptor[pos]);
        // One output character per unit, so a character stored as a surrogate pair becomes two
        // question marks.
        out[written++] = (unit >= 0x20 && unit < 0x7F) ? static_cast<char>(unit) : '?';
    }
    out[written] = '\0';
    return true;
}

// ---- the shared context --------------------------------------------------

bool CUsbIO::LibUsb_InitializeLibUsb()
{
    std::lock_guard<std::mutex> lock(s_contextLock);
    // Only the first attach creates the context. If that fails the count stays at 0, so the next
    // call tries again and no detach is owed.
    if (iLibusbAttachCount == 0) {
        const int r = libusb_init(&pContext);
        if (r != 0) {
            DbgPrintf(kLogError, "libusb_init fail! error = %d", r);
            pContext = nullptr;
            return false;
        }
    }
    ++iLibusbAttachCount;
    return true;
}

void CUsbIO::LibUsb_ExitLibUsb()
{
    std::lock_guard<std::mutex> lock(s_contextLock);
    // A detach without an attach is ignored; otherwise the count would go below zero and the next
    // attach would skip libusb_init.
    if (iLibusbAttachCount == 0)
        return;
    if (--iLibusbAttachCount == 0) {
        libusb_exit(pContext);
        pContext = nullptr;
    }
}

int CUsbIO::LibusbAttachCount()
{
    std::lock_guard<std::mutex> lock(s_contextLock);
    return iLibusbAttachCount;
}

namespace {

// One attach of the shared context, given back when it goes out of scope
// unless kept.
class Attach {
public:
    // Members are set in the order they are declared, so the detach function is stored before the
    // attach runs. A failed attach is never detached.
    explicit Attach(bool (*attach)(), void (*detach)()) : m_detach(detach), m_ok(attach()) {}
    ~Attach()
    {
        if (m_ok)
            m_detach();
    }
    Attach(const Attach &) = delete;
    Attach &operator=(const Attach &) = delete;
    bool ok() const { return m_ok; }
    // Hands the attach over to the caller, who must then detach. ok() also returns false from here
    // on.
    void keep() { m_ok = false; }

private:
    void (*m_detach)();
    bool m_ok;
};

} // namespace

// ---- handle structures ---------------------------------------------------

LibUsbIoHandleStructure *CUsbIO::LibUsb_CreateDeviceHandle(libusb_device *device)
{
    if (device == nullptr)
        return nullptr;
    // The device pointer is borrowed, with no reference taken. The device list it came from must
    // stay alive until libusb_open has taken a reference of its own.
    auto *h = new (std::nothrow) LibUsbIoHandleStructure();
    if (h != nullptr)
        h->device = device;
    return h;
}

// Undoes as much of the opening as was done, so it also serves structures that were never opened
// or never claimed. The interface is released first, because that needs the handle still open.
void CUsbIO::LibUsb_CloseDeviceHandle(LibUsbIoHandleStructure *h)
{
    if (h == nullptr)
        return;
    if (h->handle != nullptr) {
        if (h->interfaceClaimed)
            libusb_release_interface(h->handle, h->interfaceNumber);
        libusb_close(h->handle);
        DbgPrintf(kLogDetail, "  close device handle 0x%x",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(h->handle)));
    }
    delete h;
}

// Works in two stages: it picks an interface from the descriptors alone, then opens the device,
// selects a configuration if none is active, and claims the interface. The structure receives pipe
// numbers only once a complete interface is found. On false the caller must still close the
// structure.
bool CUsbIO::LibUsb_InitializeInterface(LibUsbIoHandleStructure *h)
{
    libusb_config_descriptor *raw = nullptr;
    int r = libusb_get_active_config_descriptor(h->device, &raw);
    if (r == LIBUSB_ERROR_NOT_FOUND) {
        // An unconfigured device: take its first configuration, which the
        // open below selects.
        r = libusb_get_config_descriptor(h->device, 0, &raw);
    }
    if (r != 0 || raw == nullptr) {
        DbgPrintf(kLogError, "Get Error code = %d", r);
        return false;
    }
    // Owned from here on, since the loop below leaves by several breaks.
    ConfigDescriptorPtr config(raw);
    bool ok = false;
    do {
        DbgPrintf(kLogDetail, "=>LibUsb-1.0: num of interfaces: %d", config->bNumInterfaces);
        // The scanner's interface: the first one that is not a printer's
        // and has a bulk-in and a bulk-out endpoint of its own. A device
        // without one (a printer alone, a descriptor cut short) is not
        // ours to open: its transfers would go to endpoint 0 or a printer.
        bool found = false;
        for (int i = 0; i < config->bNumInterfaces && !found; ++i) {
            const libusb_interface &itf = config->interface[i];
            if (itf.num_altsetting < 1)
                continue;
            // Only the first alternate setting is looked at, the one in force after a claim unless
            // another is selected.
            const libusb_interface_descriptor &alt = itf.altsetting[0];
            DbgPrintf(kLogDetail, "=>LibUsb-1.0: checking interface[%d] class:0x%x", i, alt.bInterfaceClass);
            if (alt.bInterfaceClass == kPrinterClass) {
                DbgPrintf(kLogDetail, "=>LibUsb-1.0: printer interface class founded.(MFP)");
                continue;
            }
            // Collects the endpoints of this interface alone, so a bulk-in of one interface is
            // never paired with a bulk-out of another.
            LibUsbIoHandleStructure pipes;
            // A descriptor cut short can leave an endpoint count with no
            // endpoints parsed.
            const int endpoints = alt.endpoint != nullptr ? alt.bNumEndpoints : 0;
            for (int e = 0; e < endpoints; ++e) {
                const libusb_endpoint_descriptor &ep = alt.endpoint[e];
                // Bit 7 of the address is the direction and the low four bits are the number: 0x81
                // is endpoint 1 in, 0x02 is endpoint 2 out. The whole address is stored, since
                // libusb takes the direction from it.
                const bool in = (ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) != 0;
                DbgPrintf(kLogDetail, "LibUsb_InitializeInterface - End point %d Direction: %s Type: %s ",
                          ep.bEndpointAddress, in ? "In" : "Out", endpointTypeName(ep.bmAttributes & 0x03));
                if ((ep.bEndpointAddress & LIBUSB_ENDPOINT_ADDRESS_MASK) == 0)
                    continue; // endpoint 0 is the control pipe, whatever the descriptor says
                // The whole attribute byte: plain bulk, interrupt and control
                // endpoints only.
                switch (ep.bmAttributes) {
                // If an interface has several endpoints of one kind, the last one listed is kept.
                case LIBUSB_TRANSFER_TYPE_BULK:
                    (in ? pipes.bulkInEndpoint : pipes.bulkOutEndpoint) = ep.bEndpointAddress;
                    break;
                case LIBUSB_TRANSFER_TYPE_INTERRUPT:
                    if (in)
                        pipes.interruptInEndpoint = ep.bEndpointAddress;
                    break;
                case LIBUSB_TRANSFER_TYPE_CONTROL: pipes.controlEndpoint = ep.bEndpointAddress; break;
                default: break;
                }
            }
            // Zero means not found, which works because endpoint 0 was skipped above. The
            // interrupt endpoint may be missing; only button reads need it.
            if (pipes.bulkInEndpoint == 0 || pipes.bulkOutEndpoint == 0) {
                DbgPrintf(kLogError, "Not all pipe found");
                continue;
            }
            h->interfaceNumber = alt.bInterfaceNumber;
            h->controlEndpoint = pipes.controlEndpoint;
            h->bulkInEndpoint = pipes.bulkInEndpoint;
            h->bulkOutEndpoint = pipes.bulkOutEndpoint;
            h->interruptInEndpoint = pipes.interruptInEndpoint;
            found = true;
        }
        if (!found) {
            DbgPrintf(kLogError, "no scanner interface");
            break;
        }
        if (h->interruptInEndpoint == 0)
            DbgPrintf(kLogFlow, "Warning: Interrupt End Point is missing...");

        if (libusb_open(h->device, &h->handle) != 0) {
            // Keeps the close function from closing a handle that was never opened.
            h->handle = nullptr;
            DbgPrintf(kLogError, "libusb_open fail!");
            break;
        }
        int configuration = 0;
        if (libusb_get_configuration(h->handle, &configuration) != 0) {
            DbgPrintf(kLogError, "libusb_get_configuration fail!");
            break;
        }
        DbgPrintf(kLogDetail, " configuration %d interface %d endpoints in 0x%x out 0x%x interrupt 0x%x", configuration,
                  h->interfaceNumber, h->bulkInEndpoint, h->bulkOutEndpoint, h->interruptInEndpoint);
        // Configuration 0 means the device is unconfigured, and no interface can be claimed in
        // that state. An active configuration is left alone, and the change comes before the claim
        // because libusb refuses it while interfaces are claimed.
        if (configuration == 0) {
            DbgPrintf(kLogFlow, " libusb_set_configuration config to 1");
            if (libusb_set_configuration(h->handle, 1) != 0) {
                DbgPrintf(kLogError, "libusb_set_configuration failure for configuration value 1");
                break;
            }
        }
        if (libusb_claim_interface(h->handle, h->interfaceNumber) != 0) {
            DbgPrintf(kLogError, "usb_claim_interface failure for interface %d", h->interfaceNumber);
            break;
        }
        // Set only after the claim worked, so that closing does not release an interface this
        // handle never held.
        h->interfaceClaimed = 1;
        ok = true;
    } while (false);
    // A failure after the open leaves the handle open; closing the
    // structure releases it.
    DbgPrintf(kLogDetail, "<=LibUsb_InitializeInterface %s", ok ? "true" : "false");
    return ok;
}

// Reads only the strings whose pointer is not null. The sleep check depends on the vendor string,
// so a caller that passes null for it skips the waking as well. The handle must already be open.
bool CUsbIO::LibUsb_GetDeviceString(LibUsbIoHandleStructure *h, char *vendor, char *model, char *serial)
{
    bool ok = false;
    int r = 0;
    do {
        libusb_device_descriptor device{};
        r = libusb_get_device_descriptor(h->device, &device);
        if (r != 0)
            break;
        if (vendor != nullptr) {
            if ((r = readString(h->handle, device.iManufacturer, vendor, 64)) != 0)
                break;
            DbgPrintf(kLogDetail, "szVendorName(%d): %s", static_cast<int>(std::strlen(vendor)), vendor);
            if (startsWithSleepText(vendor)) {
                DbgPrintf(kLogFlow, "Scanner is in its sleep state, waking it up");
                sleep(1);
                char ignored[64];
                // The product text is thrown away; only a failed read matters here.
                if ((r = readString(h->handle, device.iProduct, ignored, sizeof ignored)) != 0)
                    break;
                // Waits a second before each new look at the vendor string, so waking takes up to
                // kWakeUpTries seconds on top of the first one. The break inside leaves only this
                // loop, which is why the error is tested again after it.
                for (int attempt = 0; attempt < kWakeUpTries && startsWithSleepText(vendor); ++attempt) {
                    sleep(1);
                    if ((r = readString(h->handle, device.iManufacturer, vendor, 64)) != 0)
                        break;
                    DbgPrintf(kLogDetail, "szVendorName(%d): %s", static_cast<int>(std::strlen(vendor)), vendor);
                }
                if (r != 0)
                    break;
                if (startsWithSleepText(vendor)) {
                    // The function returns false here although r is 0, so no libusb error code is
                    // logged for a device that stays asleep.
                    DbgPrintf(kLogError, "Scanner still asleep");
                    break;
                }
            }
        }
        if (model != nullptr) {
            if ((r = readString(h->handle, device.iProduct, model, 64)) != 0)
                break;
            DbgPrintf(kLogDetail, "szModelName(%d): %s", static_cast<int>(std::strlen(model)), model);
        }
        if (serial != nullptr) {
            if ((r = readString(h->handle, device.iSerialNumber, serial, 128)) != 0)
                break;
            DbgPrintf(kLogDetail, "szSerialNumber(%d): %s", static_cast<int>(std::strlen(serial)), serial);
        }
        ok = true;
    } while (false);
    if (r < 0)
        DbgPrintf(kLogError, "Libusb return error code: %d", r);
    DbgPrintf(kLogDetail, "<=CUsbIO::LibUsb_GetDeviceString %s", ok ? "true" : "false");
    return ok;
}

// ---- listing -------------------------------------------------------------

bool CUsbIO::GetDeviceList(ZvDrvDeviceInformation **list, uint32_t *count)
{
    if (list == nullptr || count == nullptr)
        return false;
    *list = nullptr;
    *count = 0;

    // Declared before the device list and the handles, so it is destroyed after them and the
    // context is not shut down while they are in use.
    Attach attach(&LibUsb_InitializeLibUsb, &LibUsb_ExitLibUsb);
    if (!attach.ok())
        return false;
    DeviceList devices(pContext);
    DbgPrintf(kLogFlow, " list device count=%d", static_cast<int>(devices.size()));
    if (devices.size() <= 0)
        return false;

    // Sized for every device on the bus, since the number of scanners is not known yet. Only the
    // first `found` records are meaningful.
    std::unique_ptr<ZvDrvDeviceInformation[]> records(new (std::nothrow) ZvDrvDeviceInformation[devices.size()]);
    if (!records)
        return false;
    uint32_t found = 0;
    for (ssize_t i = 0; i < devices.size(); ++i) {
        // Closed (interface released, handle closed) on every path.
        HandlePtr h(LibUsb_CreateDeviceHandle(devices[i]));
        if (!h)
            break;
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(devices[i], &descriptor) != 0)
            break;
        // The slot advances only when a record is complete, so a rejected device's slot is cleared
        // and used again. If only devices 1 and 3 of five qualify, they fill records 0 and 1.
        ZvDrvDeviceInformation &info = records[found];
        std::memset(&info, 0, sizeof info);
        DbgPrintf(kLogFlow, " device %d USB ID=%04X:%04X", static_cast<int>(i), descriptor.idVendor,
                  descriptor.idProduct);
        info.dwInterfaceType = ZV_INTERFACE_USB;
        info.Identifiers.usb.VID = descriptor.idVendor;
        info.Identifiers.usb.PID = descriptor.idProduct;
        // Checked before the device is opened, so that unrelated USB devices are neither opened
        // nor claimed.
        if (!MatchesDeviceTable(&info)) {
            DbgPrintf(kLogDetail, "Not match.");
            continue;
        }
        if (!LibUsb_InitializeInterface(h.get())) {
            DbgPrintf(kLogError, "initialize fail.");
            continue;
        }
        // A scanner whose strings cannot be read, or which stays asleep, is left out and the
        // listing goes on.
        if (!LibUsb_GetDeviceString(h.get(), info.szVendorName, info.szModelName, info.szDeviceSerialNumber))
            continue;
        std::memcpy(info.szSerialNumber, info.szDeviceSerialNumber, sizeof info.szSerialNumber);
        DbgPrintf(kLogFlow, "Record device info VendorName = %s", info.szVendorName);
        DbgPrintf(kLogFlow, "Record device info ModelName = %s", info.szModelName);
        DbgPrintf(kLogFlow, "Record device info SerialNumber = %s", info.szSerialNumber);
        ++found;
    }
    if (found == 0)
        return false;
    *list = records.release();
    *count = found;
    return true;
}

// ---- lifetime ------------------------------------------------------------

IoObject *CUsbIO::Create(ZvDrvDeviceInformation *info) { return CreateOpenedIo<CUsbIO>(info); }

CUsbIO::CUsbIO()
{
    DbgPrintf(kLogFlow, "=>CUsbIO::CUsbIO");
    std::snprintf(szPortType, sizeof szPortType, "%s", "USB Unlink");
    std::snprintf(szPortAddress, sizeof szPortAddress, "%s", "USB");
    DbgPrintf(kLogFlow, "<=CUsbIO::CUsbIO");
}

CUsbIO::~CUsbIO()
{
    DbgPrintf(kLogFlow, "=>CUsbIO::~CUsbIO");
    // Closes the handle and gives back the context for an owner that did not terminate the device.
    // After an earlier TerminateDevice there is no handle or attach left to give back.
    CUsbIO::TerminateDevice();
}

const char *CUsbIO::LibUsb_GetUSBSpeed() { return kUsbPortType; }

// Finds the device by vendor ID, product ID and, if one is given, serial number, and opens it. The
// handle and the attach move into the object only at the end, so an early return leaves both to be
// given back by their local owners.
bool CUsbIO::InitializeDevice(ZvDrvDeviceInformation *info)
{
    if (info == nullptr)
        return false;
    if (m_handle || m_attached)
        TerminateDevice(); // a reopen starts from a closed device
    std::snprintf(szPortType, sizeof szPortType, "%s", kUsbPortType);
    IoObject::InitializeDevice(info);
    const ZvDrvDeviceInformation &target = DeviceInformation;
    // One byte longer than the field, so the text is terminated even when the serial number fills
    // the field completely.
    char wanted[sizeof target.szSerialNumber + 1] = {};
    std::memcpy(wanted, target.szSerialNumber, sizeof target.szSerialNumber);
    DbgPrintf(kLogFlow, "CUsbIO::InitializeDevice: find target USB device %04X:%04X serial number %s",
              target.Identifiers.usb.VID, target.Identifiers.usb.PID, wanted);

    // Must come before `taken`: on a failed return the handle is then closed before the context
    // can be shut down.
    Attach attach(&LibUsb_InitializeLibUsb, &LibUsb_ExitLibUsb);
    if (!attach.ok())
        return false;
    HandlePtr taken;
    {
        DeviceList devices(pContext);
        DbgPrintf(kLogFlow, " list device count=%d", static_cast<int>(devices.size()));
        if (devices.size() < 0)
            return false;
        for (ssize_t i = 0; i < devices.size() && !taken; ++i) {
            libusb_device_descriptor descriptor{};
            if (libusb_get_device_descriptor(devices[i], &descriptor) != 0)
                continue;
            DbgPrintf(kLogDetail, "CUsbIO::InitializeDevice  check device %d USB ID %04X:%04X", static_cast<int>(i),
                      descriptor.idVendor, descriptor.idProduct);
            // Compared before opening, so other devices are not disturbed.
            if (descriptor.idVendor != target.Identifiers.usb.VID || descriptor.idProduct != target.Identifiers.usb.PID)
                continue;
            HandlePtr h(LibUsb_CreateDeviceHandle(devices[i]));
            if (!h || !LibUsb_InitializeInterface(h.get()))
                continue; // closed by h
            // Without a wanted serial number the first matching device that opens is taken. With
            // one, two identical scanners are told apart by reading each one's serial number.
            if (wanted[0] != '\0') {
                char serial[sizeof target.szSerialNumber] = {};
                if (!LibUsb_GetDeviceString(h.get(), nullptr, nullptr, serial) || std::strcmp(serial, wanted) != 0)
                    continue;
            }
            taken = std::move(h);
        }
        // The list gives back its references here; the taken device stays
        // referenced by its open handle.
    }
    if (!taken) {
        SetLastStatus(-UVAR_NOT_FOUND_SCANNER);
        return false; // the attach is given back, nothing stays open
    }
    DbgPrintf(kLogFlow, "  Initialize device use handle 0x%x",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(taken->handle)));
    std::snprintf(szPortType, sizeof szPortType, "%s", LibUsb_GetUSBSpeed());
    m_handle = std::move(taken);
    // From here the attach belongs to the object. m_attached records this, so that TerminateDevice
    // gives it back exactly once.
    attach.keep();
    m_attached = true;
    return true;
}

// Can be called repeatedly, and on a device that was never opened. It also clears the gone and
// aborted marks, so the next open starts fresh. No transfer may be running, because the handle is
// closed here without waiting for one.
bool CUsbIO::TerminateDevice()
{
    DbgPrintf(kLogFlow, "=>CUsbIO::TerminateDevice");
    // The handle goes first: libusb needs its devices closed before the context is shut down,
    // which the detach below may do.
    m_handle.reset();
    m_gone = false;
    {
        std::lock_guard<std::mutex> guard(m_abortLock);
        m_aborted = false;
    }
    if (m_attached) {
        m_attached = false;
        LibUsb_ExitLibUsb();
    }
    IoObject::TerminateDevice();
    DbgPrintf(kLogFlow, "<=CUsbIO::TerminateDevice");
    return true;
}

// Answers from recorded state without touching the bus. An unplugged scanner is therefore noticed
// only after a transfer has failed with the no-device error.
bool CUsbIO::CheckDevice()
{
    DbgPrintf(kLogDetail, "=>CUsbIO::CheckDevice");
    if (m_handle)
        DbgPrintf(kLogDetail, "  CheckDevice for device handle 0x%x",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_handle->handle)));
    bool aborted = false;
    {
        std::lock_guard<std::mutex> guard(m_abortLock);
        aborted = m_aborted;
    }
    // The aborted mark was copied under its lock because AbortExchange may set it from another
    // thread.
    const bool present = m_handle && m_handle->handle != nullptr && !m_gone && !aborted;
    DbgPrintf(kLogDetail, "<=CUsbIO::CheckDevice ret=%d", present ? 1 : 0);
    return present;
}

void CUsbIO::NoteTransferError(int error)
{
    if (error != LIBUSB_ERROR_NO_DEVICE)
        return;
    DbgPrintf(kLogError, "  the device is gone");
    // Stays set until TerminateDevice, so a device that comes back must be opened again.
    m_gone = true;
}

// ---- transfers -----------------------------------------------------------

namespace {

// The end of one transfer. The callback may run on any thread that handles
// the context's events (a button poll, say): `completed` is the word libusb
// itself reads under its event lock, `ended` the one the waiting thread reads.
struct TransferEnd {
    int completed = 0;
    std::atomic<bool> ended{false};
};

void LIBUSB_CALL TransferEnded(libusb_transfer *transfer)
{
    auto *end = static_cast<TransferEnd *>(transfer->user_data);
    end->completed = 1;
    // This must be the last access to the structure. It lives on the stack of RunTransfer, which
    // may return as soon as it sees this flag.
    end->ended.store(true);
}

// The error code a synchronous transfer would give for the way it ended.
int TransferError(libusb_transfer_status status)
{
    switch (status) {
    case LIBUSB_TRANSFER_COMPLETED: return 0;
    case LIBUSB_TRANSFER_TIMED_OUT: return LIBUSB_ERROR_TIMEOUT;
    case LIBUSB_TRANSFER_STALL: return LIBUSB_ERROR_PIPE;
    case LIBUSB_TRANSFER_NO_DEVICE: return LIBUSB_ERROR_NO_DEVICE;
    case LIBUSB_TRANSFER_OVERFLOW: return LIBUSB_ERROR_OVERFLOW;
    // The same code RunTransfer returns when an abort came before the submit, so callers see one
    // result for both.
    case LIBUSB_TRANSFER_CANCELLED: return LIBUSB_ERROR_INTERRUPTED;
    default: return LIBUSB_ERROR_IO;
    }
}

// A transfer of libusb's, freed on every path.
struct TransferCloser {
    void operator()(libusb_transfer *transfer) const { libusb_free_transfer(transfer); }
};
using TransferPtr = std::unique_ptr<libusb_transfer, TransferCloser>;

} // namespace

// Meant to be called while another thread is inside RunTransfer. Cancelling only asks for the end;
// the waiting thread still collects it. The mark stays set and refuses later transfers until
// TerminateDevice clears it, so an abort between two transfers of one exchange is not lost.
void CUsbIO::AbortExchange()
{
    std::lock_guard<std::mutex> guard(m_abortLock);
    m_aborted = true;
    if (m_pending != nullptr && libusb_cancel_transfer(m_pending) == 0)
        DbgPrintf(kLogFlow, "CUsbIO::AbortExchange: transfer cancelled");
}

// Submits a filled transfer and waits for its end, returning 0 or a libusb error. The callback and
// user data are set here, so callers pass null for both. The byte count is stored for failed
// transfers too, and the transfer may be refilled or freed once this returns.
int CUsbIO::RunTransfer(libusb_transfer *transfer, int *transferred)
{
    *transferred = 0;
    TransferEnd end;
    transfer->callback = &TransferEnded;
    transfer->user_data = &end;
    {
        // The check, the submit and the setting of m_pending share one lock. An abort therefore
        // comes either before it, and nothing is submitted, or after it, and finds a transfer to
        // cancel.
        std::lock_guard<std::mutex> guard(m_abortLock);
        if (m_aborted)
            return LIBUSB_ERROR_INTERRUPTED;
        const int r = libusb_submit_transfer(transfer);
        if (r != 0)
            return r;
        m_pending = transfer;
    }
    // Events of the shared context run until this transfer has ended; a
    // failure of the event loop cancels it, and it is still waited for, so
    // that libusb never writes into a buffer the caller has given up.
    while (!end.ended.load()) {
        // Passing the completed word makes libusb return promptly if another thread has already
        // handled this transfer's event. Without it this thread could wait for an event that has
        // passed.
        const int r = libusb_handle_events_completed(pContext, &end.completed);
        if (r < 0 && r != LIBUSB_ERROR_INTERRUPTED && !end.ended.load())
            libusb_cancel_transfer(transfer);
    }
    {
        // Taken before the caller can free the transfer, so AbortExchange never cancels one that
        // no longer exists.
        std::lock_guard<std::mutex> guard(m_abortLock);
        m_pending = nullptr;
    }
    *transferred = transfer->actual_length;
    return TransferError(transfer->status);
}

unsigned CUsbIO::TransferTimeoutMs() const
{
    // Zero must not be passed on, because libusb takes a timeout of 0 as no limit at all.
    if (dwIOTimeout == 0)
        return kDefaultTransferTimeoutMs;
    // dwIOTimeout is in seconds. The product is formed in 64 bits: 5000000 seconds give 5000000000
    // ms, which in 32 bits would wrap to 705032704 and slip past the upper limit unnoticed.
    const uint64_t ms = static_cast<uint64_t>(dwIOTimeout) * 1000;
    return static_cast<unsigned>(std::min<uint64_t>(ms, kLongestTransferTimeoutMs));
}

// A stalled bulk or interrupt endpoint fails every further transfer until its halt is cleared.
// Clearing it lets the next exchange start; the failed transfer is not repeated.
void CUsbIO::ClearStall(int endpoint, int error)
{
    if (error != LIBUSB_ERROR_PIPE || !m_handle || endpoint == 0)
        return;
    const int r = libusb_clear_halt(m_handle->handle, static_cast<unsigned char>(endpoint));
    DbgPrintf(kLogError, "  clear halt of endpoint 0x%02x: %d", endpoint, r);
}

// Sends the command block as a vendor control request. The caller must have checked that m_handle
// is open, as for the two bulk functions below.
bool CUsbIO::LibUsb_ControlOut(const uint8_t *command, uint32_t length)
{
    uint8_t block[kCommandBlockSize] = {};
    const uint32_t n = std::min<uint32_t>(length, sizeof block);
    std::memcpy(block, command, n);
    TransferPtr transfer(libusb_alloc_transfer(0));
    if (!transfer)
        return false;
    // libusb wants the 8-byte setup packet and the data in one buffer. It is on the stack, which
    // works because RunTransfer does not return while the transfer is running.
    uint8_t setup[LIBUSB_CONTROL_SETUP_SIZE + kCommandBlockSize] = {};
    libusb_fill_control_setup(setup, kCommandRequestType, kCommandRequest, 0, 0, static_cast<uint16_t>(n));
    std::memcpy(setup + LIBUSB_CONTROL_SETUP_SIZE, block, n);
    libusb_fill_control_transfer(transfer.get(), m_handle->handle, setup, nullptr, nullptr, TransferTimeoutMs());
    int sent = 0;
    int r = RunTransfer(transfer.get(), &sent);
    // From here r is either a negative error or the number of data bytes sent, so the one
    // comparison below catches failures and short sends. The count does not include the setup
    // packet.
    if (r == 0)
        r = sent;
    if (r != static_cast<int>(n)) {
        DbgPrintf(kLogError, "LibUsb_ControlOut: Out command to pipe error = %d", r);
        NoteTransferError(r);
        return false;
    }
    return true;
}

bool CUsbIO::LibUsb_WriteFile(const uint8_t *data, uint32_t length)
{
    // Returns before submitting, since a bulk transfer of no bytes would put an empty packet on
    // the bus.
    if (length == 0)
        return true;
    TransferPtr transfer(libusb_alloc_transfer(0));
    if (!transfer)
        return false;
    // The cast is needed because libusb has one buffer type for both directions; an outgoing
    // transfer only reads from it.
    libusb_fill_bulk_transfer(transfer.get(), m_handle->handle, static_cast<unsigned char>(m_handle->bulkOutEndpoint),
                              const_cast<uint8_t *>(data), static_cast<int>(length), nullptr, nullptr,
                              TransferTimeoutMs());
    int transferred = 0;
    const int r = RunTransfer(transfer.get(), &transferred);
    DbgPrintf(kLogDetail, "LibUsb_WriteFile : Write data return = %d", transferred);
    // A short write is a failure even when r is 0. The two calls below then do nothing, as each
    // reacts to one particular error code.
    if (r != 0 || transferred != static_cast<int>(length)) {
        DbgPrintf(kLogError, "LibUsb_WriteFile: Write command to pipe error error=%d", r);
        NoteTransferError(r);
        ClearStall(m_handle->bulkOutEndpoint, r);
        return false;
    }
    return true;
}

// Reads exactly `length` bytes, in as many transfers as the device needs. After a failure the
// buffer may already hold part of the data, and the caller is not told how much.
bool CUsbIO::LibUsb_ReadFile(uint8_t *data, uint32_t length)
{
    TransferPtr transfer(libusb_alloc_transfer(0));
    if (!transfer)
        return false;
    uint32_t got = 0;
    while (got < length) {
        const uint32_t want = length - got;
        // Filled again for each round because the position and the remaining length change. For
        // 1000 bytes of which 512 arrive first, the second round asks for 488 at offset 512. Each
        // round gets the full timeout.
        libusb_fill_bulk_transfer(transfer.get(), m_handle->handle,
                                  static_cast<unsigned char>(m_handle->bulkInEndpoint), data + got,
                                  static_cast<int>(want), nullptr, nullptr, TransferTimeoutMs());
        int transferred = 0;
        const int r = RunTransfer(transfer.get(), &transferred);
        DbgPrintf(kLogDetail, "LibUsb_ReadFile : Read data transferred return = %d", transferred);
        if (r != 0) {
            DbgPrintf(kLogError, "LibUsb_ReadFile : Read data from pipe error. error = %d", r);
            NoteTransferError(r);
            ClearStall(m_handle->bulkInEndpoint, r);
            return false;
        }
        // A count outside what was asked cannot be trusted; an empty
        // transfer would never end the read.
        if (transferred <= 0 || static_cast<uint32_t>(transferred) > want) {
            DbgPrintf(kLogError, "LibUsb_ReadFile : Read data from pipe error. error = %d", LIBUSB_ERROR_IO);
            return false;
        }
        got += static_cast<uint32_t>(transferred);
    }
    return true;
}

// Uses libusb's synchronous call and not RunTransfer, so AbortExchange does not cut it short;
// kButtonTimeoutMs limits each wait. A timeout counts as success, even with nothing read, and
// leaves the rest of the buffer untouched.
bool CUsbIO::LibUsb_Interrupt_Read(uint8_t *data, uint32_t length)
{
    if (!m_handle || m_handle->interruptInEndpoint == 0)
        return false;
    uint32_t got = 0;
    while (got < length) {
        const uint32_t want = length - got;
        int transferred = 0;
        const int r =
            libusb_interrupt_transfer(m_handle->handle, static_cast<unsigned char>(m_handle->interruptInEndpoint),
                                      data + got, static_cast<int>(want), &transferred, kButtonTimeoutMs);
        DbgPrintf(kLogDetail, "LibUsbReadFile : Read interrupt return = %d", transferred);
        if (transferred < 0 || static_cast<uint32_t>(transferred) > want)
            return false;
        // Counted before the result is tested, because a transfer that times out can still have
        // delivered bytes.
        got += static_cast<uint32_t>(transferred);
        if (r == LIBUSB_ERROR_TIMEOUT)
            return true; // nothing (more) to report
        if (r != 0) {
            DbgPrintf(kLogError, "LibUsbReadFile : Read interrupt from pipe error. error = %d", r);
            NoteTransferError(r);
            ClearStall(m_handle->interruptInEndpoint, r);
            return false;
        }
    }
    return true;
}

// Connects the general command exchange to the USB pipes. Status arrives on the same bulk-in pipe
// as data, so the data must be read in full first; bytes left over would be taken for the status.
class CUsbIO::UsbLegs final : public IoObject::IoLegs {
public:
    explicit UsbLegs(CUsbIO &io) : m_io(io) {}
    bool SendCommand(const uint8_t *command) override { return m_io.LibUsb_ControlOut(command, kCommandBlockSize); }
    bool ReadData(uint8_t *data, uint32_t length) override { return m_io.LibUsb_ReadFile(data, length); }
    bool WriteData(const uint8_t *data, uint32_t length) override { return m_io.LibUsb_WriteFile(data, length); }
    bool ReadStatus(uint8_t *status) override { return m_io.LibUsb_ReadFile(status, kStatusReplySize); }

private:
    CUsbIO &m_io;
};

bool CUsbIO::DoIo(uint8_t *command, uint8_t *data, uint32_t readLength, uint32_t writeLength)
{
    std::optional<UsbLegs> legs;
    // The legs exist only when a handle is open. The transfer functions use m_handle without
    // testing it, so this check is what they rely on, and a closed device passes a null pointer
    // instead.
    if (m_handle && m_handle->handle != nullptr)
        legs.emplace(*this);
    return BackEndExchange("CUsbIO", legs ? &*legs : nullptr, "NULL handle.", command, data, readLength, writeLength);
}

bool CUsbIO::GetButtonStatus(uint8_t *report)
{
    return BackEndButtonRead("CUsbIO", report, [this](uint8_t *out) {
        // Zeroed because a timed-out read succeeds without filling it; no button activity then
        // gives a report of zeros. Only the first kButtonReportCopied bytes go to the caller, and
        // only after a successful read.
        uint8_t buffer[kButtonReportSize] = {};
        if (!LibUsb_Interrupt_Read(buffer, sizeof buffer))
            return false;
        std::memcpy(out, buffer, kButtonReportCopied);
        return true;
    });
}

} // namespace zvlld
