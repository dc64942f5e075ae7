// Pages below 300 dpi are read from a gray copy at 300 dpi.
#include "orientation/page_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "orientation/entry_rules.h"

namespace {

AOPRequest requestOf(const std::vector<uint8_t> &pixels, int32_t width, int32_t height, int32_t format,
                     int32_t bytesPerLine, int32_t resolution)
{
    return {{pixels.data(), width, height, format, bytesPerLine},
            resolution,
            AOP_MODE_INCLUSION | AOP_MODE_EXCLUSION,
            {10, 20, 59, 39},
            {0, 0, 0, 0}};
}

TEST(PageAt300, ResolutionsReadAsTheyAre)
{
    const std::vector<uint8_t> gray(100 * 60, 200);
    for (const int32_t resolution : {0, 99, 300, 600}) {
        const AOPRequest q = requestOf(gray, 100, 60, AOP_FORMAT_GRAY, 100, resolution);
        const AOPPageAt300 page(q);
        EXPECT_FALSE(page.scaled()) << resolution;
        EXPECT_EQ(page.request().source.pixels, gray.data());
        EXPECT_EQ(page.request().resolution, resolution);
    }
    const AOPPageAt300 unknown(requestOf(gray, 100, 60, 3, 100, 150));
    EXPECT_FALSE(unknown.scaled()) << "a format the pipeline does not read";
}

// 150 dpi doubles the page: pixel centres line up, so every second target
// pixel falls between two source pixels and takes their mean; the
// rectangles cover the same paper.
TEST(PageAt300, HalfResolutionDoublesThePage)
{
    std::vector<uint8_t> gray(4 * 3);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x)
            gray[size_t(y * 4 + x)] = uint8_t(40 * x + 10 * y);
    AOPPageAt300 page(requestOf(gray, 4, 3, AOP_FORMAT_GRAY, 4, 150));
    ASSERT_TRUE(page.scaled());
    page.prepare({0, 0, 7, 5});
    const AOPRequest &q = page.request();
    ASSERT_EQ(q.source.width, 8);
    ASSERT_EQ(q.source.height, 6);
    EXPECT_EQ(q.source.format, AOP_FORMAT_GRAY);
    EXPECT_EQ(q.resolution, 300);
    const uint8_t *p = q.source.pixels;
    // Target x 2 lies at source 0.75 (between 0 and 1, weight 3/4), x 0 at
    // the edge (clamped to source 0).
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[2], 30);
    EXPECT_EQ(p[3], 50);
    EXPECT_EQ(p[7], 120) << "the last column holds the last source pixel";
    EXPECT_EQ(p[2 * 8 + 0], 8) << "row 2 lies at source row 0.75";
    EXPECT_EQ(q.inclusion.left, 20);
    EXPECT_EQ(q.inclusion.top, 40);
    EXPECT_EQ(q.inclusion.right, 119);
    EXPECT_EQ(q.inclusion.bottom, 79);
}

// Colour and bilevel pages become their luminance: bilevel 1 bits paper
// (255), 0 bits ink (0).
TEST(PageAt300, ColourAndBilevelBecomeGray)
{
    const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0};
    AOPPageAt300 colour(requestOf(rgb, 2, 1, AOP_FORMAT_RGB, 6, 150));
    ASSERT_TRUE(colour.scaled());
    colour.prepare({0, 0, 3, 1});
    EXPECT_EQ(colour.request().source.pixels[0], (10 * 255) >> 5);
    EXPECT_EQ(colour.request().source.pixels[3], (19 * 255) >> 5);

    const std::vector<uint8_t> bits = {0x0F};
    AOPPageAt300 bilevel(requestOf(bits, 8, 1, AOP_FORMAT_BILEVEL, 1, 200));
    ASSERT_TRUE(bilevel.scaled());
    bilevel.prepare({0, 0, 11, 1});
    ASSERT_EQ(bilevel.request().source.width, 12);
    EXPECT_EQ(bilevel.request().source.pixels[0], 0);
    EXPECT_EQ(bilevel.request().source.pixels[11], 255);
}

// The copy is made block by block as tiles ask for it: whatever parts are
// asked for in whatever order, every pixel is the one the whole page
// asked for at once holds (the blocks' edges blend the same neighbours).
TEST(PageAt300, PartsAskedForMatchTheWholePage)
{
    const int32_t w = 437, h = 331; // not multiples of a block at 300 dpi
    std::vector<uint8_t> gray(size_t(w) * size_t(h));
    for (size_t i = 0; i < gray.size(); ++i)
        gray[i] = uint8_t((i * 2654435761u) >> 24);
    for (const int32_t resolution : {150, 200, 240}) {
        AOPPageAt300 whole(requestOf(gray, w, h, AOP_FORMAT_GRAY, w, resolution));
        AOPPageAt300 parts(requestOf(gray, w, h, AOP_FORMAT_GRAY, w, resolution));
        ASSERT_TRUE(whole.scaled() && parts.scaled());
        const AOPSource &t = whole.request().source;
        whole.prepare({-5, -5, t.width + 5, t.height + 5});
        for (const AOPRect r : {AOPRect{450, 150, 1049, 749}, AOPRect{0, 0, 599, 599}, AOPRect{-300, 300, 299, 899},
                                AOPRect{600, 0, 1199, 599}, AOPRect{0, 600, t.width, t.height}})
            parts.prepare(r);
        parts.prepare({0, 0, t.width - 1, t.height - 1}); // what is left
        ASSERT_EQ(parts.request().source.width, t.width);
        EXPECT_TRUE(std::equal(t.pixels, t.pixels + size_t(t.width) * size_t(t.height),
                               parts.request().source.pixels))
            << resolution;
    }
}

