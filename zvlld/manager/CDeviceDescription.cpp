// CDeviceDescription.cpp - id strings, their parsing and device matching.
#include "manager/CDeviceDescription.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace zvlld {

namespace {

// Serves as the table while no build has registered one: its single row has type
// ZV_INTERFACE_NONE, so a loop over the rows stops at once.
const CDeviceDescription kEmptyTable[] = {CDeviceDescription()};
// This is set before any dynamic initialiser runs, so a build can register its table from its own
// static initialiser in whatever order the files are initialised, and the pointer is not reset
// afterwards.
const CDeviceDescription *g_table = nullptr; // constant-initialised

// Bounded copy that always terminates.
void CopyText(char *out, std::size_t size, const char *text)
{
    // Clearing the whole buffer first leaves "" for a null text and zeros behind a short one;
    // snprintf then cuts a long text at size - 1 characters.
    std::memset(out, 0, size);
    if (text)
        std::snprintf(out, size, "%s", text);
}

uint16_t ParseNumber(const std::string &field)
{
    // Base 0 lets the prefix choose the base: "0x3A5D" gives 14941 and "010" gives 8. Empty or
    // non-numeric text gives 0. The cast keeps the low 16 bits, so "0x13A5D" gives 0x3A5D.
    return static_cast<uint16_t>(std::strtoul(field.c_str(), nullptr, 0));
}

// CheckMatch treats the two types of a group as interchangeable in both directions, so a
// virtual-USB row accepts a USB device as well.
bool IsUsbLike(uint32_t type) { return type == ZV_INTERFACE_USB || type == ZV_INTERFACE_VIRTUALUSB; }
bool IsScsiLike(uint32_t type) { return type == ZV_INTERFACE_SCSI || type == ZV_INTERFACE_FIREWIRE; }

// A field may fill its array without a NUL; strnlen keeps the read inside the given size.
std::string Bounded(const char *text, std::size_t size) { return std::string(text, strnlen(text, size)); }

} // namespace

const CDeviceDescription *GetDeviceConfigurationArray() { return g_table ? g_table : kEmptyTable; }

// Keeps the pointer, not a copy of the rows. A later call replaces the earlier table, and null
// brings back the empty one.
void RegisterDeviceConfigurationArray(const CDeviceDescription *rows) { g_table = rows; }

bool IsAcceptableDeviceId(const char *id)
{
    // strnlen looks at 256 characters at most, which is enough to tell an id of 255 (accepted)
    // from a longer one (refused) without walking to the end of a huge string.
    return id && id[0] != '\0' && strnlen(id, CDeviceDescription::kMaxIdLength + 1) <= CDeviceDescription::kMaxIdLength;
}

// The other constructors delegate here, directly or through one another, so each starts from
// zeroed fields and sets just what it knows.
CDeviceDescription::CDeviceDescription()
    : m_modelClassName{}, m_identifiers{}, m_serialNumber{}, m_interfaceType(ZV_INTERFACE_NONE), m_factory(nullptr)
{
    SetName(nullptr);
}

CDeviceDescription::CDeviceDescription(uint32_t type, const char *name, CScanner::Factory factory, uint16_t vid,
                                       uint16_t pid)
    : CDeviceDescription()
{
    SetName(name);
    m_interfaceType = type;
    m_factory = factory;
    m_identifiers.usb.VID = vid;
    m_identifiers.usb.PID = pid;
}

// The first id pair comes from the delegated constructor. For a dual-USB device CheckMatch needs
// both pairs to agree.
CDeviceDescription::CDeviceDescription(uint32_t type, const char *name, CScanner::Factory factory, uint16_t vid,
                                       uint16_t pid, uint16_t vid2, uint16_t pid2)
    : CDeviceDescription(type, name, factory, vid, pid)
{
    m_identifiers.usb.VID2 = vid2;
    m_identifiers.usb.PID2 = pid2;
}

CDeviceDescription::CDeviceDescription(uint32_t type, const char *name, CScanner::Factory factory, const char *first,
                                       const char *second)
    : CDeviceDescription()
{
    SetName(name);
    m_interfaceType = type;
    m_factory = factory;
    CopyText(m_identifiers.names.first, kFirstNameSize, first);
    CopyText(m_identifiers.names.second, kSecondNameSize, second);
}

