// UsbIpHeader.h - the 52-byte transfer header of the direct network link.
//
// The header has the fields of the Linux USB/IP header (basic part, then the
// CMD_SUBMIT or RET_SUBMIT part) with one extra 32-bit word between the two
// parts that names the kind of transfer. On the wire every multi-byte field
// is big-endian; in memory the struct holds host-order values and is moved
// to and from the wire only through PackUsbIpHeader / UnpackUsbIpHeader.
//
//   usbip_header                 host-order header
//   UsbIpWireOffset              byte offsets on the wire
//   PackUsbIpHeader()            host order -> 52 wire bytes
//   UnpackUsbIpHeader()          52 wire bytes -> host order
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zvlld {

inline constexpr std::size_t kUsbIpHeaderSize = 52;

inline constexpr uint32_t USBIP_CMD_SUBMIT = 1;
inline constexpr uint32_t USBIP_RET_SUBMIT = 3;

// Transfer-kind word at offset 20.
inline constexpr uint16_t kUsbIpKindControl = 0x0017;
inline constexpr uint16_t kUsbIpKindBulk = 0x0009; // bulk and interrupt
inline constexpr uint16_t kUsbIpKindDescriptor = 0x000B;

namespace UsbIpWireOffset {
inline constexpr std::size_t kCommand = 0;
inline constexpr std::size_t kSeqnum = 4;
inline constexpr std::size_t kDevid = 8;
inline constexpr std::size_t kDirection = 12;
inline constexpr std::size_t kEp = 16;
inline constexpr std::size_t kKind = 20;
inline constexpr std::size_t kKindPad = 22;
inline constexpr std::size_t kFlagsOrStatus = 24;
inline constexpr std::size_t kLength = 28; // transfer_buffer_length / actual_length
inline constexpr std::size_t kStartFrame = 32;
inline constexpr std::size_t kPackets = 36;
inline constexpr std::size_t kIntervalOrErrors = 40;
inline constexpr std::size_t kSetup = 44;
} // namespace UsbIpWireOffset

#pragma pack(push, 1)
struct usbip_header {
    // basic part
    uint32_t command;
    uint32_t seqnum;
    uint32_t devid;
    uint32_t direction;
    uint32_t ep;
    // the link's own word: transfer kind, then 16 zero bits
    uint16_t kind;
    uint16_t kindPad;
    // CMD_SUBMIT / RET_SUBMIT part
    uint32_t flagsOrStatus; // transfer_flags (request) / status (reply)
    uint32_t length;        // transfer_buffer_length / actual_length
    uint32_t start_frame;
    uint32_t number_of_packets;
    uint32_t intervalOrErrors; // interval (request) / error_count (reply)
    uint8_t setup[8];          // USB byte order, never converted
};
#pragma pack(pop)

static_assert(sizeof(usbip_header) == kUsbIpHeaderSize);
static_assert(offsetof(usbip_header, kind) == UsbIpWireOffset::kKind);
static_assert(offsetof(usbip_header, flagsOrStatus) == UsbIpWireOffset::kFlagsOrStatus);
static_assert(offsetof(usbip_header, length) == UsbIpWireOffset::kLength);
static_assert(offsetof(usbip_header, intervalOrErrors) == UsbIpWireOffset::kIntervalOrErrors);
static_assert(offsetof(usbip_header, setup) == UsbIpWireOffset::kSetup);

std::array<uint8_t, kUsbIpHeaderSize> PackUsbIpHeader(const usbip_header &h);
usbip_header UnpackUsbIpHeader(const uint8_t *wire);

} // namespace zvlld
