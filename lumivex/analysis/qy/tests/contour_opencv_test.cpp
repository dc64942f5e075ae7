// The row-window tracer against OpenCV's findContours (two levels: outer
// boundaries and holes) on random blobs: the same boundaries, pixel for
// pixel, with the same boxes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <tuple>

#include "contour_pages.h"
#include "reference.h"

namespace {

// Kind, box (x, y, width, height in pixels) and boundary pixels.
using Boundary = std::tuple<int, int, int, int, int, qytest::Points>;

// Discs, rings (discs with a hole) and bars at random, a sprinkle of
// single pixels; a one-pixel background margin keeps every hole inside.
qytest::Page randomBlobs(std::mt19937 &random)
{
    qytest::Page page(20 + int(random() % 50), 16 + int(random() % 30));
    const int shapes = 2 + int(random() % 8);
    for (int s = 0; s < shapes; ++s) {
        const int cx = int(random() % unsigned(page.w)), cy = int(random() % unsigned(page.h));
        const int r = 1 + int(random() % 8), inner = int(random() % 3) == 0 ? r / 2 : -1;
        const bool bar = random() % 4 == 0;
        for (int y = 1; y < page.h - 1; ++y)
            for (int x = 1; x < page.w - 1; ++x) {
                const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                const bool in = bar ? std::abs(y - cy) <= r / 3 && std::abs(x - cx) <= 2 * r
                                    : d2 <= r * r && (inner < 0 || d2 > inner * inner);
                if (in)
                    page.set(x, y);
            }
    }
    for (int n = int(random() % 20); n > 0; --n)
        page.set(1 + int(random() % unsigned(page.w - 2)), 1 + int(random() % unsigned(page.h - 2)));
    return page;
}

// A boundary as both sides list it: started at its smallest pixel, once
// round. Our contour ends where it starts and lists the top of any further
// pair of chains twice in a row: those repeats go. OpenCV walks the other
// way round: its list is read backwards.
qytest::Points canonical(qytest::Points points, bool ours)
{
    if (ours) {
        points.pop_back();
        points.erase(std::unique(points.begin(), points.end()), points.end());
    } else {
        std::reverse(points.begin(), points.end());
    }
    // The smallest rotation, as a pixel may come more than once.
    qytest::Points best = points;
    for (size_t start = 1; start < points.size(); ++start) {
        qytest::Points turned(points.begin() + long(start), points.end());
        turned.insert(turned.end(), points.begin(), points.begin() + long(start));
        best = std::min(best, turned);
    }
    return best;
}

std::vector<Boundary> ourBoundaries(const QYTracerState &state)
{
    std::vector<Boundary> found;
    for (const QYContourList *list : {&state.qy_s_Outer, &state.qy_s_Holes})
        for (int32_t i = 0; i < list->iCount; ++i) {
            const QYContour &c = list->spContours[i];
            found.emplace_back(c.iKind, c.iMinX, c.iMinY, c.iWidth, c.iHeight, canonical(qytest::pointsOf(c), true));
        }
    std::sort(found.begin(), found.end());
    return found;
}

TEST(QYTraceRowWindow, MatchesOpenCVOnRandomBlobs)
{
    std::mt19937 random(341);
    std::vector<qytest::Page> pages;
    std::vector<qytest::Request> requests;
    for (int i = 0; i < 24; ++i) {
        pages.push_back(randomBlobs(random));
        const qytest::Page &p = pages.back();
        std::vector<double> pixels;
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x)
                pixels.push_back(p.at(x, y) ? 1 : 0);
        requests.push_back({"contours " + std::to_string(p.w) + " " + std::to_string(p.h), pixels});
    }
    const std::vector<std::vector<double>> found = qytest::references(requests);
    ASSERT_FALSE(found[0].empty()) << "the OpenCV reference ran";
    int outers = 0, holes = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i));
        std::vector<Boundary> expected;
        const std::vector<double> &f = found[i];
        for (size_t k = 0; k + 5 < f.size();) {
            const int kind = int(f[k]), x = int(f[k + 1]), y = int(f[k + 2]), w = int(f[k + 3]), h = int(f[k + 4]);
            const size_t n = size_t(f[k + 5]);
            ASSERT_LE(k + 6 + 2 * n, f.size());
            qytest::Points points;
            for (size_t j = 0; j < n; ++j)
                points.emplace_back(int32_t(f[k + 6 + 2 * j]), int32_t(f[k + 7 + 2 * j]));
            k += 6 + 2 * n;
            // An isolated pixel is a contour there and none here.
            if (kind == 1 && n == 1)
                continue;
            expected.emplace_back(kind, x, y, w, h, canonical(points, false));
        }
        std::sort(expected.begin(), expected.end());
        QYTracerState state{};
        ASSERT_EQ(qytest::traceByRows(pages[i], state), 0);
        EXPECT_EQ(ourBoundaries(state), expected);
        outers += state.qy_s_Outer.iCount;
        holes += state.qy_s_Holes.iCount;
        qytest::freeLists(state);
    }
    EXPECT_GT(outers, 50) << "the pages hold enough shapes to tell";
    EXPECT_GT(holes, 10);
}

} // namespace
