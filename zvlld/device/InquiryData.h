// InquiryData.h - the device's inquiry record and its extended ability table.
//
// The inquiry record describes one scanner: names, sizes, resolutions, image
// types, pixel and line granularities and capability bits. Every multi-byte
// number in it is big-endian. Some fields are offsets of sub-records (texts,
// lists, resolution-pair tables) inside the same record; those offsets come
// from the device and are only followed through InquiryView, which checks
// them against the bytes that were actually received.
//
//   ZV_InquiryData_UNION      the record as kept by the model (1157 bytes)
//   ZV_InquiryData_VER2_EAT   the extended ability table (8 bytes kept)
//   Inq::*                    byte positions the driver reads
//   Eat::*                    byte positions of the extended table
//   InquiryView               bounds-checked reads of a stored record
#pragma once

#include "support/ByteOrder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zvlld {

inline constexpr std::size_t kInquiryDataSize = 1157;
inline constexpr std::size_t kInquiryEatSize = 8;
inline constexpr uint8_t kInquiryVersion = 2;

struct ZV_InquiryData_UNION {
    uint8_t Bytes[kInquiryDataSize];
};
static_assert(sizeof(ZV_InquiryData_UNION) == kInquiryDataSize);

struct ZV_InquiryData_VER2_EAT {
    uint8_t Bytes[kInquiryEatSize];
};
static_assert(sizeof(ZV_InquiryData_VER2_EAT) == kInquiryEatSize);

