// Automatic colour detection: the dominant colour by the worked rules, the
// weighted count of coloured pixels against its limit, the renderings of a
// page without colour, and the export's refusals.
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "colour/auto_color.h"
#include "frame/memory.h"
#include "frame/settings.h"
#include "lumivex/lumivex.h"

namespace {

struct Rgb {
    uint8_t r, g, b;
};

constexpr Rgb kWhite{255, 255, 255}, kRed{255, 0, 0}, kBlack{0, 0, 0}, kDarkGray{80, 80, 80};

struct Page {
    uint32_t width, height, stride;
    std::vector<uint8_t> px;
    Page(uint32_t w, uint32_t h, Rgb fill, uint32_t padding = 0)
        : width(w), height(h), stride(3 * w + padding), px(static_cast<size_t>(stride) * h, 0x5A)
    {
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                set(x, y, fill);
    }
    void set(uint32_t x, uint32_t y, Rgb c)
    {
        uint8_t *p = &px[static_cast<size_t>(y) * stride + 3 * x];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }
    void row(uint32_t x0, uint32_t count, uint32_t y, Rgb c)
    {
        for (uint32_t x = x0; x < x0 + count; ++x)
            set(x, y, c);
    }
    NIDATA request(uint8_t threshold, uint16_t outMode = 0) const
    {
        NIDATA ni{};
        ni.InImage.ScanMode = 4;
        ni.InImage.BitsPerPixel = 24;
        ni.InImage.Pixel = width;
        ni.InImage.Line = height;
        ni.InImage.BytesPerLine = stride;
        ni.InImage.SamplePerPixel = 3;
        ni.InImage.XRes = ni.InImage.YRes = 300;
        ni.OutImage.ACThreshold = threshold;
        ni.OutImage.OutMode = outMode;
        return ni;
    }
};

struct Decision {
    long result, status;
};

Decision detect(const Page &page, NIDATA &ni, void **pDes = nullptr)
{
    long status = 0;
    const long result = AutoColorDetection(const_cast<uint8_t *>(page.px.data()), pDes, &ni, nullptr, &status);
    return {result, status};
}

/* For requests made on the spot. */
Decision detect(const Page &page, NIDATA &&ni, void **pDes = nullptr) { return detect(page, ni, pDes); }

struct Dominant {
    int h, s, v;
    bool operator==(const Dominant &) const = default;
};

Dominant dominantOf(const Page &page)
{
    NIDATA ni = page.request(0);
    std::vector<uint16_t> hsv(3ull * page.width * page.height);
    Dominant d{};
    GetDominantHSV(page.px.data(), hsv.data(), &ni, &d.h, &d.s, &d.v, 3);
    return d;
}

TEST(AutoColorHsv, PixelConversionByTheIntegerRules)
{
    struct Case {
        Rgb in;
        uint16_t h, s, v;
    } cases[] = {
        {{255, 0, 0}, 0, 100, 100},    {{0, 255, 0}, 120, 100, 100},   {{0, 0, 255}, 240, 100, 100},
        {{255, 255, 0}, 60, 100, 100}, {{255, 0, 128}, 330, 100, 100}, // red maximum, blue above green
        {{255, 0, 1}, 360, 100, 100},                                  // 360 itself occurs
        {{128, 128, 128}, 0, 0, 50},   {{10, 20, 30}, 210, 66, 11},    {{230, 184, 138}, 30, 40, 90},
        {{217, 174, 128}, 31, 41, 85}, {{0, 0, 0}, 0, 0, 0},
    };
    for (const Case &c : cases) {
        Page page(1, 1, c.in);
        NIDATA ni = page.request(0);
        uint16_t hsv[3] = {};
        int h, s, v;
        GetDominantHSV(page.px.data(), hsv, &ni, &h, &s, &v, 3);
        EXPECT_EQ(hsv[0], c.h) << int(c.in.r) << "," << int(c.in.g) << "," << int(c.in.b);
        EXPECT_EQ(hsv[1], c.s) << int(c.in.r) << "," << int(c.in.g) << "," << int(c.in.b);
        EXPECT_EQ(hsv[2], c.v) << int(c.in.r) << "," << int(c.in.g) << "," << int(c.in.b);
    }
}

TEST(AutoColorHsv, EveryColourOfAGridFollowsTheIntegerRules)
{
    // The rules written out plainly, against the conversion of a page
    // holding a grid of colours (steps of 5 and the values next to the ends).
    auto model = [](int r, int g, int b) {
        std::array<int, 3> out{};
        int max, min;
        if (r > g && r >= b) {
            max = r;
            min = std::min(g, b);
            out[0] = g >= b ? (g - b) * 60 / (r - b) : 360 + (b - g) * 60 / (g - r);
        } else if (g >= r && g > b) {
            max = g;
            min = std::min(r, b);
            out[0] = 120 + (b - r) * 60 / (g - min);
        } else {
            max = b;
            min = std::min(r, g);
            out[0] = max == min ? 0 : 240 + (r - g) * 60 / (b - min);
        }
        out[1] = max == min ? 0 : (max - min) * 100 / max;
        out[2] = max * 100 / 255;
        return out;
    };
    std::vector<int> levels = {1, 254};
    for (int v = 0; v <= 255; v += 5)
        levels.push_back(v);
    const uint32_t n = static_cast<uint32_t>(levels.size());
    Page page(n * n, n, kBlack);
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < n; ++j)
            for (uint32_t k = 0; k < n; ++k)
                page.set(i * n + j, k,
                         {static_cast<uint8_t>(levels[i]), static_cast<uint8_t>(levels[j]),
                          static_cast<uint8_t>(levels[k])});
    NIDATA ni = page.request(0);
    std::vector<uint16_t> hsv(3ull * page.width * page.height);
    int h, s, v;
    GetDominantHSV(page.px.data(), hsv.data(), &ni, &h, &s, &v, 3);
    for (uint32_t y = 0; y < page.height; ++y)
        for (uint32_t x = 0; x < page.width; ++x) {
            const uint8_t *p = &page.px[static_cast<size_t>(y) * page.stride + 3 * x];
            const std::array<int, 3> want = model(p[0], p[1], p[2]);
            const uint16_t *got = &hsv[3 * (static_cast<size_t>(y) * page.width + x)];
            ASSERT_EQ(got[0], want[0]) << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
            ASSERT_EQ(got[1], want[1]) << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
            ASSERT_EQ(got[2], want[2]) << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
        }
}

