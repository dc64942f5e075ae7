// Rectangular erosion and dilation of bit planes, whole and banded.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "lumivex/lumivex.h"
#include "primitives/rect_morphology.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Checks erosion and dilation of the bits named by a pattern byte, by comparing the library's
// result with small hand-written tables or with a slow model run on the same input. Images are
// flat row-major byte vectors, so pixel (x, y) sits at y * w + x, and hx and hy are half sizes: a
// value of 1 gives a window of three pixels. The random tests draw an image, compute the model's
// answer from it first, then call the library in place or with an output pointer. Buffers the
// library allocates are given back with FreeMemory.
Bytes picture(int w, int h, std::initializer_list<std::pair<int, int>> set, uint8_t pattern)
{
    Bytes b(static_cast<size_t>(w * h), 0);
    for (auto [x, y] : set)
        b[static_cast<size_t>(y * w + x)] = pattern;
    return b;
}

/* The rule read literally: acting pixels change whole windows. */
Bytes reference(const Bytes &src, int w, int h, int hx, int hy, uint8_t pattern, bool erode,
                const std::vector<bool> &acting)
{
    // Decisions are read from src and changes go to the copy, so a pixel changed by one window
    // never starts a window of its own. Working on one buffer would let a single clear pixel erode
    // everything after it in scan order.
    Bytes out = src;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // One bit of the pattern is enough to carry: with pattern 0x81 a pixel of 0x01 counts
            // as set, although a window that changes it clears or sets both bits.
            const bool carries = (src[y * w + x] & pattern) != 0;
            // In erosion only pixels without the bits act, in dilation only pixels with them; the
            // comparison skips the other kind in both cases.
            if (!acting[y * w + x] || carries == erode)
                continue;
            // The window is cut at the image edge, so positions outside neither act nor count as
            // clear. That is why a full image survives erosion up to its border.
            for (int v = std::max(0, y - hy); v <= std::min(h - 1, y + hy); ++v)
                for (int u = std::max(0, x - hx); u <= std::min(w - 1, x + hx); ++u)
                    out[v * w + u] = erode ? (out[v * w + u] & ~pattern) : (out[v * w + u] | pattern);
        }
    return out;
}

TEST(RectMorphology, SinglePixelAndFullImages)
{
    // A set pixel at (0, 0), (2, 2) and (4, 3) of a 5 x 4 image.
    const Bytes dots = picture(5, 4, {{0, 0}, {2, 2}, {4, 3}}, 1);
    Bytes img = dots;
    ASSERT_EQ(ErodeRectBit(img.data(), 5, 4, 1, 1, 1, nullptr), 0);
    // Every pixel, set ones included, has a clear pixel within one step, so nothing is left.
    EXPECT_EQ(img, Bytes(20, 0));
    img = dots;
    ASSERT_EQ(DilateRectBit(img.data(), 5, 4, 1, 1, 1, nullptr), 0);
    EXPECT_EQ(img, (Bytes{1, 1, 0, 0, 0, //
                          1, 1, 1, 1, 0, //
                          0, 1, 1, 1, 1, //
                          0, 1, 1, 1, 1}));
    // All pixels carry the bit: nothing changes, border included.
    Bytes full(20, 0x81);
    ASSERT_EQ(ErodeRectBit(full.data(), 5, 4, 2, 1, 0x80, nullptr), 0);
    EXPECT_EQ(full, Bytes(20, 0x81));
}

TEST(RectMorphology, OtherBitsAreKept)
{
    // The image carries every bit except 0x80, and index 7, which is (1, 1) in six columns, is the
    // one pixel that has it too. Any damage to the lower seven bits would therefore show.
    Bytes img(6 * 3, 0x7F);
    img[7] = 0xFF;
    Bytes src = img;
    // A null pointer passed by address asks the call to allocate the result, which the test must
    // then free.
    uint8_t *out = nullptr;
    ASSERT_EQ(DilateRectBit(src.data(), 6, 3, 1, 1, 0x80, &out), 0);
    EXPECT_EQ(src, img); // the source is left alone with an output
    for (int k = 0; k < 18; ++k)
        EXPECT_EQ(out[k] & 0x7F, 0x7F) << k;
    // The window around (1, 1) covers columns 0 to 2 of all three rows, so index 0 gains the bit
    // and index 3 is the first that does not.
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[3], 0x7F);
    FreeMemory(out);
    Bytes eroded = img;
    ASSERT_EQ(ErodeRectBit(eroded.data(), 6, 3, 1, 1, 0x80, nullptr), 0);
    EXPECT_EQ(eroded, Bytes(18, 0x7F));
}

