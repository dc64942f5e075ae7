// Tests of the set-window record: one record checked byte by byte, then a
// table of parameter sets checked at the offsets they change.
#include "ModelTestSupport.h"

#include "device/ScannerItemAccess.h"
#include "device/WindowDataSet.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace zvlld {
namespace {

// Checks the 96-byte set-window record that BuildWindowDataSet makes from a scan parameter set.
// This base set, a duplex JPEG colour scan, starts all three tests: the first compares its whole
// record, the second applies one table row at a time to a fresh copy and checks the bytes at that
// row's offset, and the third gets the record through a CScanner and compares it with a direct
// build. A change to a base value can therefore change the expected bytes of the whole-record test
// and of table rows that leave that value alone.
SCANPARAMETER_VER200 DuplexJpegColour()
{
    SCANPARAMETER_VER200 s{};
    s.Version = 200;
    s.Size = 116;
    s.Width = 2550;
    s.Length = 3300;
    s.XRes = 300;
    s.YRes = 300;
    s.PixelNum = 2552;
    s.LineNum = 3300;
    s.BytesPerLine = 7656;
    s.ScanMode = 0x4000004;
    s.ScanMethod = 4;
    s.Compression = 132;
    s.BitsPerPixel = 24;
    s.SpeedMode = 2;
    s.Contrast = 0;
    // Contrast and brightness are stored with 128 added: contrast 0 becomes 0x80 and this -128
    // becomes 0x00.
    s.Brightness = -128;
    s.Highlight = 255;
    s.ColorFilter = 3;
    s.Invert = 1;
    s.Threshold = 128;
    // Counted in sheets for a duplex scan, rounded up: 5 pages give 3 at offsets 57-58, while a
    // simplex job stores the 5 itself.
    s.JobPages = 5;
    s.byBackgroundLines = 2;
    s.ExtParam0 = 0x8 | (1u << 10) | (2u << 6);
    s.ShowSelectionsLCD = 0x8001;
    s.UltrasonicSensitivity = 2;
    s.ThinPaperMode = 3;
    return s;
}

TEST(WindowDataSet, WholeRecordOfADuplexJpegColourScan)
{
    const uint8_t expected[96] = {
        0x56, 0x78, 0x02, 0x00, 0x60, 0x01, 0x2C,       // control ID, version, length, unit
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // left, top
        0x00, 0x00, 0x09, 0xF6, 0x00, 0x00, 0x0C, 0xE4, // width 2550, length 3300
        0x01, 0x2C, 0x01, 0x2C,                         // 300 x 300
        0x00, 0x00, 0x09, 0xF8, 0x00, 0x00, 0x0C, 0xE4, // 2552 pixels, 3300 lines
        0x00, 0x00, 0x1D, 0xE8,                         // 7656 bytes per line
        0x00, 0x00, 0x00, 0x80,                         // 24-bit colour
        0x00, 0x04,                                     // feeder duplex
        0x03, 0x02, 0x84, 0x00, 0x00,                   // JPEG, 0x4000004, quality 132
        0x80, 0x00, 0x00, 0xFF, 0x00,                   // contrast, brightness, dither, highlight, shadow
        0x47, 0x80,                                     // speed 2, filter 3, invert; threshold
        0x00, 0x03, 0x02,                               // 3 sheets, 2 background lines
        0x00, 0x00,                                     // no feed-length detection
        0xF0, 0x15, 0x00, 0x60,                         // feeder flags, thin paper 3
        0x80, 0x01, 0x02, 0x00, 0x00,                   // LCD selections, sensitivity
    };
    ZV_WindowDataSet_VER2 record;
    // Only the low word of the control ID enters the record: 0x12345678 leads it as 0x56, 0x78.
    BuildWindowDataSet(DuplexJpegColour(), 0x12345678, record);
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&record);
    for (std::size_t i = 0; i < sizeof expected; ++i)
        EXPECT_EQ(expected[i], bytes[i]) << "offset " << i;
}

// One row: change edits a fresh base set, and bytes are the values expected from offset onwards.
// Offsets outside that run are not compared, except the tail from 71, so a row can pass while a
// neighbouring field is wrong.
struct FieldCase {
    const char *what;
    std::function<void(SCANPARAMETER_VER200 &)> change;
    std::size_t offset;
    std::vector<uint8_t> bytes;
};

