// Edge fits, segment building and the relabelling of accepted lines.
#include <gtest/gtest.h>

#include <algorithm>

#include "analysis/formlines/edge_fits.h"
#include "analysis/formlines/parameters.h"
#include "analysis/formlines/segment_builder.h"
#include "analysis/formlines/segments.h"
#include "analysis/formlines/thickness.h"
#include "flr_fixtures.h"

namespace {

struct Store {
    std::unique_ptr<FLRCandidateLines> lines = std::make_unique<FLRCandidateLines>();
    std::vector<uint8_t> classes;
    std::vector<int32_t> runs;
    Store(const std::vector<int32_t> &first, int32_t thickness, uint8_t cls = 0x04)
    {
        FLRSetCandidateLinesOwner(lines.get(), flrtest::testOwner(), QY_ALLOC_TRACKED);
        FLRPrepareSegmentStore(lines.get());
        const size_t n = first.size();
        classes.assign(n, cls);
        runs.assign(3 * n, 0);
        for (size_t i = 0; i < n; ++i) {
            runs[i] = first[i];
            runs[n + i] = first[i] + thickness - 1;
        }
        lines->ucp_PositionClass = classes.data();
        lines->ip_RunRows = runs.data();
        lines->iNumOfPositions = int32_t(n);
    }
    ~Store() { QYFreeOwned(QY_POOL_FORMLINES, 0, flrtest::testOwner()); }
};

TEST(SegmentEdges, AnglesAndScoresOfStraightEdges)
{
    struct Case {
        int32_t length, slope, upperAngle, score;
    } table[] = {{7, 0, kFLRNoEdgeAngle, 0}, {20, 0, 0, 100}, {60, 1, 45000, 100}, {130, -1, -45000, 100}};
    for (const Case &c : table) {
        std::vector<int32_t> first;
        for (int32_t k = 0; k < c.length; ++k)
            first.push_back(500 + c.slope * k);
        Store store(first, 3);
        FLRLineSegment s{};
        s.iStart = 0;
        s.iEnd = c.length - 1;
        s.iLength = c.length;
        ASSERT_EQ(FLRFitSegmentEdges(store.lines.get(), &s), 0);
        EXPECT_EQ(s.iUpperAngle, c.upperAngle) << c.length;
        EXPECT_EQ(s.iLowerAngle, c.upperAngle);
        EXPECT_EQ(s.iUpperScore, c.score);
    }
}

TEST(SegmentEdges, StraightnessNeedsTwoMillimetres)
{
    std::vector<int32_t> first(200, 40);
    std::vector<int32_t> last(200, 42);
    EXPECT_EQ(FLRIsStraightSegment(300, first.data(), last.data(), 22), 0);
    EXPECT_EQ(FLRIsStraightSegment(300, first.data(), last.data(), 23), 1);
    EXPECT_EQ(FLRIsStraightSegment(300, first.data(), last.data(), 200), 1);
    for (size_t k = 0; k < 200; k += 2)
        first[k] = 40 + int32_t(k % 20);
    EXPECT_EQ(FLRIsStraightSegment(300, first.data(), last.data(), 200), 0);
}

TEST(SegmentBuilder, BandsAreCutByClass)
{
    Store store(std::vector<int32_t>(6, 10), 3);
    const uint8_t classes[] = {0x04, 0x05, 0x04, 0x10, 0x12, 0x04};
    std::copy(std::begin(classes), std::end(classes), store.classes.begin());
    flrtest::LabelImage label(std::vector<std::string>(20, std::string(10, '.')), 1);
    FLRParameters params;
    FLRInitParameters(&params, 300);
    auto object = std::make_unique<FLRObject>();
    object->iMinX = 0;
    object->iMaxX = 5;
    const FLRLineRequest request{3, -1};
    EXPECT_EQ(FLRBuildBandSegments(&label.image, object.get(), store.lines.get(), &params, &request, 1, 1), 0);
    const FLRLineSegment *r = store.lines->s_FirstChunk.records;
    ASSERT_EQ(store.lines->s_FirstChunk.iCount, 3);
    EXPECT_EQ(r[0].iStart, 0);
    EXPECT_EQ(r[0].iEnd, 2);
    EXPECT_EQ(r[0].ucClass, 4);
    EXPECT_EQ(r[1].iStart, 3);
    EXPECT_EQ(r[1].iEnd, 4);
    EXPECT_EQ(r[1].ucClass, 16);
    EXPECT_EQ(r[2].iStart, 5);
    EXPECT_EQ(FLRBuildBandSegments(&label.image, object.get(), store.lines.get(), &params, &request, 1, 3), -4);
}

TEST(SegmentBuilder, SegmentsGrowIntoFurtherChunksAndAreReused)
{
    Store store(std::vector<int32_t>(300, 10), 3);
    flrtest::LabelImage label(std::vector<std::string>(20, std::string(300, '.')), 1);
    FLRParameters params;
    FLRInitParameters(&params, 300);
    for (int32_t k = 0; k < 201; ++k)
        ASSERT_EQ(FLRAddLineSegment(&label.image, store.lines.get(), &params, k, k, 16, 1), 0);
    ASSERT_NE(store.lines->s_FirstChunk.pNext, nullptr);
    ASSERT_NE(store.lines->s_FirstChunk.pNext->pNext, nullptr);
    FLRSegmentChunk *third = store.lines->s_FirstChunk.pNext->pNext;
    EXPECT_EQ(third->iCount, 1);
    EXPECT_EQ(store.lines->s_FirstChunk.records[99].sp_NextAlong, &store.lines->s_FirstChunk.pNext->records[0]);
    EXPECT_EQ(FLRAddLineSegment(&label.image, store.lines.get(), &params, 0, 0, 0x03, 1), -4);
    FLRResetSegmentChunks(store.lines.get());
    for (int32_t k = 0; k < 201; ++k)
        ASSERT_EQ(FLRAddLineSegment(&label.image, store.lines.get(), &params, k, k, 16, 1), 0);
    EXPECT_EQ(store.lines->s_FirstChunk.pNext->pNext, third);
    EXPECT_EQ(third->pNext, nullptr);
}

// A horizontal rule on a 240 x 30 label image: one object over x 1..238
// and rows minY..maxY holding 3 x 238 ink pixels, with its segment store
// ready and the 300-dpi parameters; `request` asks for `kinds`.
struct RuleObject {
    flrtest::LabelImage label;
    std::unique_ptr<FLRObject> object = std::make_unique<FLRObject>();
    std::unique_ptr<FLRCandidateLines> lines = std::make_unique<FLRCandidateLines>();
    FLRParameters params;
    FLRLineRequest request;
    RuleObject(const std::vector<std::string> &rows, int32_t minY, int32_t maxY, uint8_t kinds)
        : label(rows, 1), request{kinds, -1}
    {
        FLRInitObject(object.get(), flrtest::testOwner(), QY_ALLOC_TRACKED);
        object->iMinX = 1;
        object->iMaxX = 238;
        object->iMinY = minY;
        object->iMaxY = maxY;
        object->iWidth = 238;
        object->iHeight = maxY - minY + 1;
        object->iPixelNumber = 3 * 238;
        FLRSetCandidateLinesOwner(lines.get(), flrtest::testOwner(), QY_ALLOC_TRACKED);
        FLRPrepareSegmentStore(lines.get());
        FLRInitParameters(&params, 300);
    }
    ~RuleObject() { QYFreeOwned(QY_POOL_FORMLINES, 0, flrtest::testOwner()); }
};

// A horizontal rule of three rows through a small object, measured,
// classified and built end to end.
TEST(SegmentBuilder, AnAcceptedRuleTakesTheRequestedLabel)
{
    struct Case {
        uint8_t kinds;
        uint8_t label;
    } table[] = {{3, 64}, {1, 64}, {2, 32}};
    for (const Case &c : table) {
        std::vector<std::string> rows(30, std::string(240, '.'));
        for (int y = 10; y <= 12; ++y)
            rows[size_t(y)] = "." + std::string(238, '#') + ".";
        RuleObject rule(rows, 10, 12, c.kinds);
        auto &[label, object, lines, params, request] = rule;
        ASSERT_EQ(FLRMeasureBandThickness(&label.image, object.get(), lines.get(), &params, 0, 2, 1, 1), 0);
        ASSERT_EQ(FLRAnalyseThicknessHistogram(300, lines.get(), &params), 0);
        ASSERT_EQ(FLRClassifyPositions(object.get(), lines.get(), &params, 1), 0);
        ASSERT_EQ(FLRBuildBandSegments(&label.image, object.get(), lines.get(), &params, &request, 1, 1), 0);
        EXPECT_EQ(object->iNumOfMarkedPixels, 3 * 238);
        for (int y = 10; y <= 12; ++y)
            for (int x = 1; x <= 238; ++x)
                ASSERT_EQ(label.pixels[size_t(y * 240 + x)], c.label) << x << "," << y;
    }
}

// The same rule where, over a few columns, its middle row is a gap and the
// ink reaches one row further down: those positions meet two stretches of
// ink. Their run's ink takes the line's label, the gap stays background
// (a kept line's 32 would pack the gap black), and the ink past the run is
// left as it is.
TEST(SegmentBuilder, ABrokenPositionRelabelsOnlyItsInk)
{
    struct Case {
        uint8_t kinds;
        uint8_t label;
    } table[] = {{2, 32}, {3, 64}};
    for (const Case &c : table) {
        SCOPED_TRACE(int(c.kinds));
        std::vector<std::string> rows(30, std::string(240, '.'));
        for (int y = 10; y <= 12; ++y)
            rows[size_t(y)] = "." + std::string(238, '#') + ".";
        for (int x = 100; x < 106; ++x) {
            rows[11][size_t(x)] = '.';
            rows[13][size_t(x)] = '#';
        }
        RuleObject rule(rows, 10, 13, c.kinds);
        auto &[label, object, lines, params, request] = rule;
        ASSERT_EQ(FLRMeasureBandThickness(&label.image, object.get(), lines.get(), &params, 0, 2, 1, 1), 0);
        ASSERT_EQ(lines->ucp_PositionClass[100 - 1] & flr::kClassBroken, flr::kClassBroken);
        ASSERT_EQ(FLRAnalyseThicknessHistogram(300, lines.get(), &params), 0);
        ASSERT_EQ(FLRClassifyPositions(object.get(), lines.get(), &params, 1), 0);
        ASSERT_EQ(FLRBuildBandSegments(&label.image, object.get(), lines.get(), &params, &request, 1, 1), 0);
        // A broken position still counts its whole run of three rows.
        EXPECT_EQ(object->iNumOfMarkedPixels, 3 * 238);
        for (int x = 1; x <= 238; ++x) {
            const bool gap = x >= 100 && x < 106;
            for (int y = 10; y <= 13; ++y) {
                const uint8_t expected = y == 13 ? (gap ? 1 : 128) : gap && y == 11 ? 128 : c.label;
                ASSERT_EQ(label.pixels[size_t(y * 240 + x)], expected) << x << "," << y;
            }
        }
    }
}

// A rule of three rows from row `top` across a label image of `height`
// rows, removed end to end at the request `kinds`; its band takes `above`
// rows above the rule too.
struct RuleLayout {
    int height = 30, top = 10;
    uint8_t kinds = 3;
    int above = 0;
};

// The rule's image with ink that stands on it or crosses it drawn from
// `ink` (rows of text, from column 0).
std::vector<std::string> ruleRows(const std::vector<std::pair<int, std::string>> &ink, const RuleLayout &layout)
{
    std::vector<std::string> rows(size_t(layout.height), std::string(240, '.'));
    for (int y = layout.top; y < layout.top + 3; ++y)
        rows[size_t(y)] = "." + std::string(238, '#') + ".";
    for (const auto &[y, row] : ink)
        for (size_t x = 0; x < row.size(); ++x)
            if (row[x] == '#')
                rows[size_t(y)][x] = '#';
    return rows;
}

// The labels the rule's band leaves, measured, classified and built.
std::vector<uint8_t> removedRuleWith(const std::vector<std::pair<int, std::string>> &ink, const RuleLayout &layout = {})
{
    RuleObject rule(ruleRows(ink, layout), layout.top - layout.above, layout.top + 2, layout.kinds);
    auto &[label, object, lines, params, request] = rule;
    EXPECT_EQ(FLRMeasureBandThickness(&label.image, object.get(), lines.get(), &params, 0, layout.above + 2, 1, 1), 0);
    EXPECT_EQ(FLRAnalyseThicknessHistogram(300, lines.get(), &params), 0);
    EXPECT_EQ(FLRClassifyPositions(object.get(), lines.get(), &params, 1), 0);
    EXPECT_EQ(FLRBuildBandSegments(&label.image, object.get(), lines.get(), &params, &request, 1, 1), 0);
    return label.pixels;
}

// Ink drawn over rows: `width` columns from `x` on rows `top` to `bottom`.
void block(std::vector<std::pair<int, std::string>> &ink, int x, int width, int top, int bottom)
{
    for (int y = top; y <= bottom; ++y)
        ink.push_back({y, std::string(size_t(x), '.') + std::string(size_t(width), '#')});
}

// The rule goes, and only its rows: every pixel of its rows takes 64, but
// in the columns from `keptFrom` to `keptTo`, and every other pixel of the
// ink keeps its label.
void expectOnlyTheRuleRemoved(const std::vector<uint8_t> &labels, const std::vector<std::pair<int, std::string>> &ink,
                              const RuleLayout &layout = {}, int keptFrom = -1, int keptTo = -1)
{
    const std::vector<std::string> rows = ruleRows(ink, layout);
    for (int y = 0; y < layout.height; ++y)
        for (int x = 1; x <= 238; ++x) {
            const bool rule = y >= layout.top && y < layout.top + 3 && (x < keptFrom || x > keptTo);
            const uint8_t expected = rule ? 64 : rows[size_t(y)][size_t(x)] == '#' ? 1 : 128;
            ASSERT_EQ(labels[size_t(y * 240 + x)], expected) << x << "," << y;
        }
}

// A foot serif one row high resting on the rule, and a glyph bottom that
// sinks two rows into it: their positions measure within the rule's
// thickness range, and its segments take them in.
TEST(SegmentBuilder, ARemovedRuleLeavesWhatRestsOnIt)
{
    std::vector<std::pair<int, std::string>> ink;
    block(ink, 50, 8, 9, 9);
    block(ink, 100, 6, 4, 11);
    expectOnlyTheRuleRemoved(removedRuleWith(ink), ink);
}

// A stem standing on the rule and a descender crossing it: their positions
// make thick segments of their own between removed pieces of the rule,
// which goes under the stem; where the descender crosses it, its rows stay
// with the descender, whole.
TEST(SegmentBuilder, ARemovedRuleGoesUnderAStemAndLeavesADescenderWhole)
{
    std::vector<std::pair<int, std::string>> ink;
    block(ink, 150, 3, 0, 9);
    block(ink, 200, 2, 5, 20);
    expectOnlyTheRuleRemoved(removedRuleWith(ink), ink, {}, 200, 201);
}

// Glyphs standing near both ends of the rule leave end pieces too short to
// be measured (five positions): the rule goes to its ends all the same.
TEST(SegmentBuilder, ARemovedRuleGoesToItsEndsPastTheGlyphsOnIt)
{
    std::vector<std::pair<int, std::string>> ink;
    block(ink, 6, 10, 0, 9);
    block(ink, 224, 10, 0, 9);
    expectOnlyTheRuleRemoved(removedRuleWith(ink), ink);
}

// Glyph bottoms a row above the rule, inside its band: the positions under
// them meet two stretches of ink, and their runs end a row short of the
// rule's lower edge. Stems standing close together, and a serif tip whose
// positions measure as thick as the rule: the rule goes to its lower edge
// under both.
TEST(SegmentBuilder, ARemovedRuleGoesUnderGlyphBottomsMetApartFromIt)
{
    std::vector<std::pair<int, std::string>> stems;
    for (int x = 60; x < 200; x += 12)
        block(stems, x, 3, 2, 8);
    std::vector<std::pair<int, std::string>> tip;
    block(tip, 100, 2, 8, 8);
    const RuleLayout layout{30, 10, 3, 4};
    for (const auto &ink : {stems, tip})
        expectOnlyTheRuleRemoved(removedRuleWith(ink, layout), ink, layout);
}

// The labels a band of three rows from `minY` leaves on a 240-column label
// image, measured, classified and built at 300 dpi, both kinds of line
// removed.
std::vector<uint8_t> removedBand(const std::vector<std::string> &rows, int minY)
{
    RuleObject rule(rows, minY, minY + 2, 3);
    auto &[label, object, lines, params, request] = rule;
    EXPECT_EQ(FLRMeasureBandThickness(&label.image, object.get(), lines.get(), &params, 0, 2, 1, 1), 0);
    EXPECT_EQ(FLRAnalyseThicknessHistogram(300, lines.get(), &params), 0);
    EXPECT_EQ(FLRClassifyPositions(object.get(), lines.get(), &params, 1), 0);
    EXPECT_EQ(FLRBuildBandSegments(&label.image, object.get(), lines.get(), &params, &request, 1, 1), 0);
    return label.pixels;
}

// A skewed rule steps down a row at column 120, under a glyph stroke that
// stands on it or crosses it there: where its own edge is hidden, the
// removal takes the rows the rule has on both sides of the step, and the
// glyph keeps every pixel (a row of the rule may stay under it).
TEST(SegmentBuilder, ASkewedRuleLeavesTheGlyphOverItsStep)
{
    auto top = [](int x) { return x < 120 ? 10 : 11; };
    const struct Case {
        const char *name;
        int from, to; // the stroke's rows, relative to the rule's
    } table[] = {{"a stem standing on it", -10, -1}, {"a descender below it", 3, 14}};
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> rows(40, std::string(240, '.'));
        for (int x = 1; x <= 238; ++x)
            for (int y = top(x); y < top(x) + 3; ++y)
                rows[size_t(y)][size_t(x)] = '#';
        for (int x = 117; x <= 122; ++x)
            for (int y = top(x) + c.from; y <= top(x) + c.to; ++y)
                rows[size_t(y)][size_t(x)] = 'g';
        std::vector<std::string> ink(rows);
        for (std::string &row : ink)
            std::replace(row.begin(), row.end(), 'g', '#');
        const std::vector<uint8_t> labels = removedBand(ink, 10);
        for (int y = 0; y < 40; ++y)
            for (int x = 1; x <= 238; ++x) {
                const char drawn = rows[size_t(y)][size_t(x)];
                const uint8_t at = labels[size_t(y * 240 + x)];
                const bool underStroke = x >= 117 && x <= 122;
                if (drawn == 'g') {
                    ASSERT_EQ(at, 1) << "glyph " << x << "," << y;
                } else if (drawn == '#' && (!underStroke || (y > 10 && y < 13))) {
                    ASSERT_EQ(at, 64) << "rule " << x << "," << y;
                }
            }
    }
}

