/* contour_pages.h - small 1-bit pages for the contour tests, the row-window
 * trace driven as its callers drive it, and an independent reference: a
 * walk along each boundary from pixel to pixel, and the check of a traced
 * contour against it. */
#ifndef LUMIVEX_ANALYSIS_QY_TESTS_CONTOUR_PAGES_H
#define LUMIVEX_ANALYSIS_QY_TESTS_CONTOUR_PAGES_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/qy/contour.h"

namespace qytest {

struct Page {
    int w = 0, h = 0, stride = 0;
    std::vector<uint8_t> bits;

    Page(int width, int height) : w(width), h(height), stride((width + 7) / 8), bits(size_t(stride * height), 0) {}
    /* Rows of '#' (set) and '.' (clear). */
    explicit Page(const std::vector<std::string> &rows) : Page(int(rows.empty() ? 0 : rows[0].size()), int(rows.size()))
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (rows[size_t(y)][size_t(x)] == '#')
                    set(x, y);
    }
    bool at(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < w && y < h && ((bits[size_t(y * stride + x / 8)] >> (7 - x % 8)) & 1);
    }
    void set(int x, int y) { bits[size_t(y * stride + x / 8)] |= uint8_t(0x80 >> (x % 8)); }
};

/* Feeds the page row by row through a three-row ring, the last row against
 * a zero row; the result of the first call that fails, else 0. */
inline int32_t traceByRows(const Page &page, QYTracerState &state)
{
    const int32_t length = page.stride + 2;
    std::vector<uint8_t> ring(size_t(3 * length), 0);
    auto slot = [&](int32_t row) { return ring.data() + size_t(((row + 2) % 3) * length); };
    if (page.h > 0)
        std::memcpy(slot(0) + 1, page.bits.data(), size_t(page.stride));
    for (int32_t row = 0; row < page.h; ++row) {
        uint8_t *next = slot(row + 1);
        std::memset(next, 0, size_t(length));
        if (row + 1 < page.h)
            std::memcpy(next + 1, page.bits.data() + size_t((row + 1) * page.stride), size_t(page.stride));
        const int32_t result = QYTraceRowWindow(&state, ring.data(), row, length);
        if (result != 0)
            return result;
    }
    return 0;
}

using Pixel = std::pair<int32_t, int32_t>; // x, y
using Points = std::vector<Pixel>;

inline Points pointsOf(const QYContour &c)
{
    Points p;
    for (int32_t i = 0; i < c.iPointNumber; ++i)
        p.emplace_back(c.piX[i], c.piY[i]);
    return p;
}

/* One boundary as a walk meets it: its pixels once per pass, in order,
 * from any of them; whether it is a hole; how many of its passes are tops
 * (both neighbours of the pass after the pixel in raster order) and at
 * which pixels; its last pixel in raster order (where it closes). */
struct Walk {
    bool hole = false;
    Points pixels;
    std::set<Pixel> tops;
    int topCount = 0;
    Pixel last{-1, -1};
};

/* Every boundary of the page: walking with the background on the left, the
 * walk goes from a pixel to the first set neighbour clockwise after the one
 * it came from (8-connected objects, 4-connected background). A pass is
 * started at each set pixel for each run of background round it that holds
 * a side neighbour; passes already walked are skipped. Outer boundaries
 * enclose their pixel centres clockwise (area 0 for a line), holes
 * anticlockwise. Lists come in the order of the boundaries' last pixels. */
inline std::vector<Walk> boundaryWalks(const Page &page)
{
    static constexpr int dx[8] = {0, 1, 1, 1, 0, -1, -1, -1}; // N, NE, E, SE, S, SW, W, NW
    static constexpr int dy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
    auto setAt = [&](int x, int y, int q) { return page.at(x + dx[q], y + dy[q]); };
    auto firstSetAfter = [&](int x, int y, int from) {
        for (int k = 1; k <= 8; ++k)
            if (setAt(x, y, (from + k) % 8))
                return (from + k) % 8;
        return -1;
    };
    auto rasterBefore = [](Pixel a, Pixel b) {
        return std::make_pair(a.second, a.first) < std::make_pair(b.second, b.first);
    };
    std::set<std::tuple<int, int, int>> walked; // pixel and the neighbour the pass came from
    std::vector<Walk> walks;
    for (int y = 0; y < page.h; ++y)
        for (int x = 0; x < page.w; ++x) {
            if (!page.at(x, y))
                continue;
            for (int from = 0; from < 8; ++from) {
                // A pass comes from a set neighbour followed by background
                // holding a side neighbour.
                if (!setAt(x, y, from) || setAt(x, y, (from + 1) % 8))
                    continue;
                const int to = firstSetAfter(x, y, from);
                bool side = false;
                for (int q = (from + 1) % 8; q != to; q = (q + 1) % 8)
                    side |= q % 2 == 0;
                if (!side || walked.count({x, y, from}))
                    continue;
                Walk walk;
                int64_t area2 = 0;
                int px = x, py = y, came = from;
                do {
                    walked.insert({px, py, came});
                    const int next = firstSetAfter(px, py, came);
                    const Pixel here{px, py}, before{px + dx[came], py + dy[came]}, after{px + dx[next], py + dy[next]};
                    walk.pixels.push_back(here);
                    if (rasterBefore(here, before) && rasterBefore(here, after)) {
                        walk.tops.insert(here);
                        ++walk.topCount;
                    }
                    if (rasterBefore(walk.last, here))
                        walk.last = here;
                    area2 += int64_t{px} * after.second - int64_t{after.first} * py;
                    px = after.first;
                    py = after.second;
                    came = (next + 4) % 8;
                } while (!(px == x && py == y && came == from));
                walk.hole = area2 < 0;
                walks.push_back(walk);
            }
        }
    std::stable_sort(walks.begin(), walks.end(),
                     [&](const Walk &a, const Walk &b) { return rasterBefore(a.last, b.last); });
    return walks;
}