// Splits the id into fields first, then reads them by position as field 0 demands.
// "usb:0x3A5D:0x0101:A1" gives VID 0x3A5D, PID 0x0101 and serial "A1". The model class name stays
// "?" and the factory null, since an id carries neither.
CDeviceDescription::CDeviceDescription(const char *id) : CDeviceDescription()
{
    // The delegated constructor has already made an empty row, so an early return leaves type
    // ZV_INTERFACE_NONE.
    if (!IsAcceptableDeviceId(id))
        return;
    std::vector<std::string> fields;
    std::string field;
    // The closing NUL must end a field just as ":" does, so it is tested inside the body; a test
    // in the loop header would lose the last field. Empty fields are kept so that positions hold:
    // "usb:0x3A5D:" gives three fields, the last one empty.
    for (const char *p = id;; ++p) {
        if (*p == ':' || *p == '\0') {
            // Fields past the sixteenth are dropped while the scan goes on to the NUL.
            if (fields.size() < kMaxIdFields)
                fields.push_back(field);
            field.clear();
            if (*p == '\0')
                break;
        } else {
            field += *p;
        }
    }
    // A missing field reads as empty, so a short id such as "usb:0x3A5D" still parses, with PID 0
    // and no serial.
    auto at = [&](std::size_t i) -> std::string { return i < fields.size() ? fields[i] : std::string(); };
    const std::string kind = at(0);
    if (strcasecmp(kind.c_str(), "usb") == 0 || strcasecmp(kind.c_str(), "virtual") == 0) {
        m_interfaceType = strcasecmp(kind.c_str(), "usb") == 0 ? ZV_INTERFACE_USB : ZV_INTERFACE_VIRTUALUSB;
        m_identifiers.usb.VID = ParseNumber(at(1));
        m_identifiers.usb.PID = ParseNumber(at(2));
        CopyText(m_serialNumber, kSerialNumberSize, at(3).c_str());
    } else if (strcasecmp(kind.c_str(), "scsi") == 0) {
        m_interfaceType = ZV_INTERFACE_SCSI;
        CopyText(m_identifiers.names.first, kFirstNameSize, at(1).c_str());
        CopyText(m_identifiers.names.second, kSecondNameSize, at(2).c_str());
        CopyText(m_serialNumber, kSerialNumberSize, at(3).c_str());
    } else if (strcasecmp(kind.c_str(), "tcpip") == 0) {
        // Fields 1 and 2 (address, port) are not kept.
        m_interfaceType = ZV_INTERFACE_TCPIP;
        // The first name is the string that CheckMatch compares with a TCP/IP device's vendor
        // name.
        CopyText(m_identifiers.names.first, kFirstNameSize, at(3).c_str());
        CopyText(m_identifiers.names.second, kSecondNameSize, at(4).c_str());
        CopyText(m_serialNumber, kSerialNumberSize, at(5).c_str());
    } else if (strcasecmp(kind.c_str(), "dualusb") == 0) {
        m_interfaceType = ZV_INTERFACE_DUALUSB;
        m_identifiers.usb.VID = ParseNumber(at(1));
        m_identifiers.usb.PID = ParseNumber(at(2));
        m_identifiers.usb.VID2 = ParseNumber(at(3));
        m_identifiers.usb.PID2 = ParseNumber(at(4));
        CopyText(m_serialNumber, kSerialNumberSize, at(5).c_str());
    }
}

void CDeviceDescription::SetName(const char *name)
{
    CopyText(m_modelClassName, kModelClassNameSize, name ? name : "?");
}

