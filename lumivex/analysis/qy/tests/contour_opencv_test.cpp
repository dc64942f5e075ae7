// The row-window tracer against OpenCV's findContours (two levels: outer
// boundaries and holes) on random blobs: the same boundaries with the
// same boxes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <tuple>

#include "contour_pages.h"
#include "reference.h"

namespace {

using Box = std::tuple<int, int, int, int, int>; // kind, x, y, width, height in pixels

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

// Our corners span the pixels' corners: an outer box covers its pixels
// from its minimum to its maximum - 1; OpenCV's hole is the ring of object
// pixels around the background, one pixel wider on every side.
std::vector<Box> ourBoxes(const QYTracerState &state)
{
    std::vector<Box> boxes;
    for (int32_t i = 0; i < state.qy_s_Outer.iCount; ++i) {
        const QYContour &c = state.qy_s_Outer.spContours[i];
        boxes.emplace_back(1, c.iMinX, c.iMinY, c.iWidth - 1, c.iHeight - 1);
    }
    for (int32_t i = 0; i < state.qy_s_Holes.iCount; ++i) {
        const QYContour &c = state.qy_s_Holes.spContours[i];
        boxes.emplace_back(0, c.iMinX - 1, c.iMinY - 1, c.iWidth + 1, c.iHeight + 1);
    }
    std::sort(boxes.begin(), boxes.end());
    return boxes;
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
        std::vector<Box> expected;
        const std::vector<double> &f = found[i];
        ASSERT_EQ(f.size() % 5, 0u);
        for (size_t k = 0; k + 4 < f.size(); k += 5) {
            const Box b{int(f[k]), int(f[k + 1]), int(f[k + 2]), int(f[k + 3]), int(f[k + 4])};
            // An isolated pixel is a contour there and none here.
            if (std::get<0>(b) == 1 && std::get<3>(b) == 1 && std::get<4>(b) == 1)
                continue;
            expected.push_back(b);
        }
        std::sort(expected.begin(), expected.end());
        QYTracerState state{};
        ASSERT_EQ(qytest::traceByRows(pages[i], state), 0);
        EXPECT_EQ(ourBoxes(state), expected);
        outers += state.qy_s_Outer.iCount;
        holes += state.qy_s_Holes.iCount;
        qytest::freeLists(state);
    }
    EXPECT_GT(outers, 50) << "the pages hold enough shapes to tell";
    EXPECT_GT(holes, 10);
}

} // namespace
