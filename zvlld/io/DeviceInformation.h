// DeviceInformation.h - ZvDrvDeviceInformation, the record of one found device.
//
// Every I/O back end fills one record per device it finds; the scanner
// manager matches it against the build's device table, keeps it in the
// scanner item, and the I/O object keeps a copy to reopen the device.
// The record is zero-filled before use; strings are NUL-terminated. It
// stays inside the driver, so its numbers are in host order.
//
//   ZvDrvDeviceInformation   the 2052-byte record
//   ZvInterfaceType          interface type codes
#pragma once

#include <cstddef>
#include <cstdint>

namespace zvlld {

enum ZvInterfaceType : uint32_t {
    ZV_INTERFACE_NONE = 0,
    ZV_INTERFACE_USB = 1,
    ZV_INTERFACE_SCSI = 2,
    ZV_INTERFACE_FIREWIRE = 3,
    ZV_INTERFACE_DUALUSB = 0x101,
    ZV_INTERFACE_TCPIP = 0x201,
    ZV_INTERFACE_VIRTUALUSB = 0xF01, // a network scanner with the USB identity behind it
};

#pragma pack(push, 1)
// Identifiers, read by interface type: USB and virtual USB use VID and PID
// (dual USB also the second pair); SCSI, FireWire and TCP/IP use the two
// identifier strings.
union ZvDrvDeviceIdentifiers {
    struct {
        uint16_t VID;
        uint16_t PID;
        uint16_t VID2;
        uint16_t PID2;
    } usb;
    struct {
        char first[8];
        char second[120];
    } names;
    uint8_t raw[128];
};

struct ZvDrvDeviceInformation {
    char szDeviceName[256]; // the id string, written by the manager
    char szVendorName[64];
    char szModelName[64];
    char szSerialNumber[128];       // what opening must match; empty: any
    char szDeviceSerialNumber[128]; // as read from a USB device
    ZvDrvDeviceIdentifiers Identifiers;
    uint32_t dwInterfaceType; // ZvInterfaceType
    uint16_t wReserved1;
    char szNetAddress[16];   // network links: dotted IPv4 address
    uint16_t wNetPort;       // network links: TCP port
    uint8_t bBulkInEndpoint; // network links: endpoint numbers
    uint8_t bBulkOutEndpoint;
    uint8_t bInterruptInEndpoint;
    uint8_t bReserved2;
    uint32_t dwBulkMaxTransfer; // direct link: largest bulk-in request
    uint8_t Reserved3[740];
    char szLockName[512]; // relay back end only
};
#pragma pack(pop)

static_assert(sizeof(ZvDrvDeviceIdentifiers) == 128);
static_assert(sizeof(ZvDrvDeviceInformation) == 2052);
static_assert(offsetof(ZvDrvDeviceInformation, szVendorName) == 256);
static_assert(offsetof(ZvDrvDeviceInformation, szSerialNumber) == 384);
static_assert(offsetof(ZvDrvDeviceInformation, Identifiers) == 640);
static_assert(offsetof(ZvDrvDeviceInformation, dwInterfaceType) == 768);
static_assert(offsetof(ZvDrvDeviceInformation, szNetAddress) == 774);
static_assert(offsetof(ZvDrvDeviceInformation, wNetPort) == 790);
static_assert(offsetof(ZvDrvDeviceInformation, bBulkInEndpoint) == 792);
static_assert(offsetof(ZvDrvDeviceInformation, dwBulkMaxTransfer) == 796);
static_assert(offsetof(ZvDrvDeviceInformation, szLockName) == 1540);

} // namespace zvlld
