// Plane geometry, the linear solver and the two quadrilateral warps.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "primitives/geometry.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Owned {
    uint8_t *p = nullptr;
    ~Owned() { FreeMemory(p); }
};

TEST(Geometry, GreatestCommonDivisor)
{
    const uint32_t cases[][3] = {{12, 18, 6}, {7, 0, 7}, {0, 7, 7}, {0, 0, 0}, {17, 5, 1}, {4294967295u, 65535, 65535}};
    for (const auto &c : cases)
        EXPECT_EQ(GreatestCommonDivisor(c[0], c[1]), c[2]) << c[0] << ", " << c[1];
}

TEST(Geometry, LineThroughPoints)
{
    struct Case {
        int x1, y1, x2, y2, a, b, c, steep;
    };
    const Case cases[] = {
        {2, 3, 8, 6, -1, 2, -4, 0},  // worked example
        {5, 1, 5, 9, -1, 0, 5, 1},   // vertical
        {1, 4, 7, 4, 0, 1, -4, 0},   // horizontal
        {0, 0, 3, 3, -1, 1, 0, 1},   // diagonal is steep
        {4, 0, 0, 6, -3, -2, 12, 1}, // a and b divided by their gcd 2
    };
    for (const Case &c : cases) {
        LineEquation line{};
        ASSERT_EQ(LineThroughPoints(c.x1, c.y1, c.x2, c.y2, &line), 0);
        EXPECT_EQ(line.a, c.a);
        EXPECT_EQ(line.b, c.b);
        EXPECT_EQ(line.c, c.c);
        EXPECT_EQ(line.steep, c.steep);
        // Both points lie on it.
        EXPECT_EQ(line.a * c.x1 + line.b * c.y1 + line.c, 0);
        EXPECT_EQ(line.a * c.x2 + line.b * c.y2 + line.c, 0);
    }
    LineEquation untouched{9, 9, 9, 9};
    EXPECT_EQ(LineThroughPoints(3, 3, 3, 3, &untouched), -4003);
    EXPECT_EQ(untouched.a, 9);
}

TEST(Geometry, PointInTriangle)
{
    struct Case {
        const char *name;
        int px, py;
        int result;
    };
    // Triangle (0,0), (6,0), (0,6), and the same corners in the other order.
    const Case cases[] = {
        {"centroid", 2, 2, -1},        {"corner", 6, 0, 0},
        {"edge midpoint", 3, 3, 0},    {"beyond the hypotenuse", 4, 4, 1},
        {"left of the leg", -1, 2, 1}, {"on an edge's line, outside", 8, 0, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PointInTriangle(c.px, c.py, 0, 0, 6, 0, 0, 6), c.result) << c.name;
        EXPECT_EQ(PointInTriangle(c.px, c.py, 0, 6, 6, 0, 0, 0), c.result) << c.name << " (reversed)";
    }
    // Coordinates whose cross products need more than 32 bits.
    const int big = 2000000000;
    EXPECT_EQ(PointInTriangle(10, 10, -big, -big, big, -big, 0, big), -1);
    EXPECT_EQ(PointInTriangle(big, big, -big, -big, big, -big, 0, big), 1);
}

TEST(Geometry, SolveLinearSystem)
{
    double m1[4] = {2, 1, 1, 3}, v1[2] = {5, 10};
    ASSERT_EQ(SolveLinearSystem(m1, v1, 2), 0);
    EXPECT_DOUBLE_EQ(v1[0], 1.0);
    EXPECT_DOUBLE_EQ(v1[1], 3.0);

    // A zero first pivot is found further down.
    double m2[9] = {0, 1, 0, 1, 0, 0, 0, 0, 2}, v2[3] = {7, 8, 18};
    ASSERT_EQ(SolveLinearSystem(m2, v2, 3), 0);
    EXPECT_DOUBLE_EQ(v2[0], 8.0);
    EXPECT_DOUBLE_EQ(v2[1], 7.0);
    EXPECT_DOUBLE_EQ(v2[2], 9.0);

    // A zero first column: the rest is solved, the first unknown keeps what
    // the vector held after elimination.
    double m3[9] = {0, 0, 0, 0, 2, 0, 0, 1, 4}, v3[3] = {5, 4, 9};
    ASSERT_EQ(SolveLinearSystem(m3, v3, 3), 0);
    EXPECT_DOUBLE_EQ(v3[0], 5.0);
    EXPECT_DOUBLE_EQ(v3[1], 2.0);
    EXPECT_DOUBLE_EQ(v3[2], 1.75);

    double none[1] = {3};
    EXPECT_EQ(SolveLinearSystem(none, none, 0), 0);
    EXPECT_EQ(none[0], 3.0);

    // Random well-conditioned systems against their known solution.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int round = 0; round < 50; ++round) {
        const int n = 1 + round % 8;
        std::vector<double> m(size_t(n * n)), x(size_t(n), 0.0), v(size_t(n), 0.0);
        for (int r = 0; r < n; ++r)
            for (int k = 0; k < n; ++k)
                m[size_t(r * n + k)] = u(rng) + (r == k ? 2.0 * n : 0.0);
        for (double &e : x)
            e = u(rng) * 100;
        for (int r = 0; r < n; ++r)
            for (int k = 0; k < n; ++k)
                v[size_t(r)] += m[size_t(r * n + k)] * x[size_t(k)];
        ASSERT_EQ(SolveLinearSystem(m.data(), v.data(), n), 0);
        for (int k = 0; k < n; ++k)
            EXPECT_NEAR(v[size_t(k)], x[size_t(k)], 1e-9);
    }
}

