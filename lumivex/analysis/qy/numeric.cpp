/* numeric.cpp - line fit, intersections, maxima, boxes, histograms. */
#include "numeric.h"

#include <cmath>
#include <cstdlib>

#include "primitives/numeric.h"

namespace {

// Small geometry and statistics routines that work on the caller's arrays and keep no state
// between calls. The line fit gathers its sums in one pass, derives a line for one or both axes,
// and uses the residual and the degenerate mark to choose between them. The bounding box search,
// the eigen solver, the resampler and the threshold search each stand alone. Histogram routines
// add to the caller's counters without clearing them, so several images can be gathered in one
// histogram, but a fresh count needs zeroed arrays.
struct AxisFit {
    double a, b, c, residual;
    bool degenerate; // all x equal (y on x) or all y equal (x on y)
};

// n is a double so that the products in the fits are formed in floating point and not in 32-bit
// integers.
struct Sums {
    int32_t sx = 0, sy = 0;
    double sxy = 0, sxx = 0, syy = 0;
    double n = 0;
};

// Least squares for a*x + y + c = 0, with b fixed at 1; the residual is the mean squared vertical
// distance. Points (0,1), (1,3), (2,5) give d = 6, a = -2, c = -1 and residual 0, which is y = 2x
// + 1.
AxisFit fitYOnX(const Sums &s, const QYPoint &first)
{
    const double d = s.n * s.sxx - double(s.sx) * s.sx;
    // All x equal: the exact vertical line x = first.x.
    if (d == 0)
        return {1, 0, -double(first.x), 0, true};
    const double a = -(s.n * s.sxy - double(s.sx) * s.sy) / d;
    const double c = -(double(s.sy) * s.sxx - double(s.sx) * s.sxy) / d;
    const double r = (a * (2 * s.sxy + a * s.sxx) + s.syy + c * (s.n * c + 2.0 * s.sy + 2 * a * s.sx)) / s.n;
    return {a, 1, c, r, false};
}

// The same fit with the axes exchanged: x + b*y + c = 0, and the residual measures horizontal
// distance. Equal y values give the horizontal line through the first point.
AxisFit fitXOnY(const Sums &s, const QYPoint &first)
{
    const double d = s.n * s.syy - double(s.sy) * s.sy;
    if (d == 0)
        return {0, 1, -double(first.y), 0, true};
    const double b = -(s.n * s.sxy - double(s.sx) * s.sy) / d;
    const double c = -(double(s.sx) * s.syy - double(s.sy) * s.sxy) / d;
    const double r = (b * (2 * s.sxy + b * s.syy) + s.sxx + c * (s.n * c + 2.0 * s.sx + 2 * b * s.sy)) / s.n;
    return {1, b, c, r, false};
}

// Any mode other than 1 means "differs from value"; QYFindBoundingBox admits only 1 and 2.
bool matches(uint8_t pixel, uint8_t value, int32_t mode) { return mode == 1 ? pixel == value : pixel != value; }

// Rounds up for non-negative s: 7 / 2 gives 4. n must be above 0.
int32_t ceilDiv(int64_t s, int64_t n) { return static_cast<int32_t>((s + n - 1) / n); }

} // namespace

int32_t QYFitLine(const QYPoint *points, int32_t count, double *a, double *b, double *c, int32_t mode,
                  int64_t *score)
{
    // Bad arguments share the code of a failed fit. The outputs are not touched on either path.
    if (points == nullptr || count < 2 || mode < QY_FIT_X_ON_Y || mode > QY_FIT_BEST)
        return QY_FITFAILED;
    Sums s;
    s.n = count;
    for (int32_t i = 0; i < count; ++i) {
        // 32-bit sums as the fit defines them; wrap rather than overflow.
        s.sx = int32_t(uint32_t(s.sx) + uint32_t(points[i].x));
        s.sy = int32_t(uint32_t(s.sy) + uint32_t(points[i].y));
        s.sxy += double(points[i].x) * points[i].y;
        s.sxx += double(points[i].x) * points[i].x;
        s.syy += double(points[i].y) * points[i].y;
    }
    AxisFit kept{};
    // A fixed mode accepts a degenerate result, so equal x values still yield the vertical line,
    // with score 100.
    if (mode == QY_FIT_Y_ON_X) {
        kept = fitYOnX(s, points[0]);
    } else if (mode == QY_FIT_X_ON_Y) {
        kept = fitXOnY(s, points[0]);
    } else {
        const AxisFit yx = fitYOnX(s, points[0]);
        const AxisFit xy = fitXOnY(s, points[0]);
        if (yx.degenerate) {
            // Both fits degenerate means that all points coincide and no direction exists.
            if (xy.degenerate)
                return QY_FITFAILED;
            kept = yx;
        } else if (xy.degenerate) {
            kept = xy;
        } else {
            // On equal residuals the y-on-x fit is kept.
            kept = xy.residual < yx.residual ? xy : yx;
        }
    }
    if (a != nullptr)
        *a = kept.a;
    if (b != nullptr)
        *b = kept.b;
    if (c != nullptr)
        *c = kept.c;
    if (score != nullptr) {
        // Rounding can push a near-zero residual slightly below 0, hence the absolute value. The
        // score loses 5 points per unit and is truncated: 2.5 gives 87, 0.001 gives 99, and 20 or
        // more gives 0.
        const double r = std::fabs(kept.residual);
        *score = r >= 20 ? 0 : (r == 0 ? 100 : static_cast<int64_t>(100 - 5 * r));
    }
    return QY_SUCCESS;
}

