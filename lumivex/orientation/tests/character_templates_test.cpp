// The character template table: its records, its windows and its life.
#include "orientation/character_templates.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "families/orientation.h"

namespace {

// The 21 points lie in a 0 to 99 box and the last repeats the first, so they bound 20 segments of
// a closed outline.
const AOTemplatePoint kTwo[21] = {{38, 0},  {66, 1},  {93, 15}, {90, 42}, {66, 60}, {38, 77}, {37, 87},
                                  {65, 87}, {93, 87}, {89, 99}, {61, 99}, {33, 99}, {5, 99},  {9, 80},
                                  {36, 62}, {64, 46}, {76, 21}, {50, 10}, {23, 19}, {2, 25},  {38, 0}};
const AOTemplatePoint kL[21] = {{0, 0},   {19, 0},  {19, 19}, {19, 38}, {19, 57}, {19, 76}, {27, 88},
                                {46, 88}, {65, 88}, {84, 88}, {99, 92}, {87, 99}, {68, 99}, {49, 99},
                                {30, 99}, {11, 99}, {0, 91},  {0, 72},  {0, 53},  {0, 34},  {0, 0}};

const AOTemplatePoint kOneMicr[21] = {{4, 0},   {24, 0},  {44, 0},  {50, 16}, {50, 36}, {55, 53}, {75, 54},
                                     {95, 56}, {99, 74}, {99, 94}, {81, 99}, {61, 99}, {41, 99}, {21, 99},
                                     {2, 97},  {0, 78},  {1, 59},  {20, 53}, {24, 35}, {19, 18}, {4, 0}};
const AOTemplatePoint kEightMicr[21] = {{15, 0},  {33, 0},  {51, 0},  {69, 0},  {85, 5},  {85, 23}, {85, 41},
                                       {97, 52}, {99, 69}, {99, 87}, {90, 99}, {72, 99}, {54, 99}, {36, 99},
                                       {18, 99}, {0, 97},  {0, 79},  {0, 61},  {9, 49},  {13, 31}, {15, 0}};

// The outline returned by outline() points into these vectors. The Dense must outlive it, and
// adding points afterwards can leave it dangling. A temporary Dense passed within a call lasts
// until that whole expression ends.
struct Dense {
    std::vector<int32_t> x, y;
    AOOutline outline() const { return {x.data(), y.data(), int32_t(x.size())}; }
};

// Turns 21 corner points into an outline of single-cell steps. A segment yields as many points as
// its longer side and leaves out its end, which the next segment emits, so the closing point is
// not repeated. From (38, 0) to (66, 1) the longer side is 28: x runs from 38 to 65 while y stays
// 0, as t * 1 / 28 truncates to 0. Two equal points give no steps, so there is no division by
// zero.
Dense densify(const AOTemplatePoint *p, bool turned)
{
    Dense d;
    for (int32_t i = 0; i < 20; ++i) {
        const int32_t dx = p[i + 1].x - p[i].x, dy = p[i + 1].y - p[i].y;
        const int32_t s = std::max(std::abs(dx), std::abs(dy));
        for (int32_t t = 0; t < s; ++t) {
            // The half turn is applied after the division, so a turned outline mirrors the upright
            // one exactly despite truncation: (38, 0) becomes (61, 99).
            d.x.push_back(turned ? 99 - (p[i].x + t * dx / s) : p[i].x + t * dx / s);
            d.y.push_back(turned ? 99 - (p[i].y + t * dy / s) : p[i].y + t * dy / s);
        }
    }
    return d;
}

class CharacterTemplates : public ::testing::Test {
protected:
    // The table outlives a single call, so op 1 releases it here and the next test starts without
    // one.
    void TearDown() override { AOGetTemplateTable(1); }
};

TEST_F(CharacterTemplates, RecordsFollowTheListAndTheFormulas)
{
    const auto *table = static_cast<const AOTemplate *>(AOGetTemplateTable(0));
    ASSERT_NE(table, nullptr);
    EXPECT_STREQ(table[0].szName, "NUM_2_ARIAL");
    EXPECT_EQ(table[0].iVoteWeight, 15);
    EXPECT_STREQ(table[26].szName, "ENG_L_ARIAL");
    EXPECT_EQ(table[26].iVoteWeight, 5);
    EXPECT_STREQ(table[60].szName, "ENG_y_TIMESNEWROMAN");
    // Rows 8 to 15 are rows 0 to 7 turned by half a turn. Subtracting from 99 swaps low and high
    // bounds, so the rows of a pair change places: row 9 in column 0 of the "2" is 99 - 28 = 71,
    // taken from row 0.
    constexpr int kMirror[8] = {1, 0, 3, 2, 5, 4, 7, 6};
    for (int i = 0; i < AO_TEMPLATE_COUNT; ++i) {
        const AOTemplate &t = table[i];
        SCOPED_TRACE(t.szName);
        const int w = t.iVoteWeight;
        EXPECT_TRUE(w == 0 || w == 5 || w == 10 || w == 15 || w == 20);
        // The bytes after the name must be zero too, since the rebuild test compares whole records
        // byte by byte.
        for (size_t b = std::strlen(t.szName); b < sizeof t.szName; ++b)
            ASSERT_EQ(t.szName[b], 0);
        for (int r = 16; r < AO_WINDOW_ROWS; ++r)
            for (int j = 0; j < AO_WINDOW_COLUMNS; ++j)
                ASSERT_EQ(t.iWindow[r][j], 0);
        // A record without an outline has no points to check windows against; only the name,
        // weight and zero-row checks above apply to it.
        if (!kAOTemplateSources[i].hasOutline)
            continue;
        for (int r = 0; r < 8; ++r)
            for (int j = 0; j < AO_WINDOW_COLUMNS; ++j)
                ASSERT_EQ(t.iWindow[8 + r][j], 99 - t.iWindow[kMirror[r]][j]);
        // Column 21 comes after the 21 points. With -1 as both low and high x, and borders that do
        // not count as inside, no point can enter this window.
        EXPECT_EQ(t.iWindow[0][21], -1);
        EXPECT_EQ(t.iWindow[1][21], -1);
        const AOTemplatePoint *p = kAOTemplateSources[i].points;
        EXPECT_EQ(p[0].y, 0);
        EXPECT_EQ(p[20].x, p[0].x);
        EXPECT_EQ(p[20].y, p[0].y);
        for (int j = 0; j < AO_TEMPLATE_POINTS; ++j) {
            ASSERT_GE(p[j].x, 0);
            ASSERT_LE(p[j].x, 99);
            ASSERT_GE(p[j].y, 0);
            ASSERT_LE(p[j].y, 99);
        }
    }
}

// The four records whose outlines are published carry them point for
// point, and the windows the published rows begin with follow.
TEST_F(CharacterTemplates, PublishedRecordsCarryThePublishedOutlinesAndRows)
{
    const auto *table = static_cast<const AOTemplate *>(AOGetTemplateTable(0));
    ASSERT_NE(table, nullptr);
    struct Record {
        int index;
        const char *name;
        int weight;
        const AOTemplatePoint *published;
    };
    // The index ties a table record to its source entry, so name, weight and outline are checked
    // for the same character.
    for (const Record r : {Record{0, "NUM_2_ARIAL", 15, kTwo}, Record{26, "ENG_L_ARIAL", 5, kL},
                           Record{10, "NUM_1_MICR", 10, kOneMicr}, Record{17, "NUM_8_MICR", 0, kEightMicr}}) {
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(table[r.index].szName, r.name);
        EXPECT_EQ(table[r.index].iVoteWeight, r.weight);
        ASSERT_TRUE(kAOTemplateSources[r.index].hasOutline);
        for (int j = 0; j < AO_TEMPLATE_POINTS; ++j) {
            EXPECT_EQ(kAOTemplateSources[r.index].points[j].x, r.published[j].x) << j;
            EXPECT_EQ(kAOTemplateSources[r.index].points[j].y, r.published[j].y) << j;
        }
    }
    struct Row {
        int row;
        int32_t begins[5];
    };
    // Row 0 is the point's x less 10: 38, 66, 93 give 28, 56, 83. Row 4 is the smaller x of a
    // segment's two ends less 20: 38 and 66 give 18. Row 12 is 99 less row 5, the larger x plus
    // 20: 66 + 20 = 86 gives 13. Column 0 has no segment before it and takes -1 in row 4.
    for (const Row r : {Row{0, {28, 56, 83, 80, 56}}, Row{4, {-1, 18, 46, 70, 46}}, Row{12, {-2, 13, -14, -14, -11}}}) {
        SCOPED_TRACE(r.row);
        for (int j = 0; j < 5; ++j)
            EXPECT_EQ(table[0].iWindow[r.row][j], r.begins[j]) << j;
    }
}

TEST_F(CharacterTemplates, PublishedOutlinesWalkThroughTheGeneratedWindows)
{
    const auto *table = static_cast<const AOTemplate *>(AOGetTemplateTable(0));
    ASSERT_NE(table, nullptr);
    struct Case {
        int index;
        const AOTemplatePoint *published;
    };
    for (const Case c : {Case{0, kTwo}, Case{26, kL}}) {
        SCOPED_TRACE(table[c.index].szName);
        for (int j = 0; j < AO_TEMPLATE_POINTS; ++j) {
            // Row 0 lies 10 below a point's x and its border is outside, so a difference under 10
            // keeps the published point within reach of the window.
            EXPECT_LT(std::abs(kAOTemplateSources[c.index].points[j].x - c.published[j].x), 10) << j;
            EXPECT_LT(std::abs(kAOTemplateSources[c.index].points[j].y - c.published[j].y), 10) << j;
        }
        EXPECT_EQ(AOCheckContourCorridor(densify(c.published, false).outline(), table[c.index].iWindow), 1);
        // Adding 8 to the window pointer selects the turned rows. The same turned outline must
        // fail against the upright rows below, which is how the walk tells the two orientations
        // apart.
        EXPECT_EQ(AOCheckContourCorridor(densify(c.published, true).outline(), table[c.index].iWindow + 8), 1);
        EXPECT_EQ(AOCheckContourCorridor(densify(c.published, true).outline(), table[c.index].iWindow), 0);
    }
    // The two published magnetic-ink outlines are the table's own.
    for (int index : {10, 17}) {
        ASSERT_TRUE(kAOTemplateSources[index].hasOutline);
        EXPECT_EQ(AOCheckContourCorridor(densify(kAOTemplateSources[index].points, false).outline(),
                                         table[index].iWindow),
                  1);
    }
    // The absent ones never match.
    ASSERT_FALSE(kAOTemplateSources[11].hasOutline);
    // A complete outline that passes its own record must still fail here, in both orientations.
    EXPECT_EQ(AOCheckContourCorridor(densify(kTwo, false).outline(), table[11].iWindow), 0);
    EXPECT_EQ(AOCheckContourCorridor(densify(kTwo, true).outline(), table[11].iWindow + 8), 0);
}

// Op 0 builds the table or returns the one that exists, op 1 frees it and returns null, and op 7
// returns the current pointer without building, hence null after the free.
TEST_F(CharacterTemplates, BuiltOnceFreedAndBuiltAgainIdentically)
{
    void *first = AOGetTemplateTable(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(AOGetTemplateTable(0), first);
    EXPECT_EQ(AOGetTemplateTable(7), first) << "another op returns the current table";
    // The bytes are copied before the free because first dangles afterwards. The rebuilt table may
    // sit at another address, so contents are compared and not pointers.
    std::vector<unsigned char> copy(static_cast<unsigned char *>(first),
                                    static_cast<unsigned char *>(first) + sizeof(AOTemplate) * AO_TEMPLATE_COUNT);
    EXPECT_EQ(AOGetTemplateTable(1), nullptr);
    EXPECT_EQ(AOGetTemplateTable(7), nullptr);
    EXPECT_EQ(AOGetTemplateTable(1), nullptr) << "a second free finds nothing";
    void *again = AOGetTemplateTable(0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::memcmp(again, copy.data(), copy.size()), 0);
}

} // namespace
