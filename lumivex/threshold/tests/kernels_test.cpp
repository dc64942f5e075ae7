// Table tests of the leaf pieces: the two-class threshold, the edge class,
// the band threshold, the gamma table and the peak-and-valley walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "threshold/engine.h"
#include "primitives/processor_kernels.h"
#include "threshold/gamma.h"
#include "threshold/kernels.h"
#include "threshold/peak_valley.h"

using namespace lv::threshold;

namespace {

// A 10 x 10 gray plane with the block's first pixel at (4, 4), the 36
// samples of rows 2..7, columns 2..7 given in order, and a 3 x 3 reduced
// page whose centre and four neighbours average to seed.
struct Neighbourhood {
    std::array<uint8_t, 100> gray{};
    std::array<uint8_t, 9> thumb{};
    Neighbourhood(const std::vector<uint8_t> &samples, int seed)
    {
        gray.fill(255);
        for (int i = 0; i < 36; ++i)
            gray[(2 + i / 6) * 10 + 2 + i % 6] = samples[i];
        thumb.fill(static_cast<uint8_t>(seed));
    }
    int run(uint8_t slots[5]) { return RegionThreshold6x6(gray.data() + 44, 10, thumb.data() + 4, 3, slots); }
};

std::vector<uint8_t> split(int darkCount, uint8_t dark, uint8_t light)
{
    std::vector<uint8_t> v(36, light);
    for (int i = 0; i < darkCount; ++i)
        v[i] = dark;
    return v;
}

// The record of a gamma conversion's source: gray, colour, or four-byte
// pixels whose colour starts at byte `first`; the gray taken by `filter`.
NIDATA gammaRecord(uint32_t width, uint32_t height, uint32_t stride, int bytes, int first, int filter)
{
    NIDATA ni{};
    ni.InImage.Pixel = width;
    ni.InImage.Line = height;
    ni.InImage.BytesPerLine = stride;
    ni.InImage.BitsPerPixel = static_cast<uint8_t>(8 * bytes);
    ni.InImage.ScanMode = bytes == 1 ? 2 : first == 1 ? 0x10 : 4;
    ni.OutImage.BW.ColorFilter = static_cast<uint8_t>(filter);
    return ni;
}

} // namespace

TEST(RegionThreshold, TwoClassCases)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> samples;
        int seed;
        int result;
        int threshold; // all five slots on success
    };
    std::vector<uint8_t> moving(36);
    // Dark samples 20 and a light class spread so that each midpoint moves.
    for (int i = 0; i < 36; ++i)
        moving[i] = i < 6 ? 20 : static_cast<uint8_t>(60 + 5 * (i - 6));
    const Case cases[] = {
        {"one level", std::vector<uint8_t>(36, 120), 120, 0, 0},
        {"all lighter than the seed", std::vector<uint8_t>(36, 200), 120, 0, 0},
        {"dark class of mean 0", split(10, 0, 250), 120, 0, 0},
        {"18 of 40 and 18 of 200, seed 120", split(18, 40, 200), 120, 1, 120},
        {"means exactly 6 apart", split(18, 100, 106), 103, 1, 103},
        {"means 5 apart", split(18, 100, 105), 102, 0, 0},
    };
    for (const Case &c : cases) {
        Neighbourhood n(c.samples, c.seed);
        uint8_t slots[5] = {7, 7, 7, 7, 7};
        EXPECT_EQ(n.run(slots), c.result) << c.what;
        if (c.result == 1) {
            for (uint8_t s : slots)
                EXPECT_EQ(s, c.threshold) << c.what;
        }
    }
    // Midpoints that keep moving: the third one is taken.
    Neighbourhood n(moving, 30);
    uint8_t slots[5] = {};
    ASSERT_EQ(n.run(slots), 1);
    // By hand: pass 1 (T=30) dark 20 x 6 -> 20, light 60..205 -> 132, mid
    // 76; pass 2 (T=76) dark adds 60..75 -> 39, light 80..205 -> 142, mid
    // 90; pass 3 (T=90) dark adds 80..90 -> 49, light 95..205 -> 150, mid 99.
    EXPECT_EQ(slots[3], 99);
    EXPECT_EQ(slots[0], 99);
}

