// Corridor walk and structural feature tests of levelled outlines.
#include "orientation/contour_tests.h"

#include <algorithm>
#include <cstdlib>

#include "orientation/corridor_scan.h"

namespace {

struct Point {
    int32_t x;
    int32_t y;
};

// One feature search: the condition a point must meet, and when it
// improves on the last accepted point.
struct FeatureRule {
    bool (*meets)(Point p);
    bool (*improves)(Point p, Point last);
};

// Searches forward from index from (included) up to end (excluded),
// cyclically; -1 when no point was accepted.
int32_t findFeature(const AOOutline &o, int32_t from, int32_t end, const FeatureRule &rule)
{
    int32_t found = -1;
    for (int32_t i = from; i != end; i = (i + 1) % o.count) {
        const Point p{o.x[i], o.y[i]};
        if (!rule.meets(p))
            continue;
        if (found < 0 || rule.improves(p, {o.x[found], o.y[found]}))
            found = i;
    }
    return found;
}

struct ShapeTest {
    int32_t anchorRow;  // 0 from the top, 99 from the bottom
    bool largestX;      // the anchor is the row's point with the largest x
    FeatureRule rules[5];
    bool (*relation)(const Point f[5]);
};

int32_t anchorOf(const AOOutline &o, const ShapeTest &t)
{
    int32_t a = -1;
    for (int32_t i = 0; i < o.count; ++i)
        if (o.y[i] == t.anchorRow && (a < 0 || (t.largestX ? o.x[i] > o.x[a] : o.x[i] < o.x[a])))
            a = i;
    return a < 0 ? 0 : a;
}

int32_t runShapeTest(const AOOutline &o, const ShapeTest &t)
{
    if (o.count < 1)
        return 0;
    const int32_t a = anchorOf(o, t), end = (a + o.count - 1) % o.count;
    if (end == a)
        return 0;
    Point f[5];
    int32_t from = a;
    for (int k = 0; k < 5; ++k) {
        from = findFeature(o, from, end, t.rules[k]);
        if (from < 0)
            return 0;
        f[k] = {o.x[from], o.y[from]};
    }
    return t.relation(f) ? 1 : 0;
}

const ShapeTest kFromTop{
    0,
    false,
    {{[](Point p) { return p.x > 50 && p.y <= 39; }, [](Point p, Point l) { return p.x > l.x && p.y > l.y; }},
     {[](Point p) { return p.x > 50 && p.y <= 39; }, [](Point p, Point l) { return p.x < l.x && p.y < l.y; }},
     {[](Point p) { return p.x <= 9 && p.y > 50; }, [](Point p, Point l) { return p.x < l.x; }},
     {[](Point p) { return p.x == 50 && p.y > 30 && p.y <= 69; }, [](Point p, Point l) { return p.y < l.y; }},
     {[](Point p) { return p.y >= 21 && p.y <= 69; }, [](Point p, Point l) { return p.x < l.x; }}},
    [](const Point f[5]) { return f[1].x < f[0].x && f[1].y < f[0].y && f[4].x < f[3].x && f[4].y < f[3].y; }};

const ShapeTest kFromBottom{
    99,
    true,
    {{[](Point p) { return p.x <= 49 && p.y > 60; }, [](Point p, Point l) { return p.x < l.x && p.y < l.y; }},
     {[](Point p) { return p.x <= 49 && p.y > 60; }, [](Point p, Point l) { return p.x > l.x && p.y > l.y; }},
     {[](Point p) { return p.x > 90 && p.y <= 49; }, [](Point p, Point l) { return p.x > l.x; }},
     {[](Point p) { return p.x == 50 && p.y > 30 && p.y <= 69; }, [](Point p, Point l) { return p.y > l.y; }},
     {[](Point p) { return p.y >= 31 && p.y <= 79; }, [](Point p, Point l) { return p.x > l.x; }}},
    [](const Point f[5]) { return f[1].x > f[0].x && f[1].y > f[0].y && f[4].x > f[3].x && f[4].y > f[3].y; }};

} // namespace

int32_t AOCheckContourCorridor(const AOOutline &o, AOWindowRows w)
{
    const int32_t cx = (w[0][0] + w[1][0]) >> 1, cy = (w[2][0] + w[3][0]) >> 1;
    // The even point nearest the centre (the first of equals) closer than
    // sqrt(201), so within 14 in x and in y.
    const int32_t start = AOCorridorStart(o.x, o.y, o.count, o.unitSteps, cx, cy);
    if (start < 0)
        return 0;
    // From the start, once round: each point inside column j's point window
    // moves on to column j + 1; one outside its segment window ends the walk.
    // The points between are passed over in one search (AOCorridorStop).
    int32_t j = 0;
    for (int32_t k = 0, i = start; k < o.count && j < AO_WINDOW_COLUMNS;) {
        const AOCorridorWindow window{w[0][j], w[1][j], w[2][j], w[3][j], w[4][j], w[5][j], w[6][j], w[7][j]};
        const int32_t end = std::min(o.count, i + (o.count - k));
        const int32_t at = AOCorridorStop(o.x, o.y, i, end, window);
        k += at - i;
        if (at == end) {
            i = 0; // the outline's end: on from its first point
            continue;
        }
        const int32_t x = o.x[at], y = o.y[at];
        if (!(window.pointLowX < x && x < window.pointHighX && window.pointLowY < y && y < window.pointHighY))
            return 0;
        ++j;
        ++k;
        i = at + 1 < o.count ? at + 1 : 0;
    }
    return j > 20 ? 1 : 0;
}

int32_t AOTestShapeFromTop(const AOOutline &outline) { return runShapeTest(outline, kFromTop); }

int32_t AOTestShapeFromBottom(const AOOutline &outline) { return runShapeTest(outline, kFromBottom); }
