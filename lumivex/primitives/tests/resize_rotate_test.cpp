// Resizing, right-angle rotations and masked-pixel fill.
#include <gtest/gtest.h>

#include <vector>

#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "primitives/masked_fill.h"
#include "primitives/resize_rotate.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Pins down the exact bytes of resizing, quarter and half turns and the filling of masked pixels,
// mostly through tables of small images. The layout codes are 2 for gray, 4 for RGB, 8 for RGB
// with a filler byte last and 16 for the filler first. Calls that allocate write into the pointer
// held by this struct, whose destructor frees it when a check ends the test early; copying such an
// object would free the same buffer twice. The buffer carries no length, so the test names the
// number of bytes to compare.
struct Owned {
    uint8_t *p = nullptr;
    ~Owned() { FreeMemory(p); }
    Bytes bytes(size_t n) const { return Bytes(p, p + n); }
};

using Resizer = int (*)(const uint8_t *, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint8_t **);
using Rotator = int (*)(uint8_t *, int32_t, int32_t, int32_t, int32_t, uint8_t **);

TEST(ResizeRotate, ResizeTables)
{
    struct Case {
        const char *name;
        Resizer f;
        Bytes src;
        int sw, sh, ow, oh;
        Bytes expected;
    };
    // An output pixel x reads source position x * sw / ow, with no half-pixel shift. For 2 to 4
    // the positions are 0, 0.5, 1 and 1.5: 127.5 is cut to 127, and the last sample repeats past
    // the end. Going 4 to 2 reads positions 0 and 2 without averaging, and nearest rounds down, so
    // 3 from 2 reads 0, 0, 1.
    const Case cases[] = {
        {"bilinear 2 -> 4", ResizeBilinear, {0, 255}, 2, 1, 4, 1, {0, 127, 255, 255}},
        {"bilinear same size", ResizeBilinear, {1, 2, 3, 4, 5, 6}, 3, 2, 3, 2, {1, 2, 3, 4, 5, 6}},
        {"bilinear rows", ResizeBilinear, {0, 200}, 1, 2, 1, 4, {0, 100, 200, 200}},
        {"bilinear 4 -> 2", ResizeBilinear, {10, 20, 30, 40}, 4, 1, 2, 1, {10, 30}},
        {"nearest 4 -> 2", ResizeNearest, {10, 20, 30, 40}, 4, 1, 2, 1, {10, 30}},
        {"nearest 4 -> 8", ResizeNearest, {10, 20, 30, 40}, 4, 1, 8, 1, {10, 10, 20, 20, 30, 30, 40, 40}},
        {"nearest 2x2 -> 3x3", ResizeNearest, {1, 2, 3, 4}, 2, 2, 3, 3, {1, 1, 2, 1, 1, 2, 3, 3, 4}},
    };
    for (const Case &c : cases) {
        Owned out;
        ASSERT_EQ(c.f(c.src.data(), c.sw, c.sh, 2, c.ow, c.oh, 2, &out.p), 0) << c.name;
        EXPECT_EQ(out.bytes(c.expected.size()), c.expected) << c.name;
    }
}

