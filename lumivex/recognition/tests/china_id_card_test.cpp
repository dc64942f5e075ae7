// Chinese identity-card sides: synthetic fronts and rears drawn from the
// sides' rectangles are told apart, upright and upside down, in gray and
// colour; other pages are not cards.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "frame/tests/test_support.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"
#include "lumivex/nidata.h"
#include "recognition/china_id_card.h"

namespace {

using lv::recog::CardSide;

struct Box {
    int x0, y0, x1, y1;
};

// Where each side carries print, in the coordinates of a 500-pixel-wide
// card (the working size): the blocks of text, the photo or emblem.
const std::vector<Box> kFrontPrint = {
    {40, 42, 165, 66},   {40, 79, 222, 105},   {40, 118, 264, 143}, {40, 159, 306, 186},
    {40, 259, 156, 283}, {177, 261, 446, 285}, {330, 50, 462, 228},
};
const std::vector<Box> kRearPrint = {
    {39, 39, 103, 106},   {162, 28, 431, 61},   {151, 87, 188, 127},  {216, 87, 250, 127},
    {282, 87, 313, 127},  {348, 87, 377, 127},  {413, 87, 447, 127},  {123, 231, 189, 247},
    {210, 231, 328, 248}, {123, 272, 191, 290}, {210, 272, 408, 290},
};

struct Page {
    int width = 0, height = 0, channels = 1;
    std::vector<uint8_t> px;
};

// A card of 1000 x 630 pixels (twice the working size) on light paper
// with noise; the print is strokes of 12 dark and 4 light columns, which
// the detection's thickening closes. Turned draws it upside down.
Page drawCard(const std::vector<Box> &print, bool turned, int channels, uint32_t seed)
{
    Page p;
    p.width = 1000;
    p.height = 630;
    p.channels = channels;
    p.px.resize(size_t(p.width) * p.height * channels);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-12, 12);
    std::vector<uint8_t> gray(size_t(p.width) * p.height, 0);
    for (auto &g : gray)
        g = uint8_t(215 + noise(rng));
    for (const Box &b : print)
        for (int y = 2 * b.y0 + 2; y <= 2 * b.y1 - 2; ++y)
            for (int x = 2 * b.x0 + 2; x <= 2 * b.x1 - 2; ++x)
                if ((x - 2 * b.x0) % 16 < 12)
                    gray[size_t(y) * p.width + x] = uint8_t(35 + noise(rng));
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const int sx = turned ? p.width - 1 - x : x, sy = turned ? p.height - 1 - y : y;
            const uint8_t v = gray[size_t(sy) * p.width + sx];
            for (int c = 0; c < channels; ++c)
                p.px[(size_t(y) * p.width + x) * channels + c] = uint8_t(c == 0 ? v : v * 9 / 10);
        }
    return p;
}

// An ordinary page: lines of text across the whole width.
Page drawTextPage(int channels)
{
    std::vector<Box> lines;
    for (int y = 20; y + 14 < 315; y += 30)
        lines.push_back({20, y, 480, y + 12});
    return drawCard(lines, false, channels, 7);
}

NIDATA record(const Page &p)
{
    NIDATA ni{};
    ni.InImage.ScanMode = p.channels == 3 ? 4 : 2;
    ni.InImage.BitsPerPixel = uint8_t(p.channels * 8);
    ni.InImage.Pixel = uint32_t(p.width);
    ni.InImage.Line = uint32_t(p.height);
    ni.InImage.BytesPerLine = uint32_t(p.width * p.channels);
    ni.InImage.XRes = ni.InImage.YRes = 200;
    return ni;
}

TEST(ChinaIDCard, TellsTheSidesApart)
{
    struct Case {
        const char *name;
        Page page;
        long answer;
        CardSide side;
    };
    std::vector<Case> cases;
    for (const int ch : {1, 3}) {
        cases.push_back({"front", drawCard(kFrontPrint, false, ch, 1), 1, CardSide::front});
        cases.push_back({"front upside down", drawCard(kFrontPrint, true, ch, 2), 1, CardSide::front});
        cases.push_back({"rear", drawCard(kRearPrint, false, ch, 3), 1, CardSide::rear});
        cases.push_back({"rear upside down", drawCard(kRearPrint, true, ch, 4), 1, CardSide::rear});
        cases.push_back({"text page", drawTextPage(ch), 0, CardSide::none});
        cases.push_back({"blank paper", drawCard({}, false, ch, 5), 0, CardSide::none});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << c.page.channels << " channel(s)");
        const NIDATA ni = record(c.page);
        CardSide side = CardSide::front;
        EXPECT_EQ(lv::recog::detectChinaCardSide(c.page.px.data(), c.page.width, c.page.height, 200, &ni, &side),
                  c.answer);
        EXPECT_EQ(side, c.side);
        long status = 77;
        EXPECT_EQ(DetectChinaIDCardMain(c.page.px.data(), c.page.width, c.page.height, 200, &status, &ni), c.answer);
        EXPECT_EQ(status, 77); // never written
    }
}

