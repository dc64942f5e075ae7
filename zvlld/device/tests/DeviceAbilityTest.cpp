// Tests of the device ability record built from a synthetic inquiry record:
// texts at device offsets, 24-bit big-endian fields, lists, capability
// bits, model features, offsets outside the received bytes, and the record's
// buffers in the client registry.
#include "ModelTestSupport.h"

#include "device/DeviceAbility.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zvlld {
namespace {

using test::InquiryBuilder;

// Builds a complete inquiry that the tests then alter. Texts, lists and the long-page byte are
// reached through 16-bit offsets stored in the record, and their targets lie from byte 300
// upwards, so a shortened announced length cuts them off while the fixed fields stay readable.
InquiryBuilder FullInquiry()
{
    InquiryBuilder b;
    b.text(Inq::VendorNameOffset, 300, "MERROW")
        .text(Inq::ModelNameOffset, 320, "RZ-1000 Pro")
        .text(Inq::FirmwareOffset, 340, "1.02")
        .be16(Inq::BaseRes, 300)
        .be24(Inq::FlatbedMaxWidth, 2550)
        .be24(Inq::FlatbedMaxLength, 3508)
        .be24(Inq::ADFMaxWidth, 2600)
        .be24(Inq::ADFMaxLength, 100000)
        .be24(Inq::XPAMaxWidth, 0x123456)
        .be24(Inq::XPAMaxLength, 0xABCDEF)
        .be16(36, 100)
        .be16(38, 200)
        .be16(40, 300)
        .be16(42, 400)
        .be16(44, 500)
        .be16(46, 600)
        .be16(Inq::LongPageIndexOffset, 360)
        .u8(360, 7)
        .u8(51, 0x71)
        .u8(52, 0x1F)
        .u8(53, 0xBF)
        .be16(Inq::DeviceType, 0x00B4)
        .be16(Inq::ScanMethod, 0x3000)
        .be16(Inq::OpticalRes, 600)
        .be16(Inq::ADFMotorRes, 600)
        .be16(Inq::FlatbedMotorRes, 1200)
        .list(Inq::HalftoneListOffset, 380, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})
        .list(Inq::DiffusionListOffset, 400, {4, 5, 6})
        .pixelBounds(16, 4, 2, 32, 8, 2)
        .u8(Inq::ButtonFunctions, 5)
        .u8(Inq::UltrasonicSensors, 3)
        .u8(Inq::YCbCr, 0xC0)
        .be16(Inq::MinimumRes, 50)
        .be16(Inq::ShowSelectionsLCD, 0x1234)
        .be16(Inq::Consumables, 0x5678);
    // Nine different values in a row, so a background field read from a neighbouring position
    // shows up as a wrong number.
    for (uint8_t i = 0; i < 9; ++i)
        b.u8(Inq::Background + i, static_cast<uint8_t>(i + 1));
    return b;
}

// The feature list ends with a 0 entry, and null means no features. EXPECT is used because gtest's
// ASSERT macros return without a value and cannot stand in a function that returns one.
std::unique_ptr<CScanner> Scanner(const InquiryBuilder &b, const uint32_t *features = nullptr,
                                  const ZV_InquiryData_VER2_EAT &eat = {})
{
    std::unique_ptr<CScanner> s(new CScanner(features));
    EXPECT_TRUE(s->SetInquiryData(b.bytes.data(), eat.Bytes));
    return s;
}

// Fills the record alone, with no registry and no port texts, for tests that look at numbers. It
// starts zeroed, so a field that is not filled reads as 0.
DEVICEABILITY_VER200 Fill(const CScanner &scanner)
{
    DEVICEABILITY_VER200 a{};
    FillDeviceAbility(scanner, a);
    return a;
}