TEST(EdgeRatioClass, Ratios)
{
    struct Case {
        int strong, weak, expected;
    };
    const Case cases[] = {{0, 0, 30}, {3, 0, 1}, {1, 4, 30}, {2, 4, 40}, {3, 4, 40}, {4, 4, 1}};
    for (const Case &c : cases) {
        std::vector<uint8_t> map(10 * 10, 0);
        int at = 2 * 10 + 1;
        for (int i = 0; i < c.strong; ++i, ++at)
            map[at] = 0xE0;
        for (int i = 0; i < c.weak; ++i, ++at)
            map[at] = 0x80;
        // Rows 0 and 1 and column 0 never count.
        map[0] = map[15] = map[50] = 0x80;
        EXPECT_EQ(EdgeRatioClass(map.data(), 10, 10), c.expected) << c.strong << " strong, " << c.weak << " weak";
    }
    std::vector<uint8_t> two(20, 0xE0);
    EXPECT_EQ(EdgeRatioClass(two.data(), 10, 2), 30);
}

TEST(BandThreshold, ReferenceLevels)
{
    struct Case {
        int dark, light, expected;
    };
    const Case cases[] = {
        {100, 255, 115}, // all black, highest gray 100
        {0, 200, 180},   // all white, lowest 200
        {0, 30, 15},     // all white, lowest 30
        {0, 255, 15},    // all white at 255
        {245, 255, 255}, // would wrap to 4: it stops at white
        {241, 250, 255},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BandThreshold(c.dark, c.light), c.expected) << c.dark << "/" << c.light;
}

TEST(GammaTable, WorkedValues)
{
    const auto t100 = MakeGammaTable(100);
    EXPECT_EQ(t100[16], 70);
    EXPECT_EQ(t100[64], 134);
    EXPECT_EQ(t100[100], 165);
    EXPECT_EQ(t100[192], 223);
    EXPECT_EQ(t100[255], 255);
    const auto t200 = MakeGammaTable(200);
    EXPECT_EQ(t200[64], 21);
    EXPECT_EQ(t200[128], 74);
    EXPECT_EQ(t200[200], 165);
    const auto t165 = MakeGammaTable(165);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(t165[i], i);
    const auto t0 = MakeGammaTable(0);
    const auto t255 = MakeGammaTable(255);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(t0[i], 255);
        EXPECT_EQ(t255[i], i < 255 ? 0 : 255);
    }
}

