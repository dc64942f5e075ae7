// The brand build's blank-page detector: content bounds, the background
// level, the page test's tuning, band tests and quadrant counts, the block
// statistics and their cost, and whole pages through the exports with the
// brand setting on and off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "blankpage/blank_page.h"
#include "blankpage/old_path.h"
#include "frame/brand.h"
#include "lumivex/lumivex.h"
#include "synthetic_scan.h"

namespace {

using lv::blank::ContentBounds;

/* A gray page of one level. */
std::vector<uint8_t> flat(int64_t w, int64_t h, uint8_t v, int channels = 1)
{
    return std::vector<uint8_t>(size_t(w * h * channels), v);
}

void rect(std::vector<uint8_t> &px, int64_t w, int x0, int y0, int x1, int y1, uint8_t v, int channels = 1)
{
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < channels; ++c)
                px[size_t((y * w + x) * channels + c)] = v;
}

/* Vertical stripes two pixels dark, two light: many light-to-dark steps. */
void stripes(std::vector<uint8_t> &px, int64_t w, int x0, int y0, int x1, int y1, uint8_t dark)
{
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (x % 4 < 2)
                px[size_t(y * w + x)] = dark;
}

TEST(ContentBounds, SampledRowsAndColumnsAbove36)
{
    // 300 x 300 pages sampled every 10 rows and columns; content of 200.
    using Paint = void (*)(std::vector<uint8_t> &, int channels);
    struct Case {
        const char *name;
        uint16_t mode;
        Paint paint;
        ContentBounds expected;
    };
    const ContentBounds whole{0, 299, 0, 299};
    const Case cases[] = {
        // Rows 100..199 (means 133) up to the sample at 190; columns
        // 50..249 (means 66) up to the sample at 240.
        {"block",
         8,
         [](std::vector<uint8_t> &px, int ch) { rect(px, 300, 50, 100, 250, 200, 200, ch); },
         {100, 190, 50, 240}},
        {"colour block",
         24,
         [](std::vector<uint8_t> &px, int ch) { rect(px, 300, 50, 100, 250, 200, 200, ch); },
         {100, 190, 50, 240}},
        {"nothing above 36", 8, [](std::vector<uint8_t> &px, int ch) { rect(px, 300, 0, 0, 300, 300, 36, ch); }, whole},
        // One sampled row above 36 (row 150): the rows widen to the page,
        // the columns (content between the sampled rows) stay as found.
        {"one row",
         8,
         [](std::vector<uint8_t> &px, int) {
             for (int y = 0; y < 300; ++y)
                 if (y % 10 != 0)
                     rect(px, 300, 100, y, 140, y + 1, 200);
             rect(px, 300, 0, 150, 300, 151, 200);
         },
         {0, 299, 100, 130}},
        // One sampled column (150) above 36 and distinct row bounds: the
        // columns widen to the page.
        {"one column",
         8,
         [](std::vector<uint8_t> &px, int) {
             for (int x = 0; x < 300; ++x)
                 if (x % 10 != 0)
                     rect(px, 300, x, 100, x + 1, 200, 200);
             rect(px, 300, 150, 0, 151, 300, 200);
         },
         {100, 190, 0, 299}},
        {"mode 1 samples nothing", 1,
         [](std::vector<uint8_t> &px, int ch) { rect(px, 300, 50, 100, 250, 200, 200, ch); }, whole},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int channels = c.mode == 24 ? 3 : 1;
        std::vector<uint8_t> px = flat(300, 300, 0, channels);
        c.paint(px, channels);
        ContentBounds b = whole;
        ASSERT_EQ(lv::blank::crop(px.data(), 300, 300, 300, c.mode, 30, b), 1);
        EXPECT_EQ(b.istr, c.expected.istr);
        EXPECT_EQ(b.iend, c.expected.iend);
        EXPECT_EQ(b.jstr, c.expected.jstr);
        EXPECT_EQ(b.jend, c.expected.jend);
    }
    // Fewer rows than samples: every row sample is row 0, so content on
    // row 0 gives equal row bounds, widened to the page's 20 rows.
    std::vector<uint8_t> shortPage = flat(300, 20, 0);
    rect(shortPage, 300, 0, 0, 300, 1, 255);
    ContentBounds b{5, 6, 7, 8};
    ASSERT_EQ(lv::blank::crop(shortPage.data(), 300, 20, 300, 8, 30, b), 1);
    EXPECT_EQ(b.istr, 0);
    EXPECT_EQ(b.iend, 19);
    EXPECT_EQ(b.jstr, 7); // columns (means 12) keep what they held
    EXPECT_EQ(b.jend, 8);
}

