// The block engine on hand-made pages: the mark tests of each edge class,
// the side windows, the flat rule, the bands and the small-page path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "threshold/engine.h"

using namespace lv::threshold;

namespace {

// A page of 2 x 2 blocks (16 x 16 blocks, 32 x 32 pixels) of paper at 200
// whose block means read 150, except that the block under test and its four
// neighbours read 120 and a dark stripe (40) fills the left half of the
// block's 6 x 6 threshold window. Other marked blocks see only paper, so
// whatever they do leaves the page white.
struct Page {
    int64_t s = 2, W = 16, H = 16, P = 32, L = 32;
    int64_t by, bx;
    std::vector<uint8_t> gray, thumb, map, out;

    Page(int64_t y, int64_t x) : by(y), bx(x)
    {
        gray.assign(P * L, 200);
        thumb.assign(W * (H + 1), 150);
        map.assign(W * (H + 1), 0);
        out.assign(P * L, 255);
        for (int64_t r = s * y - 2; r <= s * y + 3; ++r)
            for (int64_t c = s * x - 2; c <= s * x; ++c)
                gray[r * P + c] = 40;
        for (const auto &[dy, dx] : {std::pair{0, 0}, {0, -1}, {0, 1}, {-1, 0}, {1, 0}})
            thumb[(y + dy) * W + x + dx] = 120;
        map[y * W + x] = 0x80;
    }
    void markAt(int64_t dy, int64_t dx, uint8_t m) { map[(by + dy) * W + bx + dx] = m; }
    int64_t run(int32_t edgeClass, int64_t level = 0, uint8_t dy = 20)
    {
        ThresholdEngine({thumb.data(), map.data(), out.data(), gray.data(), W, H, P, L, static_cast<int>(s), dy, level,
                         edgeClass, 0});
        int64_t black = 0;
        for (uint8_t v : out)
            black += v == 0;
        return black;
    }
};

constexpr int64_t kSquare = 18; // dark pixels of the 6 x 6 square
constexpr int64_t kCross = 10;  // dark pixels of the cross of five blocks

} // namespace

TEST(ThresholdEngine, MarkTestsByClass)
{
    struct Case {
        const char *what;
        int32_t edgeClass;
        std::vector<std::pair<int, int>> weakMarks;
        int64_t black;
    };
    const Case cases[] = {
        {"class 1, one other mark: left alone", 1, {{-3, 3}}, 0},
        {"class 1, two other marks: square", 1, {{-3, 3}, {3, -3}}, kSquare},
        {"class 30, four marks: left alone", 30, {{-3, 3}, {3, -3}, {-3, -3}, {3, 3}}, 0},
        {"class 30, five marks: cross", 30, {{-3, 3}, {3, -3}, {-3, -3}, {3, 3}, {0, 3}}, kCross},
        {"class 30, marks straight above and below do not count", 30, {{-3, 0}, {3, 0}, {-3, -3}, {3, 3}, {0, 3}}, 0},
        {"class 40, weak marks only: left alone", 40, {{-3, 3}, {3, -3}, {-3, -3}, {3, 3}, {0, 3}, {2, 3}}, 0},
    };
    for (const Case &c : cases) {
        Page p(8, 8);
        for (auto [dy, dx] : c.weakMarks)
            p.markAt(dy, dx, 0x80);
        EXPECT_EQ(p.run(c.edgeClass), c.black) << c.what;
    }
}

TEST(ThresholdEngine, StrongMarks)
{
    for (const int32_t cls : {1, 30, 40}) {
        Page own(8, 8);
        own.markAt(0, 0, 0xE0); // own strong mark: the cross with the seed 120
        EXPECT_EQ(own.run(cls), kCross) << cls;
        Page near(8, 8);
        near.markAt(2, -3, 0x0C); // a strong mark in the window sends it on
        EXPECT_EQ(near.run(cls), cls == 1 ? kSquare : kCross) << cls;
    }
}

TEST(ThresholdEngine, SideWindows)
{
    struct Case {
        const char *what;
        int64_t x;
        int dy, dx;
        bool sent;
    };
    const Case cases[] = {
        {"left side, (-3,-1) left out", 1, -3, -1, false},
        {"left side, (3,-1) counts", 1, 3, -1, true},
        {"left side, (0,-3) in the row above's far end counts", 1, 0, -3, true},
        {"right side, (3,1) left out", 14, 3, 1, false},
        {"right side, (-3,1) counts", 14, -3, 1, true},
    };
    for (const Case &c : cases) {
        Page p(8, c.x);
        p.markAt(c.dy, c.dx, 0xE0);
        EXPECT_EQ(p.run(40), c.sent ? kCross : 0) << c.what;
    }
}

