// Stroke extraction on small drawn components whose strokes can be told
// by hand: bars, a cross, diagonal bands, a character with a roof.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "orientation/stroke.h"
#include "stroke_images.h"
#include "stroke_views.h"

namespace {

using stroketest::ComponentImage;
using stroketest::View;

int32_t extract(ComponentImage &c, View &v, int n)
{
    int32_t count = -1;
    EXPECT_EQ(ExtractStrokes(c.view(n), v.strokes.get(), &count, v.word.get()), 0);
    return count;
}

// A character like the one for "big": a roof bar crossed by a rising
// stroke, and a falling stroke that leaves the bar's underside.
ComponentImage bigCharacter()
{
    ComponentImage c(52, 44);
    c.block(14, 4, 16, 47);
    c.band(4, 38, 38, -1, 4);
    c.band(17, 38, 26, 1, 4);
    return c;
}

struct StraightCase {
    const char *name;
    int cols, rows;
    int r0, c0, r1, c1; /* the bar */
    int n;
    int strokes; /* straight strokes: 0 or 1 */
    uint8_t ori;
    int length, count;
};

TEST(StrokeExtraction, SolidBarsGiveOneStraightStrokeAlongTheirEdge)
{
    const StraightCase cases[] = {
        // 10 wide, 3 high, n = 2: horizontal runs 9, vertical runs 2.
        {"bar 10x3", 14, 7, 2, 2, 4, 11, 2, 1, kStrokeHorizontal, 9, 10},
        {"bar 3x12", 9, 18, 2, 2, 13, 4, 2, 1, kStrokeVertical, 11, 12},
        {"bar 150x4", 156, 8, 2, 2, 5, 151, 3, 1, kStrokeHorizontal, 149, 150},
        // A 3 x 3 block: no run is longer than the stroke width.
        {"block 3x3", 7, 7, 2, 2, 4, 4, 2, 0, 0, 0, 0},
        // A trace of 200 points or more is never stored.
        {"bar 230x3", 236, 7, 2, 2, 4, 231, 2, 0, 0, 0, 0},
    };
    for (const StraightCase &k : cases) {
        SCOPED_TRACE(k.name);
        ComponentImage c(k.cols, k.rows);
        c.block(k.r0, k.c0, k.r1, k.c1);
        View v;
        const int32_t count = extract(c, v, k.n);
        int straight = 0;
        for (int i = 0; i < count; ++i)
            straight += v.strokes[i].ori == kStrokeHorizontal || v.strokes[i].ori == kStrokeVertical;
        ASSERT_EQ(straight, k.strokes);
        if (k.strokes == 0)
            continue;
        const AOStroke &s = v.strokes[0];
        EXPECT_EQ(s.ori, k.ori);
        EXPECT_EQ(s.length, k.length);
        EXPECT_EQ(s.count, k.count);
        EXPECT_EQ(s.index, 0);
        EXPECT_EQ(std::make_pair(int(s.list_x[0]), int(s.list_y[0])), std::make_pair(k.r0, k.c0))
            << "traced from the bar's top-left corner";
        const bool horizontal = k.ori == kStrokeHorizontal;
        EXPECT_EQ(std::make_pair(int(s.minX), int(s.maxX)),
                  horizontal ? std::make_pair(k.r0, k.r0) : std::make_pair(k.r0, k.r1));
        EXPECT_EQ(std::make_pair(int(s.minY), int(s.maxY)),
                  horizontal ? std::make_pair(k.c0, k.c1) : std::make_pair(k.c0, k.c0));
        EXPECT_EQ(horizontal ? v.word->longest1 : v.word->longest2, 0);
        EXPECT_EQ(s.headLinks | s.tailLinks, 0) << "straight strokes carry no links";
    }
}

TEST(StrokeExtraction, CrossIsCutWhereItsBarsMeet)
{
    ComponentImage c(40, 40);
    c.block(18, 4, 20, 35);
    c.block(4, 18, 35, 20);
    View v;
    ASSERT_EQ(extract(c, v, 2), 4);
    // Raster order of the starts: the stem above, the arm to the left, the
    // arm to the right, the stem below; every part keeps its bar's run.
    const std::tuple<uint8_t, int, int, int, int, int> want[] = {
        {kStrokeVertical, 14, 4, 18, 17, 18},
        {kStrokeHorizontal, 14, 18, 4, 18, 17},
        {kStrokeHorizontal, 15, 18, 21, 18, 35},
        {kStrokeVertical, 15, 21, 18, 35, 18},
    };
    for (int i = 0; i < 4; ++i) {
        const AOStroke &s = v.strokes[i];
        const int last = s.count - 1;
        EXPECT_EQ(std::make_tuple(s.ori, int(s.count), int(s.list_x[0]), int(s.list_y[0]), int(s.list_x[last]),
                                  int(s.list_y[last])),
                  want[i])
            << i;
        EXPECT_EQ(s.length, 31) << i;
    }
    EXPECT_EQ(v.word->count0 + v.word->count1 + v.word->count2 + v.word->count3, 0);
}

TEST(StrokeExtraction, CrossesOfEveryWidthGiveTheirFourArms)
{
    for (int width : {2, 3, 4, 5}) {
        SCOPED_TRACE(width);
        ComponentImage c(48, 48);
        const int at = 22;
        c.block(at, 4, at + width - 1, 43);
        c.block(4, at, 43, at + width - 1);
        View v;
        const int32_t n = MeasureStrokeWidth(c.image.data(), c.cols, c.rows, c.rowLength, v.word.get());
        EXPECT_EQ(n, width);
        ASSERT_EQ(extract(c, v, n), 4);
        int horizontal = 0;
        for (int i = 0; i < 4; ++i) {
            const AOStroke &s = v.strokes[i];
            horizontal += s.ori == kStrokeHorizontal;
            EXPECT_EQ(s.length, 39) << i;
            // Each arm runs from the bar's end to the other bar's edge.
            EXPECT_EQ(s.count, i < 2 ? at - 4 : 43 - (at + width) + 1) << i;
        }
        EXPECT_EQ(horizontal, 2);
    }
}

TEST(StrokeExtraction, DiagonalBandsGiveStrokesOfTheirClass)
{
    struct Case {
        const char *name;
        int step;
        uint8_t ori;
    } cases[] = {{"falling", 1, kStrokeFalling}, {"rising", -1, kStrokeRising}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        ComponentImage c(40, 40);
        c.band(4, 30, k.step > 0 ? 4 : 34, k.step, 3);
        View v;
        const int32_t count = extract(c, v, 2);
        ASSERT_GE(count, 1);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(v.strokes[i].ori, k.ori) << i;
        const AOWord &w = *v.word;
        const AOStroke &longest = v.strokes[k.ori == kStrokeRising ? w.longest4 : w.longest8];
        EXPECT_EQ(longest.length, 26) << "the band's diagonal run over 27 rows";
        EXPECT_EQ(int(longest.list_x[0]), 4) << "starts on the band's first row";
        EXPECT_GE(int(longest.maxX), 29);
        EXPECT_EQ(k.ori == kStrokeRising ? w.count0 + w.count2 : w.count1 + w.count3, count);
        EXPECT_EQ(k.ori == kStrokeRising ? w.count1 + w.count3 : w.count0 + w.count2, 0);
    }
}

TEST(StrokeExtraction, DiagonalTraceOfAtMostNPlusOnePointsIsNotStored)
{
    // A rising band two pixels wide traces one stroke per pixel of its
    // width, a point per row; with n = 2 four points are needed.
    const struct {
        int rows, strokes;
    } cases[] = {{3, 0}, {4, 2}, {6, 2}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.rows);
        ComponentImage c(20, 20);
        c.band(4, 4 + k.rows - 1, 12, -1, 2);
        View v;
        const int32_t count = extract(c, v, 2);
        int rising = 0;
        for (int i = 0; i < count; ++i)
            if (v.strokes[i].ori == kStrokeRising) {
                ++rising;
                EXPECT_EQ(v.strokes[i].count, k.rows) << i;
            }
        EXPECT_EQ(rising, k.strokes);
    }
}

