// Thresholds, colour to gray, quarter-turn rotation, tone table and band
// lists, as tables of small images.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "frame/convert.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One row of the threshold table, run by both tests of the suite. The tests compare the whole
// destination vector, so dstBytes has to equal expected.size().
struct ThresholdCase {
    const char *name;
    Bytes gray; // one line of 8-bit pixels
    long dstBytes;
    int threshold;
    int background;
    Bytes expected;
};

// googletest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the type. Without it a failing row would be printed as raw bytes instead of its name.
void PrintTo(const ThresholdCase &c, std::ostream *os) { *os << c.name; }

class GrayThreshold : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(GrayThreshold, SetsLightPixelsMostSignificantFirst)
{
    const ThresholdCase &c = GetParam();
    // The 0xEE fill makes a destination byte that is left unwritten show up as a mismatch, since
    // no row expects that value.
    Bytes out(static_cast<size_t>(c.dstBytes), 0xEE);
    EXPECT_EQ(
        Gray2BW(out.data(), c.gray.data(), 1, static_cast<long>(c.gray.size()), c.dstBytes, c.threshold, c.background),
        0);
    EXPECT_EQ(out, c.expected);
}

TEST_P(GrayThreshold, ColourGivesTheSameBitsFromItsChannel)
{
    const ThresholdCase &c = GetParam();
    for (int filter : {0, 1, 2, 3}) {
        // Filters 0 and 1 both take the first byte of a pixel, filter 2 the second and filter 3
        // the third.
        const int channel = filter == 2 ? 1 : (filter == 3 ? 2 : 0);
        Bytes colour(c.gray.size() * 3, 0);
        for (size_t i = 0; i < c.gray.size(); ++i) {
            colour[3 * i + static_cast<size_t>(channel)] = c.gray[i];
            // The neighbouring channel holds the complement, so reading it by mistake flips the
            // bits: at threshold 128 a gray of 127 is dark while its complement 128 is light. The
            // remaining channel stays 0.
            colour[3 * i + static_cast<size_t>((channel + 1) % 3)] = static_cast<uint8_t>(255 - c.gray[i]);
        }
        Bytes out(static_cast<size_t>(c.dstBytes), 0xEE);
        // The source length is passed in bytes, three for each pixel, where Gray2BW above gets one
        // byte for each pixel.
        Color2BW(out.data(), colour.data(), 1, static_cast<long>(colour.size()), c.dstBytes, c.threshold, c.background,
                 filter);
        EXPECT_EQ(out, c.expected) << "filter " << filter;
    }
}

// A pixel equal to the threshold sets its bit: 127, 128, 129, 0, 255, 128, 127, 200 at 128 give
// 01101101, which is 0x6D. With ten pixels the last two start a second byte, whose other six bits
// follow the background: 10 then ones (0xBF) for background 200, 11 then zeros (0xC0) for
// background 10. Destination bytes after that take the background value itself, hence the plain
// 200. When the destination is full, the remaining pixels are dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, GrayThreshold,
    ::testing::Values(
        ThresholdCase{"at_threshold_is_light", {127, 128, 129, 0, 255, 128, 127, 200}, 1, 128, 0, {0x6D}},
        ThresholdCase{
            "partial_group_then_background", {255, 0, 255, 0, 255, 0, 255, 0, 255, 0}, 3, 128, 200, {0xAA, 0xBF, 200}},
        ThresholdCase{"dark_background_bits", {255, 0, 255, 0, 255, 0, 255, 0, 255, 255}, 2, 128, 10, {0xAA, 0xC0}},
        ThresholdCase{"destination_full_skips_rest", {255, 255, 255, 255, 255, 255, 255, 255, 0, 0}, 1, 1, 0, {0xFF}}),
    [](const ::testing::TestParamInfo<ThresholdCase> &info) { return std::string(info.param.name); });

TEST(Threshold, LinesFollowTheirStrides)
{
    const Bytes gray = {255, 0,   0, 0, 0, 0, 0, 0, 9, 9,  // line 0 and two padding bytes
                        0,   255, 0, 0, 0, 0, 0, 0, 9, 9}; // line 1
    Bytes out(4, 0);
    Gray2BW(out.data(), gray.data(), 2, 10, 2, 128, 0);
    // Padding bytes are pixels of the source line: the partial group.
    EXPECT_EQ(out, (Bytes{0x80, 0x00, 0x40, 0x00}));
}

