// Stroke completion (bow, slant, bend, registration in the word) and the
// character statistics that end an extraction.
#include <cmath>
#include <cstdlib>

#include "orientation/stroke.h"

// Fits ys as a linear function of xs over n entries spaced step apart. Returns 0 for a fit, or 90
// with slope kNoSlant when there are no entries or all xs are equal.
int32_t FitLine(const uint8_t *xs, const uint8_t *ys, int32_t step, int32_t n, double *slope, double *intercept)
{
    int64_t sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int64_t x = xs[int64_t{i} * step], y = ys[int64_t{i} * step];
        sx += x, sy += y, sxx += x * x, sxy += x * y;
    }
    const int64_t den = int64_t{n} * sxx - sx * sx;
    if (n <= 0 || den == 0) {
        *slope = kNoSlant;
        *intercept = 0.0;
        return 90;
    }
    *slope = double(int64_t{n} * sxy - sx * sy) / double(den);
    *intercept = (double(sy) - double(sx) * *slope) / n;
    return 0;
}

namespace {

int32_t clampedCount(int32_t count)
{
    return count < 0 ? 0 : (count > kStrokePointCapacity ? kStrokePointCapacity : count);
}

// Position 0 doubles as "none yet": there the first stroke of the class
// takes the place of a stroke of another class, and against one of its own
// class only a longer one wins.
void updateLongest(const AOStroke *array, int32_t *at, const AOStroke &s, bool zeroIsNone)
{
    // *at is used unclamped, so it must be a valid array position.
    const AOStroke &holder = array[*at];
    if (zeroIsNone && *at == 0) {
        if (holder.ori != s.ori || s.length > holder.length)
            *at = s.index;
        return;
    }
    // Length decides first and the point count breaks a tie; if both are equal the newer stroke
    // takes over.
    if (s.length > holder.length || (s.length == holder.length && s.count >= holder.count))
        *at = s.index;
}

void append(int32_t *list, int32_t *count, int32_t value)
{
    if (*count < kStrokeListCapacity)
        list[(*count)++] = value;
}

// Finds the inner point farthest from the chord between the first and last of k points. k must be
// at least 1, since point k - 1 is read.
void computeBow(AOStroke *s, int32_t k)
{
    const int64_t x0 = s->list_x[0], y0 = s->list_y[0], xk = s->list_x[k - 1], yk = s->list_y[k - 1];
    int64_t best = 0;
    // Position 1 stands as the bow when no inner point leaves the chord.
    int32_t at = 1;
    for (int32_t i = 1; i + 1 < k; ++i) {
        const int64_t xi = s->list_x[i], yi = s->list_y[i];
        const int64_t area = std::llabs((yk - yi) * (x0 - xi) - (xk - xi) * (y0 - yi));
        if (area > best)
            best = area, at = i;
    }
    s->bowIndex = at;
    s->bowX = s->list_x[at];
    s->bowY = s->list_y[at];
    s->bowRatio = double(best) / k;
    s->bowOffset =
        xk == x0 ? 0.0 : double(s->bowY) - (double(y0) + double(yk - y0) * double(s->bowX - x0) / double(xk - x0));
}

uint8_t bendOf(const AOStroke &s, int32_t k, int32_t cols)
{
    // Nearly straight strokes get 3: over 10 points a best area of 15 gives 1.5 and stops here,
    // while 16 gives 1.6 and goes on to the side test.
    if (s.bowRatio <= 1.5)
        return 3;
    const int64_t d1 = int64_t{s.list_x[k - 1]} - s.list_x[0] + 1;
    const int64_t left = s.leftArea[k - 1], right = s.rightArea[k - 1];
    // Both areas are cut down to the columns between the stroke's ends, then compared. With cols =
    // 10 and columns 2, 6, 6 on three rows, left is 14 - 6 = 8 and right is 13 - 9 = 4, so the
    // result is 2.
    if (s.ori == kStrokeFalling)
        return left - d1 * s.list_y[0] >= right + (int64_t{s.list_y[k - 1]} + 1 - cols) * d1 ? 2 : 1;
    // A rising stroke starts at its right end, so the last column bounds the left area and the
    // first column the right one. Equal areas give 2, as for falling strokes.
    return left - d1 * s.list_y[k - 1] <= right - d1 * s.rightArea[0] ? 2 : 1;
}

} // namespace

