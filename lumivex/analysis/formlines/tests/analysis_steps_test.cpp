// Steps of the object analysis that read an object's ink before its lines
// are followed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "analysis/formlines/analysis_steps.h"
#include "analysis/formlines/parameters.h"
#include "flr_fixtures.h"

namespace {

// The angle FLRLineBetweenEnds finds for a 300-dpi object of label 1: a
// 1-pixel rule down the page in column 100 from row `from` to row `to`,
// with diamonds of radius 70 centred in column 101 (their tips a column
// aside from the rule) at the rows given; -1 when it finds no line running
// from end to end.
int32_t lineBetweenEnds(int from, int to, const std::vector<int> &diamonds)
{
    constexpr int cx = 101, r = 70;
    std::vector<std::string> rows(600, std::string(200, '.'));
    int minX = 100, maxX = 100, minY = from, maxY = to;
    for (int y = from; y <= to; ++y)
        rows[size_t(y)][100] = '#';
    for (int cy : diamonds)
        for (int y = cy - r; y <= cy + r; ++y)
            for (int x = cx - r; x <= cx + r; ++x)
                if (std::abs(x - cx) + std::abs(y - cy) <= r) {
                    rows[size_t(y)][size_t(x)] = '#';
                    minX = std::min(minX, x), maxX = std::max(maxX, x);
                    minY = std::min(minY, y), maxY = std::max(maxY, y);
                }
    flrtest::LabelImage label(rows, 1);
    FLRParameters params;
    FLRInitParameters(&params, 300);
    auto object = std::make_unique<FLRObject>();
    object->iMinX = minX, object->iMaxX = maxX, object->iMinY = minY, object->iMaxY = maxY;
    const FLRAnalysis analysis{&label.image, &params, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr};
    int32_t angle = -1;
    return FLRLineBetweenEnds(analysis, object.get(), 1, &angle) == 1 ? angle : -1;
}

// A rule's angle is taken from its ends when they are its own; a shape
// standing over an end (a diamond whose tip lies a column aside from the
// rule) leaves the rule's angle as its own stretch gives it, from the
// other end to where the shape's outline joins it. With shapes over both
// ends there is no line running from end to end to be seen.
TEST(LineBetweenEnds, AShapeOverAnEndLeavesTheRulesOwnAngle)
{
    const struct Case {
        const char *name;
        int from, to;
        std::vector<int> diamonds;
        int32_t angle;
    } table[] = {
        {"a rule alone", 50, 550, {}, 90000},
        {"a diamond over the rule's last rows", 50, 480, {480}, 90000},
        {"a diamond over the rule's first rows", 120, 550, {120}, 90000},
        {"a diamond across the rule's middle", 50, 550, {300}, 90000},
        {"diamonds over both ends", 80, 520, {80, 520}, -1},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lineBetweenEnds(c.from, c.to, c.diamonds), c.angle);
    }
}

} // namespace
