// Automatic colour dropout: the worked thresholds, factors and levels as
// tables, the paper's chroma and the records that are only the paper in
// another light, the family choice, the stretch without colours, and whole
// runs on synthetic forms (fast and quality, gray and bilevel, infrared).
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "colour/auto_dropout.h"
#include "colour/tests/form_page.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

namespace {

using namespace lvcolour::autodrop;

TEST(AutoDropoutSteps, SensitivityFromTheDropThreshold)
{
    struct Case {
        int dropThreshold, t, dy, s;
    };
    const Case cases[] = {{25, 20, 1, 15},  {20, 20, 1, 15}, {15, 15, 11, 12}, {11, 11, 19, 11},
                          {10, 10, 20, 10}, {3, 3, 27, 3},   {0, 0, 30, 0}};
    for (const Case &c : cases) {
        const Sensitivity s = sensitivityOf(c.dropThreshold);
        EXPECT_EQ(s.t, c.t) << c.dropThreshold;
        EXPECT_EQ(s.dyThreshold, c.dy) << c.dropThreshold;
        EXPECT_EQ(s.s, c.s) << c.dropThreshold;
    }
}

TEST(AutoDropoutSteps, ReductionFactor)
{
    struct Case {
        uint32_t w, h;
        int f;
    };
    const Case cases[] = {{250, 400, 1},    {2480, 3508, 8},  {599, 4000, 1}, {600, 600, 2},
                          {6000, 7000, 20}, {6300, 7000, 10}, {1, 1, 1}};
    for (const Case &c : cases)
        EXPECT_EQ(reductionFactor(c.w, c.h), c.f) << c.w << "x" << c.h;
}

TEST(AutoDropoutSteps, InfraredLevel)
{
    struct Case {
        const char *what;
        std::vector<std::pair<int, uint32_t>> bins; // bin, count; others 0
        bool busyEveryNinth;                        // count 10 at 131, 140, ... 248
        int level;
    };
    const std::vector<Case> cases = {
        {"bin 128 below 10", {{128, 9}, {200, 5000}}, false, 128},
        // Busy up to 131 and at 140, then ten quiet bins 141..150.
        {"ten quiet bins", {{128, 50}, {129, 50}, {130, 50}, {131, 15}, {140, 12}}, false, 150},
        // Never ten quiet bins in a row: the first bin below 20 from 128.
        {"no quiet run", {{128, 50}, {129, 30}, {130, 15}}, true, 130},
    };
    for (const Case &c : cases) {
        uint32_t h[256] = {};
        if (c.busyEveryNinth)
            for (int i = 131; i < 256; i += 9)
                h[i] = 10;
        for (const auto &[bin, count] : c.bins)
            h[bin] = count;
        EXPECT_EQ(infraredLevel(h), c.level) << c.what;
    }
}

TEST(AutoDropoutSteps, PaperChromaDominanceAndDarkness)
{
    struct Case {
        int r, g, b;
        int c1, c2;
        double slope;
        int dominance;
        bool dark;
    };
    const Case cases[] = {
        {255, 250, 240, 135, 129, 30.0 / 5.0, 0, false},
        {250, 200, 150, 178, 128, 200.0, 1, false}, // 2G - R - B = 0: |2(R - B)|
        {120, 200, 110, 133, 170, 20.0 / 170.0, 2, true},
        {200, 210, 100, 178, 158, 200.0 / 120.0, 0, true}, // both light, blue dark and far
        {160, 100, 230, 93, 80, 140.0 / 190.0, 3, true},   // one light: green dark and far from both
        {240, 240, 120, 188, 158, 2.0, 0, true},
    };
    for (const Case &c : cases) {
        const Paper p = paperOf(c.r, c.g, c.b);
        EXPECT_EQ(p.c1, c.c1) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(p.c2, c.c2) << c.r << "," << c.g << "," << c.b;
        EXPECT_DOUBLE_EQ(p.slope, c.slope) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(dominanceOf(p), c.dominance) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(darkPaper(p), c.dark) << c.r << "," << c.g << "," << c.b;
    }
}

BGPDetectedColor record(int index, int ratio, uint8_t r, uint8_t g, uint8_t b, int featureType = 1)
{
    BGPDetectedColor c{};
    c.lIndex = index;
    c.lColorIndex = index;
    c.lFeatureType = featureType;
    c.lRegionSizeRatio = ratio;
    c.RGB[0] = r;
    c.RGB[1] = g;
    c.RGB[2] = b;
    c.LCC[0] = (r + g + b) / 3;
    c.LCC[1] = ((r - b) >> 1) + 128;
    c.LCC[2] = ((2 * g - r - b) >> 2) + 128;
    c.lC1C2Ratio = c.LCC[2] != 0 ? 100 * c.LCC[1] / c.LCC[2] : 9999;
    for (int i = 0; i < 3; ++i) {
        c.lLCCRangeL[i] = c.LCC[i] - 3;
        c.lLCCRangeH[i] = c.LCC[i] + 3;
    }
    return c;
}

TEST(AutoDropoutSteps, BlackLine)
{
    const Paper paper = paperOf(240, 220, 180);
    const uint8_t half[3] = {120, 110, 90}, red[3] = {200, 30, 30}, near[3] = {200, 185, 148};
    EXPECT_EQ(blackLineDistance(half, paper), 0);
    EXPECT_GT(blackLineDistance(red, paper), 29);
    EXPECT_LT(blackLineDistance(near, paper), 30);
    const uint8_t itself[3] = {240, 220, 180};
    EXPECT_EQ(blackLineDistance(itself, paper), 0);
}

TEST(AutoDropoutSteps, NeutralisationOnAChromaticPaper)
{
    // Light yellowish paper: its own chroma inside a record's ranges, and
    // a darker shade of it, become achromatic; red ink stays.
    const Paper paper = paperOf(240, 220, 180);
    BGPDetectedColor records[3] = {record(1, 40, 238, 221, 182), record(2, 10, 120, 110, 90),
                                   record(3, 8, 200, 30, 30)};
    records[0].lLCCRangeL[1] = paper.c1 - 2; // chroma within the margin of 2
    records[0].lLCCRangeH[1] = paper.c1 - 2;
    records[0].lLCCRangeL[2] = paper.c2 + 1;
    records[0].lLCCRangeH[2] = paper.c2 + 4;
    EXPECT_EQ(neutralise(records, 3, paper), 0); // no channel leads by more than 20
    EXPECT_EQ(records[0].lFeatureType, 2);
    EXPECT_EQ(int{records[0].RGB[0]}, (238 + 221 + 182) / 3);
    EXPECT_EQ(records[0].LCC[1], 128);
    EXPECT_EQ(records[0].lC1C2Ratio, 100);
    EXPECT_EQ(records[1].lFeatureType, 2);
    EXPECT_EQ(int{records[1].RGB[1]}, (120 + 110 + 90) / 3);
    EXPECT_EQ(records[2].lFeatureType, 1);
    EXPECT_EQ(int{records[2].RGB[0]}, 200);

    // An achromatic paper touches nothing and has no dominance.
    BGPDetectedColor again[1] = {record(1, 40, 120, 110, 90)};
    EXPECT_EQ(neutralise(again, 1, paperOf(250, 245, 240)), 0);
    EXPECT_EQ(again[0].lFeatureType, 1);

    // A dark chromatic paper reports dominance 4.
    BGPDetectedColor dark[1] = {record(1, 40, 30, 160, 40)};
    EXPECT_EQ(neutralise(dark, 1, paperOf(120, 200, 110)), 4);
}

TEST(AutoDropoutSteps, FamilyChoiceOfTheAutomaticMode)
{
    const Paper paper = paperOf(250, 250, 250);
    struct Case {
        const char *what;
        std::vector<BGPDetectedColor> records;
        int quality;
        int familyTag, count;
        bool twoPasses, plain;
        DropColour keep;
    };
    const std::vector<Case> cases = {
        {"blue sum 30 beats red 12",
         {record(1, 12, 210, 40, 45), record(2, 18, 30, 60, 200), record(3, 12, 40, 70, 210)},
         0,
         5,
         2,
         true,
         false,
         {10, 30, 0}},
        {"equal sums: the first tagged family",
         {record(1, 15, 210, 40, 45), record(2, 15, 30, 60, 200)},
         0,
         3,
         1,
         true,
         false,
         {0, 0, 0}},
        {"fast mode renders once", {record(1, 15, 210, 40, 45)}, 2, 3, 1, false, false, {0, 0, 0}},
        {"only black text: no family", {record(1, 20, 20, 20, 25)}, 0, 0, 0, false, true, {0, 0, 0}},
        {"first tag 6: that colour alone",
         {record(1, 20, 200, 40, 200), record(2, 5, 210, 40, 45)},
         0,
         6,
         1,
         true,
         false,
         {0, 0, 0}},
        {"a tag 3 close in size replaces the 6",
         {record(1, 20, 200, 40, 200), record(2, 16, 210, 40, 45)},
         0,
         3,
         1,
         true,
         false,
         {0, 0, 0}},
        {"first record too small: nothing classified", {record(1, 1, 210, 40, 45)}, 0, 0, 0, false, true, {0, 0, 0}},
    };
    for (Case c : cases) {
        const Choice choice =
            chooseColours(5, c.quality, c.records.data(), static_cast<int>(c.records.size()), paper, 0);
        EXPECT_EQ(choice.plainStretch, c.plain) << c.what;
        if (c.plain)
            continue;
        EXPECT_EQ(choice.familyTag, c.familyTag) << c.what;
        EXPECT_EQ(choice.count, c.count) << c.what;
        EXPECT_EQ(choice.twoPasses, c.twoPasses) << c.what;
        EXPECT_EQ(choice.keep.r, c.keep.r) << c.what;
        EXPECT_EQ(choice.keep.g, c.keep.g) << c.what;
        EXPECT_EQ(choice.keep.b, c.keep.b) << c.what;
    }
}

TEST(AutoDropoutSteps, SelectionKeepLabelAndFixedShades)
{
    const Paper paper = paperOf(250, 250, 250);
    // Quality mode 1 without red ink: the five fixed red shades, one pass.
    std::vector<BGPDetectedColor> blue = {record(1, 20, 30, 60, 200)};
    Choice c = chooseColours(1, 0, blue.data(), 1, paper, 0);
    ASSERT_EQ(c.count, 5);
    EXPECT_FALSE(c.twoPasses);
    EXPECT_EQ(c.drops[0].r, 255);
    EXPECT_EQ(c.drops[0].g, 29);
    EXPECT_EQ(c.drops[4].b, 15);
    // Quality mode 1 with two red inks: both, in their order, two passes.
    std::vector<BGPDetectedColor> reds = {record(1, 20, 210, 40, 45), record(2, 5, 160, 50, 50)};
    c = chooseColours(1, 0, reds.data(), 2, paper, 0);
    ASSERT_EQ(c.count, 2);
    EXPECT_TRUE(c.twoPasses);
    EXPECT_EQ(c.drops[1].r, 160);
    // A light neutral colour that is not the paper gives the keep label.
    std::vector<BGPDetectedColor> gray = {record(4, 30, 200, 200, 195, 2), record(5, 10, 210, 40, 45)};
    c = chooseColours(5, 0, gray.data(), 2, paper, 0);
    EXPECT_EQ(c.keepLabel, 4);
    EXPECT_EQ(gray[0].lFeatureType, 2);
    EXPECT_EQ(c.familyTag, 3);
    // Fast modes: the family's shades and keep colour.
    const Choice green = fixedChoice(4);
    EXPECT_EQ(green.count, 5);
    EXPECT_EQ(green.keep.r, 10);
    EXPECT_EQ(green.keep.b, 30);
    EXPECT_EQ(green.drops[4].g, 200);
    EXPECT_EQ(green.keepLabel, 254);
}

TEST(AutoDropoutSteps, StretchWithoutColours)
{
    struct Case {
        int r, g, b;
        uint8_t in, out;
    };
    const Case cases[] = {{255, 250, 240, 236, 255}, {255, 250, 240, 235, 255}, {255, 250, 240, 100, 109},
                          {255, 250, 240, 0, 1},     {20, 10, 5, 0, 255},       {20, 10, 5, 200, 255}};
    for (const Case &c : cases) {
        uint8_t v = c.in;
        stretchToPaper(&v, 1, paperOf(c.r, c.g, c.b));
        EXPECT_EQ(int{v}, int{c.out}) << int{c.in} << " on " << c.r << "," << c.g << "," << c.b;
    }
}

using formpage::bitAt;
using formpage::Form;
using formpage::kBlue;
using formpage::kGreen;
using formpage::kRed;

long runMain(const Form &form, NIDATA &ni, int mode, int quality, uint8_t **des, const uint8_t *infrared = nullptr)
{
    uint32_t w = 0, h = 0;
    long status = 0;
    const long r = AutoColorDropoutMain(
        AutoDropoutRequest{form.rgb.data(), form.width, form.height, infrared, ni.InImage.XRes, mode, quality}, des, &w,
        &h, &ni, &status);
    if (r == 0) {
        EXPECT_EQ(w, form.width);
        EXPECT_EQ(h, form.height);
    }
    return r;
}

/* Gray output: ink and paper at or above 240, text at or below 80. */
void expectDroppedGray(const Form &form, const uint8_t *out, const char *what)
{
    EXPECT_EQ(formpage::wrongGray(form, out), 0) << what;
}

/* Bilevel output: ink and paper white inside, text strokes black. */
void expectDroppedBilevel(const Form &form, const uint8_t *out, uint32_t bpl, const char *what)
{
    int wrong = 0;
    for (uint32_t y = 2; y + 2 < form.height; ++y)
        for (uint32_t x = 2; x + 2 < form.width; ++x)
            if (form.kind[size_t{y} * form.width + x] != 2 && !bitAt(out, bpl, x, y))
                ++wrong;
    EXPECT_EQ(wrong, 0) << what;
    for (uint32_t y = 20; y < form.height; y += 40)
        for (uint32_t x = 13; x < form.width; x += 60)
            EXPECT_FALSE(bitAt(out, bpl, x, y)) << what << " " << x << "," << y;
}

TEST(AutoDropoutRun, FamiliesDroppedTextKeptInGray)
{
    struct Case {
        const char *what;
        formpage::Colour ink;
        int mode, quality;
    };
    const Case cases[] = {
        {"red, fast", kRed, 1, 2},        {"red, quality", kRed, 1, 0},  {"green, fast", kGreen, 2, 2},
        {"blue, quality", kBlue, 3, 0},   {"automatic red", kRed, 5, 0}, {"automatic blue", kBlue, 5, 0},
        {"automatic fast", kGreen, 5, 2},
    };
    for (const Case &c : cases) {
        const Form form({.ink = c.ink});
        NIDATA ni = form.request(2);
        ni.OutImage.Gray.DropThreshold = 10;
        uint8_t *des = nullptr; // allocated by the run
        ASSERT_EQ(runMain(form, ni, c.mode, c.quality, &des), 0) << c.what;
        ASSERT_NE(des, nullptr);
        expectDroppedGray(form, des, c.what);
        FreeMemory(des);
    }
}

TEST(AutoDropoutRun, BilevelOutputAndTheRecordGivenBack)
{
    // A width that is not a whole number of bytes keeps its last pixels.
    for (const auto &[mode, width] : {std::pair{1, 480u}, std::pair{5, 477u}}) {
        const Form form({.width = width});
        NIDATA ni = form.request(1);
        ni.OutImage.BW.DropThreshold = 25;
        ni.OutImage.BW.Mode = 0;
        const NIDATA before = ni;
        uint8_t *des = nullptr;
        ASSERT_EQ(runMain(form, ni, mode, 0, &des), 0) << mode;
        const uint32_t bpl = ni.OutImage.BW.BytesPerLine;
        ASSERT_EQ(bpl, (form.width + 7) / 8);
        expectDroppedBilevel(form, des, bpl, mode == 1 ? "red quality" : "automatic");
        // What the run leaves: threshold 128, drop threshold 20, dynamic
        // threshold 1, the page size; the page description and modes back.
        EXPECT_EQ(int{ni.OutImage.BW.BWThreshold}, 128);
        EXPECT_EQ(int{ni.OutImage.BW.DropThreshold}, 20);
        EXPECT_EQ(int{ni.OutImage.BW.DyThreshold}, 1);
        EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, form.width);
        EXPECT_EQ(uint32_t{ni.OutImage.ImageHeight}, form.height);
        EXPECT_EQ(std::memcmp(&ni.InImage, &before.InImage, sizeof ni.InImage), 0);
        EXPECT_EQ(int{ni.OutImage.OutMode}, 1);
        EXPECT_EQ(int{ni.OutImage.BW.Mode}, 0);
        EXPECT_EQ(int{ni.OutImage.Gray.Mode}, int{before.OutImage.Gray.Mode});
        FreeMemory(des);
    }
}

