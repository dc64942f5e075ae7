// Discovery.cpp - device list file, Pelo.json, USB enumeration, listing.
#include "Discovery.h"

#include "Binding.h"
#include "Debug.h"
#include "HomeFiles.h"
#include "DeviceLock.h"
#include "NetLinkCheck.h"
#include "Scanner.h"
#include "Sessions.h"

#include <libusb.h>

#include "regularfile/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace mrz {

namespace {

constexpr size_t kFieldLimit = 127;
// The device list is read in lines of up to 1023 characters.
constexpr size_t kDeviceListLineBytes = 1024;

constexpr const char *kDeviceListFile = "DeviceList_merrow_rz_series.conf";

std::vector<std::unique_ptr<ListedDevice>> g_devices;
std::vector<const SANE_Device *> g_deviceEntries{nullptr};

// The lines named during one device open (null outside one): the open
// reads the device list and Pelo.json for the listing and again for the
// device, and names each fault of them once.
thread_local std::set<std::string> *t_namedInOpen = nullptr;

// Says `line` at level 1, once per device open.
void nameInOpen(const std::string &line)
{
    if (!t_namedInOpen || t_namedInOpen->insert(line).second)
        DBG(1, "%s\n", line.c_str());
}

// Says `line` at level 1 the first time only: the device list is looked
// up for every USB device of a listing and for the network scanner.
void nameOnce(const std::string &line)
{
    static std::mutex lock;
    static std::set<std::string> named;
    std::lock_guard<std::mutex> hold(lock);
    if (named.insert(line).second)
        DBG(1, "%s\n", line.c_str());
}

bool blank(const std::string &text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

bool listsAScanner(const std::string &text);

// The device list. Without one that lists something no scanner is listed:
// a list that cannot be read, an empty one, or one none of whose lines
// names a scanner, is named.
std::optional<ConfigFile> readDeviceList()
{
    std::optional<ConfigFile> file = ReadConfigFile(kDeviceListFile);
    if (file && blank(file->text))
        nameOnce(file->path + " is empty: no scanner is listed");
    else if (file && !listsAScanner(file->text))
        NameFileWithoutLine(file->path, "line naming a scanner: no scanner is listed");
    return file;
}

std::vector<std::string> configFolders()
{
    std::vector<std::string> folders;
    bool addDefaults = true;
    if (const char *env = std::getenv("SANE_CONFIG_DIR"); env && *env) {
        std::string text(env);
        // A trailing ':' appends the default folders, as in SANE.
        addDefaults = text.back() == ':';
        size_t start = 0;
        while (start <= text.size()) {
            const size_t colon = text.find(':', start);
            const std::string part = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            if (!part.empty())
                folders.push_back(part);
            if (colon == std::string::npos)
                break;
            start = colon + 1;
        }
    }
    if (addDefaults) {
        folders.emplace_back("/etc/sane.d");
        folders.emplace_back("/usr/local/etc/sane.d");
    }
    return folders;
}

// Reads a quoted field at *p; advances past it. False when none starts there.
bool quotedField(const char *&p, std::string *out)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p != '"')
        return false;
    ++p;
    const char *end = std::strchr(p, '"');
    if (!end)
        return false;
    *out = std::string(p, std::min<size_t>(static_cast<size_t>(end - p), kFieldLimit));
    p = end + 1;
    return true;
}

bool hexField(const char *&p, uint32_t *out)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    char *end = nullptr;
    const unsigned long v = std::strtoul(p, &end, 16);
    if (end == p || v > 0xFFFF)
        return false;
    *out = static_cast<uint32_t>(v);
    p = end;
    return true;
}

bool serialCharsOk(const std::string &s)
{
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.'))
            return false;
    return true;
}

bool parseHexId(const std::string &text, uint32_t *out)
{
    if (text.empty() || text.size() > 6)
        return false;
    char *end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 16);
    if (*end != '\0' || v > 0xFFFF)
        return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

