// Stroke records: initialisers and the quarter turn of a view.
#include <gtest/gtest.h>

#include "orientation/stroke.h"
#include "stroke_views.h"

namespace {

using stroketest::draw;
using stroketest::line;
using stroketest::View;

// Checks what the two initialisers reset and how RotateStrokeView turns a whole view. The turn
// reads one View's strokes and word and writes another's, so source and result can be compared
// side by side. Stroke indices stay the same through a turn, while classes, links, counters and
// index lists change places. One test goes round four times to prove that nothing drifts, and the
// others pin down the result of a single turn.
TEST(StrokeRecords, InitialisersResetOnlyWhatTheyOwn)
{
    View v;
    AOStroke &s = v.strokes[0];
    s.count = 9, s.ori = 4, s.bendType = 2, s.slant = 3.0, s.bowX = 7, s.length = 11;
    InitialStroke(&s, 200);
    // An empty box is stored inside out, minimum 200 and maximum 0, so that taking the minimum and
    // maximum with a first point gives that point's own box.
    EXPECT_EQ(s.minX, 200);
    EXPECT_EQ(s.minY, 200);
    EXPECT_EQ(s.maxX, 0);
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(s.ori, 0);
    EXPECT_EQ(s.bendType, 0);
    EXPECT_EQ(s.slant, 0.0);
    EXPECT_EQ(s.bowX, 0);
    EXPECT_EQ(s.length, 11) << "length is not the initialiser's";

    AOWord &w = *v.word;
    w.count0 = w.count3 = 2, w.longestAll = 5, w.list0[0] = 4, w.rowBand1 = 12, w.zoneCount[1][1][1] = 3;
    InitialAOWord(&w);
    EXPECT_EQ(w.count0 + w.count1 + w.count2 + w.count3, 0);
    EXPECT_EQ(w.longestAll, 0);
    // Only the counts are cleared. The old entry stays in the list, so a list may be read no
    // further than its count.
    EXPECT_EQ(w.list0[0], 4);
    // The bands are written by MeasureStrokeWidth, so this call must leave them as they are.
    EXPECT_EQ(w.rowBand1, 12);
    EXPECT_EQ(w.zoneCount[1][1][1], 3);
}

// A view of four strokes, one per class, with links, counters and lists.
void fourClassView(View &v)
{
    draw(v, 0, kStrokeHorizontal, line(5, 3, 5, 20)).length = 17;
    draw(v, 1, kStrokeVertical, line(2, 10, 25, 10)).length = 23;
    AOStroke &rising = draw(v, 2, kStrokeRising, line(8, 18, 20, 6));
    rising.headLinks = 0x15, rising.tailLinks = 0x40, rising.bendType = 1, rising.bowOffset = 1.5, rising.length = 12;
    AOStroke &falling = draw(v, 3, kStrokeFalling, line(9, 4, 21, 16));
    falling.headLinks = 0x01, falling.tailLinks = 0x54, falling.bendType = 2, falling.bowOffset = -2.0;
    // A slant of 0 is chosen because the turn has to replace it with kNoSlant.
    falling.slant = 0.0, falling.length = 12;
    AOWord &w = *v.word;
    w.list0[w.count0++] = 2;
    w.list3[w.count3++] = 3;
    // These hold stroke indices, not lengths: stroke 1 is the longest of all with 23.
    w.longest1 = 0, w.longest2 = 1, w.longest4 = 2, w.longest8 = 3, w.longestAll = 1;
    // Every counter gets its own value, 1..36 here and 50..65 for the edges, so a cell that lands
    // in the wrong place cannot go unnoticed.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 4; ++k)
                w.zoneCount[r][c][k] = uint8_t(1 + r * 12 + c * 4 + k);
    for (int e = 0; e < 4; ++e)
        for (int k = 0; k < 4; ++k)
            w.edgeCount[e][k] = uint8_t(50 + e * 4 + k);
}

TEST(StrokeRecords, FourQuarterTurnsComeBack)
{
    View views[5];
    fourClassView(views[0]);
    const int W = 24, H = 27; // the component; the work area is 2 wider and higher
    // Width and height change places at each turn, so the size passed alternates between 26 and
    // 29. Point (8, 18) of the rising stroke goes to (8, 8), (21, 8), (18, 21) and back to (8,
    // 18); the same size each time would shift it.
    for (int t = 0; t < 4; ++t)
        RotateStrokeView(views[t].strokes.get(), views[t + 1].strokes.get(), views[t].word.get(),
                         views[t + 1].word.get(), 4, t % 2 == 0 ? W + 2 : H + 2);
    const View &a = views[0], &b = views[4];
    for (int i = 0; i < 4; ++i) {
        const AOStroke &s = a.strokes[i], &d = b.strokes[i];
        ASSERT_EQ(d.count, s.count) << i;
        EXPECT_EQ(0, std::memcmp(d.list_x, s.list_x, size_t(s.count))) << i;
        EXPECT_EQ(0, std::memcmp(d.list_y, s.list_y, size_t(s.count))) << i;
        EXPECT_EQ(d.ori, s.ori) << i;
        EXPECT_EQ(d.headLinks, s.headLinks) << i;
        EXPECT_EQ(d.tailLinks, s.tailLinks) << i;
        EXPECT_EQ(std::make_tuple(d.maxX, d.maxY, d.minX, d.minY), std::make_tuple(s.maxX, s.maxY, s.minX, s.minY))
            << i;
    }
    EXPECT_EQ(0, std::memcmp(a.word->zoneCount, b.word->zoneCount, sizeof a.word->zoneCount));
    EXPECT_EQ(0, std::memcmp(a.word->edgeCount, b.word->edgeCount, sizeof a.word->edgeCount));
    EXPECT_EQ(
        std::make_tuple(b.word->longest1, b.word->longest2, b.word->longest4, b.word->longest8, b.word->longestAll),
        std::make_tuple(0, 1, 2, 3, 1));
}

TEST(StrokeRecords, OneQuarterTurn)
{
    View src, dst;
    fourClassView(src);
    const int cols = 26;
    RotateStrokeView(src.strokes.get(), dst.strokes.get(), src.word.get(), dst.word.get(), 4, cols);
    const AOStroke &was8 = dst.strokes[3], &old8 = src.strokes[3];
    EXPECT_EQ(was8.ori, kStrokeRising);
    // A point (row, column) moves to (cols - column, row). The falling stroke's last point (21,
    // 16) becomes (10, 21), now the upper end, so the points are reversed and head and tail links
    // change places.
    EXPECT_EQ(was8.list_x[0], cols - old8.list_y[old8.count - 1]) << "the old last point comes first";
    EXPECT_EQ(was8.list_y[0], old8.list_x[old8.count - 1]);
    EXPECT_EQ(was8.bowOffset, 2.0) << "the bow offset changes sign";
    EXPECT_EQ(was8.slant, kNoSlant) << "a slant of 0 turns into 1000";
    // Each link bit moves up two places and wraps round: 0x04 becomes 0x10, 0x10 becomes 0x40 and
    // 0x40 becomes 0x01.
    EXPECT_EQ(was8.headLinks, 0x01 | 0x40 | 0x10) << "old tail 0x54 turned";
    EXPECT_EQ(was8.tailLinks, 0x04) << "old head 0x01 turned";
    EXPECT_EQ(dst.strokes[2].ori, kStrokeFalling);
    EXPECT_EQ(dst.strokes[2].headLinks, 0x40 | 0x04 | 0x10) << "0x15 turned";
    EXPECT_EQ(dst.strokes[2].bendType, 2) << "a rising stroke's bend 1 becomes 2";
    EXPECT_EQ(dst.strokes[0].ori, kStrokeVertical);
    EXPECT_EQ(dst.strokes[0].headLinks, 0);
    // The indices are kept but their classes swap: stroke 1 was the longest vertical and is now
    // the longest horizontal.
    EXPECT_EQ(dst.word->longest1, 1);
    EXPECT_EQ(dst.word->longest2, 0);
    // Cell [r][c] comes from [c][2 - r], classes exchanged in pairs.
    EXPECT_EQ(dst.word->zoneCount[0][1][0], src.word->zoneCount[1][2][1]);
    EXPECT_EQ(dst.word->zoneCount[2][0][3], src.word->zoneCount[0][0][2]);
    EXPECT_EQ(dst.word->edgeCount[0][2], src.word->edgeCount[3][3]) << "top from right";
    EXPECT_EQ(dst.word->edgeCount[1][0], src.word->edgeCount[2][1]) << "bottom from left";
    // list0 (rising, bend 1) becomes a falling stroke bent to the other side.
    EXPECT_EQ(dst.word->count3, 1);
    EXPECT_EQ(dst.word->list3[0], 2);
    EXPECT_EQ(dst.word->count2, 1) << "list3 becomes list2";
    EXPECT_EQ(dst.word->list2[0], 3);
}

TEST(StrokeRecords, RisingStrokesOfList2SortByTheirBend)
{
    const struct {
        // Turned rising strokes become falling ones, and the bend picks their list: 2 leads to
        // list1, while 3 and 0 lead to list3.
        uint8_t bend;
        int list1, list3;
    } cases[] = {{2, 1, 0}, {3, 0, 1}, {0, 0, 1}};
    for (const auto &c : cases) {
        View src, dst;
        draw(src, 0, kStrokeRising, line(2, 12, 12, 2)).bendType = c.bend;
        src.word->list2[src.word->count2++] = 0;
        RotateStrokeView(src.strokes.get(), dst.strokes.get(), src.word.get(), dst.word.get(), 1, 16);
        EXPECT_EQ(dst.word->count1, c.list1) << int(c.bend);
        EXPECT_EQ(dst.word->count3, c.list3) << int(c.bend);
    }
}

TEST(StrokeRecords, EmptyViewTurnsItsCounters)
{
    View src, dst;
    src.word->zoneCount[0][0][0] = 4;
    // No stroke 7 exists. The index must move from longest1 to longest2 all the same, even with a
    // stroke count of 0.
    src.word->longest1 = 7;
    RotateStrokeView(src.strokes.get(), dst.strokes.get(), src.word.get(), dst.word.get(), 0, 16);
    EXPECT_EQ(dst.word->zoneCount[2][0][1], 4) << "cell [2][0] comes from [0][0]";
    EXPECT_EQ(dst.word->longest2, 7);
    EXPECT_EQ(dst.word->count0 + dst.word->count1 + dst.word->count2 + dst.word->count3, 0);
    EXPECT_EQ(dst.strokes[0].count, 0);
}

} // namespace
