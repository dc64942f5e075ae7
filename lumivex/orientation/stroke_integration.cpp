// Integration codes: telling stroke pairs of one character, a left-falling
// stroke in the upper left ending beside a vertical one, and a
// right-falling stroke in the lower half meeting a left-falling one.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "frame/logger.h"
#include "orientation/stroke.h"
#include "primitives/arrays.h"

namespace {

// Pairs strokes of one character and writes a code for each accepted pair. integrate walks the
// strokes: a rising one must find a vertical partner through FindClassType, pass TakePStrokeCheck
// and not be spoiled by other strokes, while a falling one in the lower half needs a stroke ending
// diagonally beside its own end. Accepted codes are packed from index 0, and a type of 255 marks
// the end. Link bits name the directions in which strokes leave a code's point, and CrossTemplate
// later looks for one such combination. Rows are x and columns are y throughout.
int32_t points(const AOStroke &s) { return std::clamp(s.count, 0, kStrokePointCapacity); }
int32_t lastOf(const AOStroke &s) { return std::max(points(s) - 1, 0); }
int32_t midRow(const AOStroke &s) { return (s.minX + s.maxX) / 2; }
int32_t midCol(const AOStroke &s) { return (s.minY + s.maxY) / 2; }
bool strictlyBetween(int32_t v, int32_t lo, int32_t hi) { return lo < v && v < hi; }

// Returns the directions in which a stroke of class cls runs on from the point (x, y), judged by
// where the point lies in the stroke's box. 0x01 is right, 0x02 upper right, 0x04 above, 0x08
// upper left, 0x10 left, 0x20 lower left, 0x40 below and 0x80 lower right. For a horizontal stroke
// over columns 10 to 30, column 10 gives 0x01, column 30 gives 0x10 and column 20 gives 0x11.
uint8_t linkBits(int32_t x, int32_t y, int32_t maxX, int32_t maxY, int32_t minX, int32_t minY, int32_t cls)
{
    auto byPosition = [](int32_t v, int32_t lo, int32_t hi, uint8_t first, uint8_t second) {
        return uint8_t(v <= lo ? first : (v >= hi ? second : first | second));
    };
    switch (cls) {
    case kStrokeHorizontal: return byPosition(y, minY, maxY, 0x01, 0x10);
    case kStrokeVertical: return byPosition(x, minX, maxX, 0x40, 0x04);
    // In a box of one row the row cannot tell the two ends apart, so the column decides.
    case kStrokeRising: return minX == maxX ? uint8_t(y > minY ? 0x20 : 0x02) : byPosition(x, minX, maxX, 0x20, 0x02);
    case kStrokeFalling: return minX == maxX ? uint8_t(y > minY ? 0x80 : 0x08) : byPosition(x, minX, maxX, 0x80, 0x08);
    default: return 0;
    }
}

// Runs of equal columns over positions from..to, the run starting at from;
// the run open at `to` is counted when `to` continued it.
void columnRuns(const AOStroke &s, int32_t from, int32_t to, int64_t *sum, int64_t *runs)
{
    // The sums are added to, so the caller must start them at 0. Columns 5 5 5 4 3 3 give sum 6 in
    // 3 runs; columns 5 5 4 give sum 2 in 1 run, because the final single point is not counted.
    int64_t run = 1;
    bool continued = false;
    for (int32_t i = from + 1; i <= to; ++i) {
        continued = s.list_y[i] == s.list_y[i - 1];
        if (continued) {
            ++run;
        } else {
            *sum += run, ++*runs;
            run = 1;
        }
    }
    if (continued)
        *sum += run, ++*runs;
}

// Finds the partner of a rising stroke: 1 for a vertical one, 3 for a falling one, 0 for none. The
// early return leaves *partner untouched, while a finished scan sets it, to null if nothing was
// found.
int32_t risingPartner(const AOStroke &s, const AOStroke *strokes, int32_t count, const AOStroke **partner)
{
    const int32_t n = points(s), h = n / 2;
    int64_t sum1 = 0, count1 = 0, sum2 = 0, count2 = 0;
    columnRuns(s, 0, h, &sum1, &count1);
    if (h + 1 <= n - 1)
        columnRuns(s, h + 1, n - 1, &sum2, &count2);
    // Compares mean run lengths by cross-multiplying, which avoids dividing by a zero count. The
    // second half must have shorter runs, meaning the stroke flattens towards its end: 6 points in
    // 3 runs against 6 in 2 gives 12 < 18 and passes. A half without runs fails. The last point
    // must also be in the leftmost column.
    if (!(sum2 * count1 < sum1 * count2) || s.list_y[lastOf(s)] > s.minY)
        return 0;
    const AOStroke *vertical = nullptr, *falling = nullptr;
    for (int32_t i = 0; i < count && i < kStrokeArrayCapacity; ++i) {
        const AOStroke &t = strokes[i];
        if (t.index == s.index || t.ori == kStrokeHorizontal)
            continue;
        // The vertical stroke must stand within the columns of s and both start and end lower than
        // s does.
        if (t.ori == kStrokeVertical && strictlyBetween(midCol(t), s.minY, s.maxY) && t.minX > s.minX &&
            t.maxX > s.maxX) {
            // The first candidate has to end below its own middle row. A later one replaces it
            // when it ends lower still and starts further left.
            const int32_t lastRow = t.list_x[lastOf(t)];
            if (vertical == nullptr
                    ? lastRow > midRow(t)
                    : lastRow > vertical->list_x[lastOf(*vertical)] && t.list_y[0] < vertical->list_y[0])
                vertical = &t;
        } else if (t.ori == kStrokeFalling && falling == nullptr && t.minY >= s.maxY &&
                   strictlyBetween(midRow(t), s.minX, s.maxX)) {
            falling = &t;
        }
    }
    LVLOG(2, "out \n");
    if (vertical != nullptr && falling != nullptr) {
        // The row distance from the vertical's first point to the end of s, relative to the
        // vertical's point count. With rows 40 and 46 and 30 points it is 0.2, below the 0.3
        // limit, so the vertical wins if it also starts left of the falling stroke; otherwise the
        // falling one is kept.
        const double reach =
            std::abs(int{vertical->list_x[0]} - s.list_x[lastOf(s)]) / double(std::max(1, points(*vertical)));
        if (vertical->list_y[0] < falling->list_y[0] && reach < 0.3)
            falling = nullptr;
        else
            vertical = nullptr;
    }
    *partner = vertical != nullptr ? vertical : falling;
    return vertical != nullptr ? 1 : (falling != nullptr ? 3 : 0);
}

// Accepts a stroke of whatever class that runs down and to the left and ends one row above and one
// column right of the end of s. If s ends at (20, 15), the partner must end at (19, 16). The first
// match in array order is taken.
int32_t fallingPartner(const AOStroke &s, const AOStroke *strokes, int32_t count, const AOStroke **partner)
{
    const int32_t sr = s.list_x[lastOf(s)], sc = s.list_y[lastOf(s)];
    for (int32_t i = 0; i < count && i < kStrokeArrayCapacity; ++i) {
        const AOStroke &t = strokes[i];
        const int32_t tl = lastOf(t);
        if (t.index != s.index && t.list_x[0] < t.list_x[tl] && t.list_y[0] > t.list_y[tl] && t.list_x[tl] + 1 == sr &&
            t.list_y[tl] - 1 == sc) {
            *partner = &t;
            LVLOG(1, "out\n");
            return 5;
        }
    }
    return 0;
}

// Any stroke t that spoils the pair (s, p).
bool pairSpoiled(const AOStroke &s, const AOStroke &p, const AOStroke *strokes, int32_t count)
{
    for (int32_t i = 0; i < count && i < kStrokeArrayCapacity; ++i) {
        const AOStroke &t = strokes[i];
        const int32_t tmr = midRow(t), tmc = midCol(t);
        // A falling stroke spoils the pair when it lies below s and overlaps it in columns, when
        // it lies left of p beside p's rows, or when its middle is level with s and left of p's
        // right edge.
        if (t.ori == kStrokeFalling && ((t.minX >= s.maxX && (strictlyBetween(tmc, s.minY, s.maxY) ||
                                                              strictlyBetween(midCol(s), t.minY, t.maxY))) ||
                                        (p.minY >= t.maxY && strictlyBetween(tmr, p.minX, p.maxX)) ||
                                        (s.minX <= tmr && tmr <= s.maxX && tmc < p.maxY)))
            return true;
        // p is exempted by address, so it must point into this same array.
        if (t.ori == kStrokeVertical && &t != &p && p.minY <= tmc && tmc <= p.maxY)
            return true;
        // Applies to s and p as well: a partner that starts within one pixel of the end of s
        // rejects the pair.
        if (std::abs(int{t.list_x[0]} - s.list_x[lastOf(s)]) <= 1 &&
            std::abs(int{t.list_y[0]} - s.list_y[lastOf(s)]) <= 1)
            return true;
    }
    return false;
}

// Scores a pair higher the closer it starts to the left edge and the more of the height it covers.
// For height 48 and minY 2, 38 rows score 30, 40 rows score 40 and 42 rows score 50; with minY
// from 4 to 6 the score stops at 40.
uint32_t pairScore(int32_t minY, int32_t rows, int32_t height)
{
    if (minY > 6)
        return 30;
    if (minY >= 4)
        return rows < height - 9 ? 30 : 40;
    return rows < height - 9 ? 30 : (rows < height - 6 ? 40 : 50);
}

void leftFallingCode(const AOStroke &s, const AOStroke &p, AOStrokeCode &code, bool withBox, int32_t height)
{
    // Used when s has no point in p's first column. Otherwise the row is halfway between s in that
    // column and p's start: s at row 12 and p at row 20 give 16.
    int32_t x = (midRow(s) + p.list_x[0]) / 2;
    for (int32_t i = 0; i < points(s); ++i)
        if (s.list_y[i] == p.list_y[0]) {
            x = (p.list_x[0] + s.list_x[i]) / 2;
            break;
        }
    code.x = uint8_t(x);
    code.y = p.list_y[0];
    // Must be cleared before the calls below, which only add bits.
    code.bits = 0;
    code.kind = 1;
    if (withBox) {
        code.maxX = std::max(s.maxX, p.maxX), code.maxY = std::max(s.maxY, p.maxY);
        code.minX = std::min(s.minX, p.minX), code.minY = std::min(s.minY, p.minY);
        code.score = pairScore(code.minY, code.maxX - code.minX + 1, height);
    }
    // The code's type is still the end marker 255 here, which linkBits maps to 0, so the code's
    // own box adds nothing and the bits come from s alone.
    AssignCodeOri(code.x, code.y, s.maxX, s.maxY, s.minX, s.minY, &code, s.ori);
    // Replaces the end marker, so the code now counts as filled.
    code.type = 0;
    AssignCodeOri(code.x, code.y, p.maxX, p.maxY, p.minX, p.minY, &code, p.ori);
}

// codes needs room for one entry more than the accepted pairs, for the end marker.
void integrate(const AOStroke *strokes, int32_t count, AOStrokeCode *codes, int32_t *codeCount, int32_t width,
               int32_t height, bool withBox)
{
    int32_t n = 0;
    codes[0].type = 255;
    for (int32_t i = 0; i < count && i < kStrokeArrayCapacity; ++i) {
        const AOStroke &s = strokes[i];
        const AOStroke *p = nullptr;
        AOStrokeCode &code = codes[n];
        if (s.ori == kStrokeRising && s.count > 5) {
            // The order matters: pairSpoiled dereferences p, which is set once FindClassType has
            // returned 1. A rejected stroke leaves codes[n] and its marker unchanged.
            if (FindClassType(&s, strokes, count, &p) != 1 || TakePStrokeCheck(&s, width, height) != 1 ||
                pairSpoiled(s, *p, strokes, count))
                continue;
            leftFallingCode(s, *p, code, withBox, height);
        } else if (s.ori == kStrokeFalling && s.count > 5 && s.list_x[0] >= height / 2) {
            if (FindClassType(&s, strokes, count, &p) != 5)
                continue;
            code = AOStrokeCode{};
            // The bits for lower right, below and left, set directly instead of through
            // AssignCodeOri.
            code.bits = 0xD0;
        } else {
            continue;
        }
        codes[++n].type = 255;
    }
    *codeCount = n;
}

} // namespace

