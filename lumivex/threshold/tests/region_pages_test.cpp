// Synthetic pages through DoScanEye in bilevel mode 10 (the region
// threshold), beyond the pages both modes share (pages_test.cpp): pages with
// more regions than the tables hold, text on coloured paper, photo shapes,
// the record as it comes back and the refusals. A page of each kind of
// levelling on two threads at once is in threads_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "frame/settings.h"
#include "lumivex/lvcodes.h"
#include "lumivex/nidata.h"
#include "synthetic_pages.h"
#include "threshold/dynamic_threshold.h"

using namespace synthetic;

namespace {

constexpr uint8_t kRegionMode = 10;

NIDATA colourRecord(uint32_t w, uint32_t h, uint16_t dpi, int bytesPerPixel)
{
    NIDATA ni{};
    ni.InImage.ScanMode = bytesPerPixel == 3 ? 4 : 8;
    ni.InImage.BitsPerPixel = static_cast<uint8_t>(8 * bytesPerPixel);
    ni.InImage.SamplePerPixel = 3;
    ni.InImage.Pixel = w;
    ni.InImage.Line = h;
    ni.InImage.BytesPerLine = w * bytesPerPixel;
    ni.InImage.XRes = ni.InImage.YRes = dpi;
    ni.OutImage.OutMode = 1;
    ni.OutImage.BW.Mode = kRegionMode;
    ni.OutImage.BW.DyThreshold = 20;
    ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>((w + 7) / 8);
    return ni;
}

} // namespace

TEST(RegionThresholdPages, DashesBeyondTheRegionTables)
{
    // Every dash is a region: the page is levelled as flat regions.
    const GrayPage page = dashes(600, 400);
    const Result r = threshold(page, 150, 20, kRegionMode);
    ASSERT_EQ(r.result, 0);
    uint64_t marks = 0, dark = 0, gaps = 0, light = 0;
    for (uint32_t y = 20; y + 20 < 400; ++y)
        for (uint32_t x = 20; x + 20 < 600; ++x) {
            if (page.ink[y * 600 + x]) {
                ++marks;
                dark += r.black(x, y);
            } else if (x % 8 == 7 && y % 4 == 3) { // between the dashes
                ++gaps;
                light += !r.black(x, y);
            }
        }
    EXPECT_GE(static_cast<double>(dark) / marks, 0.97);
    EXPECT_GE(static_cast<double>(light) / gaps, 0.99);
}

TEST(RegionThresholdPages, TextOnColouredBackgrounds)
{
    // Dark text over white, yellow and light blue areas of a colour page,
    // in 24-bit and in 32-bit pixels (first byte skipped).
    const uint32_t w = 1000, h = 760;
    GrayPage ink(w, h, 0);
    ink.text(3, 21, 1, 17);
    const uint8_t colours[3][3] = {{236, 236, 230}, {250, 228, 120}, {150, 208, 236}};
    for (const int bytes : {3, 4}) {
        std::mt19937 rng(bytes);
        std::vector<uint8_t> page(static_cast<size_t>(w) * h * bytes, 0);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const int area = y < h / 3 ? 0 : x < w / 2 ? 1 : 2;
                uint8_t *p = &page[(static_cast<size_t>(y) * w + x) * bytes + (bytes == 4 ? 1 : 0)];
                for (int c = 0; c < 3; ++c) {
                    const int v = ink.ink[y * w + x] ? 30 + 5 * c : colours[area][c];
                    p[c] = static_cast<uint8_t>(std::clamp(v + static_cast<int>(rng() % 9) - 4, 0, 255));
                }
            }
        NIDATA ni = colourRecord(w, h, 300, bytes);
        if (bytes == 4)
            ni.InImage.ScanMode = 0x10;
        std::vector<uint8_t> bits(static_cast<size_t>(ni.OutImage.BW.BytesPerLine) * h, 0x5A);
        long status = 0;
        ASSERT_EQ(DoScanEye(bits.data(), page.data(), &ni, h, &status, 0), 0) << bytes;
        Result r;
        r.ni = ni;
        r.bits = bits;
        const Agreement a = judge(ink, r, 5);
        EXPECT_GE(a.ink(), 0.97) << bytes << " bytes a pixel";
        EXPECT_GE(a.paper(), 0.99) << bytes << " bytes a pixel";
    }
}

