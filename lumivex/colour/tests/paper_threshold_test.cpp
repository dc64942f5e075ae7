// The module's vocabulary (channel order, position tables, LCC), the
// histogram smoothing and peak analysis, and the paper threshold that the
// crop/deskew engine reads.
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "colour/bgp_common.h"
#include "colour/colour_detection.h"
#include "colour/histogram_peaks.h"

namespace {

// The first argument is the channel count, the second the sequence code. Three channels fill all
// four entries, while one channel writes only the first.
TEST(ChannelOrder, TableAndRefusals)
{
    std::array<int32_t, 4> order{9, 9, 9, 9};
    ASSERT_EQ(bgpGetRGBChannelSequence(3, 4, order.data()), 1);
    EXPECT_EQ(order, (std::array<int32_t, 4>{2, 1, 0, 3}));
    ASSERT_EQ(bgpGetRGBChannelSequence(4, 5, order.data()), 1);
    EXPECT_EQ(order, (std::array<int32_t, 4>{1, 2, 3, 0}));
    // Put back to 9 so that entries the one-channel call leaves alone can be told from those of
    // the call before.
    order = {9, 9, 9, 9};
    ASSERT_EQ(bgpGetRGBChannelSequence(1, 4, order.data()), 1);
    EXPECT_EQ(order, (std::array<int32_t, 4>{0, 9, 9, 9}));
    EXPECT_EQ(bgpGetRGBChannelSequence(2, 0, order.data()), -2);
    EXPECT_EQ(bgpGetRGBChannelSequence(3, 6, order.data()), -2);
}

// Each entry maps a position at resolution rt to one at rs, held within the m source positions.
// Going from 150 to 300 doubles the index. Going from 300 to 150 halves it with halves rounded up,
// so 1 gives 1 and 3 gives 2, and the last entry, 4.5, would be 5 but stops at m - 1 = 4.
TEST(PositionTables, DownUpIdentityAndGuards)
{
    struct Case {
        long rt, rs, n, m;
        std::vector<int32_t> expected;
    };
    const std::array<Case, 3> table = {{
        {150, 300, 10, 20, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18}},
        {300, 150, 10, 5, {0, 1, 1, 2, 2, 3, 3, 4, 4, 4}},
        {200, 200, 6, 6, {0, 1, 2, 3, 4, 5}},
    }};
    for (const auto &c : table) {
        // Eight guard entries lie on each side of the n positions; -7 is no valid position, so an
        // entry left unwritten shows.
        std::vector<int32_t> t(c.n + 16, -7);
        ASSERT_EQ(bgpGetPosition(t.data(), c.rt, c.rs, c.n, c.m, 8, 12), 1);
        EXPECT_EQ(std::vector<int32_t>(t.begin() + 8, t.begin() + 8 + c.n), c.expected);
        // The guards repeat the first and last position, so reading up to eight entries past
        // either end still gives a valid source index.
        for (int g = 0; g < 8; ++g) {
            EXPECT_EQ(t[g], c.expected.front());
            EXPECT_EQ(t[8 + c.n + g], c.expected.back());
        }
    }
    std::vector<int32_t> t(32);
    EXPECT_EQ(bgpGetPosition(t.data(), 0, 300, 10, 20, 8, 12), -2);
    EXPECT_EQ(bgpGetPosition(nullptr, 150, 300, 10, 20, 8, 12), -2);
}

TEST(LccSpace, WorkedValuesAndRoundTrip)
{
    struct Case {
        std::array<uint8_t, 3> rgb, lcc;
    };
    // The values fit lightness (R + G + B) / 3, then (R - B) / 2 + 128, then (2 G - R - B) / 4 +
    // 128, rounded down. Red gives 85, 127 + 128 = 255 and -64 + 128 = 64. For {0, 0, 1} both
    // differences are small negatives that round to -1, hence 127.
    for (const Case c : {Case{{255, 255, 255}, {255, 128, 128}}, Case{{255, 0, 0}, {85, 255, 64}},
                         Case{{0, 0, 255}, {85, 0, 64}}, Case{{0, 0, 1}, {0, 127, 127}}}) {
        std::array<uint8_t, 3> out{};
        RGBToLCC(c.rgb.data(), out.data());
        EXPECT_EQ(out, c.lcc);
    }
    // Gray levels come back exactly.
    for (int v = 0; v < 256; v += 17) {
        // Steps of 17 reach both ends, as 15 * 17 = 255. Only grays are held to an exact return,
        // since rounding loses part of a colour: {0, 0, 1} has lightness 0.
        const std::array<int32_t, 3> rgb{v, v, v};
        std::array<int32_t, 3> lcc{}, back{};
        RGBToLCC_32s(rgb.data(), lcc.data());
        LCCToRGB_32s(lcc.data(), back.data());
        EXPECT_EQ(back, rgb);
    }
}

