// Thresholds, colour to gray, quarter-turn rotation, tone table and band
// lists, as tables of small images.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "frame/convert.h"
#include "lumivex/lumivex.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct ThresholdCase {
    const char *name;
    Bytes gray; // one line of 8-bit pixels
    long dstBytes;
    int threshold;
    int background;
    Bytes expected;
};

void PrintTo(const ThresholdCase &c, std::ostream *os) { *os << c.name; }

class GrayThreshold : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(GrayThreshold, SetsLightPixelsMostSignificantFirst)
{
    const ThresholdCase &c = GetParam();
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
        const int channel = filter == 2 ? 1 : (filter == 3 ? 2 : 0);
        Bytes colour(c.gray.size() * 3, 0);
        for (size_t i = 0; i < c.gray.size(); ++i) {
            colour[3 * i + static_cast<size_t>(channel)] = c.gray[i];
            colour[3 * i + static_cast<size_t>((channel + 1) % 3)] = static_cast<uint8_t>(255 - c.gray[i]);
        }
        Bytes out(static_cast<size_t>(c.dstBytes), 0xEE);
        Color2BW(out.data(), colour.data(), 1, static_cast<long>(colour.size()), c.dstBytes, c.threshold, c.background,
                 filter);
        EXPECT_EQ(out, c.expected) << "filter " << filter;
    }
}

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
    const Bytes colour = {255, 0, 0, 0, 255, 0, 10, 20, 30, 100, 100, 100};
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
        ni.InImage.Pixel = 2;
        ni.InImage.Line = 2;
        ni.OutImage.Gray.ColorFilter = r.filter;
        Bytes out(4, 0xEE);
        EXPECT_EQ(Color2Gray(out.data(), colour.data(), &ni), 0);
        EXPECT_EQ(out, r.gray) << int(r.filter);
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
    EXPECT_EQ(Color2Gray(out.data(), gray.data(), nullptr), ERR_BADVALUE);
}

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
    uint8_t *out = nullptr;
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

TEST_P(Rotation, InPlace)
{
    const RotateCase &c = GetParam();
    Bytes buffer = c.source;
    uint8_t *same = buffer.data();
    long bpl = -1, w = -1, h = -1;
    ASSERT_EQ(RotateImage(buffer.data(), &same, c.bits, c.width, c.height, c.bytesPerLine, &bpl, &w, &h, c.angle), 0);
    EXPECT_EQ(same, buffer.data());
    EXPECT_EQ(w, c.outWidth);
    EXPECT_EQ(h, c.outHeight);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(c.expected.size())), c.expected);
}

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
        RotateCase{"bw_half", 1, 10, 1, 2, {0x80, 0x40}, 23040, 16, 1, 2, {0x02, 0x01}},
        RotateCase{"bw_quarter_uses_whole_eights",
                   1,
                   8,
                   20,
                   1,
                   {0x80, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0},
                   11520,
                   16,
                   8,
                   2,
                   {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x80}}),
    [](const ::testing::TestParamInfo<RotateCase> &info) { return std::string(info.param.name); });

TEST(Rotation, UnknownAngleOrDepthDoesNothing)
{
    Bytes source = {1, 2, 3, 4};
    uint8_t *out = nullptr;
    long bpl = 7, w = 7, h = 7;
    EXPECT_EQ(RotateImage(source.data(), &out, 8, 2, 2, 2, &bpl, &w, &h, 5760), 0);
    EXPECT_EQ(RotateImage(source.data(), &out, 32, 1, 1, 4, &bpl, &w, &h, 11520), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(bpl + w + h, 21);
}

TEST(ToneTable, NeutralSettingsGiveTheIdentity)
{
    uint8_t table[256];
    MakeToneTable(table, 100, 100, 255, 0, 100, 0);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(table[i], i) << i;
}

TEST(ToneTable, Table)
{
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
    FreeMemory(rows);
}

TEST(Bands, RefusedArguments)
{
    Bytes data(100);
    MULTIBANDIMAGE band{};
    band.pbyImage = data.data();
    band.ulLines = 10;
    MULTIBANDIMAGE empty{};
    empty.pbyImage = data.data();
    EXPECT_EQ(ConvertMULTIBANDToImage2D_Offset(1, &band, 16, 0, 0, 4, 4, 10), nullptr); // depth
    EXPECT_EQ(ConvertMULTIBANDToImage2D_Offset(0, &band, 8, 0, 0, 4, 4, 10), nullptr);  // no bands
    EXPECT_EQ(ConvertMULTIBANDToImage2D_Offset(1, &band, 8, 4, 0, 4, 4, 10), nullptr);  // x beyond
    EXPECT_EQ(ConvertMULTIBANDToImage2D_Offset(1, &band, 8, 0, 5, 4, 6, 10), nullptr);  // too few lines
    EXPECT_EQ(ConvertMULTIBANDToImage2D_Offset(1, &empty, 8, 0, 0, 4, 4, 10), nullptr); // band of 0 lines
    EXPECT_EQ(ConvertMULTIBANDToImage2D_Offset(1, nullptr, 8, 0, 0, 4, 4, 10), nullptr);
}

} // namespace
