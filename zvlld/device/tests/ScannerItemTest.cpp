// Tests of what the model layer takes from a scanner item: the YCC weights
// of the stage records, the model object behind the static pixel-boundary
// forms, and the model and port texts of the ability record.
#include "ModelTestSupport.h"

#include "device/DeviceAbility.h"
#include "device/ScannerItemAccess.h"
#include "manager/ScannerItemAccess.h"
#include "io/IoObject.h"
#include "manager/CScannerManagerScannerItem.h"

#include <gtest/gtest.h>

#include <string>

namespace zvlld {
namespace {

// The constructor gets a bare pointer without a length, so a feature list ends with a 0 entry;
// this one holds nothing else.
const uint32_t kNoFeatures[] = {0};

// A model that scans exactly the device parameters the test sets.
class FixedDeviceScanner : public CScanner {
public:
    FixedDeviceScanner() : CScanner(kNoFeatures) {}
    SCANPARAMETER_VER200 device{};

    // Takes the place of a model's own derivation. The client request is copied first and the
    // test's record is assigned after it, so the record has the last word on NewScanParameter.
    // Returning true lets the transform go on to build the stage lists.
    bool InitializeNewScanParameter() override
    {
        CopyClientParameters();
        NewScanParameter = device;
        DeviceLineCount = device.LineNum;
        return true;
    }
};

// Needs a transform that produced at least one stage, because the first entry is read even when
// the count check has failed. The reference points into the scanner's own list, so use it before
// the next transform.
const CImageProcess_InitializeParameter &FirstStage(CScanner &scanner)
{
    uint32_t count = 0;
    CImageProcess_InitializeParameter *list = nullptr;
    scanner.GetImageProcessVariable(0, &count, &list);
    EXPECT_GE(count, 1u);
    return list[0];
}

TEST(ScannerItem, YccStagesTakeTheItemsWeights)
{
    CScannerManagerScannerItem item;
    // The item owns the scanner through pScanner; the typed pointer is kept because the test still
    // has to set the device member.
    auto *scanner = new FixedDeviceScanner;
    item.pScanner.reset(scanner);
    // Only red is changed. Green and blue must still arrive as 0.587 and 0.114, which shows that
    // the three weights travel separately.
    item.ImageSettings.LuminanceWeights[0] = 0.25;
    test::InquiryBuilder b = test::TypicalInquiry();
    uint8_t eat[8] = {};
    ASSERT_TRUE(scanner->SetInquiryData(b.bytes.data(), eat));

    // colour device lines to the device's YCC form
    scanner->device = test::ScanRequest(4, 24, 300);
    SCANPARAMETER_VER200 ycc = test::ScanRequest(0x1000004, 12, 300);
    // The coding decides the stage: with Compression 0 the same request is turned into gray
    // instead, as the stage list tests show.
    ycc.Compression = 0x0102;
    scanner->SetAPScanParameter(&ycc);
    ASSERT_TRUE(scanner->TransformScanParameter(&item));
    const auto &stage = FirstStage(*scanner);
    ASSERT_EQ(uint32_t{STAGE_C24_TO_R2YCC}, stage.StageId);
    const auto &r2 = *static_cast<const CImageProcess_Parameter_C24ToR2YCC *>(stage.Parameter);
    EXPECT_EQ(2400u, r2.Pixel);
    EXPECT_DOUBLE_EQ(0.25, r2.fYCCRPart);
    EXPECT_DOUBLE_EQ(0.587, r2.fYCCGPart);
    EXPECT_DOUBLE_EQ(0.114, r2.fYCCBPart);

    // YCC 4:2:2 device lines to colour
    scanner->device = test::ScanRequest(0x1000004, 16, 300);
    SCANPARAMETER_VER200 colour = test::ScanRequest(4, 24, 300);
    // The same scanner is transformed a second time, so the first entry read below must come from
    // a rebuilt list and not from the earlier pass.
    scanner->SetAPScanParameter(&colour);
    ASSERT_TRUE(scanner->TransformScanParameter(&item));
    const auto &unpack = FirstStage(*scanner);
    ASSERT_EQ(uint32_t{STAGE_PIPIT_YCC422_TO_C24}, unpack.StageId);
    const auto &pipit = *static_cast<const CImageProcess_Parameter_YCCToC24 *>(unpack.Parameter);
    EXPECT_EQ(2400u, pipit.Pixel);
    EXPECT_DOUBLE_EQ(0.25, pipit.fYCCRPart);
    EXPECT_DOUBLE_EQ(0.114, pipit.fYCCBPart);
    EXPECT_EQ(0, pipit.blApplyGamma);
}

TEST(ScannerItem, AccessWithoutItemOrModel)
{
    EXPECT_EQ(nullptr, ItemScanner(nullptr));
    CScannerManagerScannerItem empty;
    EXPECT_EQ(nullptr, ItemScanner(&empty));
    // With untouched settings and no model the weights are the usual luma set, which adds up to 1.
    YccWeights w = ItemYccWeights(&empty);
    EXPECT_DOUBLE_EQ(0.299, w.r);
    EXPECT_DOUBLE_EQ(0.587, w.g);
    EXPECT_DOUBLE_EQ(0.114, w.b);
    SCANPARAMETER_VER200 s = test::ScanRequest(2, 8, 300);
    // Without a model the boundary falls back to 1, which divides every width and so asks for no
    // rounding.
    EXPECT_EQ(1u, CScanner::GetPixelBoundaryFWSide(&empty, &s));
    EXPECT_EQ(1u, CScanner::GetPixelBoundaryAPSide(nullptr, &s));
}

TEST(ScannerItem, PixelBoundariesOfTheItemsModel)
{
    struct Case {
        uint32_t mode;
        uint8_t bits;
        // Expected on the device side of both models and on the client side of the plain one. The
        // 4-bit gray row expects 1 although the device reports 0, and the modes with high bits set
        // expect 16 whatever the depth.
        uint32_t fw;
        // Expected on the client side with DF_PIXEL_ALIGNMENT: the pixels that fill one byte, so 8
        // at 1 bit, 2 at 4 bits and 1 at 8 or 24 bits. Mode 0xD000000 expects 1 even at 1 bit.
        uint32_t apAligned;
    };
    // device boundaries: lineart 16, gray 4, colour 2, halftone 32, diffusion 8, gray4 0
    const Case cases[] = {
        {0, 1, 16, 8}, {3, 1, 16, 8},         {1, 1, 32, 8},          {5, 1, 8, 8},
        {4, 24, 2, 1}, {2, 8, 4, 1},          {6, 8, 4, 1},           {7, 8, 4, 1},
        {2, 4, 1, 2},  {0x6000002, 8, 16, 1}, {0x4000004, 24, 16, 1}, {0xD000000, 1, 16, 1},
    };
    test::InquiryBuilder b = test::TypicalInquiry();
    // The nonzero values all differ, so a boundary taken from the wrong field shows up in the
    // table.
    b.pixelBounds(16, 4, 2, 32, 8, 0);
    const uint32_t aligned[] = {DF_PIXEL_ALIGNMENT, 0};
    CScannerManagerScannerItem plainItem;
    plainItem.pScanner.reset(new CScanner(kNoFeatures));
    CScannerManagerScannerItem alignedItem;
    alignedItem.pScanner.reset(new CScanner(aligned));
    uint8_t eat[8] = {};
    ASSERT_TRUE(plainItem.pScanner->SetInquiryData(b.bytes.data(), eat));
    ASSERT_TRUE(alignedItem.pScanner->SetInquiryData(b.bytes.data(), eat));
    for (const Case &c : cases) {
        // The cast makes the depth print as a number; a uint8_t would be streamed as a character.
        SCOPED_TRACE(testing::Message() << std::hex << c.mode << " " << std::dec << int(c.bits));
        SCANPARAMETER_VER200 s = test::ScanRequest(c.mode, c.bits, 300);
        EXPECT_EQ(c.fw, CScanner::GetPixelBoundaryFWSide(&plainItem, &s));
        EXPECT_EQ(c.fw, CScanner::GetPixelBoundaryAPSide(&plainItem, &s));
        EXPECT_EQ(c.fw, CScanner::GetPixelBoundaryFWSide(&alignedItem, &s));
        EXPECT_EQ(c.apAligned, CScanner::GetPixelBoundaryAPSide(&alignedItem, &s));
    }
}

// An I/O object that only carries port texts.
class PortOnlyIo : public IoObject {
public:
    // Both calls report failure, so the ability record cannot depend on device traffic, only on
    // the stored inquiry data and the port texts.
    bool DoIo(uint8_t *, uint8_t *, uint32_t, uint32_t) override { return false; }
    bool GetButtonStatus(uint8_t *) override { return false; }
};

TEST(ScannerItem, AbilityRecordTakesTheIoObjectsPortTexts)
{
    CScannerManagerScannerItem item;
    DEVICEABILITY_VER200 *record = nullptr;
    // An item without a model is refused just like a null item, and the output pointer stays null
    // in both cases.
    EXPECT_EQ(-UVAR_PARAMETER_CHECK_ERROR, Inquiry2ToScannerDeviceAbility200(&item, &record));
    EXPECT_EQ(-UVAR_PARAMETER_CHECK_ERROR, Inquiry2ToScannerDeviceAbility200(nullptr, &record));
    EXPECT_EQ(nullptr, record);

    item.pScanner.reset(new CScanner);
    test::InquiryBuilder b = test::TypicalInquiry();
    b.text(Inq::VendorNameOffset, 300, "MERROW");
    uint8_t eat[8] = {};
    ASSERT_TRUE(item.pScanner->SetInquiryData(b.bytes.data(), eat));
    item.pIoObject = std::make_unique<PortOnlyIo>();
    // Six bytes are the five letters and their terminator.
    std::memcpy(item.pIoObject->szPortType, "tcpip", 6);
    // an address that fills its buffer without a terminator
    std::memcpy(item.pIoObject->szPortAddress, "192.168.100.200:", sizeof item.pIoObject->szPortAddress);
    ASSERT_EQ(0, Inquiry2ToScannerDeviceAbility200(&item, &record));
    ASSERT_NE(nullptr, record);
    EXPECT_STREQ("tcpip", test::V(record->pPortType));
    // Comparing as std::string needs a terminated text of exactly these 16 characters, so the
    // record has to supply the terminator that the source buffer lacks.
    EXPECT_EQ(std::string("192.168.100.200:"), test::V(record->pPortAddress));
    EXPECT_STREQ("MERROW", test::V(record->pVendorName));
    // The registry owns the record until it is deleted through that same registry. Afterwards the
    // pointer serves only as a lookup key and is not dereferenced.
    EXPECT_TRUE(ClientBufferRegistry().Owns(record));
    DeleteDeviceAbilityDataBuffer(ClientBufferRegistry(), record);
    EXPECT_FALSE(ClientBufferRegistry().Owns(record));
}

} // namespace
} // namespace zvlld
