// The shape path on two threads at once: each run has its own groups and
// votes, and the pool blocks of each thread stay that thread's.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "orientation/shape_matching.h"
#include "orientation/shape_templates.h"
#include "shape_fixtures.h"

namespace {

using namespace shape_fixtures;

TEST(ShapeThreads, TwoRunsOnTwoThreads)
{
    const AOShapeTemplate letter = TemplateOf(OutlineOf(kLetterF), false, 'F');
    int32_t votes[2][360] = {};
    const auto run = [&](int which) {
        const int quarters = which == 0 ? 1 : 2;
        std::vector<QYPoint> points = QuarterTurns(OutlineOf(kLetterF), quarters, 9);
        AOPComponent component{};
        component.points = points.data();
        component.count = int32_t(points.size());
        const AOPShapeGroup candidate{&component, 0, {}};
        AOShapeGroup groups[AO_SHAPE_GROUPS]{};
        AOLoadShapeTemplates(groups); // the shared constant table, read by both
        groups[0].spTemplates[0] = &letter;
        groups[0].iNumOfTemplates[0] = 1;
        for (int repeat = 0; repeat < 20; ++repeat)
            AOMatchShapeTemplates(
                {groups, &candidate, 1, AO_SHAPE_MAX_HOLES, 0.0, AO_SHAPE_MIN_POINTS, votes[which], AOP_NO_EARLY_STOP});
    };
    std::thread first(run, 0), second(run, 1);
    first.join();
    second.join();
    EXPECT_EQ(votes[0][90], 20 * AO_SHAPE_VOTE);
    EXPECT_EQ(votes[1][180], 20 * AO_SHAPE_VOTE);
}

} // namespace
