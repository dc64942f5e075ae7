// Tests of the model base: inquiry and NVM copies, the feature map, the
// hardware-parameter entries, line granularity, transfer size and the base
// derivation of the device scan parameters.
#include "ModelTestSupport.h"

#include "device/CHeron.h"
#include "device/CMerlin.h"
#include "device/COsprey.h"
#include "device/CTern.h"
#include "device/CWren.h"

#include <gtest/gtest.h>

#include <vector>

namespace zvlld {
namespace {

using test::InquiryBuilder;
using test::ScanRequest;

// Tests the scanner base class directly, and through concrete models where their feature lists or
// presets matter. The derivation tests share one path: store an inquiry record, hand over a
// request with SetAPScanParameter, run InitializeNewScanParameter, then read the derived
// parameters or a value computed from them. That order is needed because the derivation works from
// the stored inquiry and request. Features are passed as a list of numbers ended by 0, so a base
// scanner given a single number shows the effect of that rule alone.
constexpr uint32_t kOpen = 0xFFFFFFFF;

// A good record goes in first, so the refused one has something to damage. Both the inquiry and
// the extended table must still be those of the first call.
TEST(ScannerInquiry, RefusesOtherVersionsAndStoresNothing)
{
    CScanner scanner;
    InquiryBuilder good = test::TypicalInquiry();
    uint8_t eat[8] = {0, 8, 1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(scanner.SetInquiryData(good.bytes.data(), eat));

    // Differs from the stored record in more than the version, so even a partial copy before the
    // refusal would show in the comparison.
    InquiryBuilder v1;
    v1.u8(Inq::Version, 1).be16(Inq::BaseRes, 1200);
    uint8_t otherEat[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(scanner.SetInquiryData(v1.bytes.data(), otherEat));

    ZV_InquiryData_UNION stored;
    scanner.GetInquiryData(&stored);
    EXPECT_EQ(0, std::memcmp(stored.Bytes, good.bytes.data(), kInquiryDataSize));
    ZV_InquiryData_VER2_EAT storedEat;
    scanner.GetInquiryDataEAT(&storedEat);
    EXPECT_EQ(0, std::memcmp(storedEat.Bytes, eat, 8));
}

// An announced length above the record size is cut to it, and a shorter one is copied as far as it
// goes with the rest left zero. The builder's spare bytes past the record hold data that must not
// be taken in.
TEST(ScannerInquiry, KeepsAnnouncedLengthUpToTheRecordSize)
{
    struct Case {
        uint16_t announced;
        std::size_t kept;
    };
    for (Case c : {Case{2000, kInquiryDataSize}, Case{200, 200}, Case{kInquiryDataSize, kInquiryDataSize}}) {
        SCOPED_TRACE(c.announced);
        InquiryBuilder b(c.announced);
        // Setting the lowest bit keeps the pattern free of zeros, so a byte that was not copied
        // can be told from one that was. The loop starts at 5 to leave the version and the
        // announced length alone.
        for (std::size_t i = 5; i < b.bytes.size(); ++i)
            b.bytes[i] = static_cast<uint8_t>(i | 1);
        CScanner scanner;
        uint8_t eat[8] = {};
        ASSERT_TRUE(scanner.SetInquiryData(b.bytes.data(), eat));
        ZV_InquiryData_UNION stored;
        scanner.GetInquiryData(&stored);
        EXPECT_EQ(0, std::memcmp(stored.Bytes, b.bytes.data(), c.kept));
        for (std::size_t i = c.kept; i < kInquiryDataSize; ++i)
            ASSERT_EQ(0, stored.Bytes[i]) << "byte " << i;
    }
}

// The version argument picks the class: 100 stores into the class-1 copy, 200 into the class-2
// copy, and other values are refused with the class left at 0. The class-2 copy stops at 261
// bytes, so 300 offered bytes give 261.
TEST(ScannerNvm, StoresByRecordClassAndCutsLongRecords)
{
    struct Case {
        uint8_t version;
        uint16_t length;
        bool ok;
        uint8_t storedClass;
        uint32_t copied;
    };
    const Case cases[] = {
        {100, 200, true, 1, 132}, {100, 20, true, 1, 20}, {200, 300, true, 2, 261},
        {200, 10, true, 2, 10},   {50, 10, false, 0, 0},  {99, 300, false, 0, 0},
    };
    std::vector<uint8_t> record(300);
    for (std::size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<uint8_t>(i + 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.version) << "/" << c.length);
        CScanner scanner;
        EXPECT_EQ(c.ok, scanner.SetNVMData(record.data(), c.version, c.length));
        EXPECT_EQ(c.storedClass, scanner.NVMDataVersion);
        // A refused record has class 0 and so falls to the class-2 copy, which must then be zero
        // throughout.
        const uint8_t *target = c.storedClass == 1 ? scanner.NVMData100 : scanner.NVMData200;
        uint32_t size = c.storedClass == 1 ? kNvmData100Size : kNvmData200Size;
        for (uint32_t i = 0; i < size; ++i)
            ASSERT_EQ(i < c.copied ? record[i] : 0, target[i]) << "byte " << i;
    }
}

TEST(ScannerFeatures, MapHoldsExactlyTheListedNumbers)
{
    // The numbers are deliberately out of order and 0 ends the list. The entry 200 lies beyond the
    // range queried below and must not turn on a number inside it.
    const uint32_t list[] = {8, 64, 71, 1, 200, 0};
    CScanner scanner(list);
    for (uint32_t n = 0; n <= 80; ++n) {
        bool expected = n == 1 || n == 8 || n == 64 || n == 71;
        EXPECT_EQ(expected, scanner.GetFeature(n)) << n;
    }
}

// With no features, a line granularity of 1 and a supported mode, nothing needs adjusting, so the
// derived parameters must equal the request byte for byte.
TEST(ScannerFeatures, ObjectWithoutListAnswersFalseAndStillDerivesParameters)
{
    CScanner scanner;
    for (uint32_t n = 0; n <= 71; ++n)
        EXPECT_FALSE(scanner.GetFeature(n)) << n;
    InquiryBuilder b = test::TypicalInquiry();
    uint8_t eat[8] = {};
    ASSERT_TRUE(scanner.SetInquiryData(b.bytes.data(), eat));
    SCANPARAMETER_VER200 s = ScanRequest(4, 24, 300);
    scanner.SetAPScanParameter(&s);
    EXPECT_TRUE(scanner.InitializeNewScanParameter());
    SCANPARAMETER_VER200 d;
    scanner.GetNewScanParameter(&d);
    EXPECT_EQ(0, std::memcmp(&s, &d, sizeof s));
}

// Each model has numbers that must be on and numbers that must be off, so a list copied from a
// neighbouring model is noticed. The numbers are a selection and not the full list.
TEST(ScannerFeatures, ModelListsSwitchTheDocumentedFeatures)
{
    struct Case {
        CScanner::Factory factory;
        std::vector<uint32_t> set;
        std::vector<uint32_t> clear;
    };
    const Case cases[] = {
        {CHeron::Create, {8, 10, 12, 19, 36, 37, 48, 59, 60}, {9, 28, 64, 68}},
        {CShrike_OneStackOfPaperPerJob::Create, {60, 68}, {64}},
        {CHeron_TessalyColorDrop::Create, {27, 9}, {64}},
        {CWren_DPI200with300X300::Create, {8, 9, 28, 29, 60, 61, 63, 64, 66}, {30, 38, 68}},
        {CWren_DynamicRes::Create, {28, 64}, {30}},
        {CFinch::Create, {30, 59, 64}, {38}},
        {CCurlew::Create, {28, 63}, {64}},
        {CTern::Create, {66, 67, 61}, {28, 64}},
        {CMerlin::Create, {28, 64}, {30}},
        {COsprey_DPI300with200X200::Create, {28, 64}, {30}},
    };
    for (const Case &c : cases) {
        // The factory returns a raw pointer that the caller owns, so it is wrapped at once.
        std::unique_ptr<CScanner> s(c.factory());
        for (uint32_t n : c.set)
            EXPECT_TRUE(s->GetFeature(n)) << n;
        for (uint32_t n : c.clear)
            EXPECT_FALSE(s->GetFeature(n)) << n;
    }
}

TEST(ScannerFeatures, R2EndOfPageStyle)
{
    const uint32_t f22[] = {22, 0};
    const uint32_t f23[] = {23, 0};
    EXPECT_TRUE(CScanner(f22).IsR2EOPStyle());
    EXPECT_FALSE(CScanner(f23).IsR2EOPStyle()); // R2EOPStyle is 0 after construction
    EXPECT_FALSE(CScanner().IsR2EOPStyle());
}

// The two calls number the sides differently: the setter takes 0 for both and 2 for the rear,
// while the getter takes 0 for the front and 1 for the rear.
TEST(ScannerHardwareParameters, SideZeroFillsBothAndIndexOneIsRear)
{
    CScanner scanner;
    HWIMAGEPROCPARAMETER_VER200 both{};
    both.Version = 200;
    both.AutoColor = 1;
    scanner.SetAPHWImageProcParm(&both, 0);
    // Replaces the rear entry as a whole, so the AutoColor set through side 0 is gone there but
    // stays in the front entry.
    HWIMAGEPROCPARAMETER_VER200 rear{};
    rear.Version = 200;
    rear.CropDeskew = 7;
    scanner.SetAPHWImageProcParm(&rear, 2);

    HWIMAGEPROCPARAMETER_VER200 out{};
    scanner.GetAPHWImageProcParm(&out, 0);
    EXPECT_EQ(1, test::V(out.AutoColor));
    EXPECT_EQ(0, test::V(out.CropDeskew));
    scanner.GetAPHWImageProcParm(&out, 1);
    EXPECT_EQ(0, test::V(out.AutoColor));
    EXPECT_EQ(7, test::V(out.CropDeskew));
}

TEST(ScannerStageLists, IndexAboveThreeIsEmpty)
{
    CScanner scanner;
    // Count and list start with values other than the expected ones, so the call has to write both
    // outputs and not merely return early.
    uint32_t count = 99;
    CImageProcess_InitializeParameter dummy{};
    CImageProcess_InitializeParameter *list = &dummy;
    scanner.GetImageProcessVariable(4, &count, &list);
    EXPECT_EQ(0u, count);
    EXPECT_EQ(nullptr, list);
}

// The result is 1 in two situations: the mode's byte is 0, as for 4-bit gray, or the mode has no
// byte, as for 16-bit gray. A granularity of 0 could not be used to round line counts.
TEST(ScannerLineBoundary, PerScanModeWithZeroAndUnknownAsOne)
{
    struct Case {
        uint32_t mode;
        uint8_t bits;
        uint32_t expected;
    };
    // Granularities 2..9 at bytes 112..119; the 4-bit gray byte is 0.
    const Case cases[] = {
        {0, 1, 2},          {3, 1, 2},         {1, 1, 5},          {2, 8, 3},
        {6, 8, 3},          {7, 8, 3},         {2, 4, 1},          {2, 16, 1},
        {4, 24, 4},         {5, 1, 6},         {0x3000004, 24, 9}, {0x4000004, 24, 9},
        {0x5000004, 24, 9}, {0x6000002, 8, 8}, {0x1000004, 16, 1}, {0xD000000, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mode);
        CScanner scanner;
        InquiryBuilder b = test::TypicalInquiry();
        // Apart from the 0 the values differ, so the result tells which byte was used: 24-bit
        // colour gives 4 from byte 114, and mode 0x4000004 gives 9 from byte 119.
        b.lineBounds({2, 3, 4, 5, 6, 0, 8, 9});
        uint8_t eat[8] = {};
        ASSERT_TRUE(scanner.SetInquiryData(b.bytes.data(), eat));
        SCANPARAMETER_VER200 s = ScanRequest(c.mode, c.bits, 300);
        scanner.SetAPScanParameter(&s);
        scanner.InitializeNewScanParameter();
        EXPECT_EQ(c.expected, scanner.GetLineBoundary());
    }
}

TEST(ScannerLineAlignment, PadsToGranularityAndKeepsOpenLength)
{
    struct Case {
        uint32_t lineNum;
        uint32_t length;
        uint32_t deviceLines;
        uint32_t padding;
        uint32_t writtenLines;
        uint32_t writtenLength;
    };
    // 3300 lines at a granularity of 8 round up to 413 x 8 = 3304, which is 4 lines of padding,
    // while Length keeps the 3300 asked for. An open length has all bits set, and rounding it up
    // would wrap to 0, so it passes through unchanged.
    const Case cases[] = {
        {3300, 3300, 3304, 4, 3304, 3300},
        {3304, 3300, 3304, 0, 3304, 3300},
        {kOpen, kOpen, kOpen, 0, kOpen, kOpen},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lineNum);
        CScanner scanner;
        InquiryBuilder b = test::TypicalInquiry();
        b.lineBounds({8, 8, 8, 8, 8, 8, 8, 8});
        uint8_t eat[8] = {};
        ASSERT_TRUE(scanner.SetInquiryData(b.bytes.data(), eat));
        SCANPARAMETER_VER200 s = ScanRequest(2, 8, 300);
        // Set after the request is built, so that line count and length can be varied
        // independently.
        s.LineNum = c.lineNum;
        s.Length = c.length;
        scanner.SetAPScanParameter(&s);
        ASSERT_TRUE(scanner.InitializeNewScanParameter());
        SCANPARAMETER_VER200 d;
        scanner.GetNewScanParameter(&d);
        EXPECT_EQ(c.deviceLines, scanner.GetDeviceLineCount());
        EXPECT_EQ(c.padding, scanner.GetPaddingLineCount());
        EXPECT_EQ(c.writtenLines, test::V(d.LineNum));
        EXPECT_EQ(c.writtenLength, test::V(d.Length));
    }
}

// In 8-bit gray the count is held between 1 and 100: 0 becomes 1, 150 becomes 100, and values in
// between stay. Other modes treat 0 differently: 0x6000002 and 0x4000004 keep it, 0x1000004 and
// 0x2000004 raise it to 2, and 0xB000000 to 1.
TEST(ScannerBackgroundLines, FeatureEightResetsTheCount)
{
    struct Case {
        uint32_t mode;
        uint8_t bits;
        uint8_t requested;
        uint8_t expected;
    };
    const Case cases[] = {
        {2, 8, 0, 1},          {2, 8, 150, 100},      {2, 8, 50, 50},        {2, 8, 100, 100},     {0x6000002, 8, 0, 0},
        {0x4000004, 24, 0, 0}, {0x1000004, 16, 0, 2}, {0x2000004, 12, 0, 2}, {0xB000000, 1, 0, 1},
    };
    const uint32_t list[] = {DF_BACKGROUND_LINES, 0};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mode << " " << std::dec << int(c.requested));
        CScanner scanner(list);
        InquiryBuilder b = test::TypicalInquiry();
        uint8_t eat[8] = {};
        ASSERT_TRUE(scanner.SetInquiryData(b.bytes.data(), eat));
        SCANPARAMETER_VER200 s = ScanRequest(c.mode, c.bits, 300);
        s.byBackgroundLines = c.requested;
        scanner.SetAPScanParameter(&s);
        scanner.InitializeNewScanParameter();
        SCANPARAMETER_VER200 d;
        scanner.GetNewScanParameter(&d);
        EXPECT_EQ(c.expected, test::V(d.byBackgroundLines));
    }
}