TEST(ColourToGray, LuminanceOrChannelByFilter)
{
    // Four pixels: pure first channel, pure second channel, a mixed one and a neutral gray. The
    // expected values for filter 0 fit weights of 30, 60 and 10 percent with the fraction dropped:
    // 255 * 0.3 = 76.5 gives 76, and 10, 20, 30 give 3 + 12 + 3 = 18.
    const Bytes colour = {255, 0, 0, 0, 255, 0, 10, 20, 30, 100, 100, 100};
    // Filters 1 to 3 pick one channel; a value outside the known ones, here 7, reads the first
    // channel just as filter 1 does.
    struct {
        uint8_t filter;
        Bytes gray;
    } rows[] = {{0, {76, 153, 18, 100}},
                {1, {255, 0, 10, 100}},
                {2, {0, 255, 20, 100}},
                {3, {0, 0, 30, 100}},
                {7, {255, 0, 10, 100}}};
    for (const auto &r : rows) {
        NIDATA ni{};
        ni.InImage.BitsPerPixel = 24;
        // Two pixels on each of two lines use up the twelve colour bytes exactly, so the lines
        // follow one another without padding.
        ni.InImage.Pixel = 2;
        ni.InImage.Line = 2;
        ni.OutImage.Gray.ColorFilter = r.filter;
        Bytes out(4, 0xEE);
        EXPECT_EQ(Color2Gray(out.data(), colour.data(), &ni), 0);
        EXPECT_EQ(out, r.gray) << int(r.filter);
        // The conversion also writes the output size into the record. The braces make a temporary
        // copy, so the assertion refers to that and not to the record's field.
        EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, 2u);
        EXPECT_EQ(uint32_t{ni.OutImage.ImageHeight}, 2u);
    }
}

TEST(ColourToGray, EightBitSourcesAreCopied)
{
    NIDATA ni{};
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.Pixel = 3;
    ni.InImage.Line = 1;
    const Bytes gray = {1, 2, 3};
    Bytes out(3, 0);
    EXPECT_EQ(Color2Gray(out.data(), gray.data(), &ni), 0);
    EXPECT_EQ(out, gray);
    EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, 3u);
    // A missing record is answered with an error code, as depth and size are taken from it.
    EXPECT_EQ(Color2Gray(out.data(), gray.data(), nullptr), ERR_BADVALUE);
}

// One page and its expected turn. Angles count 128 units to a degree, counter-clockwise: 11520 is
// 90 degrees, 23040 is 180 and 34560 is 270, the clockwise quarter. The tests read expected.size()
// bytes from the result, so expected must not be longer than the turned page.
struct RotateCase {
    const char *name;
    int bits;
    long width, height, bytesPerLine;
    Bytes source;
    long angle;
    long outWidth, outHeight, outBytesPerLine;
    Bytes expected;
};

void PrintTo(const RotateCase &c, std::ostream *os) { *os << c.name; }

class Rotation : public ::testing::TestWithParam<RotateCase> {};

