// Tests of the model classes' device-parameter derivation: resolution
// snapping per class, the resolution-pair walk of the DynamicRes classes,
// driver halftoning, JPEG transfer, width padding and open-length scans.
#include "ModelTestSupport.h"

#include "device/CHeron.h"
#include "device/CMerlin.h"
#include "device/COsprey.h"
#include "device/CTern.h"
#include "support/tests/ScratchDir.h"
#include "device/CWren.h"
#include "device/ScanRealRawSetting.h"
#include "support/Dbg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace zvlld {
namespace {

using test::InquiryBuilder;
using test::ScanRequest;

// Derives device scan parameters from a client request and a made-up inquiry, and compares them
// with what each model class should choose. Derive does the common work: it builds the scanner,
// passes the request, runs InitializeNewScanParameter and reads the result back. The tables then
// check resolution, mode, width and line count, together with the scale flag and the cut and
// padding counts that describe how the device's image differs from the requested one. Two tests
// read the raw-transfer setting from scratch files instead. kOpen stands for a length not known in
// advance.
constexpr uint32_t kOpen = 0xFFFFFFFF;

// The devices of these tests send no JPEG, so only the resolution decides.
InquiryBuilder RawInquiry()
{
    InquiryBuilder b = test::TypicalInquiry();
    b.u8(Inq::ImageType, 0).u8(Inq::ImageType + 1, 0x03);
    return b;
}

// The scanner is kept beside the result because the tests go on to ask it for the scale flag, the
// cut pixels, the line counts and the last status.
struct Derived {
    bool ok;
    SCANPARAMETER_VER200 d;
    std::unique_ptr<CScanner> scanner;
};

// The order matters: the request has to be set before InitializeNewScanParameter derives from it,
// and the result is read afterwards. It is read after a failure too, so d means something only
// when ok is true.
Derived Derive(CScanner::Factory factory, const InquiryBuilder &inquiry, const SCANPARAMETER_VER200 &request,
               const ZV_InquiryData_VER2_EAT &eat = {})
{
    Derived r{false, {}, test::MakeScanner(factory, inquiry, eat)};
    r.scanner->SetAPScanParameter(&request);
    r.ok = r.scanner->InitializeNewScanParameter();
    r.scanner->GetNewScanParameter(&r.d);
    return r;
}

// One request and the device resolution expected for it. scaled is the expected answer of
// IsScaleRequired, which can be true even where one axis already matches the request.
struct SnapCase {
    const char *model;
    CScanner::Factory factory;
    uint16_t request;
    uint16_t x;
    uint16_t y;
    bool scaled;
};

class ResolutionSnapping : public testing::TestWithParam<SnapCase> {};

TEST_P(ResolutionSnapping, ScansAtTheModelsResolution)
{
    const SnapCase &c = GetParam();
    Derived r = Derive(c.factory, RawInquiry(), ScanRequest(2, 8, c.request));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(c.x, test::V(r.d.XRes));
    EXPECT_EQ(c.y, test::V(r.d.YRes));
    EXPECT_EQ(c.scaled, r.scanner->IsScaleRequired());
    // Without scaling only the resolution is compared; the size checks apply where the device
    // image has to differ from the requested one.
    if (c.scaled) {
        // The device width follows the device resolution (boundary 8).
        uint32_t exact = c.x * 2400u / 300;
        // The request is 2400 wide in 1/300 inch. At a device resolution of 200 that is 200 * 2400
        // / 300 = 1600 pixels, already a multiple of 8.
        EXPECT_EQ((exact + 7) / 8 * 8, test::V(r.d.PixelNum));
        // In 8-bit gray a pixel is one byte, so both numbers agree.
        EXPECT_EQ(test::V(r.d.PixelNum), test::V(r.d.BytesPerLine));
        // The lines follow the Y resolution, which may differ from X: at 300 x 200 the height of
        // 3300 gives 2200 lines.
        EXPECT_EQ(c.y * 3300u / 300, test::V(r.d.LineNum));
    }
}

// Most rows go to the next resolution the class supports, so Wren scans 250 at 300, and a request
// above the highest is scanned at the highest and scaled down. Finch asks for scaling at 200
// although the device scans at 200 too. Wren_DPI300with300X200 scans 300 at 300 x 200, so only Y
// needs scaling. Heron keeps 250 as it is.
const SnapCase kSnapCases[] = {
    {"Wren", CWren::Create, 100, 200, 200, true},
    {"Wren", CWren::Create, 200, 200, 200, false},
    {"Wren", CWren::Create, 250, 300, 300, true},
    {"Wren", CWren::Create, 300, 300, 300, false},
    {"Wren", CWren::Create, 400, 600, 600, true},
    {"Wren", CWren::Create, 600, 600, 600, false},
    {"Wren", CWren::Create, 1200, 600, 600, true},
    {"Linnet", CLinnet::Create, 250, 300, 300, true},
    {"Siskin", CSiskin::Create, 150, 200, 200, true},
    {"Osprey", COsprey::Create, 300, 300, 300, false},
    {"Osprey", COsprey::Create, 500, 600, 600, true},
    {"Finch", CFinch::Create, 150, 200, 200, true},
    {"Finch", CFinch::Create, 200, 200, 200, true},
    {"Finch", CFinch::Create, 250, 300, 300, true},
    {"Finch", CFinch::Create, 600, 600, 600, false},
    {"Finch", CFinch::Create, 1200, 600, 600, true},
    {"Wren_DPI200with300X200", CWren_DPI200with300X200::Create, 150, 300, 200, true},
    {"Wren_DPI200with300X200", CWren_DPI200with300X200::Create, 200, 300, 200, true},
    {"Wren_DPI200with300X200", CWren_DPI200with300X200::Create, 250, 300, 300, true},
    {"Wren_DPI200with300X200", CWren_DPI200with300X200::Create, 400, 600, 600, true},
    {"Wren_DPI200with300X200", CWren_DPI200with300X200::Create, 800, 1200, 1200, true},
    {"Wren_DPI200with300X200", CWren_DPI200with300X200::Create, 1200, 1200, 1200, false},
    {"Curlew", CCurlew::Create, 200, 300, 200, true},
    {"Grebe", CGrebe::Create, 150, 300, 200, true},
    {"Robin", CRobin::Create, 100, 300, 200, true},
    {"Robin", CRobin::Create, 600, 600, 600, false},
    {"Wren_DPI200with300X300", CWren_DPI200with300X300::Create, 150, 300, 300, true},
    {"Wren_DPI200with300X300", CWren_DPI200with300X300::Create, 200, 300, 300, true},
    {"Wren_DPI200with300X300", CWren_DPI200with300X300::Create, 300, 300, 300, false},
    {"Wren_DPI200with300X300", CWren_DPI200with300X300::Create, 450, 600, 600, true},
    {"Wren_DPI200with300X300", CWren_DPI200with300X300::Create, 800, 1200, 1200, true},
    {"Wren_DPI200with300X300", CWren_DPI200with300X300::Create, 1200, 1200, 1200, false},
    {"Grebe_DPI200with300X300", CGrebe_DPI200with300X300::Create, 200, 300, 300, true},
    {"Merlin", CMerlin::Create, 250, 300, 300, true},
    {"Wren_DPI300with300X200", CWren_DPI300with300X200::Create, 200, 300, 200, true},
    {"Wren_DPI300with300X200", CWren_DPI300with300X200::Create, 300, 300, 200, true},
    {"Wren_DPI300with300X200", CWren_DPI300with300X200::Create, 400, 600, 600, true},
    {"Wren_DPI300with300X200", CWren_DPI300with300X200::Create, 600, 600, 600, false},
    {"Wren_DPI300with300X200", CWren_DPI300with300X200::Create, 1200, 1200, 1200, false},
    {"Osprey_DPI300with200X200", COsprey_DPI300with200X200::Create, 150, 200, 200, true},
    {"Osprey_DPI300with200X200", COsprey_DPI300with200X200::Create, 200, 200, 200, false},
    {"Osprey_DPI300with200X200", COsprey_DPI300with200X200::Create, 300, 200, 200, true},
    {"Osprey_DPI300with200X200", COsprey_DPI300with200X200::Create, 400, 600, 600, true},
    {"Osprey_DPI300with200X200", COsprey_DPI300with200X200::Create, 1200, 600, 600, true},
    {"Tern", CTern::Create, 200, 300, 300, true},
    {"Tern", CTern::Create, 300, 300, 300, false},
    {"Tern", CTern::Create, 400, 600, 600, true},
    {"Egret", CEgret::Create, 1200, 600, 600, true},
    {"Heron", CHeron::Create, 250, 250, 250, false},
    {"Kestrel", CKestrel::Create, 1200, 1200, 1200, false},
    // A DynamicRes device without a resolution-pair table snaps as
    // Wren_DPI200with300X200.
    {"Wren_DynamicRes", CWren_DynamicRes::Create, 150, 300, 200, true},
    {"Grebe_DynamicRes", CGrebe_DynamicRes::Create, 400, 600, 600, true},
};

INSTANTIATE_TEST_SUITE_P(PerModelClass, ResolutionSnapping, testing::ValuesIn(kSnapCases),
                         [](const testing::TestParamInfo<SnapCase> &info) {
                             // Test names may hold only letters, digits and underscores, and must
                             // be unique; the index keeps them apart even if two rows share a
                             // model and a request.
                             return std::string(info.param.model) + "_" + std::to_string(info.param.request) + "_" +
                                    std::to_string(info.index);
                         });

// ---- the resolution-pair walk ----

struct PairCase {
    const char *what;
    // An initializer_list only refers to its pairs, so a case must not outlive the array it was
    // built in.
    std::initializer_list<std::pair<uint16_t, uint16_t>> table;
    // The device's lowest and highest resolution, written into the inquiry beside the table.
    uint16_t min;
    uint16_t max;
    uint16_t reqX;
    uint16_t reqY;
    bool ok;
    // Expected device resolution; where ok is false these two are left at 0 and not compared.
    uint16_t x;
    uint16_t y;
    bool scaled;
};

TEST(ResolutionPairWalk, ChoosesFromTheDeviceTable)
{
    // A pair has to reach the request on both axes: 400 x 400 passes over 300 and takes 600, while
    // 250 x 300 fails on a table holding only 300 x 200. If the table ends below the request, the
    // last pair is used. A pair above the maximum is cut to it, so 400 with 300 and 1200 in the
    // table and a maximum of 600 scans at 600. Pairs below the minimum do not count, and if none
    // is left the request fails.
    const PairCase cases[] = {
        {"exact pair", {{300, 300}, {600, 600}}, 50, 600, 600, 600, true, 600, 600, false},
        {"next pair above", {{300, 300}, {600, 600}}, 50, 600, 400, 400, true, 600, 600, true},
        {"first pair above", {{150, 150}, {300, 300}, {600, 600}}, 50, 600, 100, 100, true, 150, 150, true},
        {"same X other Y", {{300, 300}, {600, 600}}, 50, 600, 300, 200, true, 300, 300, true},
        {"same X later pair wins", {{300, 600}, {300, 300}}, 50, 600, 300, 300, true, 300, 300, false},
        {"table ends below", {{150, 150}, {300, 300}}, 50, 1200, 600, 600, true, 300, 300, true},
        {"pair below minimum skipped", {{100, 100}, {300, 300}}, 150, 600, 100, 100, true, 300, 300, true},
        {"pair above maximum", {{300, 300}, {1200, 1200}}, 50, 600, 400, 400, true, 600, 600, true},
        {"every pair below minimum", {{100, 100}, {150, 150}}, 200, 600, 300, 300, false, 0, 0, false},
        {"no pair with enough Y", {{300, 200}}, 50, 600, 250, 300, false, 0, 0, false},
    };
    for (const PairCase &c : cases) {
        SCOPED_TRACE(c.what);
        InquiryBuilder b = RawInquiry();
        // The offset field has to name the same place as the table written by pairs, here byte
        // 600.
        b.be16(Inq::MinimumRes, c.min)
            .be16(Inq::ADFMotorRes, c.max)
            .be16(Inq::ADFResPairsOffset, 600)
            .pairs(600, c.table);
        SCANPARAMETER_VER200 s = ScanRequest(2, 8, c.reqX);
        // ScanRequest takes one resolution for both axes, so a different Y is set afterwards.
        s.YRes = c.reqY;
        Derived r = Derive(CWren_DynamicRes::Create, b, s);
        ASSERT_EQ(c.ok, r.ok);
        if (!c.ok) {
            // A request without a usable pair is reported as a parameter error; no resolution is
            // compared then.
            EXPECT_EQ(-UVAR_PARAMETER_CHECK_ERROR, r.scanner->GetLastStatus());
            continue;
        }
        EXPECT_EQ(c.x, test::V(r.d.XRes));
        EXPECT_EQ(c.y, test::V(r.d.YRes));
        EXPECT_EQ(c.scaled, r.scanner->IsScaleRequired());
    }
}

TEST(ResolutionPairWalk, FlatbedUsesTheExtendedTableOffsetAndFlatbedMaximum)
{
    InquiryBuilder b = RawInquiry();
    // The feeder maximum of 300 is there as a trap: if it were applied to the flatbed, the scan
    // could not come out at 1200.
    b.be16(Inq::FlatbedMotorRes, 1200).be16(Inq::ADFMotorRes, 300).pairs(700, {{600, 600}, {1200, 1200}});
    ZV_InquiryData_VER2_EAT eat{};
    // Only the offset is in the extended record; the pairs themselves are in the main inquiry at
    // byte 700.
    writeBE16(eat.Bytes + Eat::FlatbedResPairsOffset, 700);
    // The last argument of ScanRequest, 0, selects the flatbed; 1 is the feeder.
    Derived r = Derive(CWren_DynamicRes::Create, b, ScanRequest(2, 8, 1200, 2400, 3300, 0), eat);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(1200, test::V(r.d.XRes));
    EXPECT_FALSE(r.scanner->IsScaleRequired());
}

TEST(ResolutionPairWalk, TableOutsideTheReceivedBytesCountsAsAbsent)
{
    struct Case {
        const char *what;
        uint16_t announced;
        uint16_t offset;
        uint8_t count;
    };
    // The first table has its bytes in the buffer but lies beyond the length the device announced.
    // The last starts inside the record, but a count byte at 1150 and ten pairs of four bytes
    // would run to byte 1191.
    const Case cases[] = {
        {"offset past announced length", 400, 500, 2},
        {"offset past the stored record", kInquiryDataSize, 1200, 1},
        {"pairs run past the record", kInquiryDataSize, 1150, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InquiryBuilder b = RawInquiry();
        b.be16(Inq::Length, c.announced).be16(Inq::ADFResPairsOffset, c.offset);
        // An offset past the record has no place in the buffer to write to, so that case leaves
        // the bytes alone.
        if (c.offset < kInquiryDataSize) {
            // A believable count followed by values of 600 makes a wrongly accepted table visible:
            // its pairs would be 600 x 600, not the 300 x 200 expected below.
            b.u8(c.offset, c.count);
            for (std::size_t p = c.offset + 1; p < kInquiryDataSize; p += 2)
                writeBE16(b.bytes.data() + p, 600);
        }
        Derived r = Derive(CWren_DynamicRes::Create, b, ScanRequest(2, 8, 150));
        ASSERT_TRUE(r.ok);
        // the fixed rule of Wren_DPI200with300X200
        EXPECT_EQ(300, test::V(r.d.XRes));
        // A table that cannot be used is no error: 150 falls back to the fixed rule, with its
        // uneven 300 x 200.
        EXPECT_EQ(200, test::V(r.d.YRes));
    }
}

// ---- mode changes ----

TEST(ModelModes, JpegTransferAndDriverHalftoning)
{
    struct Case {
        const char *what;
        CScanner::Factory factory;
        bool deviceJpeg;
        uint32_t mode;
        uint8_t bits;
        uint32_t deviceMode;
        uint8_t deviceBits;
        uint16_t compression;
    };
    // With JPEG the device mode keeps the client mode in its low bits and adds high bits that
    // depend on the class and on colour or gray; compression becomes 132. Lineart stays raw even
    // on a JPEG device. Halftone, mode 1, is scanned as 8-bit gray on Finch and Linnet, so on a
    // JPEG device it is transferred like gray. Finch passes error diffusion, mode 5, on unchanged.
    const Case cases[] = {
        {"wren colour", CWren_DPI200with300X300::Create, true, 4, 24, 0x4000004, 24, 132},
        {"wren gray", CWren_DPI200with300X300::Create, true, 2, 8, 0x6000002, 8, 132},
        {"wren lineart", CWren_DPI200with300X300::Create, true, 0, 1, 0, 1, 0},
        {"wren colour, device without jpeg", CWren_DPI200with300X300::Create, false, 4, 24, 4, 24, 0},
        {"grebe colour", CGrebe::Create, true, 4, 24, 0x5000004, 24, 132},
        {"grebe dynamic colour", CGrebe_DynamicRes::Create, true, 4, 24, 0x5000004, 24, 132},
        {"merlin colour", CMerlin::Create, true, 4, 24, 0x4000004, 24, 132},
        {"curlew colour (no jpeg feature)", CCurlew::Create, true, 4, 24, 4, 24, 0},
        {"tern colour", CTern::Create, true, 4, 24, 4, 24, 0},
        {"heron colour", CHeron::Create, true, 4, 24, 4, 24, 0},
        {"finch halftone", CFinch::Create, false, 1, 1, 2, 8, 0},
        {"finch error diffusion", CFinch::Create, false, 5, 1, 5, 1, 0},
        {"linnet halftone", CLinnet::Create, true, 1, 1, 0x6000002, 8, 132},
    };
    // The setting is read from a file on the machine running the test. Raw transfers would change
    // the modes and compression expected here, so the test is skipped rather than failed.
    if (ScanRealRawRequested())
        GTEST_SKIP() << "this machine's driver debug file asks for raw transfers";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InquiryBuilder b = c.deviceJpeg ? test::TypicalInquiry() : RawInquiry();
        SCANPARAMETER_VER200 s = ScanRequest(c.mode, c.bits, 300);
        // Not zero, so that the clearing checked at the end of the loop can be seen.
        s.DitherIndex = 3;
        Derived r = Derive(c.factory, b, s);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(c.deviceMode, test::V(r.d.ScanMode));
        EXPECT_EQ(c.deviceBits, test::V(r.d.BitsPerPixel));
        EXPECT_EQ(c.compression, test::V(r.d.Compression));
        // The line length is that of the raw pixels, also with JPEG: 2400 pixels of 24 bits take
        // 7200 bytes.
        EXPECT_EQ(test::V(r.d.PixelNum) * c.deviceBits / 8, test::V(r.d.BytesPerLine));
        // The device delivers gray here and the halftoning is left to the driver, so the device
        // must not be given a dither pattern.
        if (c.mode == 1 && c.deviceBits == 8) {
            EXPECT_EQ(0, test::V(r.d.DitherIndex));
        }
    }
}

TEST(ScanRealRawSetting, ReadsTheLastKeyLine)
{
    struct Case {
        const char *content;
        bool expected;
    };
    // Any number but 0 switches the setting on, and the last line with the key decides. The key
    // has to match as a whole word, so LLDScanRealRawX does not count, and a key without a value
    // leaves the setting off.
    const Case cases[] = {
        {"LLDScanRealRaw 1\n", true},
        {"DebugLevel 3\nLLDScanRealRaw 7\n", true},
        {"LLDScanRealRaw 0\n", false},
        {"LLDScanRealRaw 1\nLLDScanRealRaw 0\n", false},
        {"LLDScanRealRawX 1\n", false},
        {"LLDScanRealRaw\n", false},
        {"", false},
    };
    const zvtest::ScratchDir scratch("model_realraw");
    ASSERT_FALSE(scratch.path().empty());
    const std::string path = scratch.path() + "/settings";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        // The stream is a temporary, closed at the end of this statement, so the content is in the
        // file before it is read. Truncating removes the lines of the case before.
        std::ofstream(path, std::ios::trunc) << c.content;
        EXPECT_EQ(c.expected, ReadScanRealRawSetting(path));
    }
    std::remove(path.c_str());
    // A file that does not exist reads as off, like an empty one.
    EXPECT_FALSE(ReadScanRealRawSetting(path));
}

