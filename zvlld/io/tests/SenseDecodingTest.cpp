// Sense record to status: every row of the sense-code table, the key map,
// the per-build variant, and the image information that goes with it.
#include "io/SenseDecoding.h"
#include "zvlld/zvstatus.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

using namespace zvlld;

namespace {

using Record = std::array<uint8_t, SenseRecordLayout::kSize>;

// Builds a sense record in which the error code (byte 4), the key (byte 5) and the sense code
// (bytes 7 and 8) vary, while the image information is the same each time. The tests can therefore
// compare against fixed numbers, and a changed result must come from one of the three arguments.
Record makeRecord(uint8_t errorCode, uint8_t key, uint16_t senseCode)
{
    Record r{};
    r[4] = errorCode;
    r[5] = key;
    // The sense code is stored high byte first: 0x8004 gives 0x80 in byte 7 and 0x04 in byte 8.
    r[7] = static_cast<uint8_t>(senseCode >> 8);
    r[8] = static_cast<uint8_t>(senseCode);
    // image information, big-endian
    const uint8_t info[] = {0x00, 0x01, 0x02, 0x03}; // 66051
    std::copy(std::begin(info), std::end(info), r.begin() + 9);
    // Four-byte field, high byte first: 0x09 * 256 + 0xF6 = 2304 + 246 = 2550. Each field gets a
    // different value, so a decoder that mixes up two offsets fails the comparison.
    r[19] = 0x00;
    r[20] = 0x00;
    r[21] = 0x09;
    r[22] = 0xF6; // width 2550
    r[23] = 0x00;
    r[24] = 0x00;
    r[25] = 0x0C;
    r[26] = 0xE4; // height 3300
    r[27] = 0x00;
    // Three of these four bytes are non-zero: 0x80 * 65536 + 0x6A * 256 + 0x30 = 8388608 + 27136 +
    // 48 = 8415792. A decoder that reads only the low 16 bits would get 27184.
    r[28] = 0x80;
    r[29] = 0x6A;
    r[30] = 0x30; // size 8415792
    r[31] = 0x01;
    // This field is two bytes wide, not four, so the next one starts at byte 33.
    r[32] = 0x40; // DRI 320
    r[33] = 0x00;
    r[34] = 0x00;
    r[35] = 0x1D;
    r[36] = 0xE2; // bytes per line 7650
    r[37] = 0x00;
    r[38] = 0x00;
    r[39] = 0x01;
    r[40] = 0x18; // scan mode 0x118
    return r;
}

// Leaves the last argument of DecodeSenseRecord at its default. The test for unreadable records
// passes true there and so calls the decoder directly.
SenseDecodeResult decode(const Record &r, int32_t current = 0, SenseTableVariant v = SenseTableVariant::Full)
{
    return DecodeSenseRecord(std::span<const uint8_t, SenseRecordLayout::kSize>(r), current, v);
}

// Holds the expected status of one sense code under both table variants. The two columns differ
// only for 0x800D to 0x8010, the manual calibration codes, which become the unknown error in the
// second.
struct CodeRow {
    uint16_t code;
    int32_t full;    // Heron and Wren dynamic-resolution builds
    int32_t wren300; // Wren builds with the 300 x 300 dpi rule
};

// The last four rows are codes the decoder's table must not know, such as 0x8006 in the gap
// between 0x8005 and 0x8007. A code added to or removed from the decoder's table needs the same
// change here.
const CodeRow kRows[] = {
    {0x1502, -UVAR_FB_HOME_SENSOR_ERR, -UVAR_FB_HOME_SENSOR_ERR},
    {0x1504, -UVAR_LOCK_ERROR, -UVAR_LOCK_ERROR},
    {0x1505, -UVAR_ULTRASONIC_ERROR, -UVAR_ULTRASONIC_ERROR},
    {0x1A00, -UVAR_PARAMETER_CHECK_ERROR, -UVAR_PARAMETER_CHECK_ERROR},
    {0x2000, -UVAR_PARAMETER_CHECK_ERROR, -UVAR_PARAMETER_CHECK_ERROR},
    {0x2600, -UVAR_PARAMETER_CHECK_ERROR, -UVAR_PARAMETER_CHECK_ERROR},
    {0x2601, -UVAR_PARAMETER_CHECK_ERROR, -UVAR_PARAMETER_CHECK_ERROR},
    {0x2602, -UVAR_PARAMETER_CHECK_ERROR, -UVAR_PARAMETER_CHECK_ERROR},
    {0x2C02, -UVAR_PARAMETER_CHECK_ERROR, -UVAR_PARAMETER_CHECK_ERROR},
    {0x4401, -UVAR_FB_DRAM_ERR, -UVAR_FB_DRAM_ERR},
    {0x4402, -UVAR_ADF_DRAM_ERR, -UVAR_ADF_DRAM_ERR},
    {0x4403, -UVAR_WRITE_NVM_ERROR, -UVAR_WRITE_NVM_ERROR},
    {0x6001, -UVAR_FB_LAMP_ERR, -UVAR_FB_LAMP_ERR},
    {0x6002, -UVAR_ADF_LAMP_ERR, -UVAR_ADF_LAMP_ERR},
    {0x6003, -UVAR_ADF_REAR_LAMP_ERR, -UVAR_ADF_REAR_LAMP_ERR},
    {0x6200, -UVAR_HOME_SENSOR_ERROR, -UVAR_HOME_SENSOR_ERROR},
    {0x8001, -UVAR_PAPER_JAM, -UVAR_PAPER_JAM},
    {0x8002, -UVAR_ADF_COVER_OPEN, -UVAR_ADF_COVER_OPEN},
    {0x8003, -UVAR_NO_PAPER_IN_ADF, -UVAR_NO_PAPER_IN_ADF},
    {0x8004, -UVAR_END_OF_PAGE, -UVAR_END_OF_PAGE},
    {0x8005, -UVAR_MULTI_FEED, -UVAR_MULTI_FEED},
    {0x8007, -UVAR_FB_COVER_OPEN, -UVAR_FB_COVER_OPEN},
    {0x8009, -UVAR_PAPER_IN_MULTI_TRAY, -UVAR_PAPER_IN_MULTI_TRAY},
    {0x800D, -UVAR_MANUAL_CALIBRATION_FAIL, -UVAR_UNKNOW_ERROR},
    {0x800E, -UVAR_MANUAL_CALIBRATION_FAIL_LEAD_EDGE_FAIL, -UVAR_UNKNOW_ERROR},
    {0x800F, -UVAR_MANUAL_CALIBRATION_FAIL_SIDE_EDGE_FAIL, -UVAR_UNKNOW_ERROR},
    {0x8010, -UVAR_MANUAL_CALIBRATION_FAIL_SHADING_TARGET_FAIL, -UVAR_UNKNOW_ERROR},
    {0x8015, -UVAR_PICK_UP_ROLLER_ERROR, -UVAR_PICK_UP_ROLLER_ERROR},
    {0x8016, -UVAR_EOP_MULTI_FEED, -UVAR_EOP_MULTI_FEED},
    {0x801C, -UVAR_SKEW_ERROR, -UVAR_SKEW_ERROR},
    {0x801D, -UVAR_ADF_NEXT_PAGE_MISS_FEED, -UVAR_ADF_NEXT_PAGE_MISS_FEED},
    {0x8021, -UVAR_BLANK_PAGE, -UVAR_BLANK_PAGE},
    {0x8022, -UVAR_END_OF_FILE, -UVAR_END_OF_FILE},
    {0x8023, -UVAR_DEVICE_END_8023, -UVAR_DEVICE_END_8023},
    {0x8024, -UVAR_DEVICE_END_8024, -UVAR_DEVICE_END_8024},
    {0x8025, -UVAR_STAPLE_DETECTED, -UVAR_STAPLE_DETECTED},
    {0x8026, -UVAR_END_OF_SCAN, -UVAR_END_OF_SCAN},
    {0x9000, -UVAR_SCANNER_BUSY, -UVAR_SCANNER_BUSY},
    {0xA001, -UVAR_SCANNER_BUSY, -UVAR_SCANNER_BUSY},
    // codes without a row
    {0x1234, -UVAR_UNKNOW_ERROR, -UVAR_UNKNOW_ERROR},
    {0x8006, -UVAR_UNKNOW_ERROR, -UVAR_UNKNOW_ERROR},
    {0x0001, -UVAR_UNKNOW_ERROR, -UVAR_UNKNOW_ERROR},
    {0xFFFF, -UVAR_UNKNOW_ERROR, -UVAR_UNKNOW_ERROR},
};

} // namespace