// ConvertGamma against the plain rules over pages of random pixels: every
// pixel size, channel choice and block size, toned and untoned, on pages
// whose sides are no multiple of the block.
TEST(GammaConversion, FollowsThePlainRulesOnRandomPages)
{
    struct Case {
        int bytes, first, filter, k;
        uint8_t mean, force;
    };
    const Case cases[] = {
        {3, 0, 0, 3, 200, 0}, {3, 0, 0, 2, 120, 0}, {3, 0, 1, 4, 200, 1}, {3, 0, 2, 8, 90, 0},
        {3, 0, 3, 3, 170, 0}, {4, 1, 0, 4, 200, 0}, {4, 0, 0, 3, 140, 0}, {4, 1, 2, 2, 220, 1},
        {1, 0, 0, 3, 200, 0}, {1, 0, 0, 8, 100, 0}, {1, 0, 3, 2, 180, 1},
    };
    const uint32_t width = 1013, height = 211;
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    for (const Case &c : cases) {
        const uint32_t stride = width * c.bytes + 5;
        std::vector<uint8_t> src(size_t{stride} * height);
        for (uint8_t &v : src)
            v = next();
        NIDATA ni = gammaRecord(width, height, stride, c.bytes, c.first, c.filter);
        std::vector<uint8_t> page(size_t{width} * height, 0x77), thumb(size_t{width / c.k} * (height / c.k) + 1);
        uint8_t level = c.mean;
        ConvertGamma(page.data(), src.data(), thumb.data(), &ni, &level, 100, c.k, c.force);

        // The model: one pixel at a time.
        const bool tone = c.force != 0 || c.mean <= 165;
        const auto table = MakeGammaTable(c.mean);
        int wrong = 0;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t *p = &src[size_t{y} * stride + size_t{x} * c.bytes + c.first];
                int v = p[0];
                if (c.bytes != 1)
                    v = c.filter == 0 ? (3 * p[0] + 6 * p[1] + p[2]) / 10 : p[c.filter - 1];
                if (tone)
                    v = table[v];
                wrong += page[size_t{y} * width + x] != v;
            }
        EXPECT_EQ(wrong, 0) << c.bytes << " bytes, filter " << c.filter << ", k " << c.k;
        const uint32_t W = width / c.k, H = height / c.k;
        std::array<uint32_t, 256> hist{};
        for (uint32_t by = 0; by < H; ++by)
            for (uint32_t bx = 0; bx < W; ++bx) {
                uint32_t sum = 0;
                for (int dy = 0; dy < c.k; ++dy)
                    for (int dx = 0; dx < c.k; ++dx)
                        sum += page[size_t{by * c.k + dy} * width + bx * c.k + dx];
                const uint8_t mean = static_cast<uint8_t>(sum / (c.k * c.k));
                ++hist[mean];
                wrong += thumb[size_t{by} * W + bx] != mean;
            }
        EXPECT_EQ(wrong, 0) << "block means, k " << c.k;
        // The dark level: one above the first level whose cumulative count
        // passes 1 % of the page (the plain gray path: 1 % or, with a
        // black cell, 0.5 %).
        const uint64_t area = uint64_t{width} * height;
        const uint64_t limit = tone || c.bytes != 1 ? area / 100 : hist[0] != 0 ? area / 200 : area / 100;
        uint64_t cumulative = 0;
        int dark = 1;
        for (int i = 0; i < 256; ++i) {
            cumulative += hist[i];
            if (cumulative > limit) {
                dark = (i + 1) & 0xFF;
                break;
            }
        }
        EXPECT_EQ(level, dark) << c.bytes << " bytes, filter " << c.filter << ", k " << c.k;
    }
}

// The gray line built for AVX2 against its portable build: the same page
// through both gives the same page, block means and dark level. Widths
// around the vector's 32 bytes and odd ones, rows that start with the
// extremes, every pixel size and channel, with and without the table.
TEST(GammaConversion, FastAndPortableLinesGiveTheSameBytes)
{
    if (!lvprim::processorHas(lvprim::InstructionSet::Avx2))
        GTEST_SKIP() << "no AVX2 here: the portable build is the only one";
    struct Case {
        int bytes, first, filter;
        uint8_t mean, force;
    };
    const Case cases[] = {
        {1, 0, 0, 200, 0}, {1, 0, 0, 120, 0}, {3, 0, 0, 200, 0}, {3, 0, 0, 100, 1}, {3, 0, 1, 200, 0},
        {3, 0, 2, 140, 0}, {3, 0, 3, 220, 1}, {4, 0, 0, 200, 0}, {4, 1, 0, 150, 0}, {4, 1, 3, 210, 1},
        {4, 0, 2, 90, 0},
    };
    const uint32_t widths[] = {1, 2, 7, 31, 32, 33, 63, 65, 97, 257};
    const uint32_t height = 9;
    const int k = 2;
    uint32_t seed = 99;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    for (const Case &c : cases)
        for (const uint32_t width : widths) {
            SCOPED_TRACE(testing::Message() << c.bytes << " bytes from " << c.first << ", filter " << c.filter
                                            << ", mean " << int(c.mean) << ", " << width << " pixels");
            const uint32_t stride = width * c.bytes + 3;
            std::vector<uint8_t> src(size_t{stride} * height);
            for (uint8_t &v : src)
                v = next();
            // The first rows all black, all white, then the channels at
            // opposite ends, where the weighted sum meets its bounds.
            std::fill_n(src.begin(), stride, uint8_t{0});
            std::fill_n(src.begin() + stride, stride, uint8_t{255});
            for (uint32_t x = 0; x < width * c.bytes; ++x)
                src[2 * size_t{stride} + x] = x % 2 == 0 ? 255 : 0;
            NIDATA ni = gammaRecord(width, height, stride, c.bytes, c.first, c.filter);
            struct Result {
                std::vector<uint8_t> page, thumb;
                uint8_t level;
            } results[2];
            for (const bool portable : {false, true}) {
                lvprim::usePortableKernels(portable);
                Result &r = results[portable ? 1 : 0];
                r.page.assign(size_t{width} * height, 0x77);
                r.thumb.assign(size_t{width / k} * (height / k) + 1, 0x55);
                r.level = c.mean;
                ConvertGamma(r.page.data(), src.data(), r.thumb.data(), &ni, &r.level, 100, k, c.force);
            }
            lvprim::usePortableKernels(false);
            EXPECT_EQ(results[0].page, results[1].page);
            EXPECT_EQ(results[0].thumb, results[1].thumb);
            EXPECT_EQ(results[0].level, results[1].level);
        }
}

