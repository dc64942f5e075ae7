// Record-only rules: internal-storage list, gamma tables, sensor and
// open-length decisions, calibration records.

#include "device/DeviceRecord.h"
#include "ops/CalibrationRecords.h"
#include "ops/ScanControlRules.h"
#include "ops/StorageRecords.h"
#include "support/ByteOrder.h"
#include "zvlld/zvstatus.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

using namespace zvlld;
using namespace zvlld::ops;

namespace {

// Checks the rules that turn device records into host values and back, with no scanner object
// involved: each test fills bytes or a zeroed struct, calls plain functions and compares results
// at fixed offsets. Big-endian writers prepare the device side and loadHost16/loadHost32 read the
// converted side, so a missed byte swap shows up as a wrong number. storageList supplies the list
// input: total size in bytes 3-6, then entries with 100 + e at their start and 200 + e at offset
// 300. The tests share no state, so their order does not matter.
std::vector<uint8_t> storageList(uint32_t entries)
{
    std::vector<uint8_t> r(kStorageListHeaderSize + kStorageListEntrySize * entries, 0);
    r[2] = 3;
    writeBE32(&r[3], static_cast<uint32_t>(r.size()));
    for (uint32_t e = 0; e < entries; ++e) {
        uint8_t *p = &r[kStorageListHeaderSize + kStorageListEntrySize * e];
        writeBE32(p, 100 + e);
        std::memcpy(p + 4, "name", 4);
        writeBE32(p + 300, 200 + e);
    }
    return r;
}

TEST(StorageList, ConvertsEveryWholeEntryInsideTheSize)
{
    auto r = storageList(2); // 615 bytes
    ConvertStorageList(r.data(), 615);
    // storageList leaves bytes 0-1 zero, so the 300 is written by the conversion itself.
    EXPECT_EQ(loadHost16(&r[0]), 300);
    EXPECT_EQ(loadHost32(&r[2]), 615u);
    EXPECT_EQ(loadHost32(&r[7]), 100u);
    EXPECT_EQ(loadHost32(&r[7 + 300]), 200u);
    EXPECT_EQ(loadHost32(&r[7 + 304]), 101u);
    EXPECT_EQ(loadHost32(&r[7 + 304 + 300]), 201u);
    // The name sits at entry offset 4 (7 + 4 = 11) and must keep its byte order; only the numbers
    // around it are swapped.
    EXPECT_EQ(std::memcmp(&r[11], "name", 4), 0);

    auto s = storageList(2);
    // The second entry covers bytes 311 to 614, so a size of 614 cuts off its last byte. The
    // buffer still holds all 615 bytes: the size argument decides, and a partial entry stays
    // big-endian.
    ConvertStorageList(s.data(), 614);
    EXPECT_EQ(loadHost32(&s[7]), 100u);
    EXPECT_EQ(readBE32(&s[7 + 304]), 101u); // second entry not whole: left
}

TEST(StorageList, BelowTheHeaderNothingChanges)
{
    // Six bytes are one short of the 7-byte header, so not even the header fields may be
    // converted.
    std::vector<uint8_t> r = {1, 2, 3, 4, 5, 6};
    const auto before = r;
    ConvertStorageList(r.data(), 6);
    EXPECT_EQ(r, before);
}

TEST(StorageFunctions, TableAndSendRecords)
{
    EXPECT_EQ(storageFunction(0), nullptr);
    EXPECT_EQ(storageFunction(7), nullptr);
    // Functions 4 to 6 repeat the data types of 1 to 3 in the same order, but as sends. Only 3 and
    // 6 share an ability bit.
    const uint8_t bits[] = {0x02, 0x04, 0x08, 0x10, 0x20, 0x08};
    const uint16_t types[] = {0xD6, 0xD7, 0xD8, 0xD6, 0xD7, 0xD8};
    for (uint32_t n = 1; n <= 6; ++n) {
        ASSERT_NE(storageFunction(n), nullptr);
        EXPECT_EQ(storageFunction(n)->abilityBit, bits[n - 1]);
        EXPECT_EQ(storageFunction(n)->dataType, types[n - 1]);
        EXPECT_EQ(storageFunction(n)->send, n >= 4);
    }
    std::vector<uint8_t> data(256);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i);
    // 7 header bytes plus 256 data bytes give 263, and data byte i lands at 7 + i, so the last one
    // is 255.
    const auto r4 = BuildStorageSendRecord(*storageFunction(4), data.data());
    ASSERT_EQ(r4.size(), 263u);
    EXPECT_EQ(r4[2], 2);
    EXPECT_EQ(readBE32(&r4[3]), 263u);
    EXPECT_EQ(r4[7], 0);
    EXPECT_EQ(r4[262], 255);
    // A null data pointer is accepted here: the 4 bytes after the header stay zero and the size
    // field says 11.
    const auto r5 = BuildStorageSendRecord(*storageFunction(5), nullptr);
    EXPECT_EQ(r5, (std::vector<uint8_t>{0, 0, 2, 0, 0, 0, 11, 0, 0, 0, 0}));
}

