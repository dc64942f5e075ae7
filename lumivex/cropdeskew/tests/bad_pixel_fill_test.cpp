// Whole-image bad-pixel fill on synthetic 300-dpi pages.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cropdeskew/engine/bad_pixel_fill.h"

namespace {

// A page whose content varies smoothly along each line (every column has
// steady neighbours), with dust streaks at the given columns.
std::vector<uint8_t> page(int32_t w, int32_t h, int ch, const std::vector<int32_t> &streaks)
{
    // The product w * h * ch is formed in int32_t before the cast, so it must fit there; 600 x 320
    // x 3 = 576000 does.
    std::vector<uint8_t> px(size_t(w * h * ch));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int k = 0; k < ch; ++k)
                px[size_t((y * w + x) * ch + k)] = uint8_t(120 + (y / 40) * 3 + k);
    // Streaks are written over the finished page. At 320 lines the page peaks at 120 + 7 * 3 + 2 =
    // 143, so 235 stands at least 92 levels out on every line.
    for (int32_t s : streaks)
        for (int32_t y = 0; y < h; ++y)
            for (int k = 0; k < ch; ++k)
                px[size_t((y * w + s) * ch + k)] = 235;
    return px;
}

TEST(BadPixelFill, StreaksTakeTheirGoodNeighbourAndCleanPagesStayEqual)
{
    for (int ch : {1, 3}) {
        const int32_t w = 600, h = 320, bpl = w * ch;
        // Within a line every clean pixel has the same value per channel, so copying a streak from
        // any good column restores the clean page byte for byte, which is why whole buffers can be
        // compared.
        const std::vector<uint8_t> clean = page(w, h, ch, {}), dirty = page(w, h, ch, {250, 400});
        std::vector<uint8_t> out(clean.size(), 0);
        int32_t count = -1;
        ASSERT_EQ(LVFillBadPixel({}, dirty.data(), out.data(), {8, ch, 0, w, h, bpl, bpl, 300, 300}, &count), 1);
        EXPECT_EQ(count, 2) << ch;
        EXPECT_EQ(out, clean) << ch << " channels: the streaks are gone";
        ASSERT_EQ(LVFillBadPixel({}, clean.data(), out.data(), {8, ch, 0, w, h, bpl, bpl, 300, 300}, &count), 1);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(out, clean);
    }
}

TEST(BadPixelFill, WorksInPlace)
{
    const int32_t w = 600, h = 320;
    std::vector<uint8_t> img = page(w, h, 1, {300});
    int32_t count = -1;
    // Source and destination are the same pointer with equal line lengths, so the streak is
    // replaced in the buffer it is read from.
    ASSERT_EQ(LVFillBadPixel({}, img.data(), img.data(), {8, 1, 0, w, h, w, w, 300, 300}, &count), 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(img, page(w, h, 1, {}));
}

TEST(BadPixelFill, Refusals)
{
    std::vector<uint8_t> img(600 * 320, 128), out(img.size());
    int32_t count = -1;
    // A horizontal resolution of 40 gives -4. The count started at -1, so the 0 expected next
    // shows that a refused call still writes it.
    EXPECT_EQ(LVFillBadPixel({}, img.data(), out.data(), {8, 1, 0, 600, 320, 600, 600, 40, 300}, &count), -4);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(LVFillBadPixel({}, img.data(), out.data(), {16, 1, 0, 600, 320, 600, 600, 300, 300}, &count), -4);
    EXPECT_EQ(LVFillBadPixel({}, img.data(), nullptr, {8, 1, 0, 600, 320, 600, 600, 300, 300}, &count), -2);
    EXPECT_EQ(LVFillBadPixel({}, nullptr, out.data(), {8, 1, 0, 600, 320, 600, 600, 300, 300}, &count), -2);
    // 600 pixels of three channels need 1800 bytes, but the line has 600. With 100 lines the full
    // picture would take 180000 bytes and still fit the 192000-byte buffer, so only the line
    // length is at odds.
    EXPECT_EQ(LVFillBadPixel({}, img.data(), out.data(), {8, 3, 0, 600, 100, 600, 600, 300, 300}, &count), -2)
        << "a line shorter than its pixels";
}

} // namespace