TEST(DeviceAbility, FieldsOfASyntheticInquiry)
{
    auto scanner = Scanner(FullInquiry());
    DEVICEABILITY_VER200 a = Fill(*scanner);
    EXPECT_EQ(200, test::V(a.Version));
    EXPECT_EQ(242, test::V(a.Size));
    EXPECT_EQ(300, test::V(a.BaseRes));
    EXPECT_EQ(2550u, test::V(a.FlatbedMaxWidth));
    EXPECT_EQ(3508u, test::V(a.FlatbedMaxLength));
    EXPECT_EQ(2600u, test::V(a.ADFMaxWidth));
    EXPECT_EQ(100000u, test::V(a.ADFMaxLength));
    EXPECT_EQ(0x123456u, test::V(a.XPAMaxWidth));
    EXPECT_EQ(0xABCDEFu, test::V(a.XPAMaxLength));
    EXPECT_EQ(100, test::V(a.FlatbedMinWidth));
    EXPECT_EQ(200, test::V(a.FlatbedMinLength));
    EXPECT_EQ(300, test::V(a.ADFMinWidth));
    EXPECT_EQ(400, test::V(a.ADFMinLength));
    EXPECT_EQ(500, test::V(a.XPAMinWidth));
    EXPECT_EQ(600, test::V(a.XPAMinLength));
    EXPECT_EQ(7, test::V(a.LongPageLengthIndex));
    // Bytes 51, 52 and 53 (0x71, 0x1F, 0xBF) joined with the first as the highest.
    EXPECT_EQ(0x711FBFu, test::V(a.ImageType));
    EXPECT_EQ(0xB4u, test::V(a.DeviceType));
    EXPECT_EQ(0x3000u, test::V(a.ScanMethod));
    EXPECT_EQ(600, test::V(a.OpticalRes));
    EXPECT_EQ(600, test::V(a.ADFMotorRes));
    EXPECT_EQ(1200, test::V(a.FlatbedMotorRes));
    EXPECT_EQ(0, test::V(a.ResolutionIndex));
    // The inquiry lists ten halftones but the record takes eight, so the count must be cut
    // together with the list.
    EXPECT_EQ(8, test::V(a.HalftoneNum));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(i + 1, a.HalftoneIndex[i]);
    EXPECT_EQ(3, test::V(a.ErrorDiffusionNum));
    EXPECT_EQ(4, test::V(a.DiffusionIndex[0]));
    EXPECT_EQ(6, test::V(a.DiffusionIndex[2]));
    // Entries past the count stay 0.
    EXPECT_EQ(0, test::V(a.DiffusionIndex[3]));
    EXPECT_EQ(16, test::V(a.LineartPixelBound));
    EXPECT_EQ(4, test::V(a.GrayPixelBound));
    EXPECT_EQ(2, test::V(a.ColorPixelBound));
    EXPECT_EQ(32, test::V(a.HalftonePixelBound));
    EXPECT_EQ(8, test::V(a.DiffusionPixelBound));
    EXPECT_EQ(2, test::V(a.Gray4bitsPixelBound));
    EXPECT_EQ(5, test::V(a.ButtonFunctionNumber));
    EXPECT_EQ(3, test::V(a.UltraSonicSensorCount));
    EXPECT_EQ(4, test::V(a.Reserved2[0])); // byte 78 is 0: the gray boundary
    EXPECT_EQ(2, test::V(a.Reserved2[1])); // byte 79 is 0: the colour boundary
    EXPECT_EQ(0xC0, test::V(a.YCbCrCapability));
    EXPECT_EQ(50, test::V(a.MinimumRes));
    EXPECT_EQ(1, test::V(a.FrontADFBackground_R));
    EXPECT_EQ(5, test::V(a.RearADFBackground_G));
    EXPECT_EQ(9, test::V(a.FlatbedBackground_B));
    EXPECT_EQ(0x1234, test::V(a.ShowSelectionsLCD));
    EXPECT_EQ(0x5678, test::V(a.Consumables));
    // This inquiry does not flag an extended table, so the two fields taken from that table stay
    // 0.
    EXPECT_EQ(0, test::V(a.SlaveOpticalRes));
    EXPECT_EQ(0, test::V(a.Reserved1[0]));
    // byte 78/79 given by the device
    InquiryBuilder b = FullInquiry();
    // Non-zero bytes win over the fallback seen above, where zeros gave the gray and colour
    // boundaries 4 and 2.
    b.u8(78, 9).u8(79, 11);
    DEVICEABILITY_VER200 c = Fill(*Scanner(b));
    EXPECT_EQ(9, test::V(c.Reserved2[0]));
    EXPECT_EQ(11, test::V(c.Reserved2[1]));
}

// One row of the capability test: the inquiry bytes to set by position, the capability byte of the
// extended table, and the complete expected value of words 0 to 3. Bits that are not listed must
// be 0.
struct CapCase {
    const char *what;
    std::vector<std::pair<std::size_t, uint8_t>> bytes;
    // Counts only when bit 7 of inquiry byte 125 is set; the last two rows show both sides.
    uint8_t eat6;
    uint32_t cap0;
    uint32_t cap1;
    uint32_t cap2;
    uint32_t cap3;
};

