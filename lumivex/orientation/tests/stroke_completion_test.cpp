// Stroke completion: line fit, bow, bend, registration and the character
// statistics.
#include <gtest/gtest.h>

#include "orientation/stroke.h"
#include "stroke_views.h"

namespace {

using stroketest::draw;
using stroketest::line;
using stroketest::View;

void finish(AOStroke &s, AOWord &w, int cols = 40, int n = 3)
{
    FinishStroke(&s, s.maxX, s.maxY, s.minX, s.minY, s.count, 0, &w, cols, n);
}

TEST(StrokeCompletion, FitLineSlopeAndRefusal)
{
    const uint8_t rows[] = {1, 2, 3, 4, 5}, cols[] = {3, 5, 7, 9, 11};
    double slope = 0, intercept = 0;
    EXPECT_EQ(FitLine(rows, cols, 1, 5, &slope, &intercept), 0);
    EXPECT_DOUBLE_EQ(slope, 2.0);
    EXPECT_DOUBLE_EQ(intercept, 1.0);
    // Every other entry: rows 1, 3, 5 and columns 3, 7, 11.
    EXPECT_EQ(FitLine(rows, cols, 2, 3, &slope, &intercept), 0);
    EXPECT_DOUBLE_EQ(slope, 2.0);
    const uint8_t oneRow[] = {4, 4, 4};
    EXPECT_EQ(FitLine(oneRow, cols, 1, 3, &slope, &intercept), 90);
    EXPECT_EQ(slope, kNoSlant);
    EXPECT_EQ(intercept, 0.0);
    EXPECT_EQ(FitLine(rows, cols, 1, 0, &slope, &intercept), 90);
}

TEST(StrokeCompletion, BowOfStraightAndBentStrokes)
{
    View v;
    AOStroke &two = draw(v, 0, kStrokeVertical, {{3, 5}, {4, 5}});
    finish(two, *v.word);
    EXPECT_EQ(two.bowIndex, 1) << "no inner point: the bow point is point 1";
    EXPECT_EQ(two.bowRatio, 0.0);

    AOStroke &flat = draw(v, 1, kStrokeHorizontal, line(6, 2, 6, 12));
    finish(flat, *v.word);
    EXPECT_EQ(flat.slant, kNoSlant);
    EXPECT_EQ(flat.bowOffset, 0.0);

    // Rows 0..4, columns 0, 1, 2, 1, 0: the chord is column 0, the bow point (2, 2).
    AOStroke &bent = draw(v, 2, kStrokeVertical, {{0, 0}, {1, 1}, {2, 2}, {3, 1}, {4, 0}});
    finish(bent, *v.word);
    EXPECT_EQ(bent.bowIndex, 2);
    EXPECT_EQ(std::make_pair(bent.bowX, bent.bowY), std::make_pair(2, 2));
    EXPECT_DOUBLE_EQ(bent.bowRatio, 8.0 / 5);
    EXPECT_DOUBLE_EQ(bent.bowOffset, 2.0);
    EXPECT_DOUBLE_EQ(bent.slant, 0.0);
    EXPECT_EQ(bent.bendType, 0) << "straight classes get no bend";
}

TEST(StrokeCompletion, BendOfLongDiagonalStrokes)
{
    View v;
    // Exactly 3n points with n = 3: no bend, so list2.
    AOStroke &short4 = draw(v, 0, kStrokeRising, line(0, 8, 8, 0));
    finish(short4, *v.word);
    EXPECT_EQ(short4.bendType, 0);
    EXPECT_EQ(v.word->count2, 1);
    EXPECT_EQ(v.word->count0, 0);

    // A straight long one: bend 3 (bow ratio at most 1.5), still list2.
    AOStroke &straight4 = draw(v, 1, kStrokeRising, line(0, 12, 12, 0));
    finish(straight4, *v.word);
    EXPECT_EQ(straight4.bendType, 3);
    EXPECT_EQ(v.word->count2, 2);

    // A bent falling stroke, bend side from its areas: with equal areas the
    // left side wins (2) when L - (d+1) y0 >= R + (yk + 1 - cols)(d+1).
    std::vector<std::pair<int, int>> pts;
    for (int r = 0; r < 12; ++r)
        pts.emplace_back(r, r < 6 ? 2 * r : 10 + (r - 6) / 2);
    AOStroke &bent8 = draw(v, 2, kStrokeFalling, pts);
    for (int i = 0; i < bent8.count; ++i)
        bent8.leftArea[i] = 100, bent8.rightArea[i] = 100;
    finish(bent8, *v.word, 40, 3);
    ASSERT_GT(bent8.bowRatio, 1.5);
    EXPECT_EQ(bent8.bendType, 2);
    EXPECT_EQ(v.word->count3, 1);
    bent8.leftArea[bent8.count - 1] = 100 - 12 * 41; // far less to the left
    bent8.bendType = 0;
    finish(bent8, *v.word, 40, 3);
    EXPECT_EQ(bent8.bendType, 1);
    EXPECT_EQ(v.word->count1, 1);
}

TEST(StrokeCompletion, LongestStrokeRules)
{
    View v;
    AOWord &w = *v.word;
    AOStroke &h0 = draw(v, 0, kStrokeHorizontal, line(2, 2, 2, 8));
    h0.length = 5;
    finish(h0, w);
    EXPECT_EQ(w.longest1, 0);
    EXPECT_EQ(w.longestAll, 0);
    AOStroke &v1 = draw(v, 1, kStrokeVertical, line(2, 2, 5, 2));
    v1.length = 3;
    finish(v1, w);
    EXPECT_EQ(w.longest2, 1) << "position 0 holds another class: the first of this class takes it";
    EXPECT_EQ(w.longestAll, 0);
    AOStroke &h2 = draw(v, 2, kStrokeHorizontal, line(9, 2, 9, 12));
    h2.length = 5;
    finish(h2, w);
    EXPECT_EQ(w.longest1, 0) << "against its own class at position 0 only a longer one wins";
    EXPECT_EQ(w.longestAll, 2) << "equal length with at least as many points wins";
    AOStroke &v3 = draw(v, 3, kStrokeVertical, line(2, 9, 5, 9));
    v3.length = 3;
    finish(v3, w);
    EXPECT_EQ(w.longest2, 3) << "a later stroke wins a full tie";
    AOStroke &h4 = draw(v, 4, kStrokeHorizontal, line(12, 2, 12, 4));
    h4.length = 6;
    finish(h4, w);
    EXPECT_EQ(w.longest1, 4);
    EXPECT_EQ(w.longestAll, 4);
}

TEST(StrokeCompletion, ZoneAndEdgeCounters)
{
    View v;
    AOWord &w = *v.word;
    w.rowBand1 = 10, w.rowBand2 = 20, w.colBand1 = 10, w.colBand2 = 20;
    const int cols = 32, rows = 32, n = 3;
    // n = 3: length 8 counts at the edges only, 9 in both.
    draw(v, 0, kStrokeVertical, line(2, 5, 12, 5)).length = 8;
    draw(v, 1, kStrokeVertical, line(2, 5, 12, 5)).length = 9;
    // Middle row band, from row 2 to rows - 5: top and bottom edge.
    draw(v, 2, kStrokeVertical, line(2, 15, rows - 5, 15)).length = 4;
    draw(v, 3, 0, line(1, 1, 20, 20)).length = 40; // unclassed: counts nowhere
    CountStrokeStatistics(v.strokes.get(), 4, &w, cols, rows, n);
    EXPECT_EQ(w.zoneCount[0][0][1], 1);
    int total = 0;
    for (auto &b : w.zoneCount)
        for (auto &c : b)
            for (uint8_t x : c)
                total += x;
    EXPECT_EQ(total, 1);
    const uint8_t edges[4][4] = {{0, 3, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    EXPECT_EQ(0, std::memcmp(w.edgeCount, edges, sizeof edges));
}

} // namespace