TEST(StrokeExtraction, RisingTraceEndsBeforeTheFirstColumn)
{
    // The band's last row starts in column 0: no point there is stored.
    ComponentImage c(30, 30);
    c.band(4, 24, 20, -1, 3);
    View v;
    const int32_t count = extract(c, v, 2);
    ASSERT_GE(count, 1);
    const AOStroke &s = v.strokes[v.word->longest4];
    EXPECT_EQ(s.ori, kStrokeRising);
    EXPECT_EQ(int(s.minY), 1);
    EXPECT_EQ(std::make_pair(int(s.list_x[s.count - 1]), int(s.list_y[s.count - 1])), std::make_pair(23, 1));
}

TEST(StrokeExtraction, VerticalTraceWithAFootKeepsTheBoxOfAllItsPoints)
{
    ComponentImage c(16, 32);
    c.block(2, 5, 20, 7);
    c.band(21, 26, 6, 1, 3);
    View v;
    ASSERT_GE(extract(c, v, 2), 1);
    const AOStroke &s = v.strokes[0];
    EXPECT_EQ(s.ori, kStrokeVertical);
    EXPECT_EQ(s.length, 19);
    EXPECT_EQ(int(s.list_x[0]), 2);
    EXPECT_LT(int(s.list_x[s.count - 1]), 26) << "the foot is not part of the stroke";
    EXPECT_EQ(int(s.maxX), 26) << "but its box is that of the whole trace";
}

