// The rows a line itself takes along a band.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "analysis/formlines/line_edges.h"
#include "analysis/formlines/thickness.h"
#include "flr_fixtures.h"

namespace {

struct Edges {
    std::vector<int32_t> first, last;
};

// 60 positions of a line on rows 10 to 12, changed by `shape`.
Edges lineWith(const std::function<void(int32_t k, int32_t &first, int32_t &last)> &shape)
{
    Edges e{std::vector<int32_t>(60, 10), std::vector<int32_t>(60, 12)};
    for (int32_t k = 0; k < 60; ++k)
        shape(k, e.first[size_t(k)], e.last[size_t(k)]);
    return e;
}

std::vector<int32_t> runRows(const Edges &e)
{
    std::vector<int32_t> runs(e.first);
    runs.insert(runs.end(), e.last.begin(), e.last.end());
    runs.resize(3 * e.first.size());
    return runs;
}

TEST(LineOwnRows, TakeAwayWhatJoinsTheLineAndKeepItsCourse)
{
    const struct Case {
        const char *name;
        Edges run;                                       // the runs measured
        Edges line;                                      // the line's own rows
        std::function<bool(int32_t k)> broken = nullptr; // positions that met several stretches of ink
    } table[] = {
        {"a serif resting on the line",
         lineWith([](int32_t k, int32_t &f, int32_t &) { f = k >= 20 && k < 26 ? 8 : 10; }),
         lineWith([](int32_t, int32_t &, int32_t &) {})},
        {"a descender crossing it", lineWith([](int32_t k, int32_t &f, int32_t &l) {
             if (k >= 30 && k < 33)
                 f = 2, l = 20;
         }),
         lineWith([](int32_t, int32_t &, int32_t &) {})},
        {"a serif next to its end", lineWith([](int32_t k, int32_t &f, int32_t &) { f = k >= 1 && k < 4 ? 9 : 10; }),
         lineWith([](int32_t, int32_t &, int32_t &) {})},
        {"a skewed line, a step every seven positions up to both ends",
         lineWith([](int32_t k, int32_t &f, int32_t &l) { f = 10 + k / 7, l = 12 + k / 7; }),
         lineWith([](int32_t k, int32_t &f, int32_t &l) { f = 10 + k / 7, l = 12 + k / 7; })},
        {"a stem standing on it, cut short by the measurement", lineWith([](int32_t k, int32_t &f, int32_t &l) {
             if (k >= 40 && k < 43)
                 f = -68, l = 10;
         }),
         lineWith([](int32_t, int32_t &, int32_t &) {})},
        {"a gap without ink keeps the course around it", lineWith([](int32_t k, int32_t &f, int32_t &l) {
             if (k >= 10 && k < 14)
                 f = 10, l = 9;
         }),
         lineWith([](int32_t, int32_t &, int32_t &) {})},
        {"a stem standing over a step of a skewed line: the rim that gives the line fewer rows",
         lineWith([](int32_t k, int32_t &f, int32_t &l) {
             f = k >= 28 && k <= 32 ? 0 : k < 30 ? 10 : 11;
             l = k < 30 ? 12 : 13;
         }),
         lineWith([](int32_t k, int32_t &f, int32_t &l) { f = k < 28 ? 10 : 11, l = k < 30 ? 12 : 13; })},
        {"a descender crossing a step", lineWith([](int32_t k, int32_t &f, int32_t &l) {
             f = k < 30 ? 10 : 11;
             l = k >= 28 && k <= 32 ? 30 : k < 30 ? 12 : 13;
         }),
         lineWith([](int32_t k, int32_t &f, int32_t &l) { f = k < 30 ? 10 : 11, l = k <= 32 ? 12 : 13; })},
        // A stroke going down to the right across a line whose upper edge
        // steps down a row at 30: past the step, the stroke's own row 10
        // lies where the line's upper edge was.
        {"a stroke crossing a step of the upper edge", lineWith([](int32_t k, int32_t &f, int32_t &l) {
             f = k >= 27 && k <= 31 ? 0 : k >= 32 && k <= 33 ? 10 : k < 30 ? 10 : 11;
             l = k >= 30 && k <= 35 ? 20 : 12;
         }),
         lineWith([](int32_t k, int32_t &f, int32_t &) { f = k < 27 ? 10 : 11; })},
        // The lower edge steps down a row at 36; the stroke's end stops on
        // row 13 at 30, before the step.
        {"a stroke crossing a step of the lower edge", lineWith([](int32_t k, int32_t &f, int32_t &l) {
             f = k >= 28 && k <= 35 ? 0 : 10;
             l = k == 30 ? 13 : k >= 31 && k <= 35 ? 20 : k < 36 ? 12 : 13;
         }),
         lineWith([](int32_t k, int32_t &, int32_t &l) { l = k < 36 ? 12 : 13; })},
        // Where the line ends under the stroke is hidden: it ends where the
        // stroke begins, and takes no rows under it (top past bottom).
        {"a stroke across the line's end is no step", lineWith([](int32_t k, int32_t &f, int32_t &l) {
             if (k >= 56)
                 f = 0, l = 25;
         }),
         lineWith([](int32_t k, int32_t &f, int32_t &) {
             if (k >= 56)
                 f = 13;
         })},
        // Shapes wider than the windows (17 positions), between two pieces
        // of the line in view: the line runs on under them.
        {"a shape standing on the line",
         lineWith([](int32_t k, int32_t &f, int32_t &) { f = k >= 20 && k < 45 ? 0 : 10; }),
         lineWith([](int32_t, int32_t &, int32_t &) {})},
        {"a shape across the line", lineWith([](int32_t k, int32_t &f, int32_t &l) {
             if (k >= 20 && k < 45)
                 f = 0, l = 30;
         }),
         lineWith([](int32_t, int32_t &, int32_t &) {})},
        {"a shape hanging from the line",
         lineWith([](int32_t k, int32_t &, int32_t &l) { l = k >= 20 && k < 45 ? 30 : 12; }),
         lineWith([](int32_t, int32_t &, int32_t &) {})},
        // A thick stroke lying along the line (a seal's letter the rule
        // runs through), its far row a row past the line's other edge: the
        // line keeps its rows, the row past it is the stroke's.
        {"a stroke along the line a row past its lower edge", lineWith([](int32_t k, int32_t &f, int32_t &l) {
             if (k >= 20 && k < 45)
                 f = 2, l = 13;
         }),
         lineWith([](int32_t, int32_t &, int32_t &) {})},
        {"a stroke along the line a row past its upper edge", lineWith([](int32_t k, int32_t &f, int32_t &l) {
             if (k >= 20 && k < 45)
                 f = 9, l = 22;
         }),
         lineWith([](int32_t, int32_t &, int32_t &) {})},
        // A flat stroke a row thick lying on a line that steps up a row at
        // 30, level with the line past the step: where the step lies under
        // it is hidden, and the line takes the rows it has on both sides.
        {"a flat stroke lying on a step", lineWith([](int32_t k, int32_t &f, int32_t &l) {
             f = k >= 20 ? 9 : 10;
             l = k < 30 ? 12 : 11;
         }),
         lineWith([](int32_t k, int32_t &f, int32_t &l) {
             f = k < 30 ? 10 : 9;
             l = k < 20 ? 12 : 11;
         })},
        // A level line does not step: between two pieces of it on the same
        // rows, a row beyond them is what lies along the line (a flat
        // stroke as wide as the windows, which they leave; the first,
        // narrower row of a stem lying beside the line).
        {"a flat stroke a row thick along a level line, wider than the windows",
         lineWith([](int32_t k, int32_t &, int32_t &l) { l = k >= 20 && k < 45 ? 13 : 12; }),
         lineWith([](int32_t, int32_t &, int32_t &) {})},
        {"a flat stroke a row thick on a level line, as wide as the windows",
         lineWith([](int32_t k, int32_t &f, int32_t &) { f = k >= 20 && k < 37 ? 9 : 10; }),
         lineWith([](int32_t, int32_t &, int32_t &) {})},
        {"a stem beside a level line, its first row a pixel wide", lineWith([](int32_t k, int32_t &f, int32_t &) {
             f = k == 25 ? 9 : k > 25 && k < 50 ? 7 : 10;
         }),
         lineWith([](int32_t, int32_t &, int32_t &) {})},
        // Glyph bottoms two rows high, a row above the line, every fifth
        // position: each such run starts at the glyph and ends after as
        // many rows as it met ink, a row short of the line's lower edge.
        {"glyph bottoms met apart from the line", lineWith([](int32_t k, int32_t &f, int32_t &l) {
             if (k % 5 == 0)
                 f = 7, l = 11;
         }),
         lineWith([](int32_t, int32_t &, int32_t &) {}), [](int32_t k) { return k % 5 == 0; }},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> runs = runRows(c.run);
        std::vector<uint8_t> classes(60, 0x04);
        for (int32_t k = 0; k < 60 && c.broken; ++k)
            classes[size_t(k)] |= c.broken(k) ? flr::kClassBroken : 0;
        FLRCandidateLines lines{};
        lines.ip_RunRows = runs.data();
        lines.ucp_PositionClass = classes.data();
        lines.iNumOfPositions = 60;
        std::vector<int32_t> top(60), bottom(60);
        FLRLineOwnRows(&lines, 8, top.data(), bottom.data());
        EXPECT_EQ(top, c.line.first);
        EXPECT_EQ(bottom, c.line.last);
    }
}

// What joins the line at an end of its band hides where the line ends: the
// line takes no rows under it (top past bottom), so that a shape meeting
// the line's end keeps every pixel. A piece of the band in view past a
// shape that hides both edges tells that the line goes on under it only
// when it is longer than a pointed shape's tip (twice the line's
// thickness).
TEST(LineOwnRows, ALineEndsWhereWhatJoinsItAtItsEndBegins)
{
    const struct Case {
        const char *name;
        int32_t from, to; // the positions that take no rows
        std::function<void(int32_t k, int32_t &first, int32_t &last)> shape;
    } table[] = {
        {"a shape across the end", 40, 60,
         [](int32_t k, int32_t &f, int32_t &l) {
             if (k >= 40)
                 f = 0, l = 25;
         }},
        {"a shape hanging from the end", 40, 60, [](int32_t k, int32_t &, int32_t &l) { l = k >= 40 ? 30 : 12; }},
        {"a shape across the start", 0, 20,
         [](int32_t k, int32_t &f, int32_t &l) {
             if (k < 20)
                 f = 0, l = 25;
         }},
        {"a pointed shape's tip past it", 40, 56,
         [](int32_t k, int32_t &f, int32_t &l) {
             if (k >= 40 && k < 56)
                 f = 0, l = 25;
             if (k >= 58)
                 f = 10, l = 9;
         }},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        const Edges run = lineWith(c.shape);
        std::vector<int32_t> runs = runRows(run);
        std::vector<uint8_t> classes(60, 0x04);
        FLRCandidateLines lines{};
        lines.ip_RunRows = runs.data();
        lines.ucp_PositionClass = classes.data();
        lines.iNumOfPositions = 60;
        std::vector<int32_t> top(60), bottom(60);
        FLRLineOwnRows(&lines, 8, top.data(), bottom.data());
        for (int32_t k = 0; k < 60; ++k) {
            if (k >= c.from && k < c.to) {
                EXPECT_GT(top[size_t(k)], bottom[size_t(k)]) << k;
            } else if (run.last[size_t(k)] >= run.first[size_t(k)]) {
                EXPECT_TRUE(top[size_t(k)] == 10 && bottom[size_t(k)] == 12)
                    << k << ": " << top[size_t(k)] << ".." << bottom[size_t(k)];
            }
        }
    }
}

// Nothing measured within reach: a position keeps its own run.
TEST(LineOwnRows, APositionAloneKeepsItsRun)
{
    Edges e{std::vector<int32_t>(30, 0), std::vector<int32_t>(30, -1)};
    e.first[15] = 4;
    e.last[15] = 9;
    std::vector<int32_t> runs = runRows(e);
    FLRCandidateLines lines{};
    lines.ip_RunRows = runs.data();
    lines.iNumOfPositions = 30;
    std::vector<int32_t> top(30), bottom(30);
    FLRLineOwnRows(&lines, 3, top.data(), bottom.data());
    EXPECT_EQ(top[15], 4);
    EXPECT_EQ(bottom[15], 9);
    EXPECT_EQ(top[0], 0);
    EXPECT_EQ(bottom[0], -1);
}

} // namespace
