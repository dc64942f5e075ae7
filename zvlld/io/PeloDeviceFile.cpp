// PeloDeviceFile.cpp - reading and checking the network device file.
#include "io/PeloDeviceFile.h"
#include "io/DeviceInformation.h"

#include "support/Dbg.h"
#include "support/DriverFiles.h"
#include "support/mJSONParser.h"

#include <algorithm>
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace zvlld {

namespace {

// Turns the JSON file in the user's home folder into a checked PeloDevice and then into a device
// record. ReadPeloDeviceFile gets the path, reads the file through its opened folder, checks who
// may change either of them, and only then passes the text to ParsePeloDevice.
// FillPeloDeviceInformation copies the values into fixed-size fields and relies on the lengths
// checked during parsing.
constexpr uint32_t kLogFlow = 2;
constexpr uint32_t kLogError = 1;

// Field sizes of the device-information record, NUL included.
constexpr std::size_t kNameField = 64;
constexpr std::size_t kSerialField = 128;
constexpr std::size_t kAddressField = 16;

// JSON types a key may have.
constexpr unsigned kString = 1u << JSON_TYPE_STRING;
// Each type is one bit, so a key can allow several: ScSiPort takes kString | kNumber.
constexpr unsigned kNumber = 1u << JSON_TYPE_NUMBER;

// Missing and WrongType are kept apart for the optional DeviceType: its absence is accepted, a
// wrong type refuses the file.
enum class Found {
    Missing,
    WrongType,
    Value
};

// The text of top-level `key` when its JSON type is one of `types`; an
// object, array, boolean or null never passes as its raw text.
Found lookup(mJSONParser &parser, const char *key, unsigned types, std::string *value)
{
    char *text = nullptr;
    int type = 0;
    std::string path(key);
    if (!parser.GetKeyValue(path.data(), &text, &type) || text == nullptr)
        return Found::Missing;
    // The range test must come before the shift, which is undefined for a negative count or one of
    // 32 and more.
    if (type < 0 || type >= 32 || (types & (1u << type)) == 0)
        return Found::WrongType;
    value->assign(text);
    return Found::Value;
}

// A required key: missing or of the wrong type refuses the file.
bool required(mJSONParser &parser, const char *key, unsigned types, std::string *value)
{
    switch (lookup(parser, key, types, value)) {
    case Found::Value: return true;
    case Found::WrongType: DbgPrintf(kLogError, " jsonParser wrong type - %s", key); return false;
    case Found::Missing: break;
    }
    DbgPrintf(kLogError, " jsonParser Error Get - %s", key);
    return false;
}

// Accepts bare digits only, with an optional 0x in base 16; signs and spaces fail. At most ten
// digits, leading zeros included, keep v far below the 64-bit limit, so testing against limit
// after the loop is enough. "0x1A2B" loses its prefix and grows through 1, 26 and 418 to 6699. On
// failure *value is left untouched.
bool parseUnsigned(const std::string &text, int base, uint32_t limit, uint32_t *value)
{
    std::string digits = text;
    if (base == 16 && digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.erase(0, 2);
    if (digits.empty() || digits.size() > 10)
        return false;
    uint64_t v = 0;
    for (char c : digits) {
        // The character tests are undefined for a negative char, which a byte above 127 can be.
        const auto u = static_cast<unsigned char>(c);
        if (base == 16 ? !std::isxdigit(u) : !std::isdigit(u))
            return false;
        v = v * base + static_cast<uint64_t>(std::isdigit(u) ? c - '0' : std::tolower(u) - 'a' + 10);
    }
    if (v > limit)
        return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

// Strictly less, to leave room for the NUL: 63 characters fit a field of 64, 64 do not.
bool fits(const std::string &value, std::size_t field) { return value.size() < field; }

// Belongs to the user or root, and no one else may write to it.
bool ownedAndGuarded(const struct stat &st)
{
    // Mode 0644 passes; 0664 fails because the group could write.
    return (st.st_uid == ::geteuid() || st.st_uid == 0) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

bool PeloDeviceFilePath(std::string *path)
{
    const char *home = std::getenv("HOME");
    if (home == nullptr) {
        DbgPrintf(kLogError, " can't find HOME path !!");
        return false;
    }
    *path = std::string(home) + "/Documents/Pelo/Pelo.json";
    return true;
}

// The text is taken by value because it is edited here and Load gets a writable pointer to it.
// Values gather in a local PeloDevice that is moved to *out at the very end, so a refused file
// leaves *out as it was.
bool ParsePeloDevice(std::string text, PeloDevice *out)
{
    // A file of nothing but line breaks counts as empty.
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }), text.end());
    if (text.empty()) {
        DbgPrintf(kLogError, " json file empty");
        return false;
    }

    auto parser = std::make_unique<mJSONParser>();
    long errorIndex = 0;
    if (!parser->Load(text.data(), &errorIndex)) {
        DbgPrintf(kLogError, " jsonParser Load fail , error index = %ld", errorIndex);
        return false;
    }

    PeloDevice d;
    std::string vid, pid, port, type;
    // The chain stops at the first key that fails, so one key is logged per attempt. VID and PID
    // must be JSON strings, since they are read as hexadecimal text.
    if (!required(*parser, "VendorName", kString, &d.vendorName) ||
        !required(*parser, "ProductName", kString, &d.productName) ||
        !required(*parser, "SerialNo", kString, &d.serialNo) || !required(*parser, "VID", kString, &vid) ||
        !required(*parser, "PID", kString, &pid) || !required(*parser, "IpAddr", kString, &d.ipAddr) ||
        !required(*parser, "ScSiPort", kString | kNumber, &port))
        return false;

    // Every value must fit where the driver puts it.
    if (!fits(d.vendorName, kNameField) || !fits(d.productName, kNameField) || !fits(d.serialNo, kSerialField)) {
        DbgPrintf(kLogError, " jsonParser value too long");
        return false;
    }
    uint32_t number = 0;
    if (!parseUnsigned(vid, 16, 0xFFFF, &number)) {
        DbgPrintf(kLogError, " jsonParser Error Get - VID");
        return false;
    }
    d.vid = static_cast<uint16_t>(number);
    if (!parseUnsigned(pid, 16, 0xFFFF, &number)) {
        DbgPrintf(kLogError, " jsonParser Error Get - PID");
        return false;
    }
    d.pid = static_cast<uint16_t>(number);
    in_addr address{};
    // inet_pton takes numeric addresses only, so a host name is refused here and no name lookup is
    // needed later.
    if (!fits(d.ipAddr, kAddressField) || inet_pton(AF_INET, d.ipAddr.c_str(), &address) != 1) {
        DbgPrintf(kLogError, " jsonParser Error Get - IpAddr");
        return false;
    }
    if (!parseUnsigned(port, 10, 0xFFFF, &number)) {
        DbgPrintf(kLogError, " jsonParser Error Get - ScSiPort");
        return false;
    }
    d.port = static_cast<uint16_t>(number);
    // The one optional key. A JSON number that parseUnsigned cannot read, such as one with a sign
    // or a decimal point, becomes 0 and does not refuse the file.
    switch (lookup(*parser, "DeviceType", kNumber, &type)) {
    case Found::WrongType: DbgPrintf(kLogError, " jsonParser wrong type - DeviceType"); return false;
    case Found::Value:
        if (!parseUnsigned(type, 10, 0xFFFFFFFFu, &d.deviceType))
            d.deviceType = 0;
        break;
    case Found::Missing: break;
    }

    DbgPrintf(kLogFlow, " jsonParser Get - VendorName = %s", d.vendorName.c_str());
    DbgPrintf(kLogFlow, " jsonParser Get - ProductName = %s", d.productName.c_str());
    DbgPrintf(kLogFlow, " jsonParser Get - SerialNo = %s", d.serialNo.c_str());
    DbgPrintf(kLogFlow, " jsonParser Get - VID = %d", d.vid);
    DbgPrintf(kLogFlow, " jsonParser Get - PID = %d", d.pid);
    DbgPrintf(kLogFlow, " jsonParser Get - IpAddr = %s", d.ipAddr.c_str());
    DbgPrintf(kLogFlow, " jsonParser Get - ScSiPort = %d", d.port);
    DbgPrintf(kLogFlow, " jsonParser Get - DeviceType = %d", static_cast<int>(d.deviceType));
    *out = std::move(d);
    return true;
}

bool ReadPeloDeviceFile(PeloDevice *out)
{
    std::string path;
    if (!PeloDeviceFilePath(&path))
        return false;
    DbgPrintf(kLogFlow, "json file path = %s", path.c_str());

    // The file decides which address the driver connects to, so only a file
    // no other user could have placed or changed counts. The folder is
    // opened through links (a linked Documents folder is fine), the file
    // itself is not; a FIFO or device never blocks the open.
    const std::size_t slash = path.rfind('/');
    const std::string folderPath = path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    // Closes the folder on every return path. It has to stay open until the fstat below, which
    // uses the same handle.
    std::unique_ptr<DIR, int (*)(DIR *)> folder(::opendir(folderPath.c_str()), &::closedir);
    if (!folder) {
        DbgPrintf(kLogError, " json open file fail");
        return false;
    }
    // The file is opened relative to the folder handle, so the folder checked below is the one the
    // file was read from, even if the path is renamed in between.
    mrz::FileRead file = ReadDriverFileAt(::dirfd(folder.get()), name, path, kPeloFileMaxBytes, "Network device file",
                                          mrz::FileLinks::Refuse);
    if (file.outcome == mrz::FileOutcome::Missing)
        DbgPrintf(kLogError, " json open file fail");
    if (!file.ok())
        return false;
    struct stat folderStat {};
    // The folder is checked as well as the file, because whoever can write to the folder could put
    // another file in its place. Nothing is parsed before both pass.
    if (::fstat(::dirfd(folder.get()), &folderStat) != 0 || !ownedAndGuarded(folderStat) ||
        !ownedAndGuarded(file.status)) {
        DbgPrintf(kLogError, " json file ignored: %s is not a regular file only its user (or root) can change",
                  path.c_str());
        return false;
    }
    return ParsePeloDevice(std::move(file.contents), out);
}

// The endpoints and the bulk transfer size are left 0 for the caller to set afterwards;
// InitializeDevice refuses a record whose bulk endpoints are still 0. snprintf would cut a value
// that is too long, but one from ParsePeloDevice has already been measured against its field.
void FillPeloDeviceInformation(const PeloDevice &pelo, ZvDrvDeviceInformation *info)
{
    std::memset(info, 0, sizeof *info);
    info->dwInterfaceType = ZV_INTERFACE_VIRTUALUSB;
    info->Identifiers.usb.VID = pelo.vid;
    info->Identifiers.usb.PID = pelo.pid;
    std::snprintf(info->szVendorName, sizeof info->szVendorName, "%s", pelo.vendorName.c_str());
    std::snprintf(info->szModelName, sizeof info->szModelName, "%s", pelo.productName.c_str());
    std::snprintf(info->szSerialNumber, sizeof info->szSerialNumber, "%s", pelo.serialNo.c_str());
    std::snprintf(info->szNetAddress, sizeof info->szNetAddress, "%s", pelo.ipAddr.c_str());
    info->wNetPort = pelo.port;
}

} // namespace zvlld