/* A 256-bin histogram with margins of 32 bins. */
struct Histogram {
    // 32 + 256 + 32 entries, so code given bins() may index a little below 0 or above 255 and stay
    // in the block. bins() works from its own object, so a copied Histogram points into its own
    // block.
    std::array<int32_t, 320> block{};
    int32_t *bins() { return block.data() + 32; }
};

TEST(GaussianSmoothing, KernelRowsFromAnImpulse)
{
    struct Case {
        long kernel;
        std::vector<int32_t> row;
    };
    // The rows fit 16384 times a normal density whose deviation is half the kernel. Kernel 2 has
    // deviation 1: 16384 / 2.5066 = 6536 at the centre and 6536 * 0.6065 = 3964 one bin away. A
    // lone bin of 16384 therefore shows the weights directly.
    const std::array<Case, 4> table = {{
        {1, {13073, 1769}},
        {2, {6536, 3964, 885}},
        {4, {3268, 2884, 1982, 1061, 442, 144, 36}},
        {8, {1634, 1584, 1442, 1233, 991, 748, 531, 353, 221}},
    }};
    for (const auto &c : table) {
        Histogram in, out;
        in.bins()[128] = 16384;
        ASSERT_EQ(bgpGaussianBlur(in.bins(), out.bins(), 256, 8, c.kernel, 1, 0), 1);
        for (size_t j = 0; j < c.row.size(); ++j) {
            EXPECT_EQ(out.bins()[128 + j], c.row[j]) << "kernel " << c.kernel << " j " << j;
            EXPECT_EQ(out.bins()[128 - j], c.row[j]);
        }
    }
}

TEST(GaussianSmoothing, CopyFloorAndRefusals)
{
    Histogram in, out;
    for (int i = 0; i < 256; ++i)
        in.bins()[i] = i % 20;
    ASSERT_EQ(bgpGaussianBlur(in.bins(), out.bins(), 256, 8, 0, 1, 0), 1);
    // Kernel 0 copies. The whole blocks are compared, margins included.
    EXPECT_EQ(in.block, out.block);
    // With a floor of 10, bins holding 10 or less must come through unsmoothed. The input cycles
    // through 0 to 19, so it has bins on both sides; nothing is asked here of those above.
    ASSERT_EQ(bgpGaussianBlur(in.bins(), out.bins(), 256, 8, 3, 0, 10), 1);
    for (int i = 0; i < 256; ++i) {
        if (in.bins()[i] <= 10) {
            EXPECT_EQ(out.bins()[i], in.bins()[i]) << i;
        }
    }
    EXPECT_EQ(bgpGaussianBlur(in.bins(), out.bins(), 256, 8, 9, 1, 0), -2);
    // Kernel 4 passes above with 8 as the fourth argument and is refused with 4: its row reaches
    // six bins from the centre.
    EXPECT_EQ(bgpGaussianBlur(in.bins(), out.bins(), 256, 4, 4, 1, 0), -2);
    // In place equals into another histogram.
    Histogram again = in;
    // The copy is made before either call, so both smooth the same input. In place, the result
    // must not depend on bins already overwritten.
    ASSERT_EQ(bgpGaussianBlur(in.bins(), out.bins(), 256, 8, 5, 1, 0), 1);
    ASSERT_EQ(bgpGaussianBlur(again.bins(), again.bins(), 256, 8, 5, 1, 0), 1);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(again.bins()[i], out.bins()[i]);
}

// Every output starts at 77, so a test can tell an output that was not written from one set to 0.
// Use a new object for each run to keep that true.
struct Peaks {
    int32_t first = 77, last = 77, found = 77, count = 77, linked = 77, position = 77, left = 77, right = 77;
    int run(const std::vector<int32_t> &h, int32_t a, int32_t b, int32_t c, long targeted = 0, long t = 0)
    {
        return bgpGetCOIInfo(h.data(), static_cast<long>(h.size()), {a, b, c, 15}, targeted, t, 1,
                             {&first, &last, &found, &count, &linked, &position, &left, &right, {}});
    }
};

TEST(PeakAnalysis, EmptyHistogramHasNoEvents)
{
    Peaks p;
    ASSERT_EQ(p.run(std::vector<int32_t>(256, 0), 15, 1, 0), 1);
    // Without events, first and last lie just outside the histogram, at -1 and 256, and the call
    // still succeeds.
    EXPECT_EQ(p.first, -1);
    EXPECT_EQ(p.last, 256);
    EXPECT_EQ(p.count, 77); // not written
}