TEST(ScannerPixelAlignment, BaseRulePadsToTheDeviceBoundary)
{
    // A base model with pixel alignment: 1000.x pixels wide at a boundary of 16.
    const uint32_t list[] = {DF_PIXEL_ALIGNMENT, 0};
    CScanner scanner(list);
    InquiryBuilder b = test::TypicalInquiry();
    b.pixelBounds(16, 16, 16, 16, 16, 16);
    uint8_t eat[8] = {};
    ASSERT_TRUE(scanner.SetInquiryData(b.bytes.data(), eat));
    // A width of 1000 in 1/300 inch at 300 dpi is 1000 pixels, which is 62.5 times 16, so it is
    // padded to 63 x 16 = 1008.
    SCANPARAMETER_VER200 s = ScanRequest(4, 24, 300, 1000);
    scanner.SetAPScanParameter(&s);
    scanner.InitializeNewScanParameter();
    SCANPARAMETER_VER200 d;
    scanner.GetNewScanParameter(&d);
    EXPECT_EQ(1008u, test::V(d.PixelNum));
    // The line size has to follow the padded width, 3024 bytes and not 3000, or buffers sized from
    // it would be too short for the lines.
    EXPECT_EQ(1008u * 3, test::V(d.BytesPerLine));
}

// The normal size is a base of 65536 bytes scaled by bits per pixel over 24, so 8-bit gray gets
// 21845 and lineart 2730. The Heron and Wren rows start from 262144, and the compressed modes at
// 1200 dpi use 524288. A continuous feeder scan takes the unscaled base, capped at one inch of
// lines.
TEST(ScannerTransferSize, ByModeResolutionAndFeeder)
{
    struct Case {
        const char *what;
        CScanner::Factory factory; // null: the base class without features
        uint32_t mode;
        uint8_t bits;
        uint16_t res;
        uint16_t method;
        // Chooses the feeder rule in the rows below: with scan method 1, 0x4 gives the continuous
        // case and 0x5 the page case, which falls back to the scaled size.
        uint16_t ctrlMode;
        uint32_t expected;
    };
    auto base = static_cast<CScanner::Factory>(nullptr);
    // In the continuous lineart row 2400/300 inch at 100 dpi is 800 pixels or 100 bytes a line, so
    // an inch takes 10000 bytes, under the base and therefore used. In colour an inch takes
    // 2160000 bytes, so the base of 65536 stands.
    const Case cases[] = {
        {"base colour", base, 4, 24, 300, 0, 0, 65536},
        {"base gray", base, 2, 8, 300, 0, 0, 65536 / 3},
        {"base lineart", base, 0, 1, 300, 0, 0, 65536 / 24},
        {"base jpeg 1200", base, 0x4000004, 24, 1200, 0, 0, 524288},
        {"base jpeg 600", base, 0x4000004, 24, 600, 0, 0, 65536},
        {"base ccitt 1200", base, 0xD000000, 1, 1200, 0, 0, 524288},
        {"base ycc", base, 0x1000004, 16, 300, 0, 0, 65536 * 16 / 24},
        // continuous feeder scan: one inch of lines, 2400 px x 3 bytes x 300 lines
        {"continuous feeder colour", base, 4, 24, 300, 1, 0x4, 65536},
        {"continuous feeder lineart", base, 0, 1, 100, 1, 0x4, 800 / 8 * 100},
        {"page mode feeder", base, 0, 1, 100, 1, 0x5, 65536 / 24},
        {"heron colour", CHeron::Create, 4, 24, 300, 0, 0, 262144},
        {"wren gray", CWren_DPI200with300X300::Create, 2, 8, 300, 0, 0, 262144 / 3},
        {"wren jpeg 1200", CWren_DPI200with300X300::Create, 0x4000004, 24, 1200, 0, 0, 524288},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<CScanner> scanner(c.factory ? c.factory() : new CScanner);
        InquiryBuilder b = test::TypicalInquiry();
        b.u8(Inq::ImageType, 0).u8(Inq::ImageType + 1, 0); // no JPEG: the request stays as asked
        uint8_t eat[8] = {};
        ASSERT_TRUE(scanner->SetInquiryData(b.bytes.data(), eat));
        SCANPARAMETER_VER200 s = ScanRequest(c.mode, c.bits, c.res, 2400, 3300, c.method);
        s.CtrlMode = c.ctrlMode;
        scanner->SetAPScanParameter(&s);
        ASSERT_TRUE(scanner->InitializeNewScanParameter());
        EXPECT_EQ(c.expected, scanner->GetTransferSize());
    }
}

