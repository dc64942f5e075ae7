/*
 * geometry.cpp - plane geometry, linear solving and quadrilateral warps.
 */
#include "primitives/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "frame/image_operation.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

namespace {

/* Bytes of one pixel of the warps' images: gray and three-byte colour;
 * 0 for any other mode, the four-byte ones included. */
int warpPixelBytes(uint8_t scanMode)
{
    const uint32_t bytes = lv::modePixelBytes(scanMode);
    return bytes == 4 ? 0 : int(bytes);
}

struct PointD {
    double x, y;
};

PointD lerp(PointD from, PointD to, double t) { return {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}; }

PointD corner(const int32_t quad[8], int k) { return {double(quad[2 * k]), double(quad[2 * k + 1])}; }

QuadCorners cornersOf(const int32_t quad[8])
{
    return {{{quad[0], quad[1]}, {quad[2], quad[3]}, {quad[4], quad[5]}, {quad[6], quad[7]}}};
}

// The lengths are only compared with each other, so the square root is left out. The casts come
// before the subtractions because the difference of two 32-bit coordinates can need 33 bits.
int64_t squaredLength(const int32_t quad[8], int from, int to)
{
    const int64_t dx = int64_t(quad[2 * to]) - quad[2 * from];
    const int64_t dy = int64_t(quad[2 * to + 1]) - quad[2 * from + 1];
    return dx * dx + dy * dy;
}

/* Point j of columns on the segment l -> r: x stepped, y from the slope,
 * or both stepped when the segment is vertical. */
PointD onSegment(PointD l, PointD r, int j, int columns)
{
    // Divides by columns - 1, so columns must be at least 2; WarpQuadToQuad returns before its
    // loops when there is just one. With 5 columns, j = 0 gives the left end, j = 1 gives t = 0.25
    // and j = 4 the right end.
    const double t = double(j) / double(columns - 1);
    const double x = l.x + (r.x - l.x) * t;
    if (r.x == l.x)
        return {x, l.y + (r.y - l.y) * t};
    return {x, l.y + (x - l.x) * (r.y - l.y) / (r.x - l.x)};
}

} // namespace