// Byte positions inside the inquiry record.
namespace Inq {
inline constexpr std::size_t Version = 2;              // u8, only 2 accepted
inline constexpr std::size_t Length = 3;               // u16
inline constexpr std::size_t VendorNameOffset = 8;     // u16 offset of a text
inline constexpr std::size_t ModelNameOffset = 10;     // u16 offset of a text
inline constexpr std::size_t FirmwareOffset = 12;      // u16 offset of a text
inline constexpr std::size_t BaseRes = 16;             // u16
inline constexpr std::size_t FlatbedMaxWidth = 18;     // u24
inline constexpr std::size_t FlatbedMaxLength = 21;    // u24
inline constexpr std::size_t ADFMaxWidth = 24;         // u24
inline constexpr std::size_t ADFMaxLength = 27;        // u24
inline constexpr std::size_t XPAMaxWidth = 30;         // u24
inline constexpr std::size_t XPAMaxLength = 33;        // u24
inline constexpr std::size_t MinSizes = 36;            // 6 x u16
inline constexpr std::size_t LongPageIndexOffset = 48; // u16 offset of one byte
inline constexpr std::size_t ImageType = 51;           // u24 capability bits
inline constexpr std::size_t DeviceType = 54;          // u16
inline constexpr std::size_t ScanMethod = 56;          // u16
inline constexpr std::size_t OpticalRes = 58;          // u16
inline constexpr std::size_t ADFMotorRes = 60;         // u16
inline constexpr std::size_t FlatbedMotorRes = 62;     // u16
inline constexpr std::size_t ADFResPairsOffset = 64;   // u16 offset of a pair table
inline constexpr std::size_t HalftoneListOffset = 66;  // u16 offset of a list
inline constexpr std::size_t DiffusionListOffset = 68; // u16 offset of a list
inline constexpr std::size_t PixelBoundLineart = 70;
inline constexpr std::size_t PixelBoundGray = 71;
inline constexpr std::size_t PixelBoundColor = 72;
inline constexpr std::size_t PixelBoundHalftone = 73;
inline constexpr std::size_t PixelBoundDiffusion = 74;
inline constexpr std::size_t PixelBoundGray4 = 75;
inline constexpr std::size_t ButtonFunctions = 76;
inline constexpr std::size_t UltrasonicSensors = 77;
inline constexpr std::size_t Reserved2 = 78;      // 2 x u8
inline constexpr std::size_t OverscanValues = 80; // 4 x u16, read by the general tag reads
inline constexpr std::size_t OverscanValueCount = 4;
inline constexpr std::size_t Capability88 = 88; // 88-92 capability flags
inline constexpr std::size_t YCbCr = 93;
inline constexpr std::size_t MinimumRes = 94;   // u16
inline constexpr std::size_t Capability96 = 96; // 96-102 capability flags
inline constexpr std::size_t Background = 103;  // 9 x u8
inline constexpr std::size_t LineBoundLineart = 112;
inline constexpr std::size_t LineBoundGray = 113;
inline constexpr std::size_t LineBoundColor = 114;
inline constexpr std::size_t LineBoundHalftone = 115;
inline constexpr std::size_t LineBoundDiffusion = 116;
inline constexpr std::size_t LineBoundGray4 = 117;
inline constexpr std::size_t LineBoundJpegGray = 118;
inline constexpr std::size_t LineBoundJpegColor = 119;
inline constexpr std::size_t Capability120 = 120;     // low nibble flags, high nibble gamma width
inline constexpr std::size_t ShowSelectionsLCD = 121; // u16
inline constexpr std::size_t Consumables = 123;       // u16
inline constexpr std::size_t Capability125 = 125;
inline constexpr std::size_t EatOffset = 126; // u16

inline constexpr uint8_t Cap125HasEat = 0x80;
inline constexpr uint8_t Cap125WantsDateTime = 0x04;
inline constexpr uint8_t Cap125BulkButtonRead = 0x20;

// Byte 88: what the device keeps or does between pages and with its lamp.
inline constexpr uint8_t Cap88IndependentXY = 0x04; // X and Y resolutions may differ
inline constexpr uint8_t Cap88KeepsWindow = 0x08;   // no set window and calibration before later pages
inline constexpr uint8_t Cap88KeepsGamma = 0x10;    // no gamma tables before later pages
inline constexpr uint8_t Cap88LampSwitch = 0x20;    // the driver switches a lamp found off on

// Byte 89: what the device's NVRAM admits.
inline constexpr std::size_t NvmAbilities = 89;
inline constexpr uint8_t NvmReadWhole = 0x10;
inline constexpr uint8_t NvmReadTag = 0x08;
inline constexpr uint8_t NvmWriteWhole = 0x04;
inline constexpr uint8_t NvmWriteTag = 0x02;
inline constexpr uint8_t NvmPowerOff240 = 0x40;

// Byte 92 bit 0x10: the feeder can hold the sheet after ejecting it.
inline constexpr std::size_t PaperRelease = 92;
inline constexpr uint8_t PaperReleaseCatch = 0x10;

// Byte 91: the device takes the scan-length tuning values (and reports
// their overscan limits): 0x01 head and tail, 0x02 left and right.
inline constexpr std::size_t ScanLengthTuning = 91;
inline constexpr uint8_t TuneHeadTail = 0x01;
inline constexpr uint8_t TuneLeftRight = 0x02;

// Byte 96: device records the general operations read and write; each bit
// admits the records of the data types it is named after.
inline constexpr uint8_t Cap96Flag80 = 0x80;      // reported as it stands
inline constexpr uint8_t Cap96Ultrasonic = 0x40;  // 0x9C settings, 0x9D word
inline constexpr uint8_t Cap96Record9D = 0x20;    // 0x9D byte
inline constexpr uint8_t Cap96TextEntries = 0x10; // 0xE0-0xE2 text entries
// Bits 0-1: how the device frames its JPEG stream; only the value 1 comes
// with the headers a decoder needs, any other needs a header built by the
// driver.
inline constexpr uint8_t Cap96JpegFraming = 0x03;
inline constexpr uint8_t Cap96JpegFramingComplete = 1;

// Byte 97: accessories and more device records.
inline constexpr std::size_t Accessories = 97;
inline constexpr uint8_t AccessoriesPairRecord = 0x80;    // 0x8C pairs of words
inline constexpr uint8_t AccessoriesRecordF0 = 0x08;      // 0xF0 grouped record
inline constexpr uint8_t AccessoriesImprinterPort = 0x04; // an imprinter port (0x20F, 0x210)
inline constexpr uint8_t AccessoriesRecord8E = 0x01;      // 0x8E raw record

// Bytes 98-101: image processing the device's ASIC does; any of 98-100 set
// or 101 above 3 means the device has an image-process unit.
inline constexpr std::size_t AsicProcessing = 98;
inline constexpr uint8_t AsicProcessingLastLimit = 3;

// Byte 120: low nibble capability flags, high nibble 1 for 512-byte gamma
// tables (else 256).
inline constexpr uint8_t Cap120Reset = 0x01;
inline constexpr uint8_t Cap120RecordF0 = 0x04; // with AccessoriesRecordF0
inline constexpr uint8_t Cap120RecordD5 = 0x08; // 0xD5 fourteen words
inline constexpr uint8_t Cap120GammaWide = 1;
inline constexpr uint8_t Cap120GammaShift = 4;

// Bytes 51-53: the image types the device produces, one bit (or a group of
// bits, any of which will do) per type.
inline constexpr std::size_t ImageType51 = ImageType;
inline constexpr std::size_t ImageType52 = ImageType + 1;
inline constexpr std::size_t ImageType53 = ImageType + 2;
inline constexpr uint8_t ImageType51JpegGray = 0x01;
inline constexpr uint8_t ImageType51G3Lineart = 0x02;
inline constexpr uint8_t ImageType51G3Halftone = 0x04;
inline constexpr uint8_t ImageType51G3Diffusion = 0x08;
inline constexpr uint8_t ImageType51G4Lineart = 0x10;
inline constexpr uint8_t ImageType51G4Halftone = 0x20;
inline constexpr uint8_t ImageType51G4Diffusion = 0x40;
inline constexpr uint8_t ImageType52Color = 0x03; // bits 0-1
inline constexpr uint8_t ImageType52Ycc = 0x04;
inline constexpr uint8_t ImageType52DynamicLineart = 0x08; // lineart with dynamic threshold
inline constexpr uint8_t ImageType52JpegColor = 0x10;
inline constexpr uint8_t ImageType52JbigLineart = 0x20;
inline constexpr uint8_t ImageType52JbigHalftone = 0x40;
inline constexpr uint8_t ImageType52JbigDiffusion = 0x80;
inline constexpr uint8_t ImageType53Lineart = 0x01;
inline constexpr uint8_t ImageType53Halftone = 0x02;
inline constexpr uint8_t ImageType53Diffusion = 0x04;
inline constexpr uint8_t ImageType53Gray = 0x38; // bits 3-5
inline constexpr uint8_t ImageType53Color = 0x80;

// Bytes 54-55 (u16): the scan methods the device offers.
inline constexpr uint16_t DeviceTypeFlatbed = 0x0080;
inline constexpr uint16_t DeviceTypeFlatbedSecondOptics =
    0x0020;                                               // flatbed with the extended table's optical resolution
inline constexpr uint16_t DeviceTypeFeederFront = 0x0070; // bits 4-6
inline constexpr uint16_t DeviceTypeTransparency = 0x0008;
inline constexpr uint16_t DeviceTypeFeederDuplex = 0x0004; // feeder duplex and back

// Bytes 56-57 (u16): light sources beyond the visible.
inline constexpr uint16_t ScanMethodInfrared = 0x1000;
inline constexpr uint16_t ScanMethodUltraviolet = 0x2000;

// Byte 93: the YCC samplings.
inline constexpr uint8_t YccSampling422 = 0x40;
inline constexpr uint8_t YccSampling420 = 0x80;

// Byte 92: bit d-1 admits paper eject direction d (1 to 7).
inline constexpr std::size_t EjectDirections = 92;
constexpr uint8_t EjectDirectionBit(unsigned direction) { return static_cast<uint8_t>(1u << (direction - 1)); }

// Bytes 103-111: background R, G, B of the feeder front, feeder rear and flatbed.
inline constexpr std::size_t BackgroundFrontADF = Background;
inline constexpr std::size_t BackgroundRearADF = Background + 3;
inline constexpr std::size_t BackgroundFlatbed = Background + 6;
} // namespace Inq