void appendDevice(DeviceNameInfo info)
{
    auto entry = std::make_unique<ListedDevice>();
    entry->info = std::move(info);
    entry->model = ModelWithoutVendor(entry->info.devVendor, entry->info.devDisplayName);
    entry->device.name = entry->info.devName.c_str();
    entry->device.vendor = entry->info.devVendor.c_str();
    entry->device.model = entry->model.c_str();
    entry->device.type = entry->info.devType.c_str();
    g_devices.push_back(std::move(entry));
}

void rebuildEntries()
{
    g_deviceEntries.clear();
    for (const auto &d : g_devices)
        g_deviceEntries.push_back(&d->device);
    g_deviceEntries.push_back(nullptr);
}

std::string asciiDescriptor(libusb_device_handle *h, uint8_t index)
{
    if (index == 0)
        return {};
    unsigned char text[128] = {};
    const int n = libusb_get_string_descriptor_ascii(h, index, text, sizeof text - 1);
    if (n <= 0) {
        DBG(3, "libusb_get_string_descriptor_ascii() failed.\n");
        return {};
    }
    return std::string(reinterpret_cast<char *>(text), static_cast<size_t>(n));
}

void listUsbDevices(std::vector<DeviceNameInfo> *found)
{
    libusb_context *ctx = nullptr;
    if (libusb_init(&ctx) != 0)
        return;
    libusb_device **list = nullptr;
    const ssize_t count = libusb_get_device_list(ctx, &list);
    DBG(3, "cnt of libusb_get_device_list : %zd\n", count);
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor desc{};
        if (libusb_get_device_descriptor(list[i], &desc) != 0)
            continue;
        DeviceNameInfo info;
        if (!GetConnectedScannerName(&info, desc.idVendor, desc.idProduct)) {
            // A scanner of the family that the list does not know yet would
            // otherwise vanish from the listing without a word.
            if (IsListedVendor(desc.idVendor))
                DBG(1,
                    "USB device %04X:%04X (bus %03d, device %03d) is not in DeviceList_merrow_rz_series.conf: "
                    "not listed\n",
                    desc.idVendor, desc.idProduct, libusb_get_bus_number(list[i]), libusb_get_device_address(list[i]));
            continue;
        }
        char name[32];
        std::snprintf(name, sizeof name, "libusb:%.3d:%.3d", libusb_get_bus_number(list[i]),
                      libusb_get_device_address(list[i]));
        info.devName = name;
        libusb_device_handle *h = nullptr;
        if (libusb_open(list[i], &h) == 0) {
            info.devVendor = asciiDescriptor(h, desc.iManufacturer);
            if (info.devDisplayName.empty())
                info.devDisplayName = asciiDescriptor(h, desc.iProduct);
            libusb_close(h);
        }
        if (info.devVendor.empty())
            info.devVendor = GetVendorName(desc.idVendor);
        if (info.devDisplayName.empty())
            info.devDisplayName = info.devModelName;
        found->push_back(std::move(info));
    }
    if (list)
        libusb_free_device_list(list, 1);
    libusb_exit(ctx);
}

} // namespace

void StringList::Set(std::vector<std::string> entries)
{
    texts = std::move(entries);
    pointers.clear();
    for (const std::string &t : texts)
        pointers.push_back(t.c_str());
    pointers.push_back(nullptr);
}

bool StringList::Has(const std::string &text) const { return IndexOf(text) >= 0; }

int StringList::IndexOf(const std::string &text) const
{
    for (size_t i = 0; i < texts.size(); ++i)
        if (texts[i] == text)
            return static_cast<int>(i);
    return -1;
}

std::optional<ConfigFile> ReadConfigFile(const char *name)
{
    for (const std::string &folder : configFolders()) {
        const std::string path = folder + "/" + name;
        FileRead read = ReadRegularFile(path, kConfigFileMaxBytes);
        if (read.ok())
            return ConfigFile{path, std::move(read.contents)};
        if (read.refused() || read.outcome == FileOutcome::ReadFailed)
            nameInOpen(path + " refused: " + DescribeRefusal(read));
        else if (read.error != ENOENT && read.error != ENOTDIR)
            nameOnce(path + " cannot be read (" + std::strerror(read.error) + ")");
    }
    return std::nullopt;
}

