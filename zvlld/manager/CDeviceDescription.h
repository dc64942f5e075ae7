// CDeviceDescription.h - one row of a build's device table, and one device's
// identity as an id string.
//
// The id string names a device everywhere (ZVInitializeDevice, the device
// handle map, the device list):
//   usb:0x%04X:0x%04X[:serial]          virtual:0x%04X:0x%04X[:serial]
//   scsi:%s:%s[:serial]                 dualusb:0x%04X:0x%04X:0x%04X:0x%04X[:serial]
//   tcpip:a.b.c.d:port:vendor:model[:serial]
// Hex digits are written in upper case; ids compare ignoring case.
//
//   CDeviceDescription                  a row / a parsed id
//   CDeviceDescription::CheckMatch      does a row accept a found device
//   CDeviceDescription::FillDeviceName  the id string of a found device
//   MatchDefaultDeviceArray             does this build's table know a device
//   GetDeviceConfigurationArray         this build's table (ends with an empty row)
//   RegisterDeviceConfigurationArray    set by the build when it is loaded
#pragma once

#include "device/CScanner.h"
#include "io/DeviceInformation.h"

#include <cstddef>
#include <cstdint>

namespace zvlld {

class CDeviceDescription {
public:
    static constexpr std::size_t kModelClassNameSize = 64;
    static constexpr std::size_t kSerialNumberSize = 128;
    static constexpr std::size_t kFirstNameSize = 8; // NUL included
    static constexpr std::size_t kSecondNameSize = 120;
    static constexpr std::size_t kMaxIdLength = 255;
    static constexpr std::size_t kMaxIdFields = 16;
    static constexpr std::size_t kDeviceNameSize = 256;

    // An empty row: type 0, name "?", no factory.
    CDeviceDescription();
    // A USB or virtual-USB row.
    CDeviceDescription(uint32_t type, const char *name, CScanner::Factory factory, uint16_t vid, uint16_t pid);
    // A dual-USB row.
    CDeviceDescription(uint32_t type, const char *name, CScanner::Factory factory, uint16_t vid, uint16_t pid,
                       uint16_t vid2, uint16_t pid2);
    // A row named by identifier strings (SCSI, FireWire, TCP/IP).
    CDeviceDescription(uint32_t type, const char *name, CScanner::Factory factory, const char *first,
                       const char *second);

    /*
     * CDeviceDescription(id)
     *   Parses an id string (fields split at ":", first field compared
     *   ignoring case; numbers by their prefix: 0x hex, 0 octal, else
     *   decimal). An id longer than 255 characters, an unknown interface or
     *   a null id gives an empty row (type 0).
     */
    explicit CDeviceDescription(const char *id);

    /*
     * CheckMatch()
     *   Return: whether this row accepts the found device
     *   Notes:
     *     (1) Serials are compared (case-sensitive) only when both sides
     *         have one.
     *     (2) A USB row also accepts a virtual-USB device with the same ids;
     *         a TCP/IP device is accepted by TCP/IP and virtual-USB rows, by
     *         its vendor name unless the row's first string is empty.
     */
    bool CheckMatch(const ZvDrvDeviceInformation *info) const;
    bool CheckMatch(const CDeviceDescription *other) const;

    // The description text ("USB 3A5D:0101", ...); returns its length, 0 for
    // a null buffer.
    std::size_t GetDescriptionString(char *buffer, std::size_t size) const;

    /*
     * FillDeviceName()
     *   Writes the id string of a found device over its szDeviceName (cut to
     *   255 characters); an unknown type gives "???" without serial.
     *   Return: the string's length
     */
    static std::size_t FillDeviceName(ZvDrvDeviceInformation *info);

    static bool MatchDefaultDeviceArray(const ZvDrvDeviceInformation *info);

    const char *ModelClassName() const { return m_modelClassName; }
    const char *SerialNumber() const { return m_serialNumber; }
    uint32_t InterfaceType() const { return m_interfaceType; }
    const ZvDrvDeviceIdentifiers &Identifiers() const { return m_identifiers; }
    CScanner::Factory Factory() const { return m_factory; }

private:
    void SetName(const char *name);

    char m_modelClassName[kModelClassNameSize];
    ZvDrvDeviceIdentifiers m_identifiers;
    char m_serialNumber[kSerialNumberSize];
    uint32_t m_interfaceType;
    CScanner::Factory m_factory;
};

// This build's device table; only the empty row when no build registered one.
const CDeviceDescription *GetDeviceConfigurationArray();
// Called by a build's static initialiser; the rows must end with an empty row
// and live as long as the library.
void RegisterDeviceConfigurationArray(const CDeviceDescription *rows);

// Whether a string holds a bounded, non-empty id (at most 255 characters).
bool IsAcceptableDeviceId(const char *id);

} // namespace zvlld
