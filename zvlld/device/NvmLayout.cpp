// NvmLayout.cpp - field tables and conversions of the NVRAM records.
//
// The version-100 table is written out once; the version-200 table is derived
// from it (Size one byte wider, later fields one byte further on) and extended
// by the fields of the larger NVRAM.

#include "device/NvmLayout.h"

#include "device/DeviceRecord.h"

#include <array>
#include <cstring>

namespace zvlld {
namespace {

// Labels keep the log's own spellings ("Fletbed", "Egde").
constexpr std::array<NvmField, 38> kFields100{{
    {"CtrlID", 0, 2, false},
    {"Version", 2, 1, false},
    {"Size", 3, 1, false},
    {"PadScanCount", 4, 4, false},
    {"ADFSingleModeScanCount", 8, 4, false},
    {"ADFDuplexModeScanCount", 12, 4, false},
    {"FlatbedScanCount", 16, 4, false},
    {"LeadingEdgeFletbed", 20, 2, true},
    {"SideEdgeFletbed", 22, 2, true},
    {"LeadingEgdeADFFrontPage", 24, 2, true},
    {"SideEdgeADFFrontPage", 26, 2, true},
    {"LeadingEdgeADFRearPage", 28, 2, true},
    {"SideEdgeADFRearPage", 30, 2, true},
    {"BornMonth", 32, 2, false},
    {"BornDay", 34, 2, false},
    {"BornYear", 36, 2, false},
    {"FirstScanMonth", 38, 2, false},
    {"FirstScanDay", 40, 2, false},
    {"FirstScanYear", 42, 2, false},
    {"VerticalMagnification", 44, 2, false},
    {"HorizontalMagnification", 46, 2, false},
    {"CCDType", 48, 1, false},
    {"ScanSpeed", 49, 1, false},
    {"SN", 50, 24, false},
    {"PowerSavingTime", 74, 2, false},
    {"Reserved", 76, 1, false},
    {"RollerCount", 77, 4, false},
    {"MultifeedCount", 81, 4, false},
    {"JamCount", 85, 4, false},
    {"ReserveForFirmware", 89, 1, false},
    {"IdentifyInfo", 90, 16, false},
    {"FormalName", 106, 16, false},
    {"byte122", 122, 1, false},
    {"PreFeed", 123, 1, false},
    {"PreFeedTime", 124, 1, false},
    {"FunctionIndex", 125, 1, false},
    {"PowerOffTime", 126, 2, false},
    {"PowerOnTime", 128, 4, false},
}};
// Also the index at which the version-200 extension begins in the derived table.
constexpr size_t kUsed100 = kFields100.size();

// These offsets are already version-200 positions and are not shifted again: the first, 133,
// follows PowerOnTime, which moves from 128 to 129 and is 4 bytes wide.
constexpr std::array<NvmField, 11> kExtension200{{
    {"ReverseRollerCount", 133, 4, false},
    {"PickupRollerCount", 137, 4, false},
    {"PadLife", 141, 4, false},
    {"ReverseRollerLife", 145, 4, false},
    {"PickupRollerLife", 149, 4, false},
    {"ERPSettingTime", 153, 2, false},
    {"ADFRollerLife", 155, 4, false},
    {"FrictionRollerCount", 159, 4, false},
    {"FrictionRollerLife", 163, 4, false},
    {"LowInkCartridgeWarning", 167, 1, false},
    {"CleanCounter", 168, 4, false},
}};

// Builds the version-200 table at compile time, so a change to a shared field in kFields100
// carries over to both layouts.
constexpr std::array<NvmField, kUsed100 + kExtension200.size()> makeFields200()
{
    std::array<NvmField, kUsed100 + kExtension200.size()> out{};
    for (size_t i = 0; i < kUsed100; ++i) {
        out[i] = kFields100[i];
        // CtrlID, Version and Size start below 4 and stay put; PadScanCount moves from 4 to 5 to
        // make room for the wider Size.
        if (out[i].offset >= 4)
            out[i].offset = static_cast<uint16_t>(out[i].offset + 1);
    }
    // Index 2 relies on Size being the third entry of kFields100; inserting a field before it
    // would widen the wrong one.
    out[2].width = 2; // Size is a 16-bit word in version 200
    for (size_t i = 0; i < kExtension200.size(); ++i)
        out[kUsed100 + i] = kExtension200[i];
    return out;
}
constexpr auto kFields200 = makeFields200();

// Pins the end of the shared fields: 128 + 4 = 132 in version 100, and a last field at 129 in
// version 200. An edit that shifts either end stops the build.
static_assert(kFields100[kUsed100 - 1].offset + kFields100[kUsed100 - 1].width == 132);
static_assert(kFields200[kUsed100 - 1].offset == 129);

// R, V and conversion of tags 1-22; the data type is 0x0100 + tag - 1.
constexpr std::array<NvmTag, 22> kTags{{
    {1, 0x0100, 20, 16, NvmConvert::None, false}, {2, 0x0101, 20, 16, NvmConvert::None, false},
    {3, 0x0102, 10, 6, NvmConvert::Date, false},  {4, 0x0103, 8, 4, NvmConvert::U32, false},
    {5, 0x0104, 8, 4, NvmConvert::U32, false},    {6, 0x0105, 6, 2, NvmConvert::U16, false},
    {7, 0x0106, 6, 2, NvmConvert::U16, false},    {8, 0x0107, 5, 1, NvmConvert::None, false},
    {9, 0x0108, 5, 1, NvmConvert::None, false},   {10, 0x0109, 8, 4, NvmConvert::U32, false},
    {11, 0x010A, 8, 4, NvmConvert::U32, true},    {12, 0x010B, 8, 4, NvmConvert::U32, true},
    {13, 0x010C, 8, 4, NvmConvert::U32, true},    {14, 0x010D, 8, 4, NvmConvert::U32, true},
    {15, 0x010E, 8, 4, NvmConvert::U32, true},    {16, 0x010F, 6, 2, NvmConvert::U16, true},
    {17, 0x0110, 8, 4, NvmConvert::U32, true},    {18, 0x0111, 8, 4, NvmConvert::U32, true},
    {19, 0x0112, 8, 4, NvmConvert::U32, true},    {20, 0x0113, 5, 1, NvmConvert::None, true},
    {21, 0x0114, 8, 4, NvmConvert::U32, true},    {22, 0x0115, 5, 1, NvmConvert::None, true},
}};

// Treats each field of width 2 or 4 as a number to be swapped, while single bytes and the 16- and
// 24-byte fields are passed over. A new field of width 2 or 4 is therefore swapped too, whatever
// it holds.
template <typename Fn>
void forEachNumber(int nvmClass, uint32_t firstOffset, Fn &&fn)
{
    for (const NvmField &f : nvmFields(nvmClass))
        if (f.offset >= firstOffset && (f.width == 2 || f.width == 4))
            fn(f);
}

} // namespace

// A class other than 1 or 2 gives an empty span, so loops over the fields do nothing.
std::span<const NvmField> nvmFields(int nvmClass)
{
    if (nvmClass == 1)
        return {kFields100.data(), kUsed100};
    if (nvmClass == 2)
        return {kFields200.data(), kFields200.size()};
    return {};
}

// NvmReadFull uses this as the upper limit for the size the device reports; an unknown class gives
// 0.
uint32_t nvmLayoutSize(int nvmClass)
{
    return nvmClass == 1 ? sizeof(NVMDATA_VER100) : nvmClass == 2 ? sizeof(NVMDATA_VER200) : 0;
}

// Swaps in place across the whole layout, so the buffer must cover it even when the device
// reported a shorter record; the zero bytes beyond that size are unaffected by swapping.
void convertNvmDeviceToClient(uint8_t *record, int nvmClass)
{
    forEachNumber(nvmClass, 0, [record](const NvmField &f) {
        if (f.width == 2)
            beToHost16(record + f.offset);
        else
            beToHost32(record + f.offset);
    });
    // The device's version 1 or 2 becomes 100 or 200, the form CheckSendUserNVMData expects.
    record[2] = static_cast<uint8_t>(nvmClass * 100);
}

uint32_t buildNvmWriteRecord(const uint8_t *client, int nvmClass, uint16_t dtq, std::span<uint8_t, 263> out)
{
    // Class 1: 4-byte header + DTQ + client bytes 4-131 (134 bytes).
    // Class 2: 5-byte header + DTQ + client bytes 5-260 (263 bytes): the
    // client's last byte is not sent.
    const uint32_t header = nvmClass == 1 ? 4 : nvmClass == 2 ? 5 : 0;
    if (header == 0)
        return 0;
    // Header, DTQ word and body add up to 4 + 2 + 128 = 134 or 5 + 2 + 256 = 263. The first fits
    // the one-byte size field, the second needs the 16-bit one.
    const uint32_t total = nvmClass == 1 ? 134 : 263;
    std::memset(out.data(), 0, out.size());
    writeBE16(out.data(), loadHost16(client));
    // The version and size come from the class, not from the client's header, of which only the
    // first word is used.
    out[2] = static_cast<uint8_t>(nvmClass);
    if (nvmClass == 1)
        out[3] = static_cast<uint8_t>(total);
    else
        writeBE16(out.data() + 3, static_cast<uint16_t>(total));
    writeBE16(out.data() + header, dtq);
    // client offset o (>= header) lands at o + 2 behind the DTQ word
    const uint32_t body = total - header - 2;
    std::memcpy(out.data() + header + 2, client + header, body);
    // The swap works on the copy, leaving the client record untouched. Starting at the header
    // length skips CtrlID and the class-2 Size, which are already big-endian in the output.
    forEachNumber(nvmClass, header, [&](const NvmField &f) {
        uint8_t *p = out.data() + f.offset + 2;
        // Keeps a swap from running past the record. PowerOnTime in class 1 ends at 128 + 2 + 4 =
        // 134, exactly the total, and is still converted.
        if (f.offset + 2u + f.width > total)
            return;
        if (f.width == 2)
            hostToBe16(p);
        else
            hostToBe32(p);
    });
    return total;
}

const NvmTag *nvmTag(long tag)
{
    if (tag < 1 || tag > static_cast<long>(kTags.size()))
        return nullptr;
    // Tags are found by position, so kTags must stay in tag order without gaps.
    return &kTags[static_cast<size_t>(tag - 1)];
}

uint32_t nvmWriteWidth(long type)
{
    // Indexed by type code minus 1: code 4 means 16 bytes and code 6 the 6 bytes of a date. An
    // unknown code yields 0, which NvmWriteTag refuses.
    static constexpr uint8_t kWidths[] = {1, 2, 4, 16, 24, 6};
    if (type < 1 || type > 6)
        return 0;
    return kWidths[static_cast<size_t>(type - 1)];
}

void nvmTagValueToHost(const NvmTag &entry, uint8_t *value)
{
    switch (entry.convert) {
    case NvmConvert::U16: beToHost16(value); break;
    case NvmConvert::U32: beToHost32(value); break;
    case NvmConvert::Date:
        // A date is three separate 16-bit words, so each is swapped by itself rather than the 6
        // bytes as a whole.
        for (int i = 0; i < 3; ++i)
            beToHost16(value + 2 * i);
        break;
    case NvmConvert::None: break;
    }
}

// The inverse of nvmTagValueToHost, also in place; NvmWriteTag runs it on its own copy, so the
// caller's data keeps host order.
void nvmTagValueToDevice(const NvmTag &entry, uint8_t *value)
{
    switch (entry.convert) {
    case NvmConvert::U16: hostToBe16(value); break;
    case NvmConvert::U32: hostToBe32(value); break;
    case NvmConvert::Date:
        for (int i = 0; i < 3; ++i)
            hostToBe16(value + 2 * i);
        break;
    case NvmConvert::None: break;
    }
}

} // namespace zvlld