void AssignCodeOri(int32_t x, int32_t y, int32_t maxX, int32_t maxY, int32_t minX, int32_t minY, AOStrokeCode *code,
                   int32_t strokeClass)
{
    LVLOG(1, "in \n");
    // A code without bits first takes those of its own box and type.
    if (code->bits == 0)
        code->bits |= linkBits(x, y, code->maxX, code->maxY, code->minX, code->minY, code->type);
    code->bits |= linkBits(x, y, maxX, maxY, minX, minY, strokeClass);
    LVLOG(1, "out\n");
}

// Returns 1 or 3 for a rising stroke, 5 for a falling one and 0 for no partner. *partner should be
// read after a non-zero result only.
int32_t FindClassType(const AOStroke *stroke, const AOStroke *strokes, int32_t count, const AOStroke **partner)
{
    LVLOG(2, "in \n");
    if (stroke->ori == kStrokeRising && points(*stroke) >= 2)
        return risingPartner(*stroke, strokes, count, partner);
    if (stroke->ori == kStrokeFalling)
        return fallingPartner(*stroke, strokes, count, partner);
    return 0;
}

// Extends the stroke as a straight line through its middle point and returns 1 if the line meets
// both the top and the left edge of the view. In a 48 x 48 view with k = -1, a middle point at
// (10, 12) meets column 22 at the top and row 22 at the left, so it passes; (40, 20) would reach
// the top at column 60 and fails.
int32_t TakePStrokeCheck(const AOStroke *stroke, int32_t width, int32_t height)
{
    LVLOG(2, "in \n");
    LVLOG(2, "width=%d, height=%d,list_x=%d,list_y=%d,ori=%d,slant=%f\n", width, height, stroke->list_x[0],
          stroke->list_y[0], stroke->ori, stroke->slant);
    if (stroke->ori != kStrokeRising || midCol(*stroke) >= width / 2) {
        LVLOG(2, "out \n");
        return 0;
    }
    // Columns per row along the line; a zero slant gets a constant in place of a division by zero.
    const double k = stroke->slant == 0.0 ? kNoSlant : 1.0 / stroke->slant;
    const int32_t mid = std::min(points(*stroke) / 2, kStrokePointCapacity - 1);
    const double mr = stroke->list_x[mid], mc = stroke->list_y[mid];
    const auto t0 = int64_t(mc - mr * k);
    LVLOG(2, "nMidSize=%d, x=%d,y=%d,ntmp=%d , slatn=%f \n", mid, int(mr), int(mc), int(t0), k);
    int64_t starx = 0;
    if (t0 < 0 || t0 > width) {
        // The line misses the top edge, so this is the row where it meets the last column, or -1
        // when that is outside the view too.
        starx = int64_t((mr * k + width - 1 - mc) / k);
        if (starx < 0 || starx > height - 1)
            starx = -1;
    }
    int64_t endy = 0;
    const auto leftRow = int64_t((mr * k - mc) / k);
    if (leftRow < 0 || leftRow > height) {
        endy = int64_t((height - 1) * k + mc - mr * k);
        if (endy < 0 || endy > width - 1) {
            LVLOG(2, "starx=%d, endy=%d in \n", int(starx), -1);
            LVLOG(2, "out \n");
            return 0;
        }
    }
    LVLOG(2, "starx=%d, endy=%d in \n", int(starx), int(endy));
    if (starx == 0 && endy == 0)
        return 1;
    LVLOG(2, "out \n");
    return 0;
}