TEST(DeviceAbility, CapabilityBits)
{
    // Many bits work in pairs, an enable and a selector that picks one of two results. In byte 98,
    // 0x40 enables and 0x80 selects: 0xC0 gives 0x8, 0x40 gives 0x4, and 0x80 alone gives nothing.
    // The lower pairs there, and those of byte 99, have the enable as the higher bit. One pair
    // spans two bytes: 0x02 in byte 101 enables the choice made by 0x01 in byte 100. Bit 0x4000000
    // of word 2 appears when bytes 97, 120 and 125 combine; the rows for 97 and 120 alone do not
    // produce it.
    const CapCase cases[] = {
        {"88 bits", {{88, 0x80}}, 0, 0, 0x1, 0, 0},
        {"88 all", {{88, 0xFF}}, 0, 0, 0x1F, 0, 0},
        {"89 bit 0", {{89, 0x01}}, 0, 0x1, 0, 0, 0},
        {"89 high bits", {{89, 0xDE}}, 0, 0, 0x20 | 0x40 | 0x80 | 0x100 | 0x200 | 0x400, 0, 0},
        {"90", {{90, 0xBF}}, 0, 0x2, 0x800 | 0x1000, 0x20000000 | 0x7, 0},
        {"91 bit 0x40 outranks 0x20", {{91, 0x60}}, 0, 0, 0x10000, 0, 0},
        {"91 bit 0x20", {{91, 0x20}}, 0, 0, 0x8000, 0, 0},
        {"91 low and middle", {{91, 0x1F}}, 0, 0, 0x80000 | 0x100000, 0x70, 0},
        {"92", {{92, 0xFF}}, 0, 0, 0x200000 | 0x400000 | (0x3Fu << 23), 0, 0},
        {"96", {{96, 0x1C}}, 0, 0, 0x2000 | 0x20000 | 0x40000, 0, 0},
        {"97", {{97, 0xEF}}, 0, 0, 0x20000000 | 0x40000000 | 0x80000000, 0xF000, 0},
        {"98 selector set", {{98, 0xC0}}, 0, 0x8, 0, 0, 0},
        {"98 selector clear", {{98, 0x40}}, 0, 0x4, 0, 0, 0},
        {"98 choice without enable", {{98, 0x80}}, 0, 0, 0, 0, 0},
        {"98 single bits", {{98, 0x30}}, 0, 0x10 | 0x20, 0, 0, 0},
        {"98 low selectors", {{98, 0x0F}}, 0, 0x80 | 0x200, 0, 0, 0},
        {"98 low selectors clear", {{98, 0x0A}}, 0, 0x40 | 0x100, 0, 0, 0},
        {"99 all set", {{99, 0xFF}}, 0, 0x800 | 0x2000 | 0x8000 | 0x20000, 0, 0, 0},
        {"99 enables only", {{99, 0xAA}}, 0, 0x400 | 0x1000 | 0x4000 | 0x10000, 0, 0, 0},
        {"100 all set", {{100, 0xFF}}, 0, 0x80000 | 0x200000 | 0x2000000 | 0x8000000, 0, 0, 0},
        {"100 enables only", {{100, 0xAA}}, 0, 0x40000 | 0x100000 | 0x1000000 | 0x4000000, 0, 0, 0},
        {"101 selectors", {{101, 0xCC}}, 0, 0x800000 | 0x80000000, 0, 0, 0},
        {"101 enables only", {{101, 0x88}}, 0, 0x400000 | 0x40000000, 0, 0, 0},
        {"101 enables 100 choice", {{101, 0x02}, {100, 0x01}}, 0, 0, 0, 0x100000, 0},
        {"101 enable without 100", {{101, 0x02}}, 0, 0, 0, 0x80000, 0},
        {"102", {{102, 0xFF}}, 0, 0, 0, 0x2000000 | 0x800000 | 0xF00, 0},
        {"102 enables only", {{102, 0x0A}}, 0, 0, 0, 0x1000000 | 0x400000, 0},
        {"120", {{120, 0x0F}}, 0, 0, 0, 0x200000 | 0x40000 | 0x20000 | 0x10000, 0},
        {"125", {{125, 0x38}}, 0, 0, 0, 0x8000000 | 0x10000000 | 0x40000000, 0},
        {"125 selector", {{125, 0x03}}, 0, 0, 0, 0, 0x2},
        {"125 selector clear", {{125, 0x02}}, 0, 0, 0, 0, 0x1},
        {"three-byte condition", {{97, 0x08}, {120, 0x04}, {125, 0x40}}, 0, 0, 0, 0x1000 | 0x20000 | 0x4000000, 0},
        {"extended table bits", {{125, 0x80}}, 0xF9, 0, 0, 0, 0x80 | 0x40 | 0x20 | 0x10 | 0x8 | 0x4},
        {"extended table ignored without bit 7", {}, 0xF9, 0, 0, 0, 0},
    };
    for (const CapCase &c : cases) {
        SCOPED_TRACE(c.what);
        // A new builder for each row keeps bits of one case out of the next.
        InquiryBuilder b;
        for (auto [pos, v] : c.bytes)
            b.u8(pos, v);
        ZV_InquiryData_VER2_EAT eat{};
        eat.Bytes[Eat::Capability] = c.eat6;
        DEVICEABILITY_VER200 a = Fill(*Scanner(b, nullptr, eat));
        // The words are compared whole, so a bit that lands in the wrong word fails twice: missing
        // in one and extra in the other.
        EXPECT_EQ(c.cap0, test::V(a.ScannerCapability0));
        EXPECT_EQ(c.cap1, test::V(a.ScannerCapability1));
        EXPECT_EQ(c.cap2, test::V(a.ScannerCapability2));
        EXPECT_EQ(c.cap3, test::V(a.ScannerCapability3));
        EXPECT_EQ(0u, test::V(a.ScannerCapability4));
    }
}

