// Whether a point of a traced stroke continues it or is a corner at which
// the stroke may be cut: the local turn at the point, then the directions
// from the point to the stroke's two ends.
#include <algorithm>
#include <cstdlib>

#include "frame/logger.h"
#include "orientation/stroke.h"

namespace {

// One axis of the points: rows (x) or columns (y).
struct Axis {
    const uint8_t *v;
    int32_t operator[](int32_t i) const { return v[i]; }
};

enum class Next {
    kZero,
    kOne,
    kEnds
};

// The row test (axis = rows) or column test (axis = columns) of the end
// vectors.
int32_t axisTest(Axis v, int32_t p, int32_t n)
{
    const bool endsFlat = v[n - 1] == v[n - 2] && v[0] == v[1];
    if (!(p >= 4 && p != n - 1 && !endsFlat))
        return 1;
    const int32_t at = v[p], a = v[p - 1], b = v[p + 1];
    if (at == b)
        return at != a && a != v[p - 2] ? int32_t(v[0] == v[1]) : 1;
    if (at != a)
        return 0;
    return b != v[p + 2] ? int32_t(v[n - 1] == v[n - 2]) : 1;
}

int32_t endVectors(const AOStroke &s, int32_t p, int32_t n)
{
    const int32_t f = n < 5 ? 0 : 1, l = n < 5 ? n - 1 : n - 2;
    const int64_t a = int64_t{s.list_x[f]} - s.list_x[p], c = int64_t{s.list_y[f]} - s.list_y[p];
    const int64_t b = int64_t{s.list_x[l]} - s.list_x[p], d = int64_t{s.list_y[l]} - s.list_y[p];
    if ((d == 0 && a == 0) || (c == 0 && b == 0))
        return 0;
    const bool acZero = a * c == 0, bdZero = b * d == 0;
    if (acZero && bdZero)
        return 1;
    if (!acZero && !bdZero) {
        if (a * b * c * d < 0 && (std::llabs(a) > 1 || std::llabs(b) > 1))
            return std::llabs(c) <= 1 && std::llabs(d) <= 1 ? 1 : 0;
        return 1;
    }
    return a == 0 || b == 0 ? axisTest(Axis{s.list_x}, p, n) : axisTest(Axis{s.list_y}, p, n);
}

// The local turn at the point; kEnds goes on with the end vectors.
Next localShape(const AOStroke &s, int32_t p, int32_t n)
{
    const Axis x{s.list_x}, y{s.list_y};
    const int32_t X = x[p], Y = y[p], xa = x[p - 1], ya = y[p - 1], xb = x[p + 1], yb = y[p + 1];
    if (xa == xb || ya == yb)
        return Next::kEnds;
    const int32_t dA = std::abs(Y - ya) + std::abs(X - xa), dB = std::abs(Y - yb) + std::abs(X - xb);
    const bool rowEnds = x[0] == x[1] && x[n - 1] == x[n - 2];
    const bool colEnds = y[0] == y[1] && y[n - 1] == y[n - 2];
    if (dB <= dA) {
        if (X == xb)
            return x[p - 2] == xa || rowEnds ? Next::kEnds : Next::kZero;
        if (Y != yb)
            return Next::kZero;
        return y[p - 2] == ya || colEnds ? Next::kEnds : Next::kZero;
    }
    if (X == xa) {
        if (x[p + 2] == xb)
            return 2 * (y[n - 1] - Y) < Y - y[0] ? Next::kZero : Next::kEnds;
        return rowEnds ? Next::kEnds : Next::kZero;
    }
    if (Y == ya) {
        if (y[p + 2] == yb)
            return 2 * (x[n - 1] - X) < X - x[0] ? Next::kZero : Next::kEnds;
        return colEnds ? Next::kEnds : Next::kZero;
    }
    return Next::kZero;
}

} // namespace

int32_t strokePointCheck(const AOStroke *stroke, int32_t position)
{
    LVLOG(1, "in \n");
    const AOStroke &s = *stroke;
    const int32_t n = std::clamp(s.count, 0, kStrokePointCapacity), p = position;
    int32_t result = 1;
    const bool shortSpan = int32_t{s.list_x[std::max(n - 1, 0)]} - s.list_x[0] <= 1 ||
                           int32_t{s.list_y[std::max(n - 1, 0)]} - s.list_y[0] <= 1;
    if (!(p <= 1 || p >= n - 2 || shortSpan)) {
        const Next next = localShape(s, p, n);
        result = next == Next::kZero ? 0 : endVectors(s, p, n);
    }
    LVLOG(1, "out\n");
    return result;
}