TEST(GammaTable, BlockSizeByResolution)
{
    const std::pair<int, int> cases[] = {{100, 2}, {249, 2}, {250, 3}, {499, 3}, {500, 4}, {899, 4}, {900, 8}};
    for (auto [dpi, k] : cases)
        EXPECT_EQ(BlockSizeForResolution(static_cast<uint16_t>(dpi)), k) << dpi;
}

namespace {
struct Walk {
    int32_t peak = -1, valley = -1;
    uint8_t mark;
};
Walk walk(const std::array<uint32_t, kWalkBins> &h, uint8_t mark, uint32_t start, uint32_t height, uint32_t tol)
{
    Walk w;
    w.mark = mark;
    NextPeakAndValley(h.data(), &w.peak, &w.valley, &w.mark, start, height, tol);
    return w;
}
} // namespace

TEST(NextPeakAndValley, Walks)
{
    std::array<uint32_t, kWalkBins> h{};
    // A start above 255 ends at once.
    Walk w = walk(h, 0, 300, 0, 0);
    EXPECT_EQ(w.peak, 256);
    EXPECT_EQ(w.valley, 256);

    // One clear peak at 100 over a flat floor of 10, a valley at 120.
    for (int i = 0; i < 256; ++i)
        h[i] = 10;
    for (int i = 90; i <= 110; ++i)
        h[i] = 10 + 100 - 10 * std::abs(i - 100) / 2;
    h[120] = 2;
    w = walk(h, 0, 0, h[0], 1);
    EXPECT_EQ(w.peak, 100);
    EXPECT_EQ(w.valley, 120);

    // A start at or below the mark starts one bin above it.
    std::array<uint32_t, kWalkBins> g{};
    g[50] = 100;
    g[51] = 50;
    g[52] = 20;
    w = walk(g, 60, 10, 1, 0);
    EXPECT_EQ(w.peak, 256); // nothing stands out above bin 61
    EXPECT_EQ(w.valley, 257);

    // A bin followed by an empty bin is never a local maximum.
    std::array<uint32_t, kWalkBins> e{};
    e[30] = 500;
    w = walk(e, 0, 0, 1, 0);
    EXPECT_EQ(w.peak, 256);
}

