// The extent of a document on a non-black backing: an identity card
// measured once more at the chosen angle, each side moved out to its
// extreme sample or to the page border where the gray image shows
// background there, a snap to the page border where the document runs
// into it, and the write-back.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "frame/logger.h"
#include "multidoc/refinement.h"

namespace lv::mcd {

namespace {

bool inBand(const RefineInput &in, int64_t v) { return in.th.D < v && v < in.th.U; }

void identityCardRemeasure(const RefineInput &in, const Samples &sm, SearchResult &r)
{
    Extent bounds, sides;
    Extreme ext[4];
    int score = 0;
    measureAt(in, sm, r.a, &bounds, &sides, ext, &score);
    if (score >= r.best) {
        r.ori = bounds;
        std::copy(ext, ext + 4, r.ext);
        return;
    }
    if (std::abs(score - r.best) <= 49)
        widenExtremes(r.ext, ext);
    r.ori = {r.ext[kLeft].value, r.ext[kTop].value, r.ext[kRight].value, r.ext[kBottom].value};
}

// Stage 1: a side whose extreme sample lies outside it, with background
// beside the sample, moves out to the sample.
void extremeSampleCheck(const RefineInput &in, const Samples &sm, SearchResult &r, bool refined[4])
{
    const int64_t W = in.g.w, H = in.g.h;
    Extent &o = r.ori;
    for (int side = kLeft; side <= kBottom; ++side) {
        const int32_t xe = sm.x[r.ext[side].index], ye = sm.y[r.ext[side].index];
        bool skip;
        switch (side) {
        case kLeft: skip = std::abs(xe - o.strX) < 11 || xe == 0 || ye >= H - 6 || xe >= W - 12; break;
        case kRight: skip = std::abs(xe - o.endX) < 11 || xe == 0 || ye >= H - 6 || xe < 11; break;
        case kTop: skip = std::abs(ye - o.strY) < 11 || ye == 0 || ye >= H - 12 || xe >= W - 6; break;
        default: skip = std::abs(ye - o.endY) <= 10 || ye <= 10 || xe >= W - 6; break;
        }
        if (skip || !inBand(in, patchMean35(in.g, Side(side), xe, ye)))
            continue;
        switch (side) {
        case kLeft: refined[side] = xe < o.strX, o.strX = xe < o.strX ? xe : o.strX; break;
        case kRight: refined[side] = xe > o.endX, o.endX = xe > o.endX ? xe : o.endX; break;
        case kTop: refined[side] = ye < o.strY, o.strY = ye < o.strY ? ye : o.strY; break;
        default: refined[side] = ye > o.endY, o.endY = ye > o.endY ? ye : o.endY; break;
        }
    }
}

// Stage 2: an extreme sample on the page border, with background between
// it and the side, takes the side out to the border.
void borderContactCheck(const RefineInput &in, const Samples &sm, SearchResult &r, bool refined[4])
{
    const int64_t W = in.g.w, H = in.g.h;
    const double a = r.a, ca = std::cos(a), sa = std::sin(a);
    Extent &o = r.ori;
    for (int side = kLeft; side <= kBottom; ++side) {
        const int32_t xe = sm.x[r.ext[side].index], ye = sm.y[r.ext[side].index];
        int64_t mean = 0;
        bool measured = false;
        switch (side) {
        case kLeft:
            measured = xe == 0 && o.strX >= 1 && o.strX <= 10 &&
                       regionMean(in.g, 0, o.strX, o.strY, std::min<int64_t>(o.endY, H), &mean);
            break;
        case kRight:
            measured = xe == W - 1 && o.endX < xe && xe <= o.endX + 10 &&
                       regionMean(in.g, o.endX, xe, o.strY, std::min<int64_t>(o.endY, H), &mean);
            break;
        case kTop:
            measured = ye == 0 && o.strY >= 1 && o.strY <= 10 &&
                       regionMean(in.g, o.strX, std::min<int64_t>(o.endX, W), 0, o.strY, &mean);
            break;
        default:
            measured = ye == H - 1 && o.endY < ye && ye <= o.endY + 10 &&
                       regionMean(in.g, o.strX, std::min<int64_t>(o.endX, W), o.endY, ye, &mean);
            break;
        }
        if (!measured || !inBand(in, mean))
            continue;
        switch (side) {
        case kLeft: o.strX = int32_t(-ye * sa); break;
        case kRight: o.endX = int32_t(xe * ca - ye * sa); break;
        case kTop: o.strY = int32_t(xe * sa); break;
        default: o.endY = int32_t(xe * sa + ye * ca); break;
        }
        refined[side] = true;
    }
}

struct Margins {
    double L, T, R, B;
};

// Stage 3: a side that runs into a page border dark on both sides of the
// document and bright beside it goes onto the border.
bool pageBorderSnap(const RefineInput &in, SearchResult &r, const bool refined[4])
{
    const int64_t W = in.g.w, H = in.g.h;
    const double c = std::cos(-r.a), s = std::sin(-r.a);
    const Extent box{int32_t(in.strX * c - in.strY * s), int32_t(in.strX * s + in.strY * c),
                     int32_t(in.endX * c - in.endY * s), int32_t(in.endX * s + in.endY * c)};
    if (!(0 < box.strX && box.strX < box.endX && box.endX < W && 0 < box.strY && box.strY < box.endY && box.endY < H))
        return false;
    Margins mg{in.ML, in.MT, in.MR, in.MB};
    if (in.theta != 0) {
        const double t = rotatedTopMargin(in);
        mg = {t, t, t, t};
    }
    const Extent o = r.ori; // every test sees the extent as the stage began
    const bool applies[4] = {
        int32_t(o.strX * c - o.strY * s) <= mg.L && box.strX <= mg.L,
        int32_t(o.endX * c - o.endY * s) >= double(W) - mg.R && box.endX >= double(W) - mg.R,
        int32_t(o.strX * s + o.strY * c) <= mg.T && box.strY <= mg.T,
        int32_t(o.endX * s + o.endY * c) >= double(H) - mg.B && box.endY >= double(H) - mg.B,
    };
    const Side order[4] = {kLeft, kTop, kRight, kBottom};
    for (Side side : order) {
        BorderMeans bm;
        if (!applies[side] || refined[side] || !borderMeans(in.g, side, box, &bm))
            continue;
        if (!(bm.a < 65 && bm.S > 65 && bm.b < 65))
            continue;
        switch (side) {
        case kLeft: r.ori.strX = 0; break;
        case kTop: r.ori.strY = 0; break;
        case kRight: r.ori.endX = int32_t(W - 1); break;
        default: r.ori.endY = int32_t(H - 1); break;
        }
    }
    return true;
}

} // namespace

DocResult refineNonBlack(const RefineInput &in, const Samples &sm, SearchResult &r)
{
    if (in.isIDCard == 1)
        identityCardRemeasure(in, sm, r);
    logExtentLines(r.a, r.ori);
    const bool singleFull = in.singleFull == 1 || in.singleFull == 2;
    bool refined[4] = {false, false, false, false};
    if (std::fabs(r.a) < 0.006 && singleFull) {
        extremeSampleCheck(in, sm, r, refined);
        logExtentLines(r.a, r.ori);
        borderContactCheck(in, sm, r, refined);
    }
    logExtentLines(r.a, r.ori);
    if (std::fabs(r.a) < 0.006 && pageBorderSnap(in, r, refined))
        logExtentLines(r.a, r.ori);
    const Extent &o = r.ori;
    logWriteBackLines(in, r.a, o);

    // Every document takes the extent of the search, as one alone on the
    // page does. The corner stage's box rests on a few extreme points found
    // against the backing's band and on a gray backing ends a millimetre or
    // two inside the card; the samples measure each side along its length,
    // and another document's edges are not among them.
    DocResult out;
    out.strX = o.strX, out.strY = o.strY, out.endX = o.endX, out.endY = o.endY;
    out.angle = -r.a;
    writeCorners(o, r.a, &out);
    return out;
}

} // namespace lv::mcd