// Box limits are inclusive, so boxes sharing a single row and column overlap.
int32_t CheckOverlap(const AOStroke *a, const AOStroke *b)
{
    LVLOG(1, "in \n");
    const bool rows = a->minX <= b->maxX && b->minX <= a->maxX;
    const bool cols = a->minY <= b->maxY && b->minY <= a->maxY;
    LVLOG(1, "out\n");
    return rows && cols ? 1 : 0;
}

int32_t CrossTemplate(const AOStrokeCode *codes, int32_t count, int32_t index, int32_t *values)
{
    LVLOG(1, "in \n");
    int32_t hit = 0;
    // Only the first matching code adds its score. 0x62 is 0x22 from a point inside a rising
    // stroke's rows plus 0x40 from the top of a vertical one.
    for (int32_t i = 0; i < count && !hit; ++i)
        if (codes[i].bits == 0x62) {
            values[index] += int32_t(codes[i].score);
            hit = 1;
        }
    LVLOG(2, "nHit=%d\n", hit);
    LVLOG(1, "out\n");
    return hit;
}

// The squared cosine between the vectors (a, b) to (c, d) and (e, f) to (g, h); note that
// threshold stands between the coordinates. Opposite directions also count as equal. Vectors (10,
// 0) and (10, 10) give 0.5. A vector of length zero gives 0.
int32_t FirstCheckConnectOri(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, double threshold,
                             int32_t g, int32_t h)
{
    LVLOG(1, "in \n");
    const int64_t ux = int64_t{c} - a, uy = int64_t{d} - b, vx = int64_t{g} - e, vy = int64_t{h} - f;
    const int64_t dot = ux * vx + uy * vy, lengths = (ux * ux + uy * uy) * (vx * vx + vy * vy);
    const int32_t answer = lengths != 0 && double(dot * dot) / double(lengths) >= threshold ? 1 : 0;
    LVLOG(1, "out\n");
    return answer;
}

