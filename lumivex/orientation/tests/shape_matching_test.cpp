// The shape path end to end on drawn outlines, and its angle rules.
#include "orientation/shape_matching.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "shape_fixtures.h"

namespace {

using namespace shape_fixtures;

// One drawn outline as the pipeline hands it over.
struct Candidate {
    // Owns the outline that component.points refers to, as group.component refers to the member
    // below. A copied Candidate would still point into the one it was copied from, so the tests
    // pass candidates by address.
    std::vector<QYPoint> points;
    AOPComponent component{};
    AOPShapeGroup group{};
    Candidate(std::vector<QYPoint> p, int32_t holes) : points(std::move(p))
    {
        component.points = points.data();
        component.count = int32_t(points.size());
        group.component = &component;
        group.holes = holes;
    }
};

// One template, an F whose start point lies below the centroid, with the groups and votes of a
// run. list stores the address of letter in a group, so a run has to stay where it is once list
// was called. Groups and votes are kept from one match to the next.
struct ShapeRun {
    AOShapeTemplate letter = TemplateOf(OutlineOf(kLetterF), false, 'F');
    AOShapeGroup groups[AO_SHAPE_GROUPS]{};
    int32_t votes[360]{};
    void list(int32_t group, int32_t holeClass)
    {
        groups[group].spTemplates[holeClass] = &letter;
        groups[group].iNumOfTemplates[holeClass] = 1;
    }
    // The threshold picks the mode: AOP_NO_EARLY_STOP votes directly, AOP_EARLY_STOP only lists
    // recognitions in the groups. A line of -1 means that no text line is known. The list holds
    // copies of the groups, but their component pointers still lead to the candidates, which must
    // outlive the call.
    void match(const std::vector<const Candidate *> &cs, int32_t threshold, double line = -1, int32_t minPoints = 32)
    {
        std::vector<AOPShapeGroup> list;
        for (const Candidate *c : cs)
            list.push_back(c->group);
        AOMatchShapeTemplates(
            {groups, list.data(), int32_t(list.size()), AO_SHAPE_MAX_HOLES, line, minPoints, votes, threshold});
    }
    // Summed over all 360 degrees, so a vote at an unexpected angle is noticed too.
    int32_t total() const
    {
        int32_t sum = 0;
        for (int32_t v : votes)
            sum += v;
        return sum;
    }
};

// Distance around the circle: 350 and 0 differ by 350, which gives min(350, 10) = 10.
int32_t apart(int32_t a, int32_t b)
{
    const int32_t d = std::abs(a - b) % 360;
    return std::min(d, 360 - d);
}

// Without a text line the vote goes to the placed start point's own turn,
// a few degrees off when the start is placed a point or two away; with a
// line it is snapped to the quarter turn.
TEST(ShapeMatching, EveryQuarterTurnVotesForItsTurn)
{
    for (int q = 0; q < 4; ++q)
        for (size_t shift : {size_t(0), size_t(17), size_t(101)}) {
            // The shift moves the point where tracing begins without changing the shape, so the
            // turn found must not depend on it.
            const Candidate turned(QuarterTurns(OutlineOf(kLetterF), q, shift), 0);
            ShapeRun run;
            run.list(0, 0);
            run.match({&turned}, AOP_NO_EARLY_STOP);
            EXPECT_EQ(run.total(), AO_SHAPE_VOTE) << q << " shift " << shift;
            const auto voted = int32_t(std::find(run.votes, run.votes + 360, AO_SHAPE_VOTE) - run.votes);
            EXPECT_LE(apart(voted, 90 * q), 12) << q << " shift " << shift << " voted " << voted;
            ShapeRun lined;
            lined.list(0, 0);
            lined.match({&turned}, AOP_NO_EARLY_STOP, 0.0);
            EXPECT_EQ(lined.votes[90 * q], AO_SHAPE_VOTE) << q << " shift " << shift;
            // Collecting mode lists the same recognition and votes nothing.
            ShapeRun collect;
            collect.list(0, 0);
            collect.match({&turned}, AOP_EARLY_STOP, 0.0);
            ASSERT_EQ(collect.groups[0].iNumOfFound, 1) << q << " shift " << shift;
            EXPECT_EQ(collect.groups[0].iFoundAngle[0], 90 * q);
            EXPECT_EQ(collect.groups[0].iFoundCode[0], 'F');
            EXPECT_EQ(collect.total(), 0);
        }
}

TEST(ShapeMatching, AnotherShapeIsNotTakenForTheTemplate)
{
    ShapeRun run;
    run.list(0, 0);
    // The square's width over height is 10000 in the template's units, outside its range of about
    // 5100 to 6900 (30 by 50 gives 6000, 15 percent either way). The upright L fills the same 30
    // by 50 box as the F, so that ratio cannot tell them apart and the outline itself has to.
    const Candidate square(OutlineOf({{0, 0}, {40, 0}, {40, 40}, {0, 40}}), 0);
    const Candidate ell(OutlineOf({{0, 0}, {8, 0}, {8, 42}, {30, 42}, {30, 50}, {0, 50}}), 0);
    run.match({&square, &ell}, AOP_NO_EARLY_STOP);
    EXPECT_EQ(run.total(), 0);
}

TEST(ShapeMatching, SkipsAndModesThatRecordNothing)
{
    const Candidate f(QuarterTurns(OutlineOf(kLetterF), 2), 0);
    const Candidate holed(QuarterTurns(OutlineOf(kLetterF), 2), 11);
    {
        ShapeRun run; // too few points
        run.list(0, 0);
        run.match({&f}, AOP_NO_EARLY_STOP, -1, f.component.count + 1);
        EXPECT_EQ(run.total(), 0);
    }
    {
        ShapeRun run; // 11 inner contours: above the largest accepted number
        // The template is listed under class 11 as well, so the zero total is due to the limit on
        // holes and not to an empty class.
        run.list(0, 11);
        run.match({&holed}, AOP_NO_EARLY_STOP);
        EXPECT_EQ(run.total(), 0);
    }
    {
        ShapeRun run; // a threshold that neither collects nor votes
        run.list(0, 0);
        run.match({&f}, 500);
        EXPECT_EQ(run.total(), 0);
        EXPECT_EQ(run.groups[0].iNumOfFound, 0);
    }
}

TEST(ShapeMatching, FullListEndsTheCallBeforeAnyOtherGroupMatches)
{
    ShapeRun run;
    run.list(0, 0);
    run.list(1, 0);
    // Only the count is set, which is enough to make the list full. Group 1 holds the same
    // template and would record the F if matching went on.
    run.groups[0].iNumOfFound = AO_GROUP_RESULTS;
    const Candidate f(OutlineOf(kLetterF), 0);
    run.match({&f, &f}, AOP_EARLY_STOP);
    EXPECT_EQ(run.groups[1].iNumOfFound, 0);
    EXPECT_EQ(run.groups[0].iNumOfFound, AO_GROUP_RESULTS) << "a 21st recognition is never stored";
    // Without the full list both groups take the candidate once each.
    ShapeRun fresh;
    fresh.list(0, 0);
    fresh.list(1, 0);
    fresh.match({&f}, AOP_EARLY_STOP);
    EXPECT_EQ(fresh.groups[0].iNumOfFound, 1);
    EXPECT_EQ(fresh.groups[1].iNumOfFound, 1);
}

// Collecting, a character read again at the same turn is listed once; at
// another turn it is listed again.
TEST(ShapeMatching, ACharacterIsListedOncePerTurn)
{
    const Candidate f(OutlineOf(kLetterF), 0), again(QuarterTurns(OutlineOf(kLetterF), 0, 17), 0),
        half(QuarterTurns(OutlineOf(kLetterF), 2), 0);
    ShapeRun run;
    run.list(0, 0);
    run.match({&f, &again, &f}, AOP_EARLY_STOP, 0.0);
    EXPECT_EQ(run.groups[0].iNumOfFound, 1);
    // A second call on the same run still sees the entry at 0 degrees, so f adds nothing and only
    // the half turn is new.
    run.match({&half, &f}, AOP_EARLY_STOP, 0.0);
    ASSERT_EQ(run.groups[0].iNumOfFound, 2);
    EXPECT_EQ(run.groups[0].iFoundAngle[1], 180);
    // Voting directly, every reading votes.
    ShapeRun direct;
    direct.list(0, 0);
    direct.match({&f, &again, &f}, AOP_NO_EARLY_STOP, 0.0);
    EXPECT_EQ(direct.votes[0], 3 * AO_SHAPE_VOTE);
}

TEST(ShapeMatching, LatinLettersMustStartOnTheLinesAxis)
{
    const Candidate quarter(QuarterTurns(OutlineOf(kLetterF), 1, 5), 0);
    // The outline starts 90 degrees off a line at 0. Group 0 accepts that and votes, while group 3
    // must drop the same reading.
    for (const int32_t group : {0, 3}) {
        ShapeRun run;
        run.list(group, 0);
        run.match({&quarter}, AOP_NO_EARLY_STOP, 0.0);
        EXPECT_EQ(run.votes[90], group == 3 ? 0 : AO_SHAPE_VOTE) << group;
    }
}

TEST(ShapeMatching, OrientationAndAxisRules)
{
    struct Case {
        double m, line;
        int32_t angle;
    };
    for (const Case &c : {Case{359.6, -1, 0}, Case{80, 10, 80}, Case{30, 10, 350}, Case{181, 0, 180},
                          Case{44.4, -1, 44}, Case{270, 90, 270}, Case{100, 90, 90}})
        EXPECT_EQ(AOShapeOrientation(c.m, c.line), c.angle) << c.m << " " << c.line;
    struct Axis {
        double m, line;
        int32_t group;
        bool off;
    };
    for (const Axis &a : {Axis{90, 0, 3, true}, Axis{90, 0, 0, false}, Axis{12, 0, 3, false}, Axis{13, 0, 3, true},
                          Axis{45, 0, 1, true}, Axis{100, 80, 3, false}, Axis{168, 0, 3, false}})
        EXPECT_EQ(AOShapeOffAxis(a.m, a.line, a.group), a.off) << a.m << " " << a.line << " " << a.group;
}

TEST(ShapeMatching, ClassifyingATileFoldsItsRecognitionsAtTheEarlyStopLimit)
{
    ShapeRun run;
    run.list(2, 0);
    const Candidate f(QuarterTurns(OutlineOf(kLetterF), 3), 0);
    const AOPShapeGroup one = f.group;
    // The early-stop limit makes the matcher list the F instead of voting. The vote at 270
    // therefore shows that the same call also folded the list.
    AOClassifyGroups({0, 0, &one, 1, run.votes, AOP_EARLY_STOP, 0.0, run.groups});
    EXPECT_EQ(run.votes[270], AO_SHAPE_VOTE);
    EXPECT_EQ(run.groups[2].iNumOfFolded, 1);
}

} // namespace