TEST(StrokeExtraction, DiagonalEndsRunningIntoABarAreLinkedOnBothSides)
{
    ComponentImage c = bigCharacter();
    View v;
    const int32_t count = extract(c, v, 3);
    int roofed = 0;
    for (int i = 0; i < count; ++i) {
        const AOStroke &s = v.strokes[i];
        if (s.ori == kStrokeHorizontal || s.ori == kStrokeVertical)
            continue;
        // The upper part of the rising stroke ends on the bar; the lower part
        // and the falling stroke start under it.
        const bool startsUnder = s.list_x[0] >= 17;
        EXPECT_EQ(startsUnder ? s.headLinks : s.tailLinks, kLinkLeft | kLinkRight) << i;
        EXPECT_EQ(startsUnder ? s.tailLinks : s.headLinks, 0) << i;
        ++roofed;
    }
    EXPECT_GE(roofed, 3);

    // Turned a quarter, the bar stands upright in columns 14 to 16: the end
    // of each diagonal stroke at the bar meets ink going on above and below.
    ComponentImage t = c.turned();
    View tv;
    const int32_t turnedCount = extract(t, tv, 3);
    int walled = 0;
    for (int i = 0; i < turnedCount; ++i) {
        const AOStroke &s = tv.strokes[i];
        if (s.ori == kStrokeHorizontal || s.ori == kStrokeVertical)
            continue;
        const bool headAtBar = std::abs(s.list_y[0] - 15) < std::abs(s.list_y[s.count - 1] - 15);
        EXPECT_EQ(headAtBar ? s.headLinks : s.tailLinks, kLinkAbove | kLinkBelow) << i;
        EXPECT_EQ(headAtBar ? s.tailLinks : s.headLinks, 0) << i;
        ++walled;
    }
    EXPECT_EQ(walled, roofed);

    // A diagonal band alone has nothing to link to.
    ComponentImage band(40, 40);
    band.band(4, 30, 4, 1, 3);
    View alone;
    const int32_t n = extract(band, alone, 2);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(alone.strokes[i].headLinks | alone.strokes[i].tailLinks, 0) << i;
}

