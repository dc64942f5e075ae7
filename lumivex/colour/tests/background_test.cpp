// Background processing: the request bits, the table preparation, the
// dilation, the snap's decisions and the export on tinted and hatched
// synthetic pages.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "colour/background.h"
#include "colour/background_settings.h"
#include "colour/bgp_common.h"
#include "colour/colour_extraction.h"
#include "colour/tests/background_page.h"
#include "lumivex/lumivex.h"
#include "tests/test_seeds.h"

namespace {

TEST(BackgroundRequest, BitsAndSensitivity)
{
    struct Case {
        uint8_t smooth, s;
        long mode, removeAll, pad, hatchOff, performance;
        int foreground, background, threshold;
    };
    const std::array<Case, 7> cases = {{
        {0x00, 0, 1, 1, 1, 0, 2, 10, 0, 80},    // plain, S 0
        {0xC4, 4, 1, 2, 0, 0, 2, 16, 12, 92},   // remove, automatic, boosted
        {0x10, 6, 0, 0, 0, 1, 0, 16, 20, 80},   // text, plain: smoothing, B 24 held at 20
        {0x11, 6, 0, 0, 0, 0, 0, 16, 20, 80},   // bit 0 keeps hatch removal
        {0x60, 255, 1, 0, 0, 0, 0, 12, 20, 80}, // smooth only, photo, B clamped
        {0xD2, 1, 1, 1, 1, 0, 0, 16, 0, 80},    // remove and pad, text, S 1
        {0x20, 1, 1, 1, 1, 0, 0, 8, 3, 80},     // plain photo, S 1
    }};
    for (const Case &c : cases) {
        const lvcolour::BackgroundRequest r = lvcolour::backgroundRequest(c.smooth, c.s);
        EXPECT_EQ(r.mode, c.mode) << int(c.smooth);
        EXPECT_EQ(r.removeAll, c.removeAll) << int(c.smooth);
        EXPECT_EQ(r.padWithBackground, c.pad) << int(c.smooth);
        EXPECT_EQ(r.disableHatchRemoval, c.hatchOff) << int(c.smooth);
        EXPECT_EQ(r.performanceMode, c.performance) << int(c.smooth);
        EXPECT_EQ(r.foregroundSensitivity, c.foreground) << int(c.smooth);
        EXPECT_EQ(r.backgroundSensitivity, c.background) << int(c.smooth);
        EXPECT_EQ(r.threshold, c.threshold) << int(c.smooth);
    }
}

BGPColorItem entry(int index, int group, int l, int share, int low = -1, int high = -1)
{
    BGPColorItem e{};
    e.lValid = 1;
    e.lIndex = index;
    e.lColorIndex = group;
    e.lRegionSizeRatio = share;
    e.LCC[0] = l;
    e.LCC[1] = e.LCC[2] = 128;
    e.lLCCRangeL[0] = low >= 0 ? low : l - 10;
    e.lLCCRangeH[0] = high >= 0 ? high : l + 10;
    e.lC1C2Ratio = 100;
    e.RGB[0] = e.RGB[1] = e.RGB[2] = l;
    return e;
}

TEST(BackgroundTable, DarkColoursGoAndLabelsFollow)
{
    // L 40 alone in group 1 goes; L 50 stays beside L 200 of group 2.
    std::array<BGPColorItem, 17> table{};
    table[1] = entry(1, 1, 40, 10);
    table[2] = entry(2, 2, 50, 20);
    table[3] = entry(3, 2, 200, 70);
    std::vector<uint8_t> labels = {1, 2, 3, 0, 255, 3};
    int32_t count = 3, value = 10;
    const int32_t fill[3] = {255, 255, 255}, areas[3] = {90, 80, 0}, steps[3] = {-4, -2, 0};
    ASSERT_EQ(bgpSetPaddingColor(BGPPaddingRequest{1, 1, 1, 1, 0, fill, 1, areas, steps}, &count, table.data(), &value,
                                 lv::MutableImageView{labels.data(), 6, 1, 6}),
              1);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(table[1].LCC[0], 50);
    EXPECT_EQ(table[2].LCC[0], 200);
    EXPECT_EQ(table[1].lIndex, 1);
    EXPECT_EQ(table[2].lColorIndex, 1); // the group follows its head's new label
    EXPECT_EQ(table[3].lValid, 0);      // nothing stale behind the last entry
    EXPECT_EQ(labels, (std::vector<uint8_t>{255, 1, 2, 0, 255, 2}));
    EXPECT_EQ(table[1].RGB[0], 255); // remove all: every colour takes the fill
    EXPECT_EQ(value, 10);

    // Removal of the dominant group only (lDoRemoveAll 0): renumbered from 1.
    table = {};
    table[1] = entry(1, 1, 150, 30);
    table[2] = entry(2, 2, 220, 60);
    table[3] = entry(3, 2, 230, 5);
    labels = {1, 2, 3, 1};
    count = 3;
    ASSERT_EQ(bgpSetPaddingColor(BGPPaddingRequest{1, 0, 1, 1, 0, fill, 1, areas, steps}, &count, table.data(), &value,
                                 lv::MutableImageView{labels.data(), 4, 1, 4}),
              1);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(table[1].LCC[0], 220);
    EXPECT_EQ(table[2].LCC[0], 230);
    EXPECT_EQ(table[1].lColorIndex, 1);
    EXPECT_EQ(labels, (std::vector<uint8_t>{255, 1, 2, 255}));

    // Smoothing of one light colour: RGB times 1.05 (held at 255), v - 4 above 90 %.
    table = {};
    table[1] = entry(1, 1, 200, 95);
    table[1].RGB[2] = 250;
    labels = {1, 1};
    count = 1;
    value = 10;
    ASSERT_EQ(bgpSetPaddingColor(BGPPaddingRequest{0, 0, 1, 1, 0, fill, 1, areas, steps}, &count, table.data(), &value,
                                 lv::MutableImageView{labels.data(), 2, 1, 2}),
              1);
    EXPECT_EQ(table[1].RGB[0], 210);
    EXPECT_EQ(table[1].RGB[2], 255);
    EXPECT_EQ(value, 6);
}

TEST(BackgroundTable, DilationGrowsOneStepOnTheOldMask)
{
    std::vector<uint8_t> mask = {
        255, 255, 255, 255, //
        255, 0,   255, 255, //
        255, 255, 255, 255, //
    };
    ASSERT_EQ(bgpMaskDilation(mask.data(), 4, 3, 4, 0), 1);
    EXPECT_EQ(mask, (std::vector<uint8_t>{255, 0, 255, 255, 0, 0, 0, 255, 255, 0, 255, 255}));
    std::vector<uint8_t> two(8, 255);
    EXPECT_EQ(bgpMaskDilation(two.data(), 4, 2, 4, 0), -2);
}

TEST(ColourSnap, GrayDecisionsByTheWorkedTable)
{
    // One page pixel per working pixel, inner zone (band 0), no labels.
    std::array<BGPColorItem, 17> table{};
    table[1] = entry(1, 1, 200, 50, 190, 210);
    table[1].RGB[0] = 201;
    table[2] = entry(2, 2, 230, 50, 220, 240);
    table[2].RGB[0] = 231;
    const std::vector<uint8_t> work = {214, 228, 227, 100};
    std::vector<uint8_t> page = work, out = work;
    const std::vector<uint8_t> mask(4, 255), labels(4, 255);
    const BGPSnapInputs in{lv::ImageView{work.data(), 4, 1, 4, 8, 0, 100, 100},
                           lv::ImageView{mask.data(), 4, 1, 4, 8, 0, 100, 100},
                           lv::ImageView{labels.data(), 4, 1, 4, 8, 0, 100, 100}};
    const BGPSnapLimits limits;
    ASSERT_EQ(bgpColorSnap(2, table.data(), lv::ImageView{page.data(), 4, 1, 4, 8, 0, 100, 100}, 0.0f,
                           lv::MutableImageView{out.data(), 4, 1, 4, 8, 0, 100, 100}, in, limits),
              1);
    EXPECT_EQ(out, (std::vector<uint8_t>{201, 231, 231, 100}));
    out = work;
    ASSERT_EQ(bgpColorSnap(1, table.data(), lv::ImageView{page.data(), 4, 1, 4, 8, 0, 100, 100}, 0.0f,
                           lv::MutableImageView{out.data(), 4, 1, 4, 8, 0, 100, 100}, in, limits),
              1);
    EXPECT_EQ(out, (std::vector<uint8_t>{201, 228, 227, 100})); // 227 > 210 + 16
    // No colour: nothing changes; a foreground pixel takes the source.
    out = {9, 9, 9, 9};
    ASSERT_EQ(bgpColorSnap(0, table.data(), lv::ImageView{page.data(), 4, 1, 4, 8, 0, 100, 100}, 0.0f,
                           lv::MutableImageView{out.data(), 4, 1, 4, 8, 0, 100, 100}, in, limits),
              1);
    EXPECT_EQ(out, (std::vector<uint8_t>{9, 9, 9, 9}));
    const std::vector<uint8_t> foreground = {0, 255, 255, 255};
    BGPSnapInputs withForeground = in;
    withForeground.mask.pixels = foreground.data();
    out = {9, 9, 9, 9};
    ASSERT_EQ(bgpColorSnap(2, table.data(), lv::ImageView{page.data(), 4, 1, 4, 8, 0, 100, 100}, 0.0f,
                           lv::MutableImageView{out.data(), 4, 1, 4, 8, 0, 100, 100}, withForeground, limits),
              1);
    EXPECT_EQ(out[0], 214);
    EXPECT_EQ(out[1], 231);
    // The border band widens the lightness tolerance to 24: 227 <= 210 + 24.
    out = work;
    ASSERT_EQ(bgpColorSnap(1, table.data(), lv::ImageView{page.data(), 4, 1, 4, 8, 0, 100, 100}, 1.0f,
                           lv::MutableImageView{out.data(), 4, 1, 4, 8, 0, 100, 100}, in, limits),
              1);
    EXPECT_EQ(out[2], 201);
}

namespace {

/* A colour table entry of the tint (dr, dg, db) at lightness l: its box
 * spans l - half .. l + half in lightness and the tint's chroma give or
 * take 6; its flat colour is (rgb, rgb, rgb). */
BGPColorItem tintEntry(int index, int l, const int tint[3], int half, int type, int rgb)
{
    const int32_t in[3] = {l + tint[0], l + tint[1], l + tint[2]};
    int32_t lcc[3];
    RGBToLCC_32s(in, lcc);
    BGPColorItem e{};
    e.lValid = 1;
    e.lIndex = e.lColorIndex = index;
    e.lRegionSizeRatio = 50;
    e.lFeatureType = type;
    e.lC1C2Ratio = 100 * lcc[1] / lcc[2];
    for (int c = 0; c < 3; ++c) {
        e.LCC[c] = lcc[c];
        e.lLCCRangeL[c] = lcc[c] - (c == 0 ? half : 6);
        e.lLCCRangeH[c] = lcc[c] + (c == 0 ? half : 6) + 1;
        e.RGB[c] = rgb;
    }
    return e;
}

} // namespace

TEST(ColourSnap, ShadingInItsOwnBoxTakesItsColourAsOnGray)
{
    // Tinted paper (a chromatic colour) and table shading of the same tint
    // 45 to 55 levels darker, found as a colour of its own whose type
    // (weak, chromatic or neutral) turns on a level of chroma. Pixels of the tint
    // inside either box take that colour on the colour page, as their
    // lightness does on the gray page, labelled or not, inner or border.
    const int tints[3][3] = {{-12, 2, 10}, {8, 4, -12}, {-6, 10, -4}}; // blue, cream, green
    for (const uint32_t seed : lvtest::testSeeds({1, 2, 3, 4, 5, 6})) {
        std::mt19937 rng(seed);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        const int *tint = tints[pick(0, 2)];
        const int paper = pick(200, 230), depth = pick(45, 55), half = pick(8, 10), shadingType = pick(0, 2);
        const bool labelled = pick(0, 1) == 1;
        const float band = pick(0, 1) == 1 ? 1.0f : 0.0f;
        std::array<BGPColorItem, 17> table{};
        table[1] = tintEntry(1, paper, tint, half, 1, 1);
        table[2] = tintEntry(2, paper - depth, tint, half, shadingType, 2);
        // One row: every lightness of both boxes, each pixel labelled with
        // its own colour or not at all.
        std::vector<uint8_t> colour, gray, labels;
        for (int k = 2; k >= 1; --k)
            for (int l = table[k].lLCCRangeL[0]; l < table[k].lLCCRangeH[0]; ++l) {
                for (int c = 0; c < 3; ++c)
                    colour.push_back(static_cast<uint8_t>(l + tint[c]));
                gray.push_back(static_cast<uint8_t>(l));
                labels.push_back(labelled ? static_cast<uint8_t>(k) : 255);
            }
        const auto width = static_cast<int32_t>(gray.size());
        const std::vector<uint8_t> mask(gray.size(), 255);
        SCOPED_TRACE("seed " + std::to_string(seed) + ": paper " + std::to_string(paper) + ", shading " +
                     std::to_string(depth) + " darker, type " + std::to_string(shadingType) + ", half " +
                     std::to_string(half) + (labelled ? ", labelled" : "") + (band > 0 ? ", border" : ", inner"));
        auto run = [&](const std::vector<uint8_t> &page, int32_t channels) {
            std::vector<uint8_t> out = page;
            const lv::ImageView view{page.data(), width, 1, width * channels, 8 * channels, 0, 100, 100};
            const BGPSnapInputs in{view, lv::ImageView{mask.data(), width, 1, width, 8, 0, 100, 100},
                                   lv::ImageView{labels.data(), width, 1, width, 8, 0, 100, 100}};
            EXPECT_EQ(
                bgpColorSnap(2, table.data(), view, band,
                             lv::MutableImageView{out.data(), width, 1, width * channels, 8 * channels, 0, 100, 100},
                             in, BGPSnapLimits{}),
                1);
            return out;
        };
        const std::vector<uint8_t> grayOut = run(gray, 1), colourOut = run(colour, 3);
        for (long x = 0; x < width; ++x) {
            const int expected = x < width / 2 ? 2 : 1;
            EXPECT_EQ(grayOut[x], expected) << "gray, lightness " << int(gray[x]);
            EXPECT_EQ(colourOut[3 * x], expected) << "colour, lightness " << int(gray[x]);
        }
    }
}

using bgpage::Page;

TEST(BackgroundExport, TintedAndHatchedBackgroundRemoved)
{
    // Text type: the foreground comes from the dynamic threshold of the
    // hatch-smoothed working image, so the hatching goes with the tint.
    // Automatic type: the paper threshold of the page itself keeps the
    // hatch lines (darker than the paper) as foreground; the tint goes.
    const Page page;
    struct Case {
        uint8_t smooth;
        bool hatchRemoved;
    };
    for (const Case c : {Case{0xD0, true}, Case{0xC0, false}}) {
        NIDATA ni = page.request(c.smooth, 3);
        void *out = nullptr;
        long status = 1;
        ASSERT_EQ(BackgroundProcess(const_cast<uint8_t *>(page.pixels.data()), &out, &ni, nullptr, &status), 0);
        ASSERT_EQ(status, 0);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, 450u);
        const auto *o = static_cast<const uint8_t *>(out);
        const bgpage::Removal r = bgpage::removalOf(page, o, c.hatchRemoved);
        EXPECT_GT(r.light, 97 * (r.light + r.tinted) / 100) << int(c.smooth);
        EXPECT_EQ(r.darkText, r.textPixels) << int(c.smooth);
        if (c.hatchRemoved) {
            EXPECT_GE(o[(340 * page.width + 100) * 3 + 2], 240); // inside the hatched band
        }
        FreeMemory(out);
    }
}

