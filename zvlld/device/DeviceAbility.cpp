// DeviceAbility.cpp - the 242-byte device ability record.
#include "device/DeviceAbility.h"

#include "support/Dbg.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <strings.h>

namespace zvlld {

namespace {

// Translates a scanner's inquiry data, and its extended ability table if it has one, into a
// version 200 ability record. Inquiry2ToScannerDeviceAbility200 reuses the caller's record or
// allocates one with five text buffers, has FillDeviceAbility write the numbers and capability
// words, and copies the texts last. The capability words come mostly from constant tables that tie
// source bits to result bits, with a few packed fields added by hand. The text pointers live
// inside the record, so filling has to carry them across the clearing step, and deletion has to
// release them before the record itself.
constexpr uint16_t kAbilityVersion = 200;
constexpr uint16_t kAbilitySize = 242;

// Where a capability byte comes from: the inquiry data or the extended
// ability table.
enum class Source {
    Inq,
    Eat
};

// A capability bit set when a source bit is set.
struct BitRow {
    Source source;
    // Byte index into whichever record `source` names.
    std::size_t pos;
    uint8_t mask;
    uint32_t capability;
};

// A pair of source bits selecting one of two capability bits: when the
// enable bit is set, `ifChoice` when the choice bit is set too, else
// `ifNot`.
struct SelectorRow {
    // Both positions count bytes of the inquiry data; selector rows have no source field because
    // selectors() reads nothing else.
    std::size_t enablePos;
    uint8_t enableMask;
    std::size_t choicePos;
    uint8_t choiceMask;
    uint32_t ifChoice;
    uint32_t ifNot;
};

constexpr BitRow kCap0Bits[] = {
    {Source::Inq, 89, 0x01, 0x1},
    {Source::Inq, 90, 0x10, 0x2},
    {Source::Inq, 98, 0x20, 0x10},
    {Source::Inq, 98, 0x10, 0x20},
};

// In the first row, byte 98 equal to 0xC0 gives 0x8 and 0x40 gives 0x4. A value of 0x80 gives
// neither, as the choice bit has no effect without the enable bit.
constexpr SelectorRow kCap0Selectors[] = {
    {98, 0x40, 98, 0x80, 0x8, 0x4},
    {98, 0x08, 98, 0x04, 0x80, 0x40},
    {98, 0x02, 98, 0x01, 0x200, 0x100},
    {99, 0x80, 99, 0x40, 0x800, 0x400},
    {99, 0x20, 99, 0x10, 0x2000, 0x1000},
    {99, 0x08, 99, 0x04, 0x8000, 0x4000},
    {99, 0x02, 99, 0x01, 0x20000, 0x10000},
    {100, 0x80, 100, 0x40, 0x80000, 0x40000},
    {100, 0x20, 100, 0x10, 0x200000, 0x100000},
    {100, 0x08, 100, 0x04, 0x2000000, 0x1000000},
    {100, 0x02, 100, 0x01, 0x8000000, 0x4000000},
    {101, 0x80, 101, 0x40, 0x800000, 0x400000},
    {101, 0x08, 101, 0x04, 0x80000000, 0x40000000},
};

// Leaves out 0x8000, 0x10000 and bits 23 to 28, which capability1 adds itself. A new row must not
// reuse those bits.
constexpr BitRow kCap1Bits[] = {
    {Source::Inq, 88, 0x80, 0x1},        {Source::Inq, 88, 0x40, 0x2},        {Source::Inq, 88, 0x20, 0x4},
    {Source::Inq, 88, 0x04, 0x8},        {Source::Inq, 88, 0x02, 0x10},       {Source::Inq, 89, 0x80, 0x20},
    {Source::Inq, 89, 0x40, 0x40},       {Source::Inq, 89, 0x08, 0x80},       {Source::Inq, 89, 0x10, 0x100},
    {Source::Inq, 89, 0x02, 0x200},      {Source::Inq, 89, 0x04, 0x400},      {Source::Inq, 90, 0x20, 0x800},
    {Source::Inq, 90, 0x08, 0x1000},     {Source::Inq, 96, 0x10, 0x2000},     {Source::Inq, 96, 0x08, 0x20000},
    {Source::Inq, 96, 0x04, 0x40000},    {Source::Inq, 91, 0x02, 0x80000},    {Source::Inq, 91, 0x01, 0x100000},
    {Source::Inq, 92, 0x80, 0x200000},   {Source::Inq, 92, 0x40, 0x400000},   {Source::Inq, 97, 0x80, 0x20000000},
    {Source::Inq, 97, 0x40, 0x40000000}, {Source::Inq, 97, 0x20, 0x80000000},
};

constexpr BitRow kCap2Bits[] = {
    {Source::Inq, 125, 0x20, 0x8000000}, {Source::Inq, 125, 0x10, 0x10000000}, {Source::Inq, 125, 0x08, 0x40000000},
    {Source::Inq, 90, 0x80, 0x20000000}, {Source::Inq, 120, 0x02, 0x200000},   {Source::Inq, 120, 0x01, 0x40000},
    {Source::Inq, 120, 0x04, 0x20000},   {Source::Inq, 120, 0x08, 0x10000},    {Source::Inq, 97, 0x01, 0x8000},
    {Source::Inq, 97, 0x02, 0x4000},     {Source::Inq, 97, 0x04, 0x2000},      {Source::Inq, 97, 0x08, 0x1000},
};

constexpr SelectorRow kCap2Selectors[] = {
    {102, 0x02, 102, 0x01, 0x2000000, 0x1000000},
    {102, 0x08, 102, 0x04, 0x800000, 0x400000},
    {101, 0x02, 100, 0x01, 0x100000, 0x80000},
};

// These rows read the extended table, which is all zero when the device has none, so the bits then
// stay clear.
constexpr BitRow kCap3Bits[] = {
    {Source::Eat, 6, 0x08, 0x80}, {Source::Eat, 6, 0x10, 0x40}, {Source::Eat, 6, 0x20, 0x20},
    {Source::Eat, 6, 0x80, 0x10}, {Source::Eat, 6, 0x40, 0x8},  {Source::Eat, 6, 0x01, 0x4},
};

constexpr SelectorRow kCap3Selectors[] = {
    {125, 0x02, 125, 0x01, 0x2, 0x1},
};

// Holds references, not copies: both records must outlive the object. Positions index the byte
// arrays directly, so each table row must name a byte that lies inside its record.
class CapabilitySource {
public:
    CapabilitySource(const ZV_InquiryData_UNION &inq, const ZV_InquiryData_VER2_EAT &eat) : m_inq(inq), m_eat(eat) {}
    uint8_t inq(std::size_t pos) const { return m_inq.Bytes[pos]; }
    uint8_t byte(Source s, std::size_t pos) const { return s == Source::Inq ? m_inq.Bytes[pos] : m_eat.Bytes[pos]; }

