// Page post-processing: resolution change, colour to gray, gray to
// bilevel, the tone curves.
#include "PostProcess.h"

#include <gtest/gtest.h>

using namespace mrz;

namespace {

std::vector<uint8_t> grayRamp(uint32_t w, uint32_t h)
{
    std::vector<uint8_t> v(size_t{w} * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            v[size_t{y} * w + x] = static_cast<uint8_t>((x * 7 + y * 3) & 0xFF);
    return v;
}

} // namespace

TEST(Resolution, TargetSizeIsTruncatedRatio)
{
    const struct {
        uint32_t w, h;
        uint16_t from, to;
        uint32_t ew, eh;
    } cases[] = {
        {2480, 35, 300, 200, 1653, 23}, // reduction, N x W / R truncated
        {100, 50, 600, 1200, 200, 100}, // enlargement doubles
        {3, 3, 300, 100, 1, 1},         // one-pixel target
    };
    for (const auto &c : cases) {
        Image_Info info{c.w, c.h, c.w, 8, c.from};
        PageBytes out;
        ASSERT_TRUE(AlterImageResolution(grayRamp(c.w, c.h), &info, c.to, &out));
        EXPECT_EQ(c.ew, info.Width);
        EXPECT_EQ(c.eh, info.Height);
        EXPECT_EQ(c.ew, info.BytesPerLine);
        EXPECT_EQ(c.to, info.Resolution);
        EXPECT_EQ(size_t{c.ew} * c.eh, out.size());
    }
}

TEST(Resolution, EnlargementKeepsTheCorners)
{
    const uint32_t w = 5, h = 4;
    std::vector<uint8_t> src(size_t{w} * h * 3);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<uint8_t>(i * 11);
    Image_Info info{w, h, w * 3, 24, 600};
    PageBytes out;
    ASSERT_TRUE(AlterImageResolution(src, &info, 1200, &out));
    ASSERT_EQ(10u, info.Width);
    ASSERT_EQ(8u, info.Height);
    auto px = [&](std::span<const uint8_t> v, uint32_t stride, uint32_t x, uint32_t y, int c) {
        return v[size_t{y} * stride + x * 3 + static_cast<uint32_t>(c)];
    };
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(px(src, w * 3, 0, 0, c), px(out, 30, 0, 0, c));
        EXPECT_EQ(px(src, w * 3, w - 1, 0, c), px(out, 30, 9, 0, c));
        EXPECT_EQ(px(src, w * 3, 0, h - 1, c), px(out, 30, 0, 7, c));
        EXPECT_EQ(px(src, w * 3, w - 1, h - 1, c), px(out, 30, 9, 7, c));
    }
}

TEST(Resolution, BilevelAndEmptyPagesAreLeftAlone)
{
    PageBytes out;
    Image_Info bw{16, 2, 2, 1, 300};
    EXPECT_FALSE(AlterImageResolution(std::vector<uint8_t>(4), &bw, 150, &out));
    Image_Info empty{0, 0, 0, 8, 300};
    EXPECT_FALSE(AlterImageResolution({}, &empty, 150, &out));
    // Rows that the buffer does not hold are refused, not read.
    Image_Info shortBuffer{10, 10, 10, 8, 300};
    EXPECT_FALSE(AlterImageResolution(std::vector<uint8_t>(50), &shortBuffer, 150, &out));
}

TEST(Conversion, ColorToGrayWeights)
{
    std::vector<uint8_t> px = {100, 100, 100, 200, 200, 200, 255, 0, 0, 0, 0, 255};
    Image_Info info{4, 1, 12, 24, 300};
    ColorToGray(px.data(), &info);
    EXPECT_EQ(8, info.BitsPerPixel);
    EXPECT_EQ(4u, info.BytesPerLine);
    EXPECT_EQ(100, px[0]);
    EXPECT_EQ(200, px[1]);
    EXPECT_EQ(3 * 255 / 10, px[2]);
    EXPECT_EQ(255 / 10, px[3]);
}

