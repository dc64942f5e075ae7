// Tests of the image and background stage lists per scan mode.
//
// A test model lets each case fix the device scan parameters, the cuts and
// the scaling need directly, so the lists are checked against the client
// request they must bridge to; the model classes' own derivations are
// covered end to end at the bottom.
#include "ModelTestSupport.h"

#include "device/CWren.h"

#include <gtest/gtest.h>

#include <vector>

namespace zvlld {
namespace {

using test::InquiryBuilder;
using test::ScanRequest;

// Stands for an open length, in both the line count and the length of a request.
constexpr uint32_t kOpen = 0xFFFFFFFF;

// A model whose device parameters are whatever the test sets.
class FixedDeviceScanner : public CScanner {
public:
    explicit FixedDeviceScanner(const uint32_t *features) : CScanner(features) {}

    SCANPARAMETER_VER200 device{};
    uint32_t cutLeft = 0;
    uint32_t cutRight = 0;
    bool scale = false;
    // Chooses between the two scale stages for gray and colour: 19 when set, 20 when clear.
    bool quality = true;
    // 0 means that the line count is taken from device.LineNum.
    uint32_t deviceLines = 0;
    // Lines that device.LineNum includes but the scale stage must not count: 3304 lines with 4 of
    // padding scale as 3300.
    uint32_t paddingLines = 0;

    // Runs within each transform and reads the members at that moment, so a test has to set them
    // before it calls Run.
    bool InitializeNewScanParameter() override
    {
        CopyClientParameters();
        NewScanParameter = device;
        CutLeftPixels = cutLeft;
        CutRightPixels = cutRight;
        ScaleRequired = scale ? 1 : 0;
        QualityMode = quality ? 1 : 0;
        DeviceLineCount = deviceLines != 0 ? deviceLines : device.LineNum;
        PaddingLineCount = paddingLines;
        return true;
    }
};

// Index 0 and 1 are the front and rear image lists, 2 and 3 the background lists. The ids are
// copied out, so the result stays valid after a later transform, and an empty list gives an empty
// vector without touching the pointer.
std::vector<uint32_t> Ids(CScanner &scanner, uint32_t index)
{
    uint32_t count = 0;
    CImageProcess_InitializeParameter *list = nullptr;
    scanner.GetImageProcessVariable(index, &count, &list);
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < count; ++i)
        ids.push_back(list[i].StageId);
    return ids;
}

// The cast checks nothing: the caller must name the record type that belongs to the stage id at
// this position. Tests with several stages therefore compare the ids first.
template <typename Record>
const Record &StageRecord(CScanner &scanner, uint32_t index, uint32_t position)
{
    uint32_t count = 0;
    CImageProcess_InitializeParameter *list = nullptr;
    scanner.GetImageProcessVariable(index, &count, &list);
    EXPECT_LT(position, count);
    return *static_cast<const Record *>(list[position].Parameter);
}

// The lists need the scanner item only for its YCC weights (covered with
// items in ScannerItemTest.cpp); here the item is null.
struct Fixture {
    // Must stay declared before scanner, since members are initialised in declaration order and
    // scanner is taken from owner.get().
    std::unique_ptr<FixedDeviceScanner> owner;
    FixedDeviceScanner *scanner = nullptr;

