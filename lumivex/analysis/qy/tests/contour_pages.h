/* contour_pages.h - small 1-bit pages for the contour tests, the row-window
 * trace driven as its callers drive it, and an independent reference: a
 * crack follower that walks each boundary around the object. */
#ifndef LUMIVEX_ANALYSIS_QY_TESTS_CONTOUR_PAGES_H
#define LUMIVEX_ANALYSIS_QY_TESTS_CONTOUR_PAGES_H

#include <algorithm>
#include <cstring>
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

using Points = std::vector<std::pair<int32_t, int32_t>>;

/* A loop of corners started where a raster scan first meets it: the left
 * end of its first eastward edge (the one with the object below). */
inline Points canonical(Points loop)
{
    size_t start = 0;
    std::pair<int32_t, int32_t> best{INT32_MAX, INT32_MAX};
    for (size_t i = 0; i < loop.size(); ++i) {
        const auto &a = loop[i], &b = loop[(i + 1) % loop.size()];
        if (a.second == b.second && b.first > a.first && std::make_pair(a.second, a.first) < best) {
            best = {a.second, a.first};
            start = i;
        }
    }
    std::rotate(loop.begin(), loop.begin() + long(start), loop.end());
    return loop;
}

inline Points pointsOf(const QYContour &c)
{
    Points p;
    for (int32_t i = 0; i < c.iPointNumber; ++i)
        p.emplace_back(c.piX[i], c.piY[i]);
    return p;
}

/* Outer and hole loops of a list pair, each canonical, in sorted order. */
struct Loops {
    std::vector<Points> outer, holes;
    bool operator==(const Loops &o) const { return outer == o.outer && holes == o.holes; }
};

inline Loops loopsOf(const QYContourList &outer, const QYContourList &holes)
{
    Loops l;
    for (int32_t i = 0; i < outer.iCount; ++i)
        l.outer.push_back(canonical(pointsOf(outer.spContours[i])));
    for (int32_t i = 0; i < holes.iCount; ++i)
        l.holes.push_back(canonical(pointsOf(holes.spContours[i])));
    std::sort(l.outer.begin(), l.outer.end());
    std::sort(l.holes.begin(), l.holes.end());
    return l;
}

/* Reference, in the order a raster scan meets the loops (or sorted):
 * every crack walked once with the object on its right; at a
 * vertex turn left when the pixel ahead-left is object (8-connected
 * objects), go straight when the one ahead-right is, else turn right. */
inline Loops referenceLoops(const Page &page, bool sorted = true)
{
    static constexpr int dx[4] = {1, 0, -1, 0}, dy[4] = {0, 1, 0, -1};
    static constexpr int ox[4] = {0, -1, -1, 0}, oy[4] = {0, 0, -1, -1};
    std::set<std::tuple<int, int, int>> walked;
    Loops l;
    for (int y = 0; y < page.h; ++y)
        for (int x = 0; x < page.w; ++x) {
            if (!page.at(x, y) || page.at(x, y - 1) || walked.count({x, y, 0}))
                continue;
            int vx = x, vy = y, h = 0, cracks = 0;
            long area2 = 0;
            Points corners;
            do {
                walked.insert({vx + ox[h], vy + oy[h], h});
                area2 += long(vx) * (vy + dy[h]) - long(vx + dx[h]) * vy;
                vx += dx[h];
                vy += dy[h];
                ++cracks;
                const int rx = vx + ox[h], ry = vy + oy[h], left = (h + 3) % 4;
                int next = h;
                if (page.at(rx + dx[left], ry + dy[left]))
                    next = left;
                else if (!page.at(rx, ry))
                    next = (h + 1) % 4;
                if (next != h)
                    corners.emplace_back(vx, vy);
                h = next;
            } while (!(vx == x && vy == y && h == 0));
            if (area2 > 0 && cracks == 4)
                continue; // an isolated pixel
            (area2 > 0 ? l.outer : l.holes).push_back(canonical(corners));
        }
    if (sorted) {
        std::sort(l.outer.begin(), l.outer.end());
        std::sort(l.holes.begin(), l.holes.end());
    }
    return l;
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