TEST(WindowDataSet, FieldsByParameterSet)
{
    // Fields a row does not set keep their base values, and some expected bytes depend on them: a
    // feed length of 4000 less the base length of 3300 gives 700, stored as 0x02, 0xBC.
    const FieldCase cases[] = {
        {"simplex job counts pages", [](auto &s) { s.ScanMethod = 1; }, 57, {0x00, 0x05}},
        {"duplex job of 6 pages", [](auto &s) { s.JobPages = 6; }, 57, {0x00, 0x03}},
        {"duplex job of 1 page", [](auto &s) { s.JobPages = 1; }, 57, {0x00, 0x01}},
        {"contrast 127, brightness -1",
         [](auto &s) {
             s.Contrast = 127;
             s.Brightness = -1;
         },
         50,
         {0xFF, 0x7F}},
        {"ccitt g3 halftone",
         [](auto &s) {
             // Offset 45 holds the compression type, 46 its variant and 47 the quality.
             // Compression is still 132 from the base set, so the zero at 47 shows that CCITT does
             // not pass it on.
             s.ScanMode = 0xC000001;
             s.BitsPerPixel = 1;
         },
         45,
         {7, 2, 0}},
        {"ccitt g3 lineart first variant", [](auto &s) { s.ScanMode = 0xB000001; }, 45, {7, 1, 0}},
        {"ccitt g3 fixed length",
         [](auto &s) {
             s.ScanMode = 0xB000005;
             // CtrlMode 2 selects the fixed-length form, whose type code is one above the plain
             // one: 8 against 7 here, 10 against 9 for G4, 6 against 5 for JBIG.
             s.CtrlMode = 2;
         },
         45,
         {8, 1, 0}},
        {"ccitt g4", [](auto &s) { s.ScanMode = 0xD000000; }, 45, {9, 0, 0}},
        {"ccitt g4 fixed length",
         [](auto &s) {
             s.ScanMode = 0xD000003;
             s.CtrlMode = 2;
         },
         45,
         {10, 0, 0}},
        {"jbig", [](auto &s) { s.ScanMode = 0x7000000; }, 45, {5, 0, 0}},
        {"jbig fixed length",
         [](auto &s) {
             s.ScanMode = 0x7000005;
             s.CtrlMode = 2;
         },
         45,
         {6, 0, 0}},
        {"ycc 4:2:2",
         [](auto &s) {
             s.ScanMode = 0x1000004;
             s.Compression = 0;
         },
         45,
         {1, 1, 0}},
        {"ycc 4:2:0 fixed length",
         [](auto &s) {
             s.ScanMode = 0x2000004;
             s.CtrlMode = 2;
         },
         45,
         {2, 2, 0}},
        {"jpeg colour 1",
         [](auto &s) {
             s.ScanMode = 0x3000004;
             // Just the low byte is the quality: 0x0203 gives 3.
             s.Compression = 0x0203;
         },
         45,
         {3, 1, 3}},
        {"jpeg colour 3 fixed length",
         [](auto &s) {
             s.ScanMode = 0x5000004;
             s.CtrlMode = 2;
         },
         45,
         {4, 3, 132}},
        {"jpeg gray",
         [](auto &s) {
             s.ScanMode = 0x6000002;
             // Nine bytes from 39 cover three fields in one row: 0x10 for 8-bit gray, 4 for the
             // feeder duplex method, then type 3, variant 4, quality 132.
             s.BitsPerPixel = 8;
         },
         39,
         {0, 0, 0, 0x10, 0, 4, 3, 4, 132}},
        {"raw colour has no compression", [](auto &s) { s.ScanMode = 4; }, 45, {0, 0, 0}},
        {"lineart",
         [](auto &s) {
             s.ScanMode = 0;
             // Offsets 39-42 form one big-endian word with one bit per kind of image: 0x01
             // lineart, 0x10 8-bit gray, 0x80 24-bit colour and, one byte up, 0x0100 32-bit
             // colour.
             s.BitsPerPixel = 1;
         },
         39,
         {0, 0, 0, 0x01}},
        {"dynamic lineart",
         [](auto &s) {
             s.ScanMode = 3;
             s.BitsPerPixel = 1;
         },
         70,
         {1}},
        {"plain lineart clears offset 70", [](auto &s) { s.ScanMode = 0; }, 70, {0}},
        {"halftone", [](auto &s) { s.ScanMode = 1; }, 41, {0, 0x02}},
        {"gray 16",
         [](auto &s) {
             s.ScanMode = 2;
             s.BitsPerPixel = 16;
         },
         41,
         {0, 0x20}},
        {"gray 4",
         [](auto &s) {
             s.ScanMode = 2;
             s.BitsPerPixel = 4;
         },
         41,
         {0, 0x08}},
        {"gray 2 has no bit",
         [](auto &s) {
             s.ScanMode = 2;
             s.BitsPerPixel = 2;
         },
         41,
         {0, 0}},
        {"colour 48",
         [](auto &s) {
             s.ScanMode = 4;
             s.BitsPerPixel = 48;
         },
         41,
         {0x02, 0x00}},
        {"colour 32",
         [](auto &s) {
             s.ScanMode = 4;
             s.BitsPerPixel = 32;
         },
         41,
         {0x01, 0x00}},
        {"colour 8",
         [](auto &s) {
             s.ScanMode = 4;
             s.BitsPerPixel = 8;
         },
         41,
         {0, 0x40}},
        {"error diffusion", [](auto &s) { s.ScanMode = 5; }, 41, {0, 0x04}},
        {"infrared", [](auto &s) { s.ScanMode = 6; }, 41, {0x04, 0}},
        {"ultraviolet", [](auto &s) { s.ScanMode = 7; }, 41, {0x08, 0}},
        {"bytes per line of 1-bit lines",
         [](auto &s) {
             s.BitsPerPixel = 1;
             // 2551 pixels of 1 bit make 318 whole bytes (0x013E) with 7 bits left over. The 7656
             // in BytesPerLine is not used; the value is worked out from PixelNum and
             // BitsPerPixel.
             s.PixelNum = 2551;
         },
         35,
         {0, 0, 0x01, 0x3E}},
        {"feed length difference", [](auto &s) { s.DetectFeedLength = 4000; }, 60, {0x02, 0xBC}},
        {"eject direction 1", [](auto &s) { s.ExtParam0 = 1u << 6; }, 62, {0xA0}},
        {"eject direction 3", [](auto &s) { s.ExtParam0 = 3u << 6; }, 62, {0xC0}},
        {"eject direction 5", [](auto &s) { s.ExtParam0 = 5u << 6; }, 62, {0x80}},
        {"multifeed stop and eject", [](auto &s) { s.ExtParam0 = 1u << 4; }, 62, {0x0C}},
        {"multifeed stop", [](auto &s) { s.ExtParam0 = 2u << 4; }, 62, {0x08}},
        {"both multifeed bits", [](auto &s) { s.ExtParam0 = 3u << 4; }, 62, {0x00}},
        {"bit 16", [](auto &s) { s.ExtParam0 = 1u << 16; }, 62, {0x02}},
        {"continuous batch",
         [](auto &s) {
             // With all flags off, what remains at 62 and 63 comes from the rest of the set; of
             // these three CtrlMode rows only mode 4 sets bit 0 of offset 62.
             s.ExtParam0 = 0;
             s.CtrlMode = 4;
         },
         62,
         {0x01, 0x04, 0x00}},
        {"continuous page mode",
         [](auto &s) {
             s.ExtParam0 = 0;
             s.CtrlMode = 5;
         },
         62,
         {0x00, 0x04, 0x00}},
        {"page mode",
         [](auto &s) {
             s.ExtParam0 = 0;
             s.CtrlMode = 1;
         },
         62,
         {0x00, 0x04, 0x00}},
        {"eject side and bit 9", [](auto &s) { s.ExtParam0 = 5u | (1u << 9); }, 63, {0xAD}},
        {"third flag byte",
         [](auto &s) { s.ExtParam0 = (1u << 11) | (1u << 12) | (1u << 13) | (1u << 15) | (1u << 17); },
         64,
         {0xF8}},
        {"thin paper 7", [](auto &s) { s.ThinPaperMode = 7; }, 65, {0xE0}},
    };
    for (const FieldCase &c : cases) {
        SCOPED_TRACE(c.what);
        SCANPARAMETER_VER200 s = DuplexJpegColour();
        c.change(s);
        ZV_WindowDataSet_VER2 record;
        BuildWindowDataSet(s, 0x12345678, record);
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&record);
        for (std::size_t i = 0; i < c.bytes.size(); ++i)
            EXPECT_EQ(c.bytes[i], bytes[c.offset + i]) << "offset " << c.offset + i;
        // The tail of the record must be zero in each row. ASSERT ends the test at the first stray
        // byte, so later rows are then not run.
        for (std::size_t i = 71; i < 96; ++i)
            ASSERT_EQ(0, bytes[i]) << "offset " << i;
    }
}

TEST(WindowDataSet, ScannerFormUsesDeviceParametersAndControlId)
{
    std::unique_ptr<CScanner> scanner(new CScanner);
    test::InquiryBuilder b = test::TypicalInquiry();
    uint8_t eat[8] = {};
    ASSERT_TRUE(scanner->SetInquiryData(b.bytes.data(), eat));
    SCANPARAMETER_VER200 s = DuplexJpegColour();
    scanner->SetAPScanParameter(&s);
    ASSERT_TRUE(scanner->InitializeNewScanParameter());

    ZV_WindowDataSet_VER2 fromScanner;
    scanner->GetWindowDescriptor(nullptr, &fromScanner);
    ZV_WindowDataSet_VER2 direct;
    // The ID is asked for here rather than written as a number, so the test holds whatever the
    // manager keeps, including 0 with no answers registered.
    BuildWindowDataSet(s, CurrentControlId(), direct);
    EXPECT_EQ(0, std::memcmp(&fromScanner, &direct, sizeof direct));
}

} // namespace
} // namespace zvlld
