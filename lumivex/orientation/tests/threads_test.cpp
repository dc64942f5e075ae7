// Detections on two threads at once share only the template table.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "drawn_pages.h"
#include "families/orientation.h"
#include "orientation/pipeline.h"
#include "orientation/stroke_tile.h"

namespace {

TEST(OrientationThreads, TwoPagesOnTwoThreads)
{
    const std::vector<uint8_t> upright = orienttest::digitPage(false), turned = orienttest::digitPage(true);
    int64_t angles[2] = {99, 99};
    long results[2] = {1, 1};
    const std::vector<uint8_t> *pages[2] = {&upright, &turned};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            results[i] = AODetectOrientation(pages[i]->data(), &angles[i], 8, 1200, 1200, 1200, 300, nullptr, nullptr,
                                             0, 0, 0, 0, 0, 0);
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(angles[0], 0);
    EXPECT_EQ(angles[1], 23040);
    AOGetTemplateTable(1);
}

// A 1200 x 1200 page of 300 characters of three strokes (a bar above a
// rising and a falling stroke), upright or turned by half a turn.
std::vector<uint8_t> strokePage(bool turned)
{
    std::vector<uint8_t> page(1200 * 1200, 240);
    const auto ink = [&](int r, int c) {
        page[turned ? size_t(1199 - r) * 1200 + size_t(1199 - c) : size_t(r) * 1200 + size_t(c)] = 20;
    };
    for (int row = 0; row < 20; ++row)
        for (int k = 0; k < 15; ++k) {
            const int top = 60 + 55 * row, left = 60 + 70 * k;
            for (int r = top + 10; r <= top + 12; ++r)
                for (int c = left; c <= left + 43; ++c)
                    ink(r, c);
            for (int r = top; r <= top + 34; ++r)
                for (int w = 0; w < 4; ++w) {
                    ink(r, left + 34 - (r - top) + w);
                    if (r >= top + 13)
                        ink(r, left + 22 + (r - top - 13) + w);
                }
        }
    return page;
}

const void *libraryTable() { return AOGetTemplateTable(0); }
int32_t noCharacters(const AOPCharacterRun &) { return 1; }
void noScripts(AOShapeGroup *five) { std::fill(five, five + AO_SHAPE_GROUPS, AOShapeGroup{}); }

// The library's stroke judge, its votes of each tile also summed for the
// calling thread.
thread_local int64_t judged[4];
void countedStrokes(const AOPStrokeRun &run)
{
    int32_t tile[360] = {};
    AOJudgeTileStrokes({run.mask, run.candidates, run.count, tile});
    for (int k = 0; k < 4; ++k) {
        judged[k] += tile[90 * k];
        run.votes[90 * k] += tile[90 * k];
    }
}

// Stroke judgements on two threads at once give what each gives alone:
// the analysis keeps nothing between calls but its caller's votes.
TEST(OrientationThreads, StrokeJudgementsOnTwoThreads)
{
    const AOPRecognisers strokesOnly{libraryTable, noCharacters, nullptr, noScripts, countedStrokes};
    const std::vector<uint8_t> pages[2] = {strokePage(false), strokePage(true)};
    struct Outcome {
        double degree = -2;
        int64_t votes[4] = {};
    };
    const auto detect = [&](int i) {
        const AOPRequest q{{pages[i].data(), 1200, 1200, AOP_FORMAT_GRAY, 1200}, 300, 0, {0, 0, 0, 0}, {0, 0, 0, 0}};
        std::fill(judged, judged + 4, 0);
        Outcome o;
        EXPECT_EQ(AOP_Run(q, strokesOnly, &o.degree), 0);
        std::copy(judged, judged + 4, o.votes);
        return o;
    };
    const Outcome alone[2] = {detect(0), detect(1)};
    for (int i = 0; i < 2; ++i)
        ASSERT_GT(alone[i].votes[0] + alone[i].votes[1] + alone[i].votes[2] + alone[i].votes[3], 0) << i;
    Outcome together[2];
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] { together[i] = detect(i); });
    for (std::thread &t : threads)
        t.join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(together[i].degree, alone[i].degree) << i;
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(together[i].votes[k], alone[i].votes[k]) << i << " " << 90 * k;
    }
    // Half a turn moves every judgement by half a turn.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(alone[1].votes[(k + 2) % 4], alone[0].votes[k]) << 90 * k;
    AOGetTemplateTable(1);
}

} // namespace