TEST(ResizeRotate, ResizeLayouts)
{
    // One RGB pixel (100, 50, 20) and its three other forms.
    const uint8_t gray = uint8_t((10 * 100 + 19 * 50 + 3 * 20) >> 5);
    const Bytes rgb = {100, 50, 20}, rgbx = {100, 50, 20, 9}, xrgb = {9, 100, 50, 20};
    struct Case {
        int32_t sl;
        const Bytes *src;
        int32_t ol;
        Bytes expected; // into a buffer of 0xEE bytes
    };
    // In the four-byte outputs the filler keeps the 0xEE already in the buffer, because the
    // resizers write only the three colours. The last row has no source pointer and stands for a
    // single gray pixel of 77, copied to all three channels.
    const Case cases[] = {
        {4, &rgb, 2, {gray}},
        {4, &rgb, 4, {100, 50, 20}},
        {4, &rgb, 8, {100, 50, 20, 0xEE}},
        {4, &rgb, 16, {0xEE, 100, 50, 20}},
        {8, &rgbx, 2, {gray}},
        {8, &rgbx, 16, {0xEE, 100, 50, 20}},
        {16, &xrgb, 4, {100, 50, 20}},
        {16, &xrgb, 8, {100, 50, 20, 0xEE}},
        {2, nullptr, 4, {77, 77, 77}},
    };
    for (Resizer f : {ResizeBilinear, ResizeNearest}) {
        for (const Case &c : cases) {
            const Bytes src = c.src != nullptr ? *c.src : Bytes{77};
            Bytes buffer(4, 0xEE);
            // A pointer that is not null makes the call write into this buffer, which is what lets
            // the untouched filler be seen.
            uint8_t *p = buffer.data();
            ASSERT_EQ(f(src.data(), 1, 1, c.sl, 1, 1, c.ol, &p), 0) << c.sl << "->" << c.ol;
            EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + long(c.expected.size())), c.expected)
                << c.sl << "->" << c.ol;
        }
    }
    // Gray from colour interpolates R, G and B first.
    const Bytes two = {0, 0, 0, 200, 100, 40};
    Owned out;
    // The positions are 0, 0.5, 1 and 1.5 again, so the second pixel is (100, 50, 20) with gray 62
    // and the last two are (200, 100, 40) with gray 4020 >> 5 = 125.
    ASSERT_EQ(ResizeBilinear(two.data(), 2, 1, 4, 4, 1, 2, &out.p), 0);
    const uint8_t mid = uint8_t((10 * 100 + 19 * 50 + 3 * 20) >> 5);
    const uint8_t full = uint8_t((10 * 200 + 19 * 100 + 3 * 40) >> 5);
    EXPECT_EQ(out.bytes(4), (Bytes{0, mid, full, full}));
}

TEST(ResizeRotate, Rotations)
{
    const Bytes g = {1, 2, 3, 4};
    struct Case {
        const char *name;
        Rotator f;
        Bytes expected;
    };
    const Case cases[] = {
        {"left", RotateLeft90, {2, 4, 1, 3}},
        {"right", RotateRight90, {3, 1, 4, 2}},
        {"half", Rotate180, {4, 3, 2, 1}},
    };
    for (const Case &c : cases) {
        Owned out;
        Bytes src = g;
        ASSERT_EQ(c.f(src.data(), 2, 2, 2, 2, &out.p), 0) << c.name;
        EXPECT_EQ(out.bytes(4), c.expected) << c.name;
        // This call starts from the same src, so the expected bytes come out only if the call with
        // an output left the source as it was.
        ASSERT_EQ(c.f(src.data(), 2, 2, 2, 2, nullptr), 0) << c.name;
        EXPECT_EQ(src, c.expected) << c.name << " in place";
    }
    // 3 x 2 to 2 x 3: the output is height wide.
    Bytes wide = {1, 2, 3, 4, 5, 6};
    Owned left, right;
    ASSERT_EQ(RotateLeft90(wide.data(), 3, 2, 2, 2, &left.p), 0);
    // A left turn puts the last column in the first row: 3 and 6, then 2 and 5, then 1 and 4.
    EXPECT_EQ(left.bytes(6), (Bytes{3, 6, 2, 5, 1, 4}));
    ASSERT_EQ(RotateRight90(wide.data(), 3, 2, 2, 2, &right.p), 0);
    EXPECT_EQ(right.bytes(6), (Bytes{4, 1, 5, 2, 6, 3}));

    // Layouts: fillers are written by the rotations.
    Bytes rgb = {10, 20, 30};
    Owned x, r4, r8;
    // RGB has no filler to hand on, so the rotation writes 0; between the two four-byte layouts
    // the source's own filler, 40 here, moves to its new place.
    ASSERT_EQ(Rotate180(rgb.data(), 1, 1, 4, 16, &x.p), 0);
    EXPECT_EQ(x.bytes(4), (Bytes{0, 10, 20, 30}));
    Bytes rgbx = {10, 20, 30, 40};
    ASSERT_EQ(Rotate180(rgbx.data(), 1, 1, 8, 16, &r4.p), 0);
    EXPECT_EQ(r4.bytes(4), (Bytes{40, 10, 20, 30}));
    Bytes xrgb = {40, 10, 20, 30};
    ASSERT_EQ(Rotate180(xrgb.data(), 1, 1, 16, 8, &r8.p), 0);
    EXPECT_EQ(r8.bytes(4), (Bytes{10, 20, 30, 40}));
}

