// The merged read: the canvas of both stored sides, and what happens to
// the stored sides when the read succeeds or fails.
#include <gtest/gtest.h>

#include <vector>

#include "carrier/read_out.h"
#include "carrier/records.h"
#include "families/carrier.h"

namespace {

// Stores a w x h colour side whose pixels are (v, v, v) and infrared v.
void storeSide(CDCSImage *side, int32_t w, int32_t h, uint8_t v, bool ir)
{
    // These buffers die when the function returns, yet the tests read the side's values back
    // later, so they rely on the store keeping its own pixels.
    std::vector<uint8_t> px(size_t(w) * 3 * h, v), irPlane(size_t(w) * h, v);
    std::vector<const uint8_t *> rows(static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y)
        rows[size_t(y)] = px.data() + size_t(y) * w * 3;
    // A failed ASSERT here leaves only this helper, not the calling test, which would go on with
    // the side not stored.
    ASSERT_EQ(cdcsSetCSImage_2D(side, rows.data(), 3, w, h, w * 3, ir ? irPlane.data() : nullptr, ir ? w : 0), 1);
}

// The sides, parameters and layout are reached through global accessors, so the state is reset
// both before and after each test to keep one from leaking into the next.
class MergedRead : public testing::Test {
protected:
    void SetUp() override
    {
        m2sResetM2S();
        CDCSParameters &p = lv::cs::parameters();
        p.nIsMergeMode = 1;
        p.nSamplesPerPixel = 3;
        p.nChannelSeq = 1;
        p.nBitsPerSample = 8;
        p.nResolutionX = p.nResolutionY = 100;
        p.nDoSetPaddedColor = 1;
        // White fill differs from the side values 10 and 20, so padding can be told from either
        // side.
        p.byFillR = p.byFillG = p.byFillB = 255;
    }
    void TearDown() override { m2sResetM2S(); }
};

TEST_F(MergedRead, DrawsBothSidesAndEndsTheRun)
{
    storeSide(&lv::cs::frontImage(), 60, 40, 10, true);
    storeSide(&lv::cs::rearImage(), 50, 30, 20, false);
    CDCSMergeLayout &l = lv::cs::mergeLayout();
    // The read is passed no layout, so the shared one is worked out first: 60 + 50 = 110 wide, and
    // 40 high from the taller side.
    ASSERT_EQ(cdcsGetCSSize(lv::cs::parameters(), lv::cs::frontImage(), lv::cs::rearImage(), &l, 0), 1);
    ASSERT_EQ(l.nWidth, 110);
    // The infrared plane starts at 0, so a 255 found later must have been written by the read.
    std::vector<uint8_t> out(size_t(110) * 3 * 40), ir(size_t(110) * 40, 0);
    EXPECT_EQ(LVCheckHasCDCSMergeIRImage(), 0);
    CDCSDestination dst{out.data(), 0, 1, 330, int64_t(out.size()), ir.data(), 110, int64_t(ir.size())};
    CDCSMergeReadOut o;
    ASSERT_EQ(LVReadCDCSMergeImage(dst, &o), 1);
    EXPECT_EQ(o.width, 110);
    EXPECT_EQ(o.height, 40);
    EXPECT_EQ(out[0], 10);                  // front, top-left
    EXPECT_EQ(out[3 * 60], 20);             // rear beside it
    // Row 35 is past the rear's 30 lines but within the canvas's 40.
    EXPECT_EQ(out[330 * 35 + 3 * 60], 255); // pad below the shorter rear
    EXPECT_EQ(ir[0], 255);                  // one side without infrared: the plane stays 255
    EXPECT_EQ(lv::cs::frontImage().nIsReady, 0);
    EXPECT_EQ(lv::cs::rearImage().nIsReady, 0);
}

TEST_F(MergedRead, AFailedReadKeepsBothSides)
{
    storeSide(&lv::cs::frontImage(), 60, 40, 10, false);
    storeSide(&lv::cs::rearImage(), 50, 30, 20, false);
    CDCSMergeLayout &l = lv::cs::mergeLayout();
    ASSERT_EQ(cdcsGetCSSize(lv::cs::parameters(), lv::cs::frontImage(), lv::cs::rearImage(), &l, 0), 1);
    std::vector<uint8_t> out(size_t(110) * 3 * 40);
    // One fault per case: sequence 0, stride 0, then a capacity of 100 where 330 * 40 = 13200
    // bytes are needed.
    struct Case {
        int32_t seq;
        int64_t stride, capacity;
        int32_t result;
    } cases[] = {{0, 330, int64_t(out.size()), -4}, {1, 0, int64_t(out.size()), -2}, {1, 330, 100, -2}};
    // The sides are stored once, so each refusal must leave them intact for the next case.
    for (const Case &k : cases) {
        CDCSDestination dst{out.data(), 0, k.seq, k.stride, k.capacity, nullptr, 0, 0};
        EXPECT_EQ(LVReadCDCSMergeImage(dst, nullptr), k.result);
        EXPECT_EQ(lv::cs::frontImage().nIsReady, 1);
        EXPECT_EQ(lv::cs::rearImage().nIsReady, 1);
    }
    // The read that follows delivers.
    CDCSDestination dst{out.data(), 0, 3, 330, int64_t(out.size()), nullptr, 0, 0};
    EXPECT_EQ(LVReadCDCSMergeImage(dst, nullptr), 1);
    EXPECT_EQ(lv::cs::frontImage().nIsReady, 0);
}

TEST_F(MergedRead, RefusedOutsideAMergeOrWithASideMissing)
{
    storeSide(&lv::cs::frontImage(), 20, 20, 10, false);
    std::vector<uint8_t> out(size_t(60) * 20);
    CDCSDestination dst{out.data(), 0, 1, 60, int64_t(out.size()), nullptr, 0, 0};
    EXPECT_EQ(LVReadCDCSMergeImage(dst, nullptr), -102);
    // The rear is still missing, so -6 instead of -102 shows that the merge mode is checked ahead
    // of the sides.
    lv::cs::parameters().nIsMergeMode = 0;
    EXPECT_EQ(LVReadCDCSMergeImage(dst, nullptr), -6);
}

} // namespace
