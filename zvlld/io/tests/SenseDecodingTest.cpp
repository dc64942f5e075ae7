// Sense record to status: every row of the sense-code table, the key map,
// the per-build variant, and the image information that goes with it.
#include "io/SenseDecoding.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

using namespace zvlld;

namespace {

using Record = std::array<uint8_t, SenseRecordLayout::kSize>;

Record makeRecord(uint8_t errorCode, uint8_t key, uint16_t senseCode)
{
    Record r{};
    r[4] = errorCode;
    r[5] = key;
    r[7] = static_cast<uint8_t>(senseCode >> 8);
    r[8] = static_cast<uint8_t>(senseCode);
    // image information, big-endian
    const uint8_t info[] = {0x00, 0x01, 0x02, 0x03}; // 66051
    std::copy(std::begin(info), std::end(info), r.begin() + 9);
    r[19] = 0x00; r[20] = 0x00; r[21] = 0x09; r[22] = 0xF6;          // width 2550
    r[23] = 0x00; r[24] = 0x00; r[25] = 0x0C; r[26] = 0xE4;          // height 3300
    r[27] = 0x00; r[28] = 0x80; r[29] = 0x6A; r[30] = 0x30;          // size 8415792
    r[31] = 0x01; r[32] = 0x40;                                      // DRI 320
    r[33] = 0x00; r[34] = 0x00; r[35] = 0x1D; r[36] = 0xE2;          // bytes per line 7650
    r[37] = 0x00; r[38] = 0x00; r[39] = 0x01; r[40] = 0x18;          // scan mode 0x118
    return r;
}

SenseDecodeResult decode(const Record &r, int32_t current = 0,
                         SenseTableVariant v = SenseTableVariant::Full)
{
    return DecodeSenseRecord(std::span<const uint8_t, SenseRecordLayout::kSize>(r), current, v);
}

struct CodeRow {
    uint16_t code;
    int32_t full;   // Heron and Wren dynamic-resolution builds
    int32_t wren300; // Wren builds with the 300 x 300 dpi rule
};

const CodeRow kRows[] = {
    {0x1502, -3001, -3001}, {0x1504, -2008, -2008}, {0x1505, -2036, -2036},
    {0x1A00, -2005, -2005}, {0x2000, -2005, -2005}, {0x2600, -2005, -2005},
    {0x2601, -2005, -2005}, {0x2602, -2005, -2005}, {0x2C02, -2005, -2005},
    {0x4401, -3003, -3003}, {0x4402, -3004, -3004}, {0x4403, -2024, -2024},
    {0x6001, -3005, -3005}, {0x6002, -3006, -3006}, {0x6003, -3010, -3010},
    {0x6200, -2021, -2021}, {0x8001, -2013, -2013}, {0x8002, -2014, -2014},
    {0x8003, -2015, -2015}, {0x8004, -2022, -2022}, {0x8005, -3101, -3101},
    {0x8007, -3007, -3007}, {0x8009, -2025, -2025},
    {0x800D, -3201, -2999}, {0x800E, -3202, -2999}, {0x800F, -3203, -2999}, {0x8010, -3204, -2999},
    {0x8015, -3208, -3208}, {0x8016, -60000, -60000}, {0x801C, -2033, -2033},
    {0x801D, -3211, -3211}, {0x8021, -2039, -2039}, {0x8022, -2038, -2038},
    {0x8023, -2040, -2040}, {0x8024, -2042, -2042}, {0x8025, -2044, -2044},
    {0x8026, -2045, -2045}, {0x9000, -2001, -2001}, {0xA001, -2001, -2001},
    // codes without a row
    {0x1234, -2999, -2999}, {0x8006, -2999, -2999}, {0x0001, -2999, -2999}, {0xFFFF, -2999, -2999},
};

} // namespace