TEST(DeviceAbility, LearningDataFlag)
{
    InquiryBuilder b;
    // The byte 97 row of the capability table uses 0xEF, which leaves out exactly this bit; it is
    // checked here through its own field.
    b.u8(97, 0x10);
    EXPECT_EQ(1, Fill(*Scanner(b)).ApplyLearningData);
    EXPECT_EQ(0, Fill(*Scanner(InquiryBuilder())).ApplyLearningData);
}

TEST(DeviceAbility, ExtendedTableFields)
{
    // The same extended table goes to both scanners below; they differ just in the flag that
    // announces it, so any difference in the results comes from that flag.
    ZV_InquiryData_VER2_EAT eat{};
    writeBE16(eat.Bytes + Eat::SlaveOpticalRes, 1200);
    eat.Bytes[Eat::StorageAbility] = 0x5A;
    InquiryBuilder with = FullInquiry();
    with.u8(Inq::Capability125, Inq::Cap125HasEat);
    DEVICEABILITY_VER200 a = Fill(*Scanner(with, nullptr, eat));
    EXPECT_EQ(1200, test::V(a.SlaveOpticalRes));
    EXPECT_EQ(0x5A, test::V(a.Reserved1[0]));

    // Without the flag the table's contents must be ignored, although the table was handed over.
    DEVICEABILITY_VER200 b = Fill(*Scanner(FullInquiry(), nullptr, eat));
    EXPECT_EQ(0, test::V(b.SlaveOpticalRes));
    EXPECT_EQ(0, test::V(b.Reserved1[0]));
    // The two lowest bits come from inquiry byte 125 itself, so they are masked out; the higher
    // bits tested come from the extended table.
    EXPECT_EQ(0u, b.ScannerCapability3 & ~0x3u);
}

TEST(DeviceAbility, ModelFeatures)
{
    // The pixel alignment feature replaces the device's boundaries 16, 4, 2, 32, 8, 2 with 8, 1,
    // 1, 8, 8, 2. Diffusion and 4-bit gray happen to be equal both ways, so the other four values
    // show the change.
    const uint32_t aligned[] = {DF_PIXEL_ALIGNMENT, DF_MIN_RES_75, DF_JPEG_TRANSFER, 0};
    DEVICEABILITY_VER200 a = Fill(*Scanner(FullInquiry(), aligned));
    EXPECT_EQ(8, test::V(a.LineartPixelBound));
    EXPECT_EQ(1, test::V(a.GrayPixelBound));
    EXPECT_EQ(1, test::V(a.ColorPixelBound));
    EXPECT_EQ(8, test::V(a.HalftonePixelBound));
    EXPECT_EQ(8, test::V(a.DiffusionPixelBound));
    EXPECT_EQ(2, test::V(a.Gray4bitsPixelBound));
    // Bytes 78 and 79 are 0 in this inquiry, so these two fall back to the gray and colour
    // boundaries, and must use the aligned values rather than the device's.
    EXPECT_EQ(1, test::V(a.Reserved2[0]));
    EXPECT_EQ(1, test::V(a.Reserved2[1]));
    // The feature's 75 takes the place of the 50 given by the device.
    EXPECT_EQ(75, test::V(a.MinimumRes));
    // The JPEG transfer feature removes two image type bits: 0x711FBF becomes 0x700FBF.
    EXPECT_EQ(0x711FBFu & ~0x11000u, test::V(a.ImageType));
}