// The same request as the continuous lineart row above, which gave 10000. With the feature set the
// size is the depth-scaled 2730 again.
TEST(ScannerTransferSize, FeatureElevenLiftsTheOneInchCap)
{
    const uint32_t list[] = {DF_NO_TRANSFER_CAP, 0};
    CScanner scanner(list);
    InquiryBuilder b = test::TypicalInquiry();
    uint8_t eat[8] = {};
    ASSERT_TRUE(scanner.SetInquiryData(b.bytes.data(), eat));
    SCANPARAMETER_VER200 s = ScanRequest(0, 1, 100, 2400, 3300, 1);
    s.CtrlMode = 0x4;
    scanner.SetAPScanParameter(&s);
    scanner.InitializeNewScanParameter();
    EXPECT_EQ(65536u / 24, scanner.GetTransferSize());
}

// The presets come in two sets: a boundary of 16 with duplex mode 0 and CCD type 3, or 32 with
// duplex mode 7 and CCD type 0.
TEST(ModelPresets, PerFamily)
{
    struct Case {
        CScanner::Factory factory;
        uint32_t jpegBoundary;
        uint32_t duplexMode;
        int ccdType;
    };
    const Case cases[] = {
        {CHeron::Create, 16, 0, 3},
        {CKestrel::Create, 16, 0, 3},
        {CWren::Create, 32, 7, 0},
        {CWren_DynamicRes::Create, 32, 7, 0},
        {CGrebe_DynamicRes::Create, 32, 7, 0},
        {CSiskin::Create, 32, 7, 0},
        {COsprey::Create, 32, 7, 0},
        {CMerlin::Create, 32, 7, 0},
        {CRobin::Create, 32, 7, 0},
        {CTern::Create, 16, 0, 3},
        {CEgret::Create, 16, 0, 3},
    };
    for (const Case &c : cases) {
        std::unique_ptr<CScanner> s(c.factory());
        EXPECT_EQ(c.jpegBoundary, s->GetJPEGSizeBoundary());
        EXPECT_EQ(c.duplexMode, uint32_t{s->GetDuplexMode()});
        EXPECT_EQ(c.ccdType, s->GetFlashRAMCCDType());
        EXPECT_TRUE(s->GetQualityMode());
        EXPECT_FALSE(s->IsR2EOPStyle());
        // In these models the call records the size and turns the mode on, so 24 reads back as
        // mode 1 and size 24.
        s->SetDeMuxDuplex(24);
        uint8_t mode = 0;
        uint32_t size = 0;
        s->GetDeMuxDuplexInformation(&mode, &size);
        EXPECT_EQ(1, mode);
        EXPECT_EQ(24u, size);
    }
    CScanner base;
    base.SetDeMuxDuplex(24);
    // Preset to 9 so that the zeros below must have been written by the getter. The base class
    // ignores the size it was given and reports mode 0 and size 0.
    uint8_t mode = 9;
    uint32_t size = 9;
    base.GetDeMuxDuplexInformation(&mode, &size);
    EXPECT_EQ(0, mode);
    EXPECT_EQ(0u, size);
}