TEST(AutoColorHsv, DominantColourOfThePaper)
{
    constexpr Rgb a{230, 184, 138}, b{217, 174, 128}; // (30, 40, 90) and (31, 41, 85)
    // A run of more than three paper pixels gives their value, then the
    // fuller raw bin within ten of it: 60 pixels at 85 beat 40 at 90.
    Page runs(10, 10, b);
    for (uint32_t y = 0; y < 4; ++y)
        runs.row(0, 10, y, a);
    EXPECT_EQ(dominantOf(runs), (Dominant{30, 40, 85}));
    // Without such a run the fullest three-bin value sum wins, compared
    // from the value the walk left (90): bins 84-86 all sum to 60.
    Page scattered(10, 10, b);
    for (uint32_t y = 0; y < 10; ++y)
        for (uint32_t x : {0u, 2u, 4u, 6u})
            scattered.set(x, y, a);
    EXPECT_EQ(dominantOf(scattered), (Dominant{30, 40, 84}));
    // A uniform page: the first of three equal sums is the bin below.
    EXPECT_EQ(dominantOf(Page(8, 8, a)), (Dominant{29, 39, 89}));
    // Saturation 5 or less: the value stays 1.
    EXPECT_EQ(dominantOf(Page(8, 8, kWhite)), (Dominant{1, 1, 1}));
}

TEST(AutoColor, CountLimitOfASmallPageIsAQuarterOfIt)
{
    // One red row of w pixels on white adds 2 + 3 + ... + w = w(w+1)/2 - 1;
    // threshold 50 on 40 x 40 pixels limits at 400, not 3200.
    for (const auto &[w, status] : {std::pair{28u, SS_COLOR}, std::pair{27u, SS_NOTCOLOR}}) {
        Page page(40, 40, kWhite);
        page.row(5, w, 20, kRed);
        const Decision d = detect(page, page.request(50));
        EXPECT_EQ(d.result, 0);
        EXPECT_EQ(d.status, status) << w;
    }
}