// Each row spoils one offset or the announced length. A bad offset must empty its own field and
// leave the others intact, which is why all three results are checked in every row.
TEST(DeviceAbility, OffsetsOutsideTheReceivedBytesReadAsAbsent)
{
    struct Case {
        const char *what;
        uint16_t announced;
        std::vector<std::pair<std::size_t, uint16_t>> offsets; // be16 at position
        std::vector<std::pair<std::size_t, uint8_t>> bytes;
        const char *vendor;
        uint8_t halftones;
        uint8_t longPage;
    };
    // An announced length of 300 covers bytes 0 to 299, so data starting at 300 is already
    // outside. In the list row, the count 10 at byte 1150 would put the last entry at 1160; the
    // list is then dropped as a whole, not shortened.
    const Case cases[] = {
        {"texts and lists past the announced length", 300, {}, {}, "", 0, 0},
        {"vendor offset past the record", kInquiryDataSize, {{Inq::VendorNameOffset, 1200}}, {}, "", 8, 7},
        {"vendor offset at the record end", kInquiryDataSize, {{Inq::VendorNameOffset, 1157}}, {}, "", 8, 7},
        {"halftone list running past the record",
         kInquiryDataSize,
         {{Inq::HalftoneListOffset, 1150}},
         {{1150, 10}},
         "MERROW",
         0,
         7},
        {"halftone offset past the record", kInquiryDataSize, {{Inq::HalftoneListOffset, 60000}}, {}, "MERROW", 0, 7},
        {"long-page offset past the record", kInquiryDataSize, {{Inq::LongPageIndexOffset, 5000}}, {}, "MERROW", 8, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InquiryBuilder b = FullInquiry();
        // Written after the full inquiry is built, so the row's values replace the good ones.
        b.be16(Inq::Length, c.announced);
        for (auto [pos, v] : c.offsets)
            b.be16(pos, v);
        for (auto [pos, v] : c.bytes)
            b.u8(pos, v);
        auto scanner = Scanner(b);
        DEVICEABILITY_VER200 *record = nullptr;
        CLLDMemoryManager registry;
        // A bad offset is not an error: the call still returns 0 and delivers a record.
        ASSERT_EQ(0, Inquiry2ToScannerDeviceAbility200(*scanner, "usb", "001:002", registry, &record));
        // An absent text is an empty string and not a null pointer; EXPECT_STREQ would fail on
        // null.
        EXPECT_STREQ(c.vendor, test::V(record->pVendorName));
        EXPECT_EQ(c.halftones, test::V(record->HalftoneNum));
        EXPECT_EQ(c.longPage, test::V(record->LongPageLengthIndex));
    }
}

TEST(DeviceAbility, TextCutAtTheReceivedEnd)
{
    // The vendor text starts inside the received bytes and has no terminator
    // before their end: it ends there.
    InquiryBuilder b = FullInquiry();
    // Bytes 300 to 302 are received, which leaves "MER" of the vendor name. The model name starts
    // at 320 and is therefore empty.
    b.be16(Inq::Length, 303);
    auto scanner = Scanner(b);
    DEVICEABILITY_VER200 *record = nullptr;
    CLLDMemoryManager registry;
    ASSERT_EQ(0, Inquiry2ToScannerDeviceAbility200(*scanner, "usb", "x", registry, &record));
    EXPECT_STREQ("MER", test::V(record->pVendorName));
    EXPECT_STREQ("", test::V(record->pModelName));
}

TEST(DeviceAbility, PortTexts)
{
    struct Case {
        const char *type;
        const char *address;
        bool feature35;
        const char *expectedType;
        const char *expectedAddress;
    };
    // With the feature, a USB type in either case, even "USB2", becomes "USB" for both type and
    // address. A virtual port gets the lower-case type but the address "USB", and tcpip keeps both
    // texts. Without the feature both texts pass through as given.
    const Case cases[] = {
        {"usb", "003:004", true, "USB", "USB"},      {"USB2", "003:004", true, "USB", "USB"},
        {"Virtual", "x", true, "virtual", "USB"},    {"tcpip", "10.0.0.2", true, "tcpip", "10.0.0.2"},
        {"usb", "003:004", false, "usb", "003:004"}, {"virtual", "v", false, "virtual", "v"},
    };
    const uint32_t f35[] = {DF_USB_PORT_TEXT, 0};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.feature35);
        auto scanner = Scanner(FullInquiry(), c.feature35 ? f35 : nullptr);
        DEVICEABILITY_VER200 *record = nullptr;
        CLLDMemoryManager registry;
        ASSERT_EQ(0, Inquiry2ToScannerDeviceAbility200(*scanner, c.type, c.address, registry, &record));
        EXPECT_STREQ(c.expectedType, test::V(record->pPortType));
        EXPECT_STREQ(c.expectedAddress, test::V(record->pPortAddress));
        EXPECT_STREQ("MERROW", test::V(record->pVendorName));
        EXPECT_STREQ("RZ-1000 Pro", test::V(record->pModelName));
        EXPECT_STREQ("1.02", test::V(record->pFWVersion));
    }
}

