// The backing's compensation line: parts, fades, rounding, colour
// layouts, held limits and refusals. Images end with their last pixel so
// that a read past them shows under AddressSanitizer.
#include "cropdeskew/detection/compensation_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "frame/tests/test_support.h"

namespace {

// `height` lines of `width` pixels of `channels` bytes, `pad` spare bytes
// between lines; pixel(x, y) gives the bytes of one pixel.
struct Image {
    int32_t width, height, channels, stride;
    std::vector<uint8_t> bytes;
    Image(int32_t w, int32_t h, int32_t ch, int32_t pad,
          const std::function<std::vector<uint8_t>(int32_t, int32_t)> &pixel)
        : width(w), height(h), channels(ch), stride(w * ch + pad),
          bytes(size_t((h - 1) * (w * ch + pad) + w * ch), 0xEE)
    {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const std::vector<uint8_t> p = pixel(x, y);
                std::copy(p.begin(), p.end(), bytes.begin() + y * stride + x * ch);
            }
    }
};

Image gray(int32_t w, int32_t h, uint8_t v)
{
    return Image(w, h, 1, 5, [v](int32_t, int32_t) { return std::vector<uint8_t>{v}; });
}

std::vector<int32_t> line(const Image &img, int32_t target, int32_t resolutionX, int seq = 0, int32_t *result = nullptr)
{
    std::vector<int32_t> out(size_t(img.width), 12345);
    const int32_t r = cdcGetBgCompensatedLine(
        {img.bytes.data(), img.width, img.height, img.stride, 8 * img.channels, seq, resolutionX, 200}, 8, out.data(),
        target);
    if (result != nullptr)
        *result = r;
    else
        EXPECT_EQ(r, 1);
    return out;
}

// Expected line from pieces [from, to) with a value per column.
std::vector<int32_t> pieces(int32_t width,
                            const std::vector<std::tuple<int32_t, int32_t, std::function<int32_t(int32_t)>>> &p)
{
    std::vector<int32_t> v(size_t(width), -99999);
    for (const auto &[from, to, value] : p)
        for (int32_t x = from; x < to; ++x)
            v[size_t(x)] = value(x);
    return v;
}

} // namespace

TEST(CompensationLine, PartsGapsAndFadesOfWorkedPages)
{
    const auto c = [](int32_t v) { return [v](int32_t) { return v; }; };
    // 100 dpi, 400 columns: parts of 70 at both ends and 50 in the middle
    // (175..224); 64 fades to 64 k / 64 = k over the last 63 columns of the
    // left part and the first 63 of the right one.
    EXPECT_EQ(line(gray(400, 2, 100), 164, 100), pieces(400, {{0, 7, c(64)},
                                                              {7, 70, [](int32_t x) { return 70 - x; }},
                                                              {70, 175, c(0)},
                                                              {175, 225, c(64)},
                                                              {225, 330, c(0)},
                                                              {330, 393, [](int32_t x) { return x - 329; }},
                                                              {393, 400, c(64)}}));
    // 50 dpi, 200 columns: ends of 35 columns, all of them fading; middle
    // 25 columns at 88..112.
    EXPECT_EQ(line(gray(200, 3, 100), 164, 50), pieces(200, {{0, 35, [](int32_t x) { return 35 - x; }},
                                                             {35, 88, c(0)},
                                                             {88, 113, c(64)},
                                                             {113, 165, c(0)},
                                                             {165, 200, [](int32_t x) { return x - 164; }}}));
    // 80 columns: the middle fills the 10 columns between the ends, so
    // there is no gap and no fade.
    EXPECT_EQ(line(gray(80, 1, 100), 164, 50), std::vector<int32_t>(80, 64));
}

TEST(CompensationLine, NegativeValuesFadeWithAnArithmeticShift)
{
    // Backing 200 against target 190: -10, and -10 k >> 6 rounds down.
    const std::vector<int32_t> v = line(gray(400, 2, 200), 190, 100);
    const std::pair<int32_t, int32_t> expect[] = {
        {0, -10},  {6, -10},  {7, -10} /* k 63 */, {63, -2} /* k 7 */, {64, -1} /* k 6 */, {69, -1} /* k 1 */,
        {70, 0},   {174, 0},  {175, -10},          {224, -10},         {225, 0},           {329, 0},
        {330, -1}, {335, -1}, {336, -2},           {392, -10},         {399, -10},
    };
    for (const auto &[x, value] : expect)
        EXPECT_EQ(v[size_t(x)], value) << "column " << x;
}

TEST(CompensationLine, NarrowPagesSplitInHalvesWithRoundedMeans)
{
    // 0.7 inch at 50 dpi is 35 columns, not below 61 - 35: the two ends
    // meet at column 30 and every column is compensated. Lines x and x + 3
    // average to x + 1.5, rounded up.
    const Image img(61, 2, 1, 0, [](int32_t x, int32_t y) { return std::vector<uint8_t>{uint8_t(x + 3 * y)}; });
    std::vector<int32_t> expect(61);
    for (int32_t x = 0; x < 61; ++x)
        expect[size_t(x)] = 100 - (x + 2);
    EXPECT_EQ(line(img, 100, 50), expect);
}

