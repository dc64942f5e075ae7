// Discovery.h - the scanners this backend can drive, and their identity.
//
//   ReadConfigFile         a configuration file of the backend's folders
//   ListedModel            DeviceList_merrow_rz_series.conf lookup by IDs
//   ParseDeviceListLine    one line of that file
//   ReadPeloInfo           the network scanner chosen in Pelo.json
//   GetVendorName          vendor text of a USB vendor ID
//   UpdateScannerList      rebuilds the device list (USB, then network)
//   NetworkDeviceName      the SANE name of the network scanner
//   DeviceListEntries      the list handed to the frontend
#pragma once

#include <sane/sane.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace mrz {

struct FileCloser {
    void operator()(FILE *f) const
    {
        if (f)
            std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Configuration files hold a few kilobytes; nothing above 1 MiB is read.
inline constexpr uint64_t kConfigFileMaxBytes = 1u << 20;

struct ConfigFile {
    std::string path; // where it was read
    std::string text;
};

// Reads a configuration file from the first folder that holds it: the
// folders of SANE_CONFIG_DIR first (as every SANE backend does), then
// /etc/sane.d/, then /usr/local/etc/sane.d/. What stands at the name but is
// no regular file of at most kConfigFileMaxBytes (a FIFO would hold the
// open, a link to /dev/zero the read) is refused, named in the log (level
// 1) and passed over as a missing file.
std::optional<ConfigFile> ReadConfigFile(const char *name);

// Names a file that was read but holds no line its reader takes (junk, a
// file of another kind), with what it lacks: once for the process, at
// level 1, as a file that cannot be read is ("<path> holds no <what>").
void NameFileWithoutLine(const std::string &path, const char *what);

struct DeviceNameInfo {
    std::string devName, devVendor, devModelName, devType, devDisplayName;
};

struct DeviceListLine {
    std::string model, type, display;
    uint32_t vid = 0, pid = 0;
};

// One line of the device list file; false for lines that describe no
// scanner. Quoted fields are limited to 127 characters.
bool ParseDeviceListLine(const std::string &line, DeviceListLine *out);

// True when the IDs are listed; fills model, type ("Scanner" when empty)
// and a non-empty display name.
bool GetConnectedScannerName(DeviceNameInfo *info, uint32_t vid, uint32_t pid);

// True when some line of the device list names this vendor ID.
bool IsListedVendor(uint32_t vid);

// While one lives (on the thread of a device open), each fault of the
// device list and of Pelo.json is named once, however often the open reads
// them.
class OpenNaming {
public:
    OpenNaming();
    ~OpenNaming();
    OpenNaming(const OpenNaming &) = delete;
    OpenNaming &operator=(const OpenNaming &) = delete;

private:
    std::set<std::string> named_;
};

struct PeloDeviceInfo {
    std::string model, vendor, serial;
    uint32_t vid = 0, pid = 0;
    std::string address; // "IpAddr": where the scanner listens; empty when absent
    uint32_t port = 0;   // "ScSiPort"; 0 when absent or not 1..65535
};

// Where the device file's scanner listens, "address:port"; empty without
// an address.
std::string PeloPlace(const PeloDeviceInfo &info);

// Reads "$HOME/Documents/Pelo/Pelo.json"; false when it cannot be read, is
// empty or no JSON object, or names no usable IDs, each named at level 1.
// Keys and values are taken up to 127 characters; the VID and PID must be
// there, 1 to 4 hex digits each, and the serial number letters, digits,
// '-', '_' or '.'.
bool ReadPeloInfo(PeloDeviceInfo *info);
bool ParsePeloText(const std::string &text, PeloDeviceInfo *info);

// The USB ID list (usb.ids) is some 700 kB and grows by a few kilobytes a
// year; 16 MiB leaves it decades of room and still bounds what a link to
// a device or a huge file could make the backend hold.
inline constexpr uint64_t kUsbIdsMaxBytes = uint64_t{16} << 20;

// Vendor text of a USB vendor ID: "MERROW" for the own ID, else the name
// the first USB ID list found gives it ("MERROW" when it has none).
std::string GetVendorName(uint32_t vid);

// GetVendorName's look-up in the lists `files`, in order: the first one
// read decides. What stands at a name but is no regular file of at most
// kUsbIdsMaxBytes is refused, named in the log (level 1) and passed over.
std::string VendorNameFromIdLists(const std::vector<std::string> &files, uint32_t vid);

// Network identity for the driver: "virtual:0x%04x:0x%04x:%s" (or "usb:"),
// empty when it would not fit the driver's 63 characters.
std::string DeviceIdentity(bool network, uint32_t vid, uint32_t pid, const std::string &serial);

/*
 * UpdateScannerList()
 *   Rebuilds the list: listed USB devices, then the network scanner of
 *   Pelo.json when its IDs are listed and a trial initialisation through a
 *   separately loaded driver succeeds.
 *   Return: SANE_STATUS_GOOD; SANE_STATUS_DEVICE_BUSY (list unchanged)
 *           while a device is open and the network scanner would need the
 *           trial initialisation, which would replace the driver state the
 *           open device uses.
 */
int UpdateScannerList();

// The SANE name of the network scanner of these IDs: "netscan:VVVV:PPPP".
std::string NetworkDeviceName(uint32_t vid, uint32_t pid);

// The model as a frontend shows it after the vendor: a display name that
// starts with the vendor's name (in any case, then a space) loses it, so
// "Merrow" and "MERROW Heron" read "Merrow Heron", not the vendor twice.
std::string ModelWithoutVendor(const std::string &vendor, const std::string &display);

struct ListedDevice {
    DeviceNameInfo info;
    std::string model; // ModelWithoutVendor of the info's vendor and display name
    SANE_Device device{};
};
const std::vector<std::unique_ptr<ListedDevice>> &ListedDevices();
const SANE_Device **DeviceListEntries();
void FreeDeviceList();

} // namespace mrz