/* A traced contour against its walk: it starts and ends at a top; without
 * that last point and with every point repeated right after itself taken
 * once, it is the walk from that top; the repeats are the other tops. */
inline testing::AssertionResult followsWalk(const Points &points, const Walk &walk)
{
    if (points.size() < 2 || points.front() != points.back())
        return testing::AssertionFailure() << "does not end where it starts";
    if (!walk.tops.count(points.front()))
        return testing::AssertionFailure()
               << "starts at (" << points[0].first << ", " << points[0].second << "), not a top";
    Points once;
    int repeats = 0;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        if (!once.empty() && once.back() == points[i]) {
            ++repeats;
            if (!walk.tops.count(points[i]))
                return testing::AssertionFailure() << "repeats a pixel that is no top";
        } else {
            once.push_back(points[i]);
        }
    }
    if (repeats != walk.topCount - 1)
        return testing::AssertionFailure() << repeats << " repeats for " << walk.topCount << " tops";
    const Points &w = walk.pixels;
    for (size_t start = 0; start < w.size(); ++start) {
        if (w[start] != once[0] || w.size() != once.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < w.size() && same; ++i)
            same = w[(start + i) % w.size()] == once[i];
        if (same)
            return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "not the walk's pixels in its order";
}

/* Both lists of a trace against the page's walks: the same boundaries in
 * the same order, each with its box over its points. */
inline testing::AssertionResult tracedAsWalked(const Page &page, const QYContour *outer, int32_t outerCount,
                                               const QYContour *holes, int32_t holeCount)
{
    std::vector<Walk> walks[2];
    for (const Walk &w : boundaryWalks(page))
        walks[w.hole ? 1 : 0].push_back(w);
    const QYContour *lists[2] = {outer, holes};
    const int32_t counts[2] = {outerCount, holeCount};
    for (int kind = 0; kind < 2; ++kind) {
        if (size_t(counts[kind]) != walks[kind].size())
            return testing::AssertionFailure()
                   << (kind ? "holes " : "outer ") << counts[kind] << ", walks " << walks[kind].size();
        for (int32_t i = 0; i < counts[kind]; ++i) {
            const QYContour &c = lists[kind][i];
            const Points p = pointsOf(c);
            const testing::AssertionResult follows = followsWalk(p, walks[kind][size_t(i)]);
            if (!follows)
                return testing::AssertionFailure() << (kind ? "hole " : "outer ") << i << ": " << follows.message();
            if (c.iKind != (kind ? QY_CONTOUR_HOLE : QY_CONTOUR_OUTER))
                return testing::AssertionFailure() << "kind of " << i;
            const auto [minX, maxX] = std::minmax_element(p.begin(), p.end());
            auto byY = [](const Pixel &a, const Pixel &b) { return a.second < b.second; };
            const auto [minY, maxY] = std::minmax_element(p.begin(), p.end(), byY);
            if (std::make_tuple(c.iMinX, c.iMaxX, c.iMinY, c.iMaxY, c.iWidth, c.iHeight) !=
                std::make_tuple(minX->first, maxX->first, minY->second, maxY->second, maxX->first - minX->first + 1,
                                maxY->second - minY->second + 1))
                return testing::AssertionFailure() << "box of " << i;
        }
    }
    return testing::AssertionSuccess();
}

inline void freeLists(QYTracerState &state)
{
    QYReleaseChains(&state);
    QYFreeContourArrays(state.qy_s_Outer.spContours, state.qy_s_Outer.iCount);
    QYFreeContourArrays(state.qy_s_Holes.spContours, state.qy_s_Holes.iCount);
    state.qy_s_Outer = state.qy_s_Holes = QYContourList{};
}

} // namespace qytest

#endif /* LUMIVEX_ANALYSIS_QY_TESTS_CONTOUR_PAGES_H */
