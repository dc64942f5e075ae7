// The read-back with the output builder's optional steps chosen from the
// strip's settings: switching the backing inside the window to the pad
// colour, and padding with the document's own colour (with noise) instead
// of the caller's fill.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "cropdeskew/engine/output_steps.h"
#include "cropdeskew/engine/strip_driver.h"
#include "families/cropdeskew.h"
#include "lumivex/lumivex.h"
#include "synthetic_page.h"
#include "page_source.h"

namespace {

using namespace lv::cdc;

struct Result {
    int code = 0;
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    uint8_t pad[3] = {0, 0, 0}; // the pad colour the read-back used
    bool measured = false;      // the side's backing was measured
    int32_t backingLevel = 0;
};

// One page in one strip, read back with a black fill (padding mode 1 pads
// with it, mode 0 with the measured backing).
Result cropPage(const croppage::Page &page, bool switching, int padMode)
{
    cdcResetCDC();
    const SourceView src = croptest::sourceOf(page);
    StripParams p;
    p.xres = p.yres = 150;
    p.pageMode = true;
    p.switchBackground = switching;
    p.padColorMode = padMode;
    p.fill[0] = p.fill[1] = p.fill[2] = 0;
    StripResult r;
    Result out;
    out.code = LVCropDeskewCont(src, p, &r);
    if (out.code < 0)
        return out;
    uint8_t *buffer = nullptr;
    ReadTarget target = croptest::rgbTarget(&buffer);
    out.code = LVReadCDCImage(0, src, &target);
    std::copy(target.fill, target.fill + 3, out.pad);
    out.measured = selectedRecords().bg.nDoGetBackground[0] != 0;
    out.backingLevel = selectedRecords().bg.backgroundVal[0];
    out.width = target.width;
    out.height = target.height;
    if (buffer != nullptr)
        out.pixels.assign(buffer, buffer + size_t(out.width) * size_t(out.height) * 3);
    FreeMemory(buffer);
    cdcResetCDC();
    return out;
}

TEST(ReadBackSteps, SwitchingPadsTheBackingAndKeepsTheDocument)
{
    croppage::PageDesign d;
    d.dpi = 150;
    d.docW = 4.0;
    d.docH = 5.0;
    d.angle = 3.0;
    d.background = 30;
    d.cutCorner = true; // the cut corner shows backing inside the window
    const croppage::Page page = croppage::makePage(d);
    const Result plain = cropPage(page, false, 1);
    const Result switched = cropPage(page, true, 1);
    ASSERT_EQ(plain.code, 1);
    ASSERT_EQ(switched.code, 1);
    ASSERT_EQ(switched.width, plain.width);
    ASSERT_EQ(switched.height, plain.height);
    // Every changed pixel became the fill; dark backing pixels (the cut
    // corner's) were among them, and the middle of the page is the same.
    int64_t changed = 0, darkBefore = 0;
    for (size_t i = 0; i < plain.pixels.size(); i += 3) {
        if (std::equal(plain.pixels.begin() + long(i), plain.pixels.begin() + long(i) + 3,
                       switched.pixels.begin() + long(i)))
            continue;
        ++changed;
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(switched.pixels[i + size_t(k)], 0) << "pixel " << i / 3;
        darkBefore += plain.pixels[i] < 80 ? 1 : 0;
    }
    EXPECT_GT(changed, 100);
    EXPECT_GT(darkBefore, changed / 2);
    const size_t mid = (size_t(plain.height / 2) * size_t(plain.width) + size_t(plain.width / 2)) * 3;
    for (int32_t x = 0; x < plain.width / 4; ++x)
        EXPECT_EQ(switched.pixels[mid + size_t(x) * 3], plain.pixels[mid + size_t(x) * 3]);
}

TEST(ReadBackSteps, PaddingModeTwoTakesThePapersColourWithNoise)
{
    croppage::PageDesign d;
    d.dpi = 150;
    d.docW = 4.0;
    d.docH = 5.0;
    d.angle = -2.0;
    d.background = 30;
    d.cutCorner = true;
    const croppage::Page page = croppage::makePage(d);
    const Result black = cropPage(page, true, 1);
    const Result paper = cropPage(page, true, 2);
    ASSERT_EQ(black.code, 1);
    ASSERT_EQ(paper.code, 1);
    ASSERT_EQ(paper.pixels.size(), black.pixels.size());
    // Where mode 1 padded with the black fill, mode 2 pads with the bright
    // paper, in more than one shade; elsewhere the bytes agree.
    std::set<int> shades;
    int64_t pads = 0;
    for (size_t i = 0; i < black.pixels.size(); i += 3) {
        const bool pad = black.pixels[i] == 0 && black.pixels[i + 1] == 0 && black.pixels[i + 2] == 0;
        if (!pad) {
            ASSERT_EQ(paper.pixels[i], black.pixels[i]) << "pixel " << i / 3;
            continue;
        }
        ++pads;
        EXPECT_GT(paper.pixels[i], 180) << "pixel " << i / 3;
        shades.insert(paper.pixels[i]);
    }
    EXPECT_GT(pads, 100);
    EXPECT_GT(shades.size(), 5u);
    EXPECT_LE(shades.size(), 13u); // the paper's colour plus -6..6
}

// Padding mode 0 on a side whose backing was measured pads with the
// backing's level in all three channels, and reports it as the pad colour;
// mode 1 pads with the fill given.
TEST(ReadBackSteps, PaddingModeZeroTakesTheMeasuredBacking)
{
    croppage::PageDesign d;
    d.dpi = 150;
    d.docW = 4.0;
    d.docH = 5.0;
    d.angle = 2.5;
    d.background = 70;
    d.cutCorner = true;
    const croppage::Page page = croppage::makePage(d);
    const Result fill = cropPage(page, true, 1);
    const Result backing = cropPage(page, true, 0);
    ASSERT_EQ(fill.code, 1);
    ASSERT_EQ(backing.code, 1);
    ASSERT_TRUE(backing.measured);
    ASSERT_GT(backing.backingLevel, 40);
    ASSERT_LT(backing.backingLevel, 100);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(fill.pad[k], 0);
        EXPECT_EQ(backing.pad[k], backing.backingLevel);
    }
    ASSERT_EQ(backing.pixels.size(), fill.pixels.size());
    int64_t pads = 0;
    for (size_t i = 0; i < fill.pixels.size(); i += 3) {
        if (std::equal(fill.pixels.begin() + long(i), fill.pixels.begin() + long(i) + 3,
                       backing.pixels.begin() + long(i)))
            continue;
        ++pads;
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(fill.pixels[i + size_t(k)], 0) << "pixel " << i / 3;
            ASSERT_EQ(backing.pixels[i + size_t(k)], backing.backingLevel) << "pixel " << i / 3;
        }
    }
    EXPECT_GT(pads, 100);
}