TEST(GammaTables, SixteenBitDevicesWidenEachByte)
{
    // Only the high nibble selects the size: 0x10 and 0x1F both give 512.
    EXPECT_EQ(DeviceGammaTableSize(0x10), 512u);
    EXPECT_EQ(DeviceGammaTableSize(0x1F), 512u);
    EXPECT_EQ(DeviceGammaTableSize(0x20), 256u);
    EXPECT_EQ(DeviceGammaTableSize(0x00), 256u);
    std::vector<uint8_t> client(256);
    for (int i = 0; i < 256; ++i)
        client[i] = static_cast<uint8_t>(255 - i);
    std::vector<uint8_t> out;
    ASSERT_EQ(ConvertClientGammaTable(client.data(), 256, 512, out), 0);
    ASSERT_EQ(out.size(), 512u);
    // Each client byte becomes the low half of a big-endian 16-bit value: client[0] = 255 gives
    // the bytes 0, 255.
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(out[2 * i], 0);
        EXPECT_EQ(out[2 * i + 1], 255 - i);
    }
    // out still holds 512 bytes from the call before, so equality also proves that it is cut back
    // to 256.
    ASSERT_EQ(ConvertClientGammaTable(client.data(), 256, 256, out), 0);
    EXPECT_EQ(out, client);
}

TEST(GammaTables, NullOrShortTablesAreRefused)
{
    std::vector<uint8_t> out;
    EXPECT_EQ(ConvertClientGammaTable(nullptr, 256, 256, out), -UVAR_PARAMETER_CHECK_ERROR);
    // 127 is one below half of the 256-byte device table, the least that is accepted. A length of
    // -1 must not pass as a huge unsigned count.
    std::vector<uint8_t> shortTable(127);
    EXPECT_EQ(ConvertClientGammaTable(shortTable.data(), 127, 256, out), -UVAR_PARAMETER_CHECK_ERROR);
    EXPECT_EQ(ConvertClientGammaTable(shortTable.data(), -1, 256, out), -UVAR_PARAMETER_CHECK_ERROR);
    // Exactly half is enough: 128 bytes are copied and the rest of the table is filled with zeros.
    std::vector<uint8_t> half(128, 7);
    ASSERT_EQ(ConvertClientGammaTable(half.data(), 128, 256, out), 0);
    EXPECT_EQ(out[127], 7);
    EXPECT_EQ(out[128], 0);
    // Head 2 starts one head size in, at 1024, and filter 3 adds 3 * 256 = 768.
    EXPECT_EQ(GammaTableOffset(2, 3, 256, 1024), 1024u + 768u);
}

TEST(Sensors, FlatbedOnlyNeedsTheFlatbedBitAlone)
{
    std::vector<uint8_t> inq(1157, 0);
    // Bit 0x80 must be set with 0x40, 0x20 and 0x10 clear. 0x0180 still passes, so bit 0x100 has
    // no say.
    const std::pair<uint16_t, bool> cases[] = {{0x0080, true},  {0x00C0, false}, {0x00A0, false},
                                               {0x0090, false}, {0x0000, false}, {0x0180, true}};
    for (auto [word, expected] : cases) {
        writeBE16(&inq[54], word);
        EXPECT_EQ(IsFlatbedOnly(inq), expected) << word;
    }
}

TEST(OpenLength, FixedLengthRawScanIsNotOpen)
{
    SCANPARAMETER_VER200 s{};
    s.CtrlMode = 0x2;
    // With CtrlMode 2, this mode counts as open only when the second argument is true.
    s.ScanMode = 4;
    EXPECT_FALSE(IsOpenLength(s, false));
    EXPECT_TRUE(IsOpenLength(s, true));
    s.ScanMode = 0x03000004;
    EXPECT_TRUE(IsOpenLength(s, false));
    // This mode is not open only while CtrlMode is 2; with CtrlMode 0 the same mode becomes open.
    s.ScanMode = 0x0B000000;
    EXPECT_FALSE(IsOpenLength(s, false));
    s.CtrlMode = 0;
    EXPECT_TRUE(IsOpenLength(s, false));
}

