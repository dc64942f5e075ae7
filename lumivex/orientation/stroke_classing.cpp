// Stroke classing by the direction between two points, stroke copies, the
// range line fit, farthest-point searches and section finishing.
#include <algorithm>
#include <cstdlib>

#include "frame/logger.h"
#include "orientation/stroke.h"

namespace {

// The bounds are reciprocals to within rounding (1 / 5.67 is about 0.176), so swapping rows and
// columns turns the flat band into the steep one; change them as a pair.
constexpr double kFlat = 0.176, kSteep = 5.67;

int32_t points(const AOStroke &s) { return std::clamp(s.count, 0, kStrokePointCapacity); }

// Row change per column between two points; 1000 when they share a column.
double ratioBetween(const AOStroke &s, int32_t p, int32_t q)
{
    // Avoids a division by zero. The result lies outside the flat and diagonal bands, so
    // AssignStrokeOri classes the stroke as vertical.
    if (s.list_y[p] == s.list_y[q])
        return kNoSlant;
    return (double(s.list_x[p]) - s.list_x[q]) / (double(s.list_y[p]) - s.list_y[q]);
}

} // namespace

// Classes the stroke by the row change per column between two of its points. Count and both point
// lists must be filled in first; pos moves only the first of the two points.
void AssignStrokeOri(AOStroke *stroke, int32_t pos)
{
    LVLOG(1, "in \n");
    const int32_t n = points(*stroke);
    // Above four points the outermost ones are skipped: with n = 10 and pos = 0 the ratio runs
    // from point 1 to point 8, with n = 4 from point 0 to point 3. The clamps keep an empty stroke
    // at point 0, which then gives kNoSlant.
    const int32_t p = std::clamp(n > 4 ? pos + 1 : pos, 0, kStrokePointCapacity - 1);
    const int32_t q = std::clamp(n > 4 ? n - 2 : n - 1, 0, kStrokePointCapacity - 1);
    if (n > 4)
        LVLOG(2, "x1=%d, y1=%d, x2=%d, y2=%d\n", stroke->list_x[p], stroke->list_y[p], stroke->list_x[q],
              stroke->list_y[q]);
    const double ratio = ratioBetween(*stroke, p, q);
    if (n > 4)
        LVLOG(2, "slant=%f\n", ratio);
    stroke->slant = ratio;
    // The refinements always compare point 0 with point n - 2.
    const int32_t r = std::clamp(n - 2, 0, kStrokePointCapacity - 1);
    // With one or two points r is 0, so both flags are true: (0,0) to (1,1) has ratio 1.0 and ends
    // up horizontal, not falling.
    const bool sameRow = std::abs(int{stroke->list_x[0]} - stroke->list_x[r]) <= 1;
    const bool sameCol = std::abs(int{stroke->list_y[0]} - stroke->list_y[r]) <= 1;
    if (-kFlat < ratio && ratio < kFlat) {
        stroke->ori = kStrokeHorizontal;
    } else if (kFlat <= ratio && ratio < kSteep) {
        stroke->ori = kStrokeFalling;
        // A ratio of exactly 1.0 passes both tests, so the order matters: the row test wins. On
        // the rising side exactly -1.0 gets the row test alone.
        if (ratio <= 1.0 && sameRow)
            stroke->ori = kStrokeHorizontal;
        else if (ratio >= 1.0 && sameCol)
            stroke->ori = kStrokeVertical;
    } else if (-kSteep < ratio && ratio <= -kFlat) {
        stroke->ori = kStrokeRising;
        if (ratio >= -1.0 && sameRow)
            stroke->ori = kStrokeHorizontal;
        if (ratio < -1.0 && sameCol)
            stroke->ori = kStrokeVertical;
    } else {
        stroke->ori = kStrokeVertical;
    }
    LVLOG(1, "out\n");
}

// The points must already be in the lists. Count is stored before AssignStrokeOri runs because
// that call picks its two points from it.
void AssignStroke(AOStroke *stroke, int32_t maxX, int32_t maxY, int32_t minX, int32_t minY, int32_t count, int32_t pos)
{
    LVLOG(1, "in \n");
    stroke->count = count;
    stroke->maxX = uint8_t(maxX), stroke->maxY = uint8_t(maxY), stroke->minX = uint8_t(minX),
    stroke->minY = uint8_t(minY);
    AssignStrokeOri(stroke, pos);
    LVLOG(1, "out\n");
}