    Fixture(const InquiryBuilder &inquiry, const uint32_t *features)
        : owner(std::make_unique<FixedDeviceScanner>(features)), scanner(owner.get())
    {
        uint8_t eat[8] = {};
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(scanner->SetInquiryData(inquiry.bytes.data(), eat));
    }
    // Device record, cuts and scaling must be in place before this call. A failed ASSERT leaves
    // only Run, so the checks after it in the test still execute.
    void Run(const SCANPARAMETER_VER200 &client)
    {
        scanner->SetAPScanParameter(&client);
        ASSERT_TRUE(scanner->TransformScanParameter(nullptr));
    }
};

// Each feature list ends with a 0 entry, as the scanner receives no length.
const uint32_t kNoFeatures[] = {0};
const uint32_t kDriverHalftone[] = {DF_DRIVER_HALFTONE, 0};
const uint32_t kJpegTransfer[] = {DF_JPEG_TRANSFER, 0};
const uint32_t kDeviceWidthBackground[] = {DF_BACKGROUND_DEVICE_WIDTH, 0};

// What the device delivers, what the client asked for, and the stage ids
// of the list under test (the same for front and rear).
struct StageCase {
    const char *what;
    const uint32_t *features;
    uint32_t deviceMode;
    uint8_t deviceBits;
    uint32_t clientMode;
    uint8_t clientBits;
    // Matters for the YCC client modes, where it decides between the YCC stage 17 and gray stage
    // 6.
    uint16_t clientCompression;
    // Stage ids in the order in which the stages are applied.
    std::vector<uint32_t> stages;
};

TEST(ImageStageList, ModeConversionsPerScanMode)
{
    // The 1-bit results are made from 8-bit gray, so a colour device needs stage 6 before 13, 14
    // or 15, while a gray device starts directly with the second one. In the same way YCC lines
    // are first unpacked to colour by 29 and then reduced by 6.
    const StageCase cases[] = {
        {"colour as asked", kNoFeatures, 4, 24, 4, 24, 0, {}},
        {"colour to gray 8", kNoFeatures, 4, 24, 2, 8, 0, {6}},
        {"colour to gray 16", kNoFeatures, 4, 24, 2, 16, 0, {5}},
        {"colour to lineart", kNoFeatures, 4, 24, 0, 1, 0, {6, 13}},
        {"colour to halftone (driver patterns)", kDriverHalftone, 4, 24, 1, 1, 0, {6, 14}},
        {"colour to device ycc", kNoFeatures, 4, 24, 0x1000004, 12, 0x0102, {17}},
        {"colour to ycc of another coding", kNoFeatures, 4, 24, 0x1000004, 12, 0, {6}},
        {"gray to lineart", kNoFeatures, 2, 8, 0, 1, 0, {13}},
        {"gray to error diffusion", kNoFeatures, 2, 8, 5, 1, 0, {15}},
        {"colour to error diffusion", kNoFeatures, 4, 24, 5, 1, 0, {6, 15}},
        {"gray 8 to gray 16 has no stage", kNoFeatures, 2, 8, 2, 16, 0, {}},
        {"ycc 4:2:2 to colour", kNoFeatures, 0x1000004, 16, 4, 24, 0, {29}},
        {"ycc 4:2:2 to gray", kNoFeatures, 0x1000004, 16, 2, 8, 0, {29, 6}},
        {"jpeg colour decoded by the driver", kJpegTransfer, 0x4000004, 24, 4, 24, 0, {}},
        {"jpeg gray decoded by the driver", kJpegTransfer, 0x6000002, 8, 2, 8, 0, {}},
        {"lineart as asked", kNoFeatures, 0, 1, 0, 1, 0, {}},
    };
    for (const StageCase &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(test::TypicalInquiry(), c.features);
        SCANPARAMETER_VER200 client = ScanRequest(c.clientMode, c.clientBits, 300);
        client.Compression = c.clientCompression;
        // The halftone row needs an index that the driver's patterns cover; with 6, for instance,
        // stage 14 would be missing.
        client.DitherIndex = 3;
        client.ColorFilter = 2;
        f.scanner->device = ScanRequest(c.deviceMode, c.deviceBits, 300);
        f.Run(client);
        EXPECT_EQ(c.stages, Ids(*f.scanner, 0));
        EXPECT_EQ(c.stages, Ids(*f.scanner, 1));
    }
}

TEST(ImageStageList, ParameterRecordsOfTheConversions)
{
    Fixture f(test::TypicalInquiry(), kDriverHalftone);
    SCANPARAMETER_VER200 client = ScanRequest(1, 1, 300);
    client.DitherIndex = 3;
    client.ColorFilter = 2;
    f.scanner->device = ScanRequest(4, 24, 300);
    f.Run(client);
    // The extra parentheses keep the comma inside the braces from splitting the macro argument.
    // The check also guards the casts below, which rely on these two stages being at positions 0
    // and 1.
    ASSERT_EQ((std::vector<uint32_t>{6, 14}), Ids(*f.scanner, 0));
    const auto &gray = StageRecord<CImageProcess_Parameter_ColorToGray>(*f.scanner, 0, 0);
    EXPECT_EQ(2400u, gray.Pixel);
    // The three gray weights add up to 1, so full white stays full white. They are a different set
    // from the YCC weights 0.299, 0.587 and 0.114.
    EXPECT_DOUBLE_EQ(0.212671, gray.CofficientR);
    EXPECT_DOUBLE_EQ(0.71516, gray.CofficientG);
    EXPECT_DOUBLE_EQ(0.072169, gray.CofficientB);
    // The client's filter value is handed on unchanged, unlike the dither index below.
    EXPECT_EQ(2, gray.ColorFilter);
    const auto &halftone = StageRecord<CImageProcess_Parameter_G8ToHalftone>(*f.scanner, 0, 1);
    EXPECT_EQ(2400u, halftone.Pixel);
    EXPECT_EQ(0, halftone.blCustomHalftoneTable);
    // The client counts patterns from 1 and the table from 0, so DitherIndex 3 becomes 2.
    EXPECT_EQ(2, halftone.bTableIndex);

    Fixture l(test::TypicalInquiry(), kNoFeatures);
    l.scanner->device = ScanRequest(2, 8, 300);
    l.Run(ScanRequest(0, 1, 300));
    EXPECT_EQ(128, (StageRecord<CImageProcess_Parameter_G8ToLineart>(*l.scanner, 0, 0).bThreshold));
}

TEST(ImageStageList, HalftoneFromTheDevicesPatternList)
{
    struct Case {
        const char *what;
        const uint32_t *features;
        // Whether the inquiry data carries a pattern list, here with the entries 5 and 20.
        bool list;
        // Counted from 1, both for the driver's patterns and for positions in the device's list.
        uint8_t dither;
        bool stage;
        // With driver patterns this is the dither index less 1. With a device list it is the entry
        // itself, so position 1 gives 5, but the entry 20 at position 2 is too large and gives 0.
        // It has no meaning when stage is false.
        uint8_t index;
    };
    const Case cases[] = {
        {"driver patterns, index 3", kDriverHalftone, false, 3, true, 2},
        {"driver patterns, index 5", kDriverHalftone, false, 5, true, 4},
        {"driver patterns, index 6", kDriverHalftone, false, 6, false, 0},
        {"device list position 1", kNoFeatures, true, 1, true, 5},
        {"device list entry 16 or more", kNoFeatures, true, 2, true, 0},
        {"device list too short", kNoFeatures, true, 3, false, 0},
        {"no device list", kNoFeatures, false, 1, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InquiryBuilder b = test::TypicalInquiry();
        if (c.list)
            b.list(Inq::HalftoneListOffset, 600, {5, 20});
        Fixture f(b, c.features);
        SCANPARAMETER_VER200 client = ScanRequest(1, 1, 300);
        client.DitherIndex = c.dither;
        f.scanner->device = ScanRequest(2, 8, 300);
        f.Run(client);
        // An index that finds no pattern does not fail the transform, which Run has already
        // checked; the conversion is simply left out. The loop must go on here, as there is no
        // record to read.
        if (!c.stage) {
            EXPECT_TRUE(Ids(*f.scanner, 0).empty());
            continue;
        }
        ASSERT_EQ((std::vector<uint32_t>{14}), Ids(*f.scanner, 0));
        EXPECT_EQ(c.index, (StageRecord<CImageProcess_Parameter_G8ToHalftone>(*f.scanner, 0, 0).bTableIndex));
    }
}

TEST(ImageStageList, HalftoneListOutsideTheReceivedBytesOffersNothing)
{
    InquiryBuilder b = test::TypicalInquiry();
    b.be16(Inq::HalftoneListOffset, 1155).u8(1155, 5);
    Fixture f(b, kNoFeatures);
    SCANPARAMETER_VER200 client = ScanRequest(1, 1, 300);
    // Index 1 would be met by a list with a single usable entry, so the empty result shows that
    // nothing at all was taken from this list.
    client.DitherIndex = 1;
    f.scanner->device = ScanRequest(2, 8, 300);
    f.Run(client);
    EXPECT_TRUE(Ids(*f.scanner, 0).empty());
}

TEST(ImageStageList, CutScaleAndWidthInOrder)
{
    // A 1-bit device scan of 1608 pixels with 8 extra on the right, scaled
    // to 1200 pixels, into client lines of 152 bytes.
    Fixture f(test::TypicalInquiry(), kNoFeatures);
    // Width and length are in units of 1/300 inch: 1600 units at 225 dpi are 1200 pixels, and 3300
    // units are 2475 lines.
    SCANPARAMETER_VER200 client = ScanRequest(0, 1, 225, 1600, 3300);
    // 1200 pixels of 1 bit fill 150 bytes, so asking for 152 is what brings in the width stage.
    client.BytesPerLine = 152;
    SCANPARAMETER_VER200 device = ScanRequest(0, 1, 300, 1608, 3300);
    // 3300 image lines plus the 4 padding lines set below.
    device.LineNum = 3304;
    f.scanner->device = device;
    f.scanner->cutRight = 8;
    f.scanner->scale = true;
    f.scanner->paddingLines = 4;
    f.Run(client);
    // Each stage works on what the one before it leaves: the cut takes 1608 pixels to 1600, the
    // scale takes 1600 to 1200, and only then is the line widened from 150 to 152 bytes.
    ASSERT_EQ((std::vector<uint32_t>{22, 20, 35}), Ids(*f.scanner, 0));
    const auto &cut = StageRecord<CImageProcess_Parameter_CutImage>(*f.scanner, 0, 0);
    // At 1 bit the cut is counted in bytes, so 1608 pixels become 201 and the 8 surplus pixels
    // become 1.
    EXPECT_EQ(201u, cut.Pixel);
    EXPECT_EQ(0u, cut.dwCutLeft);
    EXPECT_EQ(1u, cut.dwCutRight);
    EXPECT_EQ(0u, cut.dwCutTop);
    EXPECT_EQ(0, cut.blColor);
    const auto &scale = StageRecord<CImageProcess_Parameter_Scale>(*f.scanner, 0, 1);
    EXPECT_EQ(1600u, scale.dwSrcWidth);
    EXPECT_EQ(1200u, scale.dwDestWidth);
    // The padding lines are left out: 3304 - 4 = 3300, and 3300 * 225 / 300 = 2475.
    EXPECT_EQ(3300u, scale.dwSrcLength);
    EXPECT_EQ(2475u, scale.dwDestLength);
    EXPECT_EQ(1u, scale.dwBitsPerPixel);
    EXPECT_EQ(0, scale.blUseYRateFraction);
    const auto &width = StageRecord<CImageProcess_Parameter_ModifyWidth>(*f.scanner, 0, 2);
    EXPECT_EQ(150u, width.dwSrcBytesPerLine);
    EXPECT_EQ(152u, width.dwDstBytesPerLine);
    EXPECT_EQ(0, width.bPaddingValue);
}

TEST(ImageStageList, ScaleStageByModeAndQuality)
{
    struct Case {
        uint32_t mode;
        uint8_t bits;
        bool quality;
        // Stage 19 is expected only for gray and colour with quality on; 1-bit lines get 20 even
        // then.
        uint32_t stage;
    };
    const Case cases[] = {
        {2, 8, true, 19}, {4, 24, true, 19}, {0, 1, true, 20},  {1, 1, true, 20},
        {3, 1, true, 20}, {5, 1, true, 20},  {2, 8, false, 20}, {4, 24, false, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.quality);
        Fixture f(test::TypicalInquiry(), kNoFeatures);
        f.scanner->device = ScanRequest(c.mode, c.bits, 300);
        f.scanner->scale = true;
        f.scanner->quality = c.quality;
        // The client asks for the same mode at 250 dpi, so scaling is the only difference left to
        // bridge and the list holds a single stage.
        f.Run(ScanRequest(c.mode, c.bits, 250));
        EXPECT_EQ((std::vector<uint32_t>{c.stage}), Ids(*f.scanner, 0));
        EXPECT_EQ(c.bits, (StageRecord<CImageProcess_Parameter_Scale>(*f.scanner, 0, 0).dwBitsPerPixel));
    }
}

TEST(ImageStageList, ScaleOfADriverHalftonedScanWorksOnDeviceGray)
{
    // Scaling comes before the conversion, so it sees 8-bit device lines.
    Fixture f(test::TypicalInquiry(), kDriverHalftone);
    f.scanner->device = ScanRequest(2, 8, 300);
    f.scanner->scale = true;
    SCANPARAMETER_VER200 client = ScanRequest(1, 1, 250);
    client.DitherIndex = 1;
    f.Run(client);
    // Stage 19 and not 20 shows that the scale stage is chosen by the device's 8-bit lines; going
    // by the client's 1-bit mode would give 20.
    ASSERT_EQ((std::vector<uint32_t>{19, 14}), Ids(*f.scanner, 0));
    EXPECT_EQ(8u, (StageRecord<CImageProcess_Parameter_Scale>(*f.scanner, 0, 0).dwBitsPerPixel));
}

TEST(ImageStageList, OpenLengthScaleUsesTheRateFraction)
{
    Fixture f(test::TypicalInquiry(), kNoFeatures);
    SCANPARAMETER_VER200 device = ScanRequest(2, 8, 300);
    // With an open length no line totals can be worked out, so the stage gets the ratio of the
    // resolutions instead.
    device.LineNum = kOpen;
    device.Length = kOpen;
    f.scanner->device = device;
    f.scanner->deviceLines = kOpen;
    f.scanner->scale = true;
    SCANPARAMETER_VER200 client = ScanRequest(2, 8, 250);
    client.LineNum = kOpen;
    client.Length = kOpen;
    f.Run(client);
    const auto &scale = StageRecord<CImageProcess_Parameter_Scale>(*f.scanner, 0, 0);
    EXPECT_EQ(1, scale.blUseYRateFraction);
    // Client resolution over device resolution, 250 / 300, while both lengths stay 0.
    EXPECT_EQ(250u, scale.dwYRateFraction[0]);
    EXPECT_EQ(300u, scale.dwYRateFraction[1]);
    EXPECT_EQ(0u, scale.dwSrcLength);
    EXPECT_EQ(0u, scale.dwDestLength);
}

TEST(ImageStageList, ColourCutIsInPixels)
{
    Fixture f(test::TypicalInquiry(), kNoFeatures);
    // The 2400 pixels the client wants plus the 8 that are cut on the left.
    f.scanner->device = ScanRequest(4, 24, 300, 2408);
    f.scanner->cutLeft = 8;
    f.Run(ScanRequest(4, 24, 300));
    ASSERT_EQ((std::vector<uint32_t>{22}), Ids(*f.scanner, 0));
    const auto &cut = StageRecord<CImageProcess_Parameter_CutImage>(*f.scanner, 0, 0);
    EXPECT_EQ(1, cut.blColor);
    // For colour the width and the cut stay in pixels and blColor is set, in contrast to the 1-bit
    // case, where both are divided by 8.
    EXPECT_EQ(2408u, cut.Pixel);
    EXPECT_EQ(8u, cut.dwCutLeft);
}

TEST(BackgroundStageList, PerScanMode)
{
    // Lists that end in 8-bit colour close with stage 26, which the image lists do not have. The
    // compression of a YCC request works the other way round here: 0 gives stage 17 and 0x0102
    // gives gray stage 6. Without the device width feature the lines are first brought from feeder
    // width to image width, hence the leading 20.
    const StageCase cases[] = {
        {"colour as asked", kDeviceWidthBackground, 4, 24, 4, 24, 0, {26}},
        {"jpeg colour device", kDeviceWidthBackground, 0x4000004, 24, 4, 24, 0, {26}},
        {"colour to gray 16", kDeviceWidthBackground, 4, 24, 2, 16, 0, {5}},
        {"colour to gray 8", kDeviceWidthBackground, 4, 24, 2, 8, 0, {6}},
        {"colour to lineart", kDeviceWidthBackground, 4, 24, 0, 1, 0, {6, 13}},
        {"colour to ycc", kDeviceWidthBackground, 4, 24, 0x1000004, 12, 0, {17}},
        {"colour to ycc of another coding", kDeviceWidthBackground, 4, 24, 0x1000004, 12, 0x0102, {6}},
        {"gray to lineart", kDeviceWidthBackground, 2, 8, 0, 1, 0, {13}},
        {"jpeg gray to gray", kDeviceWidthBackground, 0x6000002, 8, 2, 8, 0, {}},
        {"ccitt device lineart", kDeviceWidthBackground, 0xB000000, 1, 0, 1, 0, {}},
        {"feeder width", kNoFeatures, 4, 24, 4, 24, 0, {20, 26}},
    };
    for (const StageCase &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(test::TypicalInquiry(), c.features);
        SCANPARAMETER_VER200 client = ScanRequest(c.clientMode, c.clientBits, 300);
        client.Compression = c.clientCompression;
        f.scanner->device = ScanRequest(c.deviceMode, c.deviceBits, 300);
        f.Run(client);
        EXPECT_EQ(c.stages, Ids(*f.scanner, 2));
        EXPECT_EQ(c.stages, Ids(*f.scanner, 3));
    }
}

TEST(BackgroundStageList, WidthFromTheFeederMaximumInBaseUnits)
{
    struct Case {
        uint16_t baseRes;
        // Counted in units of baseRes, so 5100 at 600 is the same 8.5 inches as 2550 at 300.
        uint32_t maxWidth;
        uint16_t xres;
        // maxWidth * xres / baseRes, rounded down to a multiple of 8: 2550 * 300 / 300 = 2550
        // gives 2544, and 2550 * 200 / 300 = 1700 gives 1696.
        uint32_t srcWidth;
    };
    // 8.5 inches: 2550 units at 300, 5100 at 600; rounded down to 8 pixels.
    const Case cases[] = {{300, 2550, 300, 2544}, {600, 5100, 300, 2544}, {300, 2550, 200, 1696}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.baseRes);
        InquiryBuilder b = test::TypicalInquiry();
        b.be16(Inq::BaseRes, c.baseRes).be24(Inq::ADFMaxWidth, c.maxWidth);
        Fixture f(b, kNoFeatures);
        SCANPARAMETER_VER200 device = ScanRequest(2, 8, c.xres);
        // Source and destination length must both be this count, because only the width of
        // background lines is scaled.
        device.byBackgroundLines = 12;
        f.scanner->device = device;
        f.Run(ScanRequest(2, 8, c.xres));
        // Background lines get stage 20 although quality is on by default in this fixture; an
        // 8-bit gray image would get 19.
        ASSERT_EQ((std::vector<uint32_t>{20}), Ids(*f.scanner, 2));
        const auto &scale = StageRecord<CImageProcess_Parameter_Scale>(*f.scanner, 2, 0);
        EXPECT_EQ(c.srcWidth, scale.dwSrcWidth);
        // The default request is 8 inches wide, so 300 dpi gives 2400 pixels and 200 dpi gives
        // 1600.
        EXPECT_EQ(c.xres * 8u, scale.dwDestWidth);
        EXPECT_EQ(12u, scale.dwSrcLength);
        EXPECT_EQ(12u, scale.dwDestLength);
        EXPECT_EQ(8u, scale.dwBitsPerPixel);
        EXPECT_EQ(0, scale.blUseYRateFraction);
    }
}

TEST(BackgroundStageList, ZeroDeviceBoundaryReadsAsOne)
{
    InquiryBuilder b = test::TypicalInquiry();
    b.pixelBounds(0, 0, 0, 0, 0, 0);
    Fixture f(b, kDeviceWidthBackground);
    // An odd width makes the boundary visible: 2401 is a multiple of 1 but not of 2, 4 or 8, so
    // any coarser rounding would change the width and call for a stage.
    f.scanner->device = ScanRequest(2, 8, 300, 2401);
    f.Run(ScanRequest(2, 8, 300, 2401));
    EXPECT_TRUE(Ids(*f.scanner, 2).empty());
}

TEST(StageListsOfModels, WrenAt250DpiScalesAndRecordsAreNotShared)
{
    struct Case {
        uint32_t mode;
        uint8_t bits;
        uint32_t stage;
    };
    // The 1-bit case expects 20 where gray and colour expect 19, the same split as with the fixed
    // device model.
    for (Case c : {Case{2, 8, 19}, Case{4, 24, 19}, Case{0, 1, 20}}) {
        SCOPED_TRACE(c.mode);
        InquiryBuilder b = test::TypicalInquiry();
        b.u8(Inq::ImageType, 0).u8(Inq::ImageType + 1, 0); // raw transfers
        auto scanner = test::MakeScanner(CWren::Create, b);
        SCANPARAMETER_VER200 client = ScanRequest(c.mode, c.bits, 250);
        scanner->SetAPScanParameter(&client);
        ASSERT_TRUE(scanner->TransformScanParameter(nullptr));
        auto image = Ids(*scanner, 0);
        ASSERT_EQ((std::vector<uint32_t>{c.stage}), image);
        const auto &scale = StageRecord<CImageProcess_Parameter_Scale>(*scanner, 0, 0);
        // The model picks 300 dpi for the 250 dpi request by itself: 8 inches are 2400 pixels in
        // and 2000 out, and 3300 lines become 2750.
        EXPECT_EQ(2400u, scale.dwSrcWidth);
        EXPECT_EQ(2000u, scale.dwDestWidth);
        EXPECT_EQ(3300u, scale.dwSrcLength);
        EXPECT_EQ(2750u, scale.dwDestLength);
        auto background = Ids(*scanner, 2);
        ASSERT_FALSE(background.empty());
        // Only the first entry is compared, because conversions for the mode may follow the width
        // stage.
        EXPECT_EQ(20u, background[0]);
        // Image and background scaling hold different widths and lengths at the same time, so one
        // shared record would let the later list overwrite the earlier one.
        EXPECT_NE(&scale, &(StageRecord<CImageProcess_Parameter_Scale>(*scanner, 2, 0)));
    }
}

TEST(StageListsOfModels, RefusedParametersLeaveTheListsAlone)
{
    InquiryBuilder b = test::TypicalInquiry();
    // The only resolution pair on offer is 100 by 100, which is below the minimum of 150 set next,
    // so the 300 dpi request finds nothing to scan with.
    b.be16(Inq::ADFResPairsOffset, 600).pairs(600, {{100, 100}});
    b.be16(Inq::MinimumRes, 150);
    auto scanner = test::MakeScanner(CWren_DynamicRes::Create, b);
    SCANPARAMETER_VER200 client = ScanRequest(2, 8, 300);
    scanner->SetAPScanParameter(&client);
    EXPECT_FALSE(scanner->TransformScanParameter(nullptr));
    EXPECT_EQ(-UVAR_PARAMETER_CHECK_ERROR, scanner->GetLastStatus());
    // No transform has succeeded on this scanner before, so lists left alone are still empty.
    EXPECT_TRUE(Ids(*scanner, 0).empty());
}

} // namespace
} // namespace zvlld
