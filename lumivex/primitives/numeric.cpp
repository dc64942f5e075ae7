/*
 * numeric.cpp - small numeric helpers (see numeric.h).
 */
#include "primitives/numeric.h"

#include <cmath>
#include <cstdlib>

#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

namespace {

// Helpers for sorting, degree trigonometry, point centroids, line fitting and fixed-point
// resampling tables, which keep no state between calls. The exported comparators are thin wrappers
// over the two templates, except for the double versions. FitLineToPointList walks its list once
// to gather sums, has fitSecondOnFirst solve the fit in both directions, then picks one result and
// scales it to integers. The table builders hand memory to the caller, who owns it afterwards.
// Failures come back as negative codes, so callers must test the result before using the outputs.
template <class T>
int ascending(const void *a, const void *b)
{
    return *static_cast<const T *>(a) < *static_cast<const T *>(b) ? -1 : 1;
}

template <class T>
int descending(const void *a, const void *b)
{
    return *static_cast<const T *>(b) < *static_cast<const T *>(a) ? -1 : 1;
}

// A quarter of pi divided by 45, which is pi / 180.
constexpr double kRadiansPerDegree = 0.7853981633974483 / 45;

// Line u x + v y + w = 0 with e, the mean squared residual of the points. Either u or v is exactly
// 1, as the fit solves for one coordinate.
struct Fit {
    double u, v, w, e;
};

// Doubles throughout, n included, so that products such as n * xx are not formed in 32-bit
// integers.
struct Sums {
    double n = 0, x = 0, y = 0, xy = 0, xx = 0, yy = 0;
};

/* Line through the points with the given sums, fitting the second
 * coordinate on the first (swap the roles for x on y). */
Fit fitSecondOnFirst(double n, double sa, double sb, double sab, double saa, double sbb, int32_t firstA)
{
    const double d = n * saa - sa * sa;
    // All first coordinates equal leave no slope to solve for; the line is then first coordinate =
    // firstA, which the points meet exactly.
    if (d == 0)
        return {1, 0, -static_cast<double>(firstA), 0};
    // Least squares for b = -u a - w. Points (0,1) and (2,5) give d = 4, u = -2 and w = -1, that
    // is b = 2a + 1.
    const double u = -(n * sab - sa * sb) / d;
    const double w = -(sb * saa - sab * sa) / d;
    // The mean of (u a + b + w)^2 expanded into the sums, so the points need no second pass.
    const double e = ((u * saa + 2 * sab) * u + sbb + (n * w + 2 * sb + 2 * u * sa) * w) / n;
    return {u, 1, w, e};
}

} // namespace

int CompareU8Ascending(const void *a, const void *b) { return ascending<uint8_t>(a, b); }
int CompareU8Descending(const void *a, const void *b) { return descending<uint8_t>(a, b); }
int CompareI32Ascending(const void *a, const void *b) { return ascending<int32_t>(a, b); }
int CompareI32Descending(const void *a, const void *b) { return descending<int32_t>(a, b); }

int CompareF64Ascending(const void *a, const void *b)
{
    // Not routed through ascending: with a NaN operand its < test would end in 1, while >= gives
    // -1 here.
    return *static_cast<const double *>(a) >= *static_cast<const double *>(b) ? 1 : -1;
}

int CompareF64Descending(const void *a, const void *b)
{
    return *static_cast<const double *>(b) >= *static_cast<const double *>(a) ? 1 : -1;
}

int32_t MaxOfThree(int32_t a, int32_t b, int32_t c)
{
    const int32_t m = a > b ? a : b;
    return m > c ? m : c;
}

int32_t MinOfThree(int32_t a, int32_t b, int32_t c)
{
    const int32_t m = a < b ? a : b;
    return m < c ? m : c;
}

double TanDeg(double degrees) { return std::tan(degrees * kRadiansPerDegree); }
double SinDeg(double degrees) { return std::sin(degrees * kRadiansPerDegree); }
double CosDeg(double degrees) { return std::cos(degrees * kRadiansPerDegree); }

int32_t PointListCentroid(const PointListNode *first, double *centroid)
{
    if (first == nullptr || centroid == nullptr)
        return SS_NULLPARAMETER;
    int32_t n = 0;
    // Unsigned addition makes the wrap well defined; the cast back to signed below restores
    // negative sums.
    uint32_t sx = 0, sy = 0; // 32-bit sums, wrapping as signed ones would
    for (const PointListNode *p = first; p != nullptr; p = p->next, ++n) {
        sx += static_cast<uint32_t>(p->x);
        sy += static_cast<uint32_t>(p->y);
    }
    // The null check above guarantees at least one node, so n is not 0 here. The list must end in
    // a null next.
    centroid[0] = static_cast<double>(static_cast<int32_t>(sx)) / n;
    centroid[1] = static_cast<double>(static_cast<int32_t>(sy)) / n;
    return n;
}