// Copies the points start to end, both included, and derives box, count and direction afresh from
// them. The range is limited by the capacity, not by src->count, so the caller must name positions
// that hold points.
void CopyStrokeEx(AOStroke *dst, const AOStroke *src, int32_t start, int32_t end)
{
    LVLOG(1, "in \n");
    start = std::clamp(start, 0, kStrokePointCapacity - 1);
    // Raising end to start means at least one point is copied: start 5 with end 2 copies point 5
    // alone.
    end = std::clamp(end, start, kStrokePointCapacity - 1);
    int32_t maxX = 0, maxY = 0, minX = 255, minY = 255;
    for (int32_t i = start; i <= end; ++i) {
        dst->list_x[i - start] = src->list_x[i];
        dst->list_y[i - start] = src->list_y[i];
        maxX = std::max<int32_t>(maxX, src->list_x[i]), maxY = std::max<int32_t>(maxY, src->list_y[i]);
        minX = std::min<int32_t>(minX, src->list_x[i]), minY = std::min<int32_t>(minY, src->list_y[i]);
    }
    AssignStroke(dst, maxX, maxY, minX, minY, end - start + 1, 0);
    LVLOG(1, "out\n");
}

// Unlike CopyStrokeEx this takes over box, direction and slant as they are instead of deriving
// them. Index, length, bow and area counters of dst stay untouched.
void CopyStroke(AOStroke *dst, const AOStroke *src)
{
    LVLOG(1, "in \n");
    const int32_t n = points(*src);
    std::copy_n(src->list_x, n, dst->list_x);
    std::copy_n(src->list_y, n, dst->list_y);
    dst->count = src->count;
    dst->maxX = src->maxX, dst->maxY = src->maxY, dst->minX = src->minX, dst->minY = src->minY;
    dst->ori = src->ori;
    dst->slant = src->slant;
    LVLOG(1, "out\n");
}

int32_t FitStrokeLineRange(const uint8_t *xs, const uint8_t *ys, int32_t start, int32_t end, int32_t step, int32_t n,
                           double *slope, double *intercept)
{
    int64_t sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int32_t i = start; i <= end; ++i) {
        const int64_t x = xs[int64_t{i} * step], y = ys[int64_t{i} * step];
        sx += x, sy += y, sxx += x * x, sxy += x * y;
    }
    // For a true least squares fit n must equal the number of points in the range. Points (0,1),
    // (1,3), (2,5) give sx = 3, sy = 9, sxx = 5, sxy = 13, hence den = 6, slope 2 and intercept 1.
    const int64_t den = int64_t{n} * sxx - sx * sx;
    if (start > end || den == 0) {
        *slope = kNoSlant;
        *intercept = 0.0;
        return 90;
    }
    *slope = double(int64_t{n} * sxy - sx * sy) / double(den);
    *intercept = (double(sy) - *slope * double(sx)) / n;
    return 0;
}

// Finds the point farthest from the line joining point pos to the last point. Returns 1 and sets
// *position, or returns 0 and leaves *position alone when no point lies off that line.
int32_t strokeAnalysisEx(const AOStroke *stroke, int32_t *position, int32_t pos)
{
    LVLOG(1, "in \n");
    const int32_t n = points(*stroke), last = n - 1;
    int64_t best = 0;
    int32_t at = -1;
    const int64_t rs = stroke->list_x[std::clamp(pos, 0, kStrokePointCapacity - 1)],
                  cs = stroke->list_y[std::clamp(pos, 0, kStrokePointCapacity - 1)];
    for (int32_t i = std::max(pos, 0) + 1; i <= n - 2; ++i) {
        const int64_t ri = stroke->list_x[i], ci = stroke->list_y[i];
        // This is twice the area of the triangle formed with the two end points. The base is the
        // same for each i, so comparing areas compares distances without a square root.
        int64_t d = std::llabs((rs - ri) * (stroke->list_y[last] - ci) - (stroke->list_x[last] - ri) * (cs - ci));
        // A point on the box counts a fifth more.
        if (ri == stroke->maxX || ri == stroke->minX || ci == stroke->maxY || ci == stroke->minY)
            d += d / 5;
        // The strict test keeps the earliest of equal points and rejects points on the line, whose
        // d is 0.
        if (d > best)
            best = d, at = i;
    }
    if (at >= 0)
        *position = at;
    LVLOG(1, "out\n");
    return at >= 0 ? 1 : 0;
}

int32_t strokeAnalysis(const AOStroke *stroke, int32_t *position) { return strokeAnalysisEx(stroke, position, 0); }

