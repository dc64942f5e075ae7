// The last stage on a black backing: how a nearly straight document meets
// the page border (it runs into a border that is bright beside it and dark
// beyond; a border bright all along keeps the earlier box; a dark band
// inside the margin falls back to the box), then the write-back.
#include <cmath>
#include <cstdlib>

#include "multidoc/refinement.h"

namespace lv::mcd {

namespace {

struct Margins {
    double L, T, R, B;
};

// The extent's corner positions in the frame of the box.
struct Corners {
    int32_t L, T, R, B;
};

// The band two thirds of the way from the border to the box; a
// dark band sends the side back to the earlier box.
void innerBandTest(const RefineInput &in, const Extent &box, const Corners &p, const Margins &mg, Extent *o)
{
    const GrayView &g = in.g;
    const int64_t W = g.w, H = g.h;
    int64_t mean = 0;
    auto third = [](int64_t d) { return int64_t(2.0 * double(std::abs(d)) / 3.0); };
    if (p.L <= mg.L && mg.L <= box.strX &&
        regionMean(g, third(box.strX - p.L), third(box.strX - p.L) + 1, box.strY, box.endY, &mean) && mean < 65)
        o->strX = in.strX;
    if (p.T <= mg.T && mg.T <= box.strY &&
        regionMean(g, box.strX, box.endX, third(box.strY - p.T), third(box.strY - p.T) + 1, &mean) && mean < 65)
        o->strY = in.strY;
    const int64_t col = (W - 1) - third(box.endX - p.R), row = (H - 1) - third(box.endY - p.B);
    if (p.R >= double(W) - mg.R && double(W) - mg.R >= box.endX &&
        regionMean(g, col, col + 1, box.strY, box.endY, &mean) && mean < 65)
        o->endX = in.endX;
    if (p.B >= double(H) - mg.B && double(H) - mg.B >= box.endY &&
        regionMean(g, box.strX, box.endX, row, row + 1, &mean) && mean < 65)
        o->endY = in.endY;
}

// The border checks of a box that lies inside the page; the sides marked bright
// take the earlier box.
void borderCheck(const RefineInput &in, const SearchResult &r, const Marks &marks, const Extent &box, Extent *fin)
{
    const int64_t W = in.g.w, H = in.g.h;
    const double c = std::cos(-r.a), s = std::sin(-r.a);
    Margins mg{in.ML, in.MT, in.MR, in.MB};
    if (in.theta != 0) {
        const double t = rotatedTopMargin(in);
        mg = {t, t, t, t};
    }
    const Extent &o0 = r.ori;
    const Corners p{int32_t(o0.strX * c - o0.strY * s), int32_t(o0.strX * s + o0.strY * c),
                    int32_t(o0.endX * c - o0.endY * s), int32_t(o0.endX * s + o0.endY * c)};
    const bool applies[4] = {
        p.L <= mg.L && box.strX <= mg.L,
        p.R >= double(W) - mg.R && box.endX >= double(W) - mg.R,
        p.T <= mg.T && box.strY <= mg.T,
        p.B >= double(H) - mg.B && box.endY >= double(H) - mg.B,
    };
    const bool rowsFree = box.strY > mg.T || double(H - box.endY) > mg.T;
    const bool colsFree = box.strX > mg.L || double(W - box.endX) > mg.L;
    const bool space[4] = {rowsFree, rowsFree, colsFree, colsFree};
    const bool bit7 = in.multiDocument;
    bool bright[4] = {false, false, false, false};
    Extent o = r.ori;
    const Side order[4] = {kLeft, kTop, kRight, kBottom};
    for (Side side : order) {
        BorderMeans bm;
        if (!applies[side] || !borderMeans(in.g, side, box, &bm) || bm.S <= 65)
            continue;
        bright[side] = bm.a > 65 && bm.b > 65 && space[side] && (!bit7 || std::abs(bm.a - bm.b) > 9);
        if (bm.a < 65 && bm.b < 65 && !marks.side[side]) {
            switch (side) {
            case kLeft: o.strX = 0; break;
            case kTop: o.strY = 0; break;
            case kRight: o.endX = int32_t(W - 1); break;
            default: o.endY = int32_t(H - 1); break;
            }
        }
    }
    innerBandTest(in, box, p, mg, &o);
    fin->strX = bright[kLeft] ? in.strX : o.strX;
    fin->strY = bright[kTop] ? in.strY : o.strY;
    fin->endX = bright[kRight] ? in.endX : o.endX;
    fin->endY = bright[kBottom] ? in.endY : o.endY;
}

} // namespace

DocResult borderCheckBlack(const RefineInput &in, const SearchResult &r, const Marks &marks)
{
    const int64_t W = in.g.w, H = in.g.h;
    const double c = std::cos(-r.a), s = std::sin(-r.a);
    const Extent box{int32_t(in.strX * c - in.strY * s), int32_t(in.strX * s + in.strY * c),
                     int32_t(in.endX * c - in.endY * s), int32_t(in.endX * s + in.endY * c)};
    Extent fin = r.ori;
    if (0 < box.strX && box.strX < W && 0 < box.endX && box.endX < W && box.endX > box.strX && 0 < box.strY &&
        box.strY < H && 0 < box.endY && box.endY < H && box.endY > box.strY && std::fabs(r.a) < 0.002)
        borderCheck(in, r, marks, box, &fin);
    logExtentLines(r.a, fin);
    logWriteBackLines(in, r.a, fin);
    DocResult out;
    out.strX = fin.strX, out.strY = fin.strY, out.endX = fin.endX, out.endY = fin.endY;
    out.angle = -r.a;
    writeCorners(fin, r.a, &out);
    return out;
}

} // namespace lv::mcd