// Each pass replaces (a, b) by (b, a mod b), which keeps the common divisors. When a is the
// smaller value the first pass merely swaps the two: 12, 18 becomes 18, 12, then 12, 6, then 6, 0,
// and 6 is returned.
uint32_t GreatestCommonDivisor(uint32_t a, uint32_t b)
{
    while (b != 0) {
        const uint32_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// Column i is cleared in all rows but row i, so no back substitution is needed. For 2x + y = 5, x
// + 3y = 10 the first pass turns row 1 into 2.5y = 7.5, the second turns row 0 into 2x = 2, and
// the final division leaves 1 and 3 in vector.
int SolveLinearSystem(double *matrix, double *vector, int32_t n)
{
    // An empty system or a null array also answers 0 with nothing written, so the return value
    // does not tell a caller whether anything was solved.
    if (n <= 0 || matrix == nullptr || vector == nullptr)
        return 0;
    auto at = [matrix, n](int32_t r, int32_t k) -> double & { return matrix[size_t(r) * size_t(n) + size_t(k)]; };
    for (int32_t i = 0; i < n; ++i) {
        int32_t k = i;
        // The search starts at row i because the rows above already serve as pivots of earlier
        // columns.
        while (k < n && at(k, i) == 0.0) // a NaN counts as not 0
            ++k;
        if (k == n)
            continue;
        if (k != i) {
            for (int32_t m = 0; m < n; ++m)
                std::swap(at(i, m), at(k, m));
            // The right-hand side must move with its row, or the equations would be paired with
            // the wrong constants.
            std::swap(vector[i], vector[k]);
        }
        for (int32_t l = 0; l < n; ++l) {
            if (l == i || at(l, i) == 0.0)
                continue;
            const double f = at(l, i) / at(i, i);
            // Columns left of i need no update, since the pivot row holds zeros there. Column i
            // itself is set to exactly 0 after the loop, so no rounding residue can later pass for
            // a non-zero entry.
            for (int32_t m = i + 1; m < n; ++m)
                at(l, m) -= f * at(i, m);
            vector[l] -= f * vector[i];
            at(l, i) = 0.0;
        }
    }
    for (int32_t j = 0; j < n; ++j)
        if (at(j, j) != 0.0)
            vector[j] /= at(j, j);
    return 0;
}

int LineThroughPoints(int32_t x1, int32_t y1, int32_t x2, int32_t y2, LineEquation *out)
{
    if (out == nullptr || (x1 == x2 && y1 == y2))
        return ERR_BADVALUE;
    /* 64 bits: differences of two 32-bit coordinates need 33. */
    const int64_t dy = int64_t(y1) - y2, dx = int64_t(x2) - x1;
    // Euclid's steps on the 64-bit differences. For a horizontal or vertical line one difference
    // is 0 and the divisor is the other one; it cannot be 0 here because coinciding points were
    // turned away above.
    uint64_t p = uint64_t(std::llabs(dy)), q = uint64_t(std::llabs(dx));
    while (q != 0) {
        const uint64_t r = p % q;
        p = q;
        q = r;
    }
    const int64_t g = int64_t(p);
    const int64_t a = dy / g, b = dx / g;
    out->a = int32_t(a);
    out->b = int32_t(b);
    // c is chosen so that the first point satisfies the equation. Points (1, 1) and (5, 3) give dy
    // = -2 and dx = 4, divisor 2, a = -1, b = 2 and c = -1; the second point checks as -5 + 6 - 1
    // = 0.
    out->c = int32_t(-a * x1 - b * y1);
    out->steep = std::llabs(a) >= std::llabs(b) ? 1 : 0;
    return 0;
}

int PointInTriangle(int32_t px, int32_t py, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3)
{
    /* Orientation of (P, Pa, Pb); differences need 33 bits and their
     * products 66, so large coordinates cannot wrap into the wrong sign. */
    using Wide = __int128;
    auto orientation = [px, py](Wide xa, Wide ya, Wide xb, Wide yb) {
        return (xa - px) * (yb - ya) + (py - ya) * (xb - xa);
    };
    // The edges are taken in cyclic order, so a point inside gets the same sign from all three
    // whichever way the triangle winds. For (0,0), (4,0), (0,4) the point (1,1) yields 4, 8 and 4.
    const Wide o[3] = {orientation(x1, y1, x2, y2), orientation(x2, y2, x3, y3), orientation(x3, y3, x1, y1)};
    int flags = 0;
    for (Wide v : o)
        flags |= v > 0 ? 1 : (v < 0 ? 2 : 4);
    // Mixed signs are tested before zeros, because a point on the extension of an edge also yields
    // a zero. In the triangle above (5,0) yields 0, -4 and 20 and is outside, not on the edge.
    if ((flags & 3) == 3)
        return 1;
    return (flags & 4) != 0 ? 0 : -1;
}

int ParabolaThroughPoints(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, double *a, double *b,
                          double *c)
{
    const int32_t xs[3] = {x1, x2, x3}, ys[3] = {y1, y2, y3};
    double m[9], v[3];
    for (int k = 0; k < 3; ++k) {
        // The square is formed in 64 bits before it becomes a double. A point with x = 0 puts a 0
        // in the first column, which the solver's row exchange copes with: (0,1), (1,2), (2,5)
        // give a = 1, b = 0, c = 1.
        m[3 * k] = double(int64_t(xs[k]) * xs[k]);
        m[3 * k + 1] = xs[k];
        m[3 * k + 2] = 1.0;
        v[k] = ys[k];
    }
    SolveLinearSystem(m, v, 3);
    *a = v[0];
    *b = v[1];
    *c = v[2];
    return 0;
}

int ProjectiveFromFourPoints(const QuadCorners &from, const QuadCorners &to, ProjectiveCoefficients *out)
{
    int64_t xs[4], ys[4], Xs[4], Ys[4];
    for (int k = 0; k < 4; ++k) {
        xs[k] = from[k].x;
        ys[k] = from[k].y;
        Xs[k] = to[k].x;
        Ys[k] = to[k].y;
    }
    double m[64] = {}, v[8];
    for (int k = 0; k < 4; ++k) {
        // Each corner supplies two equations, made linear by multiplying out the denominator.
        // Corner (2,3) going to (10,20) gives the row 2 3 1 0 0 0 -20 -30 with right side 10, and
        // the row 0 0 0 2 3 1 -40 -60 with right side 20. Entries not assigned here rely on m
        // starting as zeros.
        double *rx = m + 8 * k, *ry = m + 8 * (k + 4);
        rx[0] = double(xs[k]);
        rx[1] = double(ys[k]);
        rx[2] = 1.0;
        rx[6] = double(-xs[k] * Xs[k]);
        rx[7] = double(-ys[k] * Xs[k]);
        v[k] = double(Xs[k]);
        ry[3] = double(xs[k]);
        ry[4] = double(ys[k]);
        ry[5] = 1.0;
        ry[6] = double(-xs[k] * Ys[k]);
        ry[7] = double(-ys[k] * Ys[k]);
        v[k + 4] = double(Ys[k]);
    }
    SolveLinearSystem(m, v, 8);
    for (int k = 0; k < 8; ++k)
        out->h[k] = v[k];
    out->h[8] = 1.0;
    return 0;
}

int WarpProjective(const uint8_t *source, int32_t width, int32_t height, uint8_t scanMode, const int32_t a[8],
                   const int32_t b[8], uint8_t **out, int32_t *outWidth, int32_t *outHeight)
{
    // The mode is checked before the pointers, so an unsupported mode is reported as such even
    // when an argument is null.
    const int bpp = warpPixelBytes(scanMode);
    if (bpp == 0)
        return ERR_NOTSUPPORT;
    if (source == nullptr || a == nullptr || b == nullptr || out == nullptr || outWidth == nullptr ||
        outHeight == nullptr || width < 1 || height < 1)
        return ERR_BADVALUE;

    ProjectiveCoefficients h;
    // The map runs from the destination b back to the source a. Visiting each box pixel and
    // looking up its source position leaves no holes, which pushing source pixels forward could.
    ProjectiveFromFourPoints(cornersOf(b), cornersOf(a), &h);

    // The minimum starts from width and the maximum from 0. With width 100 and b spanning x = 120
    // to 180 the box runs from 100 to 180, 81 pixels; with b from -30 to -10 it runs from -30 to
    // 0.
    const int64_t left = std::min<int64_t>({width, b[0], b[2], b[4], b[6]});
    const int64_t right = std::max<int64_t>({0, b[0], b[2], b[4], b[6]});
    const int64_t top = std::min<int64_t>({height, b[1], b[3], b[5], b[7]});
    const int64_t bottom = std::max<int64_t>({0, b[1], b[3], b[5], b[7]});
    const int64_t boxWidth = right - left + 1, boxHeight = bottom - top + 1;
    const uint64_t rowBytes = uint64_t(boxWidth) * uint64_t(bpp);
    // Both sides must fit 32 bits because they are handed out as int32_t at the end.
    const auto bytes = boxWidth <= INT32_MAX && boxHeight <= INT32_MAX
                           ? lv::checkedBufferSize(uint64_t(boxHeight), rowBytes)
                           : std::nullopt;
    if (!bytes)
        return ERR_LOWMEMORY;
    // Zero filling matters: the loops below skip pixels without a usable source position and leave
    // them as allocated.
    auto *buffer = static_cast<uint8_t *>(AllocateMemory(nullptr, *bytes, LV_ALLOC_ZERO));
    if (buffer == nullptr)
        return ERR_LOWMEMORY;

    const size_t stride = size_t(width) * size_t(bpp);
    for (int64_t y = top; y <= bottom; ++y) {
        uint8_t *row = buffer + size_t(y - top) * size_t(rowBytes);
        for (int64_t x = left; x <= right; ++x) {
            const double xd = double(x), yd = double(y);
            const double w = h.h[6] * xd + h.h[7] * yd + h.h[8];
            if (w == 0.0)
                continue;
            const double sx = (h.h[0] * xd + h.h[1] * yd + h.h[2]) / w;
            const double sy = (h.h[3] * xd + h.h[4] * yd + h.h[5]) / w;
            /* Written so that a NaN position fails too. */
            if (!(sx >= 0.0 && sx <= double(width) - 2.0 && sy >= 0.0 && sy <= double(height) - 2.0))
                continue;
            // Both positions are non-negative here, so the cast rounds down. The bound of width -
            // 2 keeps ix + 1 inside the row, and a source one pixel wide or high passes no
            // position at all.
            const int ix = int(sx), iy = int(sy);
            const double fx = sx - ix, fy = sy - iy;
            const uint8_t *s0 = source + size_t(iy) * stride + size_t(ix) * size_t(bpp);
            const uint8_t *s1 = s0 + stride;
            uint8_t *d = row + size_t(x - left) * size_t(bpp);
            for (int ch = 0; ch < bpp; ++ch) {
                const double upper = s0[ch] * (1.0 - fx) + s0[bpp + ch] * fx;
                const double lower = s1[ch] * (1.0 - fx) + s1[bpp + ch] * fx;
                // The cast drops the fraction instead of rounding. With samples 100 and 200, fx =
                // 0.25 and fy = 0 the result is 125.
                d[ch] = uint8_t((1.0 - fy) * upper + fy * lower);
            }
        }
    }
    *out = buffer;
    *outWidth = int32_t(boxWidth);
    *outHeight = int32_t(boxHeight);
    return 0;
}

int WarpQuadToQuad(const uint8_t *source, int32_t width, int32_t height, uint8_t scanMode, const int32_t sourceQuad[8],
                   const int32_t destQuad[8], double *valueSums, double *weightSums, int32_t destWidth,
                   int32_t destHeight)
{
    const int channels = warpPixelBytes(scanMode);
    if (channels == 0)
        return ERR_NOTSUPPORT;
    if (source == nullptr || sourceQuad == nullptr || destQuad == nullptr || valueSums == nullptr ||
        weightSums == nullptr || width < 0 || height < 0 || destWidth < 0 || destHeight < 0)
        return ERR_BADVALUE;

    // Corner numbers used to index both quadrilaterals: corner k has its x at 2k and its y at 2k +
    // 1.
    enum {
        A,
        B,
        C,
        D
    };
    const int32_t *q = destQuad;
    // The longer of two opposite edges sets the grid size, but the count is that edge's extent
    // along one axis, not its length. A top edge from (10,10) to (19,10) gives 10 columns.
    const bool topWins = squaredLength(q, A, B) >= squaredLength(q, C, D);
    const int64_t columns = topWins ? int64_t(q[2]) - q[0] + 1 : int64_t(q[6]) - q[4] + 1;
    const bool leftWins = squaredLength(q, A, C) >= squaredLength(q, B, D);
    const int64_t rows = leftWins ? int64_t(q[5]) - q[1] + 1 : int64_t(q[7]) - q[3] + 1;
    // A winning edge that runs right to left or bottom to top by more than one pixel gives a count
    // of 0 or less here, and nothing is added.
    if (rows <= 0 || columns <= 0)
        return 0;
    if (rows == 1 || columns == 1)
        return ERR_BADVALUE;

    const size_t stride = size_t(width) * size_t(channels);
    for (int64_t i = 0; i < rows; ++i) {
        const double t = double(i) / double(rows - 1);
        // The same t cuts the source and the destination edges, and the same j is used along both
        // rows, so the two points of a pass correspond.
        const PointD sl = lerp(corner(sourceQuad, A), corner(sourceQuad, C), t);
        const PointD sr = lerp(corner(sourceQuad, B), corner(sourceQuad, D), t);
        const PointD dl = lerp(corner(destQuad, A), corner(destQuad, C), t);
        const PointD dr = lerp(corner(destQuad, B), corner(destQuad, D), t);
        for (int64_t j = 0; j < columns; ++j) {
            const PointD s = onSegment(sl, sr, int(j), int(columns));
            const PointD p = onSegment(dl, dr, int(j), int(columns));
            if (!(s.x >= 0.0 && s.y >= 0.0 && p.x >= 0.0 && p.y >= 0.0))
                continue;
            // The limits are strict but reach past width - 2: with width 7 a position of 5.5 is
            // used, with columns 5 and 6, where WarpProjective would skip it. A width or height of
            // 0 lets nothing through.
            if (!(s.x < double(width) - 1.0 && s.y < double(height) - 1.0 && p.x < double(destWidth) - 1.0 &&
                  p.y < double(destHeight) - 1.0))
                continue;
            const int sx = int(s.x), sy = int(s.y);
            // Fractions become 12-bit fixed point, 0 to 4095. The two weights multiplied scale a
            // sample by 2^24, which the shift by 24 removes again.
            const uint64_t fx = uint64_t((s.x - sx) * 4096.0), fy = uint64_t((s.y - sy) * 4096.0);
            const uint8_t *s0 = source + size_t(sy) * stride + size_t(sx) * size_t(channels);
            const uint8_t *s1 = s0 + stride;
            const int px = int(p.x), py = int(p.y);
            const double gx = p.x - px, gy = p.y - py;
            // The weights sum to 1 and follow the order of cells: upper left, upper right, lower
            // left, lower right.
            const double w[4] = {(1 - gx) * (1 - gy), gx * (1 - gy), (1 - gx) * gy, gx * gy};
            const size_t cells[4] = {
                size_t(py) * size_t(destWidth) + size_t(px), size_t(py) * size_t(destWidth) + size_t(px) + 1,
                size_t(py + 1) * size_t(destWidth) + size_t(px), size_t(py + 1) * size_t(destWidth) + size_t(px) + 1};
            // Done once per grid point, outside the channel loop, because weightSums has one cell
            // per pixel while valueSums has one per channel.
            for (int k = 0; k < 4; ++k)
                weightSums[cells[k]] += w[k];
            for (int ch = 0; ch < channels; ++ch) {
                const uint64_t v = (s0[ch] * (4096 - fx) * (4096 - fy) + s0[channels + ch] * fx * (4096 - fy) +
                                    s1[ch] * (4096 - fx) * fy + s1[channels + ch] * fx * fy) >>
                                   24;
                const double value = double(v & 0xFF);
                for (int k = 0; k < 4; ++k)
                    valueSums[cells[k] * size_t(channels) + size_t(ch)] += w[k] * value;
            }
        }
    }
    return 0;
}
