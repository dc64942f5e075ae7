// The character recogniser on candidates drawn from published outlines.
#include "orientation/character_recogniser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "families/orientation.h"
#include "orientation/character_rules.h"
#include "orientation/character_templates.h"

namespace {

const AOTemplatePoint kTwo[21] = {{38, 0},  {66, 1},  {93, 15}, {90, 42}, {66, 60}, {38, 77}, {37, 87},
                                  {65, 87}, {93, 87}, {89, 99}, {61, 99}, {33, 99}, {5, 99},  {9, 80},
                                  {36, 62}, {64, 46}, {76, 21}, {50, 10}, {23, 19}, {2, 25},  {38, 0}};

// A candidate of about 40 x 60 cells tracing the outline, optionally
// turned half a turn on the page.
struct Shape {
    std::vector<QYPoint> points;
    AOPComponent component{};
    AOPCandidate candidate{};
    Shape(const AOTemplatePoint *p, bool turned, int32_t holes, int32_t sx = 40, int32_t sy = 60)
    {
        for (int32_t i = 0; i < 20; ++i) {
            const int32_t dx = p[i + 1].x - p[i].x, dy = p[i + 1].y - p[i].y;
            const int32_t s = std::max(std::abs(dx), std::abs(dy));
            for (int32_t t = 0; t < s; ++t) {
                const int32_t x = p[i].x + t * dx / s, y = p[i].y + t * dy / s;
                const int32_t px = turned ? 99 - x : x, py = turned ? 99 - y : y;
                points.push_back({100 + px * sx / 100, 100 + py * sy / 100});
            }
        }
        component.points = points.data();
        component.count = int32_t(points.size());
        candidate.component = &component;
        candidate.holes = holes;
    }
};

struct Recognition {
    std::vector<int32_t> dx = std::vector<int32_t>(AOP_DENSE_POINTS), dy = std::vector<int32_t>(AOP_DENSE_POINTS);
    std::vector<int32_t> rx = std::vector<int32_t>(AOP_ROTATED_POINTS), ry = std::vector<int32_t>(AOP_ROTATED_POINTS);
    std::vector<int32_t> votes = std::vector<int32_t>(360, 0);
    const void *table = nullptr; // the library's table when not set
    int32_t recognise(const std::vector<AOPCandidate> &c, int32_t limit = 60, AOPReadings *readings = nullptr)
    {
        const void *templates = table != nullptr ? table : AOGetTemplateTable(0);
        const AOPCharacterRun run{0,       0,         180,       270,       90,        c.data(),  int32_t(c.size()),
                                  limit,   dx.data(), dy.data(), rx.data(), ry.data(), templates, votes.data(),
                                  readings};
        return AORecognizeCharacters(run);
    }
};

// A table with the library's weights in which no template matches except
// those a test gives an outline, so that exactly those rules can vote.
struct OwnTable {
    std::vector<AOTemplate> records = std::vector<AOTemplate>(AO_TEMPLATE_COUNT);
    OwnTable()
    {
        for (int32_t i = 0; i < AO_TEMPLATE_COUNT; ++i) {
            AOTemplate &t = records[size_t(i)];
            t = AOTemplate{};
            t.iVoteWeight = kAOTemplateSources[i].weight;
            // Point windows no point lies strictly inside, in both readings.
            for (int32_t r = 0; r < 16; ++r)
                for (int32_t j = 0; j < AO_WINDOW_COLUMNS; ++j)
                    t.iWindow[r][j] = r % 8 < 4 ? (r < 8 ? -1 : 100) : (r % 2 == 0 ? -1 : 101);
        }
    }
    void give(int32_t index, const AOTemplatePoint *points)
    {
        AOTemplateWindows(points, records[size_t(index)].iWindow);
    }
};

// A seven: a flat top, the stroke down to the left (0 holes).
const AOTemplatePoint kSeven[21] = {{0, 0},   {19, 0},  {38, 0},  {57, 0},  {76, 0},  {95, 0},  {94, 15},
                                    {77, 33}, {62, 52}, {52, 71}, {47, 90}, {37, 99}, {28, 90}, {34, 71},
                                    {44, 52}, {59, 34}, {76, 15}, {65, 10}, {46, 10}, {27, 10}, {0, 0}};
// A capital E (0 holes).
const AOTemplatePoint kCapitalE[21] = {{0, 0},   {35, 0},  {70, 0},  {96, 9},  {62, 10}, {27, 10}, {16, 35},
                                       {44, 43}, {79, 43}, {76, 53}, {41, 53}, {16, 64}, {27, 89}, {62, 89},
                                       {97, 89}, {76, 99}, {41, 99}, {6, 99},  {0, 70},  {0, 35},  {0, 0}};

constexpr int32_t kNum2Arial = 0, kNum3Arial = 1, kEngCArial = 20, kEngEArial = 21, kEngHArial = 46, kNum7Micr = 16;
constexpr int32_t kEngLArial = 26, kEngTArial = 29, kEngEArialSmall = 44, kEngMArial = 48;

class CharacterRecogniser : public ::testing::Test {
protected:
    void TearDown() override { AOGetTemplateTable(1); }
};

TEST_F(CharacterRecogniser, NoCandidatesNoVotes)
{
    Recognition r;
    EXPECT_EQ(r.recognise({}), 1);
    EXPECT_EQ(std::count(r.votes.begin(), r.votes.end(), 0), 360);
}

TEST_F(CharacterRecogniser, UprightAndTurnedDigitsVoteForTheirReading)
{
    for (const bool turned : {false, true}) {
        SCOPED_TRACE(turned ? "turned" : "upright");
        const Shape two(kTwo, turned, 0);
        Recognition r;
        EXPECT_EQ(r.recognise({two.candidate}), 0) << "a direct match decides the result";
        EXPECT_EQ(r.votes[turned ? 180 : 0], 15);
        EXPECT_EQ(r.votes[turned ? 0 : 180], 0);

        Recognition five;
        const std::vector<AOPCandidate> six(6, two.candidate);
        EXPECT_EQ(five.recognise(six), 0);
        EXPECT_EQ(five.votes[turned ? 180 : 0], 75) << "the fifth vote passes 60 and ends the call";
    }
}

TEST_F(CharacterRecogniser, CandidatesPassedOver)
{
    const Shape threeHoles(kTwo, false, 3);
    const Shape flat(kTwo, false, 0, 90, 20);   // under a third as high as wide
    const Shape narrow(kTwo, false, 0, 10, 99); // far taller than three widths
    Recognition r;
    EXPECT_EQ(r.recognise({threeHoles.candidate, flat.candidate, narrow.candidate}), 1);
    EXPECT_EQ(std::count(r.votes.begin(), r.votes.end(), 0), 360);

    Shape tooLong(kTwo, false, 0);
    tooLong.points.resize(1001, tooLong.points.back());
    tooLong.component.points = tooLong.points.data();
    tooLong.component.count = 1001;
    Recognition fresh;
    EXPECT_EQ(fresh.recognise({tooLong.candidate}), 1);
    EXPECT_EQ(std::count(fresh.votes.begin(), fresh.votes.end(), 0), 360);
    tooLong.component.count = 1000; // the same outline at the limit is examined
    EXPECT_EQ(fresh.recognise({tooLong.candidate}), 0);
    EXPECT_EQ(fresh.votes[0], 15);
}

// The result word: 0 once any direct rule matched, whatever the weight,
// and at once when a vote of either reading passes the limit (the rest of
// the candidates and the cheque-digit list are then dropped).
TEST_F(CharacterRecogniser, DirectMatchesDecideTheResult)
{
    OwnTable own;
    own.give(kNum2Arial, kTwo);
    own.give(kEngEArial, kCapitalE);
    own.give(kNum7Micr, kSeven);
    const Shape two(kTwo, false, 0), turnedTwo(kTwo, true, 0), e(kCapitalE, false, 0), seven(kSeven, false, 0),
        holes(kTwo, false, 3);
    const struct {
        const char *name;
        std::vector<AOPCandidate> candidates;
        int32_t limit, votesBeforeU, votesBeforeD;
        int32_t result, votesU, votesD;
    } cases[] = {
        {"nothing matches", {holes.candidate}, 60, 0, 0, 1, 0, 0},
        {"one upright match", {two.candidate}, 60, 0, 0, 0, 15, 0},
        {"one turned match", {turnedTwo.candidate}, 60, 0, 0, 0, 0, 15},
        {"a match of weight 0", {e.candidate}, 60, 0, 0, 0, 0, 0},
        {"a weight-0 match among misses", {holes.candidate, e.candidate, holes.candidate}, 60, 0, 0, 0, 0, 0},
        {"three matches under the limit", {two.candidate, two.candidate, two.candidate}, 60, 0, 0, 0, 45, 0},
        {"the first vote passes the limit", {two.candidate, two.candidate}, 10, 0, 0, 0, 15, 0},
        {"earlier areas' votes count", {turnedTwo.candidate, turnedTwo.candidate}, 60, 0, 50, 0, 0, 65},
        {"a vote reaching the limit goes on", {two.candidate, two.candidate}, 15, 0, 0, 0, 30, 0},
        // Four cheque sevens would add 80 at the end; the direct vote ends
        // the call first and the list goes with it.
        {"the cheque-digit list dropped",
         {seven.candidate, seven.candidate, seven.candidate, seven.candidate, two.candidate, two.candidate},
         60,
         50,
         0,
         0,
         65,
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Recognition r;
        r.table = own.records.data();
        r.votes[0] = c.votesBeforeU;
        r.votes[180] = c.votesBeforeD;
        EXPECT_EQ(r.recognise(c.candidates, c.limit), c.result);
        EXPECT_EQ(r.votes[0], c.votesU);
        EXPECT_EQ(r.votes[180], c.votesD);
        EXPECT_EQ(std::count(r.votes.begin(), r.votes.end(), 0), 360 - (r.votes[0] != 0) - (r.votes[180] != 0));
    }
}

// Asked for its readings, a call reports a bit per letter that voted (the
// rule's sans template) and the readings at each turn, and ends early only
// once they read text: at least three different letters, five readings,
// all at one turn. One shape repeated, or letters read at both turns (strokes
// of other scripts that look like letters at the turns their characters
// set), never are.
TEST_F(CharacterRecogniser, ReadingsOfTheCall)
{
    OwnTable own;
    for (const int32_t index : {kNum2Arial, kNum3Arial, kEngCArial, kEngHArial, kEngEArial})
        own.give(index, kAOTemplateSources[index].points);
    const Shape two(kAOTemplateSources[kNum2Arial].points, false, 0),
        three(kAOTemplateSources[kNum3Arial].points, false, 0), c(kAOTemplateSources[kEngCArial].points, false, 0),
        h(kAOTemplateSources[kEngHArial].points, false, 0), e(kCapitalE, false, 0),
        threeTurned(kAOTemplateSources[kNum3Arial].points, true, 0);
    const uint64_t bit2 = 1u << kNum2Arial, bit3 = 1u << kNum3Arial, bitC = 1u << kEngCArial,
                   bitH = uint64_t{1} << kEngHArial;
    const struct {
        const char *name;
        std::vector<AOPCandidate> candidates;
        AOPReadings readings;
        int32_t votesU;
        bool text;
    } cases[] = {
        {"one letter six times: no early stop", std::vector<AOPCandidate>(6, two.candidate), {bit2, 6, 0}, 90, false},
        {"a letter of weight 0 marks nothing", {e.candidate, e.candidate}, {0, 0, 0}, 0, false},
        {"four letters, four readings",
         {two.candidate, three.candidate, c.candidate, h.candidate},
         {bit2 | bit3 | bitC | bitH, 4, 0},
         60,
         false},
        {"two letters, five readings",
         {two.candidate, three.candidate, two.candidate, three.candidate, two.candidate},
         {bit2 | bit3, 5, 0},
         75,
         false},
        {"three letters, five readings past the limit end the call",
         {two.candidate, three.candidate, c.candidate, two.candidate, three.candidate, two.candidate, two.candidate},
         {bit2 | bit3 | bitC, 5, 0},
         75,
         true},
        {"letters at both turns",
         {two.candidate, threeTurned.candidate, three.candidate, c.candidate, two.candidate, h.candidate},
         {bit2 | bit3 | bitC | bitH, 5, 1},
         75,
         false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        Recognition r;
        r.table = own.records.data();
        AOPReadings read{99, 99, 99};
        r.recognise(k.candidates, 60, &read);
        EXPECT_EQ(read.letters, k.readings.letters);
        EXPECT_EQ(read.upright, k.readings.upright);
        EXPECT_EQ(read.turned, k.readings.turned);
        // Each letter's readings at each turn, summing to the turn's.
        int32_t upright = 0, turned = 0;
        for (int32_t letter = 0; letter < AOP_LETTERS; ++letter) {
            upright += read.uprightOf[letter];
            turned += read.turnedOf[letter];
            if (read.uprightOf[letter] + read.turnedOf[letter] != 0)
                EXPECT_NE(read.letters & (uint64_t{1} << letter), 0u) << letter;
        }
        EXPECT_EQ(upright, read.upright);
        EXPECT_EQ(turned, read.turned);
        EXPECT_EQ(r.votes[0], k.votesU);
        EXPECT_EQ(AOReadsText(read), k.text);
    }
    EXPECT_TRUE(AOReadsText({AO_MICR_LETTERS, 0, 0})) << "cheque digits that voted read text";
    Recognition both;
    both.table = own.records.data();
    AOPReadings read{};
    both.recognise({two.candidate, threeTurned.candidate, three.candidate, two.candidate}, 60, &read);
    EXPECT_EQ(read.uprightOf[kNum2Arial], 2);
    EXPECT_EQ(read.uprightOf[kNum3Arial], 1);
    EXPECT_EQ(read.turnedOf[kNum3Arial], 1);
}

// Tiles whose readings read no text on their own add them to the page's,
// at the page angles they read; together they read text with two letters
// and enough readings (5 once the page is read, 20 while it is read), all
// within one quarter turn; one letter of bowls and arches with 20.
TEST(PageReadings, TogetherTheyReadTextWithinOneQuarter)
{
    struct Tile {
        AOPReadings read;
        int32_t upright;
    };
    const uint64_t m = uint64_t{1} << kEngMArial, e = uint64_t{1} << kEngEArialSmall,
                   l = uint64_t{1} << kEngLArial, t = uint64_t{1} << kEngTArial;
    const struct {
        const char *name;
        std::vector<Tile> tiles;
        int32_t readings;
        int32_t angle; // -1: no text
    } cases[] = {
        {"nothing read", {}, 5, -1},
        {"one letter a tile, two on the page", {{{0x1, 3, 0}, 0}, {{0x2, 4, 0}, 0}}, 5, 0},
        {"the same while the page is read", {{{0x1, 3, 0}, 0}, {{0x2, 4, 0}, 0}}, 20, -1},
        {"twenty readings while it is read", {{{0x1, 12, 0}, 0}, {{0x2, 8, 0}, 0}}, 20, 0},
        {"one letter", {{{0x1, 3, 0}, 0}, {{0x1, 4, 0}, 0}}, 5, -1},
        {"four readings", {{{0x1, 2, 0}, 0}, {{0x2, 2, 0}, 0}}, 5, -1},
        {"the turned reading of rows", {{{0x3, 0, 3}, 0}, {{0x4, 0, 2}, 0}}, 5, 180},
        {"columns read upright at 270 and 272", {{{0x3, 2, 0}, 270}, {{0x4, 4, 0}, 272}}, 5, 272},
        {"a reading at the other turn", {{{0x3, 30, 0}, 0}, {{0x4, 3, 1}, 0}}, 5, -1},
        {"tiles at a quarter turn from each other", {{{0x3, 3, 0}, 0}, {{0x4, 3, 0}, 90}}, 5, -1},
        {"an m read twenty times", {{{m, 12, 0}, 0}, {{m, 8, 0}, 0}}, 5, 0},
        {"the same while the page is read", {{{m, 12, 0}, 0}, {{m, 8, 0}, 0}}, 20, 0},
        {"an e read twenty times at the turned reading", {{{e, 0, 20}, 90}}, 5, 270},
        {"an m read nineteen times", {{{m, 12, 0}, 0}, {{m, 7, 0}, 0}}, 5, -1},
        {"an m read once at the other turn", {{{m, 30, 0}, 0}, {{m, 0, 1}, 0}}, 5, -1},
        {"an L read forty times", {{{l, 40, 0}, 0}}, 5, -1},
        {"a T read forty times", {{{t, 40, 0}, 0}}, 20, -1},
        {"a digit read forty times", {{{0x1, 40, 0}, 0}}, 5, -1},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        AOPPageReadings page{};
        for (const Tile &t : k.tiles)
            AOAddPageReadings(page, t.read, t.upright, (t.upright + 180) % 360);
        int32_t angle = 12345;
        EXPECT_EQ(AOPageReadsText(page, k.readings, &angle), k.angle >= 0);
        EXPECT_EQ(angle, k.angle);
    }
}

// The letters that read text alone are the sans templates of letters with
// bowls or arches, and no template of a straight-stroked letter or digit.
TEST(PageReadings, CurvedLettersNameTheirTemplates)
{
    std::string named;
    for (int32_t i = 0; i < 64; ++i)
        if ((AO_CURVED_LETTERS >> i & 1) != 0) {
            ASSERT_LT(i, AO_TEMPLATE_COUNT);
            named += std::string(kAOTemplateSources[i].name) + " ";
        }
    EXPECT_EQ(named, "ENG_C_ARIAL ENG_G_ARIAL ENG_a_ARIAL ENG_e_ARIAL ENG_h_ARIAL ENG_m_ARIAL ");
}

// The cheque-digit list: filled by every candidate that no direct rule
// took, applied after the last candidate only when it holds more than
// three entries whose weights together pass the limit, each entry voting
// for its own reading; no more than 100 entries.
TEST_F(CharacterRecogniser, ChequeDigitListVotesTogether)
{
    OwnTable own;
    own.give(kNum7Micr, kSeven); // weight 20
    const Shape up(kSeven, false, 0), down(kSeven, true, 0), oneHole(kSeven, false, 1), threeHoles(kSeven, false, 3);
    const auto times = [](const Shape &s, size_t n) { return std::vector<AOPCandidate>(n, s.candidate); };
    std::vector<AOPCandidate> mixed = times(up, 2);
    mixed.push_back(down.candidate);
    mixed.push_back(down.candidate);
    const struct {
        const char *name;
        std::vector<AOPCandidate> candidates;
        int32_t limit;
        int32_t result, votesU, votesD;
    } cases[] = {
        {"three entries never vote", times(up, 3), 0, 1, 0, 0},
        {"four entries above the limit", times(up, 4), 60, 0, 80, 0},
        {"four entries at the limit", times(up, 4), 80, 1, 0, 0},
        {"four turned entries", times(down, 4), 60, 0, 0, 80},
        {"each entry votes for its reading", mixed, 60, 0, 40, 40},
        {"the list stops at 100 entries", times(up, 130), 60, 0, 2000, 0},
        {"one hole: the seven is not on that list", times(oneHole, 4), 0, 1, 0, 0},
        {"three holes: no list", times(threeHoles, 4), 0, 1, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Recognition r;
        r.table = own.records.data();
        EXPECT_EQ(r.recognise(c.candidates, c.limit), c.result);
        EXPECT_EQ(r.votes[0], c.votesU);
        EXPECT_EQ(r.votes[180], c.votesD);
    }
}

// The profile entry a name such as "R10" stands for.
int32_t &entryOf(AOProfiles &p, const std::string &name)
{
    const int32_t k = std::stoi(name.substr(1));
    return (name[0] == 'T' ? p.T : name[0] == 'R' ? p.R : name[0] == 'B' ? p.B : p.L)[k];
}

// Profiles at 20 everywhere, with the settings of a list such as
// "B5=9 R0=21".
AOProfiles profilesWith(const std::string &settings)
{
    AOProfiles p{};
    for (int32_t *profile : {p.T, p.R, p.B, p.L})
        std::fill(profile, profile + 11, 20);
    std::istringstream words(settings);
    for (std::string w; words >> w;)
        entryOf(p, w.substr(0, w.find('='))) = std::stoi(w.substr(w.find('=') + 1));
    return p;
}

// Each gate of the cheque-digit lists on profiles made to pass it, then
// with one of its terms moved just past its bound (each setting of
// `breaks` alone). Classes are not read by these gates.
TEST_F(CharacterRecogniser, ChequeDigitGates)
{
    const struct {
        int32_t holes, row, templateIndex;
        bool turned;
        const char *pass, *breaks;
    } cases[] = {
        // NUM_1_MICR: B5 <= 9, R0 > R9 | T5 <= 9, L0 > L9
        {0, 0, 10, false, "B5=9 R0=21", "B5=10 R0=20"},
        {0, 0, 10, true, "T5=9 L0=21", "T5=10 L0=20"},
        // NUM_2_MICR: T5 <= 9, B5 <= 9, R2 < R8, L2 < L8, both readings
        {0, 1, 11, false, "T5=9 B5=9 R8=21 L8=21", "T5=10 B5=10 R8=20 L8=20"},
        {0, 1, 11, true, "T5=9 B5=9 R8=21 L8=21", "T5=10 B5=10 R8=20 L8=20"},
        // NUM_3_MICR: T5 <= 9, B5 <= 9, R8 <= 9 | the same with L8
        {0, 2, 12, false, "T5=9 B5=9 R8=9", "T5=10 B5=10 R8=10"},
        {0, 2, 12, true, "T5=9 B5=9 L8=9", "T5=10 B5=10 L8=10"},
        // NUM_4_MICR: R0 > R10, L0 > L10, both readings
        {0, 3, 13, false, "R0=21 L0=21", "R0=20 L0=20"},
        {0, 3, 13, true, "R0=21 L0=21", "R0=20 L0=20"},
        // NUM_5_MICR: T5 <= 9, B5 <= 9, R2 > R8, L2 > L8, both readings
        {0, 4, 14, false, "T5=9 B5=9 R2=21 L2=21", "T5=10 B5=10 R2=20 L2=20"},
        {0, 4, 14, true, "T5=9 B5=9 R2=21 L2=21", "T5=10 B5=10 R2=20 L2=20"},
        // NUM_7_MICR: T5 <= 9, R1 < R10, L0 > L9 | B5 <= 9, L1 < L10, R0 > R9
        {0, 5, 16, false, "T5=9 R10=21 L0=21", "T5=10 R10=20 L0=20"},
        {0, 5, 16, true, "B5=9 L10=21 R0=21", "B5=10 L10=20 R0=20"},
        // NUM_6_MICR: B5 <= 9, R3 > R9, L5 <= 9 | T5 <= 9, L3 > L9, R5 <= 9
        {1, 0, 15, false, "B5=9 R3=21 L5=9", "B5=10 R3=20 L5=10"},
        {1, 0, 15, true, "T5=9 L3=21 R5=9", "T5=10 L3=20 R5=10"},
        // NUM_9_MICR: T5 <= 9, R5 <= 9, L0 > L9 | B5 <= 9, L5 <= 9, R0 > R9
        {1, 1, 18, false, "T5=9 R5=9 L0=21", "T5=10 R5=10 L0=20"},
        {1, 1, 18, true, "B5=9 L5=9 R0=21", "B5=10 L5=10 R0=20"},
        // NUM_8_MICR: T5 <= 9, B5 <= 9, R0 > R9, L1 < L10 | the same with L0 > L9, R1 < R10
        {2, 0, 17, false, "T5=9 B5=9 R0=21 L10=21", "T5=10 B5=10 R0=20 L10=20"},
        {2, 0, 17, true, "T5=9 B5=9 L0=21 R10=21", "T5=10 B5=10 L0=20 R10=20"},
    };
    const AOOutline none{nullptr, nullptr, 0};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.holes << " holes, row " << c.row << (c.turned ? ", turned" : ", upright"));
        const AOMicrList list = AOMicrRulesFor(c.holes);
        ASSERT_LT(c.row, list.count);
        const AOMicrRule &rule = list.rules[c.row];
        EXPECT_EQ(rule.microTemplate, c.templateIndex);
        const AOGate gate = c.turned ? rule.turned : rule.upright;
        EXPECT_FALSE(gate(profilesWith(""), none)) << "the neutral profiles";
        EXPECT_TRUE(gate(profilesWith(c.pass), none));
        std::istringstream breaks(c.breaks);
        for (std::string b; breaks >> b;)
            EXPECT_FALSE(gate(profilesWith(std::string(c.pass) + " " + b), none)) << b;
    }
    const int32_t rows[] = {6, 2, 1, 0, 0};
    for (int32_t holes = 0; holes < 5; ++holes)
        EXPECT_EQ(AOMicrRulesFor(holes).count, rows[holes]) << holes << " holes";
}

TEST_F(CharacterRecogniser, ProfileClasses)
{
    const struct {
        int32_t p[11];
        int32_t cls;
    } cases[] = {
        {{0, 0, 0, 0, 0, 60, 0, 0, 0, 0, 0}, AO_CLASS_OPEN},
        {{20, 15, 12, 9, 5, 2, 5, 9, 12, 15, 20}, AO_CLASS_APEX},
        {{10, 20, 25, 28, 30, 40, 30, 28, 25, 20, 10}, AO_CLASS_OPEN},
        {{40, 9, 9, 9, 9, 9, 9, 9, 9, 9, 40}, AO_CLASS_FLAT},
        {{40, 30, 9, 9, 9, 9, 9, 9, 9, 30, 40}, AO_CLASS_APEX}, // the apex rule comes first
        {{40, 29, 20, 20, 20, 20, 20, 20, 20, 29, 40}, AO_CLASS_CLOSE},
        {{40, 30, 20, 20, 20, 20, 20, 20, 20, 30, 40}, AO_CLASS_NONE},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AOProfileClassOf(c.p), c.cls);
}

// The profiles read, on each of the eleven grid lines of the box, the
// nearest outline point from each side: checked against that reading done
// line by line over every point, on seeded walks of unit steps (as the
// levelling draws them) that reach past the box now and then, in boxes of
// full extent and flat ones.
TEST(OutlineProfiles, ReadTheNearestPointOnEachGridLine)
{
    const auto direct = [](const std::vector<int32_t> &xs, const std::vector<int32_t> &ys, int32_t width,
                           int32_t height) {
        AOProfiles p{};
        for (int32_t k = 0; k <= 10; ++k) {
            const int32_t gx = k * width / 10, gy = k * height / 10;
            p.T[k] = p.B[10 - k] = height;
            p.L[10 - k] = p.R[k] = width;
            bool column = false, row = false;
            for (size_t i = 0; i < xs.size(); ++i) {
                if (xs[i] == gx) {
                    p.T[k] = column ? std::min(p.T[k], ys[i]) : ys[i];
                    p.B[10 - k] = column ? std::min(p.B[10 - k], height - ys[i]) : height - ys[i];
                    column = true;
                }
                if (ys[i] == gy) {
                    p.L[10 - k] = row ? std::min(p.L[10 - k], xs[i]) : xs[i];
                    p.R[k] = row ? std::min(p.R[k], width - xs[i]) : width - xs[i];
                    row = true;
                }
            }
        }
        return p;
    };
    uint32_t state = 2024;
    const auto next = [&state](int32_t n) {
        state = state * 1664525u + 1013904223u;
        return int32_t((state >> 8) % uint32_t(n));
    };
    for (int32_t outline = 0; outline < 300; ++outline) {
        SCOPED_TRACE(testing::Message() << "outline " << outline);
        const int32_t width = outline % 7 == 0 ? 0 : 99, height = outline % 11 == 0 ? 0 : 99;
        std::vector<int32_t> xs, ys;
        int32_t x = next(100), y = next(100);
        const int32_t count = 1 + next(1500);
        for (int32_t i = 0; i < count; ++i) {
            xs.push_back(x);
            ys.push_back(y);
            x = std::clamp(x + next(3) - 1, -3, 103);
            y = std::clamp(y + next(3) - 1, -3, 103);
        }
        AOProfiles got{};
        AOOutlineProfiles({xs.data(), ys.data(), int32_t(xs.size()), true}, width, height, &got);
        const AOProfiles want = direct(xs, ys, width, height);
        for (int32_t k = 0; k <= 10; ++k) {
            EXPECT_EQ(got.T[k], want.T[k]) << "T " << k;
            EXPECT_EQ(got.B[k], want.B[k]) << "B " << k;
            EXPECT_EQ(got.L[k], want.L[k]) << "L " << k;
            EXPECT_EQ(got.R[k], want.R[k]) << "R " << k;
        }
        EXPECT_EQ(got.cT, AOProfileClassOf(want.T));
        EXPECT_EQ(got.cR, AOProfileClassOf(want.R));
        EXPECT_EQ(got.cB, AOProfileClassOf(want.B));
        EXPECT_EQ(got.cL, AOProfileClassOf(want.L));
    }
}

} // namespace