// Expects points, area counters, ori, index and length to be set. The order matters: the bow feeds
// the bend, and the bend selects the word list.
void FinishStroke(AOStroke *stroke, uint8_t maxX, uint8_t maxY, uint8_t minX, uint8_t minY, int32_t count,
                  int32_t /*unused*/, AOWord *word, int32_t cols, int32_t strokeWidth)
{
    stroke->maxX = maxX, stroke->maxY = maxY, stroke->minX = minX, stroke->minY = minY;
    stroke->count = count;
    const int32_t k = clampedCount(count);
    if (k >= 1) {
        computeBow(stroke, k);
    } else {
        stroke->bowIndex = stroke->bowX = stroke->bowY = 0;
        stroke->bowRatio = stroke->bowOffset = 0.0;
    }
    double intercept = 0;
    FitLine(stroke->list_x, stroke->list_y, 1, k, &stroke->slant, &intercept);
    const bool diagonal = stroke->ori == kStrokeRising || stroke->ori == kStrokeFalling;
    // Shorter diagonals and straight classes keep the bendType they came with. With strokeWidth 4
    // a diagonal needs at least 13 points.
    if (diagonal && int64_t{k} > 3 * int64_t{strokeWidth})
        stroke->bendType = bendOf(*stroke, k, cols);

    // The stroke must be stored at its own index, as the current holders are looked up from this
    // base.
    const AOStroke *array = stroke - stroke->index;
    switch (stroke->ori) {
    case kStrokeHorizontal: updateLongest(array, &word->longest1, *stroke, true); break;
    case kStrokeVertical: updateLongest(array, &word->longest2, *stroke, true); break;
    case kStrokeRising:
        if (stroke->bendType == 1)
            append(word->list0, &word->count0, stroke->index);
        else
            append(word->list2, &word->count2, stroke->index);
        updateLongest(array, &word->longest4, *stroke, true);
        break;
    case kStrokeFalling:
        if (stroke->bendType == 1)
            append(word->list1, &word->count1, stroke->index);
        else
            append(word->list3, &word->count3, stroke->index);
        updateLongest(array, &word->longest8, *stroke, true);
        break;
    // A stroke of another class enters no class list but still competes for longestAll below.
    default: break;
    }
    updateLongest(array, &word->longestAll, *stroke, false);
}

void CountStrokeStatistics(const AOStroke *strokes, int32_t count, AOWord *word, int32_t cols, int32_t rows,
                           int32_t strokeWidth)
{
    enum {
        kTop,
        kBottom,
        kLeft,
        kRight
    };
    // Both tables are cleared first, so a repeated call counts afresh instead of adding up.
    for (auto &band : word->zoneCount)
        for (auto &cell : band)
            for (uint8_t &v : cell)
                v = 0;
    for (auto &edge : word->edgeCount)
        for (uint8_t &v : edge)
            v = 0;
    const int64_t n = strokeWidth;
    for (int32_t i = 0; i < count && i < kStrokeArrayCapacity; ++i) {
        const AOStroke &s = strokes[i];
        const int k = StrokeClassIndex(s.ori);
        if (k < 0 || s.count < 1)
            continue;
        // The middle point alone places a stroke in one of the 3 x 3 zones; a coordinate equal to
        // a band limit belongs to the later band.
        const int32_t mid = clampedCount(s.count) / 2;
        const int32_t mx = s.list_x[mid], my = s.list_y[mid];
        const int r = mx < word->rowBand1 ? 0 : (mx < word->rowBand2 ? 1 : 2);
        const int c = my < word->colBand1 ? 0 : (my < word->colBand2 ? 1 : 2);
        // Zones and edges use different minimum lengths. With n = 4 a zone needs length 12 and an
        // edge only 5.
        if (s.length >= 3 * n)
            ++word->zoneCount[r][c][k];
        if (s.length <= n)
            continue;
        // The box must span row 7, and the middle must not lie in the last row band. One stroke
        // may count for several edges.
        if (r <= 1 && s.minX <= 7 && s.maxX >= 7)
            ++word->edgeCount[kTop][k];
        // The box must span row rows - 9: with 48 rows, minX is at most 39 and maxX at least 39.
        // Strokes centred in the middle band can count for top and bottom alike.
        if (r >= 1 && s.minX < rows - 8 && s.maxX >= rows - 9)
            ++word->edgeCount[kBottom][k];
        if (c <= 1 && s.minY <= 7 && s.maxY >= 7)
            ++word->edgeCount[kLeft][k];
        if (c >= 1 && s.minY < cols - 8 && s.maxY >= cols - 9)
            ++word->edgeCount[kRight][k];
    }
}