// The initial pad colour by padding mode, measured backing and output depth.
TEST(ReadBackSteps, InitialPadColourTable)
{
    struct Case {
        int mode, measured, level;
        bool gray;
        uint8_t want[3];
    } const cases[] = {
        {0, 1, 37, false, {37, 37, 37}}, {0, 1, 37, true, {37, 37, 37}},      {0, 0, 37, false, {250, 17, 128}},
        {0, 0, 37, true, {99, 99, 99}},  {1, 1, 37, false, {250, 17, 128}},   {2, 1, 37, false, {250, 17, 128}},
        {1, 1, 37, true, {99, 99, 99}},  {0, 1, 300, false, {255, 255, 255}},
    };
    const uint8_t caller[3] = {250, 17, 128}; // gray: 0.299 250 + 0.587 17 + 0.114 128 + 0.5 = 99.8, so 99
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", measured " << c.measured << ", gray " << c.gray);
        for (int side : {0, 1}) {
            CDCBackgroundInfo bg;
            bg.nDoPadColor = c.mode;
            bg.nDoGetBackground[side] = c.measured;
            bg.backgroundVal[side] = c.level;
            bg.nDoGetBackground[1 - side] = 1 - c.measured; // the other side's record plays no part
            bg.backgroundVal[1 - side] = 200;
            uint8_t pad[3] = {1, 2, 3};
            initialPadColour(bg, side, caller, c.gray, pad);
            EXPECT_EQ(std::vector<uint8_t>(pad, pad + 3), std::vector<uint8_t>(c.want, c.want + 3));
        }
    }
}