TEST(RectMorphology, MatchesTheLiteralRuleOnRandomImages)
{
    std::mt19937 rng(7);
    struct Case {
        int w, h, hx, hy;
        uint8_t pattern;
    };
    // Beyond ordinary windows the cases hold a half size of 0 in each direction, a window larger
    // than the 5 x 5 image, and patterns of one, two and eight bits.
    const Case cases[] = {
        {17, 11, 1, 1, 1}, {31, 9, 3, 2, 0x80}, {8, 20, 0, 4, 0x81}, {5, 5, 6, 7, 0xFF}, {40, 3, 9, 0, 0x02}};
    for (const Case &c : cases)
        for (bool erode : {true, false}) {
            Bytes src(static_cast<size_t>(c.w * c.h));
            // About three pixels in four get the whole pattern and the rest stay random, so both
            // carrying and clear pixels are likely for the narrow patterns.
            for (auto &b : src)
                b = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : rng() | c.pattern);
            const std::vector<bool> all(src.size(), true);
            const Bytes expected = reference(src, c.w, c.h, c.hx, c.hy, c.pattern, erode, all);
            Bytes img = src;
            auto op = erode ? ErodeRectBit : DilateRectBit;
            ASSERT_EQ(op(img.data(), c.w, c.h, c.hx, c.hy, c.pattern, nullptr), 0);
            EXPECT_EQ(img, expected) << c.w << "x" << c.h << " erode " << erode;

            // Banded: only the border bands act.
            const int top = 2, bottom = c.h - 3, left = 3, right = c.w - 2;
            // The limits belong to the quiet inside. For 17 x 11 they are rows 2 to 8 and columns
            // 3 to 15, so rows 0, 1, 9, 10 and columns 0, 1, 2, 16 act. For 40 x 3 bottom is 0 and
            // every row acts.
            std::vector<bool> acting(src.size(), false);
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x)
                    acting[y * c.w + x] = y < top || y > bottom || x < left || x > right;
            const Bytes expectedBands = reference(src, c.w, c.h, c.hx, c.hy, c.pattern, erode, acting);
            uint8_t *out = nullptr;
            auto banded = erode ? ErodeRectByte : DilateRectByte;
            ASSERT_EQ(banded(src.data(), c.w, c.h, c.hx, c.hy, c.pattern, &out, top, bottom, left, right), 0);
            EXPECT_EQ(Bytes(out, out + src.size()), expectedBands) << c.w << "x" << c.h << " banded erode " << erode;
            FreeMemory(out);
        }
}

TEST(RectMorphology, SmallWindowsMatchTheLiteralRuleOnEveryShapeAndOutput)
{
    // Windows up to 3 x 3 over the whole image take a path of their own:
    // one-pixel images, single rows and columns, widths around the vector
    // width, and each way of giving the output.
    std::mt19937 rng(11);
    const std::pair<int, int> sizes[] = {{1, 1}, {1, 6}, {6, 1}, {2, 2}, {15, 3}, {16, 2}, {17, 4}, {33, 7}, {65, 3}};
    enum class Output {
        InPlace,
        NewBuffer,
        CallersBuffer,
        SameAsImage
    };
    for (const auto &[w, h] : sizes)
        for (int hx = 0; hx <= 1; ++hx)
            for (int hy = 0; hy <= 1; ++hy)
                for (const uint8_t pattern : {uint8_t{0x80}, uint8_t{0xFF}})
                    for (bool erode : {true, false})
                        for (Output mode :
                             {Output::InPlace, Output::NewBuffer, Output::CallersBuffer, Output::SameAsImage}) {
                            Bytes src(static_cast<size_t>(w * h));
                            // Each pixel gets either all bits of the pattern or none, so 0xFF
                            // gives truly clear pixels, which plain random bytes would seldom do.
                            for (auto &b : src)
                                b = static_cast<uint8_t>(rng() % 3 == 0 ? rng() & ~pattern : rng() | pattern);
                            const Bytes expected =
                                reference(src, w, h, hx, hy, pattern, erode, std::vector<bool>(src.size(), true));
                            auto op = erode ? ErodeRectBit : DilateRectBit;
                            Bytes img = src;
                            Bytes callers(src.size(), 0x5A);
                            // The value of out selects the mode: null asks for a new buffer, any
                            // other address is written to, and the image's own address must give
                            // the same bytes as working in place.
                            uint8_t *out = mode == Output::CallersBuffer ? callers.data()
                                           : mode == Output::SameAsImage ? img.data()
                                                                         : nullptr;
                            // In place means a null pointer to the output pointer, which differs
                            // from passing the address of a null pointer.
                            ASSERT_EQ(op(img.data(), w, h, hx, hy, pattern, mode == Output::InPlace ? nullptr : &out),
                                      0);
                            const Bytes result = mode == Output::InPlace ? img : Bytes(out, out + src.size());
                            EXPECT_EQ(result, expected) << w << "x" << h << " hx " << hx << " hy " << hy << " erode "
                                                        << erode << " output " << static_cast<int>(mode);
                            if (mode == Output::NewBuffer || mode == Output::CallersBuffer) {
                                EXPECT_EQ(img, src) << "the source is left alone with an output";
                            }
                            // Only this mode has a buffer from the library; in the others out is
                            // null or points into a vector that frees itself.
                            if (mode == Output::NewBuffer)
                                FreeMemory(out);
                        }
}

TEST(RectMorphology, BandsLeaveTheInsideAlone)
{
    const int w = 400, h = 500;
    Bytes img(static_cast<size_t>(w * h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img[y * w + x] = ((x * 7 + y * 13) % 5 == 0) ? 255 : 0;
    const Bytes before = img;
    ASSERT_EQ(DilateRectByte(img.data(), w, h, 1, 1, 255, nullptr, 150, h + 10, 150, w + 10), 0);
    bool changedNear = false;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t k = static_cast<size_t>(y * w + x);
            if (y >= 151 && x >= 151)
                EXPECT_EQ(img[k], before[k]) << x << "," << y;
            else if (img[k] != before[k])
                changedNear = true;
        }
    EXPECT_TRUE(changedNear);
}

TEST(RectMorphology, BadSizes)
{
    // Four bytes are far fewer than the sizes named below, so the refusals have to come before any
    // pixel is touched.
    Bytes img(4, 1);
    EXPECT_EQ(ErodeRectBit(img.data(), -1, 4, 1, 1, 1, nullptr), -4003);
    EXPECT_EQ(DilateRectBit(img.data(), 2, 2, -1, 1, 1, nullptr), -4003);
    uint8_t *out = nullptr;
    // 70000 x 70000 is 4,900,000,000 pixels, more than 32 bits can count, and gets a different
    // code from a negative size. The output pointer must stay null.
    EXPECT_EQ(DilateRectBit(img.data(), 70000, 70000, 1, 1, 1, &out), -4001);
    EXPECT_EQ(out, nullptr);
}

} // namespace
