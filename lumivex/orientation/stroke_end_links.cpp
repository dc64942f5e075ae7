// End links of a diagonal stroke: from each end, a walk along the ink to
// the stroke's tip, then a flood of the ink around the tip that finds the
// straight strokes the end runs into, and on which side of it they go on.
#include <algorithm>
#include <cstdlib>

#include "orientation/stroke_extraction.h"

namespace {

struct Point {
    int32_t r, c;
};

struct Window {
    int32_t top, left, height, width;
    int32_t bottom() const { return top + height - 1; }
    int32_t right() const { return left + width - 1; }
    bool contains(int32_t r, int32_t c) const { return r >= top && r <= bottom() && c >= left && c <= right(); }
};

// The rows -b .. b-1 around the tip and the columns from -before to
// after-1, clipped to the image.
Window windowAt(const StrokeExtraction &x, Point tip, int32_t b, int32_t before, int32_t after)
{
    const int32_t top = std::max(0, tip.r - b), bottom = std::min(x.rows - 1, tip.r + b - 1);
    const int32_t left = std::max(0, tip.c - before), right = std::min(x.cols - 1, tip.c + after - 1);
    return {top, left, bottom - top + 1, right - left + 1};
}

Point walkHead(const StrokeExtraction &x, const AOStroke &s)
{
    Point p{s.list_x[0], s.list_y[0]};
    auto ink = [&](int32_t dr, int32_t dc) { return x.ink(p.r + dr, p.c + dc); };
    for (;;) {
        if (s.ori == kStrokeRising) {
            if (ink(-1, 1) && !ink(-1, 0))
                --p.r, ++p.c;
            else if (ink(-1, 0) && !ink(-1, -1))
                --p.r;
            else if (ink(0, 1) && !ink(-1, 0))
                ++p.c;
            else
                return p;
        } else {
            if (ink(-1, -1) && !ink(0, -1))
                --p.r, --p.c;
            else if (ink(0, -1) && !ink(1, -1))
                --p.c;
            else if (ink(-1, 0) && !ink(0, -1))
                --p.r;
            else
                return p;
        }
    }
}

Point walkTail(const StrokeExtraction &x, const AOStroke &s)
{
    const int32_t last = s.count - 1;
    Point p{s.list_x[last], s.list_y[last]};
    // First along the ink towards the head's column (class 4) or row
    // (class 8), unless the ink goes on past it.
    if (s.ori == kStrokeRising) {
        int32_t c = p.c;
        while (x.ink(p.r, c + 1))
            ++c;
        if (c <= s.list_y[0])
            p.c = c;
    } else {
        int32_t r = p.r;
        while (x.ink(r - 1, p.c))
            --r;
        if (r >= s.list_x[0])
            p.r = r;
    }
    auto ink = [&](int32_t dr, int32_t dc) { return x.ink(p.r + dr, p.c + dc); };
    for (;;) {
        if (s.ori == kStrokeRising) {
            if (ink(1, -1) && !ink(1, 0))
                ++p.r, --p.c;
            else if (ink(1, 0) && !ink(1, 1))
                ++p.r;
            else
                return p;
        } else {
            if (ink(1, 1) && !ink(0, 1))
                ++p.r, ++p.c;
            else if (ink(0, 1) && !ink(-1, 1))
                ++p.c;
            else
                return p;
        }
    }
}

struct Reach {
    int32_t top, bottom, left, right;
    bool contains(int32_t r, int32_t c) const { return r >= top && r <= bottom && c >= left && c <= right; }
};

// The ink joined to the tip inside the window, swept quadrant by quadrant
// away from the tip; its reach, extended to the image border where it
// touches the window's edge.
Reach floodFromTip(StrokeExtraction &x, Point tip, const Window &w)
{
    x.flood.assign(size_t(w.height) * size_t(w.width), 0);
    auto marked = [&](int32_t r, int32_t c) -> uint8_t & {
        return x.flood[size_t(r - w.top) * size_t(w.width) + size_t(c - w.left)];
    };
    marked(tip.r, tip.c) = 1;
    Reach reach{tip.r, tip.r, tip.c, tip.c};
    const int32_t dirs[4][2] = {{-1, 1}, {-1, -1}, {1, -1}, {1, 1}};
    for (const auto &d : dirs)
        for (int32_t r = tip.r; w.contains(r, tip.c); r += d[0])
            for (int32_t c = tip.c; w.contains(r, c); c += d[1]) {
                if (!x.ink(r, c))
                    continue;
                const bool joined =
                    marked(r, c) || (c != tip.c && marked(r, c - d[1])) || (r != tip.r && marked(r - d[0], c));
                if (!joined)
                    continue;
                marked(r, c) = 1;
                reach = {std::min(reach.top, r), std::max(reach.bottom, r), std::min(reach.left, c),
                         std::max(reach.right, c)};
            }
    if (reach.top == w.top)
        reach.top = 0;
    if (reach.bottom == w.bottom())
        reach.bottom = x.rows - 1;
    if (reach.left == w.left)
        reach.left = 0;
    if (reach.right == w.right())
        reach.right = x.cols - 1;
    return reach;
}

struct LongRuns {
    int32_t horizontal = 0, row = 0;  /* longest horizontal run and its row */
    int32_t vertical = 0, column = 0; /* longest vertical run and its column */
};

LongRuns longRuns(const StrokeExtraction &x, const AOStroke &s, Point tip, const Window &w)
{
    LongRuns l;
    const int own = s.ori == kStrokeRising ? kRunRising : kRunFalling;
    for (int32_t r = w.top; r <= w.bottom(); ++r)
        for (int32_t c = w.left; c <= w.right(); ++c) {
            if (x.flood[size_t(r - w.top) * size_t(w.width) + size_t(c - w.left)] == 0)
                continue;
            const int32_t diagonal = x.run(own, r, c);
            const int32_t across = x.run(kRunHorizontal, r, c), down = x.run(kRunVertical, r, c);
            if (across > diagonal && across > l.horizontal)
                l.horizontal = across, l.row = r;
            if (std::abs(c - tip.c) <= w.height && down > diagonal && down > l.vertical)
                l.vertical = down, l.column = c;
        }
    return l;
}

struct Partner {
    bool set = false;
    int32_t row = 0, col = 0; /* middle point */
    int32_t firstCol = 0;
    int32_t distance = 0; /* to the tip (horizontal partners) */
    int32_t value = 0;    /* vertical value (vertical partners) */
};

struct Ends {
    int32_t x0, y0, xl, yl, xm, ym, xq;
};

Ends endsOf(const AOStroke &s)
{
    const int32_t n = std::clamp(s.count, 1, kStrokePointCapacity);
    return {s.list_x[0],     s.list_y[0],     s.list_x[n - 1], s.list_y[n - 1],
            s.list_x[n / 2], s.list_y[n / 2], s.list_x[n / 4]};
}

struct LinkQuery {
    const AOStroke &s; /* the diagonal stroke */
    bool head;
    Point tip;
    Window window;
    Reach reach;                 /* of the flood */
    int32_t spanLeft, spanRight; /* horizontal reach widened by the partners */
    LongRuns runs;
    int32_t big, half; /* the larger window side, and its half */
};

// Horizontal partners: class 1 strokes near the long horizontal run; the
// nearest on each side of the tip stays. Each widens the horizontal reach.
void horizontalPartners(const StrokeExtraction &x, LinkQuery &q, Partner &left, Partner &right)
{
    if (q.runs.horizontal == 0)
        return;
    const Ends d = endsOf(q.s);
    const int32_t tipEnd = q.head ? d.x0 : d.xl, otherEnd = q.head ? d.xl : d.x0;
    for (int32_t i = 0; i < x.straight; ++i) {
        const AOStroke &p = x.strokes[i];
        const Ends e = endsOf(p);
        if (p.ori != kStrokeHorizontal || !q.reach.contains(e.xm, e.ym))
            continue;
        const bool level =
            std::abs(p.slant) < 0.6 || std::abs(p.slant) >= 4.0 || e.xm == q.runs.row || e.xm == q.runs.row - 1;
        if (std::abs(e.xm - q.runs.row) > q.half || std::abs(e.xm - q.tip.r) > q.window.height || !level ||
            std::abs(e.x0 - tipEnd) >= std::abs(e.x0 - otherEnd) || std::abs(e.xm - q.tip.r) > q.big)
            continue;
        q.spanLeft = std::min({q.spanLeft, e.y0, e.yl});
        q.spanRight = std::max({q.spanRight, e.y0, e.yl});
        Partner &side = e.ym > q.tip.c ? right : left;
        const int32_t distance = std::abs(e.xm - q.tip.r) + std::abs(e.ym - q.tip.c);
        if (!side.set || distance < side.distance)
            side = {true, e.xm, e.ym, e.y0, distance, 0};
    }
}

// Vertical partners: class 2 strokes near the long vertical run, on the
// tip's side away from the stroke's other end, below or above the long
// horizontal run's row.
void verticalPartners(const StrokeExtraction &x, const LinkQuery &q, Partner &lower, Partner &upper)
{
    if (q.runs.vertical == 0)
        return;
    const Ends d = endsOf(q.s);
    const int32_t otherCol = q.head ? d.yl : d.y0;
    const int32_t pivot = q.runs.horizontal > 0 ? q.runs.row : q.tip.r;
    for (int32_t i = 0; i < x.straight; ++i) {
        const AOStroke &p = x.strokes[i];
        const Ends e = endsOf(p);
        if (p.ori != kStrokeVertical || !q.reach.contains(e.xm, e.ym))
            continue;
        if (std::abs(e.ym - q.runs.column) > q.half || std::abs(e.ym - q.tip.c) > q.window.height)
            continue;
        if ((otherCol < q.tip.c && e.ym < q.tip.c) || (otherCol > q.tip.c && e.ym > q.tip.c))
            continue;
        const int32_t value = std::max({x.run(kRunVertical, e.xm, e.ym), x.run(kRunVertical, e.xm, e.ym + 1),
                                        x.run(kRunVertical, e.xm, e.ym + 2)});
        const bool upright = std::abs(p.slant) < 0.3;
        const bool below = e.xm > pivot;
        const bool fits = below ? (upright || value > x.rows - q.tip.r) && value > e.xm - q.tip.r && d.xq <= e.xl
                                : (upright || value > q.tip.r) && value > q.tip.r - e.xm && e.x0 <= d.xq;
        if (!fits)
            continue;
        Partner &kept = below ? lower : upper;
        const bool better = std::abs(e.ym - q.runs.column) <= std::abs(kept.col - q.runs.column) &&
                            std::abs(value - q.runs.vertical) < std::abs(kept.value - q.runs.vertical) &&
                            std::abs(e.ym - q.tip.c) <= q.big;
        if (!kept.set || better)
            kept = {true, e.xm, e.ym, e.y0, 0, value};
    }
}

// A horizontal partner on one side only, at about the right distance from
// the tip, stands for the pair: the other side is assumed.
void assumeMissingPartner(const LinkQuery &q, Partner &left, Partner &right)
{
    const int32_t halfRun = q.runs.horizontal / 2;
    if (right.set && !left.set) {
        const int32_t d = std::abs(right.col - q.tip.c - q.half);
        const int32_t col = q.tip.c - std::max(d, q.half);
        const Ends e = endsOf(q.s);
        if (2 * d < halfRun && col > e.y0 - e.yl)
            left = {true, right.row, col, col, 0, 0};
    } else if (left.set && !right.set) {
        const int32_t d = std::abs(left.col - q.tip.c);
        if (2 * d < halfRun)
            right = {true, left.row, d > q.half ? q.tip.c + q.half + d : q.tip.c + 2 * q.half, 0, 0, 0};
    }
}

uint8_t LinkStrokeEnd(StrokeExtraction &x, const AOStroke &s, bool head, Point tip, const Window &w)
{
    LinkQuery q{s, head, tip, w, floodFromTip(x, tip, w), 0, 0, {}, 0, 0};
    q.spanLeft = q.reach.left;
    q.spanRight = q.reach.right;
    q.runs = longRuns(x, s, tip, w);
    q.big = std::max(w.height, w.width);
    q.half = q.big / 2;
    Partner left, right, lower, upper;
    horizontalPartners(x, q, left, right);
    verticalPartners(x, q, lower, upper);
    assumeMissingPartner(q, left, right);

    const LongRuns &l = q.runs;
    uint8_t bits = 0;
    const Ends e = endsOf(s);
    if (l.horizontal > 0 && l.horizontal > e.xl - e.x0) {
        auto joins = [&](const Partner &p) {
            return x.run(kRunHorizontal, l.row, p.col) == l.horizontal &&
                   x.run(kRunHorizontal, p.row, p.col) < 3 * l.horizontal;
        };
        if (left.set && left.col > 0 && joins(left))
            bits |= kLinkLeft;
        if (right.set && right.col < x.cols - 1 && joins(right))
            bits |= kLinkRight;
    }
    if (l.vertical > 0) {
        auto joins = [&](const Partner &p) {
            const bool between = p.firstCol > q.spanLeft && p.firstCol < q.spanRight;
            return x.run(kRunVertical, p.row, l.column) == l.vertical && (between || bits != (kLinkLeft | kLinkRight));
        };
        if (lower.set && lower.row < x.rows - 1 && joins(lower))
            bits |= kLinkBelow;
        if (upper.set && upper.row > 0 && joins(upper))
            bits |= kLinkAbove;
    }
    return bits;
}

} // namespace

void LinkStrokeEnds(StrokeExtraction &x, AOStroke &stroke)
{
    if (stroke.count < 1)
        return;
    const int32_t b = x.n + 1;
    // A walk that ends on the first row or column tells nothing.
    const Point head = walkHead(x, stroke);
    if (head.r > 0 && head.c > 0)
        stroke.headLinks = LinkStrokeEnd(x, stroke, true, head, windowAt(x, head, b, b, 2 * b));
    const Point tail = walkTail(x, stroke);
    if (tail.r > 0 && tail.c > 0)
        stroke.tailLinks = LinkStrokeEnd(x, stroke, false, tail, windowAt(x, tail, b, 3 * b, b));
}
