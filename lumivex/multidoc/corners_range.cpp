// Side lines, corners and range of a document in gray-image pixels: the
// lines rebuilt from the decided angle, their intersections, the box
// re-measured on the gray image, and the range after deskew.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "frame/logger.h"
#include "multidoc/edge_stage.h"

namespace lv::mcd {

namespace {

constexpr const char *kName = "MCDDetectEdgePartition";

// Slopes of 130 and more count as near vertical, with 1000 as the marker for an exact vertical.
// For such lines y = slope * x + intercept magnifies pixel errors too much, so x is taken from
// points instead.
bool steep(double s) { return std::fabs(s) >= 130; }
// Zero has neither sign, so a pair with a zero in it gives false.
bool sameSign(double a, double b) { return (a > 0 && b > 0) || (a < 0 && b < 0); }

struct Sizes {
    int32_t mmX, mmY, tol2, band08X, band08Y, edge3X, edge3Y, tol13;
};

// Millimetre distances turned into pixels; 0.03937 is 1 / 25.4. The casts cut the fraction off: a
// resolution of 300 gives 11 for one millimetre, 23 for tol2, 9 for the 0.8 mm bands, 35 for the 3
// mm edges and 15 for tol13.
Sizes sizesOf(const EdgeStage &s)
{
    return {int32_t(s.resX * 0.03937007874015748), int32_t(s.resY * 0.03937007874015748),
            int32_t(s.resY * 0.07874015748031496), int32_t(s.resX * 0.03149606299212599),
            int32_t(s.resY * 0.03149606299212599), int32_t(s.resX * 0.11811023622047245),
            int32_t(s.resY * 0.11811023622047245), int32_t(s.resY * 0.05118110236220473)};
}

// The four slopes from the angle and the reference side.
void slopesFromAngle(EdgeStage &s, const SkewDecision &dec)
{
    double t = std::tan(dec.theta);
    int r = 0;
    // The first flagged side is the reference. The loop stops at 3 without reading flags[3], so
    // side 3 serves when the first three flags are zero.
    while (r < 3 && dec.flags[r] == 0)
        ++r;
    const double sr = s.slope[r];
    // Slope of the perpendicular; a flat line gives the marker 1000 instead of a division by zero.
    auto inv = [](double v) { return v == 0 ? 1000.0 : -1 / v; };
    // The angle gives only the size of the tilt; the measured slope of the reference side tells
    // whether that side is the flat or the steep one, and which way it leans. A measured slope of
    // 50 with t = 0.02 takes this branch: t becomes -0.02, the reference side and its opposite get
    // -1 / -0.02 = 50, and the two neighbours get -0.02.
    if (std::fabs(sr) - std::fabs(t) >= 0.04) {
        if (sameSign(t, sr))
            t = -t;
        s.slope[r] = s.slope[(r + 2) % 4] = inv(t);
        s.slope[(r + 1) % 4] = s.slope[(r + 3) % 4] = t;
    } else {
        if (!sameSign(t, sr))
            t = -t;
        s.slope[r] = s.slope[(r + 2) % 4] = t;
        s.slope[(r + 1) % 4] = s.slope[(r + 3) % 4] = inv(t);
    }
}

// The y at which a line of this slope through p crosses x = 0.
double lineValue(double slope, Pt p) { return p.y - slope * p.x; }

// The intercepts through the refined points.
void interceptsFromPoints(EdgeStage &s, double theta, const Sizes &z)
{
    const Pt *p = s.pt, *q = s.pt2;
    // For these small tilts each side takes the extreme intercept among its points, the minimum
    // for sides 0 and 1 and the maximum for 2 and 3. With y growing downwards, that puts a flat
    // top side through its highest point and a flat bottom side through its lowest.
    if (std::fabs(theta) > 0.002 && std::fabs(theta) < 0.026) {
        const Pt sets[4][5] = {
            {p[3], q[3], q[0], p[0]}, {p[0], q[0], q[1], p[1]}, {p[2], q[2], q[1]}, {p[1], q[1], p[3], q[3], q[2]}};
        // The rows of sets differ in length; the counts keep the padding out of the minimum and
        // maximum.
        const int counts[4] = {4, 4, 3, 5};
        for (int k = 0; k < 4; ++k) {
            double v = lineValue(s.slope[k], sets[k][0]);
            for (int i = 1; i < counts[k]; ++i)
                v = k < 2 ? std::min(v, lineValue(s.slope[k], sets[k][i]))
                          : std::max(v, lineValue(s.slope[k], sets[k][i]));
            s.intercept[k] = v;
        }
        return;
    }
    // In both tables the first three points of a row are candidates for side k and the fourth is
    // the reference from which their distances are measured.
    const Pt flat[4][4] = {
        {p[0], q[0], q[3], p[2]}, {p[1], q[1], q[0], p[3]}, {p[2], q[2], q[1], p[0]}, {p[3], q[3], q[2], p[1]}};
    const Pt stp[4][4] = {
        {p[0], p[3], q[3], p[2]}, {p[1], q[1], q[0], p[3]}, {p[2], p[1], q[1], p[0]}, {p[3], q[3], q[2], p[1]}};
    const double a = std::cos(theta), b = std::sin(-theta);
    for (int k = 0; k < 4; ++k) {
        const double sl = s.slope[k];
        int32_t dist[3];
        if (!steep(sl)) {
            for (int i = 0; i < 3; ++i)
                dist[i] = int32_t(uint32_t(std::fabs(lineValue(sl, flat[k][i]) - lineValue(sl, flat[k][3]))));
            // pick3 returns one of its three arguments, so the equality test below finds a
            // candidate; on a tie the first one wins.
            const int32_t chosen = pick3(dist[0], dist[1], dist[2], z.tol2);
            for (int i = 0; i < 3; ++i)
                if (dist[i] == chosen) {
                    s.intercept[k] = lineValue(sl, flat[k][i]);
                    break;
                }
            continue;
        }
        // A near vertical side is measured by columns, as a difference of y-intercepts would be
        // blown up by the slope.
        for (int i = 0; i < 3; ++i)
            dist[i] = std::abs(stp[k][i].x - stp[k][3].x);
        const int32_t chosen = pick3(dist[0], dist[1], dist[2], z.tol2);
        int K = 0;
        while (dist[K] != chosen)
            ++K;
        const Pt P = stp[k][K];
        // For a steep side the stored value is not a y-intercept but the x of the point after
        // rotation by -theta, the same formula that gives rx in cornersAndRange. intersect does
        // not read it; it takes the flat neighbour's intercept.
        s.intercept[k] = P.x * a + P.y * b;
        for (int i = 0; i < 3; ++i) {
            const int32_t diff = std::abs(dist[K] - dist[i]);
            // A second candidate 6 to 9 pixels from the chosen distance is averaged in: distances
            // of 100 and 107 put the side through the midpoint of the two points. Smaller or
            // larger gaps leave the chosen point alone, and only the first match counts.
            if (i != K && diff >= 6 && diff <= 9) {
                const Pt Q = stp[k][i];
                s.intercept[k] = (P.x + Q.x) / 2.0 * a + (P.y + Q.y) / 2.0 * b;
                break;
            }
        }
    }
}

int32_t pick3min(int32_t a, int32_t b, int32_t c) { return std::min({a, b, c}); }
int32_t pick3max(int32_t a, int32_t b, int32_t c) { return std::max({a, b, c}); }

// An upright side whose strip towards its other end point is
// dark moves onto the inner end point.
void darkMargins(EdgeStage &s, const double fitted[4], const Sizes &z, int backgroundIn)
{
    Pt *p = s.pt, *q = s.pt2;
    // Mean gray of a one pixel wide strip, a column at x = at or a row at y = at, with the end
    // exclusive. Coordinates are clamped into the image first; a strip with no length left returns
    // -1.
    auto mean = [&](bool vertical, int64_t at, int64_t from, int64_t to) -> int64_t {
        const int64_t limit = vertical ? s.gh - 1 : s.gw - 1;
        from = std::clamp<int64_t>(from, 0, limit);
        to = std::clamp<int64_t>(to, 0, limit);
        at = std::clamp<int64_t>(at, 0, vertical ? s.gw - 1 : s.gh - 1);
        if (to <= from)
            return -1;
        int64_t sum = 0;
        for (int64_t i = from; i < to; ++i)
            sum += vertical ? s.grayAt(at, i) : s.grayAt(i, at);
        return sum / (to - from);
    };
    struct SideCheck {
        int side;
        bool vertical; // the side is a column (right, left)
        double scale;
        int32_t band;
        Pt *P, *Q;
        bool border;
        bool innerIsSmaller;
    };
    // The border flags are worked out here, before any side moves, while P and Q are pointers: a
    // side moved early in the loop changes the end points that a later check reads.
    const SideCheck checks[4] = {
        {1, true, s.srx, z.band08X, &q[0], &p[2], q[0].y < z.edge3Y || p[2].y > s.gh - z.edge3Y, true},
        {3, true, s.srx, z.band08X, &p[0], &q[2], p[0].y < z.edge3Y || q[2].y > s.gh - z.edge3Y, false},
        {2, false, s.sry, z.band08Y, &p[3], &q[1], p[3].x < z.edge3X || q[1].x > s.gw - z.edge3X, true},
        {0, false, s.sry, z.band08Y, &q[3], &p[1], q[3].x < z.edge3X || p[1].x > s.gw - z.edge3X, false},
    };
    for (const SideCheck &c : checks) {
        // The fitted intercept is brought to gray-image scale before comparing. A side that stayed
        // within the band is left alone: intercept 500 against 120 at scale 4 differs by 20, which
        // is over a band of 9, so that side is examined further.
        if (int32_t(s.intercept[c.side] - fitted[c.side] * c.scale) <= c.band &&
            -int32_t(s.intercept[c.side] - fitted[c.side] * c.scale) <= c.band)
            continue;
        if (!c.border)
            continue;
        // Span coordinates across the side, and the run along it.
        const int64_t u1 = c.vertical ? c.P->x : c.P->y, u2 = c.vertical ? c.Q->x : c.Q->y;
        const int64_t a = std::min(u1, u2), b = std::max(u1, u2);
        // Leaving out 40 pixels at both ends keeps the strips off the corners; a side too short
        // for that yields an empty strip and is skipped.
        const int64_t runFrom = (c.vertical ? c.P->y : c.P->x) + 40, runTo = (c.vertical ? c.Q->y : c.Q->x) - 40;
        const int64_t at[3] = {(u1 + u2) / 2, int64_t(a + 0.25 * (b - a)), int64_t(a + 0.75 * (b - a))};
        int64_t m[3];
        bool empty = false;
        // The scan stops at the first empty strip, leaving later means unset, and -1 would itself
        // pass as dark. Both are reasons to leave before m is tested.
        for (int i = 0; i < 3; ++i)
            empty = empty || (m[i] = mean(c.vertical, at[i], runFrom, runTo)) < 0;
        if (empty)
            continue;
        const bool dark = backgroundIn == 0 ? m[0] < 30 && m[1] < 30 && m[2] < 30
                                            : m[0] <= backgroundIn + 19 && m[1] <= backgroundIn + 19;
        if (!dark)
            continue;
        const int32_t inner = int32_t(c.innerIsSmaller ? a : b);
        // The intercept of a moved side is its plain coordinate, x for a column and y for a row,
        // and the four points lying on that side follow it so that they stay in line.
        s.intercept[c.side] = inner;
        switch (c.side) {
        case 1: q[0].x = p[1].x = q[1].x = p[2].x = inner; break;
        case 3: p[0].x = p[3].x = q[3].x = q[2].x = inner; break;
        case 2: q[1].y = p[2].y = q[2].y = p[3].y = inner; break;
        default: p[0].y = q[0].y = p[1].y = q[3].y = inner; break;
        }
    }
}

// Corner k where side k meets side k + 1; x from an extreme
// point where a line is steep.
void intersect(const EdgeStage &s, int k, double *x, double *y)
{
    // Neighbouring sides are perpendicular once the slopes are rebuilt, so the difference of two
    // non-steep slopes cannot be zero. Slopes 0.1 and -10 with intercepts 20 and 5070 give x =
    // 5050 / 10.1 = 500 and y = 70.
    const int k1 = (k + 1) % 4;
    const double *sl = s.slope, *b = s.intercept;
    const Pt *p = s.pt, *q = s.pt2;
    if (!steep(sl[k]) && !steep(sl[k1])) {
        *x = (b[k1] - b[k]) / (sl[k] - sl[k1]);
        *y = sl[k] * *x + b[k];
        return;
    }
    auto pick = [](double slope, int32_t vertical, int32_t negative, int32_t positive) {
        return double(slope == 1000 ? vertical : slope < 0 ? negative : positive);
    };
    int from;
    if (!steep(sl[k])) {
        // With sides 0 and 2 flat, only cases 0 and 2 are reached here and cases 1 and 3 in the
        // other switch; the remaining rows serve when sides 1 and 3 are the flat ones.
        switch (k) {
        case 0: *x = pick(sl[1], p[1].x, p[1].x, q[0].x); break;
        case 1: *x = pick(sl[2], p[1].x, p[1].x, q[0].x); break;
        case 2: *x = pick(sl[3], p[3].x, p[3].x, q[2].x); break;
        default: *x = pick(sl[0], p[0].x, p[3].x, q[2].x); break;
        }
        from = k;
    } else {
        switch (k) {
        case 0: *x = pick(sl[0], p[0].x, p[0].x, q[3].x); break;
        case 1: *x = pick(sl[1], p[1].x, p[2].x, q[1].x); break;
        case 2: *x = pick(sl[2], p[1].x, p[2].x, q[1].x); break;
        default: *x = pick(sl[3], p[3].x, p[0].x, q[3].x); break;
        }
        from = k1;
    }
    *y = sl[from] * *x + b[from];
}

// One side of the box re-measured with a run of six edge hits.
void remeasure(const EdgeStage &s, const RunSearch &r, bool column, int32_t *value)
{
    // When no run is found the caller's value stays as it was, so the box estimate is the
    // fallback.
    Pt hit;
    if (findRun(s, r, &hit))
        *value = column ? hit.x : hit.y;
}

// Low and high of one axis of the rotated corners.
void rangeOf(double u1, double u2, double u3, double u4, double tol, double *low, double *high)
{
    // Corners less than 5 pixels apart count as one edge and are averaged. The branches are tried
    // in order, and the last pairings cover a document whose corners are paired crosswise.
    auto close = [](double a, double b) { return std::fabs(a - b) < 5; };
    if (close(u1, u2) && close(u3, u4)) {
        const bool firstLow = !(u3 <= u1);
        *low = firstLow ? (u1 + u2) / 2 : (u3 + u4) / 2;
        *high = firstLow ? (u3 + u4) / 2 : (u1 + u2) / 2;
    } else if (close(u1, u3) && close(u2, u4)) {
        const bool firstLow = !(u2 <= u1);
        *low = firstLow ? (u1 + u3) / 2 : (u2 + u4) / 2;
        *high = firstLow ? (u2 + u4) / 2 : (u1 + u3) / 2;
    } else if (close(u1, u2) && !close(u3, u4)) {
        // One edge is settled by its pair, the other takes its outermost corner: 100, 102, 900,
        // 930 gives low 101 and high 930.
        if (u3 <= u1)
            *high = (u1 + u2) / 2, *low = std::min(u3, u4);
        else
            *low = (u1 + u2) / 2, *high = std::max(u3, u4);
    } else if (close(u3, u4) && !close(u1, u2)) {
        if (u3 <= u1)
            *low = (u3 + u4) / 2, *high = std::max(u1, u2);
        else
            *high = (u3 + u4) / 2, *low = std::min(u1, u2);
    } else if (close(u1, u3) && !close(u2, u4)) {
        if (u2 <= u1)
            *high = (u1 + u3) / 2, *low = std::min(u2, u4);
        else
            *low = (u1 + u3) / 2, *high = std::max(u2, u4);
    } else if (close(u2, u4) && !close(u1, u3)) {
        if (u2 <= u1)
            *low = (u2 + u4) / 2, *high = std::max(u1, u3);
        else
            *high = (u2 + u4) / 2, *low = std::min(u1, u3);
    } else if (close(u1, u4) && close(u2, u3)) {
        const bool firstLow = std::min(u1, u2) == u1;
        *low = firstLow ? (u1 + u4) / 2 : (u2 + u3) / 2;
        *high = firstLow ? (u2 + u3) / 2 : (u1 + u4) / 2;
    } else if (close(u2, u3) && !close(u1, u4)) {
        if (u2 <= u1)
            *low = (u2 + u3) / 2, *high = std::max(u1, u4);
        else
            *high = (u2 + u3) / 2, *low = std::min(u1, u4);
    } else if (close(u1, u4) && !close(u2, u3)) {
        if (u1 < u2)
            *low = (u1 + u4) / 2, *high = std::max(u2, u3);
        else
            *high = (u1 + u4) / 2, *low = std::min(u2, u3);
    } else {
        // No pair agrees. At each end the inner of the two extreme values is used if they lie
        // within tol, otherwise the outer one: with tol 15, 100, 110, 900, 930 gives low 110 and
        // high 930.
        double v[4] = {u1, u2, u3, u4};
        std::sort(v, v + 4);
        *low = v[1] - v[0] <= tol ? v[1] : v[0];
        *high = v[3] - v[2] <= tol ? v[2] : v[3];
    }
}

int32_t roundLow(double low)
{
    // Nearest pixel for values from zero up; the cast cuts towards zero, so -3.7 becomes -3.
    const int32_t i = int32_t(low);
    return low - i >= 0.5 ? i + 1 : i;
}

int32_t roundHigh(double high, int64_t last)
{
    // One more than the nearest pixel, so 899.3 gives 900 and 899.6 gives 901. A value already in
    // the last pixel is returned without the extra step.
    const int32_t i = int32_t(high);
    if (i == last)
        return i;
    return high - i >= 0.5 ? i + 2 : i + 1;
}

} // namespace

// Chooses one of three distances with tolerance t. If they all agree the smallest wins; otherwise
// the smallest is dropped and the other two decide, the larger if they disagree, the smaller if
// they agree. With t = 23: 100, 110, 105 gives 100; 60, 100, 110 gives 100; 100, 105, 160 gives
// 160.
int32_t pick3(int32_t a, int32_t b, int32_t c, int32_t t)
{
    const int32_t m = std::min({a, b, c});
    if (std::abs(a - b) < t && std::abs(a - c) < t && std::abs(b - c) < t)
        return m;
    int32_t p, q;
    if (a == m)
        p = b, q = c;
    else if (b == m)
        p = a, q = c;
    else
        p = a, q = b;
    return std::abs(p - q) >= t ? std::max(p, q) : std::min(p, q);
}

// Fills entry k of the document arrays. The side lines must be final before the corners are
// computed, and the corners before the range; an undecided angle or a stray corner falls back to
// the upright box.
void cornersAndRange(EdgeStage &s, const SkewDecision &dec)
{
    DocArrays &d = s.pg.docs;
    const int32_t k = s.k;
    const Sizes z = sizesOf(s);
    // Copied before anything below overwrites the intercepts; darkMargins needs the values from
    // before.
    const double fitted[4] = {s.intercept[0], s.intercept[1], s.intercept[2], s.intercept[3]};
    const Pt *p = s.pt, *q = s.pt2;
    double angle = 0;
    if (dec.accepted) {
        slopesFromAngle(s, dec);
        angle = dec.theta;
        interceptsFromPoints(s, dec.theta, z);
    }
    // Comes after the angle step on purpose, as it replaces the lines built there with an upright
    // box around the points. The angle itself is kept.
    if (dec.boxRule) {
        s.slope[0] = 0, s.slope[1] = 1000, s.slope[2] = 0, s.slope[3] = 1000;
        s.intercept[0] = pick3min(p[0].y, q[0].y, p[1].y);
        s.intercept[1] = pick3max(p[1].x, q[1].x, p[2].x);
        s.intercept[2] = pick3max(p[2].y, q[2].y, p[3].y);
        s.intercept[3] = pick3min(p[3].x, q[3].x, p[0].x);
    }
    // Without an accepted angle the corners come from the box below, so this step changes only the
    // points and intercepts held in s.
    if (!dec.accepted)
        darkMargins(s, fitted, z, s.pg.rq.backgroundIn);
    MDBG(3, "", "", "\n  [%s:%d]  \n  angle(%d): %f (%f)\n", kName, __LINE__, k, angle, angle * 180 / 3.1415926);

    double cx[4] = {}, cy[4] = {};
    bool usable = dec.accepted;
    if (dec.accepted)
        for (int c = 0; c < 4; ++c) {
            intersect(s, c, &cx[c], &cy[c]);
            // Corners may lie up to 1000 pixels outside the image. The test is written as a
            // negated range so that a NaN also fails it.
            if (!(cx[c] >= -1000 && cx[c] <= s.gw + 1000 && cy[c] >= -1000 && cy[c] <= s.gh + 1000))
                usable = false;
        }

    // The box in gray-image pixels, each side re-measured.
    int32_t maxx = int32_t(s.maxx * s.srx + s.cutL * s.srx), minx = int32_t(s.minx * s.srx + s.cutL * s.srx);
    int32_t maxy = int32_t(s.maxy * s.sry + s.cutT * s.sry), miny = int32_t(s.miny * s.sry + s.cutT * s.sry);
    // The unmeasured box is kept because the plain crop searches again from these values and not
    // from the first hits.
    const int32_t cMaxx = maxx, cMinx = minx, cMaxy = maxy, cMiny = miny;
    const int64_t gw = s.gw, gh = s.gh;
    const int64_t rowsTo = std::min<int64_t>(maxy - 1, gh - 2), colsTo = std::min<int64_t>(maxx - 1, gw - 2);
    // Each search window reaches one millimetre to both sides of the estimate, outside first, and
    // is cut at the image border: maxx 1695 with mmX 11 and a width of 1700 runs from 1699 to
    // 1684. The spans use the estimates taken above, except that the last search already starts at
    // the re-measured minx.
    remeasure(s,
              {std::min<int64_t>(maxx + z.mmX, gw - 1), std::max<int64_t>(maxx - z.mmX, 1), miny, rowsTo, -1, 1, false,
               0, 1, -1, 0},
              true, &maxx);
    remeasure(s,
              {std::min<int64_t>(maxy + z.mmY, gh - 1), std::max<int64_t>(maxy - z.mmY, 1), minx, colsTo, -1, 1, true,
               1, 0, 0, -1},
              false, &maxy);
    remeasure(s,
              {std::max<int64_t>(minx - z.mmX, 0), std::min<int64_t>(minx + z.mmX, gw - 2), miny, rowsTo, 1, 1, false,
               0, 1, 1, 0},
              true, &minx);
    remeasure(s,
              {std::max<int64_t>(miny - z.mmY, 0), std::min<int64_t>(miny + z.mmY, gh - 2), minx, colsTo, 1, 1, true, 1,
               0, 0, 1},
              false, &miny);
    auto cornersFromBox = [&]() {
        // An accepted angle must be cleared too, or the upright box would be rotated below.
        angle = 0;
        cx[0] = maxx, cy[0] = miny, cx[1] = maxx, cy[1] = maxy;
        cx[2] = minx, cy[2] = maxy, cx[3] = minx, cy[3] = miny;
    };
    if (!usable) {
        cornersFromBox();
    } else if (s.pg.rq.option == 2) {
        // The plain crop takes the box, re-measured near the corners.
        maxx = cMaxx, minx = cMinx, maxy = cMaxy, miny = cMiny;
        // Only the box changes here; the corners stay at the intersections. The span along each
        // side runs between its corner points, widened by three millimetres at both ends.
        remeasure(s,
                  {maxx + z.mmX >= gw - 1 ? gw - 2 : maxx + z.mmX, std::max<int64_t>(maxx - z.mmX, 1),
                   std::max<int64_t>(p[1].y - 3 * z.mmY, 1), std::min<int64_t>(q[1].y + 3 * z.mmY, gh - 2), -1, 1,
                   false, 0, 1, -1, 0},
                  true, &maxx);
        remeasure(s,
                  {std::min<int64_t>(maxy + z.mmY, gh - 2), std::max<int64_t>(maxy - z.mmY, 1),
                   std::max<int64_t>(q[2].x - 3 * z.mmX, 1), std::min<int64_t>(p[2].x + 3 * z.mmX, gw - 2), -1, 1, true,
                   1, 0, 0, -1},
                  false, &maxy);
        remeasure(s,
                  {std::max<int64_t>(minx - z.mmX, 1), std::min<int64_t>(minx + z.mmX, gw - 2),
                   std::max<int64_t>(q[3].y - 3 * z.mmY, 1), std::min<int64_t>(p[3].y + 3 * z.mmY, gh - 2), 1, 1, false,
                   0, 1, 1, 0},
                  true, &minx);
        remeasure(s,
                  {std::max<int64_t>(miny - z.mmY, 1), std::min<int64_t>(miny + z.mmY, gh - 2),
                   std::max<int64_t>(p[0].x - 3 * z.mmX, 1), std::min<int64_t>(q[0].x + 3 * z.mmX, gw - 2) - 1, 1, 1,
                   true, 1, 0, 0, 1},
                  false, &miny);
    }
    d.max_x[k] = maxx, d.min_x[k] = minx, d.max_y[k] = maxy, d.min_y[k] = miny;
    for (int c = 0; c < 4; ++c)
        d.point_x[4 * k + c] = cx[c], d.point_y[4 * k + c] = cy[c];

    // The range of the document turned upright.
    angle = -angle;
    // The stored angle is the negated one, the same that is applied to the corners below. The
    // rotation is about the image origin, so the range is in rotated coordinates and cannot be
    // compared directly with the corners or the box.
    d.angle[k] = angle;
    const double ca = std::cos(angle), sa = std::sin(angle);
    double rx[4], ry[4];
    for (int c = 0; c < 4; ++c) {
        rx[c] = angle == 0 ? cx[c] : ca * cx[c] + sa * cy[c];
        ry[c] = angle == 0 ? cy[c] : ca * cy[c] - sa * cx[c];
    }
    double lowX, highX, lowY, highY;
    // The order matters: the first two arguments are the left corners and the last two the right
    // ones, and in the next call top and bottom, so rangeOf tries corners of the same side as
    // pairs first.
    rangeOf(rx[3], rx[2], rx[1], rx[0], z.tol13, &lowX, &highX);
    rangeOf(ry[3], ry[0], ry[1], ry[2], z.tol13, &lowY, &highY);
    d.str_x[k] = roundLow(lowX);
    d.end_x[k] = roundHigh(highX, gw - 1);
    d.str_y[k] = roundLow(lowY);
    d.end_y[k] = roundHigh(highY, gh - 1);
    MDBG(3, "", "",
         "\n  [%s:%d]  \n  after translation range:\n  str_x :  %d \n  end_x :  %d \n  srt_y :  %d \n  end_y :  %d \n",
         kName, __LINE__, d.str_x[k], d.end_x[k], d.str_y[k], d.end_y[k]);
    for (int c = 0; c < 4; ++c)
        d.slope[4 * k + c] = s.slope[c], d.intercept[4 * k + c] = s.intercept[c];
}

} // namespace lv::mcd
