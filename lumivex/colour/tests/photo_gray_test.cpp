// Photo gray enhancement: the working size, the histogram analysis, the
// level table, the text check, and whole pages in both brand settings.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "colour/photo_gray.h"
#include "frame/brand.h"
#include "frame/memory.h"
#include "frame/tests/test_support.h"
#include "lumivex/lumivex.h"

namespace {

using namespace lvcolour::photo;

Brand ordinary()
{
    Brand b;
    b.tessaly = false;
    b.floor = 173;
    b.window = 35;
    return b;
}

TEST(PhotoGrayScale, WorkingSizeTable)
{
    struct Case {
        uint64_t w, h;
        int times;
        uint64_t newW, newH;
        int displacement;
    };
    const std::vector<Case> cases = {
        {999, 400, -3, 2997, 1200, 0}, // 999 x 2 = 1998 < 2000: by 3
        {700, 300, -3, 2100, 900, 0},   {500, 200, -4, 2000, 800, 0},  {1999, 1000, 1, 1999, 1000, 2},
        {1000, 1000, 1, 1000, 1000, 0}, {4960, 3508, 4, 1240, 877, 5}, {1349, 1000, 1, 1349, 1000, 0},
        {1400, 1000, 1, 1400, 1000, 1}, {2000, 1000, 2, 1000, 500, 2}, {2480, 3508, 3, 826, 1169, 3},
        {5000, 3, 5, 1000, 1, 5}, // a side shorter than the factor keeps a row
    };
    for (const Case &c : cases) {
        const Scale s = scaleOf(c.w, c.h);
        EXPECT_EQ(s.times, c.times) << c.w << "x" << c.h;
        EXPECT_EQ(s.newW, c.newW) << c.w << "x" << c.h;
        EXPECT_EQ(s.newH, c.newH) << c.w << "x" << c.h;
        EXPECT_EQ(s.displacement, c.displacement) << c.w << "x" << c.h;
    }
    EXPECT_EQ(scaleOf(999, 1000).resolutionOption, -1);
    EXPECT_EQ(scaleOf(1000, 1000).resolutionOption, 0);
}

/* A working copy of w x h filled with one level. */
std::vector<uint8_t> flat(uint64_t w, uint64_t h, uint8_t level) { return std::vector<uint8_t>(w * h, level); }

TEST(PhotoGrayAnalysis, UniformBottomRowsAndEdgeBand)
{
    const uint64_t w = 200, h = 160;
    // Paper at 200, the last 5 rows uniform 90: counted, one differing
    // pixel in a row stops the count.
    std::vector<uint8_t> work = flat(w, h, 200);
    for (uint64_t y = h - 5; y < h; ++y)
        std::fill(&work[y * w], &work[(y + 1) * w], uint8_t{90});
    work[(h - 4) * w + 7] = 91;
    Analysis a;
    std::vector<uint8_t> copy = work;
    Initial(a, copy.data(), w, h, 0, ordinary());
    EXPECT_EQ(a.insertH, 3u);

    // A dark band of 12 rows along the bottom edge: CheckEdge finds it
    // (entries from 3 on, step between entries 11 and 12), Initial whitens it.
    std::vector<uint8_t> band = flat(w, h, 200);
    for (uint64_t y = h - 12; y < h; ++y)
        std::fill(&band[y * w], &band[(y + 1) * w], uint8_t{40});
    const EdgeReport edges = CheckEdge(band.data(), h, w);
    EXPECT_EQ(edges.shiftDown, 12u);
    EXPECT_EQ(edges.shiftTop, 0u);
    EXPECT_EQ(edges.mainColor, 200);
    EXPECT_EQ(edges.markedColor, 40);
    Analysis b;
    Initial(b, band.data(), w, h, 0, ordinary());
    EXPECT_TRUE(std::all_of(band.begin() + (h - 12) * w, band.end(), [](uint8_t v) { return v == 255; }));
    // A band close to the paper (within -40..+30 of it) is left alone.
    std::vector<uint8_t> faint = flat(w, h, 200);
    for (uint64_t y = h - 12; y < h; ++y)
        std::fill(&faint[y * w], &faint[(y + 1) * w], uint8_t{170});
    EXPECT_EQ(CheckEdge(faint.data(), h, w).shiftDown, 0u);
    // Too small for a profile: no step.
    const std::vector<uint8_t> tiny = flat(12, 12, 100);
    EXPECT_EQ(CheckEdge(tiny.data(), 12, 12).shiftDown, 0u);
}

TEST(PhotoGrayAnalysis, LevelsAndSmoothing)
{
    const uint64_t w = 100, h = 100;
    std::vector<uint8_t> work = flat(w, h, 190);
    std::fill(work.begin(), work.begin() + 2000, uint8_t{60});
    std::fill(work.begin() + 2000, work.begin() + 2100, uint8_t{0}); // 0 and 255 are not counted
    Analysis a;
    Initial(a, work.data(), w, h, 1, ordinary());
    EXPECT_EQ(a.top, 190);
    EXPECT_EQ(a.topHighlight, 190);
    EXPECT_EQ(a.levelBeg, 60);
    // The end only moves at levels at or above the highlight peak as it
    // stands when the level is reached (255 before the peak is met):
    // nothing qualifies, so the end is 255.
    EXPECT_EQ(a.levelEnd, 255);
    EXPECT_EQ(a.table[77], 77);
    // Smoothing: nr[189] = ((0 + 7900) / 2 + 7900) / 2, nr[190] = 7900 / 2,
    // nr[191] = ((0 + 3950) / 2 + 0) / 2.
    EXPECT_EQ(a.nr[189], 5925u);
    EXPECT_EQ(a.nr[190], 3950u);
    EXPECT_EQ(a.nr[191], 987u);
    // The Tessaly floor (128) makes no difference here, but FindMax and
    // ScaleSum follow it.
    Brand tessaly = ordinary();
    tessaly.tessaly = true;
    tessaly.floor = 128;
    uint64_t nr[256] = {};
    nr[150] = 500;
    nr[100] = 900;
    int top = 7, th = 7;
    FindMax(nr, top, th, ordinary());
    EXPECT_EQ(top, 100);
    EXPECT_EQ(th, 7); // nothing above 173: unchanged
    FindMax(nr, top, th, tessaly);
    EXPECT_EQ(th, 150);
    int64_t dark = 0, total = 0;
    ScaleSum(nr, dark, total, ordinary());
    EXPECT_EQ(dark, 1400);
    ScaleSum(nr, dark, total, tessaly);
    EXPECT_EQ(dark, 900);
    EXPECT_EQ(total, 1400);
    // Only bin 255: nothing changes.
    uint64_t white[256] = {};
    white[255] = 1000;
    top = 3;
    th = 4;
    FindMax(white, top, th, ordinary());
    EXPECT_EQ(top, 3);
    EXPECT_EQ(th, 4);
}

TEST(PhotoGrayAnalysis, MarkOnItTwoPeaksWithoutValleyMarksWhite)
{
    // Two wide hills (60 and 200) joined by a plateau: no valley deep
    // enough, no highlight peak with long flanks above the start.
    uint64_t nr[256] = {};
    for (int k = 0; k < 256; ++k) {
        const int d1 = std::abs(k - 60), d2 = std::abs(k - 200);
        nr[k] = 1000 + static_cast<uint64_t>(std::max(0, 3000 - 100 * d1)) +
                static_cast<uint64_t>(std::max(0, 3000 - 100 * d2));
    }
    int low = 5, markTop = 5, white = 0;
    EXPECT_EQ(MarkOnIt(nr, low, markTop, white, 200, 60, ordinary()), 0);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(markTop, 0);
    EXPECT_EQ(white, 1);
}

TEST(PhotoGrayLevels, AutoLevelRules)
{
    const Brand brand = ordinary();
    std::array<uint8_t, 256> identity;
    std::iota(identity.begin(), identity.end(), 0);
    // top of 10 or less: nothing changes.
    uint64_t nr[256] = {};
    for (int k = 20; k <= 230; ++k)
        nr[k] = 1000;
    std::array<uint8_t, 256> table = identity;
    uint64_t before[256];
    std::memcpy(before, nr, sizeof nr);
    auto_level(211000, table.data(), nr, 10, 10, 10, 200, 0, 0, brand);
    EXPECT_EQ(table, identity);
    EXPECT_EQ(std::memcmp(before, nr, sizeof nr), 0);
    // Option 0 on a wide, well filled range: clipped at 0.5 % from each
    // end (1055 pixels: the second bin from each end) and fully stretched.
    auto_level(211000, table.data(), nr, 100, 200, 100, 200, 0, 0, brand);
    EXPECT_EQ(table[21], 0);
    EXPECT_EQ(table[229], 255);
    EXPECT_EQ(table[125], (125 - 21) * 255 / (229 - 21));
    // The histogram follows the table: the ends gather the clipped counts.
    EXPECT_EQ(nr[0], 2000u);
    EXPECT_EQ(nr[255], 2000u);
    // Option 0 on a narrow range (spread 99 or less): nothing changes.
    uint64_t narrow[256] = {};
    for (int k = 100; k <= 190; ++k)
        narrow[k] = 1000;
    table = identity;
    auto_level(91000, table.data(), narrow, 150, 150, 150, 180, 0, 0, brand);
    EXPECT_EQ(table, identity);
    // Option 1 on a range of 62 levels or less (without many highlights):
    // nothing changes either.
    uint64_t tight[256] = {};
    for (int k = 100; k <= 162; ++k)
        tight[k] = 1000;
    auto_level(63000, table.data(), tight, 150, 150, 150, 160, 1, 0, brand);
    EXPECT_EQ(table, identity);
    // Option 3 and above: nothing.
    auto_level(91000, table.data(), narrow, 150, 150, 150, 180, 3, 0, brand);
    EXPECT_EQ(table, identity);
}

TEST(PhotoGrayLevels, AutoLevelDarkEndAndClip)
{
    const Brand brand = ordinary();
    std::array<uint8_t, 256> identity;
    std::iota(identity.begin(), identity.end(), 0);
    // Option 1 on a page from 40 to 180: the dark end is stretched, the
    // levels from the end up are kept: v -> (v - 40) * 180 / 140.
    uint64_t nr[256] = {};
    for (int k = 40; k <= 180; ++k)
        nr[k] = 100;
    std::array<uint8_t, 256> table = identity;
    auto_level(14100, table.data(), nr, 100, 100, 100, 170, 1, 0, brand);
    EXPECT_EQ(table[40], 0);
    EXPECT_EQ(table[110], (110 - 40) * 180 / 140);
    EXPECT_EQ(table[200], 200);
    // A negative option clips with that many extra pixels: 14100 / 200 =
    // 70.5, so 71 extra pixels already reach the quota at the begin.
    uint64_t nr2[256] = {};
    for (int k = 40; k <= 180; ++k)
        nr2[k] = 100;
    table = identity;
    auto_level(14100, table.data(), nr2, 100, 100, 100, 170, -71, 0, brand);
    EXPECT_EQ(table[40], 0);
    EXPECT_EQ(table[41], 180 / 140); // (41 - 40) * 180 / 140
    // A clip that does not reach the quota within the window moves the
    // begin by the whole window: a sparse dark end.
    uint64_t sparse[256] = {};
    sparse[10] = 1;
    for (int k = 100; k <= 200; ++k)
        sparse[k] = 1000;
    table = identity;
    uint64_t s2[256];
    std::memcpy(s2, sparse, sizeof s2);
    auto_level(101001, table.data(), s2, 150, 150, 150, 190, -1, 0, brand);
    // begin 10 + 35 = 45; the end from 200 down reaches 0.5 % at 200
    EXPECT_EQ(table[45], 0);
    EXPECT_EQ(table[46], (46 - 45) * 200 / (200 - 45));
    EXPECT_EQ(table[200], 200);
}

TEST(PhotoGrayLevels, HighlightUp)
{
    const Brand brand = ordinary();
    std::array<uint8_t, 256> identity;
    std::iota(identity.begin(), identity.end(), 0);
    uint64_t nr[256] = {};
    for (int k = 0; k < 256; ++k)
        nr[k] = 10 + k;
    uint64_t before[256];
    std::memcpy(before, nr, sizeof nr);
    // At 255: the table stays, the histogram is remapped unchanged.
    std::array<uint8_t, 256> table = identity;
    highlight_up(table.data(), nr, 255, 0, brand);
    EXPECT_EQ(table, identity);
    EXPECT_EQ(std::memcmp(before, nr, sizeof nr), 0);
    // At 200: +55 up to 200, 255 above; the counts from 200 up gather at 255.
    highlight_up(table.data(), nr, 200, 0, brand);
    EXPECT_EQ(table[0], 55);
    EXPECT_EQ(table[200], 255);
    EXPECT_EQ(table[201], 255);
    EXPECT_EQ(nr[55], before[0]);
    uint64_t rest = 0;
    for (int k = 200; k < 256; ++k)
        rest += before[k];
    EXPECT_EQ(nr[255], rest);
    // Option 1 without a qualifying valley: table and histogram stay.
    table = identity;
    std::memcpy(nr, before, sizeof nr);
    highlight_up(table.data(), nr, 180, 1, brand);
    EXPECT_EQ(table, identity);
    EXPECT_EQ(std::memcmp(before, nr, sizeof nr), 0);
    // Option 1 with a valley at 220 (five falling bins below, five rising
    // above): the lift is made there.
    uint64_t v[256] = {};
    for (int k = 0; k < 256; ++k)
        v[k] = 1000;
    for (int k = 205; k <= 220; ++k)
        v[k] = 1000 - 40 * (k - 205);
    for (int k = 221; k <= 235; ++k)
        v[k] = v[220] + 40 * (k - 220);
    highlight_up(table.data(), v, 180, 1, brand);
    EXPECT_EQ(table[0], 35);
    EXPECT_EQ(table[220], 255);
    // Two levels on one entry: the later count wins.
    std::array<uint8_t, 256> squash = identity;
    squash[1] = 2;
    uint64_t c[256] = {};
    c[1] = 7;
    c[2] = 9;
    highlight_up(squash.data(), c, 255, 2, brand);
    EXPECT_EQ(c[2], 9u);
}

/* A working copy of text lines on paper, placed in the given rows. */
std::vector<uint8_t> textPage(uint64_t w, uint64_t h, uint64_t fromRow, uint64_t toRow)
{
    std::vector<uint8_t> page(w * h, 220);
    for (uint64_t y = fromRow; y < toRow; ++y)
        for (uint64_t x = w / 8; x < w - w / 8; ++x)
            if ((y / 6) % 3 == 0 && (x / 5) % 3 != 2)
                page[y * w + x] = 30;
    return page;
}

TEST(PhotoGrayText, CheckWordCases)
{
    const uint64_t w = 1200, h = 1000;
    const std::vector<uint8_t> uniform(w * h, 128);
    EXPECT_EQ(CheckWord(uniform.data(), w, h, 0, 200), 0);
    const std::vector<uint8_t> middle = textPage(w, h, 400, 700);
    EXPECT_EQ(CheckWord(middle.data(), w, h, 0, 220), 1);
    // Text only in the top and bottom ninth: weight 1 per dark pixel.
    std::vector<uint8_t> edges = textPage(w, h, 0, 100);
    const std::vector<uint8_t> bottom = textPage(w, h, 900, 1000);
    for (uint64_t i = 900 * w; i < w * h; ++i)
        edges[i] = bottom[i];
    EXPECT_EQ(CheckWord(edges.data(), w, h, 0, 220), 0);
    // The same middle text lying in uniform bottom rows that are left out.
    EXPECT_EQ(CheckWord(middle.data(), w, h, 650, 220), 0);
    // Tiny pages use bands and margins of 1.
    const std::vector<uint8_t> small(8 * 8, 100);
    EXPECT_EQ(CheckWord(small.data(), 8, 8, 0, 200), 0);
}

/* A w x h working copy at `level` with rectangles painted in. */
struct Paint {
    uint64_t x0, y0, x1, y1; // x1, y1 exclusive
    uint8_t level;
};
std::vector<uint8_t> painted(uint64_t w, uint64_t h, uint8_t level, const std::vector<Paint> &paint)
{
    std::vector<uint8_t> work(w * h, level);
    for (const Paint &p : paint)
        for (uint64_t y = p.y0; y < p.y1; ++y)
            for (uint64_t x = p.x0; x < p.x1; ++x)
                work[y * w + x] = p.level;
    return work;
}

TEST(PhotoGrayCorners, RunsAlongTheEdgesFromEachCorner)
{
    const uint64_t w = 12, h = 9;
    struct Case {
        const char *name;
        std::vector<uint8_t> work;
        bool black; // CutCornerBlack instead of CutCorner
        int bits;
        uint64_t corner[4][2]; // rows along the vertical edge, columns along the horizontal one
    } cases[] = {
        {"all white", painted(w, h, 255, {}), false, 15, {{9, 12}, {9, 12}, {9, 12}, {9, 12}}},
        {"gray: no corner", painted(w, h, 128, {}), false, 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        {"white block at A, white column at D",
         painted(w, h, 128, {{0, 0, 5, 3, 255}, {11, 2, 12, 9, 255}}),
         false,
         9,
         {{3, 5}, {0, 0}, {0, 0}, {7, 1}}},
        {"white runs stop at the first other pixel",
         painted(w, h, 255, {{4, 0, 5, 1, 254}, {0, 6, 1, 7, 0}}),
         false,
         15,
         {{6, 4}, {9, 7}, {2, 12}, {9, 12}}},
        {"all black", painted(w, h, 0, {}), true, 15, {{9, 12}, {9, 12}, {9, 12}, {9, 12}}},
        // Black lines along the top and the right edge: B spans the whole
        // page with 20 of 108 pixels black and is refused; A needs no
        // test; D is a column of black, all of its rectangle.
        {"black lines: only a black area counts",
         painted(w, h, 128, {{0, 0, 12, 1, 0}, {11, 0, 12, 9, 0}}),
         true,
         9,
         {{1, 12}, {0, 0}, {0, 0}, {9, 1}}},
        {"a black square at C", painted(w, h, 200, {{0, 5, 4, 9, 0}}), true, 4, {{0, 0}, {0, 0}, {4, 4}, {0, 0}}},
        // A black L at C: 7 of the 16 pixels of its rectangle (more than
        // 16 / 3 = 5) are black.
        {"a black L at C",
         painted(w, h, 200, {{0, 5, 1, 9, 0}, {0, 8, 4, 9, 0}}),
         true,
         4,
         {{0, 0}, {0, 0}, {4, 4}, {0, 0}}},
        {"white is not black", painted(w, h, 255, {}), true, 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t corner[4][2];
        std::fill(&corner[0][0], &corner[0][0] + 8, uint64_t{77});
        lvtest::LogCapture capture(9);
        const int bits = c.black ? CutCornerBlack(c.work.data(), corner, h, w) : CutCorner(c.work.data(), corner, h, w);
        EXPECT_EQ(bits, c.bits);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(corner[k][0], c.corner[k][0]) << "corner " << k;
            EXPECT_EQ(corner[k][1], c.corner[k][1]) << "corner " << k;
        }
        // The log names the corners of that colour and gives every value.
        const std::string log = capture.log();
        const char *source = c.black ? "PGCutCornerBlack" : "PGCutCorner";
        for (int i = 0; i < 2; ++i) {
            char line[160];
            std::snprintf(line, sizeof line,
                          "Corner[0][%d]= %lu\tCorner[1][%d]= %lu\tCorner[2][%d]= %lu\tCorner[3][%d]= %lu\n", i,
                          static_cast<unsigned long>(c.corner[0][i]), i, static_cast<unsigned long>(c.corner[1][i]), i,
                          static_cast<unsigned long>(c.corner[2][i]), i, static_cast<unsigned long>(c.corner[3][i]));
            EXPECT_NE(log.find(line), std::string::npos) << log;
        }
        const std::string out = std::string(c.black ? "CutCornerBlack" : "CutCorner") +
                                " out(return sum= " + std::to_string(c.bits) + (c.black ? ") \n" : ")\n");
        EXPECT_NE(log.find(out), std::string::npos) << log;
        EXPECT_NE(log.find(std::string("<-[") + source + ":"), std::string::npos) << log;
        // Corner A, when of that colour, is always taken and named.
        EXPECT_EQ(log.find("] Corner A:\n") != std::string::npos, (c.bits & 1) != 0);
    }
}

TEST(PhotoGrayCorners, PageLogsTheWhiteReportOrElseTheBlackOne)
{
    // 1000 x 1000 is its own working copy (its border pixels unsmoothed).
    const uint64_t w = 1000, h = 1000;
    struct Case {
        const char *name;
        std::vector<uint8_t> page;
        const char *expected; // a line of the report
        bool blackReport;
    } cases[] = {
        {"a white corner", painted(w, h, 128, {{0, 0, 50, 30, 255}}), "CutCorner out(return sum= 1)\n", false},
        {"only black corners", painted(w, h, 128, {{950, 960, 1000, 1000, 0}}), "CutCornerBlack out(return sum= 8) \n",
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> src = c.page, dst(w * h);
        lvtest::LogCapture capture(9);
        PhotoGray(dst.data(), src.data(), w, h);
        const std::string log = capture.log();
        EXPECT_NE(log.find(c.expected), std::string::npos) << log.substr(0, 2000);
        EXPECT_EQ(log.find("[PGCutCornerBlack:") != std::string::npos, c.blackReport);
    }
    // The white block's runs: 30 rows down, 50 columns across.
    std::vector<uint8_t> src = cases[0].page, dst(w * h);
    lvtest::LogCapture capture(9);
    PhotoGray(dst.data(), src.data(), w, h);
    EXPECT_NE(capture.log().find("Corner[0][0]= 30\t"), std::string::npos);
    EXPECT_NE(capture.log().find("Corner[0][1]= 50\t"), std::string::npos);
}

TEST(PhotoGrayPage, UniformPageByBrand)
{
    // A uniform page at 190: main peak and highlight peak coincide, no
    // text: the highlight is lifted. The ordinary setting lifts the
    // highlight point by 25 first (190 -> 215, so +40); the Tessaly
    // setting lifts only highlights of 170 or below, so 190 maps to 255.
    const uint64_t w = 1200, h = 1000;
    for (const bool brand : {false, true}) {
        lv::setTessaly(brand);
        std::vector<uint8_t> src(w * h, 190), dst(w * h, 0);
        ASSERT_EQ(PhotoGray(dst.data(), src.data(), w, h), 0);
        const uint8_t expected = brand ? 255 : 230;
        EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [&](uint8_t v) { return v == expected; })) << brand;
        EXPECT_EQ(src, dst); // the source is mapped in place and copied
    }
    lv::setTessaly(false);
}

/* A photograph-like page: smooth shading with soft blobs and noise. */
std::vector<uint8_t> photoPage(uint64_t w, uint64_t h, unsigned seed)
{
    std::vector<uint8_t> page(w * h);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-4, 4);
    for (uint64_t y = 0; y < h; ++y)
        for (uint64_t x = 0; x < w; ++x) {
            const double base = 70.0 + 90.0 * x / w + 30.0 * y / h;
            const double dx = (double(x) - w / 3.0) / (w / 6.0), dy = (double(y) - h / 2.0) / (h / 5.0);
            const double blob = 50.0 * std::exp(-(dx * dx + dy * dy));
            page[y * w + x] = static_cast<uint8_t>(std::clamp(base + blob + noise(rng), 0.0, 255.0));
        }
    return page;
}