// Key 0 and a status of 0 go into each call, so the sense code alone must produce the failure.
// That holds for codes without a row too: 0x1234 with key 0 is an unknown error, not a success.
TEST(SenseDecoding, MapsEveryTableRowPerBuild)
{
    for (const CodeRow &row : kRows) {
        // Names the failing row in hex, since an assertion inside the loop would otherwise show
        // only the two statuses.
        SCOPED_TRACE(testing::Message() << "sense code 0x" << std::hex << row.code);
        const Record rec = makeRecord(0x70, 0, row.code);
        const SenseDecodeResult full = decode(rec, 0, SenseTableVariant::Full);
        EXPECT_FALSE(full.ok);
        EXPECT_EQ(full.status, row.full);
        EXPECT_EQ(full.senseCode, row.code);
        EXPECT_TRUE(full.infoCopied);

        const SenseDecodeResult wren = decode(rec, 0, SenseTableVariant::WithoutManualCalibration);
        EXPECT_FALSE(wren.ok);
        EXPECT_EQ(wren.status, row.wren300);
    }
}

// Uses 0x0000 and 0x0006, the codes that leave the decision to the sense key. With them key 0 or 1
// is a success and key 2 a warm-up, while one row with code 0x8004 checks that a known code
// overrides its key.
TEST(SenseDecoding, SenseKeyDecidesForCodesWithoutRow)
{
    struct KeyCase {
        uint8_t key;
        uint16_t code;
        int32_t status;
        bool ok;
    };
    const KeyCase cases[] = {
        {0, 0x0000, 0, true},
        {0, 0x0006, 0, true},
        {2, 0x0000, -UVAR_SCANNER_WARM_UP, false},
        {3, 0x0000, -UVAR_HANDSHAKE_TIMEOUT, false},
        {4, 0x0006, -UVAR_HANDSHAKE_TIMEOUT, false},
        {6, 0x0000, -UVAR_HANDSHAKE_TIMEOUT, false},
        {9, 0x0000, -UVAR_HANDSHAKE_TIMEOUT, false},
        {5, 0x0000, -UVAR_PARAMETER_CHECK_ERROR, false},
        {11, 0x0000, -UVAR_READ_ABORT, false},
        {1, 0x0000, 0, true},
        {0xF2, 0x0000, -UVAR_SCANNER_WARM_UP, false}, // only the low 4 bits
        {5, 0x8004, -UVAR_END_OF_PAGE, false},        // the sense code wins over the key
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << int(c.key) << " code 0x" << std::hex << c.code);
        const SenseDecodeResult r = decode(makeRecord(0x70, c.key, c.code), 0);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.status, c.status);
        // The two flags are opposites here: a success clears the image information and a failure
        // copies it.
        EXPECT_EQ(r.infoCleared, c.ok);
        EXPECT_EQ(r.infoCopied, !c.ok);
    }
}