// A page of plain paper with specks: one on a corner, and others on the
// first and last source rows and columns that blocks of the copy at 150
// and 200 dpi read (blocks of 300 pixels read 150 or 200 source pixels and
// the one after), so a block is plain only where no speck reaches it.
std::vector<uint8_t> speckledPaper(int32_t w, int32_t h)
{
    std::vector<uint8_t> gray(size_t(w) * size_t(h), 241);
    const int32_t specks[][2] = {{0, 0}, {150, 40}, {200, 299}, {299, 150}, {449, 300}, {w - 1, h - 1}};
    for (const auto &s : specks)
        gray[size_t(s[1]) * size_t(w) + size_t(s[0])] = 30;
    return gray;
}

// Every pixel of the copy is the bilinear mean of its four source
// neighbours, worked out here pixel by pixel in one sum and one rounding:
// the copy's two steps (rows widened, then blended) round only once too.
// The pages are wide enough for blocks away from their edges, where 150
// and 200 dpi rows are widened period by period; on the speckled paper
// some blocks are plain (filled with the paper's level at once) and some
// hold a speck only in the last source row or column they read.
TEST(PageAt300, EveryPixelIsTheBilinearMeanOfItsNeighbours)
{
    // Position of target pixel t in 1/256 of a source pixel, clamped.
    const auto at = [](int32_t t, int32_t resolution, int32_t source) {
        const int64_t p = ((2 * int64_t{t} + 1) * resolution * 256) / 600 - 128;
        return std::clamp<int64_t>(p, 0, int64_t{source - 1} * 256);
    };
    std::vector<uint8_t> noise(size_t(640) * 97);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = uint8_t((i * 2246822519u) >> 24);
    const struct {
        std::vector<uint8_t> gray;
        int32_t w, h;
    } pages[] = {{noise, 640, 97}, {speckledPaper(640, 460), 640, 460}};
    for (const auto &given : pages)
        for (const int32_t resolution : {150, 200, 240, 299}) {
            const std::vector<uint8_t> &gray = given.gray;
            const int32_t w = given.w, h = given.h;
            AOPPageAt300 page(requestOf(gray, w, h, AOP_FORMAT_GRAY, w, resolution));
            ASSERT_TRUE(page.scaled());
            const AOPSource &t = page.request().source;
            page.prepare({0, 0, t.width - 1, t.height - 1});
            int32_t wrong = 0;
            for (int32_t y = 0; y < t.height; ++y)
                for (int32_t x = 0; x < t.width; ++x) {
                    const int64_t px = at(x, resolution, w), py = at(y, resolution, h);
                    const int32_t x0 = int32_t(px >> 8), y0 = int32_t(py >> 8);
                    const int32_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
                    const int64_t fx = px & 255, fy = py & 255;
                    const auto g = [&](int32_t xx, int32_t yy) {
                        return int64_t{gray[size_t(yy) * size_t(w) + size_t(xx)]};
                    };
                    const int64_t sum = g(x0, y0) * (256 - fx) * (256 - fy) + g(x1, y0) * fx * (256 - fy) +
                                        g(x0, y1) * (256 - fx) * fy + g(x1, y1) * fx * fy;
                    wrong += t.pixels[size_t(y) * size_t(t.width) + size_t(x)] != uint8_t((sum + 32768) >> 16) ? 1 : 0;
                }
            EXPECT_EQ(wrong, 0) << resolution << " " << h;
        }
}

// A plain stretch of a colour or bilevel page is copied as the gray
// page of the same luminance is.
TEST(PageAt300, PlainColourAndBilevelMatchTheirGray)
{
    const int32_t w = 640, h = 460;
    const std::vector<uint8_t> gray = speckledPaper(w, h);
    std::vector<uint8_t> rgb(gray.size() * 3), bits(size_t((w + 7) / 8) * size_t(h), 0);
    std::vector<uint8_t> black(gray.size());
    for (size_t i = 0; i < gray.size(); ++i) {
        std::fill_n(rgb.begin() + ptrdiff_t(3 * i), 3, gray[i]); // (10 + 19 + 3) v / 32 = v
        black[i] = gray[i] < 128 ? 0 : 255;
        if (gray[i] >= 128) // bit 1 is paper
            bits[(i / size_t(w)) * size_t((w + 7) / 8) + (i % size_t(w)) / 8] |= uint8_t(0x80 >> (i % size_t(w) % 8));
    }
    for (const int32_t resolution : {150, 200}) {
        const struct {
            const std::vector<uint8_t> &given, &same;
            int32_t format, bytesPerLine;
        } cases[] = {{rgb, gray, AOP_FORMAT_RGB, 3 * w}, {bits, black, AOP_FORMAT_BILEVEL, (w + 7) / 8}};
        for (const auto &k : cases) {
            AOPPageAt300 page(requestOf(k.given, w, h, k.format, k.bytesPerLine, resolution));
            AOPPageAt300 expected(requestOf(k.same, w, h, AOP_FORMAT_GRAY, w, resolution));
            ASSERT_TRUE(page.scaled() && expected.scaled());
            const AOPSource &t = page.request().source, &e = expected.request().source;
            page.prepare({0, 0, t.width - 1, t.height - 1});
            expected.prepare({0, 0, e.width - 1, e.height - 1});
            EXPECT_TRUE(std::equal(t.pixels, t.pixels + size_t(t.width) * size_t(t.height), e.pixels))
                << resolution << " " << k.format;
        }
    }
}

} // namespace