TEST_P(Rotation, IntoANewBuffer)
{
    const RotateCase &c = GetParam();
    Bytes source = c.source;
    // A null destination pointer asks RotateImage for a new block, which the caller then releases
    // with FreeMemory.
    uint8_t *out = nullptr;
    // No page has a size of -1, so a value that RotateImage leaves unwritten fails the comparisons
    // below.
    long bpl = -1, w = -1, h = -1;
    ASSERT_EQ(RotateImage(source.data(), &out, c.bits, c.width, c.height, c.bytesPerLine, &bpl, &w, &h, c.angle), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(w, c.outWidth);
    EXPECT_EQ(h, c.outHeight);
    EXPECT_EQ(bpl, c.outBytesPerLine);
    EXPECT_EQ(Bytes(out, out + c.expected.size()), c.expected);
    EXPECT_EQ(source, c.source);
    FreeMemory(out);
}

// In place on a block of the library, as the library's callers turn their
// pages: the result is at *dst, grown when the turn needs more bytes.
TEST_P(Rotation, InPlace)
{
    const RotateCase &c = GetParam();
    // The block has to come from AllocateMemory, because a turn that needs more bytes grows it. A
    // buffer from elsewhere is refused in that case, as a later test shows.
    auto *block = static_cast<uint8_t *>(AllocateMemory(nullptr, static_cast<uint32_t>(c.source.size()), 0));
    ASSERT_NE(block, nullptr);
    std::copy(c.source.begin(), c.source.end(), block);
    // Passing the source's own address in the destination pointer is what selects the turn in
    // place.
    uint8_t *same = block;
    long bpl = -1, w = -1, h = -1;
    ASSERT_EQ(RotateImage(block, &same, c.bits, c.width, c.height, c.bytesPerLine, &bpl, &w, &h, c.angle), 0);
    ASSERT_NE(same, nullptr);
    // The address is only required to stay when the result fits. In the 8 x 20 bilevel row 20
    // bytes become 24 (eight lines of three), so the block may move there and the old pointer must
    // not be used afterwards.
    if (c.expected.size() <= c.source.size())
        EXPECT_EQ(same, block);
    EXPECT_EQ(w, c.outWidth);
    EXPECT_EQ(h, c.outHeight);
    EXPECT_EQ(bpl, c.outBytesPerLine);
    EXPECT_EQ(Bytes(same, same + c.expected.size()), c.expected);
    FreeMemory(same);
}

// Counter-clockwise this pixel moves to x = 0, y = 7 - 1 = 6, so byte 6 becomes 0x80. Clockwise it
// moves to x = 7 - 0 = 7, y = 1, so byte 1 becomes 0x01.
const Bytes kOneBitPixel = {0x40, 0, 0, 0, 0, 0, 0, 0}; // pixel (1, 0) of 8 x 8

INSTANTIATE_TEST_SUITE_P(
    Table, Rotation,
    ::testing::Values(
        RotateCase{"gray_none", 8, 3, 2, 3, {1, 2, 3, 4, 5, 6}, 0, 3, 2, 3, {1, 2, 3, 4, 5, 6}},
        RotateCase{"gray_quarter_ccw", 8, 3, 2, 3, {1, 2, 3, 4, 5, 6}, 11520, 2, 3, 2, {3, 6, 2, 5, 1, 4}},
        RotateCase{"gray_quarter_cw", 8, 3, 2, 3, {1, 2, 3, 4, 5, 6}, 34560, 2, 3, 2, {4, 1, 5, 2, 6, 3}},
        RotateCase{"gray_half", 8, 3, 2, 3, {1, 2, 3, 4, 5, 6}, 23040, 3, 2, 3, {6, 5, 4, 3, 2, 1}},
        RotateCase{"gray_padded_quarter_ccw", 8, 3, 2, 4, {1, 2, 3, 0, 4, 5, 6, 0}, 11520, 2, 3, 2, {3, 6, 2, 5, 1, 4}},
        RotateCase{"colour_quarter_ccw", 24, 2, 1, 6, {1, 2, 3, 4, 5, 6}, 11520, 1, 2, 3, {4, 5, 6, 1, 2, 3}},
        RotateCase{"colour_quarter_cw", 24, 2, 1, 6, {1, 2, 3, 4, 5, 6}, 34560, 1, 2, 3, {1, 2, 3, 4, 5, 6}},
        RotateCase{"colour_half", 24, 2, 1, 6, {1, 2, 3, 4, 5, 6}, 23040, 2, 1, 6, {4, 5, 6, 1, 2, 3}},
        RotateCase{"bw_quarter_ccw", 1, 8, 8, 1, kOneBitPixel, 11520, 8, 8, 1, {0, 0, 0, 0, 0, 0, 0x80, 0}},
        RotateCase{"bw_quarter_cw", 1, 8, 8, 1, kOneBitPixel, 34560, 8, 8, 1, {0, 0x01, 0, 0, 0, 0, 0, 0}},
        // Pixels 0 and 9 of a 10-pixel line swap places; the six padding
        // bits stay at the line's end.
        RotateCase{"bw_half_keeps_padding_last", 1, 10, 1, 2, {0x80, 0x7F}, 23040, 10, 1, 2, {0x80, 0x40}},
        RotateCase{"gray_padded_half", 8, 3, 2, 4, {1, 2, 3, 9, 4, 5, 6, 9}, 23040, 3, 2, 4, {6, 5, 4, 0, 3, 2, 1, 0}},
        RotateCase{
            "colour_padded_half", 24, 1, 2, 4, {1, 2, 3, 9, 4, 5, 6, 9}, 23040, 1, 2, 4, {4, 5, 6, 0, 1, 2, 3, 0}},
        // 20 lines: the four below the last multiple of eight are pixels
        // too; turned lines of 20 pixels take three bytes.
        RotateCase{"bw_quarter_keeps_every_line",
                   1,
                   8,
                   20,
                   1,
                   {0x80, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0x80},
                   11520,
                   20,
                   8,
                   3,
                   {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x80, 0x90}},
        // A line of 5 pixels with its padding bits set: they are no pixels.
        RotateCase{"bw_quarter_cw_leaves_padding_out",
                   1,
                   5,
                   2,
                   1,
                   {0x0F, 0xF7},
                   34560,
                   2,
                   5,
                   1,
                   {0x80, 0x80, 0x80, 0x80, 0x40}}),
    [](const ::testing::TestParamInfo<RotateCase> &info) { return std::string(info.param.name); });

// Pixel (x, y) of a page of 1, 8 or 24 bits as a number.
uint32_t pixelAt(const uint8_t *p, long bytesPerLine, int bits, long x, long y)
{
    const uint8_t *line = p + y * bytesPerLine;
    // The leftmost pixel is the top bit of its byte: x = 9 reads byte 1 shifted right by 6.
    if (bits == 1)
        return (line[x / 8] >> (7 - x % 8)) & 1;
    // The bytes of a deeper pixel are joined with the first one highest, so 1, 2, 3 reads as
    // 0x010203 and a swapped channel order would be noticed.
    uint32_t v = 0;
    for (long k = 0; k < bits / 8; ++k)
        v = v << 8 | line[x * (bits / 8) + k];
    return v;
}

// Each turn equals the page turned pixel by pixel, for widths and heights
// that are and are not multiples of eight, with noise in the source's
// padding: the turned page holds every pixel where it belongs, and its own
// padding is clear. Four quarter turns give the page back.
TEST(Rotation, EveryTurnMovesEveryPixelExactly)
{
    struct Page {
        int bits;
        long width, height, padBytes;
    } pages[] = {{1, 1, 1, 0},  {1, 9, 5, 0}, {1, 13, 11, 1}, {1, 16, 8, 0}, {1, 21, 17, 2},
                 {1, 8, 20, 0}, {8, 5, 3, 3}, {8, 7, 9, 0},   {24, 3, 5, 1}, {24, 4, 2, 0}};
    // A fixed seed gives the same pages on each run, so a failure can be repeated.
    std::mt19937 random(20240611);
    for (const Page &pg : pages) {
        // Pixels rounded up to whole bytes, plus the extra padding: 21 bilevel pixels with 2
        // padding bytes take 3 + 2 = 5 bytes.
        const long bpl = (pg.width * pg.bits + 7) / 8 + pg.padBytes;
        Bytes source(static_cast<size_t>(bpl * pg.height));
        for (uint8_t &b : source)
            b = static_cast<uint8_t>(random());
        for (long angle : {11520L, 23040L, 34560L}) {
            SCOPED_TRACE(testing::Message()
                         << pg.bits << " bits, " << pg.width << " x " << pg.height << ", angle " << angle);
            uint8_t *out = nullptr;
            long bpl2 = 0, w = 0, h = 0;
            ASSERT_EQ(RotateImage(source.data(), &out, pg.bits, pg.width, pg.height, bpl, &bpl2, &w, &h, angle), 0);
            ASSERT_NE(out, nullptr);
            const bool quarter = angle != 23040;
            ASSERT_EQ(w, quarter ? pg.height : pg.width);
            ASSERT_EQ(h, quarter ? pg.width : pg.height);
            // A quarter turn yields lines without spare bytes, whereas a half turn keeps the
            // source's line length. The 21 x 17 page gives 3 bytes a line for a quarter turn and
            // stays at 5 for a half turn.
            ASSERT_EQ(bpl2, quarter ? (w * pg.bits + 7) / 8 : bpl);
            for (long y = 0; y < pg.height; ++y)
                for (long x = 0; x < pg.width; ++x) {
                    // Where the source pixel must land, starting with the half turn. On the 21 x
                    // 17 page pixel (0, 0) goes to (20, 16) for the half turn, to (0, 20)
                    // counter-clockwise and to (16, 0) clockwise.
                    long dx = pg.width - 1 - x, dy = pg.height - 1 - y;
                    if (angle == 11520) {
                        dx = y;
                        dy = pg.width - 1 - x;
                    } else if (angle == 34560) {
                        dx = pg.height - 1 - y;
                        dy = x;
                    }
                    ASSERT_EQ(pixelAt(out, bpl2, pg.bits, dx, dy), pixelAt(source.data(), bpl, pg.bits, x, y))
                        << "(" << x << ", " << y << ")";
                }
            // The turned lines' padding: bits past the width of each line.
            for (long y = 0; y < h; ++y)
                for (long bit = w * pg.bits; bit < bpl2 * 8; ++bit)
                    ASSERT_EQ((out[y * bpl2 + bit / 8] >> (7 - bit % 8)) & 1, 0) << "line " << y << " bit " << bit;
            FreeMemory(out);
        }
        // Four quarter turns, in place on a block of the library.
        auto *block = static_cast<uint8_t *>(AllocateMemory(nullptr, static_cast<uint32_t>(source.size()), 0));
        ASSERT_NE(block, nullptr);
        std::copy(source.begin(), source.end(), block);
        long w = pg.width, h = pg.height, b = bpl;
        for (int turn = 0; turn < 4; ++turn) {
            uint8_t *same = block;
            long b2 = 0, w2 = 0, h2 = 0;
            ASSERT_EQ(RotateImage(block, &same, pg.bits, w, h, b, &b2, &w2, &h2, 34560), 0);
            // The turn may have moved the block to grow it, so the next turn has to start from the
            // returned pointer and the returned sizes.
            block = same;
            w = w2;
            h = h2;
            b = b2;
        }
        ASSERT_EQ(w, pg.width);
        ASSERT_EQ(h, pg.height);
        // Pixels are compared, not bytes: the source's padding holds noise and its line length can
        // differ from that of the turned page, so each side is read with its own.
        for (long y = 0; y < h; ++y)
            for (long x = 0; x < w; ++x)
                ASSERT_EQ(pixelAt(block, b, pg.bits, x, y), pixelAt(source.data(), bpl, pg.bits, x, y));
        FreeMemory(block);
    }
}

// A 1654 x 2338 page, whose lines end in a partial byte and whose height is
// not a multiple of eight, turned a quarter each way and back: the same page.
TEST(Rotation, AQuarterTurnOfABilevelPageKeepsItsSize)
{
    // 1654 pixels take 207 bytes, or 1656 bits, which leaves two padding bits a line; the mask
    // 0xFC below clears just those.
    const long width = 1654, height = 2338, bpl = (width + 7) / 8;
    Bytes page(static_cast<size_t>(bpl * height));
    std::mt19937 random(1654);
    for (uint8_t &b : page)
        b = static_cast<uint8_t>(random());
    for (long y = 0; y < height; ++y)
        page[static_cast<size_t>(y * bpl + bpl - 1)] &= 0xFC; // padding clear, to compare bytes
    for (const auto &[there, back] : {std::pair{11520L, 34560L}, std::pair{34560L, 11520L}}) {
        uint8_t *turned = nullptr, *again = nullptr;
        long b1 = 0, w1 = 0, h1 = 0, b2 = 0, w2 = 0, h2 = 0;
        ASSERT_EQ(RotateImage(page.data(), &turned, 1, width, height, bpl, &b1, &w1, &h1, there), 0);
        EXPECT_EQ(w1, height);
        EXPECT_EQ(h1, width);
        EXPECT_EQ(b1, (height + 7) / 8);
        ASSERT_EQ(RotateImage(turned, &again, 1, w1, h1, b1, &b2, &w2, &h2, back), 0);
        EXPECT_EQ(w2, width);
        EXPECT_EQ(h2, height);
        EXPECT_EQ(b2, bpl);
        // A comparison of whole bytes works here because the padding was cleared in the source and
        // a turn leaves its own padding clear.
        EXPECT_TRUE(std::equal(page.begin(), page.end(), again)) << "angle " << there;
        FreeMemory(turned);
        FreeMemory(again);
    }
}

// In place on a buffer of the caller's own, too short for the turned lines
// (two lines of 16 pixels turn into sixteen lines of one byte): the buffer
// cannot grow, the turn is refused and the source is left as it was.
TEST(Rotation, InPlaceInACallersBufferTooShortIsRefused)
{
    const Bytes source = {0xA5, 0x5A, 0x0F, 0xF0};
    Bytes buffer = source;
    // The destination pointer names the caller's vector, which RotateImage can write to but cannot
    // enlarge.
    uint8_t *same = buffer.data();
    long bpl = 7, w = 7, h = 7;
    // The source has 4 bytes and the turned page needs 16. The answer -1012 is the same number the
    // boundary test logs as the status for memory that ran out.
    EXPECT_EQ(RotateImage(buffer.data(), &same, 1, 16, 2, 2, &bpl, &w, &h, 11520), -1012);
    EXPECT_EQ(same, buffer.data());
    EXPECT_EQ(buffer, source);
    // The three sizes still hold their starting 7s: a refused turn leaves them alone.
    EXPECT_EQ(bpl + w + h, 21);
    // A turn that fits is done in the caller's buffer.
    EXPECT_EQ(RotateImage(buffer.data(), &same, 1, 16, 2, 2, &bpl, &w, &h, 23040), 0);
    EXPECT_EQ(same, buffer.data());
    // A half turn reverses the order of the bytes and the bits inside each: 0xF0 comes first as
    // 0x0F, while 0x5A and 0xA5 read the same both ways.
    EXPECT_EQ(buffer, (Bytes{0x0F, 0xF0, 0x5A, 0xA5}));
}

TEST(Rotation, UnknownAngleOrDepthDoesNothing)
{
    // The four calls answer 0 although nothing is turned, so a caller has to look at the output
    // pointer, not at the result, to learn whether there is a page. 5760 would be 45 degrees; 17
    // bilevel pixels need 3 bytes a line and one colour pixel needs 3, but 2 are given.
    Bytes source = {1, 2, 3, 4};
    uint8_t *out = nullptr;
    long bpl = 7, w = 7, h = 7;
    EXPECT_EQ(RotateImage(source.data(), &out, 8, 2, 2, 2, &bpl, &w, &h, 5760), 0);
    EXPECT_EQ(RotateImage(source.data(), &out, 32, 1, 1, 4, &bpl, &w, &h, 11520), 0);
    // Lines shorter than their pixels would be read past.
    EXPECT_EQ(RotateImage(source.data(), &out, 1, 17, 2, 2, &bpl, &w, &h, 11520), 0);
    EXPECT_EQ(RotateImage(source.data(), &out, 24, 1, 1, 2, &bpl, &w, &h, 23040), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(bpl + w + h, 21);
}

TEST(ToneTable, NeutralSettingsGiveTheIdentity)
{
    uint8_t table[256];
    // Brightness, contrast and gamma are neutral at 100; highlight 255 and shadow 0 span the full
    // range.
    MakeToneTable(table, 100, 100, 255, 0, 100, 0);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(table[i], i) << i;
}

TEST(ToneTable, Table)
{
    // Brightness 200 adds 127 and clips at 255. Shadow 50 and highlight 205 stretch the range
    // between them: (128 - 50) * 255 / 155 is about 128.3, giving 128. Gamma 200 acts as an
    // exponent of 1/2: 255 * sqrt(64 / 255) is about 127.7, giving 128. Highlight equal to shadow
    // leaves no range to divide by, and the table becomes a step at that value. A gamma of 0 gives
    // zeros at the entries checked.
    struct Row {
        const char *name;
        int brightness, contrast, highlight, shadow, gamma, invert;
        std::vector<std::pair<int, int>> entries; // index, value
    } rows[] = {
        {"inverted", 100, 100, 255, 0, 100, 1, {{0, 255}, {100, 155}, {255, 0}}},
        {"gamma_zero", 100, 100, 255, 0, 0, 0, {{0, 0}, {128, 0}, {255, 0}}},
        {"brighter", 200, 100, 255, 0, 100, 0, {{0, 127}, {100, 227}, {128, 255}, {255, 255}}},
        {"full_contrast_is_a_step", 100, 200, 255, 0, 100, 0, {{126, 0}, {127, 0}, {128, 255}}},
        {"empty_ramp_without_division", 100, 100, 255, 255, 100, 0, {{0, 0}, {254, 0}, {255, 255}}},
        {"no_contrast_compresses", 100, 0, 255, 0, 100, 0, {{0, 127}, {254, 127}, {255, 128}}},
        {"shadow_and_highlight", 100, 100, 205, 50, 100, 0, {{49, 0}, {50, 0}, {128, 128}, {205, 255}}},
        {"gamma_two", 100, 100, 255, 0, 200, 0, {{0, 0}, {64, 128}, {255, 255}}},
    };
    for (const Row &r : rows) {
        uint8_t table[256];
        MakeToneTable(table, r.brightness, r.contrast, r.highlight, r.shadow, r.gamma, r.invert);
        for (const auto &[index, value] : r.entries)
            EXPECT_EQ(table[index], value) << r.name << " [" << index << "]";
    }
}

TEST(Bands, PointersRunAcrossBands)
{
    Bytes first(10 * 12), second(10 * 12);
    MULTIBANDIMAGE bands[2] = {};
    bands[0].pbyImage = first.data();
    bands[0].ulLines = 10;
    bands[1].pbyImage = second.data();
    bands[1].ulLines = 10;
    uint8_t **rows = ConvertMULTIBANDToImage2D_Offset(2, bands, 24, 2, 5, 4, 12, 12);
    ASSERT_NE(rows, nullptr);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rows[i], first.data() + (5 + i) * 12 + 6) << i;
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(rows[5 + i], second.data() + i * 12 + 6) << i;
    // Only the list of row pointers is released; the rows point into the two vectors, which keep
    // their own memory.
    FreeMemory(rows);
}

TEST(Bands, RefusedArguments)
{
    Bytes data(100);
    MULTIBANDIMAGE band{};
    band.pbyImage = data.data();
    band.ulLines = 10;
    // The image pointer is set but ulLines stays 0, so this band is refused for its line count and
    // not for a missing image.
    MULTIBANDIMAGE empty{};
    empty.pbyImage = data.data();
    EXPECT_EQ(ConvertMULTIBANDToImage2D_Offset(1, &band, 16, 0, 0, 4, 4, 10), nullptr); // depth
    EXPECT_EQ(ConvertMULTIBANDToImage2D_Offset(0, &band, 8, 0, 0, 4, 4, 10), nullptr);  // no bands
    // The x offset must be below the width: 4 of 4 is refused, while 2 of 4 passes in the test
    // above.
    EXPECT_EQ(ConvertMULTIBANDToImage2D_Offset(1, &band, 8, 4, 0, 4, 4, 10), nullptr);  // x beyond
    EXPECT_EQ(ConvertMULTIBANDToImage2D_Offset(1, &band, 8, 0, 5, 4, 6, 10), nullptr);  // too few lines
    EXPECT_EQ(ConvertMULTIBANDToImage2D_Offset(1, &empty, 8, 0, 0, 4, 4, 10), nullptr); // band of 0 lines
    EXPECT_EQ(ConvertMULTIBANDToImage2D_Offset(1, nullptr, 8, 0, 0, 4, 4, 10), nullptr);
}

} // namespace