TEST(ThresholdEngine, FlatRuleAndRemainderColumns)
{
    // 33 x 32 pixels: column 32 lies outside the block grid.
    Page p(8, 8);
    p.map.assign(p.map.size(), 0);
    p.P = 33;
    p.gray.assign(p.P * p.L, 200);
    p.out.assign(p.P * p.L, 255);
    p.thumb.assign(p.thumb.size(), 200);
    p.thumb[5 * p.W + 5] = 99; // below c: pixels below c turn black
    p.gray[10 * p.P + 10] = 99;
    p.gray[10 * p.P + 11] = 100; // equal to c: stays white
    p.thumb[6 * p.W + 6] = 100;  // block mean equal to c: its dark pixel
    p.gray[12 * p.P + 12] = 10;  // still turns black (a split thin line)
    p.gray[9 * p.P + 32] = 99; // remainder column in a block row
    EXPECT_EQ(p.run(30, 100), 3);
    EXPECT_EQ(p.out[10 * p.P + 10], 0);
    EXPECT_EQ(p.out[10 * p.P + 11], 255);
    EXPECT_EQ(p.out[12 * p.P + 12], 0);
    EXPECT_EQ(p.out[9 * p.P + 32], 0);
}

// Between the bands every block that no kernel decides keeps exactly the
// pixels darker than c, at every level from 0 (none) to 256 (all) and
// wherever unmarked runs start and end (lone weak marks, which no kernel
// of the mixed class decides, cut the rows into runs of every length).
TEST(ThresholdEngine, FlatRuleAtEveryLevelAndRunLength)
{
    const int64_t s = 3, W = 40, H = 12, P = W * s, L = H * s;
    std::vector<uint8_t> gray(P * L), thumb(W * (H + 1), 200), map(W * (H + 1), 0);
    for (int64_t i = 0; i < P * L; ++i)
        gray[i] = static_cast<uint8_t>((i * 7) % 256);
    for (int64_t y = 3; y < H - 3; ++y)
        for (const int64_t x : {int64_t{0}, int64_t{7}, int64_t{8}, int64_t{16}, 25 + y, W - 1})
            map[y * W + x] = 0x80;
    for (const int64_t level : {0, 1, 97, 128, 255, 256}) {
        std::vector<uint8_t> out(P * L, 255);
        ThresholdEngine({thumb.data(), map.data(), out.data(), gray.data(), W, H, P, L, static_cast<int>(s), 20, level,
                         40, 0});
        for (int64_t y = 3 * s; y < (H - 3) * s; ++y)
            for (int64_t x = 0; x < P; ++x)
                ASSERT_EQ(out[y * P + x], gray[y * P + x] < level ? 0 : 255)
                    << "level " << level << " at " << x << "," << y;
    }
}

TEST(ThresholdEngine, BandsFollowTheirReferenceRow)
{
    // Odd L: both bands 7 rows, the bottom one down to the last row.
    Page p(8, 8);
    p.map.assign(p.map.size(), 0);
    p.L = 33;
    p.gray.assign(p.P * p.L, 200);
    p.out.assign(p.P * p.L, 255);
    p.gray[2 * p.P + 5] = 179;  // top band, reference light 200: u = 180
    p.gray[3 * p.P + 6] = 180;  // equal to u: stays white
    p.gray[32 * p.P + 5] = 150; // bottom band, last row
    EXPECT_EQ(p.run(30, 100), 2);
    EXPECT_EQ(p.out[2 * p.P + 5], 0);
    EXPECT_EQ(p.out[32 * p.P + 5], 0);
}

TEST(ThresholdEngine, SmallPagesAndHighSteps)
{
    // 5 x 11 pixels at s = 2 (W = 2, H = 5): each pixel against c.
    std::vector<uint8_t> gray(5 * 11, 200), thumb(2 * 6, 200), map(2 * 6, 0), out(5 * 11, 255);
    gray[7] = 99;
    gray[8] = 100;
    ThresholdEngine({thumb.data(), map.data(), out.data(), gray.data(), 2, 5, 5, 11, 2, 20, 100, 30, 0});
    EXPECT_EQ(out[7], 0);
    EXPECT_EQ(out[8], 255);

    // DyThreshold 128 or more: no block pass, the middle stays white.
    Page p(8, 8);
    p.markAt(0, 0, 0xE0);
    EXPECT_EQ(p.run(30, 0, 200), 0);
}

TEST(ThresholdEngine, LargeBlocksPatternClippedAtEdges)
{
    // s = 8 page, 9 x 8 blocks; the block at column 0 has a strong mark:
    // its cross reaches left of the page and must not wrap to the row above.
    const int64_t s = 8, W = 9, H = 8, P = W * s, L = H * s;
    std::vector<uint8_t> gray(P * L, 100), thumb(W * (H + 1), 150), map(W * (H + 1), 0), out(P * L, 255);
    map[4 * W + 0] = 0xE0;
    ThresholdEngine({thumb.data(), map.data(), out.data(), gray.data(), W, H, P, L, 8, 20, 0, 30, 0});
    // Rows 24..39 hold the upper block and the middle band of the cross (the
    // bands follow their own reference rows): nothing wraps to the far end.
    for (int64_t y = 3 * s; y < 5 * s; ++y)
        for (int64_t x = 0; x < P; ++x)
            EXPECT_EQ(out[y * P + x] == 0, x < 2 * s && (y >= 4 * s && y < 5 * s ? true : x < s))
                << "row " << y << " column " << x;
}