TEST(ContentBounds, ColourColumnsCountTheirChannelSum)
{
    // Channels of 13 (sum 39): every column is content, no row is.
    std::vector<uint8_t> px = flat(300, 300, 13, 3);
    ContentBounds b{5, 7, 0, 299};
    ASSERT_EQ(lv::blank::crop(px.data(), 300, 300, 300, 24, 30, b), 1);
    EXPECT_EQ(b.istr, 5); // rows kept as they were
    EXPECT_EQ(b.iend, 7);
    EXPECT_EQ(b.jstr, 0);
    EXPECT_EQ(b.jend, 290);
}

// crop2D: the same search over row pointers, in gray only, with plain sums.
TEST(ContentBounds, RowPointerFormSumsItsSamples)
{
    const ContentBounds whole{0, 299, 0, 299};
    auto rowsOf = [](std::vector<uint8_t> &px) {
        std::vector<const uint8_t *> rows(300);
        for (int y = 0; y < 300; ++y)
            rows[size_t(y)] = px.data() + size_t(y) * 300;
        return rows;
    };
    struct Case {
        const char *name;
        uint8_t level;        // of the block rows 100..199, columns 50..249
        uint16_t mode;
        ContentBounds expected;
    };
    const Case cases[] = {
        // Bright content: the same bounds as the buffer form.
        {"block", 200, 8, {100, 190, 50, 240}},
        // Level 1: means of 0 and 1 stay below 36, sums of 200 and 100
        // do not, so only the row-pointer form finds the block.
        {"faint block", 1, 8, {100, 190, 50, 240}},
        // Any mode but gray returns at once, bounds untouched.
        {"colour refused", 200, 24, {5, 6, 7, 8}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> px = flat(300, 300, 0);
        rect(px, 300, 50, 100, 250, 200, c.level);
        const std::vector<const uint8_t *> rows = rowsOf(px);
        ContentBounds b = c.mode == 8 ? whole : ContentBounds{5, 6, 7, 8};
        ASSERT_EQ(lv::blank::crop2D(rows.data(), 300, 300, 300, c.mode, 30, b), 1);
        EXPECT_EQ(b.istr, c.expected.istr);
        EXPECT_EQ(b.iend, c.expected.iend);
        EXPECT_EQ(b.jstr, c.expected.jstr);
        EXPECT_EQ(b.jend, c.expected.jend);
        if (c.mode != 8)
            continue;
        ContentBounds buffer = whole;
        ASSERT_EQ(lv::blank::crop(px.data(), 300, 300, 300, 8, 30, buffer), 1);
        EXPECT_EQ(buffer.istr == b.istr && buffer.jend == b.jend, c.level > 36) << "buffer form differs as expected";
    }
}

TEST(BlankUnit, BitsOneAndTheDefaultThreshold)
{
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(lv::blank::get_bit(uint8_t(1u << n), n), 1) << n;
        EXPECT_EQ(lv::blank::get_bit(uint8_t(~(1u << n)), n), 0) << n;
    }
    EXPECT_EQ(lv::blank::get_bit(0xFF, 8), 0);
    EXPECT_EQ(lv::blank::ReturnOne(), 1);
    EXPECT_DOUBLE_EQ(lv::blank::defaultThreshold(), 0.01);
    lv::blank::ChangeThreshold(0.25);
    EXPECT_DOUBLE_EQ(lv::blank::defaultThreshold(), 0.25);
    lv::blank::ChangeThreshold(0.01); // module state: later tests expect the default
    EXPECT_DOUBLE_EQ(lv::blank::defaultThreshold(), 0.01);
}

