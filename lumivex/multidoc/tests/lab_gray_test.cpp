// The background map of MCDRGBToLabGray: the box of luma and colour
// differences sampled 5 mm inside the page's edges, and the page split
// into that background and everything else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "multidoc/working_images.h"

namespace {

using lv::mcd::LabBackgroundBox;

// A colour page of 3-, or 4-byte pixels (pad last or first), filled with
// one colour; pixels set one by one.
struct ColourPage {
    int64_t w, h;
    int step, first;
    std::vector<uint8_t> px;
    ColourPage(int64_t width, int64_t height, int scanMode, const uint8_t rgb[3])
        : w(width), h(height), step(scanMode == 4 ? 3 : 4), first(scanMode == 16 ? 1 : 0), px(size_t(w * h * step), 77)
    {
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x)
                set(x, y, rgb);
    }
    void set(int64_t x, int64_t y, const uint8_t rgb[3])
    {
        std::memcpy(&px[size_t((y * w + x) * step + first)], rgb, 3);
    }
    void rect(int64_t x0, int64_t y0, int64_t x1, int64_t y1, const uint8_t rgb[3])
    {
        for (int64_t y = y0; y < y1; ++y)
            for (int64_t x = x0; x < x1; ++x)
                set(x, y, rgb);
    }
};

NIDATA record(int scanMode, int res)
{
    NIDATA ni{};
    ni.InImage.ScanMode = uint8_t(scanMode);
    ni.InImage.XRes = ni.InImage.YRes = uint16_t(res);
    return ni;
}

// Lumas worked out by hand from the weights 13933, 46871 and 4732:
// (40, 60, 200): 4315980 / 65536 = 65.86 -> 65; a gray pixel's luma is
// its value.
TEST(MultidocLabGray, BoxOfAPlainBackgroundAndTheMapOfADocument)
{
    struct Case {
        const char *what;
        uint8_t back[3], doc[3];
        LabBackgroundBox box;
    } const cases[] = {
        {"blue backing, white paper", {40, 60, 200}, {230, 230, 230}, {65, 65, 135, 135, -25, -25}},
        {"gray backing, black print", {128, 128, 128}, {0, 0, 0}, {128, 128, 0, 0, 0, 0}},
        {"black backing, dark red card", {0, 0, 0}, {60, 0, 0}, {0, 0, 0, 0, 0, 0}},
    };
    for (int mode : {4, 8, 16}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", scan mode " << mode);
            ColourPage page(120, 90, mode, c.back);
            page.rect(40, 30, 80, 60, c.doc);
            std::vector<uint8_t> map(120 * 90, 7);
            LabBackgroundBox box;
            const NIDATA ni = record(mode, 100);
            ASSERT_EQ(lv::mcd::MCDRGBToLabGray(page.px.data(), 120, 90, map.data(), ni, &box), 0);
            EXPECT_EQ(box.lumaMin, c.box.lumaMin);
            EXPECT_EQ(box.lumaMax, c.box.lumaMax);
            EXPECT_EQ(box.blueMin, c.box.blueMin);
            EXPECT_EQ(box.blueMax, c.box.blueMax);
            EXPECT_EQ(box.redMin, c.box.redMin);
            EXPECT_EQ(box.redMax, c.box.redMax);
            for (int64_t y = 0; y < 90; ++y)
                for (int64_t x = 0; x < 120; ++x) {
                    const bool doc = x >= 40 && x < 80 && y >= 30 && y < 60;
                    ASSERT_EQ(map[size_t(y * 120 + x)], doc ? 255 : 0) << x << "," << y;
                }
        }
    }
}