TEST(PeakAnalysis, TriangleSpansAndRecordedPosition)
{
    std::vector<int32_t> h(256, 0);
    const std::array<int32_t, 7> tri = {0, 10, 20, 30, 20, 10, 0};
    for (int i = 0; i < 7; ++i)
        h[100 + i] = tri[i];
    Peaks p;
    ASSERT_EQ(p.run(h, 15, 1, 0), 1);
    EXPECT_EQ(p.found, 1);
    EXPECT_EQ(p.count, 1);
    // The top is bin 103, but the position recorded is 104, the first bin where the level falls.
    // Counted from there, left 6 reaches back to 98 and right 2 reaches 106, where the triangle is
    // at 0 again.
    EXPECT_EQ(p.position, 104);
    EXPECT_EQ(p.left, 6);
    EXPECT_EQ(p.right, 2);
    EXPECT_EQ(p.first, 104);
    // Targeted outside every peak's span: found 0, everything 0.
    Peaks q;
    // Target 30 is far from the span around 104. The call still returns 1, and the outputs are set
    // to 0 rather than left at 77.
    ASSERT_EQ(q.run(h, 15, 1, 0, 1, 30), 1);
    EXPECT_EQ(q.found, 0);
    EXPECT_EQ(q.position, 0);
    EXPECT_EQ(q.left, 0);
}

TEST(PeakAnalysis, RisingEndAndMergedPeaks)
{
    // Climbs from 5 at bin 240 to 80 at bin 255 and never falls, so the event has to be recorded
    // at the last bin itself.
    std::vector<int32_t> rising(256, 0);
    for (int i = 240; i < 256; ++i)
        rising[i] = (i - 239) * 5;
    Peaks p;
    ASSERT_EQ(p.run(rising, 15, 1, 0), 1);
    EXPECT_EQ(p.last, 255);
    // Two peaks whose dip stays below the base level: no valley is found
    // between them, so they merge into one.
    std::vector<int32_t> two(256, 0);
    two[51] = 30;
    two[52] = 10;
    two[53] = 40;
    Peaks m;
    // b is 15 here and 1 in the other runs; that is what puts the dip of 10 below the level.
    ASSERT_EQ(m.run(two, 15, 15, 0), 1);
    EXPECT_EQ(m.count, 1);
}

/* A gray page of width x height pixels at 300 dpi, filled by a painter. */
template <typename Paint>
std::vector<uint8_t> grayPage(long width, long height, Paint paint)
{
    // Rows have no padding. The noise adds -2 to 2, so a painter must stay within 2 to 253 or the
    // byte wraps. The fixed seed gives the same page on every run.
    std::vector<uint8_t> page(static_cast<size_t>(width) * height);
    std::mt19937 rng(3);
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x)
            page[y * width + x] = static_cast<uint8_t>(paint(x, y) + static_cast<int>(rng() % 5) - 2);
    return page;
}

TEST(PaperThreshold, PagesAndTheirThresholds)
{
    const long w = 900, h = 1200; // 3 x 4 inches at 300 dpi
    struct Case {
        const char *what;
        std::vector<uint8_t> page;
        long floorFlag;
        int32_t floorValue;
        int32_t found, low, high; // threshold within [low, high]
    };
    // The ranges sit under the level whose foot should win. In the first gray area case the lower
    // half is 60 % gray, 30 % of the page, and 50 + 30 = 80 % is short of 89, so the peak at 120
    // is examined. In the second it is 90 % gray, 45 % of the page, and 50 + 45 = 95 % passes 89.
    // In the last, no pixel exceeds 202, under the floor of 250.
    const std::vector<Case> table = {
        {"plain paper at 200", grayPage(w, h, [](long, long) { return 200; }), 0, 0, 1, 180, 199},
        {"paper 220 with 30 % text", grayPage(w, h, [](long x, long) { return x % 10 < 3 ? 25 : 220; }), 0, 0, 1, 195,
         219},
        // Paper (50 %) then a gray area (30 %): the second peak's darker foot wins.
        {"paper and a large gray area",
         grayPage(w, h, [](long x, long y) { return y < h / 2 ? 220 : (x % 10 < 4 ? 25 : 120); }), 0, 0, 1, 95, 119},
        // Paper (50 %) then a gray area of 45 %: more than 89 % taken, so the
        // gray area is not examined and the paper's foot stays.
        {"paper and a larger gray area",
         grayPage(w, h, [](long x, long y) { return y < h / 2 ? 220 : (x % 10 < 1 ? 25 : 120); }), 0, 0, 1, 195, 219},
        {"everything at or below the floor", grayPage(w, h, [](long, long) { return 200; }), 1, 250, 0, 127, 127},
    };
    for (const auto &c : table) {
        int32_t found = -1, threshold = -1;
        // The result is 1 even when no paper is found; found tells the two apart, and the
        // threshold is then 127.
        ASSERT_EQ(LVBGPAutoThreshold(lv::ImageView{c.page.data(), w, h, w, 8, 0, 300, 300}, c.floorFlag, c.floorValue,
                                     &found, &threshold),
                  1)
            << c.what;
        EXPECT_EQ(found, c.found) << c.what;
        EXPECT_GE(threshold, c.low) << c.what;
        EXPECT_LE(threshold, c.high) << c.what;
    }
}