// Meets the line through p with direction d (a vector, not a second point) and the line through q1
// and q2. For p (0,0), d (1,1), q1 (0,4), q2 (4,0) the denominator is 8, the numerator 16 and t =
// 2, so the result is (2,2). Neither line is bounded, so the meeting point may lie beyond q1 or
// q2.
int32_t QYIntersectLines(QYPoint p, QYPoint d, QYPoint q1, QYPoint q2, double *out)
{
    if (out == nullptr)
        return QY_PARAERROR;
    // int32 arithmetic by definition; computed in 64 bits, it cannot overflow.
    const int64_t dy = int64_t{q1.y} - q2.y;
    const int64_t dx = int64_t{q1.x} - q2.x;
    const int64_t denominator = int64_t{d.x} * dy - int64_t{d.y} * dx;
    // Zero for parallel lines, and also when d is the zero vector or q1 equals q2.
    if (denominator == 0)
        return QY_UNUSABLE;
    const int64_t numerator = (int64_t{q1.x} - p.x) * dy + (int64_t{p.y} - q1.y) * dx;
    const double t = double(numerator) / double(denominator);
    out[0] = p.x + d.x * t;
    out[1] = p.y + d.y * t;
    return QY_SUCCESS;
}

// Slope angle in degrees of a*x + b*y + c = 0, the form QYFitLine produces. a = -1, b = 1 gives
// 45; b = 0 is vertical and gives 90, which also avoids the division.
int32_t QYLineAngle(double *out, double a, double b)
{
    if (out == nullptr)
        return QY_PARAERROR;
    *out = b == 0 ? 90.0 : std::atan(-a / b) * 57.29577951308232;
    return QY_SUCCESS;
}

// Reads the buffer as 32-bit integers. Failures return the error code in place of the maximum, so
// only status can tell an error from a real value that happens to equal it.
int32_t QYBufferMax(const QYBuffer *buffer, int32_t *status)
{
    int32_t ignored = 0;
    int32_t &result = status != nullptr ? *status : ignored;
    if (buffer == nullptr || buffer->cpBuf == nullptr) {
        result = QY_PARAERROR;
        return QY_PARAERROR;
    }
    // The element count must fit the buffer's byte size; the product is taken in 64 bits so a
    // large count cannot wrap past the test.
    if (buffer->iDataNumber < 1 || int64_t{buffer->iDataNumber} * 4 > buffer->iBufSize) {
        result = QY_UNUSABLE;
        return QY_UNUSABLE;
    }
    const auto *values = reinterpret_cast<const int32_t *>(buffer->cpBuf);
    int32_t best = values[0];
    for (int32_t i = 1; i < buffer->iDataNumber; ++i)
        best = values[i] > best ? values[i] : best;
    result = QY_SUCCESS;
    return best;
}

// As with QYBufferMax, check status before using the returned value.
int32_t QYMaxOfInts(const int32_t *values, int32_t count, int32_t *status)
{
    int32_t ignored = 0;
    int32_t &result = status != nullptr ? *status : ignored;
    if (values == nullptr || count < 1) {
        result = QY_PARAERROR;
        return QY_PARAERROR;
    }
    int32_t best = values[0];
    for (int32_t i = 1; i < count; ++i)
        best = values[i] > best ? values[i] : best;
    result = QY_SUCCESS;
    return best;
}

