// The labels the object analysis leaves in the work image, by value.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "analysis/formlines/analyse_objects.h"
#include "analysis/formlines/parameters.h"
#include "analysis/formlines/segment_builder.h"
#include "analysis/formlines/stores.h"
#include "analysis/qy/seed_fill.h"
#include "flr_fixtures.h"

namespace {

// The object analysis of a 300-dpi work image for the given line kinds,
// without a candidate store.
long analyseAt300(flrtest::LabelImage &label, uint8_t kinds)
{
    FLRParameters params;
    FLRInitParameters(&params, 300);
    const FLRLineRequest request = FLRMakeLineRequest(kinds, -1, 300);
    return FLRAnalyseObjects(&label.image, &params, &request, nullptr);
}

TEST(FormLineLabels, RulesTextAndBackgroundEndWithTheirLabels)
{
    // A horizontal rule, a vertical rule apart from it, and a word.
    std::vector<std::string> rows(700, std::string(700, '.'));
    for (int y = 100; y < 103; ++y)
        rows[size_t(y)].replace(50, 600, std::string(600, '#'));
    for (int y = 200; y < 650; ++y)
        rows[size_t(y)].replace(600, 3, "###");
    for (int y = 300; y < 340; ++y)
        rows[size_t(y)].replace(100, 3, "###"); // an "l" of 40 rows
    rows[320].replace(103, 20, std::string(20, '#'));
    struct Case {
        uint8_t kinds;
        uint8_t horizontal, vertical;
    } table[] = {{1, 64, 32}, {2, 32, 64}, {3, 64, 64}};
    for (const Case &c : table) {
        SCOPED_TRACE(int(c.kinds));
        flrtest::LabelImage label(rows, 0);
        FLRParameters params;
        FLRInitParameters(&params, 300);
        const FLRLineRequest request = FLRMakeLineRequest(c.kinds, -1, 300);
        auto store = std::make_unique<FLRCandidateStore>();
        FLRInitCandidateStore(store.get(), flrtest::testOwner(), QY_ALLOC_TRACKED);
        ASSERT_EQ(FLRAnalyseObjects(&label.image, &params, &request, store.get()), 0);
        auto at = [&](int x, int y) { return label.pixels[size_t(y) * 700 + size_t(x)]; };
        EXPECT_EQ(at(300, 101), c.horizontal);
        EXPECT_EQ(at(601, 400), c.vertical);
        EXPECT_EQ(at(101, 310), 16);
        EXPECT_EQ(at(110, 320), 16);
        EXPECT_EQ(at(5, 5), 128);
        std::set<uint8_t> values(label.pixels.begin(), label.pixels.end());
        for (uint8_t transient : {0, 1, 2, 4})
            EXPECT_EQ(values.count(transient), 0u) << int(transient);
        QYFreeOwned(QY_POOL_FORMLINES, 0, flrtest::testOwner());
    }
}

// A 600-pixel rule of 3 rows joined to a solid square of `side` pixels, at
// its middle or over its end, the square across the rule or standing on
// it; turned when `vertical`. Both kinds of line removed at
// 300 dpi: the rule's free part takes 64, and every pixel of the square off
// the rule's rows stays (16); a square the rule crosses keeps its pixels on
// the rule's rows too.
TEST(FormLineLabels, ARuleJoinedToAShapeGoesAndTheShapeStays)
{
    const struct Case {
        const char *name;
        int side, left, top; // the shape's size and corner; the rule spans x 50..649, rows 300..302
        bool vertical;
    } table[] = {
        {"a 5 mm square across the rule's end", 59, 620, 272, false},
        {"a 5 mm square across its end, down the page", 59, 620, 272, true},
        {"a 12 mm square across the rule's middle", 142, 280, 230, false},
        {"a 12 mm square standing on it, down the page", 142, 280, 159, true},
        {"a 25 mm square over the rule's start", 295, 0, 160, false},
        // The piece of the rule past the square is shorter than an object
        // worth analysing on its own (14 mm).
        {"a 5 mm square leaning on it near its end, down the page", 60, 480, 240, true},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> rows(700, std::string(700, '.'));
        auto set = [&](int x, int y) { rows[size_t(c.vertical ? x : y)][size_t(c.vertical ? y : x)] = '#'; };
        for (int y = 300; y < 303; ++y)
            for (int x = 50; x < 650; ++x)
                set(x, y);
        auto inShape = [&](int x, int y) {
            return x >= c.left && x < c.left + c.side && y >= c.top && y < c.top + c.side;
        };
        for (int y = c.top; y < c.top + c.side; ++y)
            for (int x = c.left; x < c.left + c.side; ++x)
                set(x, y);
        flrtest::LabelImage label(rows, 0);
        ASSERT_EQ(analyseAt300(label, 3), 0);
        auto at = [&](int x, int y) {
            return label.pixels[size_t(c.vertical ? x : y) * 700 + size_t(c.vertical ? y : x)];
        };
        const bool crossed = c.top < 300 && c.top + c.side > 303;
        int64_t free = 0, freeRemoved = 0, shape = 0, shapeKept = 0;
        for (int y = 0; y < 700; ++y)
            for (int x = 0; x < 700; ++x) {
                if (y >= 300 && y < 303 && x >= 50 && x < 650 && !(x >= c.left && x < c.left + c.side))
                    ++free, freeRemoved += at(x, y) == 64;
                if (inShape(x, y) && (crossed || !(y >= 300 && y < 303)))
                    ++shape, shapeKept += at(x, y) == 16;
            }
        EXPECT_GE(freeRemoved, free * 99 / 100) << freeRemoved << " of " << free;
        EXPECT_EQ(shapeKept, shape);
        QYFreeOwned(QY_POOL_FORMLINES, 0, flrtest::testOwner());
    }
}

// A 300-dpi page of one rule (rows or, turned, columns `from`..`to` of
// `thickness` pixels from `at`) and one shape given as a test of its
// pixels, both kinds of line removed: the share of the rule's free part
// (beside the shape's columns) that goes, and the shape's pixels that do
// not stay.
struct RuleAndShape {
    int64_t free = 0, freeRemoved = 0, shape = 0, shapeLost = 0;
};

template <typename InShape>
RuleAndShape ruleAcrossShape(int size, int at, int thickness, int from, int to, bool vertical, InShape inShape,
                             int shapeFrom, int shapeTo)
{
    std::vector<std::string> rows(size_t(size), std::string(size_t(size), '.'));
    auto cell = [&](int x, int y) -> char & { return rows[size_t(vertical ? x : y)][size_t(vertical ? y : x)]; };
    auto onRule = [&](int x, int y) { return y >= at && y < at + thickness && x >= from && x < to; };
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (onRule(x, y) || inShape(x, y))
                cell(x, y) = '#';
    flrtest::LabelImage label(rows, 0);
    RuleAndShape r;
    EXPECT_EQ(analyseAt300(label, 3), 0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const uint8_t v = label.pixels[size_t(vertical ? x : y) * size_t(size) + size_t(vertical ? y : x)];
            if (onRule(x, y) && (x < shapeFrom || x > shapeTo))
                ++r.free, r.freeRemoved += v == 64;
            if (inShape(x, y))
                ++r.shape, r.shapeLost += v != 16;
        }
    QYFreeOwned(QY_POOL_FORMLINES, 0, flrtest::testOwner());
    return r;
}

// A rule that runs across a shape leaves every pixel of it, those on its
// own rows too, and goes beside it: a disc and a diamond through their
// middle (the diamond's tips lie inside the rule's rows), a bar 0.8 mm
// across a 1-pixel rule (the whole object thinner than a millimetre), a
// seal's ring, a disc the rule crosses near its edge and runs past for less
// than the disc's width each way (the borders then give the disc's angles
// alone), a stroke of three pixels that crosses it, and small discs the
// rule crosses a few rows below their top (their outline crosses the
// rule's rows beside where the ink above ends: each row keeps what is
// the disc's), a small diamond whose tip lies on the rule's first row, and
// a rule ending in a diamond whose far tip lies a row aside from the rule
// (the object's ends are not both the line's). Beside the widest rows of
// a large disc, and of small discs whose outlines step like a diamond's
// sides up to a flat side, the rule goes up to the disc's last column.
// Across and down the page.
TEST(FormLineLabels, ARuleAcrossAShapeGoesAndEveryPixelOfTheShapeStays)
{
    // Filled as a drawing program fills it, to half a pixel past the radius.
    auto disc = [](int cx, int cy, int r) {
        return [=](int x, int y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r + r; };
    };
    auto diamond = [](int cx, int cy, int r) {
        return [=](int x, int y) { return std::abs(x - cx) + std::abs(y - cy) <= r; };
    };
    auto ring = [](int cx, int cy, int r, int wall) {
        return [=](int x, int y) {
            const int d = (x - cx) * (x - cx) + (y - cy) * (y - cy), inner = r - wall;
            return d <= r * r + r && d > inner * inner + inner;
        };
    };
    auto box = [](int left, int top, int right, int bottom) {
        return [=](int x, int y) { return x >= left && x <= right && y >= top && y <= bottom; };
    };
    // A disc as a drawing library draws a small one, column by column (its
    // first and last row from the top of its box), from (left, top).
    using Columns = std::vector<std::pair<int, int>>;
    auto drawn = [](int left, int top, const Columns &columns) {
        return [=](int x, int y) {
            const size_t k = size_t(x - left);
            return x >= left && k < columns.size() && y - top >= columns[k].first && y - top <= columns[k].second;
        };
    };
    const Columns disc23 = {{8, 14}, {6, 16}, {5, 17}, {3, 19}, {3, 19}, {2, 20}, {1, 21}, {1, 21},
                            {0, 22}, {0, 22}, {0, 22}, {0, 22}, {0, 22}, {0, 22}, {0, 22}, {1, 21},
                            {1, 21}, {2, 20}, {3, 19}, {3, 19}, {5, 17}, {6, 16}, {8, 14}};
    const Columns disc13 = {{4, 8}, {3, 9}, {2, 10}, {1, 11}, {0, 12}, {0, 12}, {0, 12},
                            {0, 12}, {0, 12}, {1, 11}, {2, 10}, {3, 9}, {4, 8}};
    const Columns disc19 = {{7, 11}, {5, 13}, {3, 15}, {2, 16}, {2, 16}, {1, 17}, {1, 17}, {0, 18}, {0, 18}, {0, 18},
                            {0, 18}, {0, 18}, {1, 17}, {1, 17}, {2, 16}, {2, 16}, {3, 15}, {5, 13}, {7, 11}};
    const Columns disc16 = {{5, 10}, {4, 11}, {2, 13}, {2, 13}, {1, 14}, {0, 15}, {0, 15}, {0, 15},
                            {0, 15}, {0, 15}, {0, 15}, {1, 14}, {2, 13}, {2, 13}, {4, 11}, {5, 10}};
    // A 12-pixel diamond as a drawing library draws it, its steps uneven.
    const Columns diamond12 = {{5, 5}, {4, 6}, {3, 7}, {2, 9}, {1, 10}, {0, 11},
                               {1, 10}, {2, 9}, {3, 8}, {3, 7}, {4, 6}, {5, 5}};
    // A large disc: the pixels whose middles lie within it.
    auto round = [](int cx, int cy, double r) {
        return [=](int x, int y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
    };
    for (bool vertical : {false, true}) {
        SCOPED_TRACE(vertical ? "down the page" : "across the page");
        const struct Case {
            const char *name;
            RuleAndShape r;
            bool freeWhole; // every pixel of the free part goes, to the shape's last column
        } table[] = {
            {"a 12 mm disc, a 1-pixel rule", ruleAcrossShape(800, 400, 1, 50, 750, vertical, disc(400, 400, 71), 329, 471), false},
            {"a 6 mm diamond, a 3-pixel rule",
             ruleAcrossShape(800, 399, 3, 50, 750, vertical, diamond(400, 400, 35), 365, 435), false},
            {"a 2 x 0.8 mm bar across a 1-pixel rule",
             ruleAcrossShape(800, 400, 1, 50, 750, vertical, box(388, 396, 411, 404), 388, 411), false},
            {"a 15 mm ring of 1 mm, a 2-pixel rule",
             ruleAcrossShape(800, 400, 2, 50, 750, vertical, ring(400, 400, 88, 12), 312, 488), false},
            {"a ring of 2 pixels crossed 8 pixels inside its edge, a 3-pixel rule",
             ruleAcrossShape(800, 399, 3, 50, 750, vertical, ring(400, 320, 88, 2), 312, 488), false},
            {"a 2 mm disc whose widest rows begin on the rule's first row",
             ruleAcrossShape(800, 400, 2, 50, 750, vertical, disc(400, 403, 13), 387, 413), false},
            {"a 25 mm disc crossed 3 mm inside its edge",
             ruleAcrossShape(800, 400, 2, 130, 670, vertical, disc(400, 287, 148), 252, 548), false},
            {"a stroke of 3 pixels, a 3-pixel rule",
             ruleAcrossShape(800, 399, 3, 50, 750, vertical, box(399, 370, 401, 430), 399, 401), false},
            {"a 23-pixel disc, a 2-pixel rule across it 5 rows below its top",
             ruleAcrossShape(800, 400, 2, 50, 750, vertical, drawn(389, 395, disc23), 389, 411), false},
            {"a 16-pixel disc, a 3-pixel rule across it 4 rows below its top",
             ruleAcrossShape(800, 399, 3, 50, 750, vertical, drawn(392, 395, disc16), 392, 407), false},
            {"a 12-pixel diamond as drawn, its tip on a 3-pixel rule's first row",
             ruleAcrossShape(800, 399, 3, 50, 750, vertical, drawn(394, 394, diamond12), 394, 405), false},
            {"a 1-pixel rule ending in a 12 mm diamond whose far tip lies a row aside from it",
             ruleAcrossShape(800, 400, 1, 50, 400, vertical, diamond(400, 399, 70), 330, 470), false},
            {"a 13-pixel disc, a 3-pixel rule through its widest rows",
             ruleAcrossShape(800, 399, 3, 50, 750, vertical, drawn(394, 394, disc13), 394, 406), true},
            {"a 19-pixel disc, a 3-pixel rule through its widest rows",
             ruleAcrossShape(800, 399, 3, 50, 750, vertical, drawn(391, 391, disc19), 391, 409), true},
            {"a 153-pixel disc, a 3-pixel rule through its widest rows",
             ruleAcrossShape(800, 399, 3, 174, 627, vertical, round(400, 400, 76.5), 324, 476), true},
        };
        for (const Case &c : table) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(c.r.shapeLost, 0) << "of " << c.r.shape;
            EXPECT_GE(c.r.freeRemoved, c.r.free * 99 / 100) << c.r.freeRemoved << " of " << c.r.free;
            if (c.freeWhole)
                EXPECT_EQ(c.r.freeRemoved, c.r.free);
        }
    }
}

// Two rules crossing: with both kinds asked for, both go, their crossing
// too; with horizontal lines alone, the vertical rule stays whole (black),
// its pixels on the horizontal rule's rows too.
TEST(FormLineLabels, RulesThatCrossGoWithTheirCrossing)
{
    std::vector<std::string> rows(700, std::string(700, '.'));
    for (int y = 300; y < 303; ++y)
        rows[size_t(y)].replace(50, 600, std::string(600, '#'));
    for (int y = 50; y < 650; ++y)
        rows[size_t(y)].replace(350, 3, "###");
    for (uint8_t kinds : {uint8_t{3}, uint8_t{1}}) {
        SCOPED_TRACE(int(kinds));
        flrtest::LabelImage label(rows, 0);
        ASSERT_EQ(analyseAt300(label, kinds), 0);
        auto at = [&](int x, int y) { return label.pixels[size_t(y) * 700 + size_t(x)]; };
        for (int x : {60, 349, 351, 353, 640})
            for (int y = 300; y < 303; ++y) {
                if (x >= 350 && x < 353 && kinds == 1) {
                    EXPECT_TRUE(at(x, y) == 16 || at(x, y) == 32) << x << "," << y << ": " << int(at(x, y));
                } else {
                    EXPECT_EQ(at(x, y), 64) << x << "," << y;
                }
            }
        for (int y : {60, 299, 303, 640})
            EXPECT_EQ(at(351, y), kinds == 3 ? 64 : 32) << y;
        QYFreeOwned(QY_POOL_FORMLINES, 0, flrtest::testOwner());
    }
}

// A glyph's foot sunk into a rule, one row past its far edge, does not
// cross it: the rule goes under the foot as under the rest of the word, and
// the glyph keeps what lies off the rule's rows.
TEST(FormLineLabels, AFootARowPastTheRuleIsNoCrossing)
{
    std::vector<std::string> rows(200, std::string(700, '.'));
    for (int y = 100; y < 102; ++y)
        rows[size_t(y)].replace(50, 600, std::string(600, '#'));
    for (int x = 200; x < 400; x += 20) {
        for (int y = 70; y < 103; ++y)
            rows[size_t(y)].replace(size_t(x), 4, "####");
        rows[102].replace(size_t(x), 10, std::string(10, '#'));
    }
    flrtest::LabelImage label(rows, 0);
    ASSERT_EQ(analyseAt300(label, 1), 0);
    auto at = [&](int x, int y) { return label.pixels[size_t(y) * 700 + size_t(x)]; };
    for (int x = 200; x < 400; x += 20) {
        EXPECT_EQ(at(x + 1, 100), 64) << x;
        EXPECT_EQ(at(x + 1, 99), 16) << x;
        EXPECT_EQ(at(x + 1, 102), 16) << x;
    }
    QYFreeOwned(QY_POOL_FORMLINES, 0, flrtest::testOwner());
}

// A rule with stems standing on it, too close together for the spans
// between them to count as empty: a short word, and words over three
// quarters of the rule's length. The rule goes under and between them, and
// they stay.
TEST(FormLineLabels, ARuleUnderWordsGoesAndTheWordsStay)
{
    const struct Case {
        int from, to;
    } table[] = {{200, 270}, {60, 500}};
    for (const Case &c : table) {
        SCOPED_TRACE(c.to);
        std::vector<std::string> rows(200, std::string(700, '.'));
        for (int y = 100; y < 103; ++y)
            rows[size_t(y)].replace(50, 600, std::string(600, '#'));
        for (int x = c.from; x < c.to; x += 10)
            for (int y = 60; y < 100; ++y)
                rows[size_t(y)].replace(size_t(x), 3, "###");
        flrtest::LabelImage label(rows, 0);
        ASSERT_EQ(analyseAt300(label, 1), 0);
        auto at = [&](int x, int y) { return label.pixels[size_t(y) * 700 + size_t(x)]; };
        for (int x : {55, c.from + 5, c.from + 35, c.from + 1, c.to - 9, 645})
            for (int y = 100; y < 103; ++y)
                EXPECT_EQ(at(x, y), 64) << x << "," << y;
        for (int x = c.from; x < c.to; x += 10)
            EXPECT_EQ(at(x + 1, 99), 16) << x;
        QYFreeOwned(QY_POOL_FORMLINES, 0, flrtest::testOwner());
    }
}

// A table band of two rules joined at their ends, words standing on the
// lower one over two thirds of its length: the rule goes under and between
// them as a lone rule does, the band's first pass weighing the removal
// that goes on under the words.
TEST(FormLineLabels, ARuleUnderWordsInABandOfTwoRulesGoes)
{
    std::vector<std::string> rows(250, std::string(760, '.'));
    for (int top : {100, 160})
        for (int y = top; y < top + 3; ++y)
            rows[size_t(y)].replace(50, 660, std::string(660, '#'));
    for (int y = 100; y < 163; ++y)
        for (int x : {50, 707})
            rows[size_t(y)].replace(size_t(x), 3, "###");
    for (int x = 160; x < 600; x += 10)
        for (int y = 106; y < 160; ++y)
            rows[size_t(y)].replace(size_t(x), 3, "###");
    flrtest::LabelImage label(rows, 0);
    ASSERT_EQ(analyseAt300(label, 1), 0);
    auto at = [&](int x, int y) { return label.pixels[size_t(y) * 760 + size_t(x)]; };
    for (int x : {55, 161, 165, 355, 595, 650, 705})
        for (int y : {100, 102, 160, 162})
            EXPECT_EQ(at(x, y), 64) << x << "," << y;
    for (int x = 160; x < 600; x += 10)
        EXPECT_EQ(at(x + 1, 159), 16) << x;
    QYFreeOwned(QY_POOL_FORMLINES, 0, flrtest::testOwner());
}

// A table band of two rules joined by separators at their ends, a glyph
// stem leaning on the left separator over a third of its length: the
// separator goes from rule to rule, past the stem, which stays.
TEST(FormLineLabels, ASeparatorAGlyphLeansOnGoesBetweenItsRules)
{
    std::vector<std::string> rows(250, std::string(760, '.'));
    for (int top : {100, 200})
        for (int y = top; y < top + 3; ++y)
            rows[size_t(y)].replace(50, 660, std::string(660, '#'));
    for (int y = 100; y < 203; ++y)
        for (int x : {50, 707})
            rows[size_t(y)].replace(size_t(x), 3, "###");
    for (int y = 150; y < 186; ++y)
        rows[size_t(y)].replace(53, 3, "###");
    flrtest::LabelImage label(rows, 0);
    ASSERT_EQ(analyseAt300(label, 3), 0);
    auto at = [&](int x, int y) { return label.pixels[size_t(y) * 760 + size_t(x)]; };
    for (int y : {110, 149, 150, 170, 185, 190})
        for (int x : {50, 52, 708})
            EXPECT_EQ(at(x, y), 64) << x << "," << y;
    for (int y = 150; y < 186; ++y)
        EXPECT_EQ(at(54, y), 16) << y;
    QYFreeOwned(QY_POOL_FORMLINES, 0, flrtest::testOwner());
}

// The whole-object analysis finds the one line of a rule with stems
// standing on it at the object's further angle (0): the line goes under
// and between them, as the object analysis takes a lone rule, and the
// stems are left to the caller (label 1).
TEST(FormLineWholeObject, ALineAtAFurtherAngleGoesUnderItsWords)
{
    std::vector<std::string> rows(200, std::string(700, '.'));
    for (int y = 100; y < 103; ++y)
        rows[size_t(y)].replace(50, 600, std::string(600, '#'));
    for (int x = 60; x < 500; x += 10)
        for (int y = 60; y < 100; ++y)
            rows[size_t(y)].replace(size_t(x), 3, "###");
    flrtest::LabelImage label(rows, 0);
    FLRParameters params;
    FLRInitParameters(&params, 300);
    const FLRLineRequest request = FLRMakeLineRequest(1, -1, 300);
    auto object = std::make_unique<FLRObject>();
    auto lines = std::make_unique<FLRCandidateLines>();
    FLRInitObject(object.get(), flrtest::testOwner(), QY_ALLOC_TRACKED);
    FLRSetCandidateLinesOwner(lines.get(), flrtest::testOwner(), QY_ALLOC_TRACKED);
    FLRPrepareSegmentStore(lines.get());
    FLRWorkBuffers work{};
    FLRInitWorkBuffers(&work, flrtest::testOwner(), QY_ALLOC_TRACKED);
    QYRegionBox box{};
    ASSERT_EQ(QYSeedFillByValue(1, &label.image, 50, 100, 1, &box, &work.s_Work0, &work.s_Work1), 0);
    std::memcpy(object.get(), &box, sizeof box);
    object->iThickness = std::min(object->iWidth, object->iHeight);
    object->iNumOfAngles = 2;
    object->ia_Angles[0] = 30000;
    object->ia_Angles[1] = 0;
    ASSERT_EQ(
        FLRAnalyseWholeObject(&label.image, lines.get(), &params, 50, 100, object.get(), 1, nullptr, &request, &work),
        0);
    auto at = [&](int x, int y) { return label.pixels[size_t(y) * 700 + size_t(x)]; };
    for (int x : {55, 61, 65, 255, 491, 645})
        for (int y = 100; y < 103; ++y)
            EXPECT_EQ(at(x, y), 64) << x << "," << y;
    for (int x = 60; x < 500; x += 10)
        EXPECT_EQ(at(x + 1, 99), 1) << x;
    QYFreeOwned(QY_POOL_FORMLINES, 0, flrtest::testOwner());
}

TEST(FormLineLabels, AnEmptyPageStaysBackground)
{
    flrtest::LabelImage label(std::vector<std::string>(50, std::string(60, '.')), 0);
    ASSERT_EQ(analyseAt300(label, 3), 0);
    for (uint8_t v : label.pixels)
        ASSERT_EQ(v, 128);
}

} // namespace