TEST(SenseDecoding, MapsEveryTableRowPerBuild)
{
    for (const CodeRow &row : kRows) {
        SCOPED_TRACE(testing::Message() << "sense code 0x" << std::hex << row.code);
        const Record rec = makeRecord(0x70, 0, row.code);
        const SenseDecodeResult full = decode(rec, 0, SenseTableVariant::Full);
        EXPECT_FALSE(full.ok);
        EXPECT_EQ(full.status, row.full);
        EXPECT_EQ(full.senseCode, row.code);
        EXPECT_TRUE(full.infoCopied);

        const SenseDecodeResult wren =
            decode(rec, 0, SenseTableVariant::WithoutManualCalibration);
        EXPECT_FALSE(wren.ok);
        EXPECT_EQ(wren.status, row.wren300);
    }
}

TEST(SenseDecoding, SenseKeyDecidesForCodesWithoutRow)
{
    struct KeyCase {
        uint8_t key;
        uint16_t code;
        int32_t status;
        bool ok;
    };
    const KeyCase cases[] = {
        {0, 0x0000, 0, true},      {0, 0x0006, 0, true},      {2, 0x0000, -2009, false},
        {3, 0x0000, -2003, false}, {4, 0x0006, -2003, false}, {6, 0x0000, -2003, false},
        {9, 0x0000, -2003, false}, {5, 0x0000, -2005, false}, {11, 0x0000, -2010, false},
        {1, 0x0000, 0, true},      {0xF2, 0x0000, -2009, false}, // only the low 4 bits
        {5, 0x8004, -2022, false}, // the sense code wins over the key
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << int(c.key) << " code 0x" << std::hex << c.code);
        const SenseDecodeResult r = decode(makeRecord(0x70, c.key, c.code), 0);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.infoCleared, c.ok);
        EXPECT_EQ(r.infoCopied, !c.ok);
    }
}

TEST(SenseDecoding, ImageInformationIsCopiedOnConditionsAndClearedOtherwise)
{
    const SenseDecodeResult eop = decode(makeRecord(0x70, 5, 0x8004));
    EXPECT_EQ(eop.status, -2022);
    EXPECT_EQ(eop.info.dwSenseInfo, 66051u);
    EXPECT_EQ(eop.info.dwImageWidth, 2550u);
    EXPECT_EQ(eop.info.dwImageHeight, 3300u);
    EXPECT_EQ(eop.info.dwImageSize, 8415792u);
    EXPECT_EQ(eop.info.wImageJPEGDRI, 320u);
    EXPECT_EQ(eop.info.dwBytesPerLine, 7650u);
    EXPECT_EQ(eop.info.dwImageScanMode, 0x118u);

    const SenseDecodeResult clean = decode(makeRecord(0x70, 0, 0x0000));
    EXPECT_TRUE(clean.ok);
    EXPECT_TRUE(clean.infoCleared);
    EXPECT_EQ(clean.info.dwSenseInfo, 0u);
    EXPECT_EQ(clean.info.dwImageWidth, 0u);
}

TEST(SenseDecoding, ErrorCodeByteValidity)
{
    // 0xF0 and 0xFF are valid (low 7 bits 0x70 / 0x7F).
    EXPECT_EQ(decode(makeRecord(0xF0, 0, 0x8001)).status, -2013);
    EXPECT_EQ(decode(makeRecord(0x7F, 0, 0x8003)).status, -2015);
    EXPECT_EQ(decode(makeRecord(0xFF, 0, 0x8002)).status, -2014);

    // 0x71 is not valid: no condition, the status stays as it was.
    const SenseDecodeResult quiet = decode(makeRecord(0x71, 2, 0x8001), 0);
    EXPECT_TRUE(quiet.ok);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.senseCode, 0);

    // ... and a status already set stays and makes the result false.
    const SenseDecodeResult stale = decode(makeRecord(0x00, 0, 0x8001), -2009);
    EXPECT_FALSE(stale.ok);
    EXPECT_EQ(stale.status, -2009);
    EXPECT_TRUE(stale.infoCopied);
}

TEST(SenseDecoding, LookupOfCodesWithoutRowGivesUnknownError)
{
    EXPECT_EQ(SenseCodeToStatus(0x0000, SenseTableVariant::Full), -2999);
    EXPECT_EQ(SenseCodeToStatus(0x8016, SenseTableVariant::Full), -60000);
    EXPECT_EQ(SenseCodeToStatus(0x8010, SenseTableVariant::WithoutManualCalibration), -2999);
}
