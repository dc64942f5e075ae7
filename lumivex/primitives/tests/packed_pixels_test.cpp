// Packed-pixel conversions, bit packing and range masks.
#include <gtest/gtest.h>

#include <vector>

#include "lumivex/lumivex.h"
#include "test_buffers.h"
#include "primitives/packed_pixels.h"

namespace {

using Bytes = std::vector<uint8_t>;

using lvprimtest::Out;

using Conversion = int (*)(uint8_t *, int32_t, int32_t, uint8_t **);

// Exercises the conversions between gray and the three- and four-byte colour layouts, the packing
// of pixels into bits, and the range masks. They share one output convention: a fresh Out receives
// a new buffer, a caller's pointer is written through, and a null argument puts the result over
// the source. The layout table runs each conversion in all of these ways except into a separate
// caller's buffer, which the next test covers. Masks add their bits to what the output already
// holds, so several ranges can share one mask.
TEST(PackedPixels, LayoutConversionsIntoNewBuffers)
{
    // Two pixels: (255, 0, 0) and (10, 20, 30) in each source layout.
    const Bytes rgb = {255, 0, 0, 10, 20, 30};
    // The filler bytes 7 and 8 differ so that the table can show each one moving with its own
    // pixel between the four-byte layouts.
    const Bytes xrgb = {7, 255, 0, 0, 8, 10, 20, 30};
    const Bytes rgbx = {255, 0, 0, 7, 10, 20, 30, 8};
    const uint8_t g2 = packedGrayOf(10, 20, 30);
    struct Case {
        const char *name;
        Conversion convert;
        Bytes source, expected;
    };
    const Case cases[] = {
        {"RGBToGray", RGBToGray, rgb, {79, g2}},
        {"RGBToXRGB", RGBToXRGB, rgb, {0, 255, 0, 0, 0, 10, 20, 30}},
        {"RGBToRGBX", RGBToRGBX, rgb, {255, 0, 0, 0, 10, 20, 30, 0}},
        {"XRGBToGray", XRGBToGray, xrgb, {79, g2}},
        {"XRGBToRGB", XRGBToRGB, xrgb, rgb},
        {"XRGBToRGBX", XRGBToRGBX, xrgb, {255, 0, 0, 7, 10, 20, 30, 8}},
        {"RGBXToGray", RGBXToGray, rgbx, {79, g2}},
        {"RGBXToRGB", RGBXToRGB, rgbx, rgb},
        {"RGBXToXRGB", RGBXToXRGB, rgbx, {7, 255, 0, 0, 8, 10, 20, 30}},
    };
    for (const Case &c : cases) {
        Bytes src = c.source;
        Out out;
        ASSERT_EQ(c.convert(src.data(), 2, 1, &out.p), 0) << c.name;
        EXPECT_EQ(out.bytes(c.expected.size()), c.expected) << c.name;
        EXPECT_EQ(src, c.source) << c.name;

        // In place (null output, or the source itself) gives the same bytes.
        Bytes inPlace = c.source;
        // Widening two RGB pixels needs 8 bytes where the source has 6, so an in-place caller must
        // provide the larger buffer beforehand. The 0xEE tail also shows that new filler bytes are
        // set to 0.
        inPlace.resize(8, 0xEE);
        ASSERT_EQ(c.convert(inPlace.data(), 2, 1, nullptr), 0);
        // Only the result's length is compared, because a narrowing conversion leaves old bytes
        // behind it.
        EXPECT_EQ(Bytes(inPlace.begin(), inPlace.begin() + c.expected.size()), c.expected) << c.name;
        Bytes self = c.source;
        self.resize(8, 0xEE);
        uint8_t *selfPtr = self.data();
        ASSERT_EQ(c.convert(self.data(), 2, 1, &selfPtr), 0);
        EXPECT_EQ(Bytes(self.begin(), self.begin() + c.expected.size()), c.expected) << c.name;
    }
}

TEST(PackedPixels, GrayWeightsAndFillerBytes)
{
    struct Case {
        uint8_t r, g, b, gray;
    };
    // The single channels give 79 + 151 + 23 = 253, yet white gives 255. Cutting off the fraction
    // for each channel separately would lose those two levels.
    for (const Case &c : {Case{255, 255, 255, 255}, Case{255, 0, 0, 79}, Case{0, 255, 0, 151}, Case{0, 0, 255, 23}})
        EXPECT_EQ(packedGrayOf(c.r, c.g, c.b), c.gray);

    // Widening into a caller's buffer leaves its filler bytes alone.
    Bytes rgb = {1, 2, 3, 4, 5, 6};
    Bytes target(8, 0xAA);
    uint8_t *t = target.data();
    ASSERT_EQ(RGBToXRGB(rgb.data(), 2, 1, &t), 0);
    EXPECT_EQ(target, (Bytes{0xAA, 1, 2, 3, 0xAA, 4, 5, 6}));

    // The two rotations undo each other in place.
    Bytes four = {1, 2, 3, 4, 5, 6, 7, 8};
    XRGBToRGBX(four.data(), 2, 1, nullptr);
    EXPECT_EQ(four, (Bytes{2, 3, 4, 1, 6, 7, 8, 5}));
    RGBXToXRGB(four.data(), 2, 1, nullptr);
    EXPECT_EQ(four, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(PackedPixels, BitsToBytesAndBack)
{
    // The highest bit is the leftmost pixel: 0xA5 is 10100101, and the top two bits of 0xC0 give
    // pixels 8 and 9. The stride of 2 bytes holds 16 bits, of which 10 are used.
    const Bytes bits = {0xA5, 0xC0};
    const Bytes set = {255, 0, 255, 0, 0, 255, 0, 255, 255, 255};
    struct Case {
        int polarity;
        Bytes bytes, packed;
    };
    Bytes clearSet(set.size());
    for (size_t k = 0; k < set.size(); ++k)
        clearSet[k] = static_cast<uint8_t>(255 - set[k]);
    // Polarity 0 inverts the unused bits too. The last two pixels pack to 00 and the six spare
    // bits become 1, which gives 0x3F and not 0x00.
    for (const Case &c : {Case{1, set, {0xA5, 0xC0}}, Case{0, clearSet, {0x5A, 0x3F}}}) {
        Bytes src = bits;
        Out out;
        ASSERT_EQ(ExpandBitsToBytes(src.data(), 10, 1, 2, c.polarity, &out.p), 0);
        EXPECT_EQ(out.bytes(10), c.bytes) << c.polarity;
        Bytes pixels = set;
        Out packed;
        ASSERT_EQ(PackBytesToBits(pixels.data(), 10, 1, c.polarity, &packed.p), 0);
        EXPECT_EQ(packed.bytes(2), c.packed) << c.polarity;
    }
    // In place, several padded rows: expanded back to front.
    Bytes twoRows(3 * 10, 0);
    twoRows[0] = 0xA5;
    twoRows[1] = 0xC0;
    twoRows[3] = 0x01; // row 1 starts 3 bytes on
    twoRows[4] = 0x40;
    // Row 0 expands into bytes 0 to 9, which would overwrite row 1's bits at bytes 3 and 4 if it
    // went first. The output rows are 10 bytes each with no padding, so row 1 then starts at byte
    // 10.
    ASSERT_EQ(ExpandBitsToBytes(twoRows.data(), 10, 2, 3, 1, nullptr), 0);
    EXPECT_EQ(Bytes(twoRows.begin(), twoRows.begin() + 10), set);
    EXPECT_EQ(Bytes(twoRows.begin() + 10, twoRows.begin() + 20), (Bytes{0, 0, 0, 0, 0, 0, 0, 255, 0, 255}));
}

TEST(PackedPixels, RangeMasksOrTheirPattern)
{
    Bytes gray = {0, 100, 150, 200, 255};
    Out mask;
    ASSERT_EQ(MaskGrayRange(gray.data(), 5, 1, 0, 255, 1, &mask.p), 0);
    EXPECT_EQ(mask.bytes(5), (Bytes{1, 1, 1, 1, 1}));
    // Both ends of the range are included. The same mask is passed again, so 100, 150 and 200 go
    // from 1 to 1 | 2 = 3, while 0 and 255 keep their 1.
    ASSERT_EQ(MaskGrayRange(gray.data(), 5, 1, 100, 200, 2, &mask.p), 0);
    EXPECT_EQ(mask.bytes(5), (Bytes{1, 3, 3, 3, 1}));
    Out none;
    // A low end above the high end matches nothing and is not an error.
    ASSERT_EQ(MaskGrayRange(gray.data(), 5, 1, 200, 100, 4, &none.p), 0);
    EXPECT_EQ(none.bytes(5), (Bytes{0, 0, 0, 0, 0}));

    Bytes rgb = {10, 20, 30, 10, 200, 30, 255, 255, 255};
    Out m;
    // The range lists a low and a high end for each channel in turn. Pixel (10, 20, 30) sits on
    // the limits for green and blue and passes; (10, 200, 30) fails on green alone.
    ASSERT_EQ(MaskColorRange(rgb.data(), 3, 1, ColorRange{0, 20, 0, 20, 30, 30}, 0x10, &m.p), 0);
    EXPECT_EQ(m.bytes(3), (Bytes{0x10, 0, 0}));
    // Only white has gray 255, so the third entry gets 0x20 and the first keeps its 0x10 from the
    // call before.
    ASSERT_EQ(MaskGrayOfColorRange(rgb.data(), 3, 1, 255, 255, 0x20, &m.p), 0);
    EXPECT_EQ(m.bytes(3), (Bytes{0x10, 0, 0x20}));

    // Into the source: the pattern is ORed onto what the source held.
    Bytes inPlace = {0, 100, 150};
    ASSERT_EQ(MaskGrayRange(inPlace.data(), 3, 1, 90, 110, 0x01, nullptr), 0);
    EXPECT_EQ(inPlace, (Bytes{0, 101, 150}));
}

} // namespace