// Points are stored as x, y pairs. The outputs are ordered y before x, and since all four have the
// same type the compiler will not catch a swap.
int32_t QYPointsBoundingBox(const double *points, int32_t count, double *minY, double *maxY, double *minX,
                            double *maxX)
{
    if (points == nullptr || count < 1 || minY == nullptr || maxY == nullptr || minX == nullptr || maxX == nullptr)
        return QY_PARAERROR;
    *minX = *maxX = points[0];
    *minY = *maxY = points[1];
    for (int32_t i = 1; i < count; ++i) {
        const double x = points[2 * i], y = points[2 * i + 1];
        if (x < *minX)
            *minX = x;
        if (x > *maxX)
            *maxX = x;
        if (y < *minY)
            *minY = y;
        if (y > *maxY)
            *maxY = y;
    }
    return QY_SUCCESS;
}

// Finds the first match from the top and then from the bottom, and uses their columns as a
// provisional left and right. The columns outside these are then scanned inwards. Matches at
// (5,2), (9,3) and (3,4) give top 2, bottom 4 and left 3, and the column scan finds right 9. The
// edges are inclusive, and out is written only on success.
int32_t QYFindBoundingBox(const QYImage *image, const QYRect *search, QYRect *out, uint8_t value, int32_t mode)
{
    if (image == nullptr || search == nullptr || out == nullptr || image->cpData == nullptr ||
        image->ucBitsPerPixel != 8 || (mode != 1 && mode != 2))
        return QY_PARAERROR;
    // The search stops at the image's edges.
    const int32_t left = search->iLeft < 0 ? 0 : search->iLeft;
    const int32_t top = search->iTop < 0 ? 0 : search->iTop;
    const int32_t right = search->iRight >= image->iWidth ? image->iWidth - 1 : search->iRight;
    const int32_t bottom = search->iBottom >= image->iHeight ? image->iHeight - 1 : search->iBottom;
    auto at = [&](int32_t x, int32_t y) { return image->cpData[int64_t{y} * image->iBytesPerLine + x]; };
    int32_t x0 = -1, y0 = -1;
    for (int32_t y = top; y <= bottom && y0 < 0; ++y)
        for (int32_t x = left; x <= right; ++x)
            if (matches(at(x, y), value, mode)) {
                x0 = x;
                y0 = y;
                break;
            }
    if (y0 < 0)
        return QY_NOTHING;
    QYRect box{x0, x0, y0, y0};
    bool found = false;
    // Stops above y0: with no match in a lower row, the box stays one row high.
    for (int32_t y = bottom; y > y0 && !found; --y)
        for (int32_t x = left; x <= right; ++x)
            if (matches(at(x, y), value, mode)) {
                box.iBottom = y;
                if (x < box.iLeft)
                    box.iLeft = x;
                if (x > box.iRight)
                    box.iRight = x;
                found = true;
                break;
            }
    // Needs the final top and bottom, so it may run only after both row scans. Rows outside them
    // hold no match and can be skipped.
    auto columnHas = [&](int32_t x) {
        for (int32_t y = box.iTop; y <= box.iBottom; ++y)
            if (matches(at(x, y), value, mode))
                return true;
        return false;
    };
    // Works from the outside in, so the first column with a match is the true edge; if none has
    // one, the provisional edge stands.
    for (int32_t x = left; x < box.iLeft; ++x)
        if (columnHas(x)) {
            box.iLeft = x;
            break;
        }
    for (int32_t x = right; x > box.iRight; --x)
        if (columnHas(x)) {
            box.iRight = x;
            break;
        }
    *out = box;
    return QY_SUCCESS;
}

// For a symmetric matrix stored as four values; unequal off-diagonal entries are refused by exact
// comparison. The root is not negative, so lambda1 is the larger: {2, 1, 1, 2} gives 3 and 1.
int32_t QYEigenValues2x2(const double *m, double *lambda1, double *lambda2)
{
    if (m == nullptr || lambda1 == nullptr || lambda2 == nullptr || m[1] != m[2])
        return QY_PARAERROR;
    const double d = std::sqrt((m[0] - m[3]) * (m[0] - m[3]) + 4 * m[1] * m[1]);
    *lambda1 = (m[0] + m[3] + d) / 2;
    *lambda2 = (m[0] + m[3] - d) / 2;
    return QY_SUCCESS;
}