TEST(DeviceAbility, RecordAndTextsComeFromTheRegistryAndGoBack)
{
    auto scanner = Scanner(FullInquiry());
    CLLDMemoryManager registry;
    // A null record asks for a new one; a record passed in is reused, as the next test shows.
    DEVICEABILITY_VER200 *record = nullptr;
    ASSERT_EQ(0, Inquiry2ToScannerDeviceAbility200(*scanner, "usb", "1", registry, &record));
    ASSERT_NE(nullptr, record);
    // Six buffers: the record and its five texts, namely vendor, model, firmware version, port
    // type and port address.
    EXPECT_EQ(6u, registry.Used());
    EXPECT_TRUE(registry.Owns(record));
    EXPECT_TRUE(registry.Owns(record->pVendorName));
    EXPECT_TRUE(registry.Owns(record->pPortAddress));
    // One call gives back the texts together with the record, so callers must not use the text
    // pointers afterwards.
    DeleteDeviceAbilityDataBuffer(registry, record);
    EXPECT_EQ(0u, registry.Used());
    // Null must be accepted; the test passes here simply by not crashing.
    DeleteDeviceAbilityDataBuffer(registry, nullptr);
}

TEST(DeviceAbility, RecordPassedBackKeepsItsTextsAndIsRebuilt)
{
    InquiryBuilder b = FullInquiry();
    // A model name longer than a text buffer.
    std::string longName(400, 'N');
    // Placed at 500 because 400 characters at the usual position would overwrite the other texts
    // and the lists.
    b.text(Inq::ModelNameOffset, 500, longName);
    auto scanner = Scanner(b);
    CLLDMemoryManager registry;
    DEVICEABILITY_VER200 *record = nullptr;
    ASSERT_EQ(0, Inquiry2ToScannerDeviceAbility200(*scanner, "usb", "1", registry, &record));
    // A text that is too long is cut one short of the buffer size, which leaves room for the
    // terminator.
    EXPECT_EQ(std::string(ZV_ABILITY_TEXT_SIZE - 1, 'N'), test::V(record->pModelName));

    // The addresses are kept to prove that the second call reuses the buffers and does not just
    // produce equal contents.
    DEVICEABILITY_VER200 *first = record;
    char *vendor = record->pVendorName;
    char *model = record->pModelName;
    // Spoils one field the inquiry fills, one capability word that stays 0 in the tests above, and
    // one reserved byte. The last two return to 0 only if the record is cleared before it is
    // filled again.
    record->BaseRes = 1;
    record->ScannerCapability4 = 0xFFFFFFFF;
    record->Reserved0[3] = 0xEE;
    std::strcpy(vendor, "stale");
    ASSERT_EQ(0, Inquiry2ToScannerDeviceAbility200(*scanner, "usb", "1", registry, &record));
    EXPECT_EQ(first, record);
    // The text pointers live inside the record being cleared, so they have to survive the
    // clearing; losing them would strand the buffers in the registry.
    EXPECT_EQ(vendor, test::V(record->pVendorName));
    EXPECT_EQ(model, test::V(record->pModelName));
    EXPECT_EQ(300, test::V(record->BaseRes));
    EXPECT_EQ(0u, test::V(record->ScannerCapability4));
    EXPECT_EQ(0, test::V(record->Reserved0[3]));
    EXPECT_STREQ("MERROW", test::V(record->pVendorName));
    // Still six: the rebuild took no further buffers, so repeated calls with the same record do
    // not use up the registry.
    EXPECT_EQ(6u, registry.Used());
}

} // namespace
} // namespace zvlld