TEST(Geometry, ParabolaThroughPoints)
{
    struct Case {
        int x1, y1, x2, y2, x3, y3;
        double a, b, c;
    };
    const Case cases[] = {
        {0, 1, 1, 2, 2, 5, 1, 0, 1},
        {-1, 6, 0, 1, 2, 9, 3, -2, 1},
        {1, 2, 2, 4, 3, 6, 0, 2, 0}, // collinear points: a straight line
        {-50000, 0, 0, 1, 50000, 0, -4e-10, 0, 1},
    };
    for (const Case &c : cases) {
        double a = 9, b = 9, cc = 9;
        ASSERT_EQ(ParabolaThroughPoints(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, &a, &b, &cc), 0);
        EXPECT_NEAR(a, c.a, 1e-12);
        EXPECT_NEAR(b, c.b, 1e-9);
        EXPECT_NEAR(cc, c.c, 1e-9);
    }
}

TEST(Geometry, ProjectiveFromFourPoints)
{
    ProjectiveCoefficients h{};
    ASSERT_EQ(
        ProjectiveFromFourPoints({{{0, 0}, {10, 0}, {0, 10}, {10, 10}}}, {{{0, 0}, {10, 0}, {0, 10}, {10, 10}}}, &h),
        0);
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(h.h[k], identity[k], 1e-12) << "h" << k;

    // Scale by 2 and move by (3, -4).
    ASSERT_EQ(ProjectiveFromFourPoints({{{0, 0}, {5, 0}, {0, 5}, {5, 5}}}, {{{3, -4}, {13, -4}, {3, 6}, {13, 6}}}, &h),
              0);
    const double affine[9] = {2, 0, 3, 0, 2, -4, 0, 0, 1};
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(h.h[k], affine[k], 1e-12) << "h" << k;

    // A true projective map carries each corner onto its target.
    const int from[8] = {10, 20, 300, 5, 0, 250, 320, 260};
    const int to[8] = {0, 0, 400, 0, 0, 300, 400, 300};
    const QuadCorners fromCorners{{{from[0], from[1]}, {from[2], from[3]}, {from[4], from[5]}, {from[6], from[7]}}};
    const QuadCorners toCorners{{{to[0], to[1]}, {to[2], to[3]}, {to[4], to[5]}, {to[6], to[7]}}};
    ASSERT_EQ(ProjectiveFromFourPoints(fromCorners, toCorners, &h), 0);
    EXPECT_EQ(h.h[8], 1.0);
    for (int k = 0; k < 4; ++k) {
        const double x = from[2 * k], y = from[2 * k + 1];
        const double w = h.h[6] * x + h.h[7] * y + h.h[8];
        EXPECT_NEAR((h.h[0] * x + h.h[1] * y + h.h[2]) / w, to[2 * k], 1e-6);
        EXPECT_NEAR((h.h[3] * x + h.h[4] * y + h.h[5]) / w, to[2 * k + 1], 1e-6);
    }
}