namespace {

struct PartialRun {
    std::vector<uint8_t> pixels;
    int32_t parentMarked;
};

// The partial-object analysis of sub-object label 1 in `label`, under a
// parent of `pixelNumber` pixels measured at `angles` angles, with the
// page's budget counter at `counter`; `secondThickness`, when not 0, is the
// second thickness the object's bands measured. Frees what it made and
// returns the parent's marked pixels.
int32_t analysePartialObject(flrtest::LabelImage &label, const QYRect &rect, int32_t pixelNumber, int32_t angles,
                             int32_t counter, int32_t secondThickness = 0)
{
    FLRParameters params;
    FLRInitParameters(&params, 300);
    if (secondThickness != 0) {
        params.iAllMainThicknessHigh = 3;
        params.iAllSecondThicknessHigh = secondThickness;
    }
    const FLRLineRequest request = FLRMakeLineRequest(3, -1, 300);
    auto parent = std::make_unique<FLRObject>();
    auto lines = std::make_unique<FLRCandidateLines>();
    FLRInitObject(parent.get(), flrtest::testOwner(), QY_ALLOC_TRACKED);
    FLRSetCandidateLinesOwner(lines.get(), flrtest::testOwner(), QY_ALLOC_TRACKED);
    FLRWorkBuffers work{};
    FLRInitWorkBuffers(&work, flrtest::testOwner(), QY_ALLOC_TRACKED);
    parent->iPixelNumber = pixelNumber;
    parent->iNumOfAngles = angles;
    EXPECT_EQ(FLRAnalysePartialObject(&label.image, lines.get(), &params, &request, &rect, 1, 2, 2, parent.get(), 1,
                                      &counter, &work),
              0);
    const int32_t marked = parent->iNumOfMarkedPixels;
    QYFreeOwned(QY_POOL_FORMLINES, 0, flrtest::testOwner());
    return marked;
}

// What is near a speck: nothing, a glyph of the same object not examined
// yet, or a glyph stroke taken for a kept line.
enum class Near {
    nothing,
    pendingGlyph,
    keptStroke
};

// The rest of an object: a 2 x 2 speck (label 1) below a removed line, or
// alone, scanned by the partial-object analysis with a given budget.
PartialRun speckRest(bool touching, int32_t counter, Near near = Near::nothing)
{
    std::vector<std::string> rows(60, std::string(120, '.'));
    rows[20].replace(10, 100, std::string(100, 'R'));
    const int y = touching ? 21 : 40;
    rows[size_t(y)].replace(50, 2, "##");
    rows[size_t(y + 1)].replace(50, 2, "##");
    // Within 2 mm (24 pixels) of the speck, clear of the line.
    for (int gy = 24; gy < 40 && near == Near::pendingGlyph; ++gy)
        rows[size_t(gy)].replace(58, 3, "###");
    for (int gy = 4; gy < 18 && near == Near::keptStroke; ++gy)
        rows[size_t(gy)].replace(58, 2, "KK");
    flrtest::LabelImage label(rows, 1);
    const int32_t marked = analysePartialObject(label, QYRect{0, 119, 0, 59}, 1000, 1, counter);
    return PartialRun{label.pixels, marked};
}

TEST(FormLinePartialObject, SpecksFollowTheirNeighbours)
{
    const PartialRun touching = speckRest(true, 0);
    EXPECT_EQ(touching.pixels[size_t(21) * 120 + 50], 64) << "a speck on a removed line goes with it";
    EXPECT_EQ(touching.parentMarked, 4);
    const PartialRun alone = speckRest(false, 0);
    EXPECT_EQ(alone.pixels[size_t(40) * 120 + 50], 16);
    const PartialRun spent = speckRest(true, 3000);
    EXPECT_EQ(spent.pixels[size_t(21) * 120 + 50], 1) << "the page's budget is spent: nothing changes";
    EXPECT_EQ(spent.parentMarked, 0);
}

// A word in a small type is a row of specks above a removed line, each
// near the others: every one of them stays, the last examined too.
TEST(FormLinePartialObject, TheSpecksOfAWordAllStay)
{
    std::vector<std::string> rows(60, std::string(120, '.'));
    rows[30].replace(10, 100, std::string(100, 'R'));
    for (int x = 40; x < 80; x += 8)
        for (int y = 25; y < 30; ++y)
            rows[size_t(y)].replace(size_t(x), 4, "####");
    rows[24].replace(72, 4, "####"); // one letter rises a row, and is examined first
    flrtest::LabelImage label(rows, 1);
    analysePartialObject(label, QYRect{0, 119, 0, 59}, 1000, 1, 0);
    for (int x = 40; x < 80; x += 8)
        EXPECT_EQ(label.pixels[size_t(29) * 120 + size_t(x)], 16) << x;
}

// A serif or a descender tail that a removed line cut off its glyph lies
// near the rest of the glyph: it stays, whether that glyph is still to be
// examined or was taken for a kept line.
TEST(FormLinePartialObject, ASpeckNearTheObjectsGlyphsStays)
{
    for (Near near : {Near::pendingGlyph, Near::keptStroke}) {
        SCOPED_TRACE(int(near));
        const PartialRun run = speckRest(true, 0, near);
        EXPECT_NE(run.pixels[size_t(21) * 120 + 50], 64);
        EXPECT_NE(run.pixels[size_t(22) * 120 + 51], 64);
    }
}

} // namespace