TEST(PaperThreshold, ColourLightnessFollowsTheChannelOrder)
{
    const long w = 400, h = 400;
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3), bgr(rgb.size());
    for (long p = 0; p < w * h; ++p) {
        const bool ink = (p % w) % 8 < 2;
        const uint8_t r = ink ? 20 : 240, g = ink ? 30 : 200, b = ink ? 90 : 150;
        // The same pixels in both byte orders, passed below as sequence 1 and 3, so the thresholds
        // must agree.
        rgb[p * 3] = r, rgb[p * 3 + 1] = g, rgb[p * 3 + 2] = b;
        bgr[p * 3] = b, bgr[p * 3 + 1] = g, bgr[p * 3 + 2] = r;
    }
    int32_t f1 = 0, t1 = 0, f2 = 0, t2 = 0;
    ASSERT_EQ(LVBGPAutoThreshold(lv::ImageView{rgb.data(), w, h, w * 3, 24, 1, 200, 200}, 0, 0, &f1, &t1), 1);
    ASSERT_EQ(LVBGPAutoThreshold(lv::ImageView{bgr.data(), w, h, w * 3, 24, 3, 200, 200}, 0, 0, &f2, &t2), 1);
    EXPECT_EQ(f1, 1);
    EXPECT_EQ(t1, t2);
    // (240 + 400 + 150) >> 2 = 197: the paper's foot lies below it.
    EXPECT_LT(t1, 197);
    // Ink has lightness (20 + 60 + 90) >> 2 = 42, so a threshold from 151 to 196 parts it from the
    // paper with room to spare.
    EXPECT_GT(t1, 150);
}

TEST(PaperThreshold, RefusalsAndSmallPages)
{
    std::vector<uint8_t> page(300 * 300, 200);
    struct Case {
        const char *what;
        const uint8_t *image;
        long bits, channels, sequence, width, height, bpl, xres, yres, floorFlag;
        int32_t floorValue;
        int expected;
    };
    // The sizes keep each row to one broken rule: two channels at width 150 and three at width 100
    // both fill the 300-byte stride exactly. A page of 270 / 300 = 0.9 inch gets the positive code
    // 2, not a negative one.
    const std::array<Case, 8> table = {{
        {"no image", nullptr, 8, 1, 0, 300, 300, 300, 300, 300, 0, 0, -2},
        {"16 bits", page.data(), 16, 1, 0, 300, 300, 300, 300, 300, 0, 0, -4},
        {"2 channels", page.data(), 8, 2, 0, 150, 300, 300, 300, 300, 0, 0, -4},
        {"40 dpi", page.data(), 8, 1, 0, 300, 300, 300, 40, 300, 0, 0, -4},
        {"short stride", page.data(), 8, 1, 0, 300, 300, 299, 300, 300, 0, 0, -2},
        {"floor 256", page.data(), 8, 1, 0, 300, 300, 300, 300, 300, 1, 256, -2},
        {"0.9 inch wide", page.data(), 8, 1, 0, 270, 300, 300, 300, 300, 0, 0, 2},
        {"sequence 6", page.data(), 8, 3, 6, 100, 300, 300, 300, 300, 0, 0, -4},
    }};
    for (const auto &c : table) {
        int32_t found = 55, threshold = 66;
        // The view carries only bits times channels, so the 16-bit row and the two-channel row
        // both arrive as 16.
        EXPECT_EQ(LVBGPAutoThreshold(lv::ImageView{c.image, c.width, c.height, c.bpl, int32_t(c.bits * c.channels),
                                                   int32_t(c.sequence), int32_t(c.xres), int32_t(c.yres)},
                                     c.floorFlag, c.floorValue, &found, &threshold),
                  c.expected)
            << c.what;
        // Neither a refusal nor code 2 writes the outputs, unlike a page without paper, which sets
        // both.
        EXPECT_EQ(found, 55) << c.what;
        EXPECT_EQ(threshold, 66) << c.what;
    }
}

} // namespace