// Byte positions inside the extended ability table.
namespace Eat {
inline constexpr std::size_t Length = 0;                // u16 as delivered
inline constexpr std::size_t SlaveOpticalRes = 2;       // u16
inline constexpr std::size_t FlatbedResPairsOffset = 4; // u16 offset inside the inquiry data
inline constexpr std::size_t Capability = 6;
inline constexpr uint8_t CapRecord9E = 0x20;       // 0x9E four bytes
inline constexpr uint8_t CapGroupedRecords = 0x10; // 0x8D-0x90 grouped records
inline constexpr std::size_t StorageAbility = 7;
} // namespace Eat

// Read access to a stored inquiry record. Plain fields are read at fixed
// positions; sub-records named by a device offset are returned only when
// they lie wholly inside the bytes that were received (the smaller of the
// record's own length and the stored size). Anything else reads as absent:
// an empty text, an empty list, 0.
class InquiryView {
public:
    explicit InquiryView(const ZV_InquiryData_UNION &record)
        : m_bytes(record.Bytes),
          m_received(std::min<std::size_t>(readBE16(record.Bytes + Inq::Length), kInquiryDataSize))
    {}

    std::size_t received() const { return m_received; }

    uint8_t u8(std::size_t pos) const { return m_bytes[pos]; }
    uint16_t be16(std::size_t pos) const { return readBE16(m_bytes + pos); }
    uint32_t be24(std::size_t pos) const { return readBE24(m_bytes + pos); }

    // The NUL-terminated text at the offset stored at `offsetPos`; cut at the
    // end of the received bytes when it has no terminator before them.
    std::string_view textAt(std::size_t offsetPos) const
    {
        std::size_t off = be16(offsetPos);
        if (off >= m_received)
            return {};
        const char *start = reinterpret_cast<const char *>(m_bytes + off);
        std::size_t len = 0;
        while (off + len < m_received && start[len] != '\0')
            ++len;
        return {start, len};
    }

    // The byte at the offset stored at `offsetPos`; 0 for offset 0 or an
    // offset outside the received bytes.
    uint8_t byteAt(std::size_t offsetPos) const
    {
        std::size_t off = be16(offsetPos);
        if (off == 0 || off >= m_received)
            return 0;
        return m_bytes[off];
    }

    // A list of a count byte followed by `count` entries of `entrySize`
    // bytes at `offset`: the entries, or an empty span when the offset is
    // 0, the count is 0 or the list reaches beyond the received bytes.
    std::span<const uint8_t> listAtOffset(std::size_t offset, std::size_t entrySize) const
    {
        if (offset == 0 || offset >= m_received)
            return {};
        std::size_t count = m_bytes[offset];
        if (count == 0 || offset + 1 + count * entrySize > m_received)
            return {};
        return {m_bytes + offset + 1, count * entrySize};
    }

    // The same with the offset stored at `offsetPos` of the record.
    std::span<const uint8_t> listAt(std::size_t offsetPos, std::size_t entrySize) const
    {
        return listAtOffset(be16(offsetPos), entrySize);
    }

private:
    const uint8_t *m_bytes;
    std::size_t m_received;
};

} // namespace zvlld
