// Side lines of a document in the label image: one boundary stretch per
// side, sampled at 5 % steps, fitted by least squares after a vote on the
// segment angles (MCDLeastSquare).
#include <algorithm>
#include <cmath>

#include "frame/logger.h"
#include "multidoc/edge_stage.h"

namespace lv::mcd {

namespace {

constexpr int kMaxSamples = 35;
constexpr int32_t kLong = 40;

// The stretch codes of a side; R and C are the by-rows and by-columns
// forms of the corner stretches that have both.
enum Stretch {
    S0,
    S1,
    S2,
    S3R,
    S3C,
    S4,
    S5,
    S6,
    S7,
    S8R,
    S8C,
    S9,
    None
};

struct StretchDef {
    int ew;           // edge width giving the step
    bool byRows;      // positions are rows (scan along columns)
    bool scanForward; // columns min -> max (rows) or rows min -> max (columns)
    int code;         // flag_pt
    const char *text;
};

constexpr StretchDef kStretches[] = {
    {0, true, true, 0, "LST : pt_x[0] -> pt2_x[3]"},   {1, false, true, 1, "LST : pt2_x[3] -> pt_x[0]"},
    {2, false, true, 2, "LST : pt_x[0] -> pt2_x[0]"},  {4, true, false, 3, "LST : pt2_x[0] -> pt_x[1]"},
    {3, false, true, 3, "LST : pt2_x[0] -> pt_x[1]"},  {5, true, false, 4, "LST : pt_x[1] -> pt2_x[1]"},
    {6, true, false, 5, "LST : pt2_x[1] -> pt_x[2]"},  {7, false, false, 6, "LST : pt_x[2] -> pt2_x[1]"},
    {8, false, false, 7, "LST : pt2_x[2] -> pt_x[2]"}, {10, true, true, 8, "LST : pt_x[3] -> pt2_x[2]"},
    {9, false, false, 8, "LST : pt_x[3] -> pt2_x[2]"}, {11, true, true, 9, "LST : pt2_x[3] -> pt_x[3]"},
};

// The position range [from, to) of a stretch for step st.
void positions(const EdgeStage &s, Stretch c, int32_t st, int32_t *from, int32_t *to)
{
    const Pt *p = s.pt, *q = s.pt2;
    switch (c) {
    case S0: *from = s.miny + st, *to = q[3].y - st; break;
    case S1: *from = s.minx + st, *to = p[0].x - st; break;
    case S2: *from = p[0].x + st, *to = q[0].x - st; break;
    case S3R: *from = s.miny + st, *to = p[1].y - st; break;
    case S3C: *from = q[0].x + st, *to = s.maxx - st; break;
    case S4: *from = p[1].y + st, *to = q[1].y - st; break;
    case S5: *from = q[1].y + st, *to = s.maxy - st; break;
    case S6: *from = p[2].x + st, *to = s.maxx - st; break;
    case S7: *from = q[2].x + st, *to = p[2].x - st; break;
    case S8R: *from = p[3].y + st, *to = s.maxy - st; break;
    case S8C: *from = s.minx + st, *to = q[2].x - st; break;
    case S9: *from = q[3].y + st, *to = p[3].y - st; break;
    case None: *from = *to = 0; break;
    }
}

// The stretch's first and last extreme points.
EndPoints endsOf(EdgeStage &s, Stretch c)
{
    Pt *p = s.pt, *q = s.pt2;
    auto two = [](Pt &a, Pt &b) { return EndPoints{&a.x, &a.y, &b.x, &b.y}; };
    switch (c) {
    case S0: return two(p[0], q[3]);
    case S1: return two(q[3], p[0]);
    case S2: return two(p[0], q[0]);
    case S3R:
    case S3C: return two(q[0], p[1]);
    case S4: return two(p[1], q[1]);
    case S5: return two(q[1], p[2]);
    case S6: return two(p[2], q[1]);
    case S7: return two(q[2], p[2]);
    case S8R:
    case S8C: return two(p[3], q[2]);
    case S9: return two(q[3], p[3]);
    case None: break;
    }
    return {};
}

int sample(const EdgeStage &s, Stretch c, int cap, int32_t *vx, int32_t *vy)
{
    if (c == None)
        return 0;
    const StretchDef &def = kStretches[c];
    const int32_t st = std::max<int32_t>(int32_t(s.ew[def.ew] * 0.05), 1);
    int32_t from = 0, to = 0;
    positions(s, c, st, &from, &to);
    int n = 0;
    for (int32_t pos = from; pos < to && n < cap; pos += st) {
        if (def.byRows) {
            for (int32_t i = 0; i <= s.maxx - s.minx; ++i) {
                const int32_t x = def.scanForward ? s.minx + i : s.maxx - i;
                if (s.isDoc(x, pos)) {
                    vx[n] = x, vy[n] = pos, ++n;
                    break;
                }
            }
        } else {
            for (int32_t i = 0; i <= s.maxy - s.miny; ++i) {
                const int32_t y = def.scanForward ? s.miny + i : s.maxy - i;
                if (s.isDoc(pos, y)) {
                    vx[n] = pos, vy[n] = y, ++n;
                    break;
                }
            }
        }
    }
    return n;
}

bool isLong(int32_t w) { return w > kLong; }

// The stretch of each side, in order, with the shared-stretch mark.
void chooseStretches(const int32_t *ew, Stretch out[4], bool noEnds[4])
{
    bool mark = false;
    // Side 0, top.
    Stretch c;
    if (!isLong(ew[0])) {
        if (isLong(ew[1]))
            c = S1;
        else if (isLong(ew[2]))
            c = S2;
        else if (!isLong(ew[3]))
            c = isLong(ew[4]) ? S3R : None;
        else
            c = ew[3] <= ew[4] ? S3R : S3C;
    } else {
        c = ew[1] < ew[0] ? S0 : S1;
    }
    mark = c == S3R || c == S3C;
    out[0] = c;
    // Side 1, right.
    if ((isLong(ew[3]) || isLong(ew[4])) && !mark) {
        c = ew[3] < ew[4] ? S3R : S3C;
        mark = false;
    } else if (!isLong(ew[5])) {
        if (!isLong(ew[6]))
            c = isLong(ew[7]) ? S6 : None;
        else
            c = ew[7] < ew[6] ? S5 : S6;
        mark = c != None;
        noEnds[1] = c == None;
    } else {
        c = S4;
        mark = false;
    }
    out[1] = c;
    // Side 2, bottom.
    if ((!isLong(ew[6]) && !isLong(ew[7])) || mark) {
        if (!isLong(ew[8])) {
            if (!isLong(ew[9]))
                c = isLong(ew[10]) ? S8R : None;
            else
                c = ew[9] <= ew[10] ? S8R : S8C;
            mark = c != None;
            noEnds[2] = c == None;
        } else {
            c = S7;
            mark = false;
        }
    } else {
        c = ew[6] < ew[7] ? S6 : S5;
        mark = false;
    }
    out[2] = c;
    // Side 3, left.
    if ((isLong(ew[9]) || isLong(ew[10])) && !mark)
        c = ew[9] < ew[10] ? S8R : S8C;
    else if (!isLong(ew[11]))
        c = !isLong(ew[0]) ? (isLong(ew[1]) ? S1 : None) : (ew[1] < ew[0] ? S0 : S1);
    else
        c = S9;
    out[3] = c;
}

} // namespace

double leastSquare(const int32_t *vx, const int32_t *vy, int count, double *b, double *error, EndPoints ends)
{
    count = std::clamp(count, 0, kMaxSamples);
    double tm[kMaxSamples] = {}, tm2[kMaxSamples] = {};
    for (int i = 0; i + 1 < count; ++i)
        tm[i] = vx[i + 1] == vx[i] ? 10000.0 : std::atan(double(vy[i + 1] - vy[i]) / double(vx[i + 1] - vx[i]));
    std::copy(tm, tm + count, tm2);
    std::sort(tm2, tm2 + count);
    double maxM = 0;
    int maxC = 1, run = 1;
    for (int i = 1; i < count; ++i) {
        if (tm2[i] == tm2[i - 1]) {
            if (++run > maxC)
                maxM = tm2[i], maxC = run;
        } else {
            run = 1;
        }
    }
    int32_t nx[kMaxSamples] = {}, ny[kMaxSamples] = {};
    int d = 0;
    for (int i = 0; i < count; ++i) {
        const bool keep = maxC <= 4 || (maxC <= 11 ? tm[i] > maxM - 0.01 && tm[i] < maxM + 0.01 : tm[i] == maxM);
        if (keep)
            nx[d] = vx[i], ny[d] = vy[i], ++d;
    }
    double m = 0;
    *b = 0;
    if (maxM == 0) {
        *b = ny[1];
    } else if (d > 0) {
        int64_t sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (int i = 0; i < d; ++i)
            sx += nx[i], sy += ny[i], sxx += int64_t(nx[i]) * nx[i], sxy += int64_t(nx[i]) * ny[i];
        const int64_t det = d * sxx - sx * sx;
        if (det == 0) {
            if (d * int64_t(nx[3]) == sx)
                m = 1000, *b = nx[3];
            else
                *b = ny[1];
        } else {
            m = double(d * sxy - sx * sy) / double(det);
            *b = double(sy / d) - double(sx / d) * m;
            if (std::fabs(m) >= 160)
                m = 1000, *b = nx[3];
            else if (std::fabs(m) < 0.001)
                m = 0, *b = ny[1];
        }
    }
    double err = 0;
    for (int i = 0; i < d; ++i) {
        if (m == 1000)
            err += std::fabs(nx[i] - *b);
        else if (m == 0)
            err += std::fabs(ny[i] - *b);
        else if (std::fabs(m) < 1)
            err += std::fabs(nx[i] * m + *b - ny[i]);
        else
            err += std::fabs((ny[i] - *b) / m - nx[i]);
    }
    if (d < 10)
        err += 15;
    *error = err;
    const bool anyEnd = ends.x1 != nullptr && (*ends.x1 != 0 || *ends.y1 != 0 || *ends.x2 != 0 || *ends.y2 != 0);
    if (anyEnd && count > 0 && std::fabs(m) > 0.0016 && m != 1000) {
        auto dist = [&](double x, double y) {
            return std::fabs(m) < 1 ? std::fabs(x * m + *b - y) : std::fabs((y - *b) / m - x);
        };
        const double d1 = dist(*ends.x1, *ends.y1), d2 = dist(*ends.x2, *ends.y2);
        if (d1 > 1.7 && d1 < 10 && dist(vx[0], vy[0]) < 1.7)
            *ends.x1 = vx[0], *ends.y1 = vy[0];
        if (d2 > 1.7 && d2 < 10 && dist(vx[count - 1], vy[count - 1]) < 1.7)
            *ends.x2 = vx[count - 1], *ends.y2 = vy[count - 1];
    }
    return m;
}

void fitSides(EdgeStage &s)
{
    Stretch chosen[4];
    bool noEnds[4] = {false, false, false, false};
    chooseStretches(s.ew, chosen, noEnds);
    for (int side = 0; side < 4; ++side) {
        const Stretch c = chosen[side];
        MDBG(3, "", "", "\n  [%s:%d]  \n  flag_pt : %d\n", "MCDDetectEdgePartition", __LINE__,
             c == None ? 0 : kStretches[c].code);
        if (c != None && (debugWord() & 3) != 0)
            MDBG(3, "", "", "%s\n", kStretches[c].text);
        int32_t vx[kMaxSamples] = {}, vy[kMaxSamples] = {};
        const int cap = side == 0 && c == S0 ? kMaxSamples : 22;
        const int n = sample(s, c, cap, vx, vy);
        const EndPoints ends = c == None || noEnds[side] ? EndPoints{} : endsOf(s, c);
        s.slope[side] = leastSquare(vx, vy, n, &s.intercept[side], &s.error[side], ends);
    }
}

} // namespace lv::mcd
