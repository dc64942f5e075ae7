// CUsbIO.h - CUsbIO, the I/O back end of scanners on USB, over libusb-1.0.
//
//   CUsbIO::GetDeviceList     the scanners of the build's device table present
//   CUsbIO::Create            an opened back end, or null
//   LibUsbIoHandleStructure   one probed or opened device
//   UsbStringFromDescriptor   ASCII text of a string descriptor
//
// The command exchange carries the 12-byte command as a vendor control
// transfer (0x40, request 4), data and the 3-byte status as bulk transfers;
// the push-button report comes from the interrupt-in endpoint.
//
// Every transfer is bounded: control and bulk transfers by the I/O timeout
// when one is set (seconds), else by a long default, so a scanner that stops
// answering or goes away ends the exchange with -UVAR_SYSTEM_ERROR instead of hanging. A
// stalled endpoint is cleared before the call returns. A cancel from another
// thread (AbortExchange) breaks off the pending control or bulk transfer at
// once; the device is then reopened by the next device section.
//
// All users share one libusb context; it is made by the first attach and
// destroyed by the last detach, both under one mutex.
#pragma once

#include "io/IoObject.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

struct libusb_context;
struct libusb_device;
struct libusb_device_handle;
struct libusb_transfer;

namespace zvlld {

// One device being probed or opened. Zero-filled when made; closed and freed
// by CUsbIO::LibUsb_CloseDeviceHandle.
struct LibUsbIoHandleStructure {
    libusb_device *device = nullptr;        // borrowed from the device list
    libusb_device_handle *handle = nullptr; // null until opened
    uint8_t interfaceClaimed = 0;
    int interfaceNumber = 0;
    int controlEndpoint = 0; // recorded only; control transfers use endpoint 0
    int bulkInEndpoint = 0;
    int bulkOutEndpoint = 0;
    int interruptInEndpoint = 0;
};

/*
 * UsbStringFromDescriptor()
 *
 *   Input:  descriptor, received   a string descriptor as it arrived
 *           out, size              text buffer (size >= 1)
 *   Return: true when the bytes hold a string descriptor; out is then the
 *           NUL-terminated ASCII text ("?" for other characters)
 *
 *   Notes:
 *     (1) The descriptor's own length is used only inside the bytes that
 *         arrived; the text is cut to size - 1 characters.
 */
bool UsbStringFromDescriptor(const uint8_t *descriptor, int received, char *out, std::size_t size);

class CUsbIO : public IoObject {
public:
    // Wait of a control or bulk transfer when no I/O timeout is set, and the
    // longest one taken from the I/O timeout (all ones means "long").
    static constexpr unsigned kDefaultTransferTimeoutMs = 60000;
    static constexpr unsigned kLongestTransferTimeoutMs = 3600000;
    // One interrupt transfer of the button read.
    static constexpr unsigned kButtonTimeoutMs = 70;
    static constexpr uint32_t kButtonReportSize = 8;
    static constexpr uint32_t kButtonReportCopied = 7;
    // Sleeping scanner: the manufacturer string starts with this text.
    static constexpr const char *kSleepText = "S3 sleep";
    static constexpr int kWakeUpTries = 5;

    /*
     * GetDeviceList()
     *
     *   Output: list    an array of *count records, allocated with new[];
     *                   the caller releases it with delete[]
     *           count   the records in it
     *   Return: true when records are handed out
     *
     *   Notes:
     *     (1) Only devices the build's device table knows are listed; each is
     *         opened, its interface claimed and its three strings read, then
     *         released and closed again, on every path.
     *     (2) A device that cannot be read, claimed or woken up is left out;
     *         no device or an enumeration failure gives no records.
     */
    static bool GetDeviceList(ZvDrvDeviceInformation **list, uint32_t *count);

    // Makes the back end and opens it; null when opening fails.
    static IoObject *Create(ZvDrvDeviceInformation *info);

    CUsbIO();
    ~CUsbIO() override;

    /*
     * InitializeDevice()
     *
     *   Input:  info   the device to open: VID and PID, and the serial number
     *                  it must have (empty: any)
     *   Return: true with the vendor interface claimed; false with -UVAR_NOT_FOUND_SCANNER when
     *           no such device is present, else with the status unchanged
     */
    bool InitializeDevice(ZvDrvDeviceInformation *info) override;
    // Releases and closes the device and the attach it holds; true.
    bool TerminateDevice() override;
    // False once a transfer found the device gone (unplugged) or when no
    // device is open; the next device section then reopens it.
    bool CheckDevice() override;
    // Cancels the control or bulk transfer in flight, if any; this and every
    // later exchange fail with -UVAR_SYSTEM_ERROR, and CheckDevice answers
    // false, until the device is reopened. Safe from any thread.
    void AbortExchange() override;
    bool DoIo(uint8_t *command, uint8_t *data, uint32_t readLength, uint32_t writeLength) override;
    /*
     * GetButtonStatus()
     *
     *   Output: report   the first 7 bytes of the 8-byte interrupt report
     *                    (zeros when the device had nothing to report)
     *   Return: true; false with -UVAR_SYSTEM_ERROR on a transfer error or without an
     *           interrupt endpoint
     */
    bool GetButtonStatus(uint8_t *report) override;

    // The port type text of an opened device.
    static const char *LibUsb_GetUSBSpeed();

    // Users of the shared context now (tests and diagnostics).
    static int LibusbAttachCount();

    // The transfer wait for the I/O timeout in effect, in milliseconds.
    unsigned TransferTimeoutMs() const;

private:
    struct HandleCloser {
        void operator()(LibUsbIoHandleStructure *h) const { LibUsb_CloseDeviceHandle(h); }
    };
    using HandlePtr = std::unique_ptr<LibUsbIoHandleStructure, HandleCloser>;

    // libusb helpers; each works on one handle structure.
    static LibUsbIoHandleStructure *LibUsb_CreateDeviceHandle(libusb_device *device);
    static void LibUsb_CloseDeviceHandle(LibUsbIoHandleStructure *h);
    static bool LibUsb_InitializeInterface(LibUsbIoHandleStructure *h);
    static bool LibUsb_GetDeviceString(LibUsbIoHandleStructure *h, char *vendor, char *model, char *serial);
    bool LibUsb_ControlOut(const uint8_t *command, uint32_t length);
    bool LibUsb_WriteFile(const uint8_t *data, uint32_t length);
    bool LibUsb_ReadFile(uint8_t *data, uint32_t length);
    bool LibUsb_Interrupt_Read(uint8_t *data, uint32_t length);
    static bool LibUsb_InitializeLibUsb();
    static void LibUsb_ExitLibUsb();
    // Clears a stalled endpoint after a transfer ended with a stall.
    void ClearStall(int endpoint, int error);
    // Remembers a device that vanished under a transfer.
    void NoteTransferError(int error);
    // Runs one filled control or bulk transfer to its end, where
    // AbortExchange can cancel it; a libusb error code (0 when it completed)
    // and the bytes moved.
    int RunTransfer(libusb_transfer *transfer, int *transferred);

    class UsbLegs;

    static std::mutex s_contextLock;
    static libusb_context *pContext;
    static int iLibusbAttachCount;

    HandlePtr m_handle;
    bool m_attached = false;
    bool m_gone = false; // a transfer answered that the device is gone

    // The cancel's view: the transfer in flight (owned by the exchanging
    // thread, freed only after it is cleared here) and whether a cancel came.
    std::mutex m_abortLock;
    libusb_transfer *m_pending = nullptr;
    bool m_aborted = false;
};

} // namespace zvlld