TEST(ChinaIDCard, WorkingSize)
{
    struct Case {
        int64_t w, h;
        int32_t ww, wh;
    } cases[] = {
        {1000, 630, 500, 315}, {450, 300, 450, 300}, {12000, 7000, 1200, 700},
        {630, 1000, 315, 500}, {10000, 100, 500, 5}, {500, 500, 500, 500},
    };
    for (const Case &c : cases) {
        const lv::recog::WorkSize s = lv::recog::chinaCardWorkSize(c.w, c.h);
        EXPECT_EQ(s.width, c.ww) << c.w << "x" << c.h;
        EXPECT_EQ(s.height, c.wh) << c.w << "x" << c.h;
    }
}

TEST(ChinaIDCard, RefusalsAndSmallImages)
{
    const Page card = drawCard(kFrontPrint, false, 1, 9);
    NIDATA ni = record(card);
    long status = 5;
    EXPECT_EQ(DetectChinaIDCardMain(nullptr, card.width, card.height, 200, &status, &ni), ERR_BADVALUE);
    EXPECT_EQ(DetectChinaIDCardMain(card.px.data(), -1, card.height, 200, &status, &ni), ERR_BADVALUE);
    EXPECT_EQ(DetectChinaIDCardMain(card.px.data(), card.width, -1, 200, &status, &ni), ERR_BADVALUE);
    EXPECT_EQ(DetectChinaIDCardMain(card.px.data(), card.width, card.height, 200, &status, nullptr), ERR_BADVALUE);
    for (const uint8_t mode : {0, 1, 8, 16}) {
        ni.InImage.ScanMode = mode;
        EXPECT_EQ(DetectChinaIDCardMain(card.px.data(), card.width, card.height, 200, &status, &ni), ERR_NOTSUPPORT)
            << int(mode);
    }
    // A working image that cannot hold the rectangles is not a card.
    ni.InImage.ScanMode = 2;
    EXPECT_EQ(DetectChinaIDCardMain(card.px.data(), 450, 300, 200, &status, &ni), 0);
    EXPECT_EQ(status, 5);
}

// The export dumps the page it is given as its ScanMode lays it out, rows
// packed: a black-and-white page one bit a pixel, never read as bytes; a
// mode a dump cannot hold is not dumped. The detection then refuses every
// mode but gray and colour.
TEST(ChinaIDCard, TheExportDumpsThePageAsItsModeLaysItOut)
{
    constexpr uint32_t kWidth = 203, kHeight = 61;
    const struct {
        uint8_t mode;
        uint32_t rowBytes;
        const char *bits; // null: no dump
        long result;
    } cases[] = {
        {1, (kWidth + 7) / 8, "Bits/Sample: 1", ERR_NOTSUPPORT},
        {2, kWidth, "Bits/Sample: 8", 0},
        {8, 4 * kWidth, nullptr, ERR_NOTSUPPORT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.mode));
        std::vector<uint8_t> page(size_t(c.rowBytes) * kHeight, 0xA5);
        NIDATA ni{};
        ni.InImage.ScanMode = c.mode;
        ni.InImage.Pixel = kWidth;
        ni.InImage.Line = kHeight;
        ni.InImage.BytesPerLine = c.rowBytes;
        ni.InImage.XRes = ni.InImage.YRes = 200;
        lvtest::LogCapture capture(0x40000001);
        long status = 5;
        EXPECT_EQ(DetectChinaIDCard(page.data(), nullptr, &ni, nullptr, &status), c.result);
        const std::string path = capture.dir().file("DetectChinaIDCard_in.tif");
        ASSERT_EQ(lvtest::exists(path), c.bits != nullptr);
        if (c.bits == nullptr)
            continue;
        const std::string info = lvtest::commandOutput("tiffinfo " + path + " 2>&1");
        EXPECT_NE(info.find("Image Width: 203 Image Length: 61"), std::string::npos) << info;
        EXPECT_NE(info.find(c.bits), std::string::npos) << info;
    }
}

TEST(ChinaIDCard, ColourToGray)
{
    const uint8_t src[6] = {10, 200, 30, 90, 60, 255};
    struct Case {
        int a, b, c, depth, filter;
        uint8_t out0, out1;
    } cases[] = {
        {3, 6, 1, 24, 0, uint8_t((30 + 1200 + 30) / 10), uint8_t((270 + 360 + 255) / 10)},
        {0, 1, 0, 24, 0, 200, 60},
        {1, 0, 0, 24, 0, 10, 90},
        {0, 0, 1, 24, 0, 30, 255},
        {1, 1, 1, 24, 0, 80, 135},
        {0, 0, 0, 24, 1, 10, 90},
        {0, 0, 0, 24, 2, 200, 60},
        {0, 0, 0, 24, 3, 30, 255},
    };
    for (const Case &c : cases) {
        uint8_t dst[2] = {0, 0};
        EXPECT_EQ(DQColor2Gray(dst, src, c.a, c.b, c.c, c.depth, c.filter, 2, 1), 0);
        EXPECT_EQ(dst[0], c.out0) << c.a << c.b << c.c << " filter " << c.filter;
        EXPECT_EQ(dst[1], c.out1) << c.a << c.b << c.c << " filter " << c.filter;
    }
    uint8_t copy[6] = {};
    EXPECT_EQ(DQColor2Gray(copy, src, 3, 6, 1, 8, 0, 3, 2), 0);
    EXPECT_EQ(std::vector<uint8_t>(copy, copy + 6), std::vector<uint8_t>(src, src + 6));
}

} // namespace
