// usbtestbed.h - the emulated scanner on USB: umockdev devices whose usbdevfs
// calls are answered by the device core.
//
// Contents: UsbDeviceSetup, UsbFault, UsbDevice, UsbTestbed.
//
// A UsbTestbed builds a umockdev testbed (sysfs attributes, descriptors and
// the /dev/bus/usb node of each device) and answers the usbdevfs ioctls that
// libusb makes on the device node: capabilities, claim and release of an
// interface, set configuration, submit, reap and discard of URBs, and clear
// halt. Control, bulk and interrupt URBs go to a DeviceCore, so the same
// emulated scanner that serves the network link serves USB.
//
// Notes:
//  1. The program must run under umockdev's preload library
//     (LD_PRELOAD=libumockdev-preload.so.0, or umockdev-wrapper);
//     UsbTestbed::active() tells whether the testbed is what the process sees
//     under /sys.
//  2. The ioctls are answered on umockdev's worker thread; every accessor of
//     UsbDevice is safe to call from the test's thread.
//  3. Each URB is answered when it is submitted, except interrupt-in URBs
//     while no button report is queued and URBs held by a fault: those stay
//     pending until libusb discards them (its timeout).
//  4. The configuration has a printer-class interface 0 (bulk 0x04 out,
//     0x85 in) beside the scanner's vendor interface 1 (bulk 0x81 in, 0x02
//     out, interrupt 0x83 in), unless the device setup asks otherwise (it may
//     also cut the descriptor short, as a broken device would send it).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/devicecore.h"

namespace mrz::emu {

struct UsbDeviceSetup {
    DeviceConfig config;            // identity, pages, ... of the scanner
    bool printerInterface = true;   // a printer interface before the vendor one
    bool printerOnly = false;       // the device has one printer-class interface only
    bool interruptEndpoint = true;  // the vendor interface has interrupt-in
    uint8_t configurationValue = 1; // 0: the device is unconfigured
    uint32_t sleepingReads = 0;     // manufacturer string reads answered "S3 sleep"
    uint16_t configurationCut = 0;  // the configuration descriptor ends after this
                                    // many bytes, its total length unchanged; 0: whole
    std::string tracePath;          // the core's exchange log; empty: none
};

// Faults of the USB transport. Each fires once, on the (skip + 1)-th matching
// call after it is armed.
enum class UsbFault {
    StallBulkIn,  // the bulk-in URB ends with a stall; the endpoint stays
                  // halted until the host clears it
    StallControl, // the control transfer ends with a stall
    HangBulkIn,   // the bulk-in URB is never answered
    UnplugBulkIn, // the device goes away in the middle of a bulk-in URB
    RefuseClaim,  // claiming an interface fails (busy)
};

class UsbDevice {
public:
    ~UsbDevice();
    UsbDevice(const UsbDevice &) = delete;
    UsbDevice &operator=(const UsbDevice &) = delete;

    // The USB-level log, one line per call:
    //   "CAPS", "CLAIM n", "RELEASE n", "SETCONFIG n", "CLEARHALT xx",
    //   "CTRL <8-byte setup> [<data out>]", "BULKOUT xx <length>",
    //   "BULKIN xx <length>", "INTIN xx <length>", "DISCARD xx",
    //   "STALL xx", "UNPLUG", "REPLUG" (bytes in upper-case hex).
    std::vector<std::string> log() const;
    // The control transfers that carried a command block: their setup
    // packet and 12 data bytes, in hex ("<setup> <block>").
    std::vector<std::string> commandTransfers() const;

    void arm(UsbFault fault, uint32_t skip = 0);
    // Queues an 8-byte report for the interrupt-in endpoint.
    void pressButton(const std::array<uint8_t, 8> &report);

    // Interfaces claimed now, and by how many distinct opened files.
    uint32_t claimedInterfaces() const;
    bool unplugged() const;
    // The device comes back after an unplug, on the same port and node:
    // transfers work again and halted endpoints are clear.
    void replug();
    std::string devicePath() const; // the sysfs path
    std::string deviceNode() const; // "/dev/bus/usb/BBB/DDD"

    struct Impl;

private:
    friend class UsbTestbed;
    explicit UsbDevice(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

class UsbTestbed {
public:
    UsbTestbed();
    ~UsbTestbed();
    UsbTestbed(const UsbTestbed &) = delete;
    UsbTestbed &operator=(const UsbTestbed &) = delete;

    // Whether this process sees the testbed under /sys (the preload is
    // active). Without it nothing here reaches libusb.
    bool active() const;

    // Adds a scanner on bus 1; devices are numbered from 2 (1 is the root
    // hub). Null when the device could not be set up.
    UsbDevice *addDevice(const UsbDeviceSetup &setup);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace mrz::emu