// A debug file read whole that holds no line of a key the driver reads
// (junk, a file of another kind) sets nothing: the driver's log names it
// once, however many scans read it; a file with such a line is not named.
TEST(ScanRealRawSetting, AFileOfNoKeyIsNamedOnce)
{
    const zvtest::ScratchDir scratch("model_realraw_log");
    ASSERT_FALSE(scratch.path().empty());
    const char *folder = scratch.path().c_str();
    // Turns logging on, with the log going to the scratch folder, so the message can be counted
    // without touching a log of the machine.
    zvlld::SetDbgInf(1, folder);
    std::string junk;
    for (int i = 0; i < 400; ++i)
        junk += static_cast<char>((i * 53 + 7) % 256);
    const std::string conf = std::string(folder) + "/junk.conf", keyed = std::string(folder) + "/keyed.conf";
    std::ofstream(conf, std::ios::binary) << junk;
    // This key is one the driver reads, though not the one asked for: the setting stays off, yet
    // the file must not be reported.
    std::ofstream(keyed) << "BufferedLog 0\n";
    for (int k = 0; k < 3; ++k) {
        EXPECT_FALSE(ReadScanRealRawSetting(conf));
        EXPECT_FALSE(ReadScanRealRawSetting(keyed));
    }
    // Logging is switched off before the log file is opened and read.
    zvlld::SetDbgInf(0, nullptr);
    std::ifstream in(std::string(folder) + "/ZVDrv.txt");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string named = "Debug file holds no line of a key the driver reads. Path=";
    size_t junkNamed = 0, keyedNamed = 0;
    // Looks at each place where the message occurs; starting again at at + 1 keeps the search from
    // finding the same place twice.
    for (size_t at = log.find(named); at != std::string::npos; at = log.find(named, at + 1)) {
        // The path follows the message directly, so comparing at that place tells which of the two
        // files was named.
        junkNamed += log.compare(at + named.size(), conf.size(), conf) == 0 ? 1 : 0;
        keyedNamed += log.compare(at + named.size(), keyed.size(), keyed) == 0 ? 1 : 0;
    }
    EXPECT_EQ(1u, junkNamed) << log;
    EXPECT_EQ(0u, keyedNamed) << log;
}

