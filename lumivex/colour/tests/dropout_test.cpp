// Colour dropout and keep: the degree HSV, the workers' per-pixel rules
// (primary channels, custom colour windows, background stretch), the
// dispatchers' output kinds, and AdvColorDrop / AdvColorKeep end to end on
// a synthetic coloured form.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "colour/colour_dropout.h"
#include "colour/tests/form_page.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"

namespace {

TEST(DropoutHsv, DegreeTable)
{
    struct Case {
        int r, g, b, h, s, v;
    };
    const std::vector<Case> cases = {
        {255, 128, 0, 30, 100, 100}, {255, 0, 0, 0, 100, 100},    {0, 255, 0, 120, 100, 100},
        {0, 0, 255, 240, 100, 100},  {100, 100, 100, 0, 0, 39},   {0, 0, 0, 0, 0, 0},
        {40, 100, 60, 140, 60, 39},  {255, 0, 20, 356, 100, 100}, {255, 0, 85, 340, 100, 100},
        {200, 100, 50, 20, 75, 78},  {50, 100, 200, 220, 75, 78}, {100, 200, 50, 100, 75, 78},
    };
    for (const Case &c : cases) {
        const lvcolour::DegreeHsv d = lvcolour::degreeHsv(c.r, c.g, c.b);
        EXPECT_EQ(d.h, c.h) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(d.s, c.s) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(d.v, c.v) << c.r << "," << c.g << "," << c.b;
    }
}

/* One row of 24-bit pixels described for the gray workers. */
struct Strip {
    std::vector<uint8_t> rgb;
    NIDATA ni{};
    explicit Strip(const std::vector<std::array<uint8_t, 3>> &pixels)
    {
        for (const auto &p : pixels)
            rgb.insert(rgb.end(), p.begin(), p.end());
        ni.InImage.ScanMode = 4;
        ni.InImage.BitsPerPixel = 24;
        ni.InImage.SamplePerPixel = 3;
        ni.InImage.Pixel = static_cast<uint32_t>(pixels.size());
        ni.InImage.Line = 1;
        ni.InImage.BytesPerLine = static_cast<uint32_t>(rgb.size());
        ni.OutImage.ImageWidth = ni.InImage.Pixel;
        ni.OutImage.ImageHeight = 1;
        ni.OutImage.OutMode = 2;
        ni.OutImage.Gray.AdvDrop = 1;
        ni.OutImage.Gray.BackgroundLevel = 255;
        ni.OutImage.Gray.BackgroundColor = 250;
    }
    std::vector<uint8_t> drop()
    {
        std::vector<uint8_t> out(ni.InImage.Pixel, 7);
        EXPECT_EQ(DropOutGray(rgb.data(), out.data(), &ni), 0);
        return out;
    }
    std::vector<uint8_t> keepGray()
    {
        std::vector<uint8_t> out(ni.InImage.Pixel, 7);
        EXPECT_EQ(KeepOnGray(rgb.data(), out.data(), &ni), 0);
        return out;
    }
};

TEST(DropoutWorkers, PrimaryChannelAndStretch)
{
    Strip s({{40, 100, 60}, {40, 100, 75}, {200, 200, 200}});
    s.ni.OutImage.Gray.ColorFilter = 2;
    s.ni.OutImage.Gray.DropThreshold = 30;
    // (40,100,60): green exceeds by 60 and 40: paper. (40,100,75): 25 over
    // blue only: stretch[(120 + 600 + 75) / 10] = 79.
    EXPECT_EQ(s.drop(), (std::vector<uint8_t>{255, 79, 200}));
    EXPECT_EQ(s.keepGray(), (std::vector<uint8_t>{255, 79, 200}));
    s.ni.OutImage.Gray.BackgroundLevel = 200; // 79 * 255 / 200 = 100, 200 and up paper
    EXPECT_EQ(s.drop(), (std::vector<uint8_t>{255, 100, 255}));
    // 0, a record left zeroed, is the renderers' default 230 (it made every
    // pixel paper): 79 * 255 / 230 = 87, 200 * 255 / 230 = 221.
    s.ni.OutImage.Gray.BackgroundLevel = 0;
    EXPECT_EQ(s.drop(), (std::vector<uint8_t>{255, 87, 221}));
    EXPECT_EQ(s.keepGray(), (std::vector<uint8_t>{255, 87, 221}));
}

TEST(DropoutWorkers, CustomColourWindows)
{
    // Hues 9, 10, 50, 51 against the custom colour (255,128,0) (hue 30)
    // with tolerance 20; the gray of the kept ones is (3R + 6G + B) / 10.
    Strip orange({{255, 39, 0}, {255, 43, 0}, {255, 213, 0}, {255, 217, 0}});
    LVGRAYSETTING &g = orange.ni.OutImage.Gray;
    g.ColorFilter = 4;
    g.RDropValue = 255;
    g.GDropValue = 128;
    g.BDropValue = 0;
    g.DropTolerance = 20;
    EXPECT_EQ(orange.drop(), (std::vector<uint8_t>{(765 + 234) / 10, 250, 250, (765 + 1302) / 10}));
    // Red with tolerance 20 wraps around 0: hue 340 in, 339 out; black
    // (hue 0) vanishes too.
    Strip red({{255, 0, 85}, {255, 0, 90}, {0, 0, 0}, {255, 0, 0}});
    LVGRAYSETTING &r = red.ni.OutImage.Gray;
    r.ColorFilter = 4;
    r.RDropValue = 255;
    r.DropTolerance = 20;
    EXPECT_EQ(red.drop(), (std::vector<uint8_t>{250, (765 + 90) / 10, 250, 250}));
    // Keep: inside the window, or dark, or darkish and neutral: stretch;
    // everything else paper.
    Strip keep({{255, 0, 0}, {0, 0, 255}, {20, 20, 20}, {90, 80, 70}, {200, 200, 200}});
    keep.ni.OutImage.Gray = r;
    // (200,200,200) has hue 0, inside the red window: kept.
    EXPECT_EQ(keep.keepGray(), (std::vector<uint8_t>{76, 250, 20, 82, 200}));
    // A gray custom colour drops only light pixels of its hue window.
    Strip neutral({{200, 200, 200}, {60, 60, 60}});
    LVGRAYSETTING &n = neutral.ni.OutImage.Gray;
    n.ColorFilter = 4;
    n.RDropValue = n.GDropValue = n.BDropValue = 128;
    n.DropTolerance = 10;
    EXPECT_EQ(neutral.drop(), (std::vector<uint8_t>{250, 60}));
    // A pure primary with no tolerance passes its channel through.
    Strip pure({{10, 20, 30}, {200, 150, 100}});
    LVGRAYSETTING &p = pure.ni.OutImage.Gray;
    p.ColorFilter = 4;
    p.GDropValue = 255;
    EXPECT_EQ(pure.drop(), (std::vector<uint8_t>{20, 150}));
}

TEST(DropoutWorkers, PixelLayouts)
{
    // 32-bit pixels with ScanMode bit 0x10 read bytes 1..3; a padded 24-bit
    // row is read up to its width only.
    const std::vector<uint8_t> argb = {9, 40, 100, 60, 9, 40, 100, 75};
    NIDATA ni{};
    ni.InImage.ScanMode = 0x10;
    ni.InImage.BitsPerPixel = 32;
    ni.InImage.Pixel = 2;
    ni.InImage.Line = 1;
    ni.InImage.BytesPerLine = 8;
    ni.OutImage.ImageHeight = 1;
    ni.OutImage.Gray.BackgroundLevel = 255;
    ni.OutImage.Gray.ColorFilter = 2;
    ni.OutImage.Gray.DropThreshold = 30;
    std::vector<uint8_t> out(2);
    ASSERT_EQ(DropOutGray(argb.data(), out.data(), &ni), 0);
    EXPECT_EQ(out, (std::vector<uint8_t>{255, 79}));
    // Bilevel rows wider than the source row are paper past it.
    const std::vector<uint8_t> rgb = {0, 0, 0, 255, 255, 255, 0, 0, 0, 1, 2, 3};
    NIDATA bw{};
    bw.InImage.ScanMode = 4;
    bw.InImage.BitsPerPixel = 24;
    bw.InImage.Pixel = 3;
    bw.InImage.Line = 1;
    bw.InImage.BytesPerLine = 12; // one pixel's worth of padding
    bw.OutImage.ImageHeight = 1;
    bw.OutImage.BW.BytesPerLine = 1;
    bw.OutImage.BW.BWThreshold = 128;
    uint8_t packed = 0;
    ASSERT_EQ(DropOutBW(rgb.data(), &packed, &bw), 0);
    EXPECT_EQ(packed, 0x5F); // 0 1 0, then paper for the 5 bits past the page
}

using formpage::bitAt;
using formpage::Form;

TEST(DropoutExport, RedInkDroppedTextKeptInGray)
{
    const Form form;
    NIDATA ni = form.request(2);
    ni.OutImage.Gray.AdvDrop = 1;
    ni.OutImage.Gray.ColorFilter = 1;
    ni.OutImage.Gray.DropThreshold = 40;
    ni.OutImage.Gray.BackgroundLevel = 230;
    void *des = AllocateMemory(nullptr, 1, 0); // grown by the export
    long status = -1;
    ASSERT_EQ(AdvColorDrop(const_cast<uint8_t *>(form.rgb.data()), &des, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, form.width);
    const auto *out = static_cast<const uint8_t *>(des);
    for (size_t i = 0; i < form.kind.size(); ++i) {
        if (form.kind[i] == 2)
            ASSERT_LE(out[i], 80) << i;
        else
            ASSERT_GE(out[i], 240) << i;
    }
    // The custom colour (red, tolerance 20) drops the same ink.
    ni.OutImage.Gray.ColorFilter = 4;
    ni.OutImage.Gray.RDropValue = 210;
    ni.OutImage.Gray.GDropValue = 40;
    ni.OutImage.Gray.BDropValue = 45;
    ni.OutImage.Gray.DropTolerance = 20;
    ni.OutImage.Gray.BackgroundColor = 255;
    ASSERT_EQ(AdvColorDrop(const_cast<uint8_t *>(form.rgb.data()), &des, &ni, nullptr, &status), 0);
    out = static_cast<const uint8_t *>(des);
    for (size_t i = 0; i < form.kind.size(); ++i)
        ASSERT_EQ(out[i] <= 80, form.kind[i] == 2) << i;
    FreeMemory(des);
}

TEST(DropoutExport, RedInkDroppedInBilevel)
{
    const Form form;
    for (const uint8_t mode : {0, 1}) { // fixed threshold, dynamic threshold
        NIDATA ni = form.request(1);
        ni.OutImage.BW.Mode = mode;
        ni.OutImage.BW.AdvDrop = 1;
        ni.OutImage.BW.ColorFilter = 1;
        ni.OutImage.BW.DropThreshold = 40;
        ni.OutImage.BW.BWThreshold = 128;
        ni.OutImage.BW.BackgroundColor = 255;
        void *des = AllocateMemory(nullptr, 1, 0);
        long status = -1;
        ASSERT_EQ(AdvColorDrop(const_cast<uint8_t *>(form.rgb.data()), &des, &ni, nullptr, &status), 0) << int(mode);
        const uint32_t bpl = ni.OutImage.BW.BytesPerLine;
        ASSERT_EQ(bpl, (form.width + 7) / 8);
        const auto *out = static_cast<const uint8_t *>(des);
        // Inner pixels of each kind (away from the edges of strokes).
        int wrong = 0;
        for (uint32_t y = 2; y + 2 < form.height; ++y)
            for (uint32_t x = 2; x + 2 < form.width; ++x) {
                const uint8_t k = form.kind[size_t{y} * form.width + x];
                if (k == 1 && bitAt(out, bpl, x, y) != 1)
                    ++wrong;
                if (k == 0 && bitAt(out, bpl, x, y) != 1)
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0) << int(mode);
        // Text strokes stay black at their centres.
        for (uint32_t y = 20; y < form.height; y += 40)
            for (uint32_t x = 13; x < form.width; x += 60)
                EXPECT_EQ(bitAt(out, bpl, x, y), 0) << int(mode) << " " << x << "," << y;
        FreeMemory(des);
    }
}

TEST(DropoutExport, KeepRedAndDarkText)
{
    Form form;
    // Add blue marks that must go.
    for (uint32_t y = 100; y < 110; ++y)
        for (uint32_t x = 100; x < 200; ++x) {
            const size_t i = size_t{y} * form.width + x;
            form.rgb[3 * i] = 30;
            form.rgb[3 * i + 1] = 60;
            form.rgb[3 * i + 2] = 200;
        }
    NIDATA ni = form.request(2);
    ni.OutImage.Gray.ColorFilter = 1;
    ni.OutImage.Gray.BackgroundLevel = 255;
    ni.OutImage.Gray.BackgroundColor = 255;
    void *des = AllocateMemory(nullptr, 1, 0);
    long status = -1;
    ASSERT_EQ(AdvColorKeep(form.rgb.data(), &des, &ni, nullptr, &status), 0);
    // The primary filter became the custom colour in the caller's record.
    EXPECT_EQ(int{ni.OutImage.Gray.ColorFilter}, 4);
    EXPECT_EQ(int{ni.OutImage.Gray.AdvDrop}, 1);
    EXPECT_EQ(int{ni.OutImage.Gray.RDropValue}, 255);
    EXPECT_EQ(int{ni.OutImage.Gray.GDropValue}, 0);
    EXPECT_EQ(int{ni.OutImage.Gray.DropTolerance}, 20);
    const auto *out = static_cast<const uint8_t *>(des);
    // Red ink and text keep their plain gray (the page is not rendered).
    for (const size_t i : {size_t{0}, size_t{20} * form.width + 13}) {
        const uint8_t *p = &form.rgb[3 * i];
        EXPECT_EQ(out[i], (3 * p[0] + 6 * p[1] + p[2]) / 10) << i;
    }
    EXPECT_EQ(out[size_t{105} * form.width + 150], 255); // blue gone
    EXPECT_EQ(out[size_t{10} * form.width + 10], 255);   // paper
    FreeMemory(des);
}

TEST(DropoutExport, RefusalsAndNothingToDo)
{
    Form form;
    struct Case {
        const char *what;
        void (*change)(NIDATA &);
        long result, status;
    };
    const std::vector<Case> cases = {
        {"gray source",
         [](NIDATA &n) {
             n.InImage.ScanMode = 2;
             n.InImage.BitsPerPixel = 8;
         },
         ERR_BADVALUE, SS_COLORONLY},
        {"32 bits",
         [](NIDATA &n) {
             n.InImage.BitsPerPixel = 32;
             n.InImage.BytesPerLine = n.InImage.Pixel * 4;
         },
         ERR_BADVALUE, SS_BITSUNSUPPORTED},
    };
    std::vector<uint8_t> big(form.rgb.size() * 2);
    for (const Case &c : cases) {
        NIDATA ni = form.request(2);
        c.change(ni);
        void *des = nullptr;
        long status = 0;
        EXPECT_EQ(AdvColorDrop(big.data(), &des, &ni, nullptr, &status), c.result) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
    }
    // No buffer: the library allocates the output, for every output kind
    // of both exports; a buffer of the caller's own is refused untouched.
    for (const uint8_t outMode : {1, 2}) {
        for (const auto run : {&AdvColorDrop, &AdvColorKeep}) {
            NIDATA ni = form.request(outMode);
            void *des = nullptr;
            long status = -1;
            EXPECT_EQ(run(form.rgb.data(), &des, &ni, nullptr, &status), 0) << int{outMode};
            EXPECT_EQ(status, 0) << int{outMode};
            EXPECT_NE(des, nullptr) << int{outMode};
            FreeMemory(des);
            std::vector<uint8_t> own(form.rgb.size(), 0x5A);
            des = own.data();
            EXPECT_EQ(run(form.rgb.data(), &des, &ni, nullptr, &status), ERR_BADVALUE) << int{outMode};
            EXPECT_EQ(status, SS_ILLEGALDATA) << int{outMode};
            EXPECT_EQ(des, static_cast<void *>(own.data())) << int{outMode};
            EXPECT_TRUE(std::all_of(own.begin(), own.end(), [](uint8_t v) { return v == 0x5A; })) << int{outMode};
        }
    }
    long status = 0;
    void *des = nullptr;
    // OutMode 0: nothing written, 0 with status 0.
    NIDATA none = form.request(0);
    uint8_t *buffer = static_cast<uint8_t *>(AllocateMemory(nullptr, 16, LV_ALLOC_ZERO));
    des = buffer;
    EXPECT_EQ(AdvColorKeep(form.rgb.data(), &des, &none, nullptr, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(std::all_of(buffer, buffer + 16, [](uint8_t v) { return v == 0; }));
    FreeMemory(des);
}

} // namespace