namespace {

// What the partial-object analysis makes of one sub-object (label 1) beside
// a 2-pixel removed rule (R) on rows 25 and 26 of a 300-dpi label image,
// when the object's bands measured a second thickness of 20 pixels (text
// sitting on its rules): every small sub-object is then a line candidate,
// and only the ends of the removed rule tell a leftover of it from a glyph.
std::vector<uint8_t> subObjectBesideARule(const std::vector<std::pair<int, std::string>> &ink)
{
    std::vector<std::string> rows(40, std::string(120, '.'));
    for (int y : {25, 26})
        rows[size_t(y)].replace(5, 110, std::string(110, 'R'));
    for (const auto &[y, row] : ink)
        for (size_t x = 0; x < row.size(); ++x)
            if (row[x] == '#')
                rows[size_t(y)][40 + x] = '#';
    flrtest::LabelImage label(rows, 1);
    // A further angle (0) for the sub-object.
    analysePartialObject(label, QYRect{0, 119, 0, 39}, 100000, 2, 0, 20);
    return label.pixels;
}

TEST(FormLinePartialObject, GlyphsOnARemovedRuleStayAndItsLeftoversGo)
{
    // Rows of ink from column 40; rows 25 and 26 are the rule's.
    // Glyphs of at least 1 mm (12 pixels) one way: smaller ones are specks.
    std::vector<std::pair<int, std::string>> sitting = {{11, "#######"}};
    for (int y = 12; y <= 24; ++y)
        sitting.push_back({y, "##....##"});
    // Both stems of this one run through the rule, which is not removed
    // under them.
    std::vector<std::pair<int, std::string>> crossing;
    for (int y = 13; y <= 30; ++y)
        crossing.push_back({y, y == 18 ? "#########" : "##.....##"});
    const std::vector<std::pair<int, std::string>> leftover = {{25, std::string(24, '#')}, {26, std::string(24, '#')}};
    // A leftover of a skewed rule steps down a row along its length.
    const std::vector<std::pair<int, std::string>> stepping = {
        {25, std::string(10, '#')}, {26, std::string(20, '#')}, {27, std::string(10, '.') + std::string(10, '#')}};
    const struct Case {
        const char *name;
        const std::vector<std::pair<int, std::string>> &ink;
        int x, y;
        bool removed;
    } table[] = {
        {"a glyph sitting on the rule", sitting, 41, 20, false},
        {"a glyph whose stems cross the rule", crossing, 40, 20, false},
        {"a leftover of the rule between its removed parts", leftover, 50, 25, true},
        {"a leftover that steps a row", stepping, 55, 27, true},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> labels = subObjectBesideARule(c.ink);
        const uint8_t at = labels[size_t(c.y) * 120 + size_t(c.x)];
        if (c.removed) {
            EXPECT_EQ(at, 64);
        } else {
            EXPECT_TRUE(at == 16 || at == 32) << int(at);
        }
        EXPECT_EQ(labels[size_t(25) * 120 + 10], 64) << "the rule itself";
    }
}

} // namespace
