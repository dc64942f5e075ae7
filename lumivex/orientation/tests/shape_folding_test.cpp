// Folding the collected recognitions into the votes.
#include "orientation/shape_folding.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Feeds hand-made recognitions to AOFoldRecognitions and checks the votes per degree. found
// appends angles to a group and leaves iNumOfFolded alone, so a fold takes in just what was added
// since the last one; groups and votes carry over between calls.
struct FoldRun {
    AOShapeGroup groups[AO_SHAPE_GROUPS]{};
    int32_t votes[360]{};
    void found(int32_t g, std::initializer_list<int32_t> angles)
    {
        for (int32_t a : angles)
            groups[g].iFoundAngle[groups[g].iNumOfFound++] = a;
    }
};

TEST(ShapeFolding, EachRecognitionCountsOnce)
{
    FoldRun r;
    r.found(1, {90, 90});
    r.found(4, {0});
    AOFoldRecognitions(r.groups, r.votes);
    EXPECT_EQ(r.votes[90], 30);
    EXPECT_EQ(r.votes[0], 15);
    EXPECT_EQ(r.groups[1].iNumOfFolded, 2);
    EXPECT_EQ(r.groups[4].iNumOfFolded, 1);
    AOFoldRecognitions(r.groups, r.votes);
    EXPECT_EQ(r.votes[90], 30) << "nothing new, nothing changes";
    // Two of group 1's three entries are already folded, so this one alone adds 15: 30 becomes 45.
    r.found(1, {90});
    AOFoldRecognitions(r.groups, r.votes);
    EXPECT_EQ(r.votes[90], 45);
}

TEST(ShapeFolding, LatinLettersOnlyReinforceWhatAnotherScriptPushedOver60)
{
    struct Case {
        int chinese90;
        std::vector<int32_t> latin;
        int32_t want90, want270;
    };
    const Case cases[] = {
        {4, {90}, 75, 0},       // 60 is not above 60: the Latin one counts
        {5, {270, 270}, 75, 0}, // 90 crossed: Latin at 270 counts for nothing
        {5, {90}, 90, 0},       // Latin at the crossed angle counts
        {0, {270, 270}, 0, 30}, // no other script: Latin votes freely
    };
    for (const Case &c : cases) {
        FoldRun r;
        for (int i = 0; i < c.chinese90; ++i)
            r.found(0, {90});
        for (int32_t a : c.latin)
            r.found(AO_LATIN_GROUP, {a});
        AOFoldRecognitions(r.groups, r.votes);
        EXPECT_EQ(r.votes[90], c.want90) << c.chinese90;
        EXPECT_EQ(r.votes[270], c.want270) << c.chinese90;
        // Latin entries that gave no vote are counted as folded too, so a later fold does not take
        // them up again.
        EXPECT_EQ(r.groups[AO_LATIN_GROUP].iNumOfFolded, int32_t(c.latin.size()));
    }
}

TEST(ShapeFolding, OnlySixteenCrossedAnglesAreRemembered)
{
    FoldRun r;
    // With every angle at 60, a single recognition's 15 lifts it to 75 and past the limit. Angle
    // 15 then takes the Latin vote as well and reaches 90, while 16 stays at 75.
    for (int32_t a = 0; a < 17; ++a)
        r.votes[a] = 60;
    for (int32_t a = 0; a < 17; ++a)
        r.found(0, {a});
    r.found(AO_LATIN_GROUP, {15, 16});
    AOFoldRecognitions(r.groups, r.votes);
    EXPECT_EQ(r.votes[15], 90) << "the sixteenth crossed angle is remembered";
    EXPECT_EQ(r.votes[16], 75) << "the seventeenth is not";
}

} // namespace