// The builder's checks come in order, each with its code, and a failure
// marks the side failed; passing them leaves the mark alone.
TEST(ReadBackSteps, BuildChecksInOrderMarkTheSide)
{
    const std::vector<uint8_t> ir(64, 0);
    struct Case {
        const char *what;
        bool noOutput, noColumns, emptyWindow, noLineLength, irWithoutLength, irOnSide, irInStrip;
        int code;
    } const cases[] = {
        {"fine", false, false, false, false, false, false, false, 1},
        {"fine, infrared on both", false, false, false, false, false, true, true, 1},
        {"no output first", true, true, true, true, true, false, true, -102},
        {"no columns", false, true, true, true, true, false, true, -2},
        {"empty window", false, false, true, true, true, false, true, -7},
        {"no line length", false, false, false, true, true, false, true, -2},
        {"infrared plane without length", false, false, false, false, true, true, true, -2},
        {"infrared on a side without it", false, false, false, false, false, false, true, -2},
        {"no infrared on a side with it", false, false, false, false, false, true, false, -2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (int side : {0, 1}) {
            CDCInfo info;
            info.IsNoOutput = c.noOutput ? 1 : 0;
            SourceView src;
            src.width = c.noColumns ? 0 : 8;
            src.height = 8;
            if (c.irInStrip) {
                src.ir = ir.data();
                src.irBytesPerLine = c.irWithoutLength ? 0 : 8;
            }
            Geometry g;
            g.endX = g.width = c.emptyWindow ? 0 : 6;
            g.endY = g.height = 5;
            EXPECT_EQ(checkOutputBuild(info, side, src, g, c.irOnSide, c.noLineLength ? 0 : 18), c.code);
            EXPECT_EQ(info.nSideFailed[side], c.code == 1 ? 0 : 1);
            EXPECT_EQ(info.nSideFailed[1 - side], 0);
        }
    }
}

// A rendered output clears the side's failed mark (its next strip goes on
// from it); a read-back that fails the builder's checks sets it.
TEST(ReadBackSteps, RenderedOutputClearsTheFailedMark)
{
    croppage::PageDesign d;
    d.dpi = 150;
    d.docW = 4.0;
    d.docH = 5.0;
    d.angle = 1.0;
    const croppage::Page page = croppage::makePage(d);
    const std::vector<uint8_t> ir(size_t(page.width) * size_t(page.height), 0);
    for (bool withIr : {false, true}) {
        SCOPED_TRACE(withIr ? "infrared the strip did not have" : "plain");
        cdcResetCDC();
        SourceView src = croptest::sourceOf(page);
        StripParams p;
        p.xres = p.yres = 150;
        p.pageMode = true;
        StripResult r;
        ASSERT_EQ(LVCropDeskewCont(src, p, &r), 1);
        selectedRecords().info.nSideFailed[0] = 1;
        if (withIr) {
            src.ir = ir.data();
            src.irBytesPerLine = page.width;
        }
        uint8_t *buffer = nullptr;
        ReadTarget target = croptest::rgbTarget(&buffer);
        EXPECT_EQ(LVReadCDCImage(0, src, &target), withIr ? -2 : 1);
        EXPECT_EQ(selectedRecords().info.nSideFailed[0], withIr ? 1 : 0);
        FreeMemory(buffer);
    }
    cdcResetCDC();
}

// Dust columns are read from their substitutes only when the strip fills
// bad pixels, and not for an upright document (below half a degree) whose
// height is the strip's within half an inch; the margin kept around the
// document is not part of its height.
TEST(ReadBackSteps, DustColumnsAreSubstitutedOnlyWhenFilledAndTurned)
{
    struct Case {
        int fill;
        double angle;
        int32_t windowHeight; // strip of 400 lines at 100 dpi
        double margin;
        int lastSide;
        bool substituted;
    } const cases[] = {
        {0, 2.0, 300, 0, 0, false}, {1, 2.0, 300, 0, 0, true},    {1, 0.3, 400, 0, 0, false},
        {1, 0.3, 351, 0, 0, false}, {1, 0.3, 350, 0, 0, true},    {1, -0.3, 449, 0, 0, false},
        {1, -0.6, 400, 0, 0, true}, {1, 0.3, 420, 0.1, 0, false}, {1, 0.3, 370, 0.1, 0, true},
        {1, 2.0, 300, 0, 1, false},
    };
    const std::vector<int32_t> columns = {0, 0, 2, 3};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "fill " << c.fill << ", angle " << c.angle << ", window " << c.windowHeight
                                        << ", margin " << c.margin << ", last side " << c.lastSide);
        SourceView src;
        src.width = 4;
        src.height = 400;
        CDCBackgroundInfo bg;
        CDCInputInfo in;
        in.nYResolution = 100;
        in.nIsRearSide = c.lastSide;
        CDCInfo info;
        info.DoFillBadPixels = c.fill;
        info.dAngleLast[0] = c.angle;
        info.dStripValue[0] = c.margin;
        Geometry g;
        g.endX = 4;
        g.endY = c.windowHeight;
        OutputTarget out;
        out.columns = columns.data();
        OutputSteps steps;
        chooseOutputSteps(bg, in, info, 0, src, g, 100, 0, &out, &steps);
        EXPECT_EQ(out.columns != nullptr, c.substituted);
    }
}