TEST(RegionThresholdPages, PhotoShapesOnAGradient)
{
    // Dark discs and a bar on a smooth light gradient: shapes black, the
    // gradient white. A flat dark area is levelled at the top of its
    // half-scale histogram (block minima), so the noise that rises above
    // it comes out as light dots: the shapes are judged at 90 %.
    const uint32_t w = 900, h = 700;
    GrayPage page(w, h, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const int dx1 = int(x) - 250, dy1 = int(y) - 300, dx2 = int(x) - 650, dy2 = int(y) - 420;
            const bool shape = dx1 * dx1 + dy1 * dy1 < 90 * 90 || dx2 * dx2 + dy2 * dy2 < 60 * 60 ||
                               (y > 560 && y < 600 && x > 100 && x < 800);
            page.pixels[y * w + x] = static_cast<uint8_t>(shape ? 45 + 20 * y / h : 190 + 50 * x / w);
            page.ink[y * w + x] = shape;
        }
    page.noise(3, 5);
    const Result r = threshold(page, 300, 20, kRegionMode);
    ASSERT_EQ(r.result, 0);
    const Agreement a = judge(page, r, 3);
    EXPECT_GE(a.ink(), 0.90);
    EXPECT_GE(a.paper(), 0.995);
}

TEST(RegionThresholdPages, RecordComesBackAndRefusals)
{
    GrayPage page(1001, 80, 230);
    page.text(2, 14, 40, 3);
    page.noise(6, 8);
    Result base = threshold(page, 300, 20, kRegionMode);
    NIDATA ni = base.ni;
    ni.OutImage.BW.BytesPerLine = 0;
    ni.InImage.BackgroundColor = 77;
    const NIDATA before = ni;
    std::vector<uint8_t> bits(126 * 80, 0);
    long status = 1234;
    ASSERT_EQ(DoScanEye(bits.data(), page.pixels.data(), &ni, 80, &status, 0), 0);
    EXPECT_EQ(status, 1234) << "the status is written on failure only";
    // Rows hold the whole page: its last column too.
    EXPECT_EQ(+ni.OutImage.BW.BytesPerLine, 126);
    EXPECT_EQ(+ni.OutImage.ImageWidth, 1001u);
    EXPECT_EQ(+ni.OutImage.ImageHeight, 80u);
    EXPECT_EQ(ni.InImage.Pixel, before.InImage.Pixel);
    EXPECT_EQ(ni.InImage.Line, before.InImage.Line);
    EXPECT_EQ(ni.InImage.BackgroundColor, 77) << "restored after a full run";
    EXPECT_EQ(+ni.OutImage.BW.DyThreshold, 20);

    // A contrast step of 0 takes the product setting.
    uint64_t item = 0;
    GetProductSetting(nullptr, nullptr, 40, &item);
    const Result fromSetting = threshold(page, 300, 0, kRegionMode);
    const Result given = threshold(page, 300, static_cast<uint8_t>(item), kRegionMode);
    ASSERT_EQ(fromSetting.result, 0);
    EXPECT_EQ(fromSetting.bits, given.bits);
    EXPECT_EQ(+fromSetting.ni.OutImage.BW.DyThreshold, 0) << "the record keeps its 0";

    // Output mode without bit 0: nothing written, the width is the page's.
    NIDATA gray = base.ni;
    gray.OutImage.OutMode = 2;
    std::vector<uint8_t> untouched(126 * 80, 0x33);
    ASSERT_EQ(DoScanEye(untouched.data(), page.pixels.data(), &gray, 80, &status, 0), 0);
    EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](uint8_t b) { return b == 0x33; }));
    EXPECT_EQ(+gray.OutImage.ImageWidth, 1001u);

    // Too small for the window of its resolution: refused, record unchanged.
    struct Small {
        uint32_t w, h;
        uint16_t dpi;
    };
    for (const Small s : {Small{7, 100, 150}, Small{100, 7, 150}, Small{19, 400, 600}, Small{15, 15, 300}}) {
        GrayPage tiny(s.w, s.h, 200);
        NIDATA t = threshold(tiny, s.dpi, 20, kRegionMode).ni;
        t.OutImage.ImageWidth = t.OutImage.ImageHeight = 0;
        const NIDATA kept = t;
        std::vector<uint8_t> out(static_cast<size_t>(t.OutImage.BW.BytesPerLine) * s.h + 1, 0x11);
        status = 0;
        EXPECT_EQ(DoScanEye(out.data(), tiny.pixels.data(), &t, s.h, &status, 0), ERR_FAIL) << s.w << "x" << s.h;
        EXPECT_EQ(status, SS_ILLEGALDATA);
        EXPECT_EQ(std::memcmp(&t, &kept, sizeof t), 0);
    }
    EXPECT_EQ(threshold(GrayPage(7, 100, 200), 150, 20, kRegionMode).result, ERR_FAIL);
    EXPECT_EQ(threshold(GrayPage(8, 8, 200), 150, 20, kRegionMode).result, 0);

    // Sixteen bits a pixel: refused by the paper statistics, no status.
    NIDATA deep = base.ni;
    deep.InImage.BitsPerPixel = 16;
    status = 5;
    EXPECT_EQ(DoScanEye(bits.data(), page.pixels.data(), &deep, 80, &status, 0), ERR_NOTSUPPORT);
    EXPECT_EQ(status, 5);
    EXPECT_EQ(deep.InImage.Pixel, 1001u);
    EXPECT_EQ(deep.InImage.Line, 80u);
}