void NameFileWithoutLine(const std::string &path, const char *what) { nameOnce(path + " holds no " + what); }

bool ParseDeviceListLine(const std::string &line, DeviceListLine *out)
{
    if (line.empty() || line[0] != '"')
        return false;
    DeviceListLine d;
    const char *p = line.c_str();
    if (!quotedField(p, &d.model) || !hexField(p, &d.vid) || !hexField(p, &d.pid))
        return false;
    quotedField(p, &d.type);
    quotedField(p, &d.display);
    if (d.type.empty())
        d.type = "Scanner";
    *out = std::move(d);
    return true;
}

namespace {

bool listsAScanner(const std::string &text)
{
    size_t at = 0;
    std::string buffer;
    DeviceListLine line;
    while (NextLinePiece(text, at, kDeviceListLineBytes, buffer))
        if (ParseDeviceListLine(buffer.c_str(), &line))
            return true;
    return false;
}

} // namespace

bool GetConnectedScannerName(DeviceNameInfo *info, uint32_t vid, uint32_t pid)
{
    DBG(2, "=>GetConnectedScannerName(), VID = 0x%04X, PID = 0x%04X\n", vid, pid);
    if (!info) {
        DBG(2, "!pNameInfo\n");
        return false;
    }
    const std::optional<ConfigFile> file = readDeviceList();
    if (!file) {
        DBG(2, "!pFile\n");
        return false;
    }
    bool found = false;
    size_t at = 0;
    std::string buffer;
    while (!found && NextLinePiece(file->text, at, kDeviceListLineBytes, buffer)) {
        DeviceListLine line;
        if (ParseDeviceListLine(buffer.c_str(), &line) && line.vid == vid && line.pid == pid) {
            info->devModelName = line.model;
            info->devType = line.type;
            if (!line.display.empty())
                info->devDisplayName = line.display;
            found = true;
        }
    }
    DBG(2, "<=GetConnectedScannerName(), ret = %s\n", found ? "TRUE" : "FALSE");
    return found;
}

bool IsListedVendor(uint32_t vid)
{
    const std::optional<ConfigFile> file = readDeviceList();
    size_t at = 0;
    std::string buffer;
    while (file && NextLinePiece(file->text, at, kDeviceListLineBytes, buffer)) {
        DeviceListLine line;
        if (ParseDeviceListLine(buffer.c_str(), &line) && line.vid == vid)
            return true;
    }
    return false;
}

bool ParsePeloText(const std::string &text, PeloDeviceInfo *info)
{
    PeloDeviceInfo result;
    bool idsOk = true, haveVid = false, havePid = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const char *p = line.c_str();
        if (const char *q = std::strchr(p, '"'))
            p = q;
        std::string key, value;
        if (!quotedField(p, &key))
            continue;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p != ':')
            continue;
        ++p;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (key == "ScSiPort" && *p >= '0' && *p <= '9') {
            // The one number we read: the port, for telling a user why a
            // network scanner cannot be reached.
            const unsigned long port = std::strtoul(p, nullptr, 10);
            result.port = port >= 1 && port <= 65535 ? static_cast<uint32_t>(port) : 0;
            continue;
        }
        if (!quotedField(p, &value))
            continue; // other numbers and values are not ours
        DBG(3, "[ %s ] : [ %s ]\n", key.c_str(), value.c_str());
        if (key == "ProductName")
            result.model = value;
        else if (key == "VendorName")
            result.vendor = value;
        else if (key == "SerialNo")
            result.serial = value;
        else if (key == "VID")
            idsOk = (haveVid = parseHexId(value, &result.vid)) && idsOk;
        else if (key == "PID")
            idsOk = (havePid = parseHexId(value, &result.pid)) && idsOk;
        else if (key == "IpAddr")
            result.address = value;
    }
    if (!idsOk || !haveVid || !havePid || !serialCharsOk(result.serial))
        return false;
    *info = std::move(result);
    return true;
}