// A strip with an infrared plane: the mask asked for by the cut-corner
// search marks as backing-like what is bright in the infrared image on a
// dark backing, though the visible value is far from the backing's.
TEST(ReadBackSteps, MaskTakesTheStripsInfraredPlane)
{
    const int32_t w = 6, h = 2;
    const std::vector<uint8_t> gray(size_t(w * h), 200);
    const std::vector<uint8_t> ir = {0, 176, 175, 255, 10, 180, 176, 0, 0, 0, 200, 0};
    SourceView src;
    src.strip = gray.data();
    src.width = w;
    src.height = h;
    src.bytesPerLine = w;
    src.ir = ir.data();
    src.irBytesPerLine = w;
    CDCBackgroundInfo bg;
    bg.nDoGetBackground[0] = 1;
    bg.backgroundVal[0] = 30;
    bg.backgroundLumDiff[0] = 10;
    CDCInputInfo in;
    CDCInfo info;
    info.doDetectDocCutCorners = 1;
    Geometry g;
    g.endX = w;
    g.endY = h;
    std::vector<uint8_t> pixels(size_t(w * h));
    OutputTarget out;
    out.pixels = pixels.data();
    out.bytesPerLine = w;
    OutputSteps steps;
    chooseOutputSteps(bg, in, info, 0, src, g, 100, 0, &out, &steps);
    ASSERT_NE(out.mask, nullptr);
    renderWindow(src, g, out);
    EXPECT_EQ(steps.mask, (std::vector<uint8_t>{255, 1, 255, 1, 255, 1, 1, 255, 255, 255, 1, 255}));
    // Without the plane every pixel is document.
    src.ir = nullptr;
    OutputTarget plain = out;
    plain.irRows = nullptr;
    plain.mask = nullptr;
    OutputSteps noIr;
    chooseOutputSteps(bg, in, info, 0, src, g, 100, 0, &plain, &noIr);
    renderWindow(src, g, plain);
    EXPECT_EQ(noIr.mask, std::vector<uint8_t>(size_t(w * h), 255));
}

} // namespace