TEST(AutoColor, ThresholdOutsideOneTo99TakesTheModelsSetting)
{
    ResetProductSetting();
    // 100 x 100: the limit is 37 x 64 = 2368 for the model's 37, 2500 (a
    // quarter of the page) for 50. A row of 69 adds 2414, one of 68 2345.
    struct Case {
        uint32_t w;
        uint8_t threshold;
        long status;
    } cases[] = {{69, 0, SS_COLOR},  {69, 100, SS_COLOR},   {69, 255, SS_COLOR},
                 {69, 37, SS_COLOR}, {69, 50, SS_NOTCOLOR}, {68, 0, SS_NOTCOLOR}};
    for (const Case &c : cases) {
        Page page(100, 100, kWhite);
        page.row(10, c.w, 50, kRed);
        EXPECT_EQ(detect(page, page.request(c.threshold)).status, c.status) << c.w << " " << int(c.threshold);
    }
}

TEST(AutoColor, IsolatedPixelsAddNothingPairsAddTwo)
{
    // Threshold 1: limit 64. 120 isolated red pixels count 1 each, which
    // is not added; 40 side-by-side pairs add 2 each.
    Page isolated(40, 40, kWhite), pairs(40, 40, kWhite);
    for (uint32_t y = 4; y < 36; y += 3)
        for (uint32_t x = 2; x < 38; x += 4) {
            isolated.set(x, y, kRed);
            pairs.set(x, y, kRed);
            pairs.set(x + 1, y, kRed);
        }
    EXPECT_EQ(detect(isolated, isolated.request(1)).status, SS_NOTCOLOR);
    EXPECT_EQ(detect(pairs, pairs.request(1)).status, SS_COLOR);
}

TEST(AutoColor, DarkGrayNeighbourStopsTheCountWhiteDoesNot)
{
    // Rows one and two above and below the red row.
    for (int offset : {-2, -1, 1, 2}) {
        const uint32_t y = static_cast<uint32_t>(20 + offset);
        Page page(40, 40, kWhite);
        page.row(5, 30, 20, kRed);
        page.row(0, 40, y, kDarkGray);
        EXPECT_EQ(detect(page, page.request(50)).status, SS_NOTCOLOR) << offset;
        page.row(0, 40, y, kWhite);
        EXPECT_EQ(detect(page, page.request(50)).status, SS_COLOR) << offset;
    }
}

TEST(AutoColor, ColouredPaperWindowAsksForStrongerColour)
{
    // Paper (30, 31, 91) is found as hue 29, saturation 30, value 90; with
    // threshold 40 and 0x4000 a pixel within 23 degrees of it is coloured
    // only above saturation 50 and value 70. Without 0x4000 the normal
    // rules (saturation and value above 28) take the weaker one too.
    constexpr Rgb paper{233, 197, 160}, weak{217, 185, 119} /* (40, 45, 85) */, strong{217, 177, 97} /* (40, 55, 85) */;
    struct Case {
        Rgb ink;
        uint16_t outMode;
        long status;
    } cases[] = {{weak, 0x4000, SS_NOTCOLOR}, {strong, 0x4000, SS_COLOR}, {weak, 0, SS_COLOR}};
    for (const Case &c : cases) {
        Page page(40, 40, paper);
        page.row(5, 28, 20, c.ink);
        EXPECT_EQ(detect(page, page.request(40, c.outMode)).status, c.status) << c.outMode;
    }
    // A gray page (saturation 5 or less) reports value 1, which is not white
    // paper: with 0x4000 the paper rules apply, and red stays coloured.
    Page gray(40, 40, {200, 200, 200});
    gray.row(5, 28, 20, kRed);
    EXPECT_EQ(detect(gray, gray.request(40, 0x4000)).status, SS_COLOR);
}

