// Two-level planes and region helpers.
#include <gtest/gtest.h>

#include <vector>

#include "primitives/two_level.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Op = int (*)(const uint8_t *, int32_t, int32_t, uint8_t *, int32_t, int32_t, int32_t);

TEST(TwoLevel, ThreeByThreeMorphology)
{
    // The op runs with equal source and destination sizes. Erosion turns pixels of the fill value
    // into the opposite one where they touch it; dilation works the other way round.
    struct Case {
        const char *name;
        Op op;
        int w, h, fill;
        Bytes src, expected;
    };
    const Case cases[] = {
        {"erode a hole", ErodeBinary3x3, 3, 3, 255, {255, 255, 255, 255, 0, 255, 255, 255, 255}, Bytes(9, 0)},
        {"erode at a corner",
         ErodeBinary3x3,
         4,
         4,
         255,
         {0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
         {0, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
        {"dilate a dot", DilateBinary3x3, 3, 3, 255, {0, 0, 0, 0, 255, 0, 0, 0, 0}, Bytes(9, 255)},
        {"dilate stops after one pixel",
         DilateBinary3x3,
         4,
         3,
         255,
         {0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0},
         {255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0}},
        {"fill 0 swaps the roles", ErodeBinary3x3, 3, 2, 0, {0, 0, 255, 0, 0, 0}, {0, 255, 255, 0, 255, 255}},
        {"128 is copied and never counts", DilateBinary3x3, 3, 2, 255, {128, 0, 0, 0, 0, 128}, {128, 0, 0, 0, 0, 128}},
        {"128 next to a changing pixel", ErodeBinary3x3, 2, 2, 255, {128, 255, 0, 255}, {128, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        // 7 appears in none of the expected planes, so a pixel left unwritten would show.
        Bytes dst(c.src.size(), 7);
        EXPECT_EQ(c.op(c.src.data(), c.w, c.h, dst.data(), c.w, c.h, c.fill), 0) << c.name;
        EXPECT_EQ(dst, c.expected) << c.name;
    }
    Bytes src(9, 255), dst(9, 1);
    // Fill 128 is refused, but only after the destination has been set to that value, so the
    // caller's old contents are lost all the same.
    EXPECT_EQ(ErodeBinary3x3(src.data(), 3, 3, dst.data(), 3, 3, 128), -4002);
    EXPECT_EQ(dst, Bytes(9, 128));
    EXPECT_EQ(DilateBinary3x3(src.data(), 1, 9, dst.data(), 1, 9, 255), -4003);
    // The destination offers 4 pixels where the source has 9.
    EXPECT_EQ(DilateBinary3x3(src.data(), 3, 3, dst.data(), 2, 2, 255), -4003);
}

TEST(TwoLevel, BinarizeWithRatio)
{
    const Bytes src = {100, 200, 128};
    Bytes dst(3);
    double ratio = 0;
    // A pixel equal to the threshold counts as bright, so 128 turns 255. That makes one zero and
    // two 255s, a ratio of 0.5.
    BinarizeWithRatio(src.data(), 3, 1, dst.data(), 0, 0, 128, 0, &ratio);
    EXPECT_EQ(dst, (Bytes{0, 255, 255}));
    EXPECT_EQ(ratio, 0.5);
    // Inverting swaps the output values and with them the counts: two zeros to one 255.
    BinarizeWithRatio(src.data(), 3, 1, dst.data(), 0, 0, 128, 1, &ratio);
    EXPECT_EQ(dst, (Bytes{255, 0, 0}));
    EXPECT_EQ(ratio, 2.0);
    BinarizeWithRatio(src.data(), 3, 1, dst.data(), 0, 0, 250, 0, &ratio);
    EXPECT_EQ(ratio, 1.0); // no 255 written
    // No rows means nothing is counted, which falls under the same rule as a plane without any
    // 255.
    BinarizeWithRatio(src.data(), 3, 0, dst.data(), 0, 0, 0, 0, &ratio);
    EXPECT_EQ(ratio, 1.0);
}

TEST(TwoLevel, FillRegionByContent)
{
    struct Case {
        const char *name;
        int zeros;
        int32_t mode;
        uint8_t value;
        int32_t flag, modeAfter;
    };
    for (const Case &c :
         {Case{"three dark pixels whiten", 3, 0, 255, 0, 1}, Case{"none dark keeps the mode", 0, 0, 255, 0, 0},
          Case{"four dark pixels blacken", 4, 0, 0, 1, 0}, Case{"mode 8 grays", 4, 8, 128, 0, 8}}) {
        // The rectangle covers rows 1 to 10 and columns 2 to 11, exactly 100 pixels, so the number
        // of zeros is also the percentage. The limit of 3 percent is included: 3 zeros whiten the
        // area and 4 blacken it.
        Bytes plane(12 * 12, 77); // outside the rectangle
        for (int y = 1; y < 11; ++y)
            for (int x = 2; x < 12; ++x)
                plane[y * 12 + x] = 255;
        for (int k = 0; k < c.zeros; ++k)
            plane[(1 + k) * 12 + 2] = 0;
        // Starting at -1 shows that the flag is written in each case, even when it ends as 0.
        int32_t flag = -1, mode = c.mode;
        FillRegionByContent(plane.data(), 12, 0, 2, 1, 12, 11, &flag, &mode);
        EXPECT_EQ(flag, c.flag) << c.name;
        EXPECT_EQ(mode, c.modeAfter) << c.name;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) {
                const bool inside = y >= 1 && y < 11 && x >= 2;
                EXPECT_EQ(plane[y * 12 + x], inside ? c.value : 77) << c.name << " " << x << "," << y;
            }
    }
    Bytes plane(4, 9);
    int32_t flag = 0, mode = 0;
    // First and end are equal, so the rectangle is empty: the plane stays as it is, but the flag
    // is still set as for a black area.
    FillRegionByContent(plane.data(), 2, 0, 1, 1, 1, 1, &flag, &mode);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(plane, Bytes(4, 9));
}

TEST(TwoLevel, CopyRegion)
{
    Bytes plane(5 * 4);
    for (int k = 0; k < 20; ++k)
        plane[k] = static_cast<uint8_t>(k);
    Bytes dst(6);
    // Three bytes from each of two rows, beginning at column 1 of row 2: the first is 2 x 5 + 1 =
    // 11 and the next row starts 5 later. The copy has no gaps between rows.
    CopyRegion(plane.data(), 5, 0, dst.data(), 3, 2, 1, 2);
    EXPECT_EQ(dst, (Bytes{11, 12, 13, 16, 17, 18}));
}

TEST(TwoLevel, ResizeGrayPlane)
{
    Bytes src(64);
    for (int k = 0; k < 64; ++k)
        src[k] = static_cast<uint8_t>(k * 3);
    Bytes dst(16, 1);
    uint8_t *d = dst.data();
    ASSERT_EQ(ResizeGrayPlane(src.data(), 8, 8, &d, 4, 4, 1), 0);
    // s = 2048: inner pixels S[2r][2c], last rows and columns the sampled
    // pixels, the bottom-right 2 x 2 the last source pixel.
    Bytes expected(16);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            expected[r * 4 + c] = (r >= 2 && c >= 2) ? src[63] : src[(2 * r) * 8 + 2 * c];
    EXPECT_EQ(dst, expected);

    // One step for both axes: 4 x 2 -> 2 x 4 would read rows 2 to 6.
    const Bytes wide = {0, 100, 200, 40, 1, 2, 3, 4};
    Bytes out(16, 9);
    d = out.data();
    // The step comes from the widths, 4 x 1024 / 2 = 2048, so output row 3 would need source row 6
    // of 2.
    EXPECT_EQ(ResizeGrayPlane(wide.data(), 4, 2, &d, 2, 4, 1), -4003);
    EXPECT_EQ(out, Bytes(16, 9));
    const Bytes three = {0, 100, 50, 200, 40, 0, 10, 10, 10};
    ASSERT_EQ(ResizeGrayPlane(three.data(), 3, 3, &d, 4, 4, 1), 0);
    // s = 768: row/column 1 sits at 0.75 between 0 and 1
    EXPECT_EQ(out[5], ((0 * 256 + 100 * 768) * 256 + (200 * 256 + 40 * 768) * 768) >> 20);

    Bytes copy(64, 0);
    d = copy.data();
    ASSERT_EQ(ResizeGrayPlane(src.data(), 8, 8, &d, 8, 8, 1), 0);
    EXPECT_EQ(copy, src);
    Bytes bits(8, 0);
    // At equal size kind 0 packs eight pixels into a byte, the leftmost in the highest bit. Pixels
    // 3 to 7 set give 0x1F.
    d = bits.data();
    ASSERT_EQ(ResizeGrayPlane(src.data(), 8, 8, &d, 8, 8, 0), 0);
    // row 5 holds 120..141: bit set from 128 (pixel 3) on
    EXPECT_EQ(bits[5], 0x1F);
    EXPECT_EQ(ResizeGrayPlane(src.data(), 8, 8, &d, 1, 4, 1), -4003);
    Bytes untouched(4, 5);
    d = untouched.data();
    // A kind other than 1 with a size change reports success and writes nothing.
    EXPECT_EQ(ResizeGrayPlane(src.data(), 8, 8, &d, 2, 2, 7), 0);
    EXPECT_EQ(untouched, Bytes(4, 5));
}

} // namespace
