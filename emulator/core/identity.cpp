// identity.cpp - what the emulated scanner says about itself: the inquiry
// record with its extended ability table, and the USB descriptors.
#include <array>
#include <cstring>

#include "byteorder.h"
#include "devicecore.h"

namespace mrz::emu {
namespace {

struct ProductLine {
    uint16_t productId;
    const char *model;
};

// The product lines of the family (one vendor ID for all).
constexpr std::array kProductLines{
    ProductLine{0x0101, "Heron"}, ProductLine{0x0201, "Wren DynamicRes"}, ProductLine{0x0301, "Wren"},
    ProductLine{0x0302, "Wren"},  ProductLine{0x0401, "Wren2"},           ProductLine{0x0501, "Wren3"},
};

void appendText(std::vector<uint8_t> *record, const std::string &text)
{
    record->insert(record->end(), text.begin(), text.end());
    record->push_back(0);
}

// Endpoints of the scanner's one vendor interface.
constexpr uint8_t kBulkIn = 0x81;
constexpr uint8_t kBulkOut = 0x02;
constexpr uint8_t kInterruptIn = 0x83;

} // namespace

std::string modelNameFor(uint16_t productId)
{
    for (const auto &line : kProductLines) {
        if (line.productId == productId)
            return line.model;
    }
    return "";
}

std::vector<uint8_t> DeviceCore::inquiryRecord() const
{
    InquiryHead head{};
    head.version = 2;
    putBE16(head.baseResolution, 300);
    // A sheet feeder, front and duplex, up to 8.5 x 14 inch (1/300 inch units).
    putBE24(head.feederMaxWidth, 2550);
    putBE24(head.feederMaxLength, 4200);
    putBE16(head.minimumSizes + 4, 600);             // feeder minimum width
    putBE16(head.minimumSizes + 6, 600);             // feeder minimum length
    head.imageTypes[0] = config_.jpeg ? 0x01 : 0x00; // JPEG gray
    head.imageTypes[1] = config_.jpeg ? 0x13 : 0x03; // colour, JPEG colour
    head.imageTypes[2] = 0x83 | 0x08;                // lineart, halftone, gray, colour
    if (config_.errorDiffusion)
        head.imageTypes[2] |= 0x04;
    putBE16(head.deviceType, 0x0014); // feeder front, feeder duplex
    if (config_.flatbed) {
        // An A4 glass (210 x 297 mm: 2480 x 3508 dots) scanned at up to
        // 600 dpi.
        putBE16(head.deviceType, 0x0094);
        putBE24(head.flatbedMaxWidth, 2480);
        putBE24(head.flatbedMaxLength, 3508);
        putBE16(head.minimumSizes + 0, 300);
        putBE16(head.minimumSizes + 2, 300);
        putBE16(head.flatbedMotorResolution, 600);
    }
    putBE16(head.scanMethods, 0x0070); // feeder front, rear and duplex scans
    putBE16(head.opticalResolution, 600);
    putBE16(head.feederMotorResolution, 600);
    static constexpr uint8_t kPixelBoundaries[6] = {8, 1, 1, 8, 8, 2};
    std::memcpy(head.pixelBoundary, kPixelBoundaries, sizeof kPixelBoundaries);
    head.buttonFunctions = 2;
    head.ultrasonicSensors = 1;
    head.capability88[0] = 0x04; // X and Y resolution may differ
    // Power saving as the family's scanners have it: its time (15 minutes
    // in a fresh NVRAM record) is an item the host writes.
    head.capability88[1] = kInq89PowerSaving | kInq89ReadWhole | kInq89ReadTag | kInq89WriteWhole | kInq89WriteTag |
                           (config_.ultrasonic ? kInq89Ultrasonic : 0);
    head.capability88[2] = (config_.multifeedAsk ? 0x04 : 0x00) | // ask the host what to do after a multifeed
                           (config_.preFeed ? 0x08 : 0x00);       // pre-feed, its time in NVRAM
    head.capability88[4] = kInq92CatchPaper;
    putBE16(head.minimumResolution, 50);
    head.capability96[0] = 0x01; // the JPEG stream is complete, no host-built header
    head.capability96[1] = kInq97Imprinter;
    std::memset(head.backgroundColours, 0xEE, sizeof head.backgroundColours);
    std::memset(head.lineBoundary, 1, sizeof head.lineBoundary);
    head.lineBoundary[6] = config_.jpegGranularity; // JPEG gray
    head.lineBoundary[7] = config_.jpegGranularity; // JPEG colour
    head.capability120 = kInq120ResetLevel1;        // 8-bit gamma entries
    head.capability125 = kInq125ExtendedTable | kInq125BulkButtons | kInq125WantsDateTime;

    // Sub-records follow the head; the head points at them.
    std::vector<uint8_t> record(sizeof head);
    auto here = [&] { return static_cast<uint32_t>(record.size()); };
    putBE16(head.vendorOffset, here());
    appendText(&record, config_.vendorName);
    putBE16(head.modelOffset, here());
    appendText(&record, config_.modelName.empty() ? modelNameFor(config_.productId) : config_.modelName);
    putBE16(head.firmwareOffset, here());
    appendText(&record, config_.firmware);
    // Long-page table: count, then {mode, resolution / 10, length in pixels}.
    putBE16(head.longPageOffset, here());
    static constexpr uint8_t kLongPages[] = {2, 4, 20, 0, 0, 0x4E, 0x20, 2, 30, 0, 0, 0x75, 0x30};
    record.insert(record.end(), std::begin(kLongPages), std::end(kLongPages));
    // Feeder resolution pairs (X, Y) the device scans at natively.
    const uint32_t pairsAt = here();
    putBE16(head.feederResolutionPairOffset, pairsAt);
    static constexpr uint8_t kResolutionPairs[] = {4,    0,    150,  0,    150,  0,    200,  0,   200,
                                                   0x01, 0x2C, 0x01, 0x2C, 0x02, 0x58, 0x02, 0x58};
    record.insert(record.end(), std::begin(kResolutionPairs), std::end(kResolutionPairs));
    const uint32_t halftonesAt = here();
    putBE16(head.halftoneOffset, halftonesAt);
    static constexpr uint8_t kHalftones[] = {2, 1, 2};
    record.insert(record.end(), std::begin(kHalftones), std::end(kHalftones));
    putBE16(head.errorDiffusionOffset, here());
    static constexpr uint8_t kDiffusions[] = {1, 1};
    record.insert(record.end(), std::begin(kDiffusions), std::end(kDiffusions));
    ExtendedAbilityTable table{};
    putLE16(table.length, sizeof table);
    putBE16(head.extendedTableOffset, here());
    const auto *tableBytes = reinterpret_cast<const uint8_t *>(&table);
    record.insert(record.end(), tableBytes, tableBytes + sizeof table);

    const uint32_t total = here();
    putBE16(head.totalLength, total);
    if (faults_.recordFault(FaultKind::InquiryLong))
        putBE16(head.totalLength, 2000);
    if (faults_.recordFault(FaultKind::InquiryTextOffset))
        putBE16(head.vendorOffset, total + 100);
    if (faults_.recordFault(FaultKind::InquiryTableOffset))
        putBE16(head.extendedTableOffset, total + 50);
    if (faults_.recordFault(FaultKind::InquiryListCount)) {
        record[pairsAt] = 200;
        record[halftonesAt] = 200;
    }
    std::memcpy(record.data(), &head, sizeof head);
    return record;
}

std::vector<uint8_t> DeviceCore::deviceDescriptor() const
{
    std::vector<uint8_t> d = {18, 1, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 64, 0, 0, 0, 0, 0x00, 0x01, 1, 2, 3, 1};
    putLE16(&d[8], config_.vendorId);
    putLE16(&d[10], config_.productId);
    return d;
}

std::vector<uint8_t> DeviceCore::configurationDescriptor() const
{
    std::vector<uint8_t> d = {
        9,    2,    0,
        0,    1,    1,
        0,    0xC0, 1, // configuration 1, self powered
        9,    4,    0,
        0,    3,    0xFF,
        0xFF, 0xFF, 0, // interface 0, vendor class
        7,    5,    kBulkIn,
        2,    0x00, 0x02,
        0, // bulk in, 512
        7,    5,    kBulkOut,
        2,    0x00, 0x02,
        0, // bulk out, 512
        7,    5,    kInterruptIn,
        3,    8,    0,
        10, // interrupt in, 8 bytes
    };
    putLE16(&d[2], static_cast<uint32_t>(d.size()));
    if (faults_.recordFault(FaultKind::DescriptorLength))
        putLE16(&d[2], 4);
    if (faults_.recordFault(FaultKind::DescriptorZero))
        d[18] = 0; // the first endpoint
    return d;
}

std::vector<uint8_t> DeviceCore::stringDescriptor(uint8_t index) const
{
    std::string text;
    switch (index) {
    case 0: return {4, 3, 0x09, 0x04}; // US English
    case 1: text = config_.vendorName; break;
    case 2: text = config_.modelName.empty() ? modelNameFor(config_.productId) : config_.modelName; break;
    case 3: text = config_.serial; break;
    default: return {};
    }
    if (text.size() > 126)
        text.resize(126);
    std::vector<uint8_t> d = {static_cast<uint8_t>(2 + 2 * text.size()), 3};
    for (char c : text) {
        d.push_back(static_cast<uint8_t>(c));
        d.push_back(0);
    }
    return d;
}

} // namespace mrz::emu