TEST(PhotoGrayPage, MappingIsOneTableAndInPlaceMatches)
{
    for (const auto &[w, h] : std::vector<std::pair<uint64_t, uint64_t>>{{1300, 900}, {700, 500}, {2600, 1800}}) {
        const std::vector<uint8_t> page = photoPage(w, h, 3);
        std::vector<uint8_t> src = page, dst(w * h);
        ASSERT_EQ(PhotoGray(dst.data(), src.data(), w, h), 0);
        EXPECT_EQ(src, dst);
        std::vector<uint8_t> inPlace = page;
        ASSERT_EQ(PhotoGray(inPlace.data(), inPlace.data(), w, h), 0);
        EXPECT_EQ(inPlace, dst);
        // Every output is a monotone function of its input level.
        std::array<int, 256> seen;
        seen.fill(-1);
        for (size_t i = 0; i < page.size(); ++i) {
            int &s = seen[page[i]];
            ASSERT_TRUE(s < 0 || s == dst[i]) << "level " << int(page[i]);
            s = dst[i];
        }
        int last = -1;
        for (int v : seen)
            if (v >= 0) {
                EXPECT_GE(v, last);
                last = v;
            }
    }
}

TEST(PhotoGrayExport, PhotoModeThroughGrayQuality)
{
    const uint64_t w = 1300, h = 900;
    const std::vector<uint8_t> page = photoPage(w, h, 5);
    std::vector<uint8_t> expected = page;
    ASSERT_EQ(PhotoGray(expected.data(), expected.data(), w, h), 0);

    // 8-bit source: the caller's source stays as it was.
    NIDATA ni{};
    ni.InImage.ScanMode = 0x82;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.SamplePerPixel = 1;
    ni.InImage.Pixel = w;
    ni.InImage.Line = h;
    ni.InImage.BytesPerLine = w;
    ni.OutImage.Gray.Mode = 1;
    std::vector<uint8_t> src = page;
    void *des = nullptr;
    long status = 0;
    ASSERT_EQ(GrayQuality(src.data(), &des, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::memcmp(des, expected.data(), expected.size()), 0);
    EXPECT_EQ(src, page);
    EXPECT_EQ(int{ni.InImage.ScanMode}, 2); // bit 7 cleared

    // 24-bit source, green channel: the caller's description is kept but
    // for bit 7 of the scan mode.
    std::vector<uint8_t> rgb(w * h * 3, 0);
    for (size_t i = 0; i < page.size(); ++i)
        rgb[3 * i + 1] = page[i];
    NIDATA colour = ni;
    colour.InImage.ScanMode = 0x84;
    colour.InImage.BitsPerPixel = 24;
    colour.InImage.SamplePerPixel = 3;
    colour.InImage.BytesPerLine = static_cast<uint32_t>(3 * w);
    colour.OutImage.Gray.ColorFilter = 2;
    ASSERT_EQ(GrayQuality(rgb.data(), &des, &colour, nullptr, &status), 0);
    EXPECT_EQ(std::memcmp(des, expected.data(), expected.size()), 0);
    EXPECT_EQ(int{colour.InImage.ScanMode}, 4);
    EXPECT_EQ(int{colour.InImage.BitsPerPixel}, 24);
    EXPECT_EQ(uint32_t{colour.InImage.BytesPerLine}, 3 * w);
    FreeMemory(des);
}

TEST(PhotoGrayExport, CustomColourIsDroppedBeforeThePhotoRendering)
{
    // A photo page in the green channel with red marks; the custom colour
    // red is dropped, then the page is enhanced: byte for byte what the
    // dropout export gives for the same gray request.
    const uint64_t w = 1300, h = 900;
    const std::vector<uint8_t> page = photoPage(w, h, 5);
    std::vector<uint8_t> rgb(w * h * 3, 0);
    for (size_t i = 0; i < page.size(); ++i)
        rgb[3 * i + 1] = page[i];
    for (uint64_t y = 100; y < 160; ++y)
        for (uint64_t x = 200; x < 600; ++x) {
            uint8_t *p = &rgb[3 * (y * w + x)];
            p[0] = 200;
            p[1] = 30;
            p[2] = 30;
        }
    NIDATA ni{};
    ni.InImage.ScanMode = 0x84;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.SamplePerPixel = 3;
    ni.InImage.Pixel = w;
    ni.InImage.Line = h;
    ni.InImage.BytesPerLine = 3 * w;
    ni.OutImage.OutMode = 1; // a bilevel request: the gray rendering still gives gray
    LVGRAYSETTING &g = ni.OutImage.Gray;
    g.Mode = 1;
    g.AdvDrop = 1;
    g.ColorFilter = 4;
    g.RDropValue = 200;
    g.GDropValue = 30;
    g.BDropValue = 30;
    g.DropTolerance = 20;
    g.BackgroundLevel = 255;
    g.BackgroundColor = 255;
    NIDATA drop = ni;
    drop.OutImage.OutMode = 2;

    void *des = nullptr;
    long status = -1;
    ASSERT_EQ(GrayQuality(rgb.data(), &des, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(int{ni.InImage.ScanMode}, 4); // bit 7 cleared
    EXPECT_EQ(int{ni.OutImage.OutMode}, 1);
    EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, w);
    void *expected = AllocateMemory(nullptr, 1, 0);
    ASSERT_EQ(AdvColorDrop(rgb.data(), &expected, &drop, nullptr, &status), 0);
    EXPECT_EQ(std::memcmp(des, expected, w * h), 0);
    const auto *out = static_cast<const uint8_t *>(des);
    for (uint64_t y = 100; y < 160; ++y)
        for (uint64_t x = 200; x < 600; ++x)
            ASSERT_GE(out[y * w + x], 240) << x << "," << y;
    FreeMemory(expected);
    FreeMemory(des);
}

} // namespace