TEST(SenseDecoding, ImageInformationIsCopiedOnConditionsAndClearedOtherwise)
{
    const SenseDecodeResult eop = decode(makeRecord(0x70, 5, 0x8004));
    EXPECT_EQ(eop.status, -UVAR_END_OF_PAGE);
    EXPECT_EQ(eop.info.dwSenseInfo, 66051u);
    EXPECT_EQ(eop.info.dwImageWidth, 2550u);
    EXPECT_EQ(eop.info.dwImageHeight, 3300u);
    EXPECT_EQ(eop.info.dwImageSize, 8415792u);
    EXPECT_EQ(eop.info.wImageJPEGDRI, 320u);
    EXPECT_EQ(eop.info.dwBytesPerLine, 7650u);
    EXPECT_EQ(eop.info.dwImageScanMode, 0x118u);

    // The record carries the same image bytes as the one above, so the zeros below show that the
    // decoder clears the fields when there is no condition.
    const SenseDecodeResult clean = decode(makeRecord(0x70, 0, 0x0000));
    EXPECT_TRUE(clean.ok);
    EXPECT_TRUE(clean.infoCleared);
    EXPECT_EQ(clean.info.dwSenseInfo, 0u);
    EXPECT_EQ(clean.info.dwImageWidth, 0u);
}

