// The document's outline measured on the gray image: a search window
// around its box, then about a hundred rows scanned from the left and the
// right and a hundred columns from the top and the bottom, each stopping
// at its first edge that is no other document's. The final angle search
// and the extent stages work only on these samples.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "frame/logger.h"
#include "multidoc/refinement.h"

namespace lv::mcd {

namespace {

constexpr const char *kName = "MCDDetectEdgePartition";

struct Border {
    bool touches[4] = {false, false, false, false}; // by Side
};

// The mean of lines (rows when horizontal) over their whole length.
int64_t linesMean(const GrayView &g, bool rows, const int64_t *at, int count)
{
    const int64_t len = rows ? g.w : g.h;
    int64_t sum = 0;
    for (int i = 0; i < count; ++i)
        for (int64_t j = 0; j < len; ++j)
            sum += rows ? g.at(j, at[i]) : g.at(at[i], j);
    return len > 0 ? sum / (count * len) : 0;
}

bool borderBright(const GrayView &g, Side side)
{
    const int64_t lines[4][3] = {{0, 1, 2}, {g.w - 1, g.w - 2, g.w - 3}, {0, 1, 2}, {g.h - 1, g.h - 2, g.h - 3}};
    const bool rows = side == kTop || side == kBottom;
    return linesMean(g, rows, lines[side], 3) > 128;
}

// Does the document span the page across this border?
bool examined(const RefineInput &in, Side side)
{
    const int64_t W = in.g.w, H = in.g.h;
    if (side == kTop || side == kBottom)
        return std::abs(std::abs(int64_t(in.endX) - in.strX) - W) > (W >> 2);
    return std::abs(std::abs(int64_t(in.endY) - in.strY) - H) > (H >> 2);
}

// The edge a side takes at the reduce margin.
int32_t marginEdge(const RefineInput &in, Side side)
{
    switch (side) {
    case kLeft: return int32_t(in.ML);
    case kTop: return int32_t(in.MT);
    case kRight: return int32_t(in.g.w - 1 - int64_t(in.MR));
    default: return int32_t(in.g.h - 1 - int64_t(in.MB));
    }
}

int32_t &edgeOf(Window &w, Side side)
{
    return side == kLeft ? w.strX : side == kTop ? w.strY : side == kRight ? w.endX : w.endY;
}

// High resolution, non-black: the first dark line inside the margin pins
// the edge; true when pinned.
bool pinOnDarkLine(const RefineInput &in, Side side, Window &w)
{
    const GrayView &g = in.g;
    const bool rows = side == kTop || side == kBottom;
    const bool inward = side == kTop || side == kLeft;
    const int64_t first = inward ? 3 : (rows ? g.h - 4 : g.w - 4);
    const double limit = side == kTop      ? in.MT
                         : side == kLeft   ? in.ML
                         : side == kBottom ? double(g.h - 1) - in.MB
                                           : double(g.w - 1) - in.MR;
    for (int64_t l = first; inward ? double(l) < limit : double(l) > limit; l += inward ? 1 : -1) {
        if (l < 0 || l >= (rows ? g.h : g.w))
            break;
        if (linesMean(g, rows, &l, 1) < 128) {
            edgeOf(w, side) = int32_t(l);
            return true;
        }
    }
    edgeOf(w, side) = marginEdge(in, side);
    return false;
}

// High resolution, black: the outermost line has no drop above 30 and the
// centre line inside the margin fewer than four.
bool quietBorder(const RefineInput &in, Side side)
{
    const GrayView &g = in.g;
    const bool rows = side == kTop || side == kBottom;
    const int64_t line = side == kTop || side == kLeft ? 0 : (rows ? g.h - 1 : g.w - 1);
    const int64_t len = rows ? g.w : g.h;
    for (int64_t j = 0; j + 1 < len; ++j) {
        const int a = rows ? g.at(j, line) : g.at(line, j), b = rows ? g.at(j + 1, line) : g.at(line, j + 1);
        if (a - b > 30)
            return false;
    }
    int drops = 0;
    const int64_t centre = rows ? g.w / 2 : g.h / 2;
    auto value = [&](int64_t t) { return rows ? g.at(centre, t) : g.at(t, centre); };
    const int64_t across = rows ? g.h : g.w;
    if (side == kTop || side == kLeft) {
        const double margin = side == kTop ? in.MT : in.ML;
        for (int64_t t = 0; double(t) < margin && t + 1 < across; ++t)
            drops += value(t) - value(t + 1) > 30;
    } else {
        const double margin = side == kBottom ? in.MB : in.MR;
        for (int64_t t = across - 1; double(t) > double(across) - margin && t >= 1; --t)
            drops += value(t) - value(t - 1) > 30;
    }
    return drops < 4;
}

Window rawWindow(const RefineInput &in, Border *b)
{
    const bool high = in.resX > 100;
    const int64_t W = in.g.w, H = in.g.h;
    const int m = in.th.m;
    const int32_t cx0 = int32_t((in.lminX - m) * in.sx - in.ML), cx1 = int32_t((in.lmaxX + m) * in.sx + in.MR);
    const int32_t cy0 = int32_t((in.lminY - m) * in.sy - in.MT), cy1 = int32_t((in.lmaxY + m) * in.sy + in.MB);
    const int32_t low = high ? 3 : 2, start = high ? 2 : 0;
    const int64_t lastX = high ? W - 2 : W - 1, lastY = high ? H - 2 : H - 1;
    const int64_t bottomTouch = high ? H - 2 : H - 1;
    Window w;
    w.strX = cx0 < low || in.lminX < 2 ? start : cx0;
    w.strY = cy0 < low || in.lminY < 2 ? start : cy0;
    w.endX = int32_t(in.lmaxX <= in.lw - 3 && cx1 < W - 2 ? cx1 : lastX);
    w.endY = int32_t(in.lmaxY <= in.lh - 3 && cy1 < bottomTouch ? cy1 : lastY);
    b->touches[kLeft] = cx0 < low;
    b->touches[kTop] = cy0 < low;
    b->touches[kRight] = cx1 >= W - 2;
    b->touches[kBottom] = cy1 >= bottomTouch;
    return w;
}

Window searchWindow(const RefineInput &in)
{
    Border b;
    Window w = rawWindow(in, &b);
    const Side order[4] = {kTop, kBottom, kLeft, kRight};
    if (in.resX <= 100) {
        for (Side s : order)
            if (b.touches[s] && examined(in, s) && borderBright(in.g, s))
                edgeOf(w, s) = marginEdge(in, s);
    } else if (!in.black) {
        for (Side s : order) {
            const bool pinned = b.touches[s] && examined(in, s) && borderBright(in.g, s) && pinOnDarkLine(in, s, w);
            if (!pinned)
                edgeOf(w, s) += s == kLeft || s == kTop ? 4 : -4;
        }
    } else {
        for (Side s : order) {
            if (b.touches[s] && examined(in, s) && borderBright(in.g, s) && quietBorder(in, s))
                edgeOf(w, s) = marginEdge(in, s);
            edgeOf(w, s) += s == kLeft || s == kTop ? 4 : -4;
        }
    }
    return w;
}

// The pixel tests of one variant.
struct Tests {
    const RefineInput &in;
    bool P(int v) const { return in.black ? v > in.th.D : (v < in.th.D || v > in.th.U); }
    bool B(int v) const { return P(v); }
    int near(Side s) const { return in.black ? in.th.D : (s == kLeft || s == kBottom ? 40 : in.th.D); }
    bool step(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int limit) const
    {
        return in.g.inside(x0, y0) && in.g.inside(x1, y1) && std::abs(in.g.at(x0, y0) - in.g.at(x1, y1)) > limit;
    }
};

// The companions of position p, as (along, across) offsets from (p, line):
// the row below (left), the row above (right), the next columns (top), the
// column before (bottom).
constexpr int kCompanions[4][2][2] = {
    {{1, 1}, {2, 1}},     // kLeft
    {{-1, -1}, {-2, -1}}, // kRight
    {{1, 1}, {1, 2}},     // kTop
    {{-1, -1}, {-2, -1}}, // kBottom
};

// The label pixel of a gray pixel, as the edge partition carries label
// pixels over: x = (u + left cut) x ratio.
struct LabelAt {
    int64_t x, y;
};

LabelAt labelAt(const RefineInput &in, int64_t x, int64_t y)
{
    return {int64_t(std::floor((double(x) - in.ML) / in.sx)), int64_t(std::floor((double(y) - in.MT) / in.sy))};
}

bool lowHit(const RefineInput &in, int v) { return in.black ? v > in.th.D : (in.th.D < v && v < in.th.U); }

// One low-resolution scan: the first pixel that passes and is no other
// document's; past another document's pixels it goes on.
bool scanLow(const RefineInput &in, bool alongRow, int64_t line, int64_t from, int64_t to, int32_t *hx, int32_t *hy)
{
    const int dir = to >= from ? 1 : -1;
    bool crossing = false;
    for (int64_t p = from; dir > 0 ? p <= to : p >= to; p += dir) {
        const int64_t x = alongRow ? p : line, y = alongRow ? line : p;
        const bool passes = in.g.inside(x, y) && lowHit(in, in.g.at(x, y));
        if (crossing || !passes) {
            crossing = crossing && passes;
            continue;
        }
        if (besideOtherDocument(in, x, y) || insideOtherDocument(in, x, y)) {
            crossing = true;
            continue;
        }
        *hx = int32_t(x), *hy = int32_t(y);
        return true;
    }
    return false;
}

} // namespace

// Documents laid a few millimetres apart at different turns: a card's
// window, its box and margin, takes in a corner or an edge of its
// neighbour. The label image holds every document's outline under its
// own label, so an edge with another label close by is the neighbour's,
// and one with this document's label or none (printing, noise) is taken.
bool besideOtherDocument(const RefineInput &in, int64_t x, int64_t y)
{
    if (in.label == nullptr || in.sx <= 0 || in.sy <= 0)
        return false;
    const LabelAt l = labelAt(in, x, y);
    const int64_t m = in.th.m;
    for (int64_t v = std::max<int64_t>(l.y - m, 0); v <= std::min(l.y + m, in.lh - 1); ++v)
        for (int64_t u = std::max<int64_t>(l.x - m, 0); u <= std::min(l.x + m, in.lw - 1); ++u)
            if (in.owner[in.label[v * in.lw + u]] == LabelOwner::kOther)
                return true;
    return false;
}

// A neighbour reaching into the window is crossed by the scans, and its
// printing makes edges inside it: dark text on a card reads as backing.
// A point lies inside a document when the first outline met on both sides
// of it, along its row or along its column, is that document's: the
// documents are convex, so from a point outside one the two directions
// never both meet it. Outlines of areas no longer on the page (the inner
// outline of a dark picture, a dropped speck) are passed over.
bool insideOtherDocument(const RefineInput &in, int64_t x, int64_t y)
{
    if (in.label == nullptr || in.sx <= 0 || in.sy <= 0)
        return false;
    const LabelAt l = labelAt(in, x, y);
    if (l.x < 0 || l.y < 0 || l.x >= in.lw || l.y >= in.lh)
        return false;
    // The first label of a document met from (l.x, l.y) walking (dx, dy);
    // 0 when none is met.
    auto firstMet = [&](int dx, int dy) -> uint8_t {
        for (int64_t u = l.x, v = l.y; u >= 0 && v >= 0 && u < in.lw && v < in.lh; u += dx, v += dy)
            if (const uint8_t value = in.label[v * in.lw + u]; in.owner[value] != LabelOwner::kNone)
                return value;
        return 0;
    };
    auto other = [&](uint8_t a, uint8_t b) { return a != 0 && a == b && in.owner[a] == LabelOwner::kOther; };
    return other(firstMet(-1, 0), firstMet(1, 0)) || other(firstMet(0, -1), firstMet(0, 1));
}

// The scan walks from the outside in and stops at the first position where
// the four pixels after it pass (with the two companions, or after a step
// from it), or, within four pixels of the image's end, where the next two
// pass or a step does. An edge beside or inside another document is that
// one's: the scan crosses its pixels and looks for the next edge beyond
// them. The pass of the four pixels ahead is kept as a window of bits that
// moves with the position.
bool scanHigh(const RefineInput &in, const HighScan &sc, int32_t *hx, int32_t *hy)
{
    const Tests t{in};
    const GrayView &g = in.g;
    const bool alongRow = sc.side == kLeft || sc.side == kRight;
    const int dir = sc.side == kLeft || sc.side == kTop ? 1 : -1;
    const int64_t len = alongRow ? g.w : g.h;
    auto x = [&](int64_t along, int64_t across) { return alongRow ? along : across; };
    auto y = [&](int64_t along, int64_t across) { return alongRow ? across : along; };
    // P at a pixel; any pixel outside the image fails.
    auto pass = [&](int64_t along, int64_t across) {
        const int64_t px = x(along, across), py = y(along, across);
        return g.inside(px, py) && t.P(g.at(px, py));
    };
    auto step = [&](int64_t p, int limit) {
        return t.step(x(p, sc.line), y(p, sc.line), x(p + dir, sc.line), y(p + dir, sc.line), limit);
    };
    const int(*comp)[2] = kCompanions[sc.side];
    // Bit k - 1: the pixel k positions ahead passes.
    unsigned ahead = 0;
    for (int k = 1; k <= 4; ++k)
        ahead |= unsigned(pass(sc.from + dir * k, sc.line)) << (k - 1);
    bool crossing = false; // over another document's pixels
    for (int64_t p = sc.from; dir > 0 ? p <= sc.to : p >= sc.to;
         p += dir, ahead = (ahead >> 1) | unsigned(pass(p + 4 * dir, sc.line)) << 3) {
        if (crossing) {
            crossing = (ahead & 1) != 0;
            continue;
        }
        const bool far = dir > 0 ? p + 4 < len : p >= 4;
        bool hit;
        if (far) {
            const bool four = ahead == 0xF;
            hit = (four && pass(p + comp[0][0], sc.line + comp[0][1]) && pass(p + comp[1][0], sc.line + comp[1][1])) ||
                  (four && step(p, t.in.th.D));
        } else {
            hit = (ahead & 3) == 3 || step(p, t.near(sc.side));
        }
        if (!hit)
            continue;
        int64_t sx = x(p + dir, sc.line), sy = y(p + dir, sc.line);
        if (besideOtherDocument(in, sx, sy) || insideOtherDocument(in, sx, sy)) {
            crossing = true;
            continue;
        }
        if (far) {
            // A hit inside the margin band goes to the page edge when the
            // edge pixel passes the border test.
            const double at = double(p);
            bool band;
            int64_t edge;
            switch (sc.side) {
            case kLeft: band = at < t.in.ML, edge = 0; break;
            case kRight: band = at > double(g.w) - t.in.MR, edge = g.w - 1; break;
            case kTop: band = at < t.in.MT, edge = 0; break;
            default: band = at > double(g.h) - t.in.MB, edge = g.h - 1; break;
            }
            const int64_t ex = x(edge, sc.line), ey = y(edge, sc.line);
            if (band && g.inside(ex, ey) && t.B(g.at(ex, ey)))
                sx = ex, sy = ey;
        }
        *hx = int32_t(sx), *hy = int32_t(sy);
        return true;
    }
    return false;
}

Grid gridOf(int32_t str, int32_t end)
{
    Grid g;
    g.gap = (end - str + 1) / 100 + 1;
    g.half = std::max(g.gap >> 1, 1);
    g.diff = std::abs(end - 15 * g.gap);
    g.late = std::abs(end - g.diff);
    return g;
}

int64_t lineAt(int k, int64_t v, const Grid &g, int64_t end)
{
    if (g.half == 1)
        return v;
    if (k >= 2 && k <= 11)
        return v - g.half;
    if (k >= 12 && k <= 71 && v + g.half < end)
        return v + g.half;
    return v > g.late ? v - g.half : v;
}

void sampleBoundary(const RefineInput &in, Samples *out, Window *win)
{
    *out = Samples{};
    Window w = searchWindow(in);
    const Grid gx = gridOf(w.strX, w.endX), gy = gridOf(w.strY, w.endY);
    w.gapX = gx.gap, w.gapY = gy.gap;
    const bool high = in.resX > 100;
    if (high) {
        MDBG(3, "", "", "\n  [%s:%d]  \n  SrcStrX=%d\n  SrcStrY=%d\n SrcEndX=%d\n SrcEndY=%d\n", kName, __LINE__,
             w.strX, w.strY, w.endX, w.endY);
        MDBG(3, "", "", "\n  [%s:%d]  \n  GapX=%d\n  GapY=%d\n SrcEndX_diff=%d\n SrcEndY_diff=%d\n", kName, __LINE__,
             gx.gap, gy.gap, gx.diff, gy.diff);
    }
    int32_t x, y;
    int k = 1;
    for (int64_t v = w.strY; v <= w.endY; ++k) {
        const int64_t yy = lineAt(k, v, gy, w.endY);
        if (high) {
            if (scanHigh(in, {kLeft, int64_t(w.strX) - 4, w.endX, yy}, &x, &y))
                out->add(x, y);
            if (scanHigh(in, {kRight, int64_t(w.endX) + 4, w.strX, yy}, &x, &y))
                out->add(x, y);
        } else {
            if (scanLow(in, true, yy, w.strX, w.endX, &x, &y))
                out->add(x, y);
            if (scanLow(in, true, yy, w.endX, w.strX, &x, &y))
                out->add(x, y);
        }
        v = yy + w.gapY;
    }
    k = 1;
    for (int64_t v = w.strX; v <= w.endX; ++k) {
        const int64_t xx = lineAt(k, v, gx, w.endX);
        if (high) {
            if (scanHigh(in, {kTop, int64_t(w.strY) - 4, w.endY, xx}, &x, &y))
                out->add(x, y);
            if (scanHigh(in, {kBottom, int64_t(w.endY) + 4, w.strY, xx}, &x, &y))
                out->add(x, y);
        } else {
            if (scanLow(in, false, xx, w.strY, w.endY, &x, &y))
                out->add(x, y);
            if (scanLow(in, false, xx, w.endY, w.strY, &x, &y))
                out->add(x, y);
        }
        v = xx + w.gapX;
    }
    *win = w;
}

} // namespace lv::mcd
