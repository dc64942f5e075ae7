/*
 * binding_line.cpp - the binding line of an open book: the gutter is the
 * darkest valley, so 128 columns and 128 rows each give one dark point
 * and the line through two of them that most others agree with wins.
 *
 *   BSCDetectBindingLine, BSCFitLineByPairs, BSCPointSide,
 *   BSCLineRowAt, BSCLineColumnAt
 */
#include <cmath>
#include <cstdlib>

#include "book_scan.h"
#include "primitives/geometry.h"

namespace {

constexpr int kSamples = 128;
constexpr int kMargin = 8;
constexpr int kMinAgreeing = 7;

// One walk across the page: n pixels at base + i * step.
struct Walk {
    const uint8_t *base;
    int64_t step;
    int32_t n;
    uint8_t at(int32_t i) const { return base[i * step]; }
};

// The darkest end of the first longest run of darkening steps, walking
// forward from kMargin; -1 when no step darkens.
int32_t longestRunForward(const Walk &w)
{
    int32_t found = -1, run = 0, best = 0;
    for (int32_t i = kMargin; i <= w.n - 1 - kMargin; ++i) {
        run = (i > 0 && w.at(i) < w.at(i - 1)) ? run + 1 : 0;
        if (run > best) {
            best = run;
            found = i;
        }
    }
    return found;
}

int32_t longestRunBackward(const Walk &w)
{
    int32_t found = -1, run = 0, best = 0;
    for (int32_t i = w.n - kMargin; i >= kMargin + 1; --i) {
        run = (i + 1 < w.n && w.at(i) < w.at(i + 1)) ? run + 1 : 0;
        if (run > best) {
            best = run;
            found = i;
        }
    }
    return found;
}

// The first darkest non-zero pixel.
int32_t darkestPixel(const Walk &w)
{
    int32_t found = -1, least = 256;
    for (int32_t i = kMargin; i <= w.n - 1 - kMargin; ++i) {
        const int32_t v = w.at(i);
        if (v != 0 && v < least) {
            least = v;
            found = i;
        }
    }
    return found;
}

int32_t darkPoint(const Walk &w, int k)
{
    switch (k % 3) {
    case 0: return longestRunForward(w);
    case 1: return longestRunBackward(w);
    default: return darkestPixel(w);
    }
}

int64_t normFloor(const LineEquation &l)
{
    return static_cast<int64_t>(std::sqrt(double(l.a) * l.a + double(l.b) * l.b));
}

// Does the line cross both ends of the search inside the image? For the
// horizontal search: left and right edges at rows 0..h-1.
bool crossesInside(const LineEquation &l, bool horizontal, int32_t w, int32_t h)
{
    if (horizontal) {
        if (l.b == 0)
            return false;
        const int64_t left = -int64_t(l.c) / l.b;
        const int64_t right = (-int64_t(w - 1) * l.a - l.c) / l.b;
        return left >= 0 && left < h && right >= 0 && right < h;
    }
    if (l.a == 0)
        return false;
    const int64_t top = -int64_t(l.c) / l.a;
    const int64_t bottom = (-int64_t(h - 1) * l.b - l.c) / l.a;
    return top >= 0 && top < w && bottom >= 0 && bottom < w;
}

struct Search {
    LineEquation best{};
    int32_t count = 0;
};

// pts[k] = {fixed coordinate, found coordinate}; the found one is -1
// when the sample has no dark point (such a sample still counts as a point
// at -1). A pair's count stops once the samples left cannot beat the best:
// only a higher count replaces it.
Search searchPairs(const int32_t (&pts)[kSamples][2], bool horizontal, int32_t w, int32_t h)
{
    int64_t xs[kSamples], ys[kSamples];
    for (int k = 0; k < kSamples; ++k) {
        xs[k] = horizontal ? pts[k][0] : pts[k][1];
        ys[k] = horizontal ? pts[k][1] : pts[k][0];
    }
    Search s;
    for (int g = 1; g < kSamples; ++g) {
        for (int i = g; i < kSamples; ++i) {
            const int j = i - g;
            if (pts[i][1] < 0 || pts[j][1] < 0)
                continue;
            LineEquation l{};
            if (LineThroughPoints(int32_t(xs[j]), int32_t(ys[j]), int32_t(xs[i]), int32_t(ys[i]), &l) != 0)
                continue;
            if (!crossesInside(l, horizontal, w, h))
                continue;
            const int64_t limit = 3 * normFloor(l), a = l.a, b = l.b, c = l.c;
            int32_t count = 0;
            for (int k = 0; k < kSamples && count + (kSamples - k) > s.count; ++k)
                count += std::llabs(a * xs[k] + b * ys[k] + c) < limit ? 1 : 0;
            if (count > s.count) {
                s.count = count;
                s.best = l;
            }
        }
    }
    return s;
}

} // namespace