TEST(ResizeRotate, Refusals)
{
    Bytes src(16, 1);
    uint8_t *out = nullptr;
    // Unlike the rotations, resizing has no in-place form, so a null output argument is refused.
    EXPECT_EQ(ResizeBilinear(src.data(), 2, 2, 2, 2, 2, 2, nullptr), -4003);
    EXPECT_EQ(ResizeNearest(src.data(), 2, 2, 24, 2, 2, 2, &out), -4003);
    EXPECT_EQ(ResizeNearest(src.data(), 2, 2, 2, 2, 2, 3, &out), -4003);
    EXPECT_EQ(ResizeBilinear(src.data(), 0, 2, 2, 2, 2, 2, &out), -4003);
    EXPECT_EQ(ResizeBilinear(src.data(), 2, 2, 2, 2, -1, 2, &out), -4003);
    EXPECT_EQ(RotateLeft90(src.data(), 2, 2, 4, 2, nullptr), -4003); // in place across layouts
    EXPECT_EQ(Rotate180(src.data(), 2, 2, 1, 1, &out), -4003);
    // 65536 x 65536 is 2^32 pixels even before the three bytes each, and the size check must fail
    // before anything is allocated.
    EXPECT_EQ(ResizeNearest(src.data(), 2, 2, 2, 65536, 65536, 4, &out), -4001); // above 32 bits
    EXPECT_EQ(out, nullptr);
}

TEST(MaskedFill, Tables)
{
    struct Case {
        const char *name;
        int w, h, layout;
        Bytes image, mask, expected;
    };
    // A mask byte of 1 marks a pixel to fill, with one byte per pixel in colour too. In the first
    // row 80 is (2 * 100 + 40) / 3 and 60 is (100 + 2 * 40) / 3, the nearer end weighing more. A
    // run with an end on one side only keeps its values. In the cross the centre becomes (10 + 20
    // + 30 + 40) / 4 = 25, without its old 99 or the corners.
    const Case cases[] = {
        {"row", 4, 1, 2, {100, 0, 0, 40}, {0, 1, 1, 0}, {100, 80, 60, 40}},
        {"one side only stays", 3, 1, 2, {100, 7, 8}, {0, 1, 1}, {100, 7, 8}},
        {"nothing unmasked", 2, 1, 2, {5, 6}, {1, 1}, {5, 6}},
        // Centre of a 3 x 3: four neighbours at distance 1, weights 3 each.
        {"cross",
         3,
         3,
         2,
         {0, 10, 0, 20, 99, 30, 0, 40, 0},
         {0, 0, 0, 0, 1, 0, 0, 0, 0},
         {0, 10, 0, 20, 25, 30, 0, 40, 0}},
        {"rgb row",
         4,
         1,
         4,
         {100, 10, 1, 0, 0, 0, 0, 0, 0, 40, 70, 7},
         {0, 1, 1, 0},
         {100, 10, 1, 80, 30, 3, 60, 50, 5, 40, 70, 7}},
        {"xrgb keeps the filler",
         3,
         1,
         16,
         {9, 10, 20, 30, 8, 0, 0, 0, 7, 30, 40, 50},
         {0, 1, 0},
         {9, 10, 20, 30, 8, 20, 30, 40, 7, 30, 40, 50}},
        {"rgbx keeps the filler",
         3,
         1,
         8,
         {10, 20, 30, 9, 0, 0, 0, 8, 30, 40, 50, 7},
         {0, 1, 0},
         {10, 20, 30, 9, 20, 30, 40, 8, 30, 40, 50, 7}},
    };
    for (const Case &c : cases) {
        Bytes image = c.image;
        ASSERT_EQ(FillMaskedPixels(image.data(), c.mask.data(), c.w, c.h, c.layout), 0) << c.name;
        EXPECT_EQ(image, c.expected) << c.name;
    }
    Bytes image = {1, 2};
    const Bytes mask = {0, 1};
    EXPECT_EQ(FillMaskedPixels(image.data(), mask.data(), 2, 1, 24), -4003);
    EXPECT_EQ(FillMaskedPixels(image.data(), mask.data(), 0, 1, 2), -4003);
    EXPECT_EQ(FillMaskedPixels(image.data(), nullptr, 2, 1, 2), -4003);
}

} // namespace
