// Where a line ends in its band.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "analysis/formlines/line_edges.h"
#include "analysis/formlines/line_ends.h"
#include "analysis/formlines/thickness.h"

namespace {

constexpr int32_t kPositions = 100;

// A band of 100 positions whose runs `shape` draws (no ink where last <
// first), measured as the analysis measures it, at the given angle and with
// a longest segment whose edges fit at `fitted` (thousandths of a degree),
// for lines of 40 positions or more.
// Returns the positions past the line's ends.
std::vector<uint8_t> beyondOf(const std::function<void(int32_t k, int32_t &first, int32_t &last)> &shape,
                              int32_t angle = 0, int32_t fitted = 0)
{
    std::vector<int32_t> runs(3 * kPositions, 0);
    std::vector<uint8_t> classes(kPositions, 0x04);
    for (int32_t k = 0; k < kPositions; ++k) {
        int32_t &first = runs[size_t(k)];
        int32_t &last = runs[size_t(kPositions + k)];
        first = 10, last = 9;
        shape(k, first, last);
    }
    FLRLineSegment longest{};
    longest.iUpperAngle = longest.iLowerAngle = fitted;
    FLRCandidateLines lines{};
    lines.ip_RunRows = runs.data();
    lines.ucp_PositionClass = classes.data();
    lines.iNumOfPositions = kPositions;
    lines.iAngle = angle;
    lines.sp_NormalHead = &longest;
    std::vector<int32_t> top(kPositions), bottom(kPositions);
    FLRLineOwnRows(&lines, 8, top.data(), bottom.data());
    std::vector<uint8_t> beyond(kPositions, 7);
    FLRLineEnds(&lines, top.data(), bottom.data(), 40, beyond.data());
    return beyond;
}

// 1 over positions from..to, 0 elsewhere.
std::vector<uint8_t> over(int32_t from, int32_t to)
{
    std::vector<uint8_t> flags(kPositions, 0);
    for (int32_t k = from; k <= to; ++k)
        flags[size_t(k)] = 1;
    return flags;
}

// A line on rows 10-12 crossed at positions 80-82 by a stroke over rows
// 0-25, the line going on past it to position 94 and rows first..last
// lying on to position 97 (other ink the piece runs into).
std::function<void(int32_t, int32_t &, int32_t &)> pastACrossingStroke(int32_t first, int32_t last)
{
    return [first, last](int32_t k, int32_t &f, int32_t &l) {
        if (k < 80 || (k > 82 && k < 95))
            f = 10, l = 12;
        else if (k < 83)
            f = 0, l = 25;
        else if (k < 98)
            f = first, l = last;
    };
}

// A level line ends where it is last seen on its rows: a stroke in line
// with it past that position (a seal's letter that the line ends in, a row
// aside, a row thicker or thinner) is not the line, and neither is what
// joins its last stretch there. A line that ends across another takes the
// other's width; a skewed line, a level one stepping where nothing joins
// it, and one stepping under what joins it and going on for a line's
// length go on to the band's ends.
TEST(LineEnds, ALevelLineEndsWhereItIsLastSeenOnItsRows)
{
    const struct Case {
        const char *name;
        std::function<void(int32_t k, int32_t &first, int32_t &last)> shape;
        std::vector<uint8_t> beyond;
        int32_t angle = 0, fitted = 0;
    } table[] = {
        {"a line running end to end", [](int32_t, int32_t &f, int32_t &l) { f = 10, l = 12; }, over(0, -1)},
        {"a stroke a row aside past where a thin line ends in it, their rows side by side over a stretch",
         [](int32_t k, int32_t &f, int32_t &l) { f = k < 20 ? 11 : 10, l = k < 32 ? 11 : 10; }, over(0, 31)},
        {"a stroke a row thicker going on along a thin line's end, its last column on the line's row",
         [](int32_t k, int32_t &f, int32_t &l) {
             if (k < 97)
                 f = 10, l = k >= 80 && k < 96 ? 11 : 10;
         },
         over(80, 99)},
        {"a thicker stroke under a line's end, going on past it shifted",
         [](int32_t k, int32_t &f, int32_t &l) {
             f = k < 85 ? 10 : 11;
             l = k < 70 ? 12 : 14;
         },
         over(70, 99)},
        {"a stroke a row aside, shorter than a line, past a stretch a row thicker",
         [](int32_t k, int32_t &f, int32_t &l) {
             f = k < 75 ? 10 : 11;
             l = k < 70 ? 12 : 13;
         },
         over(70, 99)},
        {"a stroke a row thinner going on from the line's upper edge",
         [](int32_t k, int32_t &f, int32_t &l) { f = 10, l = k < 90 ? 12 : 10; }, over(90, 99)},
        {"a line ending across another, and nothing past it",
         [](int32_t k, int32_t &f, int32_t &l) {
             if (k < 95)
                 f = 10, l = 12;
             else if (k < 98)
                 f = -60, l = 30; // cut short by the measurement
         },
         over(98, 99)},
        // A piece on the line's rows at its thickness past a stroke across
        // it, running into other ink: a letter's stroke going on in line
        // with the line's end unless it is as long as a line, or the ink it
        // runs into is a line across.
        {"a stroke on the line's rows past a stroke across its end, running into its letter",
         pastACrossingStroke(10, 18),
         over(80, 99)},
        {"a piece a line long past a stroke across the line, running into ink",
         [](int32_t k, int32_t &f, int32_t &l) {
             f = k >= 45 && k < 48 ? 0 : 10;
             l = k < 3 ? 18 : k >= 45 && k < 48 ? 25 : 12;
         },
         over(0, 2)},
        {"a piece past a stroke across the line, running into a line across its end",
         pastACrossingStroke(-30, 30),
         over(95, 99)},
        {"a level line stepping a row where nothing joins it",
         [](int32_t k, int32_t &f, int32_t &l) { f = k < 40 ? 10 : 11, l = k < 40 ? 12 : 13; }, over(0, -1)},
        {"a line taken level, stepping under a glyph and going on for a line's length",
         [](int32_t k, int32_t &f, int32_t &l) {
             f = k < 45 ? 10 : k < 50 ? 2 : 11;
             l = k < 47 ? 12 : 13;
         },
         over(0, -1)},
        {"a skewed line, a stroke in line with its end",
         [](int32_t k, int32_t &f, int32_t &l) { f = k < 20 ? 11 : 10, l = k < 32 ? 11 : 10; }, over(0, -1), 900},
        {"a line taken level whose longest segment's edges climb",
         [](int32_t k, int32_t &f, int32_t &l) { f = k < 20 ? 11 : 10, l = k < 32 ? 11 : 10; }, over(0, -1), 0,
         -1500},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(beyondOf(c.shape, c.angle, c.fitted), c.beyond);
    }
}

// A vertical band reads its angle against the columns: 90 degrees is level.
TEST(LineEnds, ALineDownThePageIsLevelAtNinetyDegrees)
{
    const auto stroke = [](int32_t k, int32_t &f, int32_t &l) { f = k < 20 ? 11 : 10, l = k < 32 ? 11 : 10; };
    EXPECT_EQ(beyondOf(stroke, 90000, 0), over(0, 31));
    EXPECT_EQ(beyondOf(stroke, 90900, 0), over(0, -1));
}

} // namespace