// Expects the eigenvalues of the same matrix, in the order QYEigenValues2x2 returns them. The
// first matrix row gives the direction (m[1], lambda - m[0]), scaled to length 1. For {2, 1, 1,
// 2}, 3 leads to (1,1) and 1 to (1,-1) before scaling.
int32_t QYEigenVectors2x2(const double *m, double *first, double *second, double lambda1, double lambda2)
{
    if (m == nullptr || first == nullptr || second == nullptr || m[1] != m[2])
        return QY_PARAERROR;
    if (m[1] != 0) {
        const double l1 = std::hypot(m[1], lambda1 - m[0]);
        const double l2 = std::hypot(m[1], lambda2 - m[0]);
        first[0] = m[1] / l1;
        first[1] = (lambda1 - m[0]) / l1;
        second[0] = m[1] / l2;
        second[1] = (lambda2 - m[0]) / l2;
        return QY_SUCCESS;
    }
    // A diagonal matrix has the axes as eigenvectors. The larger entry goes first to agree with
    // lambda1; the lambda arguments are not read here.
    const bool xFirst = m[0] >= m[3];
    first[0] = xFirst ? 1 : 0;
    first[1] = xFirst ? 0 : 1;
    second[0] = xFirst ? 0 : 1;
    second[1] = xFirst ? 1 : 0;
    return QY_SUCCESS;
}

// Scales the input, resamples it to n values and stretches the result so that its largest value
// becomes target. Input {1, 3} with scale 10, n = 4 and target 90 becomes {40, 80, 120, 80} and
// then {30, 60, 90, 60}.
int32_t QYResampleToInts(int32_t *out, int32_t n, int32_t target, const double *input, int32_t m, int32_t scale)
{
    if (out == nullptr || input == nullptr || n < 1 || m < 1)
        return QY_PARAERROR;
    auto s = [&](int32_t i) { return static_cast<int32_t>(input[i] * scale); };
    if (n == m) {
        for (int32_t i = 0; i < n; ++i)
            out[i] = s(i);
    } else {
        for (int32_t i = 0; i < n; ++i) {
            const int64_t position = int64_t{i} * m;
            const int32_t p = static_cast<int32_t>(position / n);
            const int32_t f = static_cast<int32_t>(position % n);
            const int32_t after = p + 1 < m ? p + 1 : 0; // the input is periodic
            // Linear interpolation left multiplied by n; the final scaling by the largest value
            // cancels that factor.
            out[i] = static_cast<int32_t>(int64_t{f} * s(after) + int64_t{n - f} * s(p));
        }
    }
    int32_t largest = out[0];
    for (int32_t i = 1; i < n; ++i)
        largest = out[i] > largest ? out[i] : largest;
    // Prevents a division by zero below. By now out already holds the resampled values.
    if (largest == 0)
        return QY_UNUSABLE;
    for (int32_t i = 0; i < n; ++i)
        out[i] = static_cast<int32_t>(int64_t{target} * out[i] / largest);
    return QY_SUCCESS;
}

// Both limits are inclusive, and low above high counts nothing. An empty image is a success that
// changes nothing.
int32_t QYHistogramInRange(const uint8_t *pixels, int32_t width, int32_t height, int32_t *histogram, uint8_t low,
                           uint8_t high)
{
    if (pixels == nullptr || histogram == nullptr)
        return QY_PARAERROR;
    const int64_t total = width > 0 && height > 0 ? int64_t{width} * height : 0;
    for (int64_t i = 0; i < total; ++i)
        if (pixels[i] >= low && pixels[i] <= high)
            ++histogram[pixels[i]];
    return QY_SUCCESS;
}

// The mask is read pixel for pixel alongside the image, so it needs the same width and height.
// count is increased, not set.
int32_t QYMaskedHistogram(const uint8_t *pixels, const uint8_t *mask, uint8_t key, int32_t width, int32_t height,
                          int32_t *histogram, int32_t *count)
{
    if (pixels == nullptr || mask == nullptr || histogram == nullptr || count == nullptr)
        return QY_PARAERROR;
    const int64_t total = width > 0 && height > 0 ? int64_t{width} * height : 0;
    for (int64_t i = 0; i < total; ++i)
        if (mask[i] == key) {
            ++histogram[pixels[i]];
            ++*count;
        }
    return QY_SUCCESS;
}