TEST(HwProcess, SwitchesAndGeometry)
{
    HWIMAGEPROCPARAMETER_VER200 p{};
    EXPECT_FALSE(HwProcessOn(p));
    // Margins and padding alone do not switch processing on, so values left in them are harmless
    // to this check.
    p.CropDeskewMarginTop = 5;
    p.CropBgPaddingR = 9;
    EXPECT_FALSE(HwProcessOn(p));
    p.Descreen = 1;
    EXPECT_TRUE(HwProcessOn(p));
    EXPECT_FALSE(HwProcessMayDeform(p));
    p.ImageHeightResize = 10;
    EXPECT_TRUE(HwProcessMayDeform(p));
}

TEST(ImageInfo, DeviceBitsMapToClientModes)
{
    // Each single bit has one mode, but modes are shared: 0x8 to 0x20 give 2, and 0x40 to 0x200
    // give 4.
    const std::pair<uint32_t, uint32_t> cases[] = {{0x1, 0},   {0x2, 1},   {0x4, 5},   {0x8, 2},
                                                   {0x10, 2},  {0x20, 2},  {0x40, 4},  {0x80, 4},
                                                   {0x100, 4}, {0x200, 4}, {0x400, 6}, {0x800, 7}};
    for (auto [bits, mode] : cases) {
        uint32_t m = 99;
        EXPECT_TRUE(ImageInfoScanMode(bits, &m));
        EXPECT_EQ(m, mode) << bits;
    }
    // Two bits at once are refused, yet the output is still overwritten with 0 rather than left at
    // 99.
    uint32_t m = 99;
    EXPECT_FALSE(ImageInfoScanMode(0x3, &m));
    EXPECT_EQ(m, 0u);
}

TEST(Calibration, FlashRamBytesPerLine)
{
    // Modes 3 and 4 take three bytes per pixel and mode 2 one. Modes 0 and 1 pack eight pixels in
    // a byte, and 5100 / 8 = 637.5 is rounded down.
    EXPECT_EQ(FlashRamBytesPerLine(5100, 3), 15300u);
    EXPECT_EQ(FlashRamBytesPerLine(5100, 4), 15300u);
    EXPECT_EQ(FlashRamBytesPerLine(5100, 0), 637u);
    EXPECT_EQ(FlashRamBytesPerLine(5100, 1), 637u);
    EXPECT_EQ(FlashRamBytesPerLine(5100, 2), 5100u);
    const FLASHRAMINFO_VER200 info = BuildFlashRamInfo(15300);
    // The 32-bit fields at 10 and 14 are not on 4-byte boundaries, so the layout is checked on raw
    // bytes; padding in the struct would move them.
    uint8_t raw[44];
    std::memcpy(raw, &info, 44);
    EXPECT_EQ(loadHost16(&raw[0]), 200);
    EXPECT_EQ(loadHost16(&raw[2]), 44);
    EXPECT_EQ(raw[4], 1);
    EXPECT_EQ(raw[5], 4);
    EXPECT_EQ(loadHost32(&raw[10]), 0x00AABBCCu);
    EXPECT_EQ(loadHost32(&raw[14]), 15300u);
}

TEST(Calibration, ShadingControlRecord)
{
    RAWDATACONTROL_VER200 kept{};
    kept.Version = 200;
    kept.Pixels = 5100;
    for (int i = 0; i < 6; ++i)
        kept.Setting[i] = static_cast<uint8_t>(i + 1);
    kept.ColorMode = 3;
    // Options 0, 1 and 5 are sent as they are; 2 and 9 are sent as 1.
    for (auto [option, sent] : {std::pair<uint8_t, uint8_t>{0, 0}, {1, 1}, {5, 5}, {2, 1}, {9, 1}}) {
        kept.Option = option;
        const CONTROLRAWDATA_VER200 c = BuildShadingControl(kept, 0x44);
        uint8_t raw[20];
        std::memcpy(raw, &c, 20);
        EXPECT_EQ(loadHost16(&raw[0]), 200);
        EXPECT_EQ(loadHost16(&raw[2]), 20);
        EXPECT_EQ(loadHost16(&raw[4]), 5100);
        EXPECT_EQ(raw[6], 1);
        EXPECT_EQ(raw[11], 6);
        EXPECT_EQ(raw[12], 3);
        EXPECT_EQ(raw[13], 0x44);
        EXPECT_EQ(raw[14], 1);
        EXPECT_EQ(raw[15], sent) << int(option);
        EXPECT_EQ(loadHost32(&raw[16]), 0u);
    }
}

} // namespace