// The device's interface type selects the rule, and each branch then tests whether the row's own
// type fits. A device whose type has no branch, ZV_INTERFACE_NONE included, matches no row.
bool CDeviceDescription::CheckMatch(const ZvDrvDeviceInformation *info) const
{
    if (!info)
        return false;
    const std::string deviceSerial = Bounded(info->szSerialNumber, sizeof info->szSerialNumber);
    // Rows built with a factory have an empty serial, so this test can reject a device only for a
    // description parsed from an id.
    if (m_serialNumber[0] != '\0' && !deviceSerial.empty() && deviceSerial != m_serialNumber)
        return false;

    const uint32_t type = info->dwInterfaceType;
    const ZvDrvDeviceIdentifiers &id = info->Identifiers;
    if (IsUsbLike(type))
        return IsUsbLike(m_interfaceType) && id.usb.VID == m_identifiers.usb.VID && id.usb.PID == m_identifiers.usb.PID;
    if (IsScsiLike(type)) {
        if (!IsScsiLike(m_interfaceType))
            return false;
        const std::string first = Bounded(id.names.first, kFirstNameSize);
        const std::string second = Bounded(id.names.second, kSecondNameSize);
        // The two names are alternatives: one equal pair, ignoring case, is enough.
        return strcasecmp(first.c_str(), Bounded(m_identifiers.names.first, kFirstNameSize).c_str()) == 0 ||
               strcasecmp(second.c_str(), Bounded(m_identifiers.names.second, kSecondNameSize).c_str()) == 0;
    }
    if (type == ZV_INTERFACE_DUALUSB)
        return m_interfaceType == ZV_INTERFACE_DUALUSB && id.usb.VID == m_identifiers.usb.VID &&
               id.usb.PID == m_identifiers.usb.PID && id.usb.VID2 == m_identifiers.usb.VID2 &&
               id.usb.PID2 == m_identifiers.usb.PID2;
    if (type == ZV_INTERFACE_TCPIP) {
        if (m_interfaceType != ZV_INTERFACE_TCPIP && m_interfaceType != ZV_INTERFACE_VIRTUALUSB)
            return false;
        const std::string rowVendor = Bounded(m_identifiers.names.first, kFirstNameSize);
        if (rowVendor.empty())
            return true;
        return strcasecmp(Bounded(info->szVendorName, sizeof info->szVendorName).c_str(), rowVendor.c_str()) == 0;
    }
    return false;
}

bool CDeviceDescription::CheckMatch(const CDeviceDescription *other) const
{
    if (!other)
        return false;
    // A temporary device record lets the comparison of two descriptions reuse the rules above. Its
    // serial stays empty, so serials play no part here even when both sides have one.
    ZvDrvDeviceInformation info{};
    info.dwInterfaceType = other->m_interfaceType;
    info.Identifiers = other->m_identifiers;
    return CheckMatch(&info);
}

std::size_t CDeviceDescription::GetDescriptionString(char *buffer, std::size_t size) const
{
    if (!buffer || size == 0)
        return 0;
    const ZvDrvDeviceIdentifiers &id = m_identifiers;
    const std::string first = Bounded(id.names.first, kFirstNameSize);
    const std::string second = Bounded(id.names.second, kSecondNameSize);
    int n;
    switch (m_interfaceType) {
    case ZV_INTERFACE_NONE: n = std::snprintf(buffer, size, "None"); break;
    case ZV_INTERFACE_USB: n = std::snprintf(buffer, size, "USB %04X:%04X", id.usb.VID, id.usb.PID); break;
    case ZV_INTERFACE_SCSI: n = std::snprintf(buffer, size, "SCSI %s %s", first.c_str(), second.c_str()); break;
    case ZV_INTERFACE_FIREWIRE: n = std::snprintf(buffer, size, "Firewire %s %s", first.c_str(), second.c_str()); break;
    case ZV_INTERFACE_DUALUSB:
        n = std::snprintf(buffer, size, "Dual USB %04X:%04X+%04X:%04X", id.usb.VID, id.usb.PID, id.usb.VID2,
                          id.usb.PID2);
        break;
    case ZV_INTERFACE_TCPIP: n = std::snprintf(buffer, size, "TCPIP %s %s", first.c_str(), second.c_str()); break;
    case ZV_INTERFACE_VIRTUALUSB:
        n = std::snprintf(buffer, size, "Virtual USB %04X:%04X", id.usb.VID, id.usb.PID);
        break;
    default: n = std::snprintf(buffer, size, "???"); break;
    }
    // snprintf returns the length the full text needs, not what it stored, hence the clamp: "USB
    // 3A5D:0101" (13 characters) into 8 bytes stores "USB 3A5" and returns 7. An output error
    // returns 0.
    return n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), size - 1);
}