TEST(CompensationLine, ColourLuminanceFollowsTheChannelOrder)
{
    struct Case {
        int channels, seq;
        std::vector<uint8_t> pixel;
        int32_t lum;
    };
    // (77 R + 150 G + 29 B + 128) >> 8: R 200, G 100, B 50 give 124; the
    // same bytes read as B, G, R give 96.
    const Case cases[] = {
        {3, 0, {200, 100, 50}, 124},    {3, 1, {200, 100, 50}, 124},   {3, 3, {200, 100, 50}, 96},
        {4, 2, {200, 100, 50, 9}, 124}, {4, 4, {200, 100, 50, 9}, 96}, {4, 5, {9, 200, 100, 50}, 124},
    };
    for (const Case &c : cases) {
        const Image img(60, 2, c.channels, 3, [&](int32_t, int32_t) { return c.pixel; });
        EXPECT_EQ(line(img, 0, 50, c.seq), std::vector<int32_t>(60, -c.lum)) << c.channels << "/" << c.seq;
    }
}

TEST(CompensationLine, ValuesPastThirtyTwoBitsAreHeld)
{
    EXPECT_EQ(line(gray(60, 1, 255), INT_MIN, 50), std::vector<int32_t>(60, INT_MIN));
    EXPECT_EQ(line(gray(60, 1, 0), INT_MAX, 50), std::vector<int32_t>(60, INT_MAX));
}

TEST(CompensationLine, RefusesWithTheirCodesAndWritesNothing)
{
    lvtest::LogCapture capture(9);
    const Image img = gray(60, 2, 100);
    struct Case {
        const char *what;
        int bits, channels, seq;
        int32_t width;
        bool line, image;
        int32_t height, stride, rx, ry, result;
        const char *message;
    };
    const int32_t s = img.stride;
    const Case cases[] = {
        {"16 bits", 16, 1, 0, 60, true, true, 2, s, 50, 50, -4, "Error!! Unsopported mode.\n"},
        {"two samples", 8, 2, 0, 60, true, true, 2, s, 50, 50, -4, "Error!! Unsopported mode.\n"},
        {"sequence 6", 8, 1, 6, 60, true, true, 2, s, 50, 50, -4, "Error!! Unsopported mode.\n"},
        {"no width", 8, 1, 0, 0, true, true, 2, s, 50, 50, -2, "Error!! Wrong parameters.\n"},
        {"no line", 8, 1, 0, 60, false, true, 2, s, 50, 50, -2, "Error!! Wrong parameters.\n"},
        {"no image", 8, 1, 0, 60, true, false, 2, s, 50, 50, -2, "Error!! Wrong parameters.\n"},
        {"no height", 8, 1, 0, 60, true, true, 0, s, 50, 50, -2, "Error!! Wrong parameters.\n"},
        {"lines shorter than the width", 8, 1, 0, 60, true, true, 2, 59, 50, 50, -2, "Error!! Wrong parameters.\n"},
        {"colour lines shorter than the width", 8, 3, 0, 60, true, true, 1, 179, 50, 50, -2,
         "Error!! Wrong parameters.\n"},
        {"horizontal resolution 49", 8, 1, 0, 60, true, true, 2, s, 49, 50, -2, "Error!! Wrong parameters.\n"},
        {"vertical resolution 49", 8, 1, 0, 60, true, true, 2, s, 50, 49, -2, "Error!! Wrong parameters.\n"},
    };
    for (const Case &c : cases) {
        std::vector<int32_t> out(60, 12345);
        const size_t logged = capture.log().size();
        EXPECT_EQ(cdcGetBgCompensatedLine({c.image ? img.bytes.data() : nullptr, c.width, c.height, c.stride,
                                           c.bits * c.channels, c.seq, c.rx, c.ry},
                                          c.bits, c.line ? out.data() : nullptr, 128),
                  c.result)
            << c.what;
        EXPECT_EQ(out, std::vector<int32_t>(60, 12345)) << c.what;
        EXPECT_NE(capture.log().find(std::string("cdcGetBgCompensatedLine ") + c.message, logged), std::string::npos)
            << c.what;
    }
}

TEST(CompensationLine, ColumnSumsPastTheAllocatorFailWithNothingWritten)
{
    lvtest::LogCapture capture(9);
    // 600 million columns need 4.8 GB of sums: refused before the image is
    // read or the line written, so short buffers stand in for both.
    const uint8_t row[8] = {};
    int32_t out[4] = {7, 7, 7, 7};
    EXPECT_EQ(cdcGetBgCompensatedLine({row, 600000000, 1, 600000000, 8, 0, 50, 50}, 8, out, 128), -9);
    EXPECT_EQ(std::vector<int32_t>(out, out + 4), std::vector<int32_t>(4, 7));
    EXPECT_NE(capture.log().find("cdcGetBgCompensatedLine Error!! - Memory allocated. AllocatedSize=4294967295\n"),
              std::string::npos)
        << capture.log();
}

TEST(CompensationLine, EveryLayoutTheChecksLetThroughStaysInsideItsBuffers)
{
    // Backing 60 against target 100 on every width up to 300 and several
    // resolutions and layouts, images ending at their last pixel: no value
    // passes the full correction of 40, none is negative, and the middle
    // (or the two halves) carries it unfaded.
    for (int32_t channels : {1, 3, 4})
        for (int32_t res : {50, 73, 100, 150})
            for (int32_t w = 1; w <= 300; w += 1 + w / 16) {
                const Image img(w, 2, channels, w % 3,
                                [&](int32_t, int32_t) { return std::vector<uint8_t>(size_t(channels), 60); });
                const std::vector<int32_t> v = line(img, 100, res);
                ASSERT_EQ(v.size(), size_t(w));
                for (int32_t x = 0; x < w; ++x)
                    ASSERT_TRUE(v[size_t(x)] >= 0 && v[size_t(x)] <= 40) << w << " at " << x << ": " << v[size_t(x)];
                EXPECT_NE(std::find(v.begin(), v.end(), 40), v.end()) << w << " columns at " << res;
            }
}
