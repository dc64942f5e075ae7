// The extent of a document on a black backing, corrected two ways: a few
// stray samples outside a side cannot stretch it (outlier trimming), and
// on a page taken as one nearly straight document a side moves out to an
// extreme sample or to the page border where the gray image shows
// document there (straight-edge extension).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "frame/logger.h"
#include "multidoc/refinement.h"

namespace lv::mcd {

namespace {

constexpr const char *kName = "MCDDetectEdgePartition";

// Walks the values sorted largest first from the outermost one inward;
// a gap wider than two tolerances moves the candidate across it, and the
// walk stops once the close pairs outnumber half the outside count.
int32_t walkInward(const int32_t *v, int from, int to, int step, int32_t start, int32_t gap, int outside)
{
    int32_t candidate = start;
    int dense = 0;
    for (int k = from; step < 0 ? k >= to : k <= to; k += step) {
        if (std::abs(v[k] - v[k + step]) > gap) {
            candidate = v[k + step];
        } else if (++dense > outside / 2) {
            break;
        }
    }
    return candidate;
}

void trimOutliers(const RefineInput &in, const Samples &sm, SearchResult &r)
{
    const int32_t m = int32_t(in.resX * 0.03937007874015748), tol = int32_t(in.resX * 0.07874015748031496);
    const int n = sm.n;
    Extent &o = r.ori;
    int cL = 0, cR = 0, cT = 0, cB = 0;
    for (int i = 0; i < n; ++i) {
        cL += r.bx[i] < o.strX - m;
        cR += r.bx[i] > o.endX + m;
        cT += r.by[i] < o.strY - m;
        cB += r.by[i] > o.endY + m;
    }
    // Every slot takes part: the zeros beyond n sort among the values.
    int32_t xs[kMaxSamples], ys[kMaxSamples];
    std::copy(r.bx, r.bx + kMaxSamples, xs);
    std::copy(r.by, r.by + kMaxSamples, ys);
    std::sort(xs, xs + kMaxSamples, std::greater<>());
    std::sort(ys, ys + kMaxSamples, std::greater<>());
    const double share = 0.08 * n;
    if (cL > share && std::abs(o.strX - r.bMinX) > tol)
        o.strX = walkInward(xs, r.bMinX >= 0 ? n - 1 : kMaxSamples - 1, 1, -1, r.bMinX, 2 * tol, cL);
    if (cR > share && std::abs(o.endX - r.bMaxX) > tol)
        o.endX = walkInward(xs, 0, n - 2, 1, r.bMaxX, 2 * tol, cR);
    if (cT > share && std::abs(o.strY - r.bMinY) > tol)
        o.strY = walkInward(ys, r.bMinY >= 0 ? n - 1 : kMaxSamples - 1, 1, -1, r.bMinY, 2 * tol, cT);
    if (cB > share && std::abs(o.endY - r.bMaxY) > tol)
        o.endY = walkInward(ys, 0, n - 2, 1, r.bMaxY, 2 * tol, cB);
}

int32_t tolerance(int32_t span, double a) { return std::abs(int32_t(std::abs(span) * std::tan(a))) + 2; }

// An extreme sample clearly outside its side, on document
// pixels with bright pixels next to it, takes the side out to it.
void extremeSampleCheck(const RefineInput &in, const Samples &sm, SearchResult &r, Side side, int32_t th, Marks *marks)
{
    const int64_t W = in.g.w, H = in.g.h;
    Extent &o = r.ori;
    const int32_t xe = sm.x[r.ext[side].index], ye = sm.y[r.ext[side].index];
    int32_t d;
    bool skip;
    switch (side) {
    case kLeft: d = std::abs(xe - o.strX), skip = xe == 0 || ye >= H - 6 || xe >= W - 12; break;
    case kRight: d = std::abs(xe - o.endX), skip = xe == 0 || ye >= H - 6 || xe <= 10; break;
    case kTop: d = std::abs(ye - o.strY), skip = ye == 0 || ye >= H - 12 || xe >= W - 6; break;
    default: d = std::abs(ye - o.endY), skip = ye <= 10 || xe >= W - 6; break;
    }
    if (skip || d <= th || !in.g.inside(xe, ye) || in.g.at(xe, ye) <= in.th.D)
        return;
    const int64_t limit = d > 100 ? 30 : 80;
    if (patchMean35(in.g, side, xe, ye) <= limit)
        return;
    bool moved = false;
    switch (side) {
    case kLeft: moved = xe < o.strX, o.strX = moved ? xe : o.strX; break;
    case kRight: moved = xe > o.endX, o.endX = moved ? xe : o.endX; break;
    case kTop: moved = ye < o.strY, o.strY = moved ? ye : o.strY; break;
    default: moved = ye > o.endY, o.endY = moved ? ye : o.endY; break;
    }
    marks->side[side] = moved;
}

// An extreme sample on the page border with bright pixels between
// it and the side takes the side out to the border.
void borderContactCheck(const RefineInput &in, const Samples &sm, SearchResult &r, int32_t thLR, int32_t thTB,
                        Marks *marks)
{
    const int64_t W = in.g.w, H = in.g.h;
    const double ca = std::cos(r.a), sa = std::sin(r.a);
    Extent &o = r.ori;
    for (int side = kLeft; side <= kBottom; ++side) {
        const int32_t xe = sm.x[r.ext[side].index], ye = sm.y[r.ext[side].index];
        int64_t mean = 0;
        bool measured = false;
        switch (side) {
        case kLeft:
            measured = xe == 0 && std::abs(o.strX) <= thLR && o.strX > 0 && o.strX < W && o.strY >= 0 && o.strY < H &&
                       regionMean(in.g, 0, o.strX, o.strY, std::min<int64_t>(o.endY, H), &mean);
            break;
        case kRight:
            measured = xe == W - 1 && std::abs(xe - o.endX) <= thLR && o.endX >= 0 && o.endX < xe && o.strY >= 0 &&
                       o.strY < H && regionMean(in.g, o.endX, xe, o.strY, std::min<int64_t>(o.endY, H), &mean);
            break;
        case kTop:
            measured = ye == 0 && std::abs(o.strY) <= thTB && o.strY > 0 && o.strY < H && o.strX >= 0 && o.strX < W &&
                       regionMean(in.g, o.strX, std::min<int64_t>(o.endX, W), 0, o.strY, &mean);
            break;
        default:
            measured = ye == H - 1 && std::abs(ye - o.endY) <= thTB && o.endY >= 0 && o.endY < ye && o.strX >= 0 &&
                       o.strY < H && regionMean(in.g, o.strX, std::min<int64_t>(o.endX, W), o.endY, ye, &mean);
            break;
        }
        if (!measured || mean <= 80)
            continue;
        switch (side) {
        case kLeft: o.strX = int32_t(-ye * sa); break;
        case kRight: o.endX = int32_t(xe * ca - ye * sa); break;
        case kTop: o.strY = int32_t(xe * sa); break;
        default: o.endY = int32_t(xe * sa + ye * ca); break;
        }
        marks->side[side] = true;
    }
}

} // namespace

Marks trimAndExtendBlack(const RefineInput &in, const Samples &sm, SearchResult &r)
{
    if (in.isIDCard != 1)
        trimOutliers(in, sm, r);
    logExtentLines(r.a, r.ori);
    MDBG(3, "", "", "\n  [%s:%d]  \n  IsSingleFull=%d\n  ", kName, __LINE__, in.singleFull);
    MDBG(3, "", "", "\n  [%s:%d]  \n  IsPassportAndIDCardScanner=%d\n  ", kName, __LINE__, in.passportScanner);
    Marks marks;
    if (std::fabs(r.a) < 0.002 && in.passportScanner != 1 && (in.singleFull == 1 || in.singleFull == 2)) {
        const int32_t thLR = tolerance(r.ori.endY - r.ori.strY, r.a);
        MDBG(3, "", "", "\n  [%s:%d]  \n  TH_tan_left_and_right=%d\n  ", kName, __LINE__, thLR);
        extremeSampleCheck(in, sm, r, kLeft, thLR, &marks);
        extremeSampleCheck(in, sm, r, kRight, thLR, &marks);
        const int32_t thTB = tolerance(r.ori.endX - r.ori.strX, r.a);
        extremeSampleCheck(in, sm, r, kTop, thTB, &marks);
        extremeSampleCheck(in, sm, r, kBottom, thTB, &marks);
        borderContactCheck(in, sm, r, thLR, thTB, &marks);
    }
    logExtentLines(r.a, r.ori);
    return marks;
}

} // namespace lv::mcd