/* A light gray page with a black stroke (rows 30-33, columns 16-111) and
 * padded rows. */
Page textPage()
{
    Page page(128, 64, {235, 235, 235}, 5);
    for (uint32_t y = 30; y < 34; ++y)
        page.row(16, 96, y, kBlack);
    return page;
}

TEST(AutoColor, PageWithoutColourIsRenderedByAFixedThreshold)
{
    const Page page = textPage();
    NIDATA ni = page.request(50, 1);
    ni.OutImage.BW.BWThreshold = 128;
    ni.OutImage.BW.BackgroundColor = 255;
    void *out = AllocateMemory(nullptr, 4, 0); // grown to the bitmap
    ASSERT_NE(out, nullptr);
    const Decision d = detect(page, ni, &out);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.status, SS_NOTCOLOR);
    // BytesPerLine 0 was taken as (128 + 7) / 8 = 16; set bits are light.
    EXPECT_EQ(+ni.OutImage.BW.BytesPerLine, 16);
    const auto *bits = static_cast<const uint8_t *>(out);
    for (uint32_t y = 0; y < page.height; ++y) {
        const bool text = y >= 30 && y < 34;
        EXPECT_EQ(bits[y * 16 + 1], 0xFF) << y;
        EXPECT_EQ(bits[y * 16 + 2], text ? 0x00 : 0xFF) << y;
        EXPECT_EQ(bits[y * 16 + 13], text ? 0x00 : 0xFF) << y;
        EXPECT_EQ(bits[y * 16 + 14], 0xFF) << y;
    }
    FreeMemory(out);
}

TEST(AutoColor, RenderingsAfterTheDecision)
{
    const Page page = textPage();
    struct Case {
        const char *name;
        uint16_t outMode;
        uint8_t bwMode, compression;
        long result, status;
    } cases[] = {
        // Every rendering that succeeds keeps the verdict: not colour.
        {"G4 in TIFF", 1, 0, 1, 0, SS_NOTCOLOR},
        {"dynamic threshold", 1, 1, 0, 0, SS_NOTCOLOR},
        {"dynamic threshold, G4 in TIFF", 1, 1, 1, 0, SS_NOTCOLOR},
        {"dynamic threshold, region mode", 1, 10, 0, 0, SS_NOTCOLOR},
        // Gray output: the gray quality operations' document rendering.
        {"gray", 2, 0, 0, 0, SS_NOTCOLOR},
    };
    for (const Case &c : cases) {
        NIDATA ni = page.request(50, c.outMode);
        ni.OutImage.BW.Mode = c.bwMode;
        ni.OutImage.BW.Compression = c.compression;
        ni.OutImage.BW.BWThreshold = 128;
        ni.OutImage.BW.DyThreshold = 20;
        void *out = AllocateMemory(nullptr, 16, LV_ALLOC_ZERO);
        const Decision d = detect(page, ni, &out);
        EXPECT_EQ(d.result, c.result) << c.name;
        EXPECT_EQ(d.status, c.status) << c.name;
        if (c.compression == 1) {
            // A TIFF stream replaced the bitmap.
            const auto *tiff = static_cast<const uint8_t *>(out);
            EXPECT_EQ(std::memcmp(tiff, "II*\0", 4), 0);
        }
        if (c.outMode == 2) {
            // One byte per pixel, exactly as GrayQuality renders the page.
            EXPECT_EQ(+ni.OutImage.ImageWidth, 128u);
            NIDATA same = page.request(50, 2);
            void *expected = nullptr;
            long status = 0;
            ASSERT_EQ(GrayQuality(const_cast<uint8_t *>(page.px.data()), &expected, &same, nullptr, &status), 0);
            EXPECT_EQ(std::memcmp(out, expected, 128 * 64), 0);
            FreeMemory(expected);
        }
        if (c.bwMode != 0 && c.compression == 0) {
            // The dynamic threshold keeps the text dark and the paper light.
            const auto *bits = static_cast<const uint8_t *>(out);
            const uint32_t b = ni.OutImage.BW.BytesPerLine;
            EXPECT_EQ(bits[31 * b + 5], 0x00);
            EXPECT_EQ(bits[10 * b + 5], 0xFF);
        }
        FreeMemory(out);
    }
}