// (class, length, head links, tail links) of every stroke, sorted.
std::vector<std::tuple<int, int, int, int>> signature(const AOStroke *strokes, int count)
{
    std::vector<std::tuple<int, int, int, int>> out;
    for (int i = 0; i < count; ++i)
        out.emplace_back(strokes[i].ori, strokes[i].length, strokes[i].headLinks, strokes[i].tailLinks);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(StrokeExtraction, QuarterTurnedComponentGivesTheTurnedStrokes)
{
    struct Case {
        const char *name;
        std::function<ComponentImage()> draw;
        int n;
    } cases[] = {
        {"T",
         [] {
             ComponentImage c(40, 40);
             c.block(4, 4, 6, 35);
             c.block(7, 18, 35, 20);
             return c;
         },
         2},
        {"cross",
         [] {
             ComponentImage c(40, 40);
             c.block(18, 4, 20, 35);
             c.block(4, 18, 35, 20);
             return c;
         },
         2},
        {"big", bigCharacter, 3},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        ComponentImage c = k.draw();
        ComponentImage t = c.turned();
        View upright, turned, expected;
        const int32_t count = extract(c, upright, k.n);
        ASSERT_GT(count, 0);
        ASSERT_EQ(extract(t, turned, k.n), count);
        RotateStrokeView(upright.strokes.get(), expected.strokes.get(), upright.word.get(), expected.word.get(), count,
                         c.cols);
        EXPECT_EQ(signature(turned.strokes.get(), count), signature(expected.strokes.get(), count));
    }
}

TEST(StrokeExtraction, ArrayAndListsStopAtTheirCapacity)
{
    // Rows of short bars, 4 x 2 each: far more strokes than an array holds.
    ComponentImage bars(250, 250);
    for (int r = 1; r + 2 < 250; r += 3)
        for (int c = 1; c + 5 < 250; c += 5)
            bars.block(r, c, r + 1, c + 3);
    View v;
    EXPECT_EQ(extract(bars, v, 1), kStrokeArrayCapacity);
    for (int i = 0; i < kStrokeArrayCapacity; ++i)
        ASSERT_EQ(v.strokes[i].index, i);

    // Short rising bands: more class 4 strokes than a list holds.
    ComponentImage bands(250, 250);
    for (int r = 1; r + 6 < 250; r += 7)
        for (int c = 6; c + 2 < 250; c += 6)
            bands.band(r, r + 4, c, -1, 2);
    View d;
    const int32_t count = extract(bands, d, 1);
    EXPECT_GT(count, kStrokeListCapacity);
    EXPECT_LE(d.word->count0, kStrokeListCapacity);
    EXPECT_LE(d.word->count2, kStrokeListCapacity);
    EXPECT_EQ(d.word->count2, kStrokeListCapacity) << "the list filled up";
}

TEST(StrokeExtraction, WritesNoRecordBeyondTheOneAfterTheLastStroke)
{
    ComponentImage c = bigCharacter();
    View v;
    std::memset(static_cast<void *>(v.strokes.get()), 0xA5, sizeof(AOStroke) * kStrokeArrayCapacity);
    const int32_t count = extract(c, v, 3);
    ASSERT_GT(count, 0);
    const auto *bytes = reinterpret_cast<const uint8_t *>(v.strokes.get() + count + 1);
    const size_t rest = sizeof(AOStroke) * size_t(kStrokeArrayCapacity - count - 1);
    EXPECT_EQ(std::count(bytes, bytes + rest, uint8_t{0xA5}), ptrdiff_t(rest));

    // The initialisers touch their own record only.
    View w;
    std::memset(static_cast<void *>(w.strokes.get()), 0x5A, sizeof(AOStroke) * 3);
    InitialStroke(&w.strokes[1], 200);
    for (int at : {0, 2}) {
        const auto *p = reinterpret_cast<const uint8_t *>(&w.strokes[at]);
        EXPECT_EQ(std::count(p, p + sizeof(AOStroke), uint8_t{0x5A}), ptrdiff_t(sizeof(AOStroke))) << at;
    }
    std::vector<AOWord> words(3);
    std::memset(static_cast<void *>(words.data()), 0x5A, sizeof(AOWord) * 3);
    InitialAOWord(&words[1]);
    for (int at : {0, 2}) {
        const auto *p = reinterpret_cast<const uint8_t *>(&words[at]);
        EXPECT_EQ(std::count(p, p + sizeof(AOWord), uint8_t{0x5A}), ptrdiff_t(sizeof(AOWord))) << at;
    }
}

TEST(StrokeExtraction, EmptyAreaClearsTheCounters)
{
    ComponentImage c(10, 10);
    View v;
    v.word->zoneCount[1][1][1] = 7;
    v.word->edgeCount[2][3] = 9;
    StrokeComponentImage none = c.view(2);
    none.rows = 0;
    int32_t count = -1;
    EXPECT_EQ(ExtractStrokes(none, v.strokes.get(), &count, v.word.get()), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(v.word->zoneCount[1][1][1], 0);
    EXPECT_EQ(v.word->edgeCount[2][3], 0);
}

TEST(StrokeProc, VotesFollowTheViewAndTheDecidedAngle)
{
    // A decision a in view v votes for the page at (a + 90 v) mod 360;
    // slot s stands for (360 - 90 s) mod 360.
    const struct {
        int view, angle, slot;
    } cases[] = {{0, 0, 0},   {0, 90, 3},  {0, 180, 2}, {0, 270, 1}, {1, 0, 3},  {1, 270, 0},
                 {2, 270, 3}, {2, 180, 0}, {3, 0, 1},   {3, 90, 0},  {3, 270, 2}};
    for (const auto &k : cases)
        EXPECT_EQ(StrokeVoteSlot(k.view, k.angle), k.slot) << k.view << " " << k.angle;
}

TEST(StrokeProc, JudgesAComponentInFourViews)
{
    // A bar has no diagonal strokes: no view decides and nothing is voted.
    ComponentImage bar(14, 7);
    bar.block(2, 2, 4, 11);
    AOWord word{};
    int32_t votes[4] = {};
    EXPECT_EQ(StrokeProc(bar.view(2), &word, votes), 0);
    EXPECT_EQ(votes[0] + votes[1] + votes[2] + votes[3], 0);

    // The roofed character decides; every deciding view adds 3 votes, and
    // the view-0 word is left filled.
    ComponentImage big = bigCharacter();
    AOWord filled{};
    filled.rowBand1 = 14, filled.rowBand2 = 24, filled.colBand1 = 18, filled.colBand2 = 32;
    int32_t bigVotes[4] = {};
    const int32_t result = StrokeProc(big.view(3), &filled, bigVotes);
    EXPECT_TRUE(result == 1 || result == 2 || result == 3 || result == 4) << result;
    const int total = bigVotes[0] + bigVotes[1] + bigVotes[2] + bigVotes[3];
    EXPECT_GT(total, 0);
    EXPECT_EQ(total % 3, 0);
    EXPECT_GT(filled.count0 + filled.count2, 0);
    EXPECT_GT(filled.count1 + filled.count3, 0);

    // The same judgement step by step: view v is view v - 1 turned, of
    // cols x rows for even v and rows x cols for odd v.
    View views[4];
    views[0].word->rowBand1 = 14, views[0].word->rowBand2 = 24;
    views[0].word->colBand1 = 18, views[0].word->colBand2 = 32;
    const int32_t count = extract(big, views[0], 3);
    const int cols[4] = {big.cols, big.rows, big.cols, big.rows};
    int32_t want[4] = {}, wantResult = 0;
    const int32_t codes[4] = {1, 4, 3, 2};
    for (int v = 0; v < 4; ++v) {
        if (v > 0)
            RotateStrokeView(views[v - 1].strokes.get(), views[v].strokes.get(), views[v - 1].word.get(),
                             views[v].word.get(), count, cols[v - 1]);
        int32_t angle = 0;
        if (JudgeStrokeView(views[v].strokes.get(), views[v].word.get(), count, cols[v], cols[(v + 1) % 4], v,
                            &angle)) {
            want[StrokeVoteSlot(v, angle)] += 3;
            wantResult = codes[v];
        }
    }
    EXPECT_EQ(result, wantResult);
    EXPECT_EQ(std::vector<int32_t>(bigVotes, bigVotes + 4), std::vector<int32_t>(want, want + 4));
}

} // namespace