TEST(BackgroundExport, SmoothingFlattensTheTint)
{
    // Plain kind with S >= 2: smoothing; the paper takes one flat colour.
    const Page page;
    NIDATA ni = page.request(0x11, 3);
    void *out = nullptr;
    long status = 1;
    ASSERT_EQ(BackgroundProcess(const_cast<uint8_t *>(page.pixels.data()), &out, &ni, nullptr, &status), 0);
    ASSERT_NE(out, nullptr);
    const auto *o = static_cast<const uint8_t *>(out);
    const uint8_t *first = o + (20 * page.width + 20) * 3;
    long same = 0, total = 0;
    for (long y = 10; y < 40; ++y)
        for (long x = 10; x < 440; ++x) {
            const uint8_t *p = o + (y * page.width + x) * 3;
            ++total;
            same += p[0] == first[0] && p[1] == first[1] && p[2] == first[2];
        }
    EXPECT_EQ(same, total);
    EXPECT_NEAR(first[0], 238 * 105 / 100, 8); // the paper colour, lightened
    FreeMemory(out);
}

TEST(BackgroundExport, RefusalsAndSmallPages)
{
    Page page;
    // Under one inch at 150 dpi: result 0, status -1024, an unchanged copy.
    NIDATA ni = page.request(0xC0, 3);
    ni.InImage.Pixel = 149;
    void *out = nullptr;
    long status = 1;
    ASSERT_EQ(BackgroundProcess(page.pixels.data(), &out, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, SS_ORIENTATIONUNKNOWN);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(std::equal(page.pixels.begin(), page.pixels.begin() + 149 * 3, static_cast<uint8_t *>(out)));
    FreeMemory(out);
    out = nullptr;
    // A bilevel scan mode and missing buffers.
    ni = page.request(0xC0, 3);
    ni.InImage.ScanMode = 1;
    ni.InImage.BitsPerPixel = 1;
    EXPECT_EQ(BackgroundProcess(page.pixels.data(), &out, &ni, nullptr, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_MODEUNSUPPORTED);
    ni = page.request(0xC0, 3);
    EXPECT_EQ(BackgroundProcess(page.pixels.data(), nullptr, &ni, nullptr, &status), ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(BackgroundProcess(page.pixels.data(), &out, nullptr, nullptr, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_NULLPARAMETER);
    // Padded rows with the dynamic threshold on the page itself: the
    // threshold needs packed rows; the allocated output is released.
    uint8_t *engineOut = nullptr;
    std::vector<uint8_t> padded(451 * 3 * 450, 200);
    // Mode 0 smooths, 1 removes; performance 0 is the dynamic threshold.
    const auto engineRequest = [](long mode, long hatchOff, long performance, long region) {
        lvcolour::BackgroundRequest r;
        r.mode = mode;
        r.disableHatchRemoval = hatchOff;
        r.performanceMode = performance;
        r.regionSize100In2 = region;
        r.foregroundSensitivity = 14;
        r.backgroundSensitivity = 8;
        r.fill[0] = r.fill[1] = r.fill[2] = 255;
        return r;
    };
    EXPECT_EQ(bgpBackgroundProcess(lv::ImageView{padded.data(), 450, 450, 451 * 3, 24, 1, 150, 150}, &engineOut,
                                   engineRequest(0, 1, 0, 100), &status),
              ERR_NOTSUPPORT);
    EXPECT_EQ(status, SS_FUNCTIONUNSPPORTED);
    EXPECT_EQ(engineOut, nullptr);
    // Region size below 50 with removal, and 16-bit pixels.
    EXPECT_EQ(bgpBackgroundProcess(lv::ImageView{padded.data(), 450, 450, 451 * 3, 24, 1, 150, 150}, &engineOut,
                                   engineRequest(1, 0, 1, 49), &status),
              ERR_BADVALUE);
    EXPECT_EQ(status, SS_ILLEGALDATA);
    EXPECT_EQ(bgpBackgroundProcess(lv::ImageView{padded.data(), 450, 450, 451 * 3, 16, 1, 150, 150}, &engineOut,
                                   engineRequest(1, 0, 1, 100), &status),
              ERR_NOTSUPPORT);
    EXPECT_EQ(status, SS_MODEUNSUPPORTED);
}

TEST(BackgroundExport, RefusesAColourOrderOutsideThePixel)
{
    // Order 5 keeps blue in a fourth byte: on three-byte pixels it would be
    // read from the next pixel, and past the page on its last one (the page
    // is an exact-size block). Order 4 on three bytes names a fourth byte
    // that no reader takes: it goes on, as do four-byte pixels.
    const Page page;
    std::vector<uint8_t> fourBytes(size_t(page.width * page.height * 4));
    for (long i = 0; i < page.width * page.height; ++i) {
        fourBytes[size_t(i) * 4] = 0;
        std::copy_n(&page.pixels[size_t(i) * 3], 3, &fourBytes[size_t(i) * 4 + 1]);
    }
    lvcolour::BackgroundRequest request;
    request.mode = 1;
    request.performanceMode = 1;
    request.regionSize100In2 = 100;
    request.foregroundSensitivity = 14;
    request.backgroundSensitivity = 8;
    request.fill[0] = request.fill[1] = request.fill[2] = 255;
    struct Case {
        long bits, seq;
        long result, status;
    } cases[] = {
        {24, 5, ERR_NOTSUPPORT, SS_MODEUNSUPPORTED}, {24, 4, 0, 0}, {24, 2, 0, 0}, {24, 3, 0, 0}, {32, 5, 0, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.bits << " bits, order " << k.seq);
        const uint8_t *pixels = k.bits == 24 ? page.pixels.data() : fourBytes.data();
        uint8_t *out = nullptr;
        long status = 1;
        EXPECT_EQ(bgpBackgroundProcess(lv::ImageView{pixels, page.width, page.height, page.width * k.bits / 8,
                                                     int32_t(k.bits), int32_t(k.seq), 150, 150},
                                       &out, request, &status),
                  k.result);
        EXPECT_EQ(status, k.status);
        EXPECT_EQ(out == nullptr, k.result != 0);
        if (out != nullptr)
            FreeMemory(out);
    }
}

TEST(BackgroundExport, RemoveAllKeepsOnlyTheForeground)
{
    // Remove all (S 4 boosts to lDoRemoveAll 2): fill everywhere but on the
    // text, which keeps its scanned values.
    const Page page;
    NIDATA ni = page.request(0xD0, 4);
    void *target = nullptr;
    long status = 1;
    ASSERT_EQ(BackgroundProcess(const_cast<uint8_t *>(page.pixels.data()), &target, &ni, nullptr, &status), 0);
    ASSERT_NE(target, nullptr);
    const std::vector<uint8_t> out(static_cast<uint8_t *>(target), static_cast<uint8_t *>(target) + page.pixels.size());
    FreeMemory(target);
    EXPECT_EQ(out[(20 * page.width + 20) * 3], 255);
    EXPECT_EQ(out[(340 * page.width + 100) * 3 + 2], 255);
    const uint8_t *text = &out[(200 * page.width + 61) * 3];
    EXPECT_EQ(text[0], 25);
    EXPECT_EQ(text[2], 30);
}

} // namespace