namespace {

// A 12 x 12 plane of gray 100 whose output starts all 255; a kernel at
// block (bx, by) clears the pixels it reaches whose threshold is at least
// 100. Returns the cleared pixels as a picture ('#' cleared).
template <typename Apply>
std::vector<std::string> cleared(int64_t bx, int64_t by, Apply apply)
{
    std::vector<uint8_t> gray(144, 100), out(144, 255);
    Plane p{gray.data(), out.data(), 12, 12};
    apply(p, Block{bx, by});
    std::vector<std::string> rows(12, std::string(12, '.'));
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            if (out[size_t(y) * 12 + size_t(x)] == 0)
                rows[size_t(y)][size_t(x)] = '#';
    return rows;
}

int countCleared(const std::vector<std::string> &rows)
{
    int n = 0;
    for (const std::string &r : rows)
        n += int(std::count(r.begin(), r.end(), '#'));
    return n;
}

} // namespace

// Each kernel's pattern, one threshold at a time: only the blocks given a
// threshold of 100 or more are cleared, and a pattern reaching past the
// page is clipped at its edge.
TEST(BlockKernels, PatternsByThreshold)
{
    const uint8_t on = 100, off = 99;
    // 2x2 cross at (4, 4): centre only, then the left block only.
    auto centre = cleared(4, 4, [&](const Plane &p, Block b) { ThresholdCross2x2(p, b, {off, off, off, off, on}); });
    EXPECT_EQ(countCleared(centre), 4);
    EXPECT_EQ(centre[4].substr(4, 2), "##");
    auto left = cleared(4, 4, [&](const Plane &p, Block b) { ThresholdCross2x2(p, b, {on, off, off, off, off}); });
    EXPECT_EQ(left[4].substr(2, 2), "##");
    EXPECT_EQ(left[5].substr(2, 2), "##");
    EXPECT_EQ(countCleared(left), 4);
    // Whole patterns: the pixel counts of each shape.
    const CrossThresholds all{on, on, on, on, on};
    struct Case {
        const char *name;
        int count;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"cross 1x1", 5, cleared(4, 4, [&](const Plane &p, Block b) { ThresholdCross1x1(p, b, all); })},
        {"cross 2x2", 20, cleared(4, 4, [&](const Plane &p, Block b) { ThresholdCross2x2(p, b, all); })},
        {"cross 3 of n", 9 * 3 + 9 + 9, cleared(4, 4, [&](const Plane &p, Block b) { ThresholdCrossNxN(p, b, on, on, on, 3); })},
        {"cross n 0", 0, cleared(4, 4, [&](const Plane &p, Block b) { ThresholdCrossNxN(p, b, on, on, on, 0); })},
        {"square 3x3", 9, cleared(4, 4, [&](const Plane &p, Block b) { ThresholdSquare3x3(p, b, all); })},
        {"square 6x6", 36, cleared(4, 4, [&](const Plane &p, Block b) { ThresholdSquare6x6(p, b, all); })},
        {"square 9x9", 81, cleared(4, 4, [&](const Plane &p, Block b) { ThresholdSquare9x9(p, b, on); })},
        {"square 3 of n", 81, cleared(4, 4, [&](const Plane &p, Block b) { ThresholdSquareNxN(p, b, on, 3); })},
        {"square n 0", 0, cleared(4, 4, [&](const Plane &p, Block b) { ThresholdSquareNxN(p, b, on, 0); })},
        // At the page's corner the 9x9 square keeps its 6 x 6 on-page part.
        {"square 9x9 clipped", 36, cleared(0, 0, [&](const Plane &p, Block b) { ThresholdSquare9x9(p, b, on); })},
        {"square 9x9 below the threshold", 0, cleared(4, 4, [&](const Plane &p, Block b) { ThresholdSquare9x9(p, b, off); })},
    };
    for (const Case &c : cases)
        EXPECT_EQ(countCleared(c.rows), c.count) << c.name;
    // The 6x6 square: the upper threshold alone clears the top band and the
    // two lower corners (6 x 2 + 2 x 2 + 2 x 2 = 20).
    auto upper = cleared(4, 4, [&](const Plane &p, Block b) { ThresholdSquare6x6(p, b, {off, off, on, off, off}); });
    EXPECT_EQ(countCleared(upper), 20);
    EXPECT_EQ(upper[2].substr(2, 6), "######");
    EXPECT_EQ(upper[6].substr(2, 6), "##..##");
}

