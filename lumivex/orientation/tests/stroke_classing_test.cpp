// Stroke classing, copies, the range line fit, farthest points and section
// finishing.
#include <gtest/gtest.h>

#include "orientation/stroke.h"
#include "stroke_views.h"

namespace {

using stroketest::draw;
using stroketest::line;
using stroketest::View;

uint8_t classOf(const std::vector<std::pair<int, int>> &points, double *slant = nullptr)
{
    View v;
    AOStroke &s = draw(v, 0, 0, points);
    AssignStrokeOri(&s, 0);
    if (slant != nullptr)
        *slant = s.slant;
    return s.ori;
}

TEST(StrokeClassing, ClassesByTheRatioBetweenTwoPoints)
{
    double slant = 0;
    EXPECT_EQ(classOf({{4, 7}, {9, 7}}, &slant), kStrokeVertical) << "two points in one column";
    EXPECT_EQ(slant, kNoSlant);
    EXPECT_EQ(classOf({{10, 20}, {10, 40}}, &slant), kStrokeHorizontal);
    EXPECT_EQ(slant, 0.0);
    // More than four points: points 1 and n-2; ratio = row change per column.
    const struct {
        int r0, c0, r1, c1;
        uint8_t ori;
    } cases[] = {
        {0, 0, 20, 10, kStrokeFalling},   // ratio 2
        {20, 0, 0, 10, kStrokeRising},    // ratio -2
        {0, 0, 60, 10, kStrokeVertical},  // ratio above 5.67
        {0, 0, 1, 10, kStrokeHorizontal}, // ratio 0
    };
    for (const auto &c : cases)
        EXPECT_EQ(classOf(line(c.r0, c.c0, c.r1, c.c1)), c.ori) << c.r1 << "," << c.c1;
    // Up to four points the refinements compare point 0 with itself: a
    // two-point stroke of ratio 2 ends vertical.
    EXPECT_EQ(classOf({{0, 0}, {10, 5}}), kStrokeVertical);
}

TEST(StrokeClassing, ExactBoundaryRatios)
{
    // Points 1 and n-2 with ratios -0.176 and 0.176, rows far apart.
    View v;
    AOStroke &rising = draw(v, 0, 0, {{44, 0}, {44, 0}, {20, 100}, {0, 250}, {0, 250}});
    AssignStrokeOri(&rising, 0);
    EXPECT_DOUBLE_EQ(rising.slant, -0.176);
    EXPECT_EQ(rising.ori, kStrokeRising);
    AOStroke &falling = draw(v, 1, 0, {{0, 0}, {0, 0}, {20, 100}, {44, 250}, {44, 250}});
    AssignStrokeOri(&falling, 0);
    EXPECT_DOUBLE_EQ(falling.slant, 0.176);
    EXPECT_EQ(falling.ori, kStrokeFalling);
}

TEST(StrokeClassing, RefinementsCompareFirstPointAndPointBeforeLast)
{
    // Class 8 by ratio below 1 (points 1 and n-2), but point 0 and point n-2
    // lie within one row: class 1.
    EXPECT_EQ(classOf({{5, 0}, {4, 2}, {6, 6}, {6, 9}, {6, 12}, {12, 14}}), kStrokeHorizontal);
    // Ratio above 1, point 0 and n-2 within one column: class 2.
    EXPECT_EQ(classOf({{0, 5}, {2, 3}, {8, 6}, {11, 6}, {14, 6}, {16, 12}}), kStrokeVertical);
}

TEST(StrokeClassing, CopiesAndAssign)
{
    View v;
    AOStroke &src = draw(v, 0, kStrokeFalling, line(0, 0, 10, 10));
    src.slant = 1.0, src.index = 0, src.bowX = 5;
    AOStroke &whole = v.strokes[1];
    whole.index = 77;
    CopyStroke(&whole, &src);
    EXPECT_EQ(whole.count, 11);
    EXPECT_EQ(whole.list_x[10], 10);
    EXPECT_EQ(whole.ori, kStrokeFalling);
    EXPECT_EQ(whole.index, 77) << "index is not copied";
    EXPECT_EQ(whole.bowX, 0) << "nor the bow";

    AOStroke &part = v.strokes[2];
    CopyStrokeEx(&part, &src, 3, 6);
    EXPECT_EQ(part.count, 4);
    EXPECT_EQ(part.list_x[0], 3);
    EXPECT_EQ(std::make_tuple(part.minX, part.maxX, part.minY, part.maxY), std::make_tuple(3, 6, 3, 6));
    EXPECT_EQ(part.ori, kStrokeFalling);

    AOStroke &assigned = draw(v, 3, 0, line(0, 3, 20, 3));
    AssignStroke(&assigned, 20, 3, 0, 3, 21, 0);
    EXPECT_EQ(assigned.ori, kStrokeVertical);
    EXPECT_EQ(assigned.count, 21);
}

TEST(StrokeClassing, RangeLineFit)
{
    const uint8_t rows[] = {9, 1, 2, 3, 9}, cols[] = {0, 4, 6, 8, 0};
    double slope = 0, intercept = 0;
    EXPECT_EQ(FitStrokeLineRange(rows, cols, 1, 3, 1, 3, &slope, &intercept), 0);
    EXPECT_DOUBLE_EQ(slope, 2.0);
    EXPECT_DOUBLE_EQ(intercept, 2.0);
    const uint8_t flat[] = {4, 4, 4};
    EXPECT_EQ(FitStrokeLineRange(flat, cols, 0, 2, 1, 3, &slope, &intercept), 90);
    EXPECT_EQ(slope, kNoSlant);
    EXPECT_EQ(intercept, 0.0);
    EXPECT_EQ(FitStrokeLineRange(rows, cols, 3, 1, 1, 3, &slope, &intercept), 90) << "start after end";
}

TEST(StrokeClassing, FarthestPoint)
{
    View v;
    int32_t pos = -1;
    EXPECT_EQ(strokeAnalysis(&draw(v, 0, kStrokeVertical, line(0, 0, 10, 0)), &pos), 0) << "straight";
    EXPECT_EQ(pos, -1);
    // Two inner points at the same distance: the earlier one stays.
    AOStroke &tent = draw(v, 1, kStrokeVertical, {{0, 5}, {2, 7}, {4, 5}, {6, 7}, {8, 5}});
    tent.minY = 0, tent.maxY = 20, tent.minX = 0, tent.maxX = 20; // no point on the box
    EXPECT_EQ(strokeAnalysis(&tent, &pos), 1);
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(strokeAnalysisEx(&tent, &pos, 2), 1);
    EXPECT_EQ(pos, 3);
}

TEST(StrokeClassing, SectionFinishing)
{
    View v;
    AOWord &w = *v.word;
    AOStroke &s = draw(v, 0, kStrokeVertical, {{9, 9}, {9, 9}, {0, 0}, {1, 1}, {2, 2}, {3, 1}, {4, 0}});
    for (int i = 0; i < 7; ++i)
        s.leftArea[i] = 10 * i, s.stepStraight[i] = i, s.inkRun[i] = 100 + i;
    FinishStrokeSection(&s, 2, 6, 4, 2, 0, 0, 4, &w);
    EXPECT_EQ(s.list_x[0], 0) << "the section moves to the front";
    EXPECT_EQ(s.list_y[2], 2);
    EXPECT_EQ(s.leftArea[0], 10) << "re-based on the value before the section";
    EXPECT_EQ(s.stepStraight[4], 5);
    EXPECT_EQ(s.inkRun[0], 102) << "inkRun moves unchanged";
    EXPECT_EQ(std::make_pair(s.bowX, s.bowY), std::make_pair(2, 2));
    EXPECT_EQ(s.bowIndex, 2);
    EXPECT_DOUBLE_EQ(s.bowRatio, 8.0 / 5);
    EXPECT_DOUBLE_EQ(s.bowOffset, 2.0);
    EXPECT_EQ(s.count, 4);
    EXPECT_EQ(w.longest2, 0);
    EXPECT_EQ(w.longestAll, 0);

    // A straight section keeps point start + 1 as its bow point.
    AOStroke &line2 = draw(v, 1, kStrokeRising, line(0, 10, 5, 5));
    line2.bendType = 1;
    FinishStrokeSection(&line2, 0, 5, 5, 10, 0, 5, 5, &w);
    EXPECT_EQ(line2.bowIndex, 1);
    EXPECT_EQ(std::make_pair(line2.bowX, line2.bowY), std::make_pair(1, 9));
    EXPECT_EQ(w.count0, 1);
    EXPECT_EQ(w.longest4, 1);
    EXPECT_EQ(w.longestAll, 1) << "5 points against the 4 of stroke 0";
}

} // namespace
