// The merge's parts around the engine passes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "carrier/merge_parts.h"
#include "lumivex/lvcodes.h"

namespace {

TEST(MergeParts, EdgeFillRangeAdjustment)
{
    // At 300 dpi an extra of -18 takes the top fill from 20 to 14 while -17 leaves it at 20, so
    // the pair pins the limit. The fills 10 and 7 both end at 6 and a 6 stays, which fits a step
    // of 6 that stops at 6.
    struct Case {
        long extraTop, fillTop, extraLeft, fillLeft, wantTop, wantLeft;
    } cases[] = {{-18, 20, 0, 20, 14, 20}, {-17, 20, -12, 10, 20, 6}, {-30, 6, -30, 7, 6, 6}};
    for (const Case &k : cases) {
        const long extra[4] = {k.extraTop, k.extraLeft, 0, 0};
        // The 9s stand in entries the adjustment must leave alone; the last one is compared
        // afterwards.
        long fill[4] = {k.fillTop, k.fillLeft, 9, 9};
        m2sAdjustEdgeFill(300, extra, fill);
        EXPECT_EQ(fill[0], k.wantTop);
        EXPECT_EQ(fill[1], k.wantLeft);
        EXPECT_EQ(fill[3], 9);
    }
}

TEST(MergeParts, OptionWordOfAMerge)
{
    // Flags left at their defaults already give a word that is not zero, so the later checks mask
    // out just the bits they are about.
    M2SMergeFlags f;
    EXPECT_EQ(m2sMergeOptionWord(f), 0x10000440u);
    f.nDoCrop = f.nDoCropWithinImage = 1;
    EXPECT_EQ(m2sMergeOptionWord(f) & 0x800001u, 0x800001u);
    // Deskew takes 0x800000 away again although both crop flags are still set.
    f.nDoDeskew = 1;
    EXPECT_EQ(m2sMergeOptionWord(f) & 0x800000u, 0u);
    M2SMergeFlags g;
    g.nCheckCarrierSheet = g.nIsNotTopAlignedDoc = 1;
    EXPECT_EQ(m2sMergeOptionWord(g) & 0x6000220u, 0x6000220u);
    g.nDoSideInvert = 1; // alone it adds nothing
    EXPECT_EQ(m2sMergeOptionWord(g) & 0xC0000u, 0u);
    g.nDisableSideRecognize = 1;
    EXPECT_EQ(m2sMergeOptionWord(g) & 0xC0000u, 0xC0000u);
    struct Erode {
        int mode;
        uint64_t bits;
    } erode[] = {{1, 0x1000}, {3, 0x9000}, {4, 0x401000}, {5, 0x20001000}, {2, 0}};
    // The mask is the union of the bits in the table, so a bit belonging to another mode fails the
    // comparison too. Mode 2 must set none of them.
    for (const Erode &e : erode) {
        M2SMergeFlags h;
        h.nDoErodeDarkBorder = e.mode;
        EXPECT_EQ(m2sMergeOptionWord(h) & 0x20409000u, e.bits) << e.mode;
    }
    M2SMergeFlags modes;
    modes.switchBgMode = modes.pageMode = 1;
    EXPECT_EQ(m2sMergeOptionWord(modes) & 0x18u, 0x18u);
}

TEST(MergeParts, AnswerMapping)
{
    // Answers that share a result can still differ in status: -2 and -10 are both ERR_BADVALUE,
    // but only -10 reports a null parameter. An answer of 0 is mapped as a failure as well.
    struct Case {
        long answer, result, status;
    } cases[] = {{-2, ERR_BADVALUE, SS_ILLEGALDATA},       {-3, ERR_EXCEPTION, SS_PROCESSFAILED},
                 {-4, ERR_NOTSUPPORT, SS_MODEUNSUPPORTED}, {-7, ERR_BADVALUE, SS_ILLEGALDATA},
                 {-9, ERR_LOWMEMORY, SS_LOWMEMORY},        {-10, ERR_BADVALUE, SS_NULLPARAMETER},
                 {0, ERR_BADVALUE, SS_ILLEGALDATA}};
    for (const Case &k : cases) {
        const M2SAnswer a = m2sMapAnswer(k.answer);
        EXPECT_EQ(a.result, k.result) << k.answer;
        EXPECT_EQ(a.status, k.status) << k.answer;
    }
}

// A gray natural image whose pixel (x, y) is x + 1.
struct Fit {
    std::vector<uint8_t> natural, out;
    // Points into the two vectors above, so a copied Fit would still refer to the original's
    // buffers.
    M2SPlaneFit plane;
    Fit(int32_t w0, int32_t h0, int32_t w, int32_t h, int b = 1)
    {
        natural.assign(size_t(w0) * b * h0, 0);
        for (int32_t y = 0; y < h0; ++y)
            for (int32_t x = 0; x < w0; ++x)
                for (int c = 0; c < b; ++c)
                    natural[(size_t(y) * w0 + x) * b + c] = uint8_t(x + 1);
        // Prefilled with 7, so a pad byte the fit fails to write does not pass for 200.
        out.assign(size_t(w) * b * h, 7);
        plane.natural = natural.data();
        plane.stride0 = int64_t(w0) * b;
        plane.w0 = w0;
        plane.h0 = h0;
        plane.out = out.data();
        plane.stride = int64_t(w) * b;
        plane.capacity = int64_t(out.size());
        plane.w = w;
        plane.h = h;
        plane.b = b;
        // Column values run up to w0, so natural widths below 200 keep the first pad byte distinct
        // from the image.
        plane.pad[0] = 200;
        plane.pad[1] = 100;
        plane.pad[2] = 50;
        plane.order[0] = 0;
        plane.order[1] = 1;
        plane.order[2] = 2;
        plane.order[3] = 3;
    }
};

TEST(FixedSizeFit, CentredAcrossAndTopAligned)
{
    // One column too many: half of 1 rounds down to 0 on the left, so the right side loses it.
    Fit cut(101, 4, 100, 3);
    ASSERT_EQ(m2sFitFixedSize(cut.plane, 1), 1);
    EXPECT_EQ(cut.out[0], 1);    // natural column 0
    EXPECT_EQ(cut.out[99], 100); // natural column 99: the last column is cut

    // Three spare columns: 3 / 2 gives 1 on the left and the other 2 go to the right.
    Fit pad(100, 2, 103, 4);
    ASSERT_EQ(m2sFitFixedSize(pad.plane, 1), 1);
    EXPECT_EQ(pad.out[0], 200); // one pad column on the left
    EXPECT_EQ(pad.out[1], 1);
    EXPECT_EQ(pad.out[100], 100);
    EXPECT_EQ(pad.out[101], 200); // two on the right
    EXPECT_EQ(pad.out[102], 200);
    for (int x = 0; x < 103; ++x)
        EXPECT_EQ(pad.out[size_t(3) * 103 + x], 200); // pad rows at the bottom
}

TEST(FixedSizeFit, JitterStaysNearThePadAndOffTheImage)
{
    Fit f(10, 3, 16, 5, 4);
    f.plane.jitter = true;
    ASSERT_EQ(m2sFitFixedSize(f.plane, 42), 1);
    int differing = 0;
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            const uint8_t *q = f.out.data() + (size_t(y) * 16 + x) * 4;
            // Six spare columns put three on each side, so the image fills columns 3 to 12 of rows
            // 0 to 2 and the rest is pad.
            if (y < 3 && x >= 3 && x < 13) {
                EXPECT_EQ(q[0], x - 3 + 1); // image pixels untouched
                continue;
            }
            EXPECT_LE(std::abs(q[0] - 200), 6);
            EXPECT_LE(std::abs(q[1] - 100), 6);
            EXPECT_LE(std::abs(q[2] - 50), 6);
            EXPECT_EQ(q[3], 0);
            differing += q[0] != 200 || q[1] != 100 || q[2] != 50;
        }
    // The limits above would also hold for a plain pad, so at least one pixel must really differ.
    EXPECT_GT(differing, 0);
    Fit exact(10, 3, 16, 5, 4);
    ASSERT_EQ(m2sFitFixedSize(exact.plane, 42), 1);
    EXPECT_EQ(exact.out[0], 200);
    EXPECT_EQ(exact.out[1], 100);
}

