// PeloDeviceFile.h - the network device file "Pelo.json" as the driver reads it.
//
// The network device tool writes the chosen network scanner into
// "$HOME/Documents/Pelo/Pelo.json". The driver reads only a few top-level
// keys of it. The file is input any local program can write, so it is
// read with a size cap and every value is checked before it is used.
//
//   PeloDevice            the values the driver uses
//   kPeloFileMaxBytes     the size cap
//   PeloDeviceFilePath()  the file's path under HOME
//   ParsePeloDevice()     checked values from the file's text
//   ReadPeloDeviceFile()  path, trust checks, read, parse
//   FillPeloDeviceInformation()  the device record of the network scanner
#pragma once

#include <cstdint>
#include <string>

namespace zvlld {

struct ZvDrvDeviceInformation;

inline constexpr std::size_t kPeloFileMaxBytes = 64 * 1024;

struct PeloDevice {
    std::string vendorName;  // "VendorName", fits 64 bytes with its NUL
    std::string productName; // "ProductName", fits 64
    std::string serialNo;    // "SerialNo", fits 128
    uint16_t vid = 0;        // "VID", hexadecimal text
    uint16_t pid = 0;        // "PID", hexadecimal text
    std::string ipAddr;      // "IpAddr", dotted IPv4
    uint16_t port = 0;       // "ScSiPort", decimal
    uint32_t deviceType = 0; // "DeviceType", decimal, optional
};

// "%s/Documents/Pelo/Pelo.json" with HOME; false without HOME.
bool PeloDeviceFilePath(std::string *path);

/*
 * ParsePeloDevice()
 *
 *   Input:  text   the file's content
 *   Output: out    the checked values
 *   Return: true when every required key is there and valid
 *
 *   Notes:
 *     (1) Carriage returns and line feeds are deleted before the JSON
 *         reader sees the text.
 *     (2) A string too long for its record field, an address that is not
 *         IPv4, a VID, PID or port above 0xFFFF, or a key of the wrong JSON
 *         type refuses the file: the names, IDs and address are strings,
 *         "ScSiPort" a number or a string, "DeviceType" a number.
 *     (3) Only the keys used are logged; the file carries more (a login
 *         name among them).
 */
bool ParsePeloDevice(std::string text, PeloDevice *out);

/*
 * ReadPeloDeviceFile()
 *
 *   Output: out   the checked values
 *   Return: true when the file is there, trusted, and parses
 *
 *   Notes:
 *     (1) The file must be a regular file, not a link, and it and the
 *         folder it is in (links resolved) must belong to the user or root
 *         and not be writable by group or others; else it is ignored with a
 *         log line. A FIFO or device in its place never blocks.
 *     (2) A file above kPeloFileMaxBytes is refused.
 */
bool ReadPeloDeviceFile(PeloDevice *out);

// Zeroes *info and fills what every back end that reaches the network
// scanner reports of it: the virtual-USB identity, the names, the serial
// number, the address and the port (texts cut to their fields).
void FillPeloDeviceInformation(const PeloDevice &pelo, ZvDrvDeviceInformation *info);

} // namespace zvlld