TEST(RegionThreshold, FiveByFiveUsesItsTwentyFiveSamples)
{
    // 12 dark samples of 40 and 13 light of 200 in rows -2..2, columns
    // -2..2 of the block at (4, 4); row 3 and column 3 hold 0, which the
    // 6x6 window would count but the 5x5 one must not.
    std::array<uint8_t, 100> gray{};
    gray.fill(0);
    for (int i = 0; i < 25; ++i)
        gray[size_t((2 + i / 5) * 10 + 2 + i % 5)] = i < 12 ? 40 : 200;
    std::array<uint8_t, 9> thumb{};
    thumb.fill(120);
    uint8_t slots[5] = {};
    ASSERT_EQ(RegionThreshold5x5(gray.data() + 44, 10, thumb.data() + 4, 3, slots), 1);
    for (uint8_t s : slots)
        EXPECT_EQ(s, 120); // (40 + 200) / 2
    uint8_t six[5] = {};
    RegionThreshold6x6(gray.data() + 44, 10, thumb.data() + 4, 3, six);
    EXPECT_NE(six[3], 120); // the zeros of row 3 and column 3 pull it down
}

TEST(ThresholdHelpers, FreeMemoryFigureAndLowPercentLevel)
{
    EXPECT_EQ(GetFreeMemorySize(), 52428800);
    struct Case {
        const char *name;
        std::vector<uint8_t> run;
        uint64_t rows;
        uint8_t level;
    };
    std::vector<uint8_t> ramp(200);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = uint8_t(i);
    const Case cases[] = {
        // 200 pixels: one hundredth is 2, so the level where 3 are counted.
        {"ramp", ramp, 4, 3},
        {"all 90", std::vector<uint8_t>(300, 90), 3, 91},
        {"empty", {}, 0, 1},
        // 99 pixels: one hundredth is 0, the first level with any pixel.
        {"few", std::vector<uint8_t>(99, 17), 9, 18},
        {"white page", std::vector<uint8_t>(100, 255), 10, 255},
    };
    for (const Case &c : cases) {
        uint8_t level = 0;
        LowPercentLevel(c.run.data(), c.rows, c.rows == 0 ? 0 : c.run.size() / c.rows, &level);
        EXPECT_EQ(level, c.level) << c.name;
    }
}

#include "threshold/work_images.h"

// ContentHistogram: per row, from the first value outside the background
// band to the last, the band's values between them included.
TEST(ContentHistogram, CountsBetweenTheOutermostNonBackgroundValues)
{
    const uint8_t map[3 * 6] = {200, 200, 50, 200, 60, 200, //
                                205, 195, 200, 200, 210, 190, //
                                9, 200, 200, 200, 200, 250};
    struct Case {
        const char *name;
        ImageArea area;
        PageState state;
        uint8_t level;
        uint32_t count;
        uint8_t mean;
    };
    PageState band;
    band.bkmin = 40, band.bkmax = 60; // band 30..70: 200 is outside it now
    const Case cases[] = {
        // Band 190..210: row 0 counts 50, 200, 60; row 1 nothing; row 2
        // every value from 9 to 250.
        {"background level", {0, 0, 6, 3}, PageState{}, 200, 3 + 0 + 6, uint8_t((310 + 9 + 4 * 200 + 250) / 9)},
        // Only columns 3..5 of row 0: 200 and 60 and 200, from 60 to 60.
        {"area", {3, 0, 6, 1}, PageState{}, 200, 1, 60},
        // The state's band 30..70 wins over the level.
        {"state band", {0, 0, 6, 1}, band, 200, 6, uint8_t((4 * 200 + 50 + 60) / 6)},
        {"empty area", {2, 2, 2, 2}, PageState{}, 200, 0, 0},
    };
    for (const Case &c : cases) {
        uint32_t hist[258];
        std::fill(std::begin(hist), std::end(hist), 7u);
        uint32_t count = 99;
        uint8_t mean = 99;
        ContentHistogram(map, 6, c.area, hist, &count, &mean, c.level, c.state);
        EXPECT_EQ(count, c.count) << c.name;
        EXPECT_EQ(mean, c.mean) << c.name;
        uint32_t total = 0;
        for (uint32_t h : hist)
            total += h;
        EXPECT_EQ(total, c.count) << c.name << ": cleared first, then counted";
    }
}

