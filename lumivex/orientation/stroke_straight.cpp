// Straight strokes of a component image: edges followed where the ink's run
// in the stroke's own direction dominates and keeps one value. Each trace
// keeps three index ranges over its points (vertical, horizontal and
// diagonal points) and cuts the stroke out of its own range.
#include <algorithm>

#include "orientation/stroke_extraction.h"

namespace {

enum PointKind {
    kPointVertical = 0,
    kPointHorizontal = 1,
    kPointDiagonal = 2,
    kPointNone = 3
};

enum class Tracer {
    Vertical,
    Horizontal,
    Bottom
};

struct Range {
    int32_t start = -1, end = -1, value = 0;
    bool set() const { return start >= 0; }
};

struct PointValues {
    int32_t vertical;         /* the vertical value of the tracer */
    int32_t across;           /* the horizontal value the vertical test compares with */
    int32_t horizontal;       /* the horizontal value of the horizontal test */
    int32_t riseMax, fallMax; /* diagonal maxima over the window */
    int32_t rise, fall;       /* the point's own diagonal runs */
};

struct StraightTrace {
    StrokeExtraction &x;
    Tracer tracer;
    AOStroke &s;
    Range ranges[3];
    int32_t points = 0;
    int32_t minX = 255, minY = 255, maxX = 0, maxY = 0;

