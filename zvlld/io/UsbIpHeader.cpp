// UsbIpHeader.cpp - wire conversion of the link's transfer header.
#include "io/UsbIpHeader.h"

#include "support/ByteOrder.h"

#include <cstring>

namespace zvlld {

// Fields go one by one to their wire offsets because the struct holds host-order values; copying
// it whole would reverse them on a little-endian machine. The offsets leave no gap, so all 52
// bytes are written: command 1 becomes 00 00 00 01 at offset 0.
std::array<uint8_t, kUsbIpHeaderSize> PackUsbIpHeader(const usbip_header &h)
{
    namespace O = UsbIpWireOffset;
    std::array<uint8_t, kUsbIpHeaderSize> w{};
    writeBE32(&w[O::kCommand], h.command);
    writeBE32(&w[O::kSeqnum], h.seqnum);
    writeBE32(&w[O::kDevid], h.devid);
    writeBE32(&w[O::kDirection], h.direction);
    writeBE32(&w[O::kEp], h.ep);
    writeBE16(&w[O::kKind], h.kind);
    writeBE16(&w[O::kKindPad], h.kindPad);
    writeBE32(&w[O::kFlagsOrStatus], h.flagsOrStatus);
    writeBE32(&w[O::kLength], h.length);
    writeBE32(&w[O::kStartFrame], h.start_frame);
    writeBE32(&w[O::kPackets], h.number_of_packets);
    writeBE32(&w[O::kIntervalOrErrors], h.intervalOrErrors);
    std::memcpy(&w[O::kSetup], h.setup, sizeof h.setup);
    return w;
}

// The pointer carries no length, so the caller must hand in at least 52 readable bytes. No value
// is checked here; command, status and length are for the caller to judge.
usbip_header UnpackUsbIpHeader(const uint8_t *w)
{
    namespace O = UsbIpWireOffset;
    usbip_header h{};
    h.command = readBE32(&w[O::kCommand]);
    h.seqnum = readBE32(&w[O::kSeqnum]);
    h.devid = readBE32(&w[O::kDevid]);
    h.direction = readBE32(&w[O::kDirection]);
    h.ep = readBE32(&w[O::kEp]);
    h.kind = readBE16(&w[O::kKind]);
    h.kindPad = readBE16(&w[O::kKindPad]);
    h.flagsOrStatus = readBE32(&w[O::kFlagsOrStatus]);
    h.length = readBE32(&w[O::kLength]);
    h.start_frame = readBE32(&w[O::kStartFrame]);
    h.number_of_packets = readBE32(&w[O::kPackets]);
    h.intervalOrErrors = readBE32(&w[O::kIntervalOrErrors]);
    std::memcpy(h.setup, &w[O::kSetup], sizeof h.setup);
    return h;
}

} // namespace zvlld
