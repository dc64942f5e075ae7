// ProbeReply.h - checking the identity a scanner sends when the tool
// connects to it.
//
// The scanner sends 27 bytes unasked: "VVVV&PPPP&serial", zero-padded. The
// bytes come from the network and end up in Pelo.json, which the driver
// and the SANE backend parse, so nothing but the expected shape is taken.
#pragma once

#include "device/DeviceFile.h"

#include <QByteArray>

namespace netdevtool {

inline constexpr int kProbeReplyLength = 27;
// "VVVV&PPPP&" leaves this much of the reply for the serial number.
inline constexpr int kSerialMaxLength = kProbeReplyLength - 10;

/*
 * parseProbeReply()
 *
 *   Input:  reply  the bytes received, at most kProbeReplyLength are looked at
 *   Output: out    the three fields, set only on success
 *   Return: true for a valid identity
 *
 *   Notes:
 *     (1) The text ends at the first zero byte.
 *     (2) Exactly three "&"-separated fields: VID and PID of four
 *         hexadecimal digits each, a serial of 1 to kSerialMaxLength
 *         letters, digits, '-', '_' or '.'. Anything else is refused.
 */
bool parseProbeReply(const QByteArray &reply, ScannerIdentity *out);

} // namespace netdevtool