TEST(AutoColor, OddWidthBilevelRenderingsAreAsWideAsThePage)
{
    // 125 pixels: rows of 16 bytes, the last three bits padding.
    Page page(125, 64, {235, 235, 235});
    for (uint32_t y = 30; y < 34; ++y)
        page.row(16, 109, y, kBlack);
    for (const uint8_t bwMode : {0, 1, 10}) {
        NIDATA ni = page.request(50, 1);
        ni.OutImage.BW.Mode = bwMode;
        ni.OutImage.BW.BWThreshold = 128;
        ni.OutImage.BW.DyThreshold = 20;
        void *out = AllocateMemory(nullptr, 4, 0); // grown to the bitmap
        const Decision d = detect(page, ni, &out);
        ASSERT_EQ(d.result, 0) << int(bwMode);
        EXPECT_EQ(d.status, SS_NOTCOLOR) << int(bwMode);
        EXPECT_EQ(+ni.OutImage.BW.BytesPerLine, 16) << int(bwMode);
        EXPECT_EQ(+ni.OutImage.ImageWidth, 125u) << int(bwMode);
        const auto *bits = static_cast<const uint8_t *>(out);
        for (uint32_t y = 0; y < page.height; ++y)
            EXPECT_EQ(bits[y * 16 + 15] & 0x07, 0x07) << int(bwMode) << ", row " << y;
        EXPECT_EQ(bits[31 * 16 + 15] & 0x08, 0) << int(bwMode) << ": the last column is kept";
        FreeMemory(out);
    }
}

TEST(AutoColor, ColourPageComesBackAsACopyAndNoOutputMeansDecisionOnly)
{
    Page page(40, 40, kWhite, 3);
    for (uint32_t y = 10; y < 30; ++y)
        page.row(5, 30, y, kRed);
    void *out = AllocateMemory(nullptr, 8, 0);
    Decision d = detect(page, page.request(50, 1), &out);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.status, SS_COLOR);
    EXPECT_EQ(std::memcmp(out, page.px.data(), page.px.size()), 0);
    FreeMemory(out);

    const Page text = textPage();
    void *none = nullptr;
    d = detect(text, text.request(50, 1), &none);
    EXPECT_EQ(d.status, SS_NOTCOLOR);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(detect(text, text.request(50, 1), nullptr).status, SS_NOTCOLOR);
}

TEST(AutoColor, ExportRefusals)
{
    const Page page = textPage();
    struct Case {
        const char *name;
        void (*change)(NIDATA &);
        long result, status;
    } cases[] = {
        {"gray page", [](NIDATA &ni) { ni.InImage.ScanMode = 2; }, ERR_BADVALUE, SS_COLORONLY},
        {"32-bit page", [](NIDATA &ni) { ni.InImage.BitsPerPixel = 32; }, ERR_BADVALUE, SS_BITSUNSUPPORTED},
        {"no lines", [](NIDATA &ni) { ni.InImage.Line = 0; }, ERR_BADVALUE, SS_ILLEGALDATA},
        {"short rows", [](NIDATA &ni) { ni.InImage.BytesPerLine = 3 * 128 - 1; }, ERR_ILLEGALINPUTBUFFER,
         SS_ILLEGALINPUTBUFFER},
    };
    for (const Case &c : cases) {
        NIDATA ni = page.request(50);
        c.change(ni);
        const Decision d = detect(page, ni);
        EXPECT_EQ(d.result, c.result) << c.name;
        EXPECT_EQ(d.status, c.status) << c.name;
    }
    long status = 0;
    NIDATA ni = page.request(50);
    EXPECT_EQ(AutoColorDetection(nullptr, nullptr, &ni, nullptr, &status), ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
    EXPECT_EQ(AutoColorDetection(const_cast<uint8_t *>(page.px.data()), nullptr, nullptr, nullptr, &status),
              ERR_BADVALUE);
    EXPECT_EQ(status, SS_ILLEGALDATA);
}

} // namespace