int32_t PointListCentroidInt(const PointListNode *first, int32_t *centroid)
{
    if (first == nullptr || centroid == nullptr)
        return SS_NULLPARAMETER;
    int32_t n = 0;
    uint32_t sx = 0, sy = 0;
    for (const PointListNode *p = first; p != nullptr; p = p->next, ++n) {
        sx += static_cast<uint32_t>(p->x);
        sy += static_cast<uint32_t>(p->y);
    }
    // Integer division: x values -1 and -2 sum to -3 and give -1.
    centroid[0] = static_cast<int32_t>(sx) / n;
    centroid[1] = static_cast<int32_t>(sy) / n;
    return n;
}

int32_t PointArrayCentroid(const int32_t *points, int32_t count, double *centroid)
{
    if (points == nullptr || centroid == nullptr)
        return SS_NULLPARAMETER;
    if (count < 1)
        return SS_ILLEGALDATA;
    uint32_t sx = 0, sy = 0;
    for (int32_t k = 0; k < count; ++k) {
        // The array holds x, y pairs, so it needs 2 * count elements.
        sx += static_cast<uint32_t>(points[2 * k]);
        sy += static_cast<uint32_t>(points[2 * k + 1]);
    }
    centroid[0] = static_cast<double>(static_cast<int32_t>(sx)) / count;
    centroid[1] = static_cast<double>(static_cast<int32_t>(sy)) / count;
    return count;
}

int FitLineToPointList(const PointListNode *first, int32_t *u, int32_t *v, int32_t *w, int32_t mode, int64_t *score)
{
    if (first == nullptr || first->next == nullptr || mode < 1 || mode > 3)
        return -1;
    Sums s;
    int32_t sx = 0, sy = 0;
    for (const PointListNode *p = first; p != nullptr; p = p->next) {
        s.n += 1;
        sx += p->x;
        sy += p->y;
        // Each product is reduced to 32 bits before it is added, while the running total is a
        // double.
        s.xy += static_cast<int32_t>(static_cast<uint32_t>(p->x) * static_cast<uint32_t>(p->y));
        s.xx += static_cast<int32_t>(static_cast<uint32_t>(p->x) * static_cast<uint32_t>(p->x));
        s.yy += static_cast<int32_t>(static_cast<uint32_t>(p->y) * static_cast<uint32_t>(p->y));
    }
    s.x = sx;
    s.y = sy;
    const Fit yOnX = fitSecondOnFirst(s.n, s.x, s.y, s.xy, s.xx, s.yy, first->x);
    Fit xOnY = fitSecondOnFirst(s.n, s.y, s.x, s.xy, s.yy, s.xx, first->y);
    // For x on y the solver's first coordinate was y, so its u belongs to y and its v to x.
    xOnY = {xOnY.v, xOnY.u, xOnY.w, xOnY.e}; // the roles of x and y back
    // The same expressions as d in the two fits, so each flag tells whether that fit fell back to
    // the fixed vertical or horizontal line.
    const bool allXEqual = s.n * s.xx - s.x * s.x == 0;
    const bool allYEqual = s.n * s.yy - s.y * s.y == 0;
    Fit kept{};
    if (mode == 1) {
        kept = xOnY;
    } else if (mode == 2) {
        kept = yOnX;
    } else if (allXEqual) {
        // Both flags set means that the points coincide and no direction exists. Modes 1 and 2
        // skip this test and return the fallback line.
        if (allYEqual)
            return -1;
        kept = yOnX;
    } else if (allYEqual) {
        kept = xOnY;
    } else {
        kept = xOnY.e < yOnX.e ? xOnY : yOnX;
    }
    // Integer normal form: the largest magnitude brought into (32768, 65536].
    const double m = std::fmax(std::fabs(kept.u), std::fmax(std::fabs(kept.v), std::fabs(kept.w)));
    // Powers of two keep the ratio of the coefficients. One of u and v is 1, so m is at least 1
    // and the doubling loop ends. For -2, 1, -1 the scale becomes 32768, giving -65536, 32768,
    // -32768.
    double scale = 1;
    if (m > 65536) {
        double d = 2;
        while (d * 65536 < m)
            d *= 2;
        scale = 1 / d;
    } else {
        while (m * scale * 2 <= 65536)
            scale *= 2;
    }
    if (u != nullptr)
        *u = static_cast<int32_t>(kept.u * scale);
    if (v != nullptr)
        *v = static_cast<int32_t>(kept.v * scale);
    if (w != nullptr)
        *w = static_cast<int32_t>(kept.w * scale);
    if (score != nullptr) {
        // The absolute value absorbs a slightly negative e from rounding. The score is truncated:
        // e = 2.5 gives 87.
        const double e = std::fabs(kept.e);
        *score = e >= 20 ? 0 : (e == 0 ? 100 : static_cast<int64_t>(static_cast<int32_t>(100 - 5 * e)));
    }
    return 0;
}

