// Table tests of the leaf pieces: the two-class threshold, the edge class,
// the band threshold, the gamma table and the peak-and-valley walk.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "threshold/engine.h"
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
        NIDATA ni{};
        ni.InImage.Pixel = width;
        ni.InImage.Line = height;
        ni.InImage.BytesPerLine = stride;
        ni.InImage.BitsPerPixel = static_cast<uint8_t>(8 * c.bytes);
        ni.InImage.ScanMode = c.bytes == 1 ? 2 : c.first == 1 ? 0x10 : 4;
        ni.OutImage.BW.ColorFilter = static_cast<uint8_t>(c.filter);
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
