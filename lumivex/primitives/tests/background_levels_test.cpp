// Background level per channel of a colour page.
#include <gtest/gtest.h>

#include <vector>

#include "primitives/background_levels.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Levels {
    int32_t r, g, b;
    bool operator==(const Levels &) const = default;
};

Levels levelsOf(const Bytes &rgb, int w, int h, const uint8_t *mask = nullptr, int maskMode = 0, int first = 0,
                int end = -1)
{
    Levels l{-1, -1, -1};
    EXPECT_EQ(GetChannelPeakWidths(rgb.data(), w, h, &l.r, &l.g, &l.b, first, end < 0 ? w : end, mask, maskMode), 0);
    return l;
}

/* A gray page (v, v, v) whose levels have the given pixel counts. */
Bytes grayPage(const std::vector<std::pair<int, int>> &counts, int pixels)
{
    Bytes rgb;
    for (auto [level, count] : counts)
        for (int k = 0; k < count; ++k)
            rgb.insert(rgb.end(), 3, static_cast<uint8_t>(level));
    rgb.resize(static_cast<size_t>(pixels) * 3, 255);
    return rgb;
}

TEST(BackgroundLevels, UniformPages)
{
    Bytes page;
    for (int k = 0; k < 100 * 100; ++k)
        page.insert(page.end(), {200, 190, 180});
    EXPECT_EQ(levelsOf(page, 100, 100), (Levels{200, 190, 180}));
    // Dark pages fall back to 180 when no mode exists (levels below 21).
    Bytes dark(100 * 100 * 3, 10);
    EXPECT_EQ(levelsOf(dark, 100, 100), (Levels{180, 180, 180}));
    // Only the column range counts.
    Bytes halves(100 * 100 * 3, 0);
    for (int y = 0; y < 100; ++y)
        for (int x = 50; x < 100; ++x)
            for (int c = 0; c < 3; ++c)
                halves[(y * 100 + x) * 3 + c] = static_cast<uint8_t>(150 + c);
    EXPECT_EQ(levelsOf(halves, 100, 100, nullptr, 0, 50, 100), (Levels{150, 151, 152}));
}

TEST(BackgroundLevels, MaskMode)
{
    Bytes page(20 * 10 * 3);
    for (size_t k = 0; k < page.size(); k += 3) {
        page[k] = 90;
        page[k + 1] = 20; // never a mode: below 21
        page[k + 2] = static_cast<uint8_t>(k < 300 ? 60 : 61);
    }
    // Blue: 60 and 61 both reach 100, 60 first in the column-by-column scan.
    Bytes mask(200, 0);
    EXPECT_EQ(levelsOf(page, 20, 10, mask.data(), 1), (Levels{90, -10000, 60}));
    Bytes all(200, 255);
    EXPECT_EQ(levelsOf(page, 20, 10, all.data(), 1), (Levels{-10000, -10000, -10000}));
    // Masked pixels do not count: only the last hundred pixels are free.
    for (int k = 0; k < 100; ++k)
        mask[k] = 255;
    EXPECT_EQ(levelsOf(page, 20, 10, mask.data(), 1), (Levels{90, -10000, 61}));
}

TEST(BackgroundLevels, SpikesAreFlattenedBeforeSmoothing)
{
    // 50000 pixels at level 100 between 300 at 99 and 101, the paper at 220.
    const Bytes page = grayPage({{99, 300}, {100, 50000}, {101, 300}, {220, 39400}}, 300 * 300);
    EXPECT_EQ(levelsOf(page, 300, 300), (Levels{220, 220, 220}));
}

TEST(BackgroundLevels, TheWiderOfTwoPeaks)
{
    // A narrow high peak at 200 and a wide lower one at 160 (both above
    // 128, 40 apart): the wider is the background.
    std::vector<std::pair<int, int>> counts = {{200, 20000}};
    int pixels = 20000;
    for (int d = -30; d <= 30; ++d) {
        const int count = 1200 - 30 * (d < 0 ? -d : d);
        counts.emplace_back(160 + d, count);
        pixels += count;
    }
    const int w = pixels / 100 + 1;
    const Bytes page = grayPage(counts, w * 100);
    EXPECT_EQ(levelsOf(page, w, 100), (Levels{160, 160, 160}));
    // Without the wide peak the narrow one stands alone.
    const Bytes single = grayPage({{200, 20000}}, w * 100);
    // The white filler at 255 is never a peak candidate (levels 2..253).
    EXPECT_EQ(levelsOf(single, w, 100).r, 200);
    const Bytes filled = grayPage({{200, 20000}, {150, 2000}}, 220 * 100);
    EXPECT_EQ(levelsOf(filled, 220, 100).r, 200); // second peak too small to compete
}

} // namespace
