// NetLinkCheck.h - why a network scanner cannot be opened, in words a user
// can act on.
//
// The driver reports a network scanner it could not reach as not found,
// whatever the reason. When an open or a listing fails that way, the
// backend looks at the link itself: one connection to the scanner's
// address, which it closes after the greeting.
//
//   CheckNetworkScanner   the link's verdict, logged
//   LinkStatus            the SANE status a verdict gives an open
#pragma once

#include <cstdint>
#include <string>

namespace mrz {

// The time a scanner has to connect and to greet, as the driver allows it.
constexpr int kLinkCheckSeconds = 3;

enum class LinkVerdict {
    Answering,   // the scanner greeted: the link is not the fault
    Refused,     // nothing listens at the address (switched off, or another device)
    Unreachable, // no route to the address
    Silent,      // no connection or no greeting within the time allowed
    Busy,        // the scanner serves another host
    UsbPlugged,  // the scanner is used over USB by the computer it is plugged into
    NoDevice,    // the network unit answers without a scanner behind it
    Unknown      // no address to try, or the check itself failed
};

/*
 * CheckNetworkScanner()
 *   Input:  address  dotted IPv4 address ("IpAddr" of the device file)
 *           port     TCP port ("ScSiPort"), 1..65535
 *           seconds  time allowed for the connection and for the greeting
 *   Return: the verdict; every verdict but Answering and Unknown is logged
 *           at level 1 with its reason ("connection refused", "no answer
 *           for N s", ...).
 */
LinkVerdict CheckNetworkScanner(const std::string &address, uint32_t port, int seconds);

/*
 * LinkStatus()
 *   Return: SANE_STATUS_DEVICE_BUSY for a scanner that serves another host
 *           or its USB host; SANE_STATUS_IO_ERROR for one that cannot be
 *           reached; fallback for Answering and Unknown.
 */
int LinkStatus(LinkVerdict verdict, int fallback);

} // namespace mrz