// ---- device width ----

struct WidthCase {
    const char *what;
    CScanner::Factory factory;
    uint16_t res;
    // In 1/300 inch whatever the resolution, so 1000 means 1000 pixels at 300.
    uint32_t width; // 1/300 inch
    uint8_t boundary;
    // Paper source: 1 for the feeder, 0 for the flatbed.
    uint16_t method;
    uint32_t pixels;
    // Pixels to be cut from either side of the device line to get back to the exact width.
    // Widening 1000 to a boundary of 16 gives 1008, so 8 pixels are cut.
    uint32_t cutLeft;
    uint32_t cutRight;
    bool scaled;
};

TEST(ModelWidth, PaddingRoundingAndCutSide)
{
    // The source decides the side: Merlin and Robin pad on the left from the feeder and on the
    // right from the flatbed. Tern and Egret round the width only when the resolution is replaced,
    // and leave the difference to scaling, with nothing to cut: 1005 becomes 1000 on Tern and 1008
    // on Egret. At its own resolution Tern keeps 1005 despite the boundary of 8. A boundary of 0
    // is taken as 1, so 1001 stays.
    const WidthCase cases[] = {
        {"on the boundary", CWren_DPI200with300X300::Create, 300, 1000, 8, 1, 1000, 0, 0, false},
        {"padded on the right", CWren_DPI200with300X300::Create, 300, 1000, 16, 1, 1008, 0, 8, false},
        {"merlin feeder pads left", CMerlin::Create, 300, 1000, 16, 1, 1008, 8, 0, false},
        {"merlin flatbed pads right", CMerlin::Create, 300, 1000, 16, 0, 1008, 0, 8, false},
        {"tern rounds down and scales", CTern::Create, 250, 1005, 8, 1, 1000, 0, 0, true},
        {"egret rounds up", CEgret::Create, 250, 1005, 8, 1, 1008, 0, 0, true},
        {"tern without pixel alignment keeps the width", CTern::Create, 300, 1005, 8, 1, 1005, 0, 0, false},
        {"robin replaced resolution pads left", CRobin::Create, 250, 1005, 8, 1, 1008, 3, 0, true},
        {"robin flatbed", CRobin::Create, 250, 1005, 8, 0, 1008, 0, 3, true},
        {"zero boundary reads as one", CWren_DPI200with300X300::Create, 300, 1001, 0, 1, 1001, 0, 0, false},
    };
    for (const WidthCase &c : cases) {
        SCOPED_TRACE(c.what);
        InquiryBuilder b = RawInquiry();
        // The six bounds get the same value, so the result does not depend on which of them a
        // class looks up.
        b.pixelBounds(c.boundary, c.boundary, c.boundary, c.boundary, c.boundary, c.boundary);
        Derived r = Derive(c.factory, b, ScanRequest(2, 8, c.res, c.width, 3300, c.method));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(c.pixels, test::V(r.d.PixelNum));
        EXPECT_EQ(c.cutLeft, r.scanner->GetCutLeftPixels());
        EXPECT_EQ(c.cutRight, r.scanner->GetCutRightPixels());
        EXPECT_EQ(c.scaled, r.scanner->IsScaleRequired());
    }
}