// ReduceGrayBy1: the thumbnail of factor 1 is the padded page itself.
TEST(ReduceGrayBy1, ThumbnailRowsAreThePageRows)
{
    const int64_t W = 5, H = 4, m = 2;
    std::vector<uint8_t> page(W * H * 3);
    for (size_t i = 0; i < page.size(); ++i)
        page[i] = uint8_t(i * 11);
    for (const int bits : {8, 24}) {
        SCOPED_TRACE(bits);
        NIDATA ni{};
        ni.InImage.BitsPerPixel = uint8_t(bits);
        ni.InImage.ScanMode = bits == 8 ? 2 : 4;
        ni.InImage.Pixel = uint32_t(W);
        ni.InImage.Line = uint32_t(H);
        ni.InImage.BytesPerLine = uint32_t(W * bits / 8);
        const WorkGeometry g{W, H, m, 4}; // the factor is ignored
        const int64_t P = W + 2 * m;
        std::vector<uint8_t> buffer(size_t(P * (H + 2 * m)), 0), thumb(size_t(P * (H + 2 * m)), 0);
        ReduceGrayBy1({buffer.data(), thumb.data()}, page.data(), ni, g, 1);
        for (int64_t y = m; y < m + H; ++y)
            for (int64_t x = 0; x < P; ++x)
                EXPECT_EQ(thumb[size_t(y * P + x)], buffer[size_t(y * P + x)]) << y << "," << x;
        // The page's own pixels in the middle, the edge pixels replicated.
        if (bits == 8) {
            EXPECT_EQ(buffer[size_t(m * P + m)], page[0]);
            EXPECT_EQ(buffer[size_t(m * P)], page[0]);
            EXPECT_EQ(buffer[size_t((m + 1) * P + m + W + 1)], page[size_t(W + W - 1)]);
        } else {
            EXPECT_EQ(buffer[size_t(m * P + m)], page[0]); // channel 1: red
        }
        // A colour page with a channel outside 0..3 writes nothing.
        std::vector<uint8_t> untouched(buffer.size(), 7), untouchedThumb(thumb.size(), 7);
        ReduceGrayBy1({untouched.data(), untouchedThumb.data()}, page.data(), ni, g, 4);
        if (bits == 24)
            EXPECT_EQ(untouched, std::vector<uint8_t>(buffer.size(), 7));
    }
}

// KernelFlat200dpi: the five-cell mean of the reduced page as every slot,
// applied to the 2x2 cross.
TEST(BlockKernels, FlatKernelTakesTheReducedMean)
{
    std::array<uint8_t, 9> thumb{};
    thumb = {0, 100, 0, 90, 101, 110, 0, 104, 0}; // centre 101, mean (101+90+110+100+104)/5 = 101
    for (const uint8_t level : {uint8_t(101), uint8_t(102)}) {
        std::vector<uint8_t> gray(144, level), out(144, 255);
        const Plane p{gray.data(), out.data(), 12, 12};
        uint8_t slots[5] = {};
        EXPECT_EQ(KernelFlat200dpi(p, Block{4, 4}, thumb.data() + 4, 3, slots), 1);
        for (uint8_t s : slots)
            EXPECT_EQ(s, 101);
        const int cleared = int(std::count(out.begin(), out.end(), 0));
        EXPECT_EQ(cleared, level <= 101 ? 20 : 0) << int(level);
    }
}
