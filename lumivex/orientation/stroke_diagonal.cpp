// Diagonal strokes of a component image, traced along the edges that the
// straight tracers left open: class 4 falls from upper right to lower
// left along upper-left edges, class 8 from upper left to lower right
// along lower-left edges.
#include <algorithm>

#include "orientation/stroke_extraction.h"

namespace {

struct DiagonalClass {
    int map;
    int run;
    uint8_t ori;
    int32_t side; /* the column step of a side and of a same-row step */
};

constexpr DiagonalClass kRisingClass{kEdgeUpperLeft, kRunRising, kStrokeRising, -1};
constexpr DiagonalClass kFallingClass{kEdgeLowerLeft, kRunFalling, kStrokeFalling, 1};

struct DiagonalTrace {
    StrokeExtraction &x;
    const DiagonalClass &k;
    AOStroke &s;
    int32_t last = -1; /* position of the last stored point */
    int32_t minX = 255, minY = 255, maxX = 0, maxY = 0;
    int32_t longest = 0, inkBest = 0;
};

// Ink pixels from (r, c) rightwards along the row, the point included,
// at most 4 (n + 1) and not past the last column.
int32_t inkRunAt(const StrokeExtraction &x, int32_t r, int32_t c)
{
    if (!x.ink(r, c))
        return 0;
    const int32_t cap = 4 * (x.n + 1);
    int32_t count = 0;
    while (count < cap && x.ink(r, c + count))
        ++count;
    return count;
}

// Area counters of point o: added up row by row; a same-row step towards
// the area's edge takes one off and gives it to the whole row so far.
void keepAreas(DiagonalTrace &t, int32_t o, int32_t r, int32_t c)
{
    AOStroke &s = t.s;
    const int32_t right = t.x.cols - 1 - c;
    if (o == 0) {
        s.leftArea[0] = c, s.rightArea[0] = right;
        return;
    }
    if (r > s.list_x[o - 1]) {
        s.leftArea[o] = s.leftArea[o - 1] + c;
        s.rightArea[o] = s.rightArea[o - 1] + right;
        return;
    }
    s.leftArea[o] = s.leftArea[o - 1];
    s.rightArea[o] = s.rightArea[o - 1];
    int32_t *exact = t.k.ori == kStrokeRising ? s.leftArea : s.rightArea;
    exact[o] = exact[o - 1] - 1;
    for (int32_t i = o - 1; i >= 0 && s.list_x[i] == r; --i)
        exact[i] = exact[o];
}

void storePoint(DiagonalTrace &t, int32_t r, int32_t c)
{
    AOStroke &s = t.s;
    const int32_t o = ++t.last;
    s.list_x[o] = uint8_t(r);
    s.list_y[o] = uint8_t(c);
    t.minX = std::min(t.minX, r), t.maxX = std::max(t.maxX, r);
    t.minY = std::min(t.minY, c), t.maxY = std::max(t.maxY, c);
    t.longest = std::max(t.longest, t.x.run(t.k.run, r, c));
    s.inkRun[o] = inkRunAt(t.x, r, c);
    if (s.inkRun[o] > t.inkBest) {
        t.inkBest = s.inkRun[o];
        s.inkPeak = o;
    }
    keepAreas(t, o, r, c);
}

void trace(StrokeExtraction &x, const DiagonalClass &k, int32_t r, int32_t c)
{
    AOStroke &s = x.strokes[x.next];
    InitialStroke(&s, 200);
    s.headLinks = s.tailLinks = 0;
    s.inkPeak = 0;
    DiagonalTrace t{x, k, s, -1};
    t.inkBest = x.n;
    auto open = [&](int32_t rr, int32_t cc) { return x.inside(rr, cc) && x.edge(k.map, rr, cc) == kEdgeOpen; };
    int32_t side = 0, straight = 0;
    int32_t *const side0 = k.ori == kStrokeRising ? &side : nullptr;
    int32_t *const side1 = k.ori == kStrokeFalling ? &side : nullptr;
    // Points on the first row or column, or beyond the area, are not
    // stored: the trace ends there. Past the point lists' room the trace
    // goes on marking its edge but is too long to be kept.
    bool overflow = false;
    while (r >= 1 && c >= 1 && r < x.rows && c < x.cols) {
        const int32_t o = t.last + 1;
        overflow = overflow || o >= kStrokePointCapacity;
        if (!overflow) {
            s.stepSide0[o] = side0 != nullptr ? *side0 : 0;
            s.stepSide1[o] = side1 != nullptr ? *side1 : 0;
            s.stepStraight[o] = straight;
            storePoint(t, r, c);
        }
        const struct {
            int32_t dr, dc;
            int32_t *counter;
        } steps[3] = {{1, k.side, &side}, {0, k.side, &straight}, {1, 0, &straight}};
        int taken = -1;
        for (int i = 0; i < 3 && taken < 0; ++i)
            if (open(r + steps[i].dr, c + steps[i].dc))
                taken = i;
        if (taken < 0)
            break;
        if (o == 0)
            x.edge(k.map, r, c) = kEdgeVisited;
        r += steps[taken].dr, c += steps[taken].dc;
        x.edge(k.map, r, c) = kEdgeVisited;
        ++*steps[taken].counter;
    }
    const int32_t o = t.last;
    if (overflow || o <= x.n || t.maxX - t.minX + 1 < x.n || t.maxY - t.minY + 1 < x.n ||
        o + 1 > kStrokePointCapacity - 1)
        return;
    s.ori = k.ori;
    s.index = x.next;
    s.length = t.longest;
    s.count = o + 1;
    LinkStrokeEnds(x, s);
    x.accept(uint8_t(t.maxX), uint8_t(t.maxY), uint8_t(t.minX), uint8_t(t.minY), o + 1);
}

} // namespace

void TraceDiagonalStrokes(StrokeExtraction &x)
{
    x.straight = x.next;
    for (int32_t r = 0; r < x.rows; ++r)
        for (int32_t c = 0; c < x.cols; ++c) {
            if (!x.full() && x.edge(kEdgeUpperLeft, r, c) == kEdgeOpen)
                trace(x, kRisingClass, r, c);
            if (!x.full() && x.edge(kEdgeLowerLeft, r, c) == kEdgeOpen)
                trace(x, kFallingClass, r, c);
        }
}
