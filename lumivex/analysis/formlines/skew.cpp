// Skew of an object from its borders: one-inch sections of each side of
// its box are fitted, and sections that agree within half a degree are
// fitted again together.
#include "analysis/formlines/skew.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "analysis/formlines/region_helpers.h"
#include "analysis/qy/numeric.h"

namespace {

// A section holds at most 16 points, so three sections fill a union of 48 exactly. That stays
// below the 64 that FLRFitEdgeAngle accepts, so raising the first number means checking the other
// two.
constexpr int kSectionPoints = 16;
constexpr int kUnionPoints = 48;
constexpr int kFitPoints = 64;

// The limit is strict: two angles exactly half a degree apart do not agree.
bool agree(double a, double b) { return std::fabs(a - b) < 0.5; }

// The fit of the union of up to three point sets.
int32_t fitUnion(std::initializer_list<std::pair<const QYPoint *, int32_t>> sets, double *angle, int32_t mode,
                 int64_t *score)
{
    // Points beyond the 48th are dropped without an error, so the callers have to keep their sets
    // within 16 points each.
    std::array<QYPoint, kUnionPoints> all{};
    int32_t n = 0;
    for (auto [points, count] : sets)
        for (int32_t i = 0; i < count && n < kUnionPoints; ++i)
            all[size_t(n++)] = points[i];
    return FLRFitEdgeAngle(all.data(), n, angle, mode, score);
}

// Angles of the two sections in the order they were passed in. The score stays -1 when no refit
// took place, and points is the size of both sets together, used to break ties between pairs.
struct PairResult {
    double first, second;
    int64_t score;
    int32_t points;
};

// Two sections: refitted together when they agree and the refit agrees with both.
PairResult mergeTwo(const QYPoint *a, int32_t na, double angleA, const QYPoint *b, int32_t nb, double angleB,
                    int32_t mode)
{
    // Both sections start with their own angles, so leaving early or failing to refit still gives
    // the caller two valid entries.
    PairResult r{angleA, angleB, -1, na + nb};
    if (!agree(angleA, angleB))
        return r;
    double f = 0;
    int64_t score = -1;
    if (fitUnion({{a, na}, {b, nb}}, &f, mode, &score) == 0) {
        // The score is stored even if the refit strays from one of the sections. Such a pair keeps
        // its separate angles but still competes by this score when two pairs are compared.
        r.score = score;
        if (agree(angleA, f) && agree(angleB, f))
            r.first = r.second = f;
    }
    return r;
}

} // namespace

// From four points up, the line is fitted four times, each time without one consecutive quarter of
// the points, and the fit with the highest score gives the angle. A disturbance that lies within
// one quarter, such as a stroke touching the border, is thus absent from one of the fits.
int32_t FLRFitEdgeAngle(const QYPoint *points, int32_t count, double *angle, int32_t fitMode, int64_t *score)
{
    if (count > kFitPoints)
        return -4;
    if (count < 2)
        return -10;
    double a = 0, b = 0, c = 0;
    int64_t s = 0;
    // Two or three points cannot be split into four non-empty quarters, so they are fitted as they
    // are.
    if (count <= 3) {
        QYFitLine(points, count, &a, &b, &c, fitMode, &s);
        QYLineAngle(angle, a, b);
        if (score)
            *score = s;
        return 0;
    }
    const int32_t h = count / 2;
    const int32_t q = count / 4;
    // The odd points go to the outer quarters. With 10 points, h is 5 and q is 2, so the bounds
    // are 0, 3, 5, 7, 10 and the fits leave out 3, 2, 2 and 3 points.
    const int32_t bounds[5] = {0, h - q, h, h + q, count};
    // Starting at the lowest value lets the first successful fit win even if its score is
    // negative.
    int64_t best = INT64_MIN;
    double bestA = 0, bestB = 0;
    for (int k = 0; k < 4; ++k) {
        std::array<QYPoint, kFitPoints> kept{};
        int32_t n = 0;
        for (int32_t i = 0; i < count; ++i)
            if (i < bounds[k] || i >= bounds[k + 1])
                kept[size_t(n++)] = points[i];
        s = -1;
        if (QYFitLine(kept.data(), n, &a, &b, &c, fitMode, &s) != 0)
            continue;
        // On equal scores the later quarter wins, so changing this to a strict comparison can
        // change the angle returned.
        if (s >= best) {
            best = s;
            bestA = a;
            bestB = b;
        }
    }
    QYLineAngle(angle, bestA, bestB);
    if (score)
        *score = best == INT64_MIN ? 0 : best;
    return 0;
}