// Composes the id in a local buffer from the record's other fields and replaces szDeviceName at
// the end. The field order is the one the id constructor reads.
std::size_t CDeviceDescription::FillDeviceName(ZvDrvDeviceInformation *info)
{
    if (!info)
        return 0;
    const ZvDrvDeviceIdentifiers &id = info->Identifiers;
    const std::string serial = Bounded(info->szSerialNumber, sizeof info->szSerialNumber);
    const std::string first = Bounded(id.names.first, kFirstNameSize);
    const std::string second = Bounded(id.names.second, kSecondNameSize);
    char name[kDeviceNameSize];
    int n;
    bool withSerial = true;
    switch (info->dwInterfaceType) {
    case ZV_INTERFACE_USB: n = std::snprintf(name, sizeof name, "usb:0x%04X:0x%04X", id.usb.VID, id.usb.PID); break;
    case ZV_INTERFACE_SCSI:
    case ZV_INTERFACE_FIREWIRE:
        n = std::snprintf(name, sizeof name, "scsi:%s:%s", first.c_str(), second.c_str());
        break;
    case ZV_INTERFACE_DUALUSB:
        n = std::snprintf(name, sizeof name, "dualusb:0x%04X:0x%04X:0x%04X:0x%04X", id.usb.VID, id.usb.PID, id.usb.VID2,
                          id.usb.PID2);
        break;
    case ZV_INTERFACE_TCPIP: {
        unsigned a[4] = {0, 0, 0, 0};
        const std::string address = Bounded(info->szNetAddress, sizeof info->szNetAddress);
        std::sscanf(address.c_str(), "%u.%u.%u.%u", &a[0], &a[1], &a[2], &a[3]);
        n = std::snprintf(name, sizeof name, "tcpip:%u.%u.%u.%u:%u:%s:%s", a[0] & 0xFF, a[1] & 0xFF, a[2] & 0xFF,
                          a[3] & 0xFF, static_cast<unsigned>(info->wNetPort),
                          Bounded(info->szVendorName, sizeof info->szVendorName).c_str(),
                          Bounded(info->szModelName, sizeof info->szModelName).c_str());
        break;
    }
    case ZV_INTERFACE_VIRTUALUSB:
        n = std::snprintf(name, sizeof name, "virtual:0x%04X:0x%04X", id.usb.VID, id.usb.PID);
        break;
    default:
        n = std::snprintf(name, sizeof name, "???");
        withSerial = false;
        break;
    }
    // After the clamp, length is the index of the terminating NUL, which is where the serial is
    // appended.
    std::size_t length = n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), sizeof name - 1);
    // Without a serial the ":" is left out too, so a stored name has no empty last field;
    // FindDeviceHandle allows for ids that do.
    if (withSerial && !serial.empty() && length < sizeof name - 1) {
        const int m = std::snprintf(name + length, sizeof name - length, ":%s", serial.c_str());
        if (m > 0)
            length = std::min<std::size_t>(length + static_cast<std::size_t>(m), sizeof name - 1);
    }
    // memcpy brings no NUL along. The zeros written first terminate the new name and wipe the rest
    // of a longer old one.
    std::memset(info->szDeviceName, 0, sizeof info->szDeviceName);
    std::memcpy(info->szDeviceName, name, length);
    return length;
}

bool CDeviceDescription::MatchDefaultDeviceArray(const ZvDrvDeviceInformation *info)
{
    // The empty row is the sole end mark, so a table without one would be read past its end. A
    // null info is refused by CheckMatch for each row and gives false.
    for (const CDeviceDescription *row = GetDeviceConfigurationArray(); row->m_interfaceType != ZV_INTERFACE_NONE;
         ++row) {
        if (row->CheckMatch(info))
            return true;
    }
    return false;
}

} // namespace zvlld
