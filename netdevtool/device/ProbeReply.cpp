// ProbeReply.cpp - the scanner's identity reply, checked field by field.
#include "device/ProbeReply.h"

#include <QList>

namespace netdevtool {

namespace {

// Turns the raw reply into a checked identity. parseProbeReply cuts the bytes at the padding,
// splits them at the ampersands and lets isHexWord and isSerial judge the pieces. The output is
// filled after the last check, so a refused reply leaves the caller's record untouched.
bool isHexWord(const QByteArray &field)
{
    if (field.size() != 4)
        return false;
    for (char c : field)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

bool isSerial(const QByteArray &field)
{
    if (field.isEmpty() || field.size() > kSerialMaxLength)
        return false;
    for (char c : field)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_' ||
              c == '.'))
            return false;
    return true;
}

} // namespace

bool parseProbeReply(const QByteArray &reply, ScannerIdentity *out)
{
    QByteArray text = reply.left(kProbeReplyLength);
    const int zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);
    // split keeps empty pieces: "1A2B&0001&" still gives three fields and fails on the empty
    // serial, while one more ampersand gives four and fails the count.
    const QList<QByteArray> fields = text.split('&');
    if (fields.size() != 3 || !isHexWord(fields[0]) || !isHexWord(fields[1]) || !isSerial(fields[2]))
        return false;
    // Only ASCII passed the checks, so Latin-1 is the exact decoding.
    out->vid = QString::fromLatin1(fields[0]);
    out->pid = QString::fromLatin1(fields[1]);
    out->serialNo = QString::fromLatin1(fields[2]);
    return true;
}

} // namespace netdevtool