TEST(AutoDropoutRun, FourBytePixels)
{
    for (const uint8_t scanMode : {8, 16}) {
        const Form form({.pixelBytes = 4, .firstByte = scanMode == 16 ? 1u : 0u, .padByte = 0x5A});
        NIDATA ni = form.request(2, 200, scanMode);
        uint8_t *des = nullptr;
        ASSERT_EQ(runMain(form, ni, 5, 0, &des), 0) << int{scanMode};
        expectDroppedGray(form, des, scanMode == 8 ? "RGBx" : "xRGB");
        FreeMemory(des);
    }
}

TEST(AutoDropoutRun, SingleChannelAsGray)
{
    const Form form;
    struct Case {
        uint8_t advDrop;
        int channel;
    };
    // Red is asked first: 0x4D also has the green bit.
    const Case cases[] = {{0x45, 0}, {0x4D, 0}, {0x49, 1}, {0x91, 2}};
    for (const Case &c : cases) {
        NIDATA ni = form.request(2);
        ni.OutImage.Gray.AdvDrop = c.advDrop;
        uint8_t *des = nullptr;
        ASSERT_EQ(runMain(form, ni, 5, 2, &des), 0);
        for (size_t i = 0; i < form.kind.size(); i += 97)
            ASSERT_EQ(des[i], form.rgb[3 * i + c.channel]) << int{c.advDrop} << " pixel " << i;
        EXPECT_EQ(int{ni.OutImage.OutMode}, 2);
        FreeMemory(des);
    }
}