// Appends the angles of one border to out. The count behind outCount is read as well as written,
// so it has to be set before the first call. The sets u, v and w belong to sectionAngles[first]
// and the entries after it, whatever first is.
int32_t FLRMergeEdgeAngles(const QYPoint *u, int32_t nU, const QYPoint *v, int32_t nV, const QYPoint *w, int32_t nW,
                           const double *sectionAngles, int32_t first, int32_t last, double *out, int32_t *outCount,
                           int32_t fitMode, int64_t *score)
{
    if (last < first)
        return -4;
    if (last - first > 2)
        return -11;
    // Once the array is full, further angles are dropped silently. Four borders with three
    // sections each just fill the 12 places.
    auto append = [&](double angle) {
        if (*outCount < flr::kMaxAngles)
            out[(*outCount)++] = angle;
    };
    auto setScore = [score](int64_t s) {
        if (score)
            *score = s;
    };
    const double a = sectionAngles[first];
    // A single section is fitted here from its points instead of using its entry in sectionAngles.
    // If it has fewer than two points, nothing is appended.
    if (first == last) {
        double f = 0;
        if (FLRFitEdgeAngle(u, nU, &f, fitMode, score) == 0)
            append(f);
        return 0;
    }
    const double b = sectionAngles[first + 1];
    if (last - first == 1) {
        const PairResult r = mergeTwo(u, nU, a, v, nV, b, fitMode);
        setScore(r.score);
        append(r.first);
        append(r.second);
        return 0;
    }
    const double c = sectionAngles[first + 2];
    const bool uv = agree(a, b), vw = agree(b, c), wu = agree(c, a);
    const int pairs = int(uv) + int(vw) + int(wu);
    // All three agree with each other, for example 1.0, 1.2 and 1.4 degrees. A common fit of 1.2
    // is then entered three times, so the border keeps the weight of three sections.
    if (pairs == 3) {
        double f = 0;
        int64_t s = -1;
        const bool fitted = fitUnion({{u, nU}, {v, nV}, {w, nW}}, &f, fitMode, &s) == 0;
        setScore(s);
        const bool nearU = fitted && agree(a, f), nearV = fitted && agree(b, f), nearW = fitted && agree(c, f);
        if (nearU && nearV && nearW) {
            append(f), append(f), append(f);
        } else if (nearU && nearV) {
            // The merged pair comes first and the remaining section last, so the position of an
            // angle in out does not tell which section it came from.
            append(f), append(f), append(c);
        } else if (nearV && nearW) {
            append(f), append(f), append(a);
        } else {
            append(a), append(b), append(c);
        }
    } else if (pairs == 2) {
        // Exactly two pairs agree when the angles form a chain: with 1.0, 1.3 and 1.6 the outer
        // two differ by 0.6. The pair that disagrees returns from mergeTwo without a fit and is
        // not used below.
        const PairResult uvPair = mergeTwo(u, nU, a, v, nV, b, fitMode);
        const PairResult vwPair = mergeTwo(v, nV, b, w, nW, c, fitMode);
        const PairResult wuPair = mergeTwo(w, nW, c, u, nU, a, fitMode);
        // The pivot is the section both agreeing pairs share; the section
        // outside the winning pair keeps its own angle.
        struct Choice {
            PairResult pair;
            double third;
        };
        Choice one{}, two{};
        if (uv && vw) {
            one = {uvPair, c}, two = {vwPair, a};
        } else if (vw && wu) {
            one = {vwPair, a}, two = {wuPair, b};
        } else {
            one = {wuPair, b}, two = {uvPair, c};
        }
        // The higher score wins, then the larger number of points. If both are equal, the first
        // choice stays.
        const bool secondWins =
            two.pair.score > one.pair.score || (two.pair.score == one.pair.score && two.pair.points > one.pair.points);
        const PairResult &winner = secondWins ? two.pair : one.pair;
        const double third = secondWins ? two.third : one.third;
        setScore(winner.score);
        append(winner.first);
        append(winner.second);
        append(third);
    } else {
        // With one agreeing pair or none there is no refit. The score of -1 tells the caller so.
        setScore(-1);
        append(a), append(b), append(c);
    }
    return 0;
}