// A glyph stroke across the end of a rule: the end is not a step of the
// rule, and the stroke keeps every pixel beside the rule's rows.
TEST(SegmentBuilder, ARemovedRuleLeavesAStrokeAcrossItsEnd)
{
    std::vector<std::string> rows(40, std::string(240, '.'));
    for (int y = 10; y <= 12; ++y)
        rows[size_t(y)].replace(1, 236, std::string(236, '#'));
    for (int y = 0; y <= 25; ++y)
        rows[size_t(y)].replace(232, 5, "#####");
    const std::vector<uint8_t> labels = removedBand(rows, 10);
    for (int y = 0; y < 40; ++y)
        for (int x = 1; x <= 238; ++x) {
            const uint8_t at = labels[size_t(y * 240 + x)];
            if (x >= 232 && x <= 236 && y <= 25 && (y < 10 || y > 12)) {
                ASSERT_EQ(at, 1) << x << "," << y;
            } else if (x < 232 && y >= 10 && y <= 12) {
                ASSERT_EQ(at, 64) << x << "," << y;
            }
        }
}

// A stroke as long as a line (100 rows) crosses the rule: the crossing
// stays with the stroke, for the analysis of its own direction to take
// with it when vertical lines are asked for too, and for good with
// horizontal lines only. A crossing already removed with the vertical line
// is no crossing: the rule goes on through it.
TEST(SegmentBuilder, ARemovedRuleLeavesTheCrossingOfAnotherLine)
{
    std::vector<std::pair<int, std::string>> ink;
    block(ink, 120, 3, 0, 99);
    for (const RuleLayout &layout : {RuleLayout{110, 50, 3}, RuleLayout{110, 50, 1}})
        expectOnlyTheRuleRemoved(removedRuleWith(ink, layout), ink, layout, 120, 122);
    std::vector<std::string> rows = ruleRows({}, RuleLayout{110, 50, 3});
    for (int y = 0; y < 100; ++y)
        rows[size_t(y)].replace(120, 3, y >= 50 && y < 53 ? "###" : "RRR");
    RuleObject rule(rows, 50, 52, 3);
    auto &[label, object, lines, params, request] = rule;
    ASSERT_EQ(FLRMeasureBandThickness(&label.image, object.get(), lines.get(), &params, 0, 2, 1, 1), 0);
    ASSERT_EQ(FLRAnalyseThicknessHistogram(300, lines.get(), &params), 0);
    ASSERT_EQ(FLRClassifyPositions(object.get(), lines.get(), &params, 1), 0);
    ASSERT_EQ(FLRBuildBandSegments(&label.image, object.get(), lines.get(), &params, &request, 1, 1), 0);
    for (int x = 1; x <= 238; ++x)
        for (int y = 50; y < 53; ++y)
            ASSERT_EQ(label.pixels[size_t(y * 240 + x)], 64) << x << "," << y;
}

// Words stand on the rule all along one side of a crossing line that
// stays (horizontal lines only): that side has no free piece of its own,
// and the rule goes on to it from the other side, past the crossing, which
// stays with the line that is kept.
TEST(SegmentBuilder, ARemovedRuleGoesOnPastTheCrossingOfALineThatStays)
{
    std::vector<std::pair<int, std::string>> ink;
    block(ink, 120, 3, 0, 99);
    for (int x = 7; x < 120; x += 10)
        block(ink, x, 3, 30, 49);
    const RuleLayout horizontal{110, 50, 1};
    expectOnlyTheRuleRemoved(removedRuleWith(ink, horizontal), ink, horizontal, 120, 122);
}

} // namespace
