// The vote decision: leader, runner-up and the worked cases.
#include "orientation/votes.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

struct Case {
    std::vector<std::pair<int32_t, int32_t>> votes; // angle, count
    int32_t angle;
    int32_t count;
};

// Each case's votes through the decision, against its angle and count.
void expectDecisions(const std::vector<Case> &cases, int32_t (*decide)(const int32_t *, int32_t *))
{
    for (const Case &c : cases) {
        std::vector<int32_t> votes(AO_VOTE_ANGLES, 0);
        for (auto [a, n] : c.votes)
            votes[a] = n;
        int32_t angle = 12345;
        EXPECT_EQ(decide(votes.data(), &angle), c.count) << c.angle;
        EXPECT_EQ(angle, c.angle);
    }
}

TEST(Votes, DecisionOfTheWorkedCases)
{
    expectDecisions(
        {
            {{}, -1, 0},
            {{{0, 90}, {180, 30}}, 0, 90},
            {{{0, 45}, {1, 45}, {180, 60}, {181, 30}}, 180, 60},
            {{{90, 100}, {270, 60}, {267, 16}, {268, 16}, {269, 16}, {271, 16}, {272, 16}, {273, 16}}, 270, 61},
            // A runner-up 6 degrees away is never preferred, 7 degrees away it can be.
            {{{100, 100}, {106, 80}, {104, 30}, {105, 30}, {107, 30}, {108, 30}, {109, 30}, {98, 1}}, 100, 100},
            {{{100, 100}, {107, 80}, {105, 30}, {106, 30}, {108, 30}, {109, 30}, {110, 30}}, 107, 80},
            // Dominant leader with a runner-up: the leader.
            {{{270, 200}, {90, 10}}, 270, 200},
        },
        AOP_DecideVote);
}

// The decision from the votes of all tiles stands only when its quarter
// turn leads the other three.
TEST(Votes, PageDecisionNeedsItsQuarterAhead)
{
    expectDecisions(
        {
            {{}, -1, 0},
            {{{90, 15}}, 90, 15},
            {{{90, 15}, {270, 15}}, -1, 0},                      // one reading each way
            {{{0, 45}, {1, 45}, {180, 60}, {181, 30}}, -1, 0},   // 180 leads by count, the quarters tie
            {{{0, 45}, {1, 45}, {180, 60}, {181, 31}}, 180, 60}, // its quarter ahead by one
            // 180 leads by count, but 359 and 44 together hold more for the upright quarter.
            {{{359, 30}, {44, 15}, {180, 40}}, -1, 0},
        },
        AOP_DecidePage);
}

// Tiles read so far settle the page only when all their votes fall in one
// quarter turn and come to two recognitions or more; then the page's
// decision stands.
TEST(Votes, AgreeingVotesSettleThePage)
{
    expectDecisions(
        {
            {{}, -1, 0},
            {{{90, 15}}, -1, 0},                    // one recognition
            {{{90, 15}, {92, 15}}, 90, 15},         // two, one quarter
            {{{90, 30}}, 90, 30},
            {{{359, 15}, {44, 15}}, 44, 15},        // one quarter across 0
            {{{90, 30}, {270, 15}}, -1, 0},         // the other way too
            {{{90, 45}, {135, 15}}, -1, 0},         // 135 is the next quarter
            {{{0, 200}, {180, 1}}, -1, 0},
        },
        AOP_DecideAgreeing);
}

} // namespace
