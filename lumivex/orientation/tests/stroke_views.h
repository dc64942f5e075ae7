// Small stroke views drawn point by point for the stroke analysis tests.
#ifndef LUMIVEX_ORIENTATION_TESTS_STROKE_VIEWS_H
#define LUMIVEX_ORIENTATION_TESTS_STROKE_VIEWS_H

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "orientation/stroke.h"

namespace stroketest {

// A zero-filled stroke array and a zero-filled word, as the analysis gets them.
struct View {
    std::unique_ptr<AOStroke[]> strokes{new AOStroke[kStrokeArrayCapacity]()};
    std::unique_ptr<AOWord> word{new AOWord()};
};

// Points (row, column) into record `at`, with its box, class and index.
inline AOStroke &draw(View &v, int at, uint8_t ori, const std::vector<std::pair<int, int>> &points)
{
    AOStroke &s = v.strokes[at];
    InitialStroke(&s, 200);
    s.ori = ori;
    s.index = at;
    s.count = int32_t(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        s.list_x[i] = uint8_t(points[i].first);
        s.list_y[i] = uint8_t(points[i].second);
        s.maxX = std::max(s.maxX, s.list_x[i]);
        s.maxY = std::max(s.maxY, s.list_y[i]);
        s.minX = std::min(s.minX, s.list_x[i]);
        s.minY = std::min(s.minY, s.list_y[i]);
    }
    return s;
}

// A straight run of points from (r0, c0) to (r1, c1), one step at a time.
inline std::vector<std::pair<int, int>> line(int r0, int c0, int r1, int c1)
{
    std::vector<std::pair<int, int>> out;
    const int steps = std::max(std::abs(r1 - r0), std::abs(c1 - c0));
    for (int i = 0; i <= steps; ++i)
        out.emplace_back(r0 + (steps ? (r1 - r0) * i / steps : 0), c0 + (steps ? (c1 - c0) * i / steps : 0));
    return out;
}

} // namespace stroketest

#endif