namespace {

void append(int32_t *list, int32_t *count, int32_t value)
{
    // When the list is full the value is dropped and the count stays at the capacity.
    if (*count < kStrokeListCapacity)
        list[(*count)++] = value;
}

// Positions are relative to this stroke's index in the same array.
void takeIfLonger(const AOStroke *stroke, int32_t *at, bool zeroIsNone)
{
    // Stepping back by index reaches the start of the array, so the stroke must sit in the array
    // at exactly that index.
    const AOStroke &holder = *(stroke - stroke->index + std::clamp(*at, 0, kStrokeArrayCapacity - 1));
    if ((zeroIsNone && *at == 0) || stroke->count >= holder.count)
        *at = stroke->index;
}

void moveSection(AOStroke *s, int32_t start, int32_t end)
{
    int32_t *cumulative[] = {s->leftArea, s->rightArea, s->stepSide0, s->stepSide1, s->stepStraight};
    // These five lists hold running totals. Subtracting the total before the section makes them
    // start afresh: with start = 3, leftArea[2] = 12 and leftArea[3] = 17, the new leftArea[0] is
    // 5. That needs start >= 1.
    int32_t base[5];
    // Saved before the loop, because a long section overwrites position start - 1 while it moves.
    for (int k = 0; k < 5; ++k)
        base[k] = cumulative[k][start - 1];
    for (int32_t i = start; i <= end; ++i) {
        s->list_x[i - start] = s->list_x[i];
        s->list_y[i - start] = s->list_y[i];
        s->inkRun[i - start] = s->inkRun[i];
        for (int k = 0; k < 5; ++k)
            cumulative[k][i - start] = cumulative[k][i] - base[k];
    }
}

} // namespace

void FinishStrokeSection(AOStroke *stroke, int32_t start, int32_t end, int32_t maxX, int32_t maxY, int32_t minX,
                         int32_t minY, int32_t count, AOWord *word)
{
    LVLOG(10, "in \n");
    start = std::clamp(start, 0, kStrokePointCapacity - 1);
    end = std::clamp(end, 0, kStrokePointCapacity - 1);
    stroke->maxX = uint8_t(maxX), stroke->maxY = uint8_t(maxY), stroke->minX = uint8_t(minX),
    stroke->minY = uint8_t(minY);
    stroke->count = count;
    // The ends and the bow are read at their old positions, so this must come before moveSection;
    // bowIndex is already stored relative to start.
    const int64_t xs = stroke->list_x[start], ys = stroke->list_y[start];
    const int64_t xe = stroke->list_x[end], ye = stroke->list_y[end];
    int64_t best = 0;
    for (int32_t i = start + 1; i < end; ++i) {
        const int64_t xi = stroke->list_x[i], yi = stroke->list_y[i];
        const int64_t d = std::llabs((ye - yi) * (xs - xi) - (xe - xi) * (ys - yi));
        if (d > best) {
            best = d;
            stroke->bowX = int32_t(xi), stroke->bowY = int32_t(yi), stroke->bowIndex = i - start;
        }
    }
    // The search writes no bow when all inner points lie on the chord, so this fallback relies on
    // bowX and bowY being 0 on entry.
    if (stroke->bowX == 0 && stroke->bowY == 0) {
        const int32_t next = std::min(start + 1, kStrokePointCapacity - 1);
        stroke->bowIndex = 1;
        stroke->bowX = stroke->list_x[next], stroke->bowY = stroke->list_y[next];
    }
    if (start > 0 && start <= end)
        moveSection(stroke, start, end);
    stroke->bowRatio = double(best) / (int64_t{count} + 1);
    // Column distance of the bow from the chord at the bow's row, positive to the right. A chord
    // from (0,10) to (10,20) with the bow at (5,18) gives 18 - 15 = 3.
    stroke->bowOffset =
        xe == xs ? 0.0
                 : double(stroke->bowY) - (double(ys) + double(ye - ys) * double(stroke->bowX - xs) / double(xe - xs));
    double intercept = 0;
    // Replaces slant with column change per row, the inverse sense of the ratio AssignStrokeOri
    // stores there. The points now begin at 0, and an end before start becomes an empty range,
    // which yields kNoSlant.
    FitStrokeLineRange(stroke->list_x, stroke->list_y, 0, std::max(end - start, -1), 1, count + 1, &stroke->slant,
                       &intercept);
    switch (stroke->ori) {
    case kStrokeHorizontal: takeIfLonger(stroke, &word->longest1, true); break;
    case kStrokeVertical: takeIfLonger(stroke, &word->longest2, true); break;
    case kStrokeRising:
        // The list depends on bendType, which is not computed here and must be set beforehand.
        append(stroke->bendType == 1 ? word->list0 : word->list2, stroke->bendType == 1 ? &word->count0 : &word->count2,
               stroke->index);
        takeIfLonger(stroke, &word->longest4, true);
        break;
    case kStrokeFalling:
        append(stroke->bendType == 1 ? word->list1 : word->list3, stroke->bendType == 1 ? &word->count1 : &word->count3,
               stroke->index);
        takeIfLonger(stroke, &word->longest8, true);
        break;
    default: break;
    }
    // Here position 0 counts as a real holder, so stroke 0 is replaced only by a stroke with at
    // least as many points.
    takeIfLonger(stroke, &word->longestAll, false);
    LVLOG(10, "out\n");
}