TEST(AutoDropoutRun, PageWithoutColoursIsStretchedToItsPaper)
{
    // Only black text on the paper: no colour family, the luminance is
    // stretched so that the paper turns white.
    const Form form({.ink = formpage::Setup{}.paper});
    NIDATA ni = form.request(2);
    uint8_t *des = nullptr;
    ASSERT_EQ(runMain(form, ni, 5, 0, &des), 0);
    expectDroppedGray(form, des, "text only");
    FreeMemory(des);
}

TEST(AutoDropoutRun, InfraredPlaneLimitsThePaperEstimateToTheDocument)
{
    // The document lies between two wide bands of dark backing; in the
    // infrared plane the document is dark and the backing bright. With the
    // plane, the paper comes from the document's columns alone.
    Form form;
    std::vector<uint8_t> ir(form.kind.size(), 90);
    for (uint32_t y = 0; y < form.height; ++y)
        for (uint32_t x = 0; x < form.width; ++x)
            if (x < 120 || x >= 360) {
                const size_t i = size_t{y} * form.width + x;
                ir[i] = 250;
                form.kind[i] = 3; // backing
                form.rgb[3 * i] = form.rgb[3 * i + 1] = form.rgb[3 * i + 2] = 70;
            }
    NIDATA ni = form.request(2);
    uint8_t *des = nullptr;
    ASSERT_EQ(runMain(form, ni, 1, 0, &des, ir.data()), 0);
    int wrong = 0;
    for (size_t i = 0; i < form.kind.size(); ++i)
        if (form.kind[i] != 3 && (form.kind[i] == 2 ? des[i] > 80 : des[i] < 240))
            ++wrong;
    EXPECT_EQ(wrong, 0);
    FreeMemory(des);
}