// The one-argument overload edits the caller's record before storing it, so the buffer passed must
// be writable and is changed afterwards. It takes no extended table, and the one stored by the
// earlier two-argument call stays in place.
TEST(ModelEgret, OneArgumentInquiryClearsTheJpegBits)
{
    CEgret egret;
    InquiryBuilder b = test::TypicalInquiry();
    uint8_t eat[8] = {0, 8, 0x02, 0x58, 0, 0, 0, 0};
    ASSERT_TRUE(egret.SetInquiryData(b.bytes.data(), eat));
    ASSERT_TRUE(egret.SetInquiryData(b.bytes.data()));
    EXPECT_EQ(0, b.bytes[Inq::ImageType] & Inq::ImageType51JpegGray);
    EXPECT_EQ(0, b.bytes[Inq::ImageType + 1] & Inq::ImageType52JpegColor);
    // The low bits were set next to the JPEG colour bit, so 0x03 shows that just that bit was
    // cleared and not the whole byte.
    EXPECT_EQ(0x03, b.bytes[Inq::ImageType + 1]);
    ZV_InquiryData_UNION stored;
    egret.GetInquiryData(&stored);
    EXPECT_EQ(0, stored.Bytes[Inq::ImageType]);
    ZV_InquiryData_VER2_EAT storedEat;
    egret.GetInquiryDataEAT(&storedEat);
    EXPECT_EQ(0, std::memcmp(storedEat.Bytes, eat, 8));
}

} // namespace
} // namespace zvlld
