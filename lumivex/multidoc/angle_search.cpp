// The final skew angle: the boundary samples turned through +-0.03 rad
// around the first estimate in steps of 0.001; at each angle the four
// sides of the upright box are the outermost values shared by many
// samples, and the angle whose sides hold the most samples wins.
//
// On a small document a turn of a few steps still keeps every sample
// within the side tolerance, so the best score is a flat stretch of
// angles whose differences are noise. Taking the last angle of the
// stretch (or an estimate locked inside it) is off by up to half its
// width, 0.3 degree on a 60 mm photo at 300 dpi; the middle of the
// stretch is where the true angle lies.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "frame/logger.h"
#include "multidoc/refinement.h"

namespace lv::mcd {

namespace {

constexpr const char *kName = "MCDDetectEdgePartition";

// Counts over the unturned samples; they do not depend on the angle.
struct FixedCounts {
    int borderBottom = 0, borderRight = 0, quarterRight = 0, quarterBottom = 0, quarterLeft = 0, quarterTop = 0;
};

FixedCounts fixedCounts(const RefineInput &in, const Samples &sm, const Window &w, int32_t qx, int32_t qy)
{
    FixedCounts c;
    const int64_t W = in.g.w, H = in.g.h;
    for (int i = 0; i < sm.n; ++i) {
        const int64_t x = sm.x[i], y = sm.y[i];
        c.borderBottom += y >= H - 3 && y <= H - 1;
        c.borderRight += x >= W - 3 && x <= W - 1;
        c.quarterRight += x >= w.endX - qx && x < w.endX;
        c.quarterBottom += y >= w.endY - qy && y < w.endY;
        c.quarterLeft += x >= 0 && x <= w.strX + qx;
        c.quarterTop += y >= 0 && y <= w.strY + qy;
    }
    return c;
}

// The outermost value from one end, up to the centre, shared by more
// than 25 samples, else the one shared by the most (at least 2); count(v)
// is the number of samples of value v, met from the end inward.
template <typename Count>
int32_t sideByCount(int32_t from, int32_t centre, bool upward, int32_t start, Count count)
{
    int32_t side = start;
    int largest = 0;
    for (int32_t v = from; upward ? v < centre : v > centre; v += upward ? 1 : -1) {
        const int c = count(v);
        if (c != 1 && c > largest) {
            side = v;
            if (c > 25)
                break;
            largest = c;
        }
    }
    return side;
}

// The two sides of one axis: the low one walked up from lo, the high one
// down from hi, both up to the centre. The values are counted in a table
// over their span (the walks visit every value of it, so a value no
// sample holds counts 0 and moves nothing); a span too wide for the
// table goes through a sort.
void sidesOfAxis(const int32_t *values, int n, int32_t lo, int32_t hi, int32_t centre, int32_t *low, int32_t *high)
{
    if (n == 0)
        return;
    constexpr int64_t kTableSpan = 8192;
    const int64_t span = int64_t(hi) - lo + 1;
    if (span <= kTableSpan) {
        uint16_t table[kTableSpan];
        std::fill(table, table + span, uint16_t(0));
        for (int i = 0; i < n; ++i)
            ++table[values[i] - lo];
        *low = sideByCount(lo, centre, true, *low, [&](int32_t v) { return int(table[v - lo]); });
        *high = sideByCount(hi, centre, false, *high, [&](int32_t v) { return int(table[v - lo]); });
        return;
    }
    int32_t sorted[kMaxSamples];
    std::copy(values, values + n, sorted);
    std::sort(sorted, sorted + n);
    // The number of samples of value v, met in the order of the walk.
    auto counter = [&sorted, n](bool upward) {
        return [&sorted, n, upward, i = upward ? 0 : n - 1](int32_t v) mutable {
            int c = 0;
            if (upward)
                for (; i < n && sorted[i] <= v; ++i)
                    c += sorted[i] == v;
            else
                for (; i >= 0 && sorted[i] >= v; --i)
                    c += sorted[i] == v;
            return c;
        };
    };
    *low = sideByCount(lo, centre, true, *low, counter(true));
    *high = sideByCount(hi, centre, false, *high, counter(false));
}

void rotate(const Samples &sm, double a, int32_t *xr, int32_t *yr)
{
    const double ca = std::cos(a), sa = std::sin(a);
    for (int i = 0; i < sm.n; ++i) {
        xr[i] = int32_t(sm.x[i] * ca - sm.y[i] * sa);
        yr[i] = int32_t(sm.x[i] * sa + sm.y[i] * ca);
    }
}

// The first sample with the least and with the greatest value; the
// greatest among positive values only.
void extremesOf(const int32_t *xr, const int32_t *yr, int n, Extreme ext[4])
{
    Extreme e[4] = {{999999, 0}, {0, 0}, {999999, 0}, {0, 0}};
    for (int i = 0; i < n; ++i) {
        if (xr[i] < e[kLeft].value)
            e[kLeft] = {xr[i], i};
        if (xr[i] > e[kRight].value)
            e[kRight] = {xr[i], i};
        if (yr[i] < e[kTop].value)
            e[kTop] = {yr[i], i};
        if (yr[i] > e[kBottom].value)
            e[kBottom] = {yr[i], i};
    }
    std::copy(e, e + 4, ext);
}

// Everything measured at one angle.
struct AngleMeasure {
    int32_t xr[kMaxSamples] = {}, yr[kMaxSamples] = {};
    int32_t minX = 999999, maxX = -999999, minY = 999999, maxY = -999999;
    Extent side;
    Extreme ext[4];
    int score = 0;
    int outer[4] = {0, 0, 0, 0}; // by Side
};

// One angle's measure: the samples turned by it, their extremes, the sides
// they gather on, the score of samples near a side and the outer counts.
void measure(const RefineInput &in, const Samples &sm, double a, AngleMeasure *m)
{
    const int n = sm.n;
    rotate(sm, a, m->xr, m->yr);
    for (int i = 0; i < n; ++i) {
        m->minX = std::min(m->minX, m->xr[i]), m->maxX = std::max(m->maxX, m->xr[i]);
        m->minY = std::min(m->minY, m->yr[i]), m->maxY = std::max(m->maxY, m->yr[i]);
    }
    const int32_t mx = (m->maxX + m->minX) / 2, my = (m->maxY + m->minY) / 2;
    m->side = {in.strX, in.strY, in.endX, in.endY};
    sidesOfAxis(m->xr, n, m->minX, m->maxX, mx, &m->side.strX, &m->side.endX);
    sidesOfAxis(m->yr, n, m->minY, m->maxY, my, &m->side.strY, &m->side.endY);

    extremesOf(m->xr, m->yr, n, m->ext);

    const Extent &s = m->side;
    int score = 0;
    for (int i = 0; i < n; ++i) {
        const int32_t x = m->xr[i], y = m->yr[i];
        score += (x > s.strX - 3 && x < s.strX + 3) + (x > s.endX - 3 && x < s.endX + 3) +
                 (y > s.strY - 3 && y < s.strY + 3) + (y > s.endY - 3 && y < s.endY + 3);
        if (in.black) {
            m->outer[kLeft] += m->minX < s.strX && x > m->minX && x < m->minX + (std::abs(m->minX - s.strX) >> 1);
            m->outer[kRight] += s.endX < m->maxX && x > m->maxX - (std::abs(m->maxX - s.endX) >> 1) && x < m->maxX;
            m->outer[kTop] += m->minY < s.strY && y > m->minY && y < m->minY + (std::abs(m->minY - s.strY) >> 1);
            m->outer[kBottom] += s.endY < m->maxY && y > m->maxY - (std::abs(m->maxY - s.endY) >> 1) && y < m->maxY;
        } else {
            m->outer[kLeft] += s.strX > 0 && x > 0 && x < (s.strX >> 1);
            m->outer[kRight] += s.endX < 0 && x > -((-s.endX) >> 1) && x < 0;
            m->outer[kTop] += s.strY > 0 && y > 0 && y < (s.strY >> 1);
            m->outer[kBottom] += s.endY < 0 && y > -((-s.endY) >> 1) && y < 0;
        }
    }
    m->score = score;
}

struct Quarters {
    int32_t qx, qy, sx20, sy20;
};

// The extent candidates of an accepted angle.
Extent candidates(const RefineInput &in, const AngleMeasure &m, const FixedCounts &c, const Quarters &q, bool close)
{
    const Extent &s = m.side;
    Extent e = s;
    if (!in.black) {
        if (c.quarterLeft >= 11 && std::abs(s.strX) > q.qx && s.strX >= 1 && close && m.outer[kLeft] >= 11)
            e.strX = 0;
        if (c.quarterTop >= 11 && std::abs(s.strY) > q.qy && s.strY >= 1 && close && m.outer[kTop] >= 11)
            e.strY = 0;
        if ((c.borderRight >= 26 && std::abs(s.endX) > q.sx20 && s.endX < 0 && close) ||
            (c.quarterRight >= 11 && std::abs(s.endX) > q.qx && s.endX < 0 && close && m.outer[kRight] >= 11))
            e.endX = 0;
        if ((c.borderBottom >= 26 && std::abs(s.endY) > q.sy20 && s.endY < 0 && close) ||
            (c.quarterBottom >= 11 && std::abs(s.endY) > q.qy && s.endY < 0 && close && m.outer[kBottom] >= 11))
            e.endY = 0;
        return e;
    }
    if (c.quarterLeft >= 11 && std::abs(s.strX - m.minX) > q.qx && s.strX > m.minX && close && m.outer[kLeft] >= 11)
        e.strX = m.minX;
    if ((c.borderRight >= 26 && std::abs(s.endX - m.maxX) > q.sx20 && m.maxX > s.endX && close) ||
        (c.quarterRight >= 11 && std::abs(s.endX - m.maxX) > q.qx && m.maxX > s.endX && close && m.outer[kRight] >= 11))
        e.endX = m.maxX;
    if (c.quarterTop >= 11 && std::abs(s.strY - m.minY) > q.qy && s.strY > m.minY && close && m.outer[kTop] >= 11)
        e.strY = m.minY;
    if ((c.borderBottom >= 26 && std::abs(s.endY - m.maxY) > q.sy20 && m.maxY > s.endY && close) ||
        (c.quarterBottom >= 11 && std::abs(s.endY - m.maxY) > q.qy && m.maxY > s.endY && close &&
         m.outer[kBottom] >= 11))
        e.endY = m.maxY;
    return e;
}

// The range at most: an identity card's, widened to 0 from an estimate
// of 45 degrees, has under 900 angles.
constexpr int kMaxAngles = 1024;

struct ScoreTable {
    double a[kMaxAngles];
    int s[kMaxAngles];
    int count = 0;
};

// The index of the chosen angle: the middle (the later of two) of the
// longest stretch of angles that all score within 3 % of the best (the
// later stretch of two as long). The few samples that a corner counts
// twice or that sit a pixel off make that much noise on a flat stretch,
// and a lone angle at its top can stand beside it.
int middleOfBest(const ScoreTable &sc)
{
    int best = 0;
    for (int k = 0; k < sc.count; ++k)
        best = std::max(best, sc.s[k]);
    const int floor = best - best * 3 / 100;
    int lo = 0, hi = -1;
    for (int k = 0; k < sc.count;) {
        if (sc.s[k] < floor) {
            ++k;
            continue;
        }
        int end = k;
        while (end + 1 < sc.count && sc.s[end + 1] >= floor)
            ++end;
        if (end - k >= hi - lo)
            lo = k, hi = end;
        k = end + 1;
    }
    return (lo + hi + 1) / 2;
}

} // namespace

void widenExtremes(Extreme stored[4], const Extreme fresh[4])
{
    // A set (non-zero) stored value is replaced by one further out.
    if (stored[kLeft].value != 0 && fresh[kLeft].value < stored[kLeft].value)
        stored[kLeft] = fresh[kLeft];
    if (stored[kTop].value != 0 && fresh[kTop].value < stored[kTop].value)
        stored[kTop] = fresh[kTop];
    if (stored[kRight].value != 0 && fresh[kRight].value > stored[kRight].value)
        stored[kRight] = fresh[kRight];
    if (stored[kBottom].value != 0 && fresh[kBottom].value > stored[kBottom].value)
        stored[kBottom] = fresh[kBottom];
}

void measureAt(const RefineInput &in, const Samples &sm, double a, Extent *bounds, Extent *sides, Extreme ext[4],
               int *score)
{
    AngleMeasure m;
    measure(in, sm, a, &m);
    *bounds = {m.minX, m.minY, m.maxX, m.maxY};
    *sides = m.side;
    std::copy(m.ext, m.ext + 4, ext);
    *score = m.score;
}

void angleSearch(const RefineInput &in, const Samples &sm, const Window &win, SearchResult *r)
{
    const double theta = in.theta;
    double from = -0.03 - theta, to = 0.03 - theta;
    MDBG(3, "", "", "\n  [%s:%d]  \n  theta_final[serial_num]=%f\n  RotateAngleStr=%f\n RotateAngleEnd=%f\n \n", kName,
         __LINE__, theta, from, to);
    MDBG(3, "", "", "\n  [%s:%d]  \n  AngleMaybeWrong=%d\n  IsIDCard=%d\n \n", kName, __LINE__, in.angleMaybeWrong,
         in.isIDCard);
    MDBG(3, "", "", "\n  [%s:%d]  \n fabs(RotateAngleStr)=%f\n  fabs(RotateAngleEnd)=%f\n \n", kName, __LINE__,
         std::fabs(from), std::fabs(to));
    MDBG(3, "", "", "\n  [%s:%d]  \n abs(RotateAngleStr)=%f\n  abs(RotateAngleEnd)=%f\n \n", kName, __LINE__,
         std::fabs(from), std::fabs(to));
    // An identity card's range reaches the unturned position.
    if (in.isIDCard == 1 && ((from >= 0 && to >= 0) || (from < 0 && to < 0))) {
        if (std::fabs(from) < std::fabs(to))
            from = 0;
        else
            to = 0;
    }
    const Quarters q{std::abs(win.strX - win.endX) >> 2, std::abs(win.strY - win.endY) >> 2, 0, 0};
    const FixedCounts counts = fixedCounts(in, sm, win, q.qx, q.qy);
    AngleMeasure m;
    ScoreTable sc;
    for (double a = from; a <= to && sc.count < kMaxAngles; a += 0.001) {
        m = AngleMeasure{};
        measure(in, sm, a, &m);
        sc.a[sc.count] = a;
        sc.s[sc.count++] = m.score;
    }
    // Without samples no angle is better than another: the estimate stays.
    const int k = middleOfBest(sc);
    const double chosen = sm.n == 0 || sc.count == 0 ? -theta : sc.a[k];
    m = AngleMeasure{};
    measure(in, sm, chosen, &m);
    *r = SearchResult{};
    r->a = chosen;
    r->best = m.score;
    std::copy(m.xr, m.xr + kMaxSamples, r->bx);
    std::copy(m.yr, m.yr + kMaxSamples, r->by);
    r->bMinX = m.minX, r->bMaxX = m.maxX, r->bMinY = m.minY, r->bMaxY = m.maxY;
    std::copy(m.ext, m.ext + 4, r->ext);
    const Quarters qa{q.qx, q.qy, std::abs(m.maxX - m.minX) / 20, std::abs(m.maxY - m.minY) / 20};
    r->ori = candidates(in, m, counts, qa, std::fabs(chosen + theta) < 0.1);
    // Later angles that score close to the chosen one may put other
    // samples outermost; those count as the extremes.
    for (int j = k + 1; sm.n > 0 && j < sc.count; ++j) {
        if (std::abs(sc.s[j] - r->best) > 49)
            continue;
        Extreme e[4];
        rotate(sm, sc.a[j], m.xr, m.yr);
        extremesOf(m.xr, m.yr, sm.n, e);
        widenExtremes(r->ext, e);
    }
    MDBG(3, "", "", "\n  [%s:%d]  \n angle=%f\n  \n", kName, __LINE__, r->a);
    if (std::fabs(r->a) < 1e-9)
        r->a = 0;
}

} // namespace lv::mcd
