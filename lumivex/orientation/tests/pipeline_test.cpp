// The pipeline's flow over tiles, passes and votes, with recogniser
// doubles that vote in a known way.
#include "orientation/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "orientation/entry_rules.h"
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
    AOPReadings readings{0xF, 10, 0}; // what the character double reports: text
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
    }
    return calls.characterResult;
}
void shapes(const AOPGroupRun &run)
{
    ++calls.shapes;
    if (calls.shapeAngle >= 0 && run.count > 0 && !(calls.shapeVotesOnce && calls.shapes > 1))
        run.votes[calls.shapeAngle] += calls.shapeVote;
}
void scripts(AOShapeGroup *five) { std::fill(five, five + AO_SHAPE_GROUPS, AOShapeGroup{}); }

const AOPRecognisers kDoubles{table, characters, shapes, scripts};

// A white 1200 x 1200 gray page; text is a grid of 30 x 30 dark blocks,
// in rows (gaps of 10 across, 40 down) or in columns.
std::vector<uint8_t> page(bool text, bool columns)
{
    std::vector<uint8_t> p(1200 * 1200, 235);
    if (!text)
        return p;
    for (int line = 0; line < 20; ++line)
        for (int k = 0; k < 25; ++k) {
            const int across = 100 + 40 * k, down = 100 + 50 * line;
            const int x0 = columns ? down : across, y0 = columns ? across : down;
            for (int y = y0; y < y0 + 30; ++y)
                for (int x = x0; x < x0 + 30; ++x)
                    p[y * 1200 + x] = 20;
        }
    return p;
}

AOPRequest request(const std::vector<uint8_t> &pixels, int32_t mode)
{
    return {{pixels.data(), 1200, 1200, AOP_FORMAT_GRAY, 1200}, 300, mode, {0, 0, 0, 0}, {0, 0, 0, 0}};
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

// A vote under the limit settles no tile. When the first pass's votes
// already decide the page, the inverted pass is not read; without early
// stop every pass is read all the same.
TEST(Pipeline, FirstPassVotesThatDecideSkipTheInvertedPass)
{
    const std::vector<uint8_t> text = page(true, false);
    const auto shapeCalls = [&](int32_t shapeAngle, int32_t mode, double expected) {
        calls = {};
        calls.characterResult = 1;
        calls.shapeAngle = shapeAngle;
        calls.shapeVote = 30;
        calls.shapeVotesOnce = true;
        double degree = 5;
        EXPECT_EQ(AOP_Run(request(text, mode), kDoubles, &degree), 0);
        EXPECT_EQ(degree, expected) << shapeAngle << " " << mode;
        return calls.shapes;
    };
    // Nothing votes: each pass reads every tile and nothing decides.
    const int bothPasses = shapeCalls(-1, 0, -1.0);
    ASSERT_GT(bothPasses, 2);
    EXPECT_EQ(shapeCalls(90, 0, 90.0), bothPasses / 2);
    EXPECT_EQ(shapeCalls(90, AOP_MODE_NO_EARLY_STOP, 90.0), shapeCalls(-1, AOP_MODE_NO_EARLY_STOP, -1.0));
}

// Readings that are no text are kept out of the votes (one repeated shape,
// letters read at both turns, too few readings): no tile settles by them
// and the final decision has nothing.
TEST(Pipeline, ReadingsThatAreNoTextDoNotVote)
{
    for (const AOPReadings readings : {AOPReadings{0x1, 10, 0}, AOPReadings{0x7, 8, 2}, AOPReadings{0x3, 4, 0}}) {
        calls = {};
        calls.readings = readings;
        const std::vector<uint8_t> text = page(true, false);
        double degree = 5;
        ASSERT_EQ(AOP_Run(request(text, 0), kDoubles, &degree), 0);
        EXPECT_EQ(degree, -1.0) << readings.letters;
        EXPECT_GT(calls.shapes, 0);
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