    // N is deduced from the table, so rows can be added without a separate count. Rows are
    // combined with OR, which makes their order irrelevant.
    template <std::size_t N>
    uint32_t bits(const BitRow (&rows)[N]) const
    {
        uint32_t value = 0;
        for (const BitRow &r : rows) {
            if (byte(r.source, r.pos) & r.mask)
                value |= r.capability;
        }
        return value;
    }

    template <std::size_t N>
    uint32_t selectors(const SelectorRow (&rows)[N]) const
    {
        uint32_t value = 0;
        for (const SelectorRow &r : rows) {
            if (inq(r.enablePos) & r.enableMask)
                value |= (inq(r.choicePos) & r.choiceMask) ? r.ifChoice : r.ifNot;
        }
        return value;
    }

private:
    const ZV_InquiryData_UNION &m_inq;
    const ZV_InquiryData_VER2_EAT &m_eat;
};

uint32_t capability0(const CapabilitySource &c) { return c.bits(kCap0Bits) | c.selectors(kCap0Selectors); }

uint32_t capability1(const CapabilitySource &c)
{
    uint32_t v = c.bits(kCap1Bits);
    // Bit 0x40 of byte 91 outranks bit 0x20.
    if (c.inq(91) & 0x40)
        v |= 0x10000;
    else if (c.inq(91) & 0x20)
        v |= 0x8000;
    // The low six bits of byte 92 form a number placed at bits 23 to 28: a value of 5 becomes
    // 0x2800000. The top two bits of that byte are separate flags in kCap1Bits.
    v |= uint32_t{c.inq(92) & 0x3Fu} << 23;
    return v;
}

uint32_t capability2(const CapabilitySource &c)
{
    uint32_t v = c.bits(kCap2Bits) | c.selectors(kCap2Selectors);
    // Three bits are copied without a shift and fill bits 0 to 2 of the result.
    v |= c.inq(90) & 0x07u;
    // This capability needs three source bits at once, which neither kind of table row can
    // express.
    if ((c.inq(97) & 0x08) && (c.inq(120) & 0x04) && (c.inq(125) & 0x40))
        v |= 0x4000000;
    // Moves the upper half of byte 102 to bits 8 to 11. For 0xA5 the result is 0xA00; the right
    // shift drops the lower half, whose bits serve the selectors.
    v |= uint32_t{c.inq(102)} >> 4 << 8;
    // Moves bits 2 to 4 of byte 91 to bits 4 to 6, so 0x14 becomes 0x50.
    v |= uint32_t{c.inq(91) & 0x1Cu} << 2;
    return v;
}

uint32_t capability3(const CapabilitySource &c) { return c.bits(kCap3Bits) | c.selectors(kCap3Selectors); }

// The length test comes first because a string_view need not end in a terminator, and the
// comparison reads as many characters as the prefix has. "USB001" matches the prefix "usb", while
// "us" does not.
bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// Copies at most ZV_ABILITY_TEXT_SIZE - 1 characters and a terminator.
void copyText(char *buffer, std::string_view text)
{
    // One byte is held back for the terminator, so longer text is cut. The buffer must have room
    // for ZV_ABILITY_TEXT_SIZE bytes.
    std::size_t n = std::min<std::size_t>(text.size(), ZV_ABILITY_TEXT_SIZE - 1);
    std::copy_n(text.data(), n, buffer);
    buffer[n] = '\0';
}

} // namespace

// Overwrites the whole record except its five text pointers, which must be valid or null on entry
// because they are read before anything is written. The texts they point to are left for the
// caller to fill.
void FillDeviceAbility(const CScanner &scanner, DEVICEABILITY_VER200 &out)
{
    ZV_InquiryData_UNION record;
    scanner.GetInquiryData(&record);
    InquiryView inq(record);
    // Starts zeroed so that later reads of the extended table give 0 when the inquiry data do not
    // announce one.
    ZV_InquiryData_VER2_EAT eat{};
    bool hasEat = (inq.u8(Inq::Capability125) & Inq::Cap125HasEat) != 0;
    if (hasEat)
        scanner.GetInquiryDataEAT(&eat);

    // The pointers are saved and put back around the memset; otherwise the caller's buffers would
    // be lost.
    char *texts[5] = {out.pVendorName, out.pModelName, out.pFWVersion, out.pPortType, out.pPortAddress};
    std::memset(&out, 0, sizeof out);
    out.pVendorName = texts[0];
    out.pModelName = texts[1];
    out.pFWVersion = texts[2];
    out.pPortType = texts[3];
    out.pPortAddress = texts[4];

    out.Version = kAbilityVersion;
    out.Size = kAbilitySize;
    out.BaseRes = inq.be16(Inq::BaseRes);
    out.FlatbedMaxWidth = inq.be24(Inq::FlatbedMaxWidth);
    out.FlatbedMaxLength = inq.be24(Inq::FlatbedMaxLength);
    out.ADFMaxWidth = inq.be24(Inq::ADFMaxWidth);
    out.ADFMaxLength = inq.be24(Inq::ADFMaxLength);
    out.XPAMaxWidth = inq.be24(Inq::XPAMaxWidth);
    out.XPAMaxLength = inq.be24(Inq::XPAMaxLength);
    out.FlatbedMinWidth = inq.be16(Inq::MinSizes + 0);
    out.FlatbedMinLength = inq.be16(Inq::MinSizes + 2);
    out.ADFMinWidth = inq.be16(Inq::MinSizes + 4);
    out.ADFMinLength = inq.be16(Inq::MinSizes + 6);
    out.XPAMinWidth = inq.be16(Inq::MinSizes + 8);
    out.XPAMinLength = inq.be16(Inq::MinSizes + 10);
    out.LongPageLengthIndex = inq.byteAt(Inq::LongPageIndexOffset);

    out.ImageType = inq.be24(Inq::ImageType);
    if (scanner.GetFeature(DF_JPEG_TRANSFER))
        out.ImageType &= ~uint32_t{0x10000 | 0x1000}; // the driver decodes JPEG itself
    out.DeviceType = inq.be16(Inq::DeviceType);
    out.ScanMethod = inq.be16(Inq::ScanMethod);
    out.OpticalRes = inq.be16(Inq::OpticalRes);
    out.ADFMotorRes = inq.be16(Inq::ADFMotorRes);
    out.FlatbedMotorRes = inq.be16(Inq::FlatbedMotorRes);
    out.ResolutionIndex = 0;

    auto halftones = inq.listAt(Inq::HalftoneListOffset, 1);
    // The limited count also drives the copy, so the record never claims more entries than it
    // holds. A list of 12 gives a count of 8 and the first 8 entries.
    out.HalftoneNum = static_cast<uint8_t>(std::min<std::size_t>(halftones.size(), 8));
    std::copy_n(halftones.begin(), out.HalftoneNum, out.HalftoneIndex);
    auto diffusions = inq.listAt(Inq::DiffusionListOffset, 1);
    out.ErrorDiffusionNum = static_cast<uint8_t>(std::min<std::size_t>(diffusions.size(), 8));
    std::copy_n(diffusions.begin(), out.ErrorDiffusionNum, out.DiffusionIndex);

    // With this feature the device's own pixel bounds are replaced by the pixels that fill one
    // byte: 8 at one bit each, 2 at four bits, 1 at eight bits.
    bool aligned = scanner.GetFeature(DF_PIXEL_ALIGNMENT);
    out.LineartPixelBound = aligned ? 8 : inq.u8(Inq::PixelBoundLineart);
    out.GrayPixelBound = aligned ? 1 : inq.u8(Inq::PixelBoundGray);
    out.ColorPixelBound = aligned ? 1 : inq.u8(Inq::PixelBoundColor);
    out.HalftonePixelBound = aligned ? 8 : inq.u8(Inq::PixelBoundHalftone);
    out.DiffusionPixelBound = aligned ? 8 : inq.u8(Inq::PixelBoundDiffusion);
    out.Gray4bitsPixelBound = aligned ? 2 : inq.u8(Inq::PixelBoundGray4);
    out.ButtonFunctionNumber = inq.u8(Inq::ButtonFunctions);
    out.UltraSonicSensorCount = inq.u8(Inq::UltrasonicSensors);
    uint8_t r0 = inq.u8(Inq::Reserved2);
    uint8_t r1 = inq.u8(Inq::Reserved2 + 1);
    // A zero byte falls back to the pixel bound, so the bounds have to be set before this point.
    out.Reserved2[0] = r0 != 0 ? r0 : out.GrayPixelBound;
    out.Reserved2[1] = r1 != 0 ? r1 : out.ColorPixelBound;
    out.YCbCrCapability = inq.u8(Inq::YCbCr);
    // The feature overrides whatever minimum the device reports.
    out.MinimumRes = scanner.GetFeature(DF_MIN_RES_75) ? 75 : inq.be16(Inq::MinimumRes);

    out.FrontADFBackground_R = inq.u8(Inq::BackgroundFrontADF + 0);
    out.FrontADFBackground_G = inq.u8(Inq::BackgroundFrontADF + 1);
    out.FrontADFBackground_B = inq.u8(Inq::BackgroundFrontADF + 2);
    out.RearADFBackground_R = inq.u8(Inq::BackgroundRearADF + 0);
    out.RearADFBackground_G = inq.u8(Inq::BackgroundRearADF + 1);
    out.RearADFBackground_B = inq.u8(Inq::BackgroundRearADF + 2);
    out.FlatbedBackground_R = inq.u8(Inq::BackgroundFlatbed + 0);
    out.FlatbedBackground_G = inq.u8(Inq::BackgroundFlatbed + 1);
    out.FlatbedBackground_B = inq.u8(Inq::BackgroundFlatbed + 2);
    out.ApplyLearningData = (inq.u8(97) & 0x10) ? 1 : 0;

    // Built from the local records after both have been read; the four calls below depend on that
    // order.
    CapabilitySource caps(record, eat);
    out.ScannerCapability0 = capability0(caps);
    out.ScannerCapability1 = capability1(caps);
    out.ScannerCapability2 = capability2(caps);
    out.ScannerCapability3 = capability3(caps);
    out.ScannerCapability4 = 0;
    out.ShowSelectionsLCD = inq.be16(Inq::ShowSelectionsLCD);
    out.Consumables = inq.be16(Inq::Consumables);
    out.SlaveOpticalRes = hasEat ? readBE16(eat.Bytes + Eat::SlaveOpticalRes) : 0;
    out.SlaveResolutionIndex = 0;
    out.Reserved1[0] = eat.Bytes[Eat::StorageAbility];
}

// Fills *record if the caller supplies one, otherwise allocates a record and stores it there. New
// memory belongs to the registry and is given back with DeleteDeviceAbilityDataBuffer. Returns 0,
// or a negative code when allocation fails, in which case *record remains null.
int32_t Inquiry2ToScannerDeviceAbility200(const CScanner &scanner, std::string_view portType,
                                          std::string_view portAddress, CLLDMemoryManager &registry,
                                          DEVICEABILITY_VER200 **record)
{
    ZV_InquiryData_UNION inquiry;
    scanner.GetInquiryData(&inquiry);
    InquiryView inq(inquiry);

    std::string_view type = portType;
    std::string_view address = portAddress;
    // With this feature a port type such as "usb2" is reported as "USB" with address "USB",
    // whatever address was passed. A type starting with "virtual" keeps that word but also gets
    // address "USB". Other types pass through unchanged.
    if (scanner.GetFeature(DF_USB_PORT_TEXT)) {
        if (startsWithNoCase(portType, "usb")) {
            type = "USB";
            address = "USB";
        } else if (startsWithNoCase(portType, "virtual")) {
            type = "virtual";
            address = "USB";
        }
    }
    // The order must match the pointer list used for copying below, since texts and targets are
    // paired by index.
    const std::string_view texts[5] = {inq.textAt(Inq::VendorNameOffset), inq.textAt(Inq::ModelNameOffset),
                                       inq.textAt(Inq::FirmwareOffset), type, address};

    DEVICEABILITY_VER200 *out = *record;
    if (out == nullptr) {
        // A new record and its five text buffers; all or nothing.
        std::array<void *, 6> buffers{};
        buffers[0] = registry.NewMem(sizeof(DEVICEABILITY_VER200));
        // Stops after the first failed allocation and leaves the later entries null. If the third
        // buffer fails, entries 3 to 5 are never requested, so checking the last entry alone
        // detects a failure anywhere.
        for (std::size_t i = 1; i < buffers.size() && buffers[i - 1] != nullptr; ++i)
            buffers[i] = registry.NewMem(ZV_ABILITY_TEXT_SIZE);
        if (buffers.back() == nullptr) {
            DbgPrintf(1, "memory allocation failed : %s", "device ability record");
            // Gives back whatever was obtained before the failure, so no partly built record is
            // left behind.
            for (void *b : buffers)
                registry.DeleteMem(b);
            return -UVAR_ALLOCATE_MEMORY_FAILED;
        }
        out = static_cast<DEVICEABILITY_VER200 *>(buffers[0]);
        std::memset(out, 0, sizeof *out);
        out->pVendorName = static_cast<char *>(buffers[1]);
        out->pModelName = static_cast<char *>(buffers[2]);
        out->pFWVersion = static_cast<char *>(buffers[3]);
        out->pPortType = static_cast<char *>(buffers[4]);
        out->pPortAddress = static_cast<char *>(buffers[5]);
        *record = out;
    }

    // Must run before the texts are copied. It takes its own copy of the inquiry data and keeps
    // the text pointers set above or supplied by the caller.
    FillDeviceAbility(scanner, *out);
    char *targets[5] = {out->pVendorName, out->pModelName, out->pFWVersion, out->pPortType, out->pPortAddress};
    for (std::size_t i = 0; i < 5; ++i) {
        // A caller's record may have null text pointers; those texts are skipped.
        if (targets[i] != nullptr)
            copyText(targets[i], texts[i]);
    }
    return 0;
}

// Releases a record together with its texts; a null record is ignored.
void DeleteDeviceAbilityDataBuffer(CLLDMemoryManager &registry, DEVICEABILITY_VER200 *record)
{
    if (record == nullptr)
        return;
    // The text pointers are used only when the version is the one FillDeviceAbility writes. For
    // any other version only the record itself is released.
    if (record->Version == kAbilityVersion) {
        char *texts[5] = {record->pVendorName, record->pModelName, record->pFWVersion, record->pPortType,
                          record->pPortAddress};
        for (char *t : texts)
            registry.DeleteMem(t);
    }
    // Comes last because the text pointers are read from this memory.
    registry.DeleteMem(record);
}

} // namespace zvlld