TEST(SenseDecoding, ErrorCodeByteValidity)
{
    // 0xF0 and 0xFF are valid (low 7 bits 0x70 / 0x7F).
    EXPECT_EQ(decode(makeRecord(0xF0, 0, 0x8001)).status, -UVAR_PAPER_JAM);
    // 0x7F is the other accepted value; 0xFF below reduces to it, because 0xFF & 0x7F = 0x7F.
    EXPECT_EQ(decode(makeRecord(0x7F, 0, 0x8003)).status, -UVAR_NO_PAPER_IN_ADF);
    EXPECT_EQ(decode(makeRecord(0xFF, 0, 0x8002)).status, -UVAR_ADF_COVER_OPEN);

    // 0x71 is not valid: no condition, the status stays as it was.
    const SenseDecodeResult quiet = decode(makeRecord(0x71, 2, 0x8001), 0);
    // Key 2 and code 0x8001 would each be a failure in a valid record. Success with sense code 0
    // shows that neither was used.
    EXPECT_TRUE(quiet.ok);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.senseCode, 0);

    // ... and a status already set stays and makes the result false.
    const SenseDecodeResult stale = decode(makeRecord(0x00, 0, 0x8001), -UVAR_SCANNER_WARM_UP);
    EXPECT_FALSE(stale.ok);
    EXPECT_EQ(stale.status, -UVAR_SCANNER_WARM_UP);
    // The image information is copied here although the error code byte is invalid, so the copy
    // follows the failed result and not the validity of the record.
    EXPECT_TRUE(stale.infoCopied);
}

// Passing true as the last argument turns an invalid record into a failure. The same kind of
// record, error code 0x71 with a status of 0, is a success in the test above, where that argument
// keeps its default.
TEST(SenseDecoding, AfterACheckConditionAnUnreadableRecordIsAnUnknownError)
{
    for (uint8_t errorCode : {0x00, 0x71, 0x12}) {
        const SenseDecodeResult r =
            DecodeSenseRecord(std::span<const uint8_t, SenseRecordLayout::kSize>(makeRecord(errorCode, 0, 0x8001)), 0,
                              SenseTableVariant::Full, true);
        EXPECT_FALSE(r.ok) << int{errorCode};
        EXPECT_EQ(r.status, -UVAR_UNKNOW_ERROR);
    }
    // a readable record still decides, with or without a condition in it
    const Record jam = makeRecord(0x70, 0, 0x8001);
    const Record none = makeRecord(0x70, 0, 0x0000);
    EXPECT_EQ(
        DecodeSenseRecord(std::span<const uint8_t, SenseRecordLayout::kSize>(jam), 0, SenseTableVariant::Full, true)
            .status,
        -UVAR_PAPER_JAM);
    EXPECT_TRUE(
        DecodeSenseRecord(std::span<const uint8_t, SenseRecordLayout::kSize>(none), 0, SenseTableVariant::Full, true)
            .ok);
}

TEST(SenseDecoding, LookupOfCodesWithoutRowGivesUnknownError)
{
    // The lookup has no success value: 0x0000 is the unknown error here, yet a whole record with
    // that code and key 0 decodes as a success. The decoder must therefore settle that case apart
    // from this answer.
    EXPECT_EQ(SenseCodeToStatus(0x0000, SenseTableVariant::Full), -UVAR_UNKNOW_ERROR);
    EXPECT_EQ(SenseCodeToStatus(0x8016, SenseTableVariant::Full), -UVAR_EOP_MULTI_FEED);
    EXPECT_EQ(SenseCodeToStatus(0x8010, SenseTableVariant::WithoutManualCalibration), -UVAR_UNKNOW_ERROR);
}