// DoG4Coding: the estimate in bits, worked by hand from the T.4 code
// lengths (white 8: 5, white 3: 4, white 2: 4, white 5: 4, white 4: 4,
// black 1: 3; V0 1, VR1 3), found by probing the reference size: below it
// true, at it false.
TEST(G4Window, EstimatesTheWindowsCodeLength)
{
    struct Case {
        const char *name;
        std::vector<std::string> rows; // '#' black
        ContentBounds window;
        int64_t bits;
    };
    const Case cases[] = {
        // Row 0: one white run of 8 as a pair (5); row 1: V0 (1).
        {"white", {"........", "........"}, {0, 2, 0, 8}, 6},
        // Only row 1: against a white row, V0.
        {"window below row 0", {"........", "........"}, {1, 2, 0, 8}, 1},
        // Row 1: black at 3 is a horizontal pair (4 + 3), then V0.
        {"horizontal", {"........", "...#...."}, {0, 2, 0, 8}, 5 + 7 + 1},
        // Row 0: white 2, black 1, white 5 (4 + 3 + 4); row 1: VR1 (3),
        // then black 1 and white 4 as a pair (3 + 4).
        {"vertical", {"..#.....", "...#...."}, {0, 2, 0, 8}, 11 + 3 + 7},
        // A window past the page is kept on it.
        {"clipped window", {"........", "........"}, {0, 9, 0, 99}, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<uint8_t>> pixels;
        std::vector<const uint8_t *> rows;
        for (const std::string &r : c.rows) {
            pixels.emplace_back();
            for (char ch : r)
                pixels.back().push_back(ch == '#' ? 0 : 1);
        }
        for (const auto &r : pixels)
            rows.push_back(r.data());
        const int64_t w = int64_t(c.rows[0].size()), h = int64_t(c.rows.size());
        EXPECT_TRUE(lv::blank::DoG4Coding(rows.data(), w, h, c.bits + 1, c.window));
        EXPECT_FALSE(lv::blank::DoG4Coding(rows.data(), w, h, c.bits, c.window));
    }
}

TEST(NearestInt, RoundsHalvesUpFromTheIntegerPart)
{
    const struct {
        double x;
        int expected;
    } cases[] = {{3.0, 3}, {2.5, 3}, {2.49, 2}, {(1 - 0.25) / 0.25, 3}, {(1 - 0.5) / 0.5, 1}, {-1.5, -1}, {-0.4, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(lv::blank::nearestInt(c.x), c.expected) << c.x;
}

TEST(FindGround, LevelRowsAndSpread)
{
    int64_t rows = -7;
    int spread = -7;
    // The last byte light: it is the level, every row counts, no spread.
    std::vector<uint8_t> light = flat(200, 200, 90);
    light.back() = 201;
    EXPECT_EQ(lv::blank::findGround(light.data(), 200, 200, false, &rows, &spread), 201);
    EXPECT_EQ(rows, 200);
    EXPECT_EQ(spread, -7);

    // 1000 rows: rows 600..999 start with 0 or 1 (the last byte is 0), row
    // 599 with 200: 599 content rows. Paper of 100 with one sample each of
    // 90..110: ten steps succeed, spread 30.
    std::vector<uint8_t> page = flat(200, 1000, 100);
    for (int y = 600; y < 1000; ++y)
        page[size_t(y) * 200] = uint8_t(y % 2);
    page[599 * 200] = 200;
    page.back() = 0;
    for (int v = 90; v <= 110; ++v)
        page[size_t((v - 90) * 10 * 200 + 10 + 2 * (v - 90))] = uint8_t(v); // sampled: rows of 10, columns of 2
    EXPECT_EQ(lv::blank::findGround(page.data(), 200, 1000, false, &rows, &spread), 100);
    EXPECT_EQ(rows, 599);
    EXPECT_EQ(spread, 30);

    // Twenty steps give 58, not 60.
    for (int v = 70; v <= 130; ++v)
        page[size_t((v - 70) % 50 * 10 * 200 + 100 + 2 * ((v - 70) / 50))] = uint8_t(v);
    EXPECT_EQ(lv::blank::findGround(page.data(), 200, 1000, false, &rows, &spread), 100);
    EXPECT_EQ(spread, 58);

    // A histogram whose peak holds ten samples or fewer: no level.
    std::vector<uint8_t> tiny = flat(10, 1, 0);
    for (int x = 0; x < 9; ++x)
        tiny[size_t(x)] = uint8_t(10 * x + 5);
    EXPECT_EQ(lv::blank::findGround(tiny.data(), 10, 1, false, &rows, &spread), -1);
    // Mostly white (255) behind a dark last byte: no level either.
    std::vector<uint8_t> white = flat(100, 100, 255);
    rect(white, 100, 0, 0, 100, 10, 60);
    white.back() = 0;
    EXPECT_EQ(lv::blank::findGround(white.data(), 100, 100, false, &rows, &spread), -1);
}

TEST(PageTestTuning, FollowsTheTables)
{
    struct Case {
        bool colour;
        int dpi;
        double gamma;
        int level, spread;
        int margin, light, dark, back, intline, intline2;
    };
    const double t = 0.01;
    const Case cases[] = {
        {true, 300, 1.0, 200, 0, 70, 137, 140, 135, 655, 3276},
        {true, 350, 1.0, 200, 0, 70, 137, 140, 135, 655, 3276}, // 350 and 600 dpi: the other class
        {true, 400, 1.0, 200, 0, 70, 137, 140, 135, 458, 1310},
        {true, 600, 2.2, 200, 0, 65, 137, 180, 165, 655, 3276},
        {true, 400, 2.2, 200, 0, 65, 137, 180, 165, 458, 1310},
        {false, 350, 1.0, 166, 0, 57, 190, 180, 135, 655, 2621},
        {false, 350, 1.0, 165, 0, 25, 137, 180, 135, 655, 2621},
        {false, 400, 1.0, 200, 0, 57, 190, 180, 135, 327, 524},
        {false, 600, 1.0, 200, 0, 57, 190, 180, 135, 262, 458},
        {false, 300, 2.2, 206, 30, 15, 127, 205, 165, 655, 2621},
        {false, 300, 2.2, 206, 33, 25, 127, 205, 165, 655, 2621},
        {false, 300, 2.2, 205, 0, 25, 127, 205, 165, 655, 2621},
        {false, 500, 2.2, 206, 0, 15, 127, 205, 165, 327, 524},
        {false, 1200, 2.2, -1, 0, 25, 127, 205, 165, 262, 458},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.colour ? "colour " : "gray ") << c.dpi << " gamma " << c.gamma
                                        << " level " << c.level);
        const lv::blank::Tuning u = lv::blank::tuning(c.colour, c.dpi, c.gamma, t, c.level, c.spread);
        EXPECT_EQ(u.margin, c.margin);
        EXPECT_EQ(u.light, c.light);
        EXPECT_EQ(u.dark, c.dark);
        EXPECT_EQ(u.back, c.back);
        EXPECT_EQ(static_cast<int>(u.line * 65536), c.intline);
        EXPECT_EQ(static_cast<int>(u.line2 * 65536), c.intline2);
    }
}

/* A quadrant scan of a gray page at 150 dpi's block sizes. */
lv::blank::QuadrantScan grayScan(const std::vector<uint8_t> &px, int64_t w, int64_t h, int background)
{
    lv::blank::QuadrantScan q;
    q.data = px.data(), q.width = w, q.high = h, q.background = background;
    q.limitPoint = 137, q.margin = 25, q.userDefine = 1, q.noCheck = 10, q.back = 135, q.line = 0.01;
    q.hRef = 20, q.wRef = 40, q.area = 800, q.jump = 1;
    q.bounds = {0, h - 1, 0, w - 1};
    return q;
}

TEST(CountTransitions, QuadrantsFindMarksOnTheirScanCrosses)
{
    const int64_t w = 600, h = 800;
    std::vector<uint8_t> paper = flat(w, h, 230);
    // A page of background answers blank in every quadrant.
    for (int mode = 1; mode <= 4; ++mode)
        EXPECT_EQ(lv::blank::countTransitions(grayScan(paper, w, h, 230), mode), 1) << mode;
    // A dark page with background -1: the band 0..49 holds it all.
    std::vector<uint8_t> dark = flat(w, h, 30);
    for (int mode = 1; mode <= 4; ++mode)
        EXPECT_EQ(lv::blank::countTransitions(grayScan(dark, w, h, -1), mode), 1) << mode;

    // Stripes across the central cross (column 260, row 380 of the
    // 520 x 760 pattern): the first level of the lower-right count.
    std::vector<uint8_t> marked = paper;
    stripes(marked, w, 200, 370, 320, 400, 20);
    EXPECT_EQ(lv::blank::countTransitions(grayScan(marked, w, h, 230), 1), 0);
    // Outside the content bounds nothing counts.
    lv::blank::QuadrantScan q = grayScan(marked, w, h, 230);
    q.bounds = {0, 300, 0, w - 1};
    EXPECT_EQ(lv::blank::countTransitions(q, 1), 1);
    // A threshold no block reaches.
    q = grayScan(marked, w, h, 230);
    q.line = 1.0;
    EXPECT_EQ(lv::blank::countTransitions(q, 1), 1);
    // A page too small for the pattern has nothing to scan.
    std::vector<uint8_t> small = flat(60, 30, 20);
    EXPECT_EQ(lv::blank::countTransitions(grayScan(small, 60, 30, 230), 1), 1);
}

lv::blank::PageTest grayPage(const std::vector<uint8_t> &px, int64_t w, int64_t h)
{
    lv::blank::PageTest t;
    t.data = px.data(), t.width = w, t.high = h, t.resolution = 150, t.noCheck = 10;
    t.user = 0.5, t.gamma = 1.0, t.threshold = 0.01, t.hRef = 20, t.wRef = 40, t.area = 800;
    t.bounds = {0, h - 1, 0, w - 1};
    return t;
}

TEST(PageTest, BandsAndQuadrants)
{
    const int64_t w = 1240, h = 1754;
    Scan s(int(w), int(h), 1);
    s.paper(230, 6, 0, 0, 3);
    int ground = 0;
    EXPECT_EQ(lv::blank::pageTest(grayPage(s.px, w, h), &ground), BP_BLANK);
    EXPECT_GT(ground, 165); // the last byte is light paper: the level itself

    struct Case {
        const char *name;
        int x0, y0, x1, y1;
    };
    // The base band ends no_check (10) rows above the last row; the top
    // band skips the first h_ref (20) rows.
    for (const Case &c : {Case{"base band, left", 100, 1726, 400, 1741},
                          Case{"base band, right", 900, 1726, 1200, 1741}, Case{"top band, left", 100, 22, 400, 38},
                          Case{"top band, right", 900, 22, 1200, 38}, Case{"centre", 560, 860, 700, 900}}) {
        SCOPED_TRACE(c.name);
        Scan m = s;
        stripes(m.px, w, c.x0, c.y0, c.x1, c.y1, 20);
        EXPECT_EQ(lv::blank::pageTest(grayPage(m.px, w, h), &ground), BP_NOT_BLANK);
    }
}

TEST(BlockStatistics, TransitionCosts)
{
    struct Case {
        const char *name;
        int64_t w;
        std::vector<uint8_t> rows; // two-level, 1 dark
        uint64_t cost;
    };
    const Case cases[] = {
        {"one row", 5, {0, 1, 0, 1, 0}, 0},
        {"light under light", 5, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1},
        {"change without reference", 5, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, 4},
        {"pass before b2", 5, {0, 0, 1, 1, 0, 0, 0, 1, 1, 0}, 4},
        // V(2) then V(0): 6 + 1.
        {"vertical", 6, {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, 7},
        // Horizontal: 3 + white run 11 (5 bits) + black run 3 (2 bits).
        {"horizontal",
         20,
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
         10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lv::blank::transitionCost(c.rows.data(), c.w, int64_t(c.rows.size()) / c.w), c.cost);
    }
}

TEST(BlockStatistics, CostLimitsByPageSize)
{
    const struct {
        int64_t w, h;
        uint64_t cost;
        bool blank;
    } cases[] = {
        {21, 1, 0, true},          {9, 1, 0, false},           {1200, 800, 20000, true}, {1200, 800, 30000, false},
        {400, 300, 11999, true},   {400, 300, 12000, false},   {600, 600, 16383, true},  {600, 600, 16384, false},
        {1000, 1000, 24575, true}, {1000, 1000, 24576, false}, {100, 0, 5, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lv::blank::costSaysBlank(c.cost, c.w, c.h), c.blank) << c.w << "x" << c.h << " " << c.cost;
}

TEST(BlockStatistics, BlocksBinariseByTheirSpreadAndTheGroundLevel)
{
    // 10 x 10 blocks: nine rows of 155 and one of 105 (mean 150, spread
    // 15). With a light ground the spread is not enough; with a darker
    // ground the block is binarised at 150 - 19 and its dark row shows.
    const int64_t w = 10, h = 10;
    std::vector<uint8_t> px = flat(w, h, 155);
    rect(px, w, 0, 4, 10, 5, 105);
    std::vector<uint8_t> out(size_t(w * h), 9);
    lv::blank::binariseBlocks(px.data(), w, h, 200, out.data());
    EXPECT_EQ(std::count(out.begin(), out.end(), 1), 0);
    lv::blank::binariseBlocks(px.data(), w, h, 100, out.data());
    EXPECT_EQ(std::count(out.begin(), out.end(), 1), 10);
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(out[size_t(4 * w + x)], 1);

    // 20 x 21: the block row starting on the last row only lightens it.
    std::vector<uint8_t> tall = flat(20, 21, 0);
    for (int64_t i = 0; i < 20 * 21; ++i)
        tall[size_t(i)] = i % 2 ? 0 : 250;
    std::vector<uint8_t> two(20 * 21, 9);
    lv::blank::binariseBlocks(tall.data(), 20, 21, 100, two.data());
    EXPECT_GT(std::count(two.begin(), two.begin() + 20 * 20, 1), 0);
    EXPECT_EQ(std::count(two.begin() + 20 * 20, two.end(), 1), 0);
}

TEST(BlockStatistics, PaperIsBlankATexturedAreaIsNot)
{
    // A 900 x 900 page: the cost limit is 16383. Plain paper costs a bit a
    // row; a 200 x 200 area of random 2 x 2 cells costs far more.
    Scan s(900, 900, 1);
    s.paper(232, 6, 0, 0, 21);
    EXPECT_EQ(lv::blank::blockStatistics(s.px.data(), 900, 900, 150, 232), BP_BLANK);
    std::mt19937 rng(5);
    for (int y = 270; y < 470; y += 2)
        for (int x = 270; x < 470; x += 2)
            if (rng() % 2)
                s.fill(x, y, x + 2, y + 2, 40);
    EXPECT_EQ(lv::blank::blockStatistics(s.px.data(), 900, 900, 150, 232), BP_NOT_BLANK);
}

/* The exports with the brand setting on or off, restored afterwards. */
struct Brand {
    explicit Brand(bool on) { lv::setTessaly(on); }
    ~Brand() { lv::setTessaly(false); }
};

class BrandPages : public ::testing::TestWithParam<PageCase> {};

TEST_P(BrandPages, AreJudgedAsAReaderWouldInBothSettings)
{
    const PageCase &c = GetParam();
    Scan s(c.w, c.h, c.channels);
    s.paper(c.paperLevel, c.noise, c.border, c.borderLevel, 21);
    for (int line = 0; line < c.wordLines; ++line)
        s.words(c.w / 5, c.h / 3 + line * c.dpi / 4, 4, c.dpi, 200 + line);
    const std::vector<uint8_t> before = s.px;
    for (bool brand : {true, false}) {
        SCOPED_TRACE(brand ? "brand" : "ordinary");
        Brand setting(brand);
        NIDATA ni = pageNi(s, c.dpi, c.background, 50);
        long status = 77;
        EXPECT_EQ(BlankPageDetection(s.px.data(), nullptr, &ni, nullptr, &status), 0);
        EXPECT_EQ(status, c.blank ? -1003 : 0);
        EXPECT_EQ(s.px, before);
        EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, uint32_t(c.w));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Synthetic, BrandPages,
    ::testing::Values(PageCase{"gray_blank_150", 1240, 1754, 1, 150, 232, 6, 0, 0, 255, 0, true},
                      PageCase{"gray_words_150", 1240, 1754, 1, 150, 232, 6, 0, 0, 255, 2, false},
                      PageCase{"gray_blank_300", 2480, 3508, 1, 300, 232, 6, 0, 0, 255, 0, true},
                      PageCase{"gray_words_300", 2480, 3508, 1, 300, 232, 6, 0, 0, 255, 1, false},
                      PageCase{"gray_blank_dark_border", 1240, 1754, 1, 150, 230, 5, 25, 25, 0, 0, true},
                      PageCase{"colour_blank_150", 1240, 1754, 3, 150, 228, 5, 0, 0, 255, 0, true},
                      PageCase{"colour_words_dark_border", 1240, 1754, 3, 150, 230, 5, 25, 25, 0, 1, false},
                      PageCase{"colour_blank_300", 2480, 3508, 3, 300, 228, 5, 0, 0, 255, 0, true},
                      PageCase{"colour_words_300", 2480, 3508, 3, 300, 228, 5, 0, 0, 255, 2, false}));

TEST(BrandDetector, BilevelPages)
{
    // 1 = white; the page test looks at paper as light. A few dots are
    // blank, words are not.
    for (int lines : {0, 2}) {
        const Scan g = dottedPage(lines, 500);
        const int stride = (g.w + 7) / 8 + 1;
        std::vector<uint8_t> packed = packBits(g, stride);
        NIDATA ni = pageNi(g, 150, 255, 50);
        ni.InImage.ScanMode = 1;
        ni.InImage.BitsPerPixel = 1;
        ni.InImage.BytesPerLine = uint32_t(stride);
        Brand setting(true);
        long status = 77;
        EXPECT_EQ(BlankPageDetection(packed.data(), nullptr, &ni, nullptr, &status), 0);
        EXPECT_EQ(status, lines == 0 ? -1003 : 0) << lines;
    }
}

TEST(BrandDetector, SmallPagesCountTheirMinority)
{
    // 150 x 80 always takes the count, whatever the reference size. The
    // threshold 0 allows 1 % of the page (120 cells), 100 none.
    struct Case {
        uint8_t threshold;
        int darkCells;
        uint32_t refSize;
        long status;
    };
    for (const Case &c : {Case{0, 120, 0, -1003}, Case{0, 121, 0, 0}, Case{0, 121, 5000, 0}, Case{100, 0, 0, -1003},
                          Case{100, 1, 0, 0}, Case{200, 1, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << int(c.threshold) << " " << c.darkCells);
        Scan s(150, 80, 1);
        s.paper(240, 0, 0, 0, 1);
        for (int i = 0; i < c.darkCells; ++i)
            s.set(i % 150, i / 150, 10);
        NIDATA ni = pageNi(s, 200, 255, c.threshold);
        ni.OutImage.RefBlankSize = c.refSize;
        Brand setting(true);
        long status = 77;
        EXPECT_EQ(BlankPageDetection(s.px.data(), nullptr, &ni, nullptr, &status), 0);
        EXPECT_EQ(status, c.status);
    }
}

TEST(BrandDetector, SettersErrorsAndTheInfraredEntry)
{
    Brand setting(true);
    Scan s(640, 480, 1);
    s.paper(240, 3, 0, 0, 5);
    NIDATA ni = pageNi(s, 200, 77, 50);
    ni.OutImage.RefBlankSize = 123456;
    long status = 77;
    // The infrared entry runs without an infrared image and tells the
    // detector the reference size; both entries the background colour.
    EXPECT_EQ(BlankPageDetectionIR(s.px.data(), nullptr, nullptr, &ni, nullptr, nullptr, &status), 0);
    EXPECT_EQ(lv::blank::storedBackgroundValue(), 77);
    EXPECT_EQ(lv::blank::storedG4Size(), 123456u);
    EXPECT_EQ(ni.InImage.BackgroundColor, 77) << "the brand path leaves the record's colour as it was";

    // Four-byte pixels and unknown modes are errors, never "blank": four-
    // byte modes over these one-byte rows, and a mode whose pixels have no
    // layout, are refused as records before the detector reads them.
    const struct {
        uint8_t scanMode;
        long result, status;
    } modes[] = {{8, ERR_BADVALUE, SS_ILLEGALDATA}, {16, ERR_BADVALUE, SS_ILLEGALDATA}, {3, ERR_BADVALUE, SS_ILLEGALDATA}};
    for (const auto &m : modes) {
        NIDATA bad = pageNi(s, 200, 255, 50);
        bad.InImage.ScanMode = m.scanMode;
        status = 77;
        EXPECT_EQ(BlankPageDetection(s.px.data(), nullptr, &bad, nullptr, &status), m.result) << int(m.scanMode);
        EXPECT_EQ(status, m.status) << int(m.scanMode);
    }
    NIDATA empty = pageNi(s, 200, 255, 50);
    empty.InImage.Line = 0;
    EXPECT_EQ(BlankPageDetection(s.px.data(), nullptr, &empty, nullptr, &status), -4000);
    EXPECT_EQ(BlankPageDetection(nullptr, nullptr, &empty, nullptr, &status), -4007);
}

TEST(BrandDetector, ReferenceSizeTakesTheGroup4Test)
{
    // A large blank page with a generous reference size is blank; with a
    // reference below the smallest estimate it is not.
    Scan s(640, 480, 1);
    s.paper(240, 2, 0, 0, 6);
    for (const auto &[ref, expected] : {std::pair{uint32_t(100000), -1003L}, std::pair{uint32_t(191), 0L}}) {
        Brand setting(true);
        NIDATA ni = pageNi(s, 200, 255, 50);
        ni.OutImage.RefBlankSize = ref;
        long status = 77;
        EXPECT_EQ(BlankPageDetection(s.px.data(), nullptr, &ni, nullptr, &status), 0);
        EXPECT_EQ(status, expected) << ref;
    }
}

} // namespace