int32_t BSCLineRowAt(const BSCLine &line, int32_t x)
{
    return line.b == 0 ? 0 : static_cast<int32_t>((-int64_t(line.a) * x - line.c) / line.b);
}

int32_t BSCLineColumnAt(const BSCLine &line, int32_t y)
{
    return line.a == 0 ? 0 : static_cast<int32_t>((-int64_t(line.b) * y - line.c) / line.a);
}

int32_t BSCDetectBindingLine(const uint8_t *gray, int32_t w, int32_t h, BSCLine *line)
{
    if (gray == nullptr || line == nullptr || w <= 0 || h <= 0)
        return -1;
    int32_t columns[kSamples][2];
    int32_t rows[kSamples][2];
    for (int k = 0; k < kSamples; ++k) {
        columns[k][0] = static_cast<int32_t>((int64_t(k) * w) >> 7);
        rows[k][0] = static_cast<int32_t>((int64_t(k) * h) >> 7);
        columns[k][1] = darkPoint(Walk{gray + columns[k][0], w, h}, k);
        rows[k][1] = darkPoint(Walk{gray + int64_t(rows[k][0]) * w, 1, w}, k);
    }
    const Search across = searchPairs(columns, true, w, h);
    const Search down = searchPairs(rows, false, w, h);
    if (across.count <= kMinAgreeing && down.count <= kMinAgreeing)
        return -1;
    const bool horizontal = across.count > down.count;
    const LineEquation &l = horizontal ? across.best : down.best;
    *line = BSCLine{l.a, l.b, l.c, uint8_t(horizontal ? 0 : 1)};
    return 0;
}

int32_t BSCFitLineByPairs(const int32_t (*points)[2], int32_t n, int32_t tolerance, BSCLine *line)
{
    int32_t best = 0;
    if (points == nullptr || line == nullptr)
        return 0;
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = i + 1; j < n; ++j) {
            LineEquation l{};
            if (LineThroughPoints(points[i][0], points[i][1], points[j][0], points[j][1], &l) != 0)
                continue;
            const int64_t threshold =
                static_cast<int64_t>(std::sqrt(double(l.a) * l.a + double(l.b) * l.b) * 128.0 * tolerance);
            int32_t count = 0;
            for (int32_t k = 0; k < n; ++k)
                count += std::llabs(int64_t(l.a) * points[k][0] + int64_t(l.b) * points[k][1] + l.c) * 128 < threshold;
            if (count > best) {
                best = count;
                *line = BSCLine{l.a, l.b, l.c, l.steep};
                if (best > n / 2)
                    return best;
            }
        }
    }
    return best;
}

int32_t BSCPointSide(int32_t x, int32_t y, const BSCLine *line)
{
    const int64_t d = int64_t(line->a) * x + int64_t(line->b) * y + line->c;
    const int64_t r =
        line->vertical ? int64_t(line->c) - 1024 * int64_t(line->a) : int64_t(line->c) - 1024 * int64_t(line->b);
    if (d == 0 || r == 0)
        return 0;
    const bool same = (d > 0) == (r > 0);
    if (line->vertical)
        return same ? 3 : 4;
    return same ? 1 : 2;
}