int32_t QYHistogram(const uint8_t *pixels, int32_t width, int32_t height, int32_t *histogram, int32_t *count)
{
    if (pixels == nullptr || histogram == nullptr || count == nullptr)
        return QY_PARAERROR;
    const int64_t total = width > 0 && height > 0 ? int64_t{width} * height : 0;
    for (int64_t i = 0; i < total; ++i) {
        ++histogram[pixels[i]];
        ++*count;
    }
    return QY_SUCCESS;
}

// Splits the bins at t, averages the mean of each side and repeats until the split no longer
// moves. With n = 8, six counts in bin 0 and two in bin 7, the split starts at 4, moves to the
// rounded-up overall mean 2, and settles at (7 + 0) / 2 = 3.
int32_t QYIntermeansThreshold(const int32_t *histogram, int32_t n)
{
    if (histogram == nullptr || n < 1)
        return 0;
    int32_t t = n / 2;
    int64_t n0 = 0, s0 = 0, n1 = 0, s1 = 0;
    for (int32_t i = 0; i < n; ++i) {
        (i < t ? n0 : n1) += histogram[i];
        (i < t ? s0 : s1) += int64_t{histogram[i]} * i;
    }
    // An empty histogram has no mean; the middle bin is returned.
    if (n0 + n1 == 0)
        return t;
    int32_t estimate = static_cast<int32_t>((s0 + s1 + n0 + n1 - 1) / (n0 + n1));
    for (int round = 1;; ++round) {
        if (estimate == t)
            return estimate;
        // At most one of the two loops runs. Moving only the bins between the old and new split
        // keeps the sums right without a full recount.
        for (int32_t i = estimate; i < t; ++i) { // bins estimate .. t-1 go up
            n0 -= histogram[i], s0 -= int64_t{histogram[i]} * i;
            n1 += histogram[i], s1 += int64_t{histogram[i]} * i;
        }
        for (int32_t i = t; i < estimate; ++i) { // bins t .. estimate-1 go down
            n1 -= histogram[i], s1 -= int64_t{histogram[i]} * i;
            n0 += histogram[i], s0 += int64_t{histogram[i]} * i;
        }
        // An empty side takes the other side's mean.
        const int32_t upper = n1 > 0 ? ceilDiv(s1, n1) : ceilDiv(s0, n0);
        const int32_t lower = n0 > 0 ? ceilDiv(s0, n0) : upper;
        const int32_t next = (upper + lower) / 2;
        // Bounds the search in case the split keeps alternating between values.
        if (round == 15)
            return next;
        t = estimate;
        estimate = next;
    }
}

// The angle is in thousandths of a degree. The longer axis takes its rounded step, and the other
// follows from the slope, held as a whole part and ten-thousandths. Angle 30000 and length 100
// give dx = 87, and 5773 * 87 / 10000 gives 50 for y.
int32_t QYStepAlongAngle(const QYPoint *from, QYPoint *to, int32_t distanceMm, int32_t angle, int32_t resolution)
{
    if (from == nullptr || to == nullptr)
        return QY_PARAERROR;
    // Millimetres to pixels at 25.4 mm per inch: 254 at resolution 300 gives 3000.
    const int32_t length = static_cast<int32_t>(int64_t{distanceMm} * 10 * resolution / 254);
    const double cosine = CosDeg(angle / 1000.0), sine = SinDeg(angle / 1000.0);
    const auto dx = static_cast<int32_t>(cosine * length + 0.5);
    const auto dy = static_cast<int32_t>(sine * length + 0.5);
    const int32_t a = static_cast<int32_t>(std::llabs(int64_t{angle}) % 180000);
    int64_t ti = 0, tf = 0, ci = 0, cf = 0;
    const double tangent = TanDeg(a / 1000.0);
    if (a != 0) {
        ti = std::llabs(static_cast<int64_t>(tangent));
        tf = std::llabs(static_cast<int64_t>((tangent - double(ti)) * 10000));
    }
    // At 0 the cotangent would divide by zero. At 90000 it stays 0, so x does not change.
    if (a != 90000 && a != 0) {
        const double cotangent = 1 / tangent;
        ci = std::llabs(static_cast<int64_t>(cotangent));
        cf = std::llabs(static_cast<int64_t>((cotangent - double(ci)) * 10000));
    }
    if (std::abs(dx) < std::abs(dy)) {
        to->x = static_cast<int32_t>(from->x + ci * dy + cf * dy / 10000);
        to->y = from->y + dy;
    } else {
        to->x = from->x + dx;
        to->y = static_cast<int32_t>(from->y + ti * dx + tf * dx / 10000);
    }
    return QY_SUCCESS;
}
