// Orientation decision for one view, on views whose answer follows from
// the rules by hand.
#include <gtest/gtest.h>

#include "orientation/stroke.h"
#include "stroke_views.h"

namespace {

using stroketest::draw;
using stroketest::line;
using stroketest::View;

struct Judged {
    bool decided;
    int32_t angle;
};

Judged judge(const View &v, int cols, int rows)
{
    int32_t angle = 99;
    const bool decided = JudgeStrokeView(v.strokes.get(), v.word.get(), 8, cols, rows, 0, &angle);
    return {decided, angle};
}

void list(int32_t *entries, int32_t *count, int at) { entries[(*count)++] = at; }

TEST(StrokeJudge, ViewsWithoutBothDiagonalsGiveNoDecision)
{
    View onlyRising;
    draw(onlyRising, 0, kStrokeRising, line(4, 20, 20, 4));
    list(onlyRising.word->list0, &onlyRising.word->count0, 0);
    EXPECT_FALSE(judge(onlyRising, 30, 30).decided);

    View onlyFalling;
    draw(onlyFalling, 0, kStrokeFalling, line(4, 4, 20, 20));
    list(onlyFalling.word->list3, &onlyFalling.word->count3, 0);
    const Judged j = judge(onlyFalling, 30, 30);
    EXPECT_FALSE(j.decided);
    EXPECT_EQ(j.angle, 0) << "the angle is set to 0 on entry";

    // One rising stroke in list0 and one falling in list1 only: no decision,
    // though they make a fine pair of legs.
    View legs;
    draw(legs, 0, kStrokeRising, line(10, 20, 30, 5));
    draw(legs, 1, kStrokeFalling, line(10, 21, 30, 36));
    list(legs.word->list0, &legs.word->count0, 0);
    list(legs.word->list1, &legs.word->count1, 1);
    EXPECT_FALSE(judge(legs, 40, 40).decided);
}

TEST(StrokeJudge, LegsThatSpreadDecide)
{
    // The same legs with a short falling stroke beside them: the pair rule
    // takes the legs (the short one has no more than max(W, H)/10 points);
    // both heads in the upper half turn the angle to 180.
    View legs;
    draw(legs, 0, kStrokeRising, line(10, 20, 30, 5));
    draw(legs, 1, kStrokeFalling, line(10, 21, 30, 36));
    draw(legs, 2, kStrokeFalling, line(34, 2, 36, 4));
    list(legs.word->list0, &legs.word->count0, 0);
    list(legs.word->list1, &legs.word->count1, 1);
    list(legs.word->list3, &legs.word->count3, 2);
    const Judged j = judge(legs, 40, 40);
    EXPECT_TRUE(j.decided);
    EXPECT_EQ(j.angle, 180);

    // Legs that close instead of spreading: no pair, no decision.
    View closing;
    draw(closing, 0, kStrokeRising, line(10, 36, 30, 21));
    draw(closing, 1, kStrokeFalling, line(10, 5, 30, 20));
    draw(closing, 2, kStrokeFalling, line(34, 2, 36, 4));
    list(closing.word->list0, &closing.word->count0, 0);
    list(closing.word->list1, &closing.word->count1, 1);
    list(closing.word->list3, &closing.word->count3, 2);
    EXPECT_FALSE(judge(closing, 40, 40).decided);
}

TEST(StrokeJudge, CrossedHeadWithoutFallingStrokesDecidesUpright)
{
    View v;
    AOStroke &roof = draw(v, 0, kStrokeRising, line(4, 20, 20, 4));
    roof.headLinks = 0x55; // joined on both sides and below: not exactly 0x15
    list(v.word->list2, &v.word->count2, 0);
    const Judged j = judge(v, 30, 30);
    EXPECT_TRUE(j.decided);
    EXPECT_EQ(j.angle, 0);
}

// A head joined three ways on one of the other rising strokes (list2, not
// of bend 1), judged by their zone rule: the longest stroke is a long
// vertical whose last row lies above the roof's first row, and the upper
// band holds more falling strokes: the view's proportions decide.
View tallVerticalView(int rows)
{
    View v;
    AOStroke &roof = draw(v, 0, kStrokeRising, line(rows - 6, 14, rows - 3, 11));
    roof.headLinks = 0x15;
    draw(v, 1, kStrokeVertical, line(2, 5, rows - 8, 5)).length = rows - 10;
    draw(v, 2, kStrokeFalling, line(3, 8, 6, 11));
    list(v.word->list2, &v.word->count2, 0);
    list(v.word->list3, &v.word->count3, 2);
    v.word->longestAll = 1;
    v.word->longest2 = 1;
    v.word->zoneCount[0][0][3] = 1;
    return v;
}

TEST(StrokeJudge, ZoneRuleOfTheOtherRisingStrokesWeighsTheProportions)
{
    const struct {
        int cols, rows, angle;
    } cases[] = {{40, 40, 90}, {40, 80, 180}};
    for (const auto &c : cases) {
        const Judged j = judge(tallVerticalView(c.rows), c.cols, c.rows);
        EXPECT_TRUE(j.decided) << c.rows;
        EXPECT_EQ(j.angle, c.angle) << c.rows;
    }
}

} // namespace