TEST(Conversion, GrayToBwRowsAndPadBits)
{
    // Ten pixels: two bytes a row; the six pad bits read as background.
    std::vector<uint8_t> px = {0,   255, 127, 128, 0,   0,   0,   0,   200, 10, /* row 2 */ 255,
                               255, 255, 255, 255, 255, 255, 255, 255, 255};
    Image_Info info{10, 2, 10, 8, 300};
    GrayToBW(px.data(), &info, 128);
    EXPECT_EQ(1, info.BitsPerPixel);
    EXPECT_EQ(2u, info.BytesPerLine);
    EXPECT_EQ(0x50, px[0]);        // 0 1 0 1 0 0 0 0
    EXPECT_EQ(0x80 | 0x3F, px[1]); // 1 0 then six pad bits
    EXPECT_EQ(0xFF, px[2]);
    EXPECT_EQ(0xFF, px[3]);
}

TEST(ColorMatch, CurvesKeepTheirTellingPoints)
{
    const struct {
        int mode;
        int in, out;
    } cases[] = {
        {1, 0, 0},     {1, 9, 0},     {1, 10, 1},    {1, 64, 64},   {1, 96, 96},   {1, 128, 172},
        {1, 160, 234}, {1, 181, 255}, {2, 10, 44},   {2, 128, 175}, {2, 254, 254}, {2, 255, 255},
        {3, 2, 0},     {3, 192, 255}, {4, 254, 255}, {4, 128, 188},
    };
    for (const auto &c : cases) {
        uint8_t curve[256];
        ColorMatchCurve(c.mode, curve);
        EXPECT_EQ(c.out, curve[c.in]) << "mode " << c.mode << " input " << c.in;
        for (int i = 1; i < 256; ++i)
            ASSERT_LE(curve[i - 1], curve[i]) << "mode " << c.mode << " at " << i;
    }
}

TEST(Conversion, BilevelRowsBecomeGrayForAResolutionChange)
{
    // 10 pixels a row in 2 bytes: black, white, black x8 on row 0 (pad bits
    // set, ignored); all white on row 1.
    const std::vector<uint8_t> bits = {0xBF, 0xFF, 0x00, 0x00};
    Image_Info info{10, 2, 2, 1, 300};
    PageBytes gray;
    ASSERT_TRUE(BilevelToGray(bits, &info, &gray));
    EXPECT_EQ(std::vector<uint8_t>(gray.begin(), gray.end()),
              (std::vector<uint8_t>{0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}));
    EXPECT_EQ(8, info.BitsPerPixel);
    EXPECT_EQ(10u, info.BytesPerLine);
    // Rows shorter than the width, or fewer bytes than the rows: refused.
    const Image_Info bad[] = {{10, 2, 1, 1, 300}, {10, 3, 2, 1, 300}};
    for (Image_Info b : bad)
        EXPECT_FALSE(BilevelToGray(bits, &b, &gray)) << b.BytesPerLine << " " << b.Height;
}

TEST(PageCopy, ByteTableAppliesBelowItsEndOnly)
{
    // A page of 40 bytes 0..39; the table adds 100 to every byte.
    PageBuffer page;
    page.bytes.resize(40);
    for (size_t i = 0; i < page.bytes.size(); ++i)
        page.bytes[i] = static_cast<uint8_t>(i);
    for (size_t v = 0; v < 256; ++v)
        page.readMap[v] = static_cast<uint8_t>(v + 100);
    const struct {
        bool mapped;
        uint64_t mapEnd, from, n;
    } cases[] = {
        {false, 40, 0, 40}, // no table: the bytes as they are
        {true, 40, 0, 40},  // the whole page mapped
        {true, 40, 13, 9},  // a piece from the middle
        {true, 25, 20, 12}, // a piece across the table's end
        {true, 25, 30, 10}, // a piece past it
    };
    for (const auto &c : cases) {
        page.mapOnRead = c.mapped;
        page.mapEnd = c.mapEnd;
        std::vector<uint8_t> out(c.n + 1, 0xEE);
        CopyPageBytes(page, c.from, c.n, out.data());
        for (uint64_t i = 0; i < c.n; ++i) {
            const uint64_t at = c.from + i;
            const uint8_t want = static_cast<uint8_t>(c.mapped && at < c.mapEnd ? at + 100 : at);
            EXPECT_EQ(want, out[i]) << "from " << c.from << " byte " << at;
        }
        EXPECT_EQ(0xEE, out[c.n]) << "wrote past the piece from " << c.from;
    }
}