TEST(FixedSizeFit, InPlaceWithTheLargerStrideAndRefusedOverflow)
{
    // The merge's own buffer: read at the larger stride, fitted in place.
    const int32_t w0 = 8, h0 = 3, w = 6, h = 3;
    std::vector<uint8_t> buf(size_t(w0) * h0);
    for (int32_t y = 0; y < h0; ++y)
        for (int32_t x = 0; x < w0; ++x)
            buf[size_t(y) * w0 + x] = uint8_t(10 * y + x);
    // Source and output share one buffer. Output row y starts at 6y and its source at 8y + 1, so
    // going from the top down never overwrites a row still to be read; from the bottom up, row 2
    // (bytes 12 to 17) would destroy part of row 1's source (9 to 14).
    M2SPlaneFit p;
    p.natural = buf.data();
    p.stride0 = w0;
    p.w0 = w0;
    p.h0 = h0;
    p.out = buf.data();
    p.stride = w;
    p.capacity = int64_t(buf.size());
    p.w = w;
    p.h = h;
    ASSERT_EQ(m2sFitFixedSize(p, 1), 1);
    EXPECT_EQ(buf[size_t(w) * 2 + 0], 21); // row 2 from natural column 1
    // The output needs 6 x 3 = 18 bytes, which fit in the buffer's 24 but not in 10.
    p.capacity = 10;
    EXPECT_EQ(m2sFitFixedSize(p, 1), -2);
}

} // namespace
