// The pipeline's flow over tiles, passes and votes, with recogniser
// doubles that vote in a known way.
#include "orientation/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "orientation/character_recogniser.h"
#include "orientation/entry_rules.h"
#include "orientation/shape_folding.h"
#include "orientation/votes.h"

namespace {

struct Calls {
    int characters = 0;
    int shapes = 0;
    int lastDirection = -2;
    int32_t characterResult = 0; // 0: the double votes for the upright reading
    int32_t shapeAngle = -1;     // >= 0: the shape double votes shapeVote there
    int32_t shapeVote = 75;
    bool shapeVotesOnce = false; // only its first call votes
    int32_t shapeSecondAngle = -1; // >= 0: its second call votes there instead (a second lone recognition)
    int32_t shapeGroup = -1;     // >= 0: its vote is listed as a recognition of this script group
    int32_t shapeWidest = 1200;  // the shape double votes only where its first group is this wide or less
    int32_t narrowShapes = 0;    // calls whose first group was that narrow
    AOPReadings readings{0xF, 10, 0}; // what the character double reports: text
    bool rotateLetters = false;  // each call reports one letter of three in turn instead
    std::vector<AOPReadings> tileReadings; // when given, each call reports the next of these instead
    int32_t shapeCode = 'P';     // the listed recognition's character and label
    const char *shapeLabel = "";
};
thread_local Calls calls;

const int kTable = 1;
const void *table() { return &kTable; }
const void *noTable() { return nullptr; }
int32_t characters(const AOPCharacterRun &run)
{
    ++calls.characters;
    calls.lastDirection = run.direction;
    if (calls.characterResult == 0 && run.count >= 3) {
        run.votes[run.upright] += 100;
        *run.readings = calls.readings;
        if (calls.rotateLetters)
            run.readings->letters = uint64_t{1} << (calls.characters % 3);
        if (!calls.tileReadings.empty())
            *run.readings = calls.tileReadings[size_t(calls.characters - 1) % calls.tileReadings.size()];
    }
    return calls.characterResult;
}
void shapes(const AOPGroupRun &run)
{
    ++calls.shapes;
    const bool narrow = run.count > 0 && run.groups[0].component->width <= calls.shapeWidest;
    calls.narrowShapes += narrow ? 1 : 0;
    const bool second = narrow && calls.shapeSecondAngle >= 0 && calls.narrowShapes == 2;
    const int32_t angle = second ? calls.shapeSecondAngle : calls.shapeAngle;
    if (calls.shapeAngle >= 0 && narrow && (second || !(calls.shapeVotesOnce && calls.narrowShapes > 1))) {
        run.votes[angle] += calls.shapeVote;
        if (calls.shapeGroup >= 0) {
            AOShapeGroup &g = run.scripts[calls.shapeGroup];
            g.iFoundAngle[g.iNumOfFound] = angle;
            g.iFoundCode[g.iNumOfFound] = calls.shapeCode;
            std::snprintf(g.szFoundLabel[g.iNumOfFound], sizeof g.szFoundLabel[0], "%s", calls.shapeLabel);
            g.iNumOfFolded = ++g.iNumOfFound;
        }
    }
}
// Two rows of the Hangul group's one-hole class: a ring, whose distances
// from its centre vary by less than half again, and a pointed shape.
const std::array<AOShapeTemplate, 2> kHangulRows = [] {
    std::array<AOShapeTemplate, 2> rows{};
    std::snprintf(rows[0].szLabel, sizeof rows[0].szLabel, "Ring");
    std::snprintf(rows[1].szLabel, sizeof rows[1].szLabel, "Pointed");
    rows[0].iCharCode = rows[1].iCharCode = 0x3147;
    for (int i = 0; i < 128; ++i) {
        rows[0].ucDistanceSignature[i] = uint8_t(i < 64 ? 100 + i / 4 : 128 - (i - 64) / 4);
        rows[1].ucDistanceSignature[i] = uint8_t(i < 64 ? 40 + i : 104 - (i - 64));
    }
    return rows;
}();
void scripts(AOShapeGroup *five)
{
    std::fill(five, five + AO_SHAPE_GROUPS, AOShapeGroup{});
    five[2].spTemplates[1] = kHangulRows.data();
    five[2].iNumOfTemplates[1] = int32_t(kHangulRows.size());
}

const AOPRecognisers kDoubles{table, characters, shapes, scripts};

// A white 1200 x 1200 gray page; text is a grid of 30 x 30 dark blocks,
// in rows (gaps of 10 across, 40 down) or in columns, lines of them.
std::vector<uint8_t> page(bool text, bool columns, int lines = 20)
{
    std::vector<uint8_t> p(1200 * 1200, 235);
    if (!text)
        return p;
    for (int line = 0; line < lines; ++line)
        for (int k = 0; k < 25; ++k) {
            const int across = 100 + 40 * k, down = 100 + 50 * line;
            const int x0 = columns ? down : across, y0 = columns ? across : down;
            for (int y = y0; y < y0 + 30; ++y)
                for (int x = x0; x < x0 + 30; ++x)
                    p[y * 1200 + x] = 20;
        }
    return p;
}

AOPRequest request(const std::vector<uint8_t> &pixels, int32_t mode, int32_t resolution = 300)
{
    return {{pixels.data(), 1200, 1200, AOP_FORMAT_GRAY, 1200}, resolution, mode, {0, 0, 0, 0}, {0, 0, 0, 0}};
}

TEST(Pipeline, BlankPageDecidesNothing)
{
    calls = {};
    const std::vector<uint8_t> blank = page(false, false);
    double degree = 5;
    EXPECT_EQ(AOP_Run(request(blank, 0), kDoubles, &degree), 0);
    EXPECT_EQ(degree, -1.0);
    EXPECT_EQ(calls.characters, 0);
    EXPECT_EQ(calls.shapes, 0);
}

TEST(Pipeline, MissingTemplateTableIsLowMemory)
{
    calls = {};
    const std::vector<uint8_t> text = page(true, false);
    const AOPRecognisers without{noTable, characters, shapes, scripts};
    double degree = 5;
    EXPECT_EQ(AOP_Run(request(text, 0), without, &degree), -4001);
    EXPECT_EQ(degree, 0.0);
    EXPECT_EQ(calls.characters, 0);
}

TEST(Pipeline, FirstSettledTileEndsTheSearchAlongTheLineDirection)
{
    for (const bool columns : {false, true}) {
        calls = {};
        const std::vector<uint8_t> text = page(true, columns);
        double degree = 5;
        ASSERT_EQ(AOP_Run(request(text, 0), kDoubles, &degree), 0);
        // Columns run along 90 or 270 (the same axis); the double votes for
        // the upright reading of whichever was found.
        if (columns)
            EXPECT_TRUE(calls.lastDirection == 90 || calls.lastDirection == 270) << calls.lastDirection;
        else
            EXPECT_EQ(calls.lastDirection, 0);
        EXPECT_EQ(degree, double((360 - calls.lastDirection) % 360));
        EXPECT_EQ(calls.characters, 1) << "the first tile settles it";
        EXPECT_EQ(calls.shapes, 0);
    }
}

TEST(Pipeline, WithoutEarlyStopEveryTileVotesAndTheVotesDecide)
{
    calls = {};
    const std::vector<uint8_t> text = page(true, false);
    double degree = 5;
    ASSERT_EQ(AOP_Run(request(text, AOP_MODE_NO_EARLY_STOP), kDoubles, &degree), 0);
    EXPECT_EQ(degree, 0.0);
    EXPECT_GT(calls.characters, 1);
    EXPECT_GE(calls.shapes, calls.characters) << "no tile settles, so every one reaches the shapes";
}

TEST(Pipeline, ShapesSettleWhenCharactersDoNot)
{
    calls = {};
    calls.characterResult = 1;
    calls.shapeAngle = 90;
    const std::vector<uint8_t> text = page(true, false);
    double degree = 5;
    ASSERT_EQ(AOP_Run(request(text, 0), kDoubles, &degree), 0);
    EXPECT_EQ(degree, 90.0);
    EXPECT_EQ(calls.shapes, 1);
}

// The search ends as early as the votes allow. A lone recognition (15)
// settles nothing: the first pass reads every tile, then decides the page
// and skips the inverted pass. Two that agree (30) end the search at once.
// With nothing voting, the inverted pass reads no tile: each one's first
// reading found its text lines. Without early stop both passes read every
// tile whatever the votes.
TEST(Pipeline, SearchEndsAsEarlyAsTheVotesAllow)
{
    const std::vector<uint8_t> text = page(true, false);
    const auto shapeCalls = [&](int32_t shapeAngle, int32_t vote, int32_t mode, double expected) {
        calls = {};
        calls.characterResult = 1;
        calls.shapeAngle = shapeAngle;
        calls.shapeVote = vote;
        calls.shapeVotesOnce = true;
        double degree = 5;
        EXPECT_EQ(AOP_Run(request(text, mode), kDoubles, &degree), 0);
        EXPECT_EQ(degree, expected) << shapeAngle << " " << vote << " " << mode;
        return calls.shapes;
    };
    const int tiles = shapeCalls(-1, 0, 0, -1.0);
    EXPECT_EQ(tiles, 4) << "2 x 2 tiles, the first pass only";
    EXPECT_EQ(shapeCalls(90, 15, 0, 90.0), tiles);
    EXPECT_EQ(shapeCalls(90, 30, 0, 90.0), 1);
    const int everything = shapeCalls(-1, 0, AOP_MODE_NO_EARLY_STOP, -1.0);
    EXPECT_GT(everything, 2 * tiles) << "overlapping tiles, both passes";
    EXPECT_EQ(shapeCalls(90, 30, AOP_MODE_NO_EARLY_STOP, 90.0), everything);
}

// The inverted pass reads the tiles whose first reading found no text
// lines: here the one holding a block of 25 mm, too large for a letter,
// beside two tiles of text lines and a blank one.
TEST(Pipeline, InvertedPassReadsTilesWithoutTextLines)
{
    std::vector<uint8_t> p = page(true, false, 9);
    for (int y = 700; y < 1000; ++y)
        std::fill(p.begin() + y * 1200 + 700, p.begin() + y * 1200 + 1000, uint8_t{20});
    calls = {};
    calls.characterResult = 1;
    double degree = 5;
    ASSERT_EQ(AOP_Run(request(p, 0), kDoubles, &degree), 0);
    EXPECT_EQ(degree, -1.0);
    EXPECT_EQ(calls.shapes, 3 + 1) << "three tiles read, the block's tile again inverted";
}

// A page below 300 dpi is read from its 300-dpi copy first. When that
// finds nothing, the page is read at its own resolution, where blocks are
// half as wide: two recognitions that agree there turn the page at once; a
// lone one turns a page of text lines once the copy has given no vote in
// any pass, and no page without text lines (a photograph's single
// look-alike is no turn) nor, unless it is of a CJK row, one whose letter
// readings fall at two turns (a Latin letter template's look-alike among
// Hangul strokes; a CJK row's template reads the script of the strokes).
TEST(Pipeline, PageTheCopyReadsNothingIsReadAtItsOwnResolution)
{
    std::vector<uint8_t> scattered = page(false, false);
    for (const int at : {150, 520, 910}) // one block in each of three tiles, on no line
        for (int y = at; y < at + 30; ++y)
            std::fill(scattered.begin() + y * 1200 + at, scattered.begin() + y * 1200 + at + 30, uint8_t{20});
    const std::vector<uint8_t> text = page(true, false);
    const struct {
        const char *name;
        const std::vector<uint8_t> &page;
        int32_t vote;
        AOPReadings readings;
        double expected;
        int32_t group = -1; // the script group that lists the recognition
    } cases[] = {
        {"two recognitions", text, 30, {}, 270.0},
        {"a lone one on text lines", text, 15, {}, 270.0},
        {"a lone one on no text lines", scattered, 15, {}, -1.0},
        {"a lone one beside readings at two turns", text, 15, {1, 1, 1}, -1.0},
        {"a lone Latin letter's beside readings at two turns", text, 15, {1, 1, 1}, -1.0, AO_LATIN_GROUP},
        {"a lone CJK row's beside readings at two turns", text, 15, {1, 1, 1}, 270.0, 2},
        {"a lone CJK row's on no text lines", scattered, 15, {1, 1, 1}, -1.0, 2},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        calls = {};
        calls.characterResult = k.readings.upright == 0 ? 1 : 0;
        calls.readings = k.readings;
        calls.shapeAngle = 270;
        calls.shapeVote = k.vote;
        calls.shapeVotesOnce = true;
        calls.shapeWidest = 40; // blocks are 30 wide at 150 dpi, 60 in the copy
        calls.shapeGroup = k.group;
        double degree = 5;
        ASSERT_EQ(AOP_Run(request(k.page, 0, 150), kDoubles, &degree), 0);
        EXPECT_EQ(degree, k.expected);
        EXPECT_GT(calls.shapes, calls.narrowShapes) << "the copy is read first";
        EXPECT_GT(calls.narrowShapes, 0);
    }
}

// Letter readings that read no text in any tile are the page's: one letter
// a tile, but two or more and all upright over the page turn it (an italic
// face the templates read poorly), at once when they come to 20 readings
// (a lone shape recognition beside them too), else once the first pass is
// read. A page with any reading at the other turn is not turned by its
// readings, nor one with shape votes, unless those are a lone
// recognition at another quarter turn (a Garamond's narrow I read as a
// turned letter). A lone recognition off the axis of the page's text
// lines turns nothing, nor one a quarter turn off every reading, three
// or more (they run along the lines: a brush Hangul face's look-alike), nor
// one at a quarter turn where none of 20 readings or more (of two letters
// or more) fell, nor one of a Latin letter row
// where fewer fell than 20 or more at another turn (a narrow italic letter
// taken for a turned P); one of a CJK row stands against readings at its
// half turn, which are its strokes. Shape votes and three readings or
// more, all in one quarter turn, settle the page at once (a typewriter
// face: a letter or two a tile, a lone recognition a page).
TEST(Pipeline, ReadingsOfThePageTogetherReadText)
{
    const std::vector<uint8_t> text = page(true, false);
    const struct {
        AOPReadings readings; // each tile's, of one letter
        int32_t shapeAngle;
        int32_t shapeVote;
        double expected;
        int characterCalls;
        int32_t shapeGroup = -1; // the recognition's script group (3 Latin letters, 0 Chinese)
    } cases[] = {
        {{0, 2, 0}, -1, 15, 0.0, 4},
        {{0, 12, 0}, -1, 15, 0.0, 2},
        {{0, 12, 0}, 90, 15, 0.0, 2}, // a lone recognition does not keep the page reading on
        {{0, 12, 0}, 2, 15, 2.0, 1},  // one along the readings settles with them
        {{0, 2, 0}, 0, 15, 0.0, 2},   // at the second tile's readings
        {{0, 2, 1}, -1, 15, -1.0, 4},
        {{0, 2, 0}, 90, 15, 0.0, 4},  // a lone recognition at 90 against the readings
        {{0, 2, 0}, 182, 15, 0.0, 4}, // or at 182
        {{0, 2, 0}, 90, 30, 90.0, 1}, // two recognitions: the votes decide at once
        {{0, 2, 1}, 90, 15, -1.0, 4}, // readings at both turns read no text, nor stand with one across them
        {{0, 2, 1}, 93, 15, -1.0, 4}, // a lone recognition a quarter turn off the lines' readings
        {{0, 0, 1}, 270, 15, -1.0, 4}, // or off four readings all at the other turn
        {{0, 0, 1}, 180, 15, 180.0, 3}, // one at that turn stands (and settles with them)
        {{0, 2, 1}, 182, 15, 182.0, 4}, // and one beside readings at both turns
        {{0, 2, 1}, 110, 15, -1.0, 4}, // or off them by 20 degrees
        {{0, 6, 1}, 90, 15, -1.0, 4},  // or where none of 28 readings fell
        {{0, 2, 0}, 110, 15, 0.0, 4},
        {{0, 6, 1}, 180, 15, -1.0, 4, 3},  // a Latin row against 24 readings the other way up
        {{0, 6, 1}, 180, 15, 180.0, 4, 0}, // a Chinese row stands
        {{0, 2, 1}, 180, 15, 180.0, 4, 3}, // and a Latin row against 8 readings
        {{0, 6, 1}, 0, 15, 0.0, 4, 3},     // a Latin row along them
    };
    for (const auto &k : cases) {
        calls = {};
        calls.readings = k.readings;
        calls.rotateLetters = true;
        calls.shapeAngle = k.shapeAngle;
        calls.shapeVote = k.shapeVote;
        calls.shapeVotesOnce = true;
        calls.shapeGroup = k.shapeGroup;
        double degree = 5;
        ASSERT_EQ(AOP_Run(request(text, 0), kDoubles, &degree), 0);
        EXPECT_EQ(degree, k.expected) << k.readings.upright << " " << k.readings.turned << " " << k.shapeAngle << " "
                                      << k.shapeVote << " " << k.shapeGroup;
        EXPECT_EQ(calls.characters, k.characterCalls);
    }
}

// Two lone shape recognitions at two quarter turns tie and decide nothing
// on their own (an italic face's look-alikes); the page's letter readings
// break the tie when they read text at one of the two turns, never at a
// third, and readings that fall at both turns read no text.
TEST(Pipeline, ReadingsBreakATieOfShapeVotes)
{
    const std::vector<uint8_t> text = page(true, false);
    const struct {
        AOPReadings readings; // each tile's, of one letter
        int32_t first, second; // the two recognitions
        double expected;
    } cases[] = {
        {{0, 2, 0}, 0, 90, 0.0},    // readings at the first recognition's turn
        {{0, 2, 0}, 90, 2, 0.0},    // or at the second's: the readings' angle
        {{0, 0, 2}, 0, 180, 180.0}, // the tie across a half turn, readings turned
        {{0, 2, 0}, 90, 180, -1.0}, // readings at neither tied turn
        {{0, 2, 1}, 0, 90, -1.0},   // readings at both turns read no text
        {{0, 0, 0}, 0, 90, -1.0},   // no readings
    };
    for (const auto &k : cases) {
        calls = {};
        calls.characterResult = k.readings.upright == 0 && k.readings.turned == 0 ? 1 : 0;
        calls.readings = k.readings;
        calls.rotateLetters = true;
        calls.shapeAngle = k.first;
        calls.shapeSecondAngle = k.second;
        calls.shapeVote = 15;
        calls.shapeVotesOnce = true;
        calls.shapeGroup = 3;
        double degree = 5;
        ASSERT_EQ(AOP_Run(request(text, 0), kDoubles, &degree), 0);
        EXPECT_EQ(degree, k.expected) << k.readings.upright << " " << k.readings.turned << " " << k.first << " "
                                      << k.second;
        EXPECT_EQ(calls.narrowShapes, 4) << "no tile settles the page";
    }
}

// Readings that are no text are kept out of the votes (one repeated shape,
// letters read at both turns, too few readings): no tile settles by them.
// Only the page's readings together may decide: two letters, every reading
// upright.
TEST(Pipeline, ReadingsThatAreNoTextDoNotVote)
{
    const struct {
        AOPReadings readings;
        double expected;
    } cases[] = {{{0x1, 10, 0}, -1.0}, {{0x7, 8, 2}, -1.0}, {{0x3, 4, 0}, 0.0}};
    for (const auto &k : cases) {
        calls = {};
        calls.readings = k.readings;
        const std::vector<uint8_t> text = page(true, false);
        double degree = 5;
        ASSERT_EQ(AOP_Run(request(text, 0), kDoubles, &degree), 0);
        EXPECT_EQ(degree, k.expected) << k.readings.letters;
        EXPECT_EQ(calls.characters, 4) << "no tile settles";
        EXPECT_EQ(calls.shapes, 4);
    }
}

// A page that gave no vote in any pass, whose letter readings are all of
// one letter of bowls and arches (the C), three or more, within one quarter
// turn: that turn (a worn typewriter face). Not two readings, not a letter
// of straight strokes (the L a CJK stroke's corner gives), not readings at
// both turns, not beside a shape vote. Three such readings or more set
// aside a lone shape recognition at another quarter turn.
TEST(Pipeline, OneCurvedLetterReadAFewTimes)
{
    constexpr uint64_t kC = uint64_t{1} << 20, kL = uint64_t{1} << 26;
    ASSERT_NE(AO_CURVED_LETTERS & kC, 0u);
    ASSERT_EQ(AO_CURVED_LETTERS & kL, 0u);
    const struct {
        AOPReadings readings; // each tile's
        int lines;            // text lines: 20 fill four tiles, 8 two
        int32_t shapeAngle;   // a lone recognition there, -1 none
        double expected;
    } cases[] = {
        {{kC, 1, 0}, 20, -1, 0.0},   // four readings upright
        {{kC, 0, 1}, 20, -1, 180.0}, // four turned
        {{kC, 1, 0}, 8, -1, -1.0},   // two
        {{kL, 1, 0}, 20, -1, -1.0},  // a straight letter
        {{kC, 1, 1}, 20, -1, -1.0},  // at both turns
        {{kC, 1, 0}, 20, 90, -1.0},  // beside a lone recognition across them
        {{kC, 1, 0}, 20, 180, -1.0}, // or one at their half turn, which they set aside
        {{kC, 1, 0}, 8, 180, 180.0}, // which two readings do not
        {{kC, 1, 0}, 20, 2, 2.0},    // one along them stands
    };
    for (const auto &k : cases) {
        calls = {};
        calls.readings = k.readings;
        calls.shapeAngle = k.shapeAngle;
        calls.shapeVote = 15;
        calls.shapeVotesOnce = true;
        const std::vector<uint8_t> text = page(true, false, k.lines);
        double degree = 5;
        ASSERT_EQ(AOP_Run(request(text, 0), kDoubles, &degree), 0);
        EXPECT_EQ(degree, k.expected) << k.readings.letters << " " << k.readings.upright << " " << k.readings.turned
                                      << " " << k.lines << " " << k.shapeAngle;
    }
}

// A lone recognition of a round row (a ring) turns the page only beside a
// letter reading at its quarter turn: a round outline's turn follows the
// pixel grid, which sets it at the page as scanned whatever the page's
// turn. A lone recognition of another row decides as before.
TEST(Pipeline, RoundRowDecidesOnlyBesideAReadingAtItsTurn)
{
    constexpr uint64_t kL = uint64_t{1} << 26;
    const std::vector<uint8_t> text = page(true, false);
    const struct {
        const char *row;
        AOPReadings readings; // each tile's, of one straight letter: no text
        double expected;
    } cases[] = {
        {"Ring", {}, -1.0},
        {"Ring", {kL, 1, 0}, -1.0}, // readings at its half turn only
        {"Ring", {kL, 0, 1}, 180.0},
        {"Pointed", {}, 180.0},
        {"Pointed", {kL, 1, 0}, 180.0},
    };
    for (const auto &k : cases) {
        calls = {};
        calls.characterResult = k.readings.upright == 0 && k.readings.turned == 0 ? 1 : 0;
        calls.readings = k.readings;
        calls.shapeAngle = 180;
        calls.shapeVote = 15;
        calls.shapeVotesOnce = true;
        calls.shapeGroup = 2;
        calls.shapeCode = 0x3147;
        calls.shapeLabel = k.row;
        double degree = 5;
        ASSERT_EQ(AOP_Run(request(text, 0), kDoubles, &degree), 0);
        EXPECT_EQ(degree, k.expected) << k.row << " " << k.readings.upright << " " << k.readings.turned;
    }
}

// A page without votes whose letter readings fall at more than one turn:
// a letter read in more than one quarter turn is a look-alike of strokes
// (Hangul's corner read as an L both ways up) and is set aside, and so are
// the letters of straight strokes (L, T, h, k) wherever they fall; the
// letters read at one quarter turn only turn the page when two or more of
// them give five readings or more, all in one quarter turn, or when the 7
// alone gives three or more. A lone recognition at another quarter turn
// does not decide against them, and one the page's decision sets aside
// leaves them to decide.
TEST(Pipeline, LettersReadAtOneTurnOnlyReadText)
{
    constexpr int32_t k2 = 0, k7 = 4, kL = 26, kT = 29;
    // One tile's readings: (letter, upright, turned) each.
    const auto tile = [](std::initializer_list<std::array<int32_t, 3>> read) {
        AOPReadings r{};
        for (const auto &[letter, upright, turned] : read) {
            r.letters |= uint64_t{1} << letter;
            r.upright += upright;
            r.turned += turned;
            r.uprightOf[letter] = uint16_t(upright);
            r.turnedOf[letter] = uint16_t(turned);
        }
        return r;
    };
    const std::vector<uint8_t> text = page(true, false);
    const struct {
        const char *name;
        std::vector<AOPReadings> tiles;
        int32_t shapeAngle; // a lone recognition there, -1 none
        double expected;
    } cases[] = {
        {"7 and 2 upright, L both ways",
         {tile({{k7, 2, 0}, {kL, 1, 0}}), tile({{kL, 0, 2}}), tile({{k2, 2, 0}}), tile({{k7, 1, 0}})},
         -1,
         0.0},
        {"turned",
         {tile({{k7, 0, 2}, {kL, 1, 0}}), tile({{kL, 0, 2}}), tile({{k2, 0, 2}}), tile({{k7, 0, 1}})},
         -1,
         180.0},
        {"four readings",
         {tile({{k7, 1, 0}, {kL, 1, 0}}), tile({{kL, 0, 2}}), tile({{k2, 2, 0}}), tile({{k7, 1, 0}})},
         -1,
         -1.0},
        {"the 7 alone",
         {tile({{k7, 3, 0}, {kL, 1, 0}}), tile({{kL, 0, 2}}), tile({{k7, 3, 0}}), tile({})},
         -1,
         0.0},
        {"the 7 alone, turned, three readings",
         {tile({{k7, 0, 1}, {kL, 1, 0}}), tile({{kL, 0, 2}}), tile({{k7, 0, 2}}), tile({})},
         -1,
         180.0},
        {"the 7 alone, two readings",
         {tile({{k7, 1, 0}, {kL, 1, 0}}), tile({{kL, 0, 2}}), tile({{k7, 1, 0}}), tile({})},
         -1,
         -1.0},
        {"the 2 alone",
         {tile({{k2, 3, 0}, {kL, 1, 0}}), tile({{kL, 0, 2}}), tile({{k2, 3, 0}}), tile({})},
         -1,
         -1.0},
        {"7 and 2 upright, L turned only",
         {tile({{k7, 2, 0}}), tile({{kL, 0, 3}}), tile({{k2, 2, 0}}), tile({{k7, 1, 0}, {kT, 0, 2}})},
         -1,
         0.0},
        {"the 7 upright, 2 turned",
         {tile({{k7, 3, 0}}), tile({{kL, 0, 2}}), tile({{k2, 0, 3}}), tile({{k7, 1, 0}})},
         -1,
         -1.0},
        {"7 upright, 2 turned",
         {tile({{k7, 2, 0}, {kL, 1, 0}}), tile({{kL, 0, 2}}), tile({{k2, 0, 3}}), tile({{k7, 1, 0}})},
         -1,
         -1.0},
        {"a lone recognition at their half turn, beside an L",
         {tile({{k7, 0, 2}, {kL, 1, 0}}), tile({{kL, 1, 0}}), tile({{k2, 0, 2}}), tile({{k7, 0, 1}})},
         0,
         180.0},
        {"beside a lone recognition set aside across them",
         {tile({{k7, 2, 0}, {kL, 1, 0}}), tile({{kL, 0, 2}}), tile({{k2, 2, 0}}), tile({{k7, 1, 0}})},
         90,
         0.0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        calls = {};
        calls.tileReadings = k.tiles;
        calls.shapeAngle = k.shapeAngle;
        calls.shapeVote = 15;
        calls.shapeVotesOnce = true;
        double degree = 5;
        ASSERT_EQ(AOP_Run(request(text, 0), kDoubles, &degree), 0);
        EXPECT_EQ(degree, k.expected);
        EXPECT_EQ(calls.characters, 4) << "no tile settles";
    }
}

TEST(Pipeline, SweepBandsFollowTheResolution)
{
    const std::vector<AOPBand> low = AOP_SweepBands(299), high = AOP_SweepBands(300);
    ASSERT_EQ(low.size(), 51u + 50u);
    EXPECT_EQ(low.front().upper, 6);
    EXPECT_EQ(low[50].upper, 256);
    EXPECT_EQ(low[51].lower, 247);
    EXPECT_EQ(low.back().lower, 2);
    ASSERT_EQ(high.size(), 26u + 26u);
    EXPECT_EQ(high.front().lower, -1);
    EXPECT_EQ(high[25].upper, 208);
    EXPECT_EQ(high[26].lower, 212);
    EXPECT_EQ(high.back().lower, 12);
    EXPECT_EQ(high.back().upper, 256);
}

} // namespace
