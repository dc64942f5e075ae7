/*
 * variants_test.cpp - the two removals no export reaches: by a caller's
 * hole mask (flood fill) and the fast one on a 100 dpi dark map.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "lumivex/lumivex.h"
#include "repair/holes/fast_removal.h"
#include "repair/holes/punch_holes.h"
#include "repair/holes/tests/hole_pages.h"

namespace {

using namespace lv::phr;
using phrtest::Shape;

TEST(PunchHoleFloodFill, FillsMaskedAreasAndLeavesThoseAtTheBorder)
{
    // Two holes on a 300 dpi gray strip: one inside, one cut by the edge.
    phrtest::Page page = phrtest::drawPage(
        {40, 60, 300, 1, {240, 240, 240}, {0, 0, 0}, {{Shape::Circle, 15, 20, 6, 6}, {Shape::Circle, 1, 45, 6, 6}}});
    std::vector<uint8_t> mask(page.holeMask.size());
    for (size_t i = 0; i < mask.size(); ++i)
        mask[i] = page.holeMask[i] ? 255 : 0;
    const DetectRequest req{page.data(), uint32_t(page.width), uint32_t(page.height), 300, 2, 0, 0, 0, 50};
    uint8_t *out = nullptr;
    ASSERT_EQ(PHRRemoveHolesByFloodFill(req, mask.data(), &out), 0);
    int inside = 0, border = 0, far = 0;
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) {
            const size_t i = size_t(y) * page.width + x;
            if (!page.holeMask[i])
                continue;
            if (x < page.width / 4)
                border += out[i] == page.pixels[i];
            else
                ++inside, far += std::abs(out[i] - 240) > 8;
        }
    EXPECT_GT(inside, 0);
    EXPECT_EQ(far, 0) << "inside pixels filled to the paper";
    EXPECT_GT(border, 0) << "the area at the page edge is left alone";
    FreeMemory(out);

    // No hole pixels: an exact copy into the caller's buffer.
    std::vector<uint8_t> none(mask.size(), 0), copy(page.pixels.size(), 1);
    uint8_t *mine = copy.data();
    ASSERT_EQ(PHRRemoveHolesByFloodFill(req, none.data(), &mine), 0);
    EXPECT_EQ(mine, copy.data());
    EXPECT_EQ(copy, page.pixels);
    DetectRequest bilevel = req;
    bilevel.colourMode = 1;
    EXPECT_EQ(PHRRemoveHolesByFloodFill(bilevel, none.data(), &mine), -4003);
}

std::vector<uint8_t> grayPage(int w, int h, uint8_t paper) { return std::vector<uint8_t>(size_t(w) * h, paper); }

void darkDisc(std::vector<uint8_t> &img, int w, int cx, int cy)
{
    for (int dy = -8; dy <= 8; ++dy)
        for (int dx = -8; dx <= 8; ++dx)
            if (dx * dx + dy * dy <= 64)
                img[size_t(cy + dy) * w + cx + dx] = 20;
}

TEST(PunchHoleFast, PaintsDarkDiscsOfTheEdgeBandWithThePaper)
{
    const int w = 240, h = 240;
    std::vector<uint8_t> img = grayPage(w, h, 230);
    darkDisc(img, w, 30, 120);  // in the band
    darkDisc(img, w, 120, 120); // 80 pixels from every edge
    std::srand(7);
    const int expected = std::rand();
    std::srand(7);
    uint8_t *out = nullptr;
    ASSERT_EQ(FPHRMain({img.data(), w, h, 8}, 100, 100, 2, 255, &out), 0);
    EXPECT_EQ(std::rand(), expected) << "the process's generator is not reseeded";
    for (int dy = -8; dy <= 8; ++dy)
        for (int dx = -8; dx <= 8; ++dx) {
            if (dx * dx + dy * dy > 64)
                continue;
            const uint8_t v = out[size_t(120 + dy) * w + 30 + dx];
            EXPECT_TRUE(v >= 225 && v <= 235) << "band disc at " << dx << "," << dy << ": " << int(v);
            EXPECT_EQ(out[size_t(120 + dy) * w + 120 + dx], 20) << "inner disc stays";
        }
    FreeMemory(out);

    // A dark area reaching the page edge is never a hole.
    std::vector<uint8_t> edge = grayPage(w, h, 230);
    for (int y = 100; y < 130; ++y)
        for (int x = 0; x < 25; ++x)
            edge[size_t(y) * w + x] = 20;
    out = nullptr;
    ASSERT_EQ(FPHRMain({edge.data(), w, h, 8}, 100, 100, 2, 255, &out), 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + edge.size()), edge);
    FreeMemory(out);

    // A bilevel page: a copy of its bit rows, nothing searched.
    std::vector<uint8_t> bits(size_t((w + 7) / 8) * h, 0x5A);
    out = nullptr;
    ASSERT_EQ(FPHRMain({bits.data(), w, h, 1}, 100, 100, 1, 255, &out), 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + bits.size()), bits);
    FreeMemory(out);
}

TEST(PunchHoleFast, RepairTakesTheFramesDominantColour)
{
    struct Row {
        int printRows; /* rows of print (20) in the 5-row frame above */
        int low, high;
    };
    const int w = 60, h = 60;
    std::minstd_rand noise(1);
    for (const Row r : {Row{0, 250, 255}, Row{2, 250, 255}}) {
        std::vector<uint8_t> img = grayPage(w, h, 255);
        for (int y = 15; y < 15 + r.printRows; ++y)
            for (int x = 15; x < 45; ++x)
                img[size_t(y) * w + x] = 20;
        ASSERT_EQ(FPHRHoleRepair({20, 20, 39, 39, 20, 20}, {img.data(), w, h, 8}, &noise), 0);
        for (int y = 20; y <= 39; ++y)
            for (int x = 20; x <= 39; ++x)
                ASSERT_TRUE(img[size_t(y) * w + x] >= r.low && img[size_t(y) * w + x] <= r.high);
    }
    // Print outnumbering the paper in the frame.
    std::vector<uint8_t> img = grayPage(w, h, 20);
    for (int x = 0; x < w; ++x)
        img[size_t(10) * w + x] = 255;
    ASSERT_EQ(FPHRHoleRepair({20, 20, 39, 39, 20, 20}, {img.data(), w, h, 8}, &noise), 0);
    EXPECT_TRUE(img[size_t(30) * w + 30] >= 15 && img[size_t(30) * w + 30] <= 25);
    // A frame wholly off the page paints nothing; a bilevel page neither.
    EXPECT_EQ(FPHRHoleRepair({100, 100, 110, 110, 11, 11}, {img.data(), w, h, 8}, &noise), -1);
    EXPECT_EQ(FPHRHoleRepair({20, 20, 39, 39, 20, 20}, {img.data(), w, h, 1}, &noise), -1);
    // The outline helper stays inside its image.
    std::vector<uint8_t> rgb(size_t(w) * h * 3, 0);
    const uint8_t red[3] = {255, 0, 0};
    EXPECT_EQ(FPHRDrawRect({50, 50, 70, 70, 21, 21}, red, rgb.data(), w, h), 0);
    EXPECT_EQ(rgb[(size_t(50) * w + 55) * 3], 255);
}

} // namespace
