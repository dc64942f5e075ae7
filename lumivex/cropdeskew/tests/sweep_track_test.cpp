// The top and bottom sweeps' edge tracker against the row-by-row look it
// replaces: at every step of a sweep, for every column in the image, the
// nearest edge within n rows outward (the line's row first) and inward
// (inside the image), n shrinking where the window meets the image's edge
// as the sweeps take it, or changing from step to step in any way that
// keeps the outward window's far end from moving outward.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cropdeskew/engine/sweep_track.h"
#include "noise_bytes.h"

namespace {

using lv::cdc::SweepTrack;

struct Map {
    int32_t w, h;
    std::vector<uint8_t> edge; // 1 where an edge is
    bool at(int32_t c, int32_t y) const { return y >= 0 && y < h && edge[size_t(y) * size_t(w) + size_t(c)] != 0; }
};

// The first edge met walking dir from r over n rows, inside the image.
int32_t look(const Map &m, int32_t c, int32_t r, int32_t n, int32_t dir)
{
    for (int32_t j = 0; j < n; ++j) {
        const int32_t y = r + dir * j;
        if (y < 0 || y >= m.h)
            break;
        if (m.at(c, y))
            return y;
    }
    return SweepTrack::kNone;
}

struct Case {
    bool bottom;
    int32_t w, h, depth;
    int density;           // one row in density carries an edge, on average
    int32_t first, last;   // the sweep's lines, inclusive
    int32_t restartAt;     // a line the sweep jumps to once (a restart), or none
    bool anyDepth = false; // n drawn at every step (far end kept)
};

TEST(SweepTrack, EveryStepAnswersAsTheRowByRowLook)
{
    const Case cases[] = {
        {false, 23, 60, 8, 5, -12, 70, 9999},   {false, 31, 45, 3, 2, -5, 50, 20},
        {true, 23, 60, 8, 5, 72, -10, 9999},    {true, 17, 40, 5, 3, 50, -3, 11},
        {false, 9, 30, 1, 4, -2, 32, 9999},     {true, 12, 33, 12, 9, 45, -14, 9999},
        {false, 40, 80, 8, 40, -9, 85, 9999},   {false, 20, 50, 9, 4, -3, 52, 9999, true},
        {true, 20, 50, 9, 4, 55, -4, 30, true},
    };
    uint32_t seed = 11;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.bottom ? "bottom" : "top") << " sweep, " << c.w << "x" << c.h
                                        << ", depth " << c.depth);
        Map m{c.w, c.h, croptest::noiseImage(size_t(c.w) * size_t(c.h), seed++)};
        for (auto &b : m.edge)
            b = b % c.density == 0 ? 1 : 0;
        // Columns at different heights, as a turned line crosses them.
        std::vector<int32_t> off(size_t(c.w));
        for (int32_t x = 0; x < c.w; ++x)
            off[size_t(x)] = (x * 7) / 10 - c.w / 3;
        const int32_t in = c.bottom ? -1 : 1, out = -in;
        SweepTrack track(in, c.w);
        std::vector<int32_t> farEnd(size_t(c.w), SweepTrack::kNone);
        bool jumped = false;
        int64_t outwardSeen = 0, inwardSeen = 0;
        for (int32_t a = c.first; c.bottom ? a >= c.last : a <= c.last; a += in) {
            if (!jumped && a == c.restartAt) {
                // A jump of three lines: the columns start afresh.
                jumped = true;
                a += 3 * in;
                std::fill(farEnd.begin(), farEnd.end(), SweepTrack::kNone);
            }
            track.moveTo(a);
            for (int32_t x = 0; x < c.w; ++x) {
                const int32_t r = a + off[size_t(x)];
                // The window depth of the sweeps: cut where it meets the
                // image's outer edge.
                int32_t n = c.depth;
                if (!c.bottom) {
                    if (r >= c.h)
                        continue;
                    if (r < c.depth)
                        n = r + 1;
                } else {
                    if (r < 0)
                        continue;
                    if (r > c.h - c.depth)
                        n = c.h - r;
                }
                if (c.anyDepth) {
                    seed = seed * 1664525u + 1013904223u;
                    n = std::min(n, 1 + int32_t((seed >> 24) % uint32_t(c.depth)));
                    int32_t &far = farEnd[size_t(x)];
                    if (far != SweepTrack::kNone && n >= 1)
                        n = std::min(n, (r - far) * in + 1);
                }
                if (n < 1)
                    continue;
                if (c.anyDepth)
                    farEnd[size_t(x)] = r + out * (n - 1);
                const auto column = [&](int32_t y) { return m.at(x, y); };
                const int32_t o = track.outward(x, r, n, m.at(x, r), column);
                const int32_t i = track.inward(x, r, n, c.h, column);
                ASSERT_EQ(o, look(m, x, r, n, out)) << "outward, line " << a << ", column " << x;
                ASSERT_EQ(i, look(m, x, r, n, in)) << "inward, line " << a << ", column " << x;
                outwardSeen += o != SweepTrack::kNone ? 1 : 0;
                inwardSeen += i != SweepTrack::kNone ? 1 : 0;
            }
        }
        EXPECT_GT(outwardSeen, 0);
        EXPECT_GT(inwardSeen, 0);
    }
}

} // namespace