// A backing of two grays gives a box from the one to the other: a pixel
// between them is background, one of the same luma with a blue cast is not.
TEST(MultidocLabGray, BoxSpansEverySampledColour)
{
    const uint8_t dark[3] = {10, 10, 10}, light[3] = {20, 20, 20};
    ColourPage page(100, 100, 4, dark);
    for (int64_t y = 0; y < 100; y += 2)
        page.rect(0, y, 100, y + 1, light);
    struct Probe {
        uint8_t rgb[3];
        uint8_t map;
    } const probes[] = {{{15, 15, 15}, 0}, {{20, 20, 20}, 0}, {{21, 21, 21}, 255}, {{15, 15, 40}, 255}};
    for (int i = 0; i < 4; ++i)
        page.set(50 + i, 50, probes[i].rgb);
    std::vector<uint8_t> map(100 * 100);
    LabBackgroundBox box;
    const NIDATA ni = record(4, 100);
    ASSERT_EQ(lv::mcd::MCDRGBToLabGray(page.px.data(), 100, 100, map.data(), ni, &box), 0);
    EXPECT_EQ(box.lumaMin, 10);
    EXPECT_EQ(box.lumaMax, 20);
    EXPECT_EQ(box.blueMin, 0);
    EXPECT_EQ(box.blueMax, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(map[size_t(50 * 100 + 50 + i)], probes[i].map) << i;
}

// At 100 dpi the rectangle lies 19 pixels inside the edges: on a 60 x 50
// page its sides are x 19 and 40, y 19 and 30, each walked every 5
// pixels from its own corner clockwise. One pixel of the gray backing's
// luma with a yellow cast widens the box (a probe of its colour in the
// middle becomes background) only where a sample falls.
TEST(MultidocLabGray, SamplesLieEveryFivePixelsFromTheInnerCorners)
{
    struct Case {
        int64_t x, y;
        bool sampled;
    } const cases[] = {
        {19, 19, true}, {24, 19, true},  {39, 19, true},  {20, 19, false}, {35, 19, false}, {40, 19, true},
        {40, 29, true}, {40, 30, true},  {40, 31, false}, {35, 30, true},  {20, 30, true},  {19, 30, true},
        {19, 20, true}, {19, 21, false}, {18, 19, false}, {30, 25, false},
    };
    // Luma (13933 x 100 + 46871 x 90 + 4732 x 60) / 65536 = 89.96 -> 89.
    const uint8_t gray[3] = {90, 90, 90}, cast[3] = {100, 90, 60};
    for (const Case &c : cases) {
        ColourPage page(60, 50, 4, gray);
        page.set(c.x, c.y, cast);
        page.set(31, 26, cast); // the probe
        std::vector<uint8_t> map(60 * 50);
        const NIDATA ni = record(4, 100);
        ASSERT_EQ(lv::mcd::MCDRGBToLabGray(page.px.data(), 60, 50, map.data(), ni, nullptr), 0);
        EXPECT_EQ(map[size_t(26 * 60 + 31)], c.sampled ? 0 : 255) << c.x << "," << c.y;
    }
}

// A document lying across the sample rectangle: Otsu's threshold of the
// samples' lumas parts its samples from the backing's, and the box is the
// backing's alone, so the document maps to 255, when the two classes'
// means lie more than 20 levels apart and the backing's class is the
// larger. A document close to the backing's level, sensor noise, or a
// class as large as the other leave every sample in the box. On the 120 x
// 90 page at 100 dpi the 56 samples lie on x 19 and 100, y 19 and 70.
TEST(MultidocLabGray, ADocumentAcrossTheSamplesStaysOutOfTheBox)
{
    struct Case {
        const char *what;
        uint8_t doc[3];
        int64_t x0, y0, x1, y1; // the document, [x0, x1) x [y0, y1)
        bool noise;
        uint8_t docMap;
        LabBackgroundBox box;
    } const cases[] = {
        {"white card across the top side", {230, 230, 230}, 30, 5, 70, 40, false, 255, {10, 10, 0, 0, 0, 0}},
        // Luma 41: 31 levels above the backing.
        {"dark red card across the left side", {120, 20, 20}, 5, 30, 45, 60, false, 255, {10, 10, 0, 0, 0, 0}},
        {"gray card 15 levels above the backing", {25, 25, 25}, 30, 5, 70, 40, false, 0, {10, 25, 0, 0, 0, 0}},
        {"noisy backing, no document", {10, 10, 10}, 0, 0, 0, 0, true, 0, {6, 14, 0, 0, 0, 0}},
        // 28 of the 56 samples: the top side, right 19..44, left 20..40.
        {"white over half the samples", {230, 230, 230}, 0, 0, 120, 45, false, 0, {10, 230, 0, 0, 0, 0}},
    };
    const uint8_t black[3] = {10, 10, 10};
    for (const Case &c : cases) {
        ColourPage page(120, 90, 4, black);
        if (c.noise)
            for (int64_t y = 0; y < 90; ++y)
                for (int64_t x = 0; x < 120; ++x) {
                    const uint8_t v = uint8_t(6 + (x * 7 + y * 13) % 9), grey[3] = {v, v, v};
                    page.set(x, y, grey);
                }
        page.rect(c.x0, c.y0, c.x1, c.y1, c.doc);
        std::vector<uint8_t> map(120 * 90, 7);
        LabBackgroundBox box;
        const NIDATA ni = record(4, 100);
        ASSERT_EQ(lv::mcd::MCDRGBToLabGray(page.px.data(), 120, 90, map.data(), ni, &box), 0) << c.what;
        EXPECT_EQ(box.lumaMin, c.box.lumaMin) << c.what;
        EXPECT_EQ(box.lumaMax, c.box.lumaMax) << c.what;
        EXPECT_EQ(box.blueMin, c.box.blueMin) << c.what;
        EXPECT_EQ(box.blueMax, c.box.blueMax) << c.what;
        EXPECT_EQ(box.redMin, c.box.redMin) << c.what;
        EXPECT_EQ(box.redMax, c.box.redMax) << c.what;
        int64_t wrong = 0;
        for (int64_t y = 0; y < 90; ++y)
            for (int64_t x = 0; x < 120; ++x) {
                const bool doc = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                wrong += map[size_t(y * 120 + x)] != (doc ? c.docMap : 0);
            }
        EXPECT_EQ(wrong, 0) << c.what;
    }
}

// Refusals write nothing: no colour pixels, no buffers or resolution, and
// pages no wider or higher than twice the 5-mm inset (19 pixels at 100
// dpi); one pixel more samples a single column or row.
TEST(MultidocLabGray, RefusesWhatItCannotSample)
{
    struct Case {
        const char *what;
        int mode, res;
        int64_t w, h;
        bool noSource, noMap;
        int result;
    } const cases[] = {
        {"gray page", 2, 100, 60, 50, false, false, 3},
        {"bilevel page", 1, 100, 60, 50, false, false, 3},
        {"no resolution", 4, 0, 60, 50, false, false, 3},
        {"no source", 4, 100, 60, 50, true, false, 3},
        {"no map", 4, 100, 60, 50, false, true, 3},
        {"no rows", 4, 100, 60, 0, false, false, 3},
        {"38 wide", 4, 100, 38, 50, false, false, 3},
        {"38 high", 4, 100, 60, 38, false, false, 3},
        {"39 x 39", 4, 100, 39, 39, false, false, 0},
        {"32-bit mode with its high bit", 0x84, 100, 60, 50, false, false, 0},
    };
    const uint8_t gray[3] = {90, 90, 90};
    for (const Case &c : cases) {
        ColourPage page(c.w, std::max<int64_t>(c.h, 1), 4, gray);
        std::vector<uint8_t> map(size_t(c.w * std::max<int64_t>(c.h, 1)), 7);
        const NIDATA ni = record(c.mode, c.res);
        EXPECT_EQ(lv::mcd::MCDRGBToLabGray(c.noSource ? nullptr : page.px.data(), c.w, c.h,
                                           c.noMap ? nullptr : map.data(), ni, nullptr),
                  c.result)
            << c.what;
        const uint8_t expected = c.result == 0 ? 0 : 7;
        EXPECT_EQ(std::count(map.begin(), map.end(), expected), int64_t(map.size())) << c.what;
    }
}

} // namespace
