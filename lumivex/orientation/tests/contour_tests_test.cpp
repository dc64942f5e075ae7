// Template windows from outline points, the corridor walk through them,
// and the structural feature tests.
#include "orientation/contour_tests.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "orientation/template_windows.h"

namespace {

// The published outline of the sans-serif "2".
const AOTemplatePoint kTwo[21] = {{38, 0},  {66, 1},  {93, 15}, {90, 42}, {66, 60}, {38, 77}, {37, 87},
                                  {65, 87}, {93, 87}, {89, 99}, {61, 99}, {33, 99}, {5, 99},  {9, 80},
                                  {36, 62}, {64, 46}, {76, 21}, {50, 10}, {23, 19}, {2, 25},  {38, 0}};

struct Dense {
    std::vector<int32_t> x, y;
    AOOutline outline() const { return {x.data(), y.data(), int32_t(x.size())}; }
};

// The 8-connected outline through the points, closed.
Dense densify(const AOTemplatePoint *p, int32_t n, bool turned)
{
    Dense d;
    for (int32_t i = 0; i + 1 < n; ++i) {
        const int32_t dx = p[i + 1].x - p[i].x, dy = p[i + 1].y - p[i].y;
        const int32_t s = std::max(std::abs(dx), std::abs(dy));
        for (int32_t t = 0; t < s; ++t) {
            const int32_t x = p[i].x + t * dx / s, y = p[i].y + t * dy / s;
            d.x.push_back(turned ? 99 - x : x);
            d.y.push_back(turned ? 99 - y : y);
        }
    }
    return d;
}

TEST(TemplateWindows, RowsFollowThePublishedValues)
{
    int32_t rows[AO_WINDOW_ROWS][AO_WINDOW_COLUMNS] = {};
    AOTemplateWindows(kTwo, rows);
    const int32_t row0[5] = {28, 56, 83, 80, 56}, row4[5] = {-1, 18, 46, 70, 46}, row12[5] = {-2, 13, -14, -14, -11};
    for (int j = 0; j < 5; ++j) {
        EXPECT_EQ(rows[0][j], row0[j]) << j;
        EXPECT_EQ(rows[4][j], row4[j]) << j;
        EXPECT_EQ(rows[12][j], row12[j]) << j;
    }
    const int32_t closing[16] = {-1, -1, -1, -1, -1, 101, -1, 101, 100, 100, 100, 100, -2, 100, -2, 100};
    for (int r = 0; r < 16; ++r)
        EXPECT_EQ(rows[r][21], closing[r]) << r;
    constexpr int kMirror[8] = {1, 0, 3, 2, 5, 4, 7, 6};
    for (int r = 0; r < 8; ++r)
        for (int j = 0; j < AO_WINDOW_COLUMNS; ++j)
            ASSERT_EQ(rows[8 + r][j], 99 - rows[kMirror[r]][j]);
    for (int r = 16; r < AO_WINDOW_ROWS; ++r)
        for (int j = 0; j < AO_WINDOW_COLUMNS; ++j)
            ASSERT_EQ(rows[r][j], 0);
}

// Passing over the points of a unit-step outline that cannot reach the
// first window finds the same start: seeded shifts and starting points of
// the "2", upright and turned, walked with and without the flag.
TEST(ContourTests, UnitStepSearchFindsTheSameStart)
{
    int32_t rows[AO_WINDOW_ROWS][AO_WINDOW_COLUMNS] = {};
    AOTemplateWindows(kTwo, rows);
    std::mt19937 rng(64);
    int walked[2] = {};
    for (int seed = 0; seed < 300; ++seed) {
        const Dense base = densify(kTwo, 21, seed % 2 == 1);
        const auto n = int32_t(base.x.size());
        const int32_t first = int32_t(rng() % uint32_t(n)), ox = int32_t(rng() % 33) - 16, oy = int32_t(rng() % 33) - 16;
        Dense d;
        for (int32_t k = 0; k < n; ++k) {
            d.x.push_back(base.x[size_t((first + k) % n)] + ox);
            d.y.push_back(base.y[size_t((first + k) % n)] + oy);
        }
        for (const int32_t turn : {0, 8}) {
            AOOutline o = d.outline();
            const int32_t full = AOCheckContourCorridor(o, rows + turn);
            o.unitSteps = true;
            ASSERT_EQ(AOCheckContourCorridor(o, rows + turn), full) << seed << " " << turn;
            ++walked[full];
        }
    }
    EXPECT_GT(walked[0], 0);
    EXPECT_GT(walked[1], 0);
}

TEST(ContourTests, CorridorWalkTellsUprightFromTurned)
{
    int32_t rows[AO_WINDOW_ROWS][AO_WINDOW_COLUMNS] = {};
    AOTemplateWindows(kTwo, rows);
    const Dense upright = densify(kTwo, 21, false), turned = densify(kTwo, 21, true);
    EXPECT_EQ(AOCheckContourCorridor(upright.outline(), rows), 1);
    EXPECT_EQ(AOCheckContourCorridor(upright.outline(), rows + 8), 0);
    EXPECT_EQ(AOCheckContourCorridor(turned.outline(), rows + 8), 1);
    EXPECT_EQ(AOCheckContourCorridor(turned.outline(), rows), 0);

    // Nothing near the first window: no walk.
    const Dense far = [&] {
        Dense d = upright;
        for (int32_t &x : d.x)
            x = 99;
        return d;
    }();
    EXPECT_EQ(AOCheckContourCorridor(far.outline(), rows), 0);

    // Passing 20 windows is not enough: stop the outline before point 20.
    Dense short20 = densify(kTwo, 20, false);
    EXPECT_EQ(AOCheckContourCorridor(short20.outline(), rows), 0);
}

TEST(ContourTests, CorridorWindowBorders)
{
    // Two windows of one column each, then closing columns: a point on a
    // point window's border does not pass it, one on a segment border stays.
    int32_t w[8][AO_WINDOW_COLUMNS];
    for (int j = 0; j < AO_WINDOW_COLUMNS; ++j) {
        const int32_t x = j < 21 ? 10 + 2 * j : -1;
        w[0][j] = x - 1;
        w[1][j] = x + 1;
        w[2][j] = j < 21 ? 9 : -1;
        w[3][j] = j < 21 ? 11 : -1;
        w[4][j] = -1;
        w[5][j] = 101;
        w[6][j] = 5;
        w[7][j] = j < 21 ? 15 : 101;
    }
    std::vector<int32_t> xs, ys;
    for (int32_t x = 10; x <= 50; ++x) {
        xs.push_back(x);
        ys.push_back(10);
    }
    EXPECT_EQ(AOCheckContourCorridor({xs.data(), ys.data(), int32_t(xs.size())}, w), 1);
    ys.assign(ys.size(), 11); // on the point windows' upper border
    EXPECT_EQ(AOCheckContourCorridor({xs.data(), ys.data(), int32_t(xs.size())}, w), 0);
    ys.assign(ys.size(), 10);
    ys[5] = 15; // on the segment window's border: the walk goes on
    EXPECT_EQ(AOCheckContourCorridor({xs.data(), ys.data(), int32_t(xs.size())}, w), 1);
    ys[5] = 16;
    EXPECT_EQ(AOCheckContourCorridor({xs.data(), ys.data(), int32_t(xs.size())}, w), 0);
}

TEST(ContourTests, StructuralTestsFindTheirFeaturesInOrder)
{
    const std::vector<int32_t> tx = {0, 70, 60, 5, 3, 50, 50, 30, 0}, ty = {0, 20, 10, 60, 70, 60, 40, 30, 5};
    EXPECT_EQ(AOTestShapeFromTop({tx.data(), ty.data(), 9}), 1);
    std::vector<int32_t> noCorner = tx;
    noCorner[1] = noCorner[2] = 40; // nothing right of 50 near the top
    EXPECT_EQ(AOTestShapeFromTop({noCorner.data(), ty.data(), 9}), 0);
    std::vector<int32_t> swapped = ty;
    swapped[7] = 50; // P5 (30, 50) left of P4 (50, 40) but below it
    EXPECT_EQ(AOTestShapeFromTop({tx.data(), swapped.data(), 9}), 0);

    // The same features turned half a turn, the middle column at 50.
    std::vector<int32_t> bx, by;
    for (size_t i = 0; i < tx.size(); ++i) {
        bx.push_back(tx[i] == 50 ? 50 : 99 - tx[i]);
        by.push_back(99 - ty[i]);
    }
    EXPECT_EQ(AOTestShapeFromBottom({bx.data(), by.data(), 9}), 1);
    EXPECT_EQ(AOTestShapeFromTop({bx.data(), by.data(), 9}), 0);

    const int32_t one = 0;
    EXPECT_EQ(AOTestShapeFromTop({&one, &one, 1}), 0);
    EXPECT_EQ(AOTestShapeFromBottom({&one, &one, 1}), 0);
}

} // namespace
