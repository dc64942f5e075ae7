// The character recogniser on candidates drawn from published outlines.
#include "orientation/character_recogniser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "families/orientation.h"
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
    int32_t recognise(const std::vector<AOPCandidate> &c, int32_t limit = 60)
    {
        const AOPCharacterRun run{0,  0,         180,       270,       90,        c.data(),
                                  int32_t(c.size()), limit, dx.data(), dy.data(), rx.data(), ry.data(),
                                  AOGetTemplateTable(0), votes.data()};
        return AORecognizeCharacters(run);
    }
};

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
        EXPECT_EQ(r.recognise({two.candidate}), 1) << "one match is not enough";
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
    EXPECT_EQ(fresh.recognise({tooLong.candidate}), 1);
    EXPECT_EQ(fresh.votes[0], 15);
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

} // namespace