void StrokeIntegrate(const uint8_t *gray, const AOStroke *strokes, int32_t *count, AOStrokeCode *codes,
                     int32_t *codeCount, int32_t width, int32_t height)
{
    LVLOG(1, "in \n");
    LVLOG(1, "width=%d, height=%d \n", width, height);
    uint8_t *mask = nullptr;
    const uint64_t bytes = uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0));
    // The codes do not depend on the mask: if it cannot be allocated, only the drawing is skipped.
    const int made = bytes > 0 && bytes <= UINT32_MAX ? AllocArrayU8(uint32_t(bytes), &mask) : 0;
    LVLOG(1, "low memory(value=0)-- value=%d \n", made);
    // Without the box, codes of rising pairs keep whatever box limits and score the caller's array
    // held.
    integrate(strokes, *count, codes, codeCount, width, height, false);
    if (made)
        DrawStrokeSection(gray, mask, width, height, width);
    FreeArrayU8(&mask);
    LVLOG(1, "out \n");
}

void OnlyStrokeIntegrate(const AOStroke *strokes, int32_t *count, AOStrokeCode *codes, int32_t *codeCount,
                         int32_t width, int32_t height)
{
    LVLOG(1, "in \n");
    integrate(strokes, *count, codes, codeCount, width, height, true);
    LVLOG(1, "out\n");
}
