// Page statistics: sampling step, background level and band, the mean and
// the gamma hint of GetMean.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lumivex/lvcodes.h"
#include "threshold/background_level.h"
#include "threshold/page_statistics.h"

using namespace lv::threshold;

TEST(PageStatistics, SamplingAveByResolution)
{
    const std::pair<int, int> cases[] = {{199, 1}, {200, 2}, {249, 2}, {250, 3}, {449, 3}, {450, 4}};
    for (auto [dpi, ave] : cases)
        EXPECT_EQ(SamplingAve(static_cast<uint16_t>(dpi)), ave) << dpi;
}

TEST(BackgroundLevel, SegmentsOfFirstAndLastRow)
{
    struct Case {
        const char *what;
        int64_t W;
        std::vector<uint8_t> row; // first and last row alike
        uint8_t callerLevel;
        int background, bkmin, bkmax;
    };
    const Case cases[] = {
        {"narrower than 5 samples", 4, {200, 200, 200, 200}, 200, 0, 0, 0},
        {"a segment of only 0", 10, {0, 0, 200, 200, 200, 200, 200, 200, 200, 200}, 200, 0, 0, 0},
        {"a segment of only 255", 10, {200, 200, 255, 255, 200, 200, 200, 200, 200, 200}, 200, 255, 0, 0},
        {"band 10..20 recentred at 16", 10, {10, 20, 10, 20, 10, 20, 10, 20, 10, 20}, 15, 16, 10, 26},
        {"light level kept with its band", 10, {200, 200, 200, 200, 200, 200, 200, 200, 200, 200}, 200, 200, 200, 200},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> reduced = c.row;
        reduced.insert(reduced.end(), c.row.begin(), c.row.end());
        NIDATA ni{};
        ni.InImage.ScanMode = 2;
        ni.InImage.BackgroundColor = c.callerLevel;
        PageState state;
        state.contrastStep = 20;
        DetectBackgroundColor(nullptr, reduced.data(), &ni, c.W, 2, 0, state);
        EXPECT_EQ(+ni.InImage.BackgroundColor, c.background) << c.what;
        EXPECT_EQ(state.bkmin, c.bkmin) << c.what;
        EXPECT_EQ(state.bkmax, c.bkmax) << c.what;
    }
}

namespace {
// 80 x 50 gray paper at 200 sampled every 2 pixels (1000 samples, blocks of
// 4 pixels), with isolated dark pixels on the sample grid down column 10
// that form no edge pairs.
struct MeanPage {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(80 * 50, 200);
    NIDATA ni{};
    MeanPage(int darkSamples, uint8_t level)
    {
        for (int i = 0; i < darkSamples; ++i)
            pixels[2 * (2 + 2 * (i % 10)) * 80 + 2 * (10 + 4 * (i / 10))] = level;
        ni.InImage.ScanMode = 2;
        ni.InImage.BitsPerPixel = 8;
        ni.InImage.Pixel = 80;
        ni.InImage.Line = 50;
        ni.InImage.BytesPerLine = 80;
        ni.InImage.XRes = 150;
    }
};
} // namespace

TEST(GetMean, GammaHintAtItsBound)
{
    struct Case {
        int dark;
        uint8_t level;
        uint8_t convert;
    };
    // Every pixel of the 1000 sampled blocks counts: 40 of 4000 is the
    // hundredth.
    const Case cases[] = {{40, 95, 1}, {41, 95, 0}, {90, 96, 1}};
    for (const Case &c : cases) {
        MeanPage page(c.dark, c.level);
        uint8_t mean = 0, convert = 9;
        PageState state;
        state.contrastStep = 20;
        ASSERT_EQ(GetMean(page.pixels.data(), 80, 50, 80, &mean, &convert, &page.ni, state), 0);
        EXPECT_EQ(convert, c.convert) << c.dark << " pixels of " << int(c.level);
        EXPECT_EQ(mean, (static_cast<int>(4000 - c.dark) * 200 + c.dark * c.level) / 4000);
    }
}

TEST(GetMean, SourceIsOnlyRead)
{
    MeanPage page(30, 128); // a level of 128 is never rewritten in the page
    const std::vector<uint8_t> before = page.pixels;
    uint8_t mean = 0, convert = 0;
    PageState state;
    state.contrastStep = 20;
    ASSERT_EQ(GetMean(page.pixels.data(), 80, 50, 80, &mean, &convert, &page.ni, state), 0);
    EXPECT_EQ(page.pixels, before);
    EXPECT_EQ(mean, (3970 * 200 + 30 * 128) / 4000);
}

TEST(GetMean, RefusesOtherDepths)
{
    MeanPage page(0, 0);
    page.ni.InImage.BitsPerPixel = 16;
    uint8_t mean = 7, convert = 7;
    PageState state;
    EXPECT_EQ(GetMean(page.pixels.data(), 40, 50, 80, &mean, &convert, &page.ni, state), ERR_NOTSUPPORT);
    EXPECT_EQ(mean, 7);
    EXPECT_EQ(convert, 7);
}

TEST(GetMean, OneLineOfContentKeepsThePaperArea)
{
    // Light paper with a single dark stroke on one sampled row: the edge
    // search finds it as both the top and the bottom edge. The empty area
    // falls back to the whole page instead of a mean of 0.
    MeanPage page(0, 0);
    for (int x = 20; x < 60; ++x)
        page.pixels[20 * 80 + x] = 30;
    uint8_t mean = 0, convert = 0;
    PageState state;
    state.contrastStep = 20;
    ASSERT_EQ(GetMean(page.pixels.data(), 80, 50, 80, &mean, &convert, &page.ni, state), 0);
    EXPECT_EQ(mean, (3960 * 200 + 40 * 30) / 4000);
}