TEST(ModelOpenLength, KeepsOpenLengthThroughSnappingAndAlignment)
{
    InquiryBuilder b = RawInquiry();
    // A boundary of 8 and a replaced resolution, 250 scanned at 300, bring both line calculations
    // into play. Rounding kOpen up to 8 in 32 bits would wrap it to 0.
    b.lineBounds({8, 8, 8, 8, 8, 8, 8, 8});
    SCANPARAMETER_VER200 s = ScanRequest(2, 8, 250);
    s.LineNum = kOpen;
    s.Length = kOpen;
    Derived r = Derive(CWren_DPI200with300X300::Create, b, s);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(300, test::V(r.d.YRes));
    EXPECT_TRUE(r.scanner->IsScaleRequired());
    // The open mark has to arrive unchanged; scaled or rounded it would be an ordinary, wrong
    // length.
    EXPECT_EQ(kOpen, test::V(r.d.LineNum));
    EXPECT_EQ(kOpen, test::V(r.d.Length));
    EXPECT_EQ(kOpen, r.scanner->GetDeviceLineCount());
    // With no known end there is nothing to pad to.
    EXPECT_EQ(0u, r.scanner->GetPaddingLineCount());
}

TEST(ModelLines, DeviceLineCountFollowsTheDeviceResolution)
{
    InquiryBuilder b = RawInquiry();
    b.lineBounds({8, 8, 8, 8, 8, 8, 8, 8});
    // 150 dpi asked: scanned at 300 x 200, 11 inches = 2200 lines (a multiple of 8).
    Derived r = Derive(CWren_DPI200with300X200::Create, b, ScanRequest(2, 8, 150, 2400, 3300));
    ASSERT_TRUE(r.ok);
    // The lines follow the device's Y resolution: 3300 * 200 / 300 = 2200.
    EXPECT_EQ(2200u, test::V(r.d.LineNum));
    // The length is in 1/300 inch and so does not change with the resolution.
    EXPECT_EQ(3300u, test::V(r.d.Length));
    // 1001 lines at 300 dpi: padded by 7 to 1008.
    Derived p = Derive(CWren_DPI200with300X300::Create, b, ScanRequest(2, 8, 300, 2400, 1001));
    EXPECT_EQ(1008u, test::V(p.d.LineNum));
    // The padding is reported apart from the line count, so the 1001 lines asked for can be told
    // from the 1008 scanned.
    EXPECT_EQ(7u, p.scanner->GetPaddingLineCount());
}

} // namespace
} // namespace zvlld