namespace {

// Same rule as the driver, which connects to the address in this file: only
// a regular file (never through a link, and a FIFO or device in its place
// never blocks the listing) that the user or root owns, in a folder likewise
// owned, neither writable by group or others. The folder is reached through
// links, so a linked Documents folder still works.
bool OwnedAndGuarded(const struct stat &st)
{
    return (st.st_uid == ::geteuid() || st.st_uid == 0) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The device file's text, when it is one the rule above trusts. Every
// reason for nothing is logged here (level 1): a file that cannot be
// opened, one that is refused or not trusted; without it no network
// scanner is listed or opened. What the text holds is judged by
// ReadPeloInfo, which names its faults the same way.
std::optional<std::string> ReadPeloFile(const std::string &path)
{
    const size_t slash = path.rfind('/');
    const int folder = ::open(path.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        nameInOpen("no network scanner: " + path + " cannot be read (" + std::strerror(errno) + ")");
        return std::nullopt;
    }
    // The tool's file is small; more than 64 KiB is not a device file.
    FileRead read = ReadRegularFileAt(folder, path.substr(slash + 1), 64 * 1024, FileLinks::Refuse);
    struct stat folderStat {};
    const bool folderTrusted = ::fstat(folder, &folderStat) == 0 && OwnedAndGuarded(folderStat);
    ::close(folder);
    if (read.outcome == FileOutcome::Missing)
        nameInOpen("no network scanner: " + path + " cannot be read (" + std::strerror(read.error) + ")");
    else if (!read.ok())
        nameInOpen(path + " refused: " + DescribeRefusal(read));
    if (!read.ok())
        return std::nullopt;
    if (!folderTrusted || !OwnedAndGuarded(read.status)) {
        nameInOpen(path + " ignored: not a regular file only its user (or root) can change");
        return std::nullopt;
    }
    return std::move(read.contents);
}

// Why a device file's text is no JSON object, or nothing when it is one:
// an object in braces, its strings closed, its braces and brackets paired.
const char *notAJsonObject(const std::string &text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    const size_t last = text.find_last_not_of(" \t\r\n");
    if (first == std::string::npos || text[first] != '{' || text[last] != '}')
        return "no object in braces";
    std::string open; // the braces and brackets not closed yet
    bool inString = false;
    for (size_t at = first; at <= last; ++at) {
        const char c = text[at];
        if (inString) {
            if (c == '\\')
                ++at;
            else if (c == '"')
                inString = false;
            else if (c == '\n')
                return "a string not closed on its line";
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            open.push_back(c);
        } else if (c == '}' || c == ']') {
            if (open.empty() || open.back() != (c == '}' ? '{' : '['))
                return "braces or brackets that do not pair";
            open.pop_back();
            if (open.empty() && at != last)
                return "text after the object";
        }
    }
    return inString ? "a string not closed" : open.empty() ? nullptr : "braces or brackets that do not pair";
}

} // namespace

OpenNaming::OpenNaming()
{
    if (!t_namedInOpen)
        t_namedInOpen = &named_;
}

OpenNaming::~OpenNaming()
{
    if (t_namedInOpen == &named_)
        t_namedInOpen = nullptr;
}

std::string PeloPlace(const PeloDeviceInfo &info)
{
    return info.address.empty() ? std::string() : info.address + ":" + std::to_string(info.port);
}

bool ReadPeloInfo(PeloDeviceInfo *info)
{
    const std::string home = HomeFolder();
    if (home.empty() || !info)
        return false;
    const std::string path = home + "/Documents/Pelo/Pelo.json";
    DBG(2, "=>GetPeloInfo(), %s\n", path.c_str());
    const std::optional<std::string> text = ReadPeloFile(path);
    if (!text) {
        DBG(2, "!pFile\n");
        return false;
    }
    // What the file holds but cannot give a scanner is named too.
    bool ok = false;
    if (blank(*text))
        nameInOpen("no network scanner: " + path + " is empty");
    else if (const char *why = notAJsonObject(*text))
        nameInOpen("no network scanner: " + path + " is not JSON (" + why + ")");
    else if (!(ok = ParsePeloText(*text, info)))
        nameInOpen("no network scanner: " + path + " names no usable VID, PID or serial number");
    DBG(2, "<=GetPeloInfo()\n");
    return ok;
}

std::string GetVendorName(uint32_t vid)
{
    if (vid == 0x3A5D)
        return "MERROW";
    return VendorNameFromIdLists({"/usr/share/usb.ids", "/usr/share/misc/usb.ids", "/usr/share/hwdata/usb.ids",
                                  "/var/lib/usbutils/usb.ids", "/usr/share/libosinfo/usb.ids",
                                  "/usr/share/libosinfo/db/usb.ids"},
                                 vid);
}

std::string VendorNameFromIdLists(const std::vector<std::string> &files, uint32_t vid)
{
    for (const std::string &name : files) {
        const FileRead read = ReadRegularFile(name, kUsbIdsMaxBytes);
        if (read.refused() || read.outcome == FileOutcome::ReadFailed)
            DBG(1, "%s refused: %s\n", name.c_str(), DescribeRefusal(read).c_str());
        if (!read.ok())
            continue;
        std::string vendor;
        std::string line;
        // Pieces of at most 254 characters: the lines a vendor's name is
        // taken from are short, and a longer one is cut as before.
        for (size_t at = 0; NextLinePiece(read.contents, at, 255, line);) {
            const char c = line[0];
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
                continue;
            uint32_t id = 0;
            for (size_t i = 0; i < 4; ++i) {
                const char d = i < line.size() ? line[i] : '\0';
                const int v = d >= '0' && d <= '9' ? d - '0' : d >= 'a' && d <= 'f' ? d - 'a' + 10 : 0;
                id = id * 16 + static_cast<uint32_t>(v);
                if (d == '\0')
                    break;
            }
            if (id == vid && std::strlen(line.c_str()) > 6)
                vendor = line.c_str() + 6;
        }
        const size_t nl = vendor.find('\n');
        if (nl != std::string::npos)
            vendor.resize(nl);
        return vendor.empty() ? "MERROW" : vendor;
    }
    return "MERROW";
}

std::string DeviceIdentity(bool network, uint32_t vid, uint32_t pid, const std::string &serial)
{
    char identity[64];
    const int n = std::snprintf(identity, sizeof identity, "%s:0x%04x:0x%04x:%s", network ? "virtual" : "usb", vid, pid,
                                serial.c_str());
    if (n < 0 || static_cast<size_t>(n) >= sizeof identity)
        return {};
    return identity;
}

namespace {

// Whether the network scanner of Pelo.json is there: a trial
// initialise/terminate through its driver, else the link's own word. A
// scanner that serves another host is there too. One that greets as free
// after a failed trial was busy for a moment (another host's greeting
// fails the trial as a busy scanner does): the trial is tried once more. A
// scanner left out is named at level 1 with the reason, by the link check
// or here.
bool networkScannerIsThere(const PeloDeviceInfo &pelo, const std::string &model)
{
    const std::string identity = DeviceIdentity(true, pelo.vid, pelo.pid, pelo.serial);
    ProbeDriver probe(model);
    if (!identity.empty() && probe.Probe(identity.c_str()))
        return true;
    const std::string where = pelo.address + ":" + std::to_string(pelo.port);
    switch (CheckNetworkScanner(pelo.address, pelo.port, kLinkCheckSeconds)) {
    case LinkVerdict::Busy:
    case LinkVerdict::UsbPlugged: return true;
    case LinkVerdict::Answering:
        if (!identity.empty() && probe.Probe(identity.c_str()))
            return true;
        DBG(1, "network scanner %s: answers, but its driver %s could not open it: not listed\n", where.c_str(),
            model.c_str());
        return false;
    case LinkVerdict::Unknown:
        DBG(1, "network scanner %s: its driver could not open it and the link could not be checked: not listed\n",
            where.c_str());
        return false;
    default: return false;
    }
}

} // namespace

int UpdateScannerList()
{
    DBG(2, "=>UpdateScannerList()\n");
    std::vector<DeviceNameInfo> found;
    listUsbDevices(&found);

    DBG(2, "=>Read Pelo File.\n");
    PeloDeviceInfo pelo;
    if (ReadPeloInfo(&pelo)) {
        DBG(2, "PeloDevModelName : %s\n", pelo.model.c_str());
        DBG(2, "PeloDevVendorName : %s\n", pelo.vendor.c_str());
        DBG(2, "PeloDevSerialNumber : %s\n", pelo.serial.c_str());
        DBG(2, "PeloDevVID : %04X\n", pelo.vid);
        DBG(2, "PeloDevPID : %04X\n", pelo.pid);
        DeviceNameInfo listed;
        if (!GetConnectedScannerName(&listed, pelo.vid, pelo.pid)) {
            DBG(2, "[ %s ] is NOT in the DeviceList.\n", pelo.model.c_str());
        } else {
            DBG(2, "[ %s ] is in the DeviceList.\n", pelo.model.c_str());
            if (OpenSession()) {
                // The trial would re-initialise the driver under the open device.
                DBG(2, "<=UpdateScannerList(), status = %s\n", "SANE_STATUS_DEVICE_BUSY");
                return SANE_STATUS_DEVICE_BUSY;
            }
            // A scanner another client of this host has open is there: it is
            // listed without a trial, which it would refuse as busy. The
            // lock is held through the trial, so no open starts under it.
            DeviceLock lock;
            const bool inUse = lock.Take(DeviceLockName(pelo.vid, pelo.pid, pelo.serial, "", PeloPlace(pelo))) ==
                               DeviceLock::Result::Busy;
            if (inUse || networkScannerIsThere(pelo, listed.devModelName)) {
                DeviceNameInfo info;
                info.devName = NetworkDeviceName(pelo.vid, pelo.pid);
                info.devVendor = pelo.vendor;
                info.devModelName = pelo.model;
                info.devDisplayName = pelo.model;
                info.devType = "Document Scanner";
                found.push_back(std::move(info));
            }
        }
    }
    DBG(2, "<=Read Pelo File.\n");

    FreeDeviceList();
    for (DeviceNameInfo &info : found)
        appendDevice(std::move(info));
    rebuildEntries();
    DBG(2, "Number of Devices found : %zu\n", g_devices.size());
    for (size_t i = 0; i < g_devices.size(); ++i) {
        DBG(2, "Device[ %zu ] : %s\n", i, g_devices[i]->info.devName.c_str());
        DBG(2, "Device[ %zu ] : %s\n", i, g_devices[i]->info.devDisplayName.c_str());
    }
    DBG(2, "<=UpdateScannerList(), status = %s\n", "SANE_STATUS_GOOD");
    return SANE_STATUS_GOOD;
}

std::string NetworkDeviceName(uint32_t vid, uint32_t pid)
{
    char name[32];
    std::snprintf(name, sizeof name, "netscan:%04X:%04X", vid, pid);
    return name;
}

std::string ModelWithoutVendor(const std::string &vendor, const std::string &display)
{
    const size_t n = vendor.size();
    if (n == 0 || display.size() <= n + 1 || display[n] != ' ')
        return display;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(display[i])) != std::tolower(static_cast<unsigned char>(vendor[i])))
            return display;
    const size_t model = display.find_first_not_of(' ', n);
    return model == std::string::npos ? display : display.substr(model);
}

const std::vector<std::unique_ptr<ListedDevice>> &ListedDevices() { return g_devices; }

const SANE_Device **DeviceListEntries() { return g_deviceEntries.data(); }

void FreeDeviceList()
{
    g_devices.clear();
    g_deviceEntries.assign(1, nullptr);
}

} // namespace mrz