int MakeRatioTables(int32_t a, int32_t b, int32_t **xFraction, int32_t **yFraction, int32_t **xStep, int32_t **yStep,
                    int32_t *numerator, int32_t *period)
{
    if (a % 100 != 0 || b % 100 != 0 || b == 0)
        return ERR_NOTSUPPORT;
    const double c = static_cast<double>(a) / b;
    struct Ratio {
        int key, m, n;
    };
    static constexpr Ratio kRatios[] = {{1000, 1, 1}, {833, 5, 6}, {800, 4, 5}, {750, 3, 4}, {666, 2, 3}, {600, 3, 5},
                                        {500, 1, 2},  {400, 2, 5}, {333, 1, 3}, {250, 1, 4}, {200, 1, 5}, {166, 1, 6}};
    // Truncated thousandths of the ratio match the keys: 500 / 600 gives 833, hence 5/6.
    const int key = static_cast<int>(1000 * c);
    int n = 0;
    for (const Ratio &r : kRatios)
        if (r.key == key) {
            *numerator = r.m;
            n = r.n;
        }
    // A ratio without a match still returns 0, with period 0, numerator unwritten and no table
    // touched, so callers must check the period. A table passed in non-null must already hold n *
    // n entries.
    if (n > 0) {
        int32_t **tables[4] = {xFraction, yFraction, xStep, yStep};
        for (int32_t **t : tables)
            if (*t == nullptr) {
                *t = static_cast<int32_t *>(AllocateMemory(nullptr, static_cast<uint32_t>(n * n * 8), LV_ALLOC_ZERO));
                if (*t == nullptr)
                    return ERR_LOWMEMORY;
            }
    }
    *period = n;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // Steps are the whole source pixels, fractions the rest in sixtieths. With c = 3/4, j
            // = 3 gives 2.25: step 2, fraction 15. The x tables vary with j only, the y tables
            // with i only.
            const double jc = j * c;
            const double ic = i * c;
            (*xStep)[i * n + j] = static_cast<int32_t>(jc);
            (*xFraction)[i * n + j] = static_cast<int32_t>((jc - static_cast<int32_t>(jc)) * 60);
            (*yStep)[i * n + j] = static_cast<int32_t>(ic);
            (*yFraction)[i * n + j] = static_cast<int32_t>((ic - static_cast<int32_t>(ic)) * 60);
        }
    return 0;
}

int MakeWeightTables(const int32_t *weights1, const int32_t *weights2, int32_t n, int32_t ***table1, int32_t ***table2,
                     int32_t ***table3)
{
    // The upper bound keeps n * n within 32 bits.
    if (n < 0 || n > 4096)
        return ERR_LOWMEMORY;
    const uint32_t m = static_cast<uint32_t>(n) * static_cast<uint32_t>(n);
    int32_t **tables[3] = {nullptr, nullptr, nullptr};
    // Visits all m rows even after a partial build, so it relies on the zero-filled pointer
    // arrays: rows not yet taken are null, not garbage.
    auto release = [&] {
        for (int32_t **t : tables)
            if (t != nullptr) {
                for (uint32_t k = 0; k < m; ++k)
                    FreeMemory(t[k]);
                FreeMemory(t);
            }
    };
    const auto pointerBytes = lv::checkedBufferSize(m, sizeof(int32_t *));
    if (!pointerBytes)
        return ERR_LOWMEMORY;
    for (auto &t : tables) {
        t = static_cast<int32_t **>(AllocateMemory(nullptr, *pointerBytes, LV_ALLOC_ZERO));
        if (t == nullptr) {
            release();
            return ERR_LOWMEMORY;
        }
        for (uint32_t k = 0; k < m; ++k) {
            t[k] = static_cast<int32_t *>(AllocateMemory(nullptr, 256 * sizeof(int32_t), LV_ALLOC_ZERO));
            if (t[k] == nullptr) {
                release();
                return ERR_LOWMEMORY;
            }
        }
    }
    // The outputs are set only after all three tables are filled. With weights in sixtieths, every
    // table is in units of 1/3600: weights 30 and 30 with t = 200 give 360000 in tables 1 and 2
    // and 180000 in table 3.
    for (uint32_t k = 0; k < m; ++k)
        for (int32_t t = 0; t < 256; ++t) {
            // 32-bit products, wrapping as the tables' users expect.
            tables[0][k][t] = static_cast<int32_t>(static_cast<uint32_t>(weights1[k]) * static_cast<uint32_t>(t * 60));
            tables[1][k][t] = static_cast<int32_t>(static_cast<uint32_t>(weights2[k]) * 60u * static_cast<uint32_t>(t));
            tables[2][k][t] = static_cast<int32_t>(static_cast<uint32_t>(weights1[k]) *
                                                   static_cast<uint32_t>(weights2[k]) * static_cast<uint32_t>(t));
        }
    *table1 = tables[0];
    *table2 = tables[1];
    *table3 = tables[2];
    return 0;
}