TEST(AutoDropoutRun, Refusals)
{
    const Form form;
    struct Case {
        const char *what;
        int mode;
        uint16_t outMode;
        uint32_t width;
        long result;
    };
    const Case cases[] = {
        {"mode 0", 0, 2, 480, ERR_NOTSUPPORT},        {"mode 6", 6, 2, 480, ERR_NOTSUPPORT},
        {"mode 4", 4, 2, 480, ERR_NOTSUPPORT},        {"OutMode 4", 5, 4, 480, ERR_NOTSUPPORT},
        {"width 0", 5, 2, 0, ERR_ILLEGALINPUTBUFFER},
    };
    for (const Case &c : cases) {
        NIDATA ni = form.request(c.outMode);
        uint8_t *des = nullptr;
        uint32_t w = 7, h = 7;
        long status = 0;
        EXPECT_EQ(
            AutoColorDropoutMain(AutoDropoutRequest{form.rgb.data(), c.width, form.height, nullptr, 200, c.mode, 0},
                                 &des, &w, &h, &ni, &status),
            c.result)
            << c.what;
        EXPECT_EQ(des, nullptr) << c.what; // nothing allocated
    }
    // A failure after the output exists releases it: every drop colour
    // equals the paper (DoDropColor answers 1) cannot be reached from a
    // detection, so an unsupported scan mode stands for the early refusal.
    NIDATA ni = form.request(2, 200, 5);
    uint8_t *des = nullptr;
    uint32_t w = 0, h = 0;
    long status = 0;
    EXPECT_EQ(AutoColorDropoutMain(AutoDropoutRequest{form.rgb.data(), form.width, form.height, nullptr, 200, 5, 0},
                                   &des, &w, &h, &ni, &status),
              ERR_NOTSUPPORT);
    EXPECT_EQ(des, nullptr);
}

} // namespace
