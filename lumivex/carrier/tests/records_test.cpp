// The carrier-sheet engine's records: keeping a side image and the resets.
#include <gtest/gtest.h>

#include <vector>

#include "carrier/records.h"
#include "cropdeskew/carrier_seam.h"
#include "carrier/merge_state.h"
#include "families/carrier.h"

namespace {

// Both strides exceed the packed row, 16 against 3 * 5 = 15 bytes and 7 against 5, so a copy that
// assumed tight rows would shift every row after the first.
TEST(SideImage, KeepsPixelsAndInfraredInOneBuffer)
{
    const int32_t w = 5, h = 3, bpl = 16, irBpl = 7;
    std::vector<uint8_t> pixels(size_t(bpl) * h), ir(size_t(irBpl) * h);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i);
    // Infrared bytes run from 200 to 220 and pixel bytes from 0 to 47, so a mix-up of the two
    // planes cannot pass unnoticed.
    for (size_t i = 0; i < ir.size(); ++i)
        ir[i] = uint8_t(200 + i);
    const uint8_t *rows[h] = {pixels.data(), pixels.data() + bpl, pixels.data() + 2 * bpl};
    CDCSImage img{};
    ASSERT_EQ(cdcsSetCSImage_2D(&img, rows, 3, w, h, bpl, ir.data(), irBpl), 1);
    EXPECT_EQ(img.nIsReady, 1);
    EXPECT_EQ(img.nBytesPerLine, bpl);
    EXPECT_EQ(img.nIRBytesPerLine, irBpl);
    EXPECT_EQ(img.pbyImage, img.pbyBuffer);
    // The infrared plane starts right after the pixel rows, here at byte 3 * 16 = 48.
    EXPECT_EQ(img.pbyIRImage, img.pbyBuffer + h * bpl);
    for (int32_t y = 0; y < h; ++y) {
        // Only the 15 payload bytes of a row are compared; the padding byte's content is left
        // open.
        for (int32_t i = 0; i < 3 * w; ++i)
            EXPECT_EQ(img.pbyImage[y * bpl + i], pixels[size_t(y * bpl + i)]);
        for (int32_t x = 0; x < w; ++x)
            EXPECT_EQ(img.pbyIRImage[y * irBpl + x], ir[size_t(y * irBpl + x)]);
    }
    cdcsResetCSImage(&img);
    EXPECT_EQ(img.pbyBuffer, nullptr);
    EXPECT_EQ(img.nIsReady, 0);
    // A null record must be accepted without a crash.
    cdcsResetCSImage(nullptr);
}

TEST(SideImage, RefusesBadArgumentsAndLeavesTheRecordReset)
{
    std::vector<uint8_t> pixels(64);
    const uint8_t *rows[2] = {pixels.data(), pixels.data() + 32};
    // A zero width or height gives -102. A stride too short for its row gives -2: three channels
    // of 12 pixels need 36 bytes but have 32, and an infrared stride of 3 cannot hold 4 pixels.
    struct Case {
        int32_t channels, w, h, bpl;
        const uint8_t *ir;
        int32_t irBpl, result;
    } cases[] = {
        {1, 0, 2, 32, nullptr, 0, -102}, {1, 4, 0, 32, nullptr, 0, -102},     {1, 4, 2, 0, nullptr, 0, -2},
        {3, 12, 2, 32, nullptr, 0, -2},  {1, 4, 2, 32, pixels.data(), 0, -2}, {1, 4, 2, 32, pixels.data(), 3, -2},
    };
    for (const Case &k : cases) {
        CDCSImage img{};
        // The record is filled first, so the checks below prove that a refused call also drops the
        // earlier image.
        ASSERT_EQ(cdcsSetCSImage_2D(&img, rows, 1, 4, 2, 32, nullptr, 0), 1);
        EXPECT_EQ(cdcsSetCSImage_2D(&img, rows, k.channels, k.w, k.h, k.bpl, k.ir, k.irBpl), k.result);
        EXPECT_EQ(img.nIsReady, 0);
        EXPECT_EQ(img.pbyBuffer, nullptr);
    }
}

TEST(EngineReset, ClearsTheRecordsAndSelectsTheOrdinarySet)
{
    const uint8_t row[4] = {1, 2, 3, 4};
    const uint8_t *rows[1] = {row};
    lv::cs::parameters().IsCarrierSheet = 17;
    ASSERT_EQ(cdcsSetCSImage_2D(&lv::cs::frontImage(), rows, 1, 4, 1, 4, nullptr, 0), 1);
    lv::cs::mergeLayout().nWidth = 9;
    lv::cdc::recordSet(1).in.dSzEOPGap = 3;
    cdcSelectRecordSet(1);
    EXPECT_EQ(cdcsIsCarrierSheet(), 17);
    m2sResetM2S();
    EXPECT_EQ(cdcsIsCarrierSheet(), 0);
    EXPECT_EQ(lv::cs::frontImage().pbyBuffer, nullptr);
    EXPECT_EQ(lv::cs::mergeLayout().nWidth, 0);
    // The reset restores this field's default of 0.04 and does not zero it.
    EXPECT_DOUBLE_EQ(lv::cdc::recordSet(1).in.dSzEOPGap, 0.04);
    EXPECT_EQ(cdcGetSelectedRecordSet(), 0);
}

TEST(EngineReset, CopiesTheBackgroundOfASide)
{
    CDCBackgroundInfo &bg = lv::cdc::recordSet(1).bg;
    bg.nDoGetBackground[0] = 1;
    bg.backgroundVal[0] = 20;
    bg.nDoGetBackground[1] = 0;
    bg.backgroundVal[1] = 200;
    CDCSParameters p{};
    cdcsGetCSParameters(0, &p);
    EXPECT_EQ(p.nHasBgFront, 1);
    EXPECT_EQ(p.nBgValueFront, 20);
    // Asking for side 0 leaves the rear fields at their initial zero.
    EXPECT_EQ(p.nBgValueRear, 0);
    cdcsGetCSParameters(1, &p);
    EXPECT_EQ(p.nHasBgRear, 0);
    // The value is copied even though the side's flag is 0.
    EXPECT_EQ(p.nBgValueRear, 200);
    m2sResetM2S();
}

} // namespace

namespace {

TEST(MergeState, CarrierSheetTypeOutlivesResets)
{
    EXPECT_EQ(m2sSetCarrierSheetType(1, 63), 63);
    // With 0 or -1 as first argument the call only reports the stored type; the 5 is ignored.
    EXPECT_EQ(m2sSetCarrierSheetType(0, 5), 63);
    m2sResetM2S();
    EXPECT_EQ(m2sSetCarrierSheetType(-1, 0), 63);
    EXPECT_EQ(m2sSetCarrierSheetType(1, 64), 0);
    // This field is separate from the stored type: m2sIsCarrierSheet reads it, and the reset
    // clears it.
    lv::cs::parameters().IsCarrierSheet = 32;
    EXPECT_EQ(m2sIsCarrierSheet(), 32);
    m2sResetM2S();
    EXPECT_EQ(m2sIsCarrierSheet(), 0);
}

} // namespace