TEST(Geometry, WarpProjectiveCopiesAndMoves)
{
    // 4 x 3 gray source.
    const Bytes gray = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    const int32_t same[8] = {0, 0, 3, 0, 0, 2, 3, 2};
    Owned out;
    int32_t w = 0, h = 0;
    ASSERT_EQ(WarpProjective(gray.data(), 4, 3, 2, same, same, &out.p, &w, &h), 0);
    ASSERT_EQ(w, 4);
    ASSERT_EQ(h, 3);
    // The last column and row of the source never sample.
    const Bytes copied = {10, 20, 30, 0, 50, 60, 70, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(out.p, out.p + 12), copied);

    // Colour: B is A moved one pixel left, so the box shows the source from
    // column 1 on.
    Bytes rgb(4 * 3 * 3);
    for (size_t k = 0; k < rgb.size(); ++k)
        rgb[k] = uint8_t(k * 3);
    const int32_t a[8] = {1, 0, 3, 0, 1, 2, 3, 2};
    const int32_t b[8] = {0, 0, 2, 0, 0, 2, 2, 2};
    Owned moved;
    ASSERT_EQ(WarpProjective(rgb.data(), 4, 3, 4, a, b, &moved.p, &w, &h), 0);
    ASSERT_EQ(w, 3); // the box of B
    ASSERT_EQ(h, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                const bool inside = x + 1 <= 2 && y <= 1;
                const uint8_t expected = inside ? rgb[size_t((y * 4 + x + 1) * 3 + ch)] : 0;
                EXPECT_EQ(moved.p[(y * 3 + x) * 3 + ch], expected) << x << "," << y << " ch " << ch;
            }

    // Half-pixel sampling: the box of B twice the size of A.
    const Bytes ramp = {0, 100, 200, 0, 100, 200, 0, 100, 200};
    const int32_t small[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    const int32_t large[8] = {0, 0, 2, 0, 0, 2, 2, 2};
    Owned half;
    ASSERT_EQ(WarpProjective(ramp.data(), 3, 3, 2, small, large, &half.p, &w, &h), 0);
    ASSERT_EQ(w, 3);
    ASSERT_EQ(h, 3);
    EXPECT_EQ(Bytes(half.p, half.p + 9), (Bytes{0, 50, 100, 0, 50, 100, 0, 50, 100}));
}

TEST(Geometry, WarpProjectiveRefusals)
{
    const Bytes gray(16, 1);
    const int32_t q[8] = {0, 0, 3, 0, 0, 3, 3, 3};
    uint8_t *out = nullptr;
    int32_t w = -1, h = -1;
    for (uint8_t mode : {uint8_t(1), uint8_t(8), uint8_t(16)})
        EXPECT_EQ(WarpProjective(gray.data(), 4, 4, mode, q, q, &out, &w, &h), -4002) << int(mode);
    EXPECT_EQ(WarpProjective(nullptr, 4, 4, 2, q, q, &out, &w, &h), -4003);
    EXPECT_EQ(WarpProjective(gray.data(), 0, 4, 2, q, q, &out, &w, &h), -4003);
    // A box beyond the 32-bit allocator limit.
    const int32_t huge[8] = {0, 0, 2000000000, 0, 0, 2000000000, 2000000000, 2000000000};
    EXPECT_EQ(WarpProjective(gray.data(), 4, 4, 4, q, huge, &out, &w, &h), -4001);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(w, -1);
}

TEST(Geometry, WarpProjectiveUndefinedPointsStayZero)
{
    // B -> A maps (x, y) to (x, y) / (1 - x / 2): the column x = 2 has no
    // image and the columns beyond land at negative positions.
    Bytes gray(10 * 10);
    for (size_t k = 0; k < gray.size(); ++k)
        gray[k] = uint8_t(1 + k);
    const int32_t b[8] = {0, 0, 3, 0, 0, 1, 3, 1};
    const int32_t a[8] = {0, 0, -6, 0, 0, 1, -6, -2};
    Owned out;
    int32_t w = 0, h = 0;
    ASSERT_EQ(WarpProjective(gray.data(), 10, 10, 2, a, b, &out.p, &w, &h), 0);
    ASSERT_EQ(w, 4);
    ASSERT_EQ(h, 2);
    EXPECT_EQ(out.p[0], gray[0]);
    EXPECT_EQ(out.p[1], gray[2]); // x = 1 maps to 1 / (1 - 1/2) = 2
    for (int y = 0; y < h; ++y)
        for (int x = 2; x < w; ++x)
            EXPECT_EQ(out.p[y * w + x], 0) << x << "," << y;
}

TEST(Geometry, WarpQuadToQuadSplatsSamples)
{
    // Source 3 x 3; the destination grid is twice as fine, so odd grid
    // points sample halfway between source pixels.
    const Bytes gray = {10, 20, 40, 30, 50, 70, 0, 0, 0};
    const int32_t s[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    const int32_t d[8] = {0, 0, 2, 0, 0, 2, 2, 2};
    std::vector<double> values(16, 0.0), weights(16, 0.0);
    ASSERT_EQ(WarpQuadToQuad(gray.data(), 3, 3, 2, s, d, values.data(), weights.data(), 4, 4), 0);
    const double expected[16] = {10, 15, 20, 0, 20, 27, 35, 0, 30, 40, 50, 0, 0, 0, 0, 0};
    for (int k = 0; k < 16; ++k) {
        EXPECT_DOUBLE_EQ(values[size_t(k)], expected[k]) << k;
        EXPECT_DOUBLE_EQ(weights[size_t(k)], k % 4 < 3 && k < 12 ? 1.0 : 0.0) << k;
    }
    // The sums are never cleared: a second call adds.
    ASSERT_EQ(WarpQuadToQuad(gray.data(), 3, 3, 2, s, d, values.data(), weights.data(), 4, 4), 0);
    EXPECT_DOUBLE_EQ(values[5], 54.0);
    EXPECT_DOUBLE_EQ(weights[5], 2.0);

    // Colour with a destination point between pixels: the sample spreads.
    const Bytes rgb = {90, 60, 30, 90, 60, 30, 90, 60, 30, 90, 60, 30};
    const int32_t s2[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    const int32_t d2[8] = {0, 0, 2, 0, 0, 1, 2, 1};
    std::vector<double> v2(3 * 3 * 3, 0.0), w2(3 * 3, 0.0);
    ASSERT_EQ(WarpQuadToQuad(rgb.data(), 2, 2, 4, s2, d2, v2.data(), w2.data(), 3, 3), 0);
    // Columns 0..2 and rows 0..1 of the grid; only points with room for the
    // right and lower neighbour count: (0,0) and (1,0).
    EXPECT_DOUBLE_EQ(w2[0], 1.0);
    EXPECT_DOUBLE_EQ(w2[1], 1.0);
    EXPECT_DOUBLE_EQ(w2[2], 0.0);
    EXPECT_DOUBLE_EQ(v2[0], 90.0);
    EXPECT_DOUBLE_EQ(v2[4], 60.0);
}

TEST(Geometry, WarpQuadToQuadEdgeCases)
{
    const Bytes gray(25, 100);
    std::vector<double> values(25, 0.0), weights(25, 0.0);
    const int32_t q[8] = {0, 0, 4, 0, 0, 4, 4, 4};
    for (uint8_t mode : {uint8_t(8), uint8_t(16)})
        EXPECT_EQ(WarpQuadToQuad(gray.data(), 5, 5, mode, q, q, values.data(), weights.data(), 5, 5), -4002);
    // One grid row or column: no position can be interpolated.
    const int32_t flat[8] = {0, 2, 4, 2, 0, 2, 4, 2};
    EXPECT_EQ(WarpQuadToQuad(gray.data(), 5, 5, 2, q, flat, values.data(), weights.data(), 5, 5), -4003);
    const int32_t thin[8] = {2, 0, 2, 0, 2, 4, 2, 4};
    EXPECT_EQ(WarpQuadToQuad(gray.data(), 5, 5, 2, q, thin, values.data(), weights.data(), 5, 5), -4003);
    EXPECT_EQ(WarpQuadToQuad(gray.data(), 5, 5, 2, q, q, nullptr, weights.data(), 5, 5), -4003);
    // An upside-down destination has an empty row range.
    const int32_t flipped[8] = {0, 4, 4, 4, 0, 0, 4, 0};
    EXPECT_EQ(WarpQuadToQuad(gray.data(), 5, 5, 2, q, flipped, values.data(), weights.data(), 5, 5), 0);
    for (double w : weights)
        EXPECT_EQ(w, 0.0);

    // Source positions between -1 and 0 truncate to 0 but are not inside:
    // they are skipped rather than weighted with negative fractions.
    const int32_t s[8] = {-1, 0, 1, 0, -1, 1, 1, 1};
    const int32_t d[8] = {0, 0, 4, 0, 0, 1, 4, 1};
    ASSERT_EQ(WarpQuadToQuad(gray.data(), 5, 5, 2, s, d, values.data(), weights.data(), 5, 5), 0);
    // Source x = -1, -0.5, 0, 0.5, 1; the last destination column has no
    // right neighbour.
    const double expected[5] = {0, 0, 1, 1, 0};
    for (int x = 0; x < 5; ++x)
        EXPECT_DOUBLE_EQ(weights[size_t(x)], expected[x]) << x;
    EXPECT_DOUBLE_EQ(values[3], 100.0);
}

} // namespace