    int own() const { return tracer == Tracer::Vertical ? kPointVertical : kPointHorizontal; }
};

PointValues valuesAt(const StrokeExtraction &x, Tracer tracer, int32_t r, int32_t c)
{
    const int32_t n = x.n;
    PointValues v{};
    v.rise = x.run(kRunRising, r, c);
    v.fall = x.run(kRunFalling, r, c);
    v.vertical = x.run(kRunVertical, r, c);
    v.across = x.run(kRunHorizontal, r, c);
    v.horizontal = v.across;
    // The window runs from the point into the ink: rightwards for the left
    // edge, downwards for the top edge, upwards for the bottom edge.
    const int32_t dr = tracer == Tracer::Horizontal ? 1 : (tracer == Tracer::Bottom ? -1 : 0);
    const int32_t dc = tracer == Tracer::Vertical ? 1 : 0;
    for (int32_t k = 0; k <= n; ++k) {
        const int32_t wr = r + k * dr, wc = c + k * dc;
        if (!x.inside(wr, wc))
            break;
        v.riseMax = std::max(v.riseMax, x.run(kRunRising, wr, wc));
        v.fallMax = std::max(v.fallMax, x.run(kRunFalling, wr, wc));
        if (tracer == Tracer::Horizontal)
            v.horizontal = std::max(v.horizontal, x.run(kRunHorizontal, wr, wc));
    }
    // Where a much longer vertical run lies just inside, the edge pixel's
    // own value is taken from there.
    if (tracer == Tracer::Vertical) {
        const int32_t right = x.run(kRunVertical, r, c + 1);
        if (right > v.vertical + 2 * n)
            v.vertical = right;
    } else {
        const int32_t inner = x.run(kRunVertical, r + dr, c);
        if (inner > v.horizontal + 2 * n)
            v.horizontal = inner;
    }
    return v;
}

PointKind classify(const PointValues &v, int32_t n)
{
    if (v.vertical >= v.across && v.vertical >= v.riseMax && v.vertical >= v.fallMax && v.vertical > n)
        return kPointVertical;
    if (v.horizontal > v.vertical && v.horizontal >= v.riseMax && v.horizontal >= v.fallMax && v.horizontal > n)
        return kPointHorizontal;
    if (v.rise > n || v.fall > n)
        return kPointDiagonal;
    return kPointNone;
}

// Adds point o of the given kind to its range; false when the point ends
// the trace (its value breaks the range after a gap).
bool addToRange(StraightTrace &t, int kind, int32_t o, const PointValues &v)
{
    Range &g = t.ranges[kind];
    const bool diagonal = kind == kPointDiagonal;
    const int32_t x = diagonal ? std::max(v.rise, v.fall) : (kind == kPointVertical ? v.vertical : v.horizontal);
    const bool differs = diagonal ? (v.rise != g.value && v.fall != g.value) : x != g.value;
    const Range &a = t.ranges[(kind + 1) % 3], &b = t.ranges[(kind + 2) % 3];
    auto take = [&] {
        if (!diagonal)
            g.value = x;
    };
    if (!g.set()) {
        g.start = o;
        g.value = x;
        return true;
    }
    if (g.end < 0) {
        if (g.start == o - 1) {
            g.end = o;
        } else if (differs) {
            return false;
        } else if (g.value < a.value || g.value < b.value) {
            g.start = o;
        } else {
            g.end = o;
        }
        take();
        return true;
    }
    if (g.end == o - 1) {
        g.end = o;
        take();
        return true;
    }
    if (differs)
        return false;
    if (g.value >= a.value && g.value >= b.value) {
        g.end = o;
        take();
    } else if (kind != t.own() || g.end - g.start < 2 * t.x.n) {
        g.start = o;
        g.end = -1;
        take();
    }
    return true;
}

void markDominant(StrokeExtraction &x, Tracer tracer, int32_t r, int32_t c)
{
    switch (tracer) {
    case Tracer::Vertical:
        x.edge(kEdgeLowerLeft, r, c) = kMarkVertical;
        x.edge(kEdgeUpperLeft, r, c) = kMarkVertical;
        break;
    case Tracer::Horizontal: x.edge(kEdgeUpperLeft, r, c) = kMarkHorizontal; break;
    case Tracer::Bottom: x.edge(kEdgeLowerLeft, r, c) = kMarkBottom; break;
    }
}

// Stores point o and files it; false when the trace ends at it.
bool takePoint(StraightTrace &t, int32_t r, int32_t c)
{
    const int32_t o = t.points++;
    AOStroke &s = t.s;
    if (o < kStrokePointCapacity) {
        s.list_x[o] = uint8_t(r);
        s.list_y[o] = uint8_t(c);
        s.leftArea[o] = s.rightArea[o] = s.inkRun[o] = 0;
    }
    t.minX = std::min(t.minX, r), t.maxX = std::max(t.maxX, r);
    t.minY = std::min(t.minY, c), t.maxY = std::max(t.maxY, c);
    const PointValues v = valuesAt(t.x, t.tracer, r, c);
    const PointKind kind = classify(v, t.x.n);
    if (kind == kPointVertical || kind == kPointHorizontal)
        markDominant(t.x, t.tracer, r, c);
    return kind == kPointNone || addToRange(t, kind, o, v);
}

// Joins a diagonal range that touches the own range at either end; false
// when the trace keeps no stroke. `same` tells whether the diagonal range's
// two ends lie in one column.
bool mergeDiagonal(int32_t &start, int32_t &stop, const Range &d, bool same)
{
    const int32_t first = d.start, last = d.end >= 0 ? d.end : d.start;
    if (d.end >= 0 && !same)
        return true;
    if (start >= 0 && start == last + 1) {
        const int32_t old = start;
        start = first;
        if (stop < 0)
            stop = old;
        return true;
    }
    if (stop < 0)
        return false;
    if (first == stop + 1)
        stop = last;
    return true;
}

// Cuts points start..stop out of the trace and completes the stroke.
void keepStroke(StraightTrace &t, int32_t start, int32_t stop, uint8_t ori)
{
    AOStroke &s = t.s;
    uint8_t box[4] = {uint8_t(t.maxX), uint8_t(t.maxY), uint8_t(t.minX), uint8_t(t.minY)};
    if (start > 0) {
        int32_t *counters[5] = {s.leftArea, s.rightArea, s.stepSide0, s.stepSide1, s.stepStraight};
        const int32_t count = stop - start + 1;
        for (int32_t *list : counters) {
            const int32_t base = list[start - 1];
            for (int32_t i = 0; i < count; ++i)
                list[i] = list[start + i] - base;
        }
        std::copy(s.list_x + start, s.list_x + stop + 1, s.list_x);
        std::copy(s.list_y + start, s.list_y + stop + 1, s.list_y);
        std::copy(s.inkRun + start, s.inkRun + stop + 1, s.inkRun);
        box[0] = *std::max_element(s.list_x, s.list_x + count);
        box[1] = *std::max_element(s.list_y, s.list_y + count);
        box[2] = *std::min_element(s.list_x, s.list_x + count);
        box[3] = *std::min_element(s.list_y, s.list_y + count);
    }
    s.ori = ori;
    s.index = t.x.next;
    s.length = t.ranges[t.own()].value;
    t.x.accept(box[0], box[1], box[2], box[3], stop - start + 1);
}

void acceptStraight(StraightTrace &t)
{
    // The ranges of a trace past the point lists' room index points that
    // were not kept.
    if (t.points > kStrokePointCapacity)
        return;
    const Range &own = t.ranges[t.own()], &d = t.ranges[kPointDiagonal];
    int32_t start = own.start, stop = own.end;
    const AOStroke &s = t.s;
    const bool same = d.end >= 0 && s.list_y[d.start] == s.list_y[d.end];
    if (d.set()) {
        bool merge = true;
        if (t.tracer == Tracer::Horizontal) {
            // A vertical range next to the diagonal one claims it instead.
            const Range &v = t.ranges[kPointVertical];
            const int32_t last = d.end >= 0 ? d.end : d.start;
            merge = !((v.start >= 0 && v.start == last + 1) || (v.end >= 0 && v.end == d.start - 1));
        }
        if (merge && !mergeDiagonal(start, stop, d, same))
            return;
    }
    const bool valued = stop - start > 1 || own.value > 2 * t.x.n;
    if (start < 0 || stop < 0 || !valued || stop - start + 1 > kStrokePointCapacity - 1)
        return;
    keepStroke(t, start, stop, t.tracer == Tracer::Vertical ? kStrokeVertical : kStrokeHorizontal);
}

struct Step {
    int32_t dr, dc;
    int32_t *counter;
};

void trace(StrokeExtraction &x, Tracer tracer, int32_t r, int32_t c)
{
    const int map = tracer == Tracer::Vertical ? kEdgeLeft : (tracer == Tracer::Horizontal ? kEdgeTop : kEdgeBottom);
    auto open = [&](int32_t rr, int32_t cc) { return x.inside(rr, cc) && x.edge(map, rr, cc) == kEdgeOpen; };
    AOStroke &s = x.strokes[x.next];
    InitialStroke(&s, 200);
    StraightTrace t{x, tracer, s, {}};
    int32_t dc = 1;
    if (tracer != Tracer::Vertical && open(r + 1, c - 1)) {
        // Ink goes on below-left: the trace runs back from the run's end.
        while (open(r, c + 1))
            ++c;
        dc = -1;
    }
    int32_t side0 = 0, side1 = 0, straight = 0;
    // A trace longer than the point lists goes on marking its edge (so that
    // no part of it starts another stroke) but keeps no more points and no
    // stroke.
    for (;;) {
        const int32_t o = t.points;
        if (o < kStrokePointCapacity)
            s.stepSide0[o] = side0, s.stepSide1[o] = side1, s.stepStraight[o] = straight;
        if (!takePoint(t, r, c))
            break;
        const Step vertical[3] = {{1, 0, &straight}, {1, -1, &side0}, {1, 1, &side1}};
        const Step along[3] = {{0, dc, nullptr}, {1, dc, nullptr}, {-1, dc, nullptr}};
        const Step *steps = tracer == Tracer::Vertical ? vertical : along;
        const Step *taken = nullptr;
        for (int k = 0; k < 3 && taken == nullptr; ++k)
            if (open(r + steps[k].dr, c + steps[k].dc))
                taken = &steps[k];
        if (taken == nullptr)
            break;
        if (o == 0)
            x.edge(map, r, c) = kEdgeVisited;
        r += taken->dr, c += taken->dc;
        x.edge(map, r, c) = kEdgeVisited;
        if (taken->counter != nullptr)
            ++*taken->counter;
    }
    if (tracer != Tracer::Bottom)
        acceptStraight(t);
}

} // namespace

void StrokeExtraction::accept(uint8_t maxX, uint8_t maxY, uint8_t minX, uint8_t minY, int32_t count)
{
    FinishStroke(&strokes[next], maxX, maxY, minX, minY, count, 0, word, cols, n);
    ++next;
}

void TraceStraightStrokes(StrokeExtraction &x)
{
    for (int32_t r = 0; r < x.rows; ++r)
        for (int32_t c = 0; c < x.cols; ++c) {
            if (!x.full() && x.edge(kEdgeLeft, r, c) == kEdgeOpen)
                trace(x, Tracer::Vertical, r, c);
            if (!x.full() && x.edge(kEdgeTop, r, c) == kEdgeOpen)
                trace(x, Tracer::Horizontal, r, c);
            if (!x.full() && x.edge(kEdgeBottom, r, c) == kEdgeOpen)
                trace(x, Tracer::Bottom, r, c);
        }
}