namespace {

// Start and end of up to three sections along one side. Zero sections means the side is too short
// to measure.
struct BorderPlan {
    int sections = 0;
    int32_t from[3]{}, to[3]{};
};

// Sections along one side of extent size from lo to hi.
BorderPlan planSections(int64_t size, int64_t lo, int64_t hi, int64_t res, int64_t m4)
{
    BorderPlan plan;
    // At 300 dpi the limits are 900 and 600. A side of 1000 from 0 to 999 gets the sections 0 to
    // 300, 349 to 649 and 699 to 999: one at each end and one in the middle.
    const int64_t three = std::min<int64_t>(3 * res, 0xFFFF);
    const int64_t two = std::min<int64_t>(2 * res, 0xFFFF);
    if (size > three) {
        plan.sections = 3;
        const int64_t f[3] = {lo, (lo + hi - res) / 2, hi - res};
        const int64_t t[3] = {lo + res, (lo + hi + res) / 2, hi};
        for (int i = 0; i < 3; ++i)
            plan.from[i] = int32_t(f[i]), plan.to[i] = int32_t(t[i]);
    } else if (size > two) {
        // The two sections sit at the ends and the middle is left out: a side from 0 to 699 at 300
        // dpi gives 0 to 300 and 399 to 699.
        plan.sections = 2;
        plan.from[0] = int32_t(lo), plan.to[0] = int32_t(lo + res);
        plan.from[1] = int32_t(hi - res), plan.to[1] = int32_t(hi);
    } else if (size > m4) {
        // Up to two inches, one section spans the whole side. At 300 dpi this needs a size above
        // 47.
        plan.sections = 1;
        plan.from[0] = int32_t(lo), plan.to[0] = int32_t(hi);
    }
    return plan;
}

} // namespace

int32_t FLRMeasureBorderAngles(const uint8_t *pixels, int32_t rowDistance, int32_t /*height*/, uint16_t resolution,
                               const FLRObject *object, uint8_t inkValue, double *angles, uint32_t capacityBytes,
                               int32_t *count)
{
    if (capacityBytes < flr::kMaxAngles * sizeof(double))
        return -13;
    *count = 0;
    const int64_t res = resolution;
    // Four millimetres in pixels, rounded down: 4 * 300 / 25.4 gives 47.
    const int64_t m4 = static_cast<int64_t>(4 * res / 25.4);
    const int32_t L = object->iMinX, R = object->iMaxX, T = object->iMinY, B = object->iMaxY;
    const int32_t imageHeight = B + 1; // sampling never goes below the object's box
    double slots[3] = {0, 0, 0};
    QYPoint points[3][kSectionPoints];
    int32_t found[3] = {0, 0, 0};

    // A horizontal border takes its x range from the plan and its y range from here; a vertical
    // border does the reverse. The pair left at zero is not read.
    struct Border {
        int side;
        bool horizontal;
        int32_t x0, x1, y0, y1; // the band searched, along with the sections
    };
    const BorderPlan across = planSections(object->iWidth, L, R, res, m4);
    const BorderPlan down = planSections(object->iHeight, T, B, res, m4);
    // Each band reaches one inch inwards from its edge and is clamped to the box. With T = 100, B
    // = 250 and 300 dpi, the first band starts at 100 instead of -50.
    const Border borders[4] = {
        {1, true, 0, 0, int32_t(std::max<int64_t>(B - res, T)), B},
        {2, true, 0, 0, T, int32_t(std::min<int64_t>(T + res, B))},
        {4, false, int32_t(std::max<int64_t>(R - res, L)), R, 0, 0},
        {8, false, L, int32_t(std::min<int64_t>(L + res, R)), 0, 0},
    };
    for (const Border &border : borders) {
        const BorderPlan &plan = border.horizontal ? across : down;
        if (plan.sections == 0)
            continue;
        const int32_t mode = border.horizontal ? 2 : 1;
        for (int s = 0; s < plan.sections; ++s) {
            const int32_t x0 = border.horizontal ? plan.from[s] : border.x0;
            const int32_t x1 = border.horizontal ? plan.to[s] : border.x1;
            const int32_t y0 = border.horizontal ? border.y0 : plan.from[s];
            const int32_t y1 = border.horizontal ? border.y1 : plan.to[s];
            FLRSampleBorderPoints(pixels, rowDistance, imageHeight, resolution, x0, x1, y0, y1, inkValue,
                                  kSectionPoints, points[s], 0, &found[s], border.side);
            double angle = 0;
            if (FLRFitEdgeAngle(points[s], found[s], &angle, mode, nullptr) == 0)
                slots[s] = angle;
        }
        // Only the sections from 0 to plan.sections - 1 are looked at, so point sets left from a
        // longer border do no harm. count runs on over all four borders.
        FLRMergeEdgeAngles(points[0], found[0], points[1], found[1], points[2], found[2], slots, 0, plan.sections - 1,
                           angles, count, mode, nullptr);
    }
    return 0;
}
