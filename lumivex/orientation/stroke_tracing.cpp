// Stroke tracing by counter-clockwise following: ink is followed
// downwards, trying left, lower left, below, lower right and right, within
// one direction code; a trace that continues an earlier stroke joins it.
#include <algorithm>
#include <cstdlib>

#include "frame/logger.h"
#include "orientation/stroke.h"

namespace {

// Turns the ink of a byte image into stored strokes, by two routes. StrokeDecomposeMaxDist scans
// the image and hands each untraced pixel to strokeConnectByUnClockEx, which heeds direction codes
// and fills slot i or extends an earlier stroke. strokeConnectByUnClock traces one stroke without
// codes, seeks a cut in its row and column counts and gives the pixels behind the cut back. Both
// mark the image as they go and follow only pixels at 255, so each trace depends on those before
// it. In point lists and boxes X is the row and Y the column.
constexpr uint8_t kUntraced = 255, kTraced = 128, kFirst = 60, kStuck = 20;
constexpr int32_t kFinishWidth = 100; // no bend type is judged

// Reads through at() give 0 outside the image, so the border looks like background. set() and
// code() do not check, so a position must be known to be inside before they are used.
struct Plane {
    uint8_t *pixels;
    const uint8_t *codes;
    int32_t width, height, step;
    bool inside(int32_t r, int32_t c) const { return r >= 0 && c >= 0 && r < height && c < width; }
    uint8_t at(int32_t r, int32_t c) const { return inside(r, c) ? pixels[int64_t{r} * step + c] : 0; }
    void set(int32_t r, int32_t c, uint8_t v) { pixels[int64_t{r} * step + c] = v; }
    uint8_t code(int32_t r, int32_t c) const { return codes[int64_t{r} * step + c]; }
};

struct Step {
    int32_t dr, dc;
};
// Counter-clockwise from the left.
constexpr Step kOrder[5] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}};

// The minima start at 200 and the maxima at 0, so the box means something only after the first
// take() and for coordinates up to 200.
struct Box {
    int32_t maxX = 0, maxY = 0, minX = 200, minY = 200;
    void take(int32_t r, int32_t c)
    {
        maxX = std::max(maxX, r), maxY = std::max(maxY, c), minX = std::min(minX, r), minY = std::min(minY, c);
    }
};

// Moves the start to the right end of its ink run when ink also lies to the lower left. Left is
// tried first, so the trace can then run back along the row and on down in one stroke.
void startShift(const Plane &p, int32_t &r, int32_t &c)
{
    if (p.at(r + 1, c - 1) != kUntraced || p.at(r, c + 1) != kUntraced)
        return;
    while (c + 1 < p.width && p.at(r, c + 1) == kUntraced)
        ++c;
}

// Follows the ink from the start; returns the number of steps taken.
int32_t follow(Plane &p, AOStroke &s, int32_t r, int32_t c, Box &box)
{
    const uint8_t startCode = p.code(r, c);
    Step last{0, 0};
    int32_t steps = 0;
    // A start in row 0 or column 0 takes no step at all, and a trace that reaches column 0 ends
    // there.
    while (s.count < kStrokePointCapacity && c < p.width && r < p.height && r > 0 && c > 0) {
        const Step *chosen = nullptr;
        // The last direction goes before the fixed order, so a straight run is not pulled left at
        // every step. Left is excluded because kOrder tries it first anyway.
        const bool momentum = steps > 0 && !(last.dr == 0 && last.dc == -1);
        if (momentum && p.at(r + last.dr, c + last.dc) == kUntraced)
            chosen = &last;
        for (int k = 0; k < 5 && chosen == nullptr; ++k)
            if (p.at(r + kOrder[k].dr, c + kOrder[k].dc) == kUntraced)
                chosen = &kOrder[k];
        if (chosen == nullptr)
            break;
        const Step go = *chosen;
        const int32_t nr = r + go.dr, nc = c + go.dc;
        bool endAfter = false;
        // The first step is exempt from the code test. After it, a pixel with another code is
        // still taken but ends the trace, whereas a diagonal step onto code 0 is refused and that
        // pixel stays untraced.
        if (steps > 0 && p.code(nr, nc) != startCode) {
            const bool straight = go.dr == 0 || go.dc == 0;
            if (!straight && p.code(nr, nc) == 0)
                break;
            endAfter = true;
        }
        p.set(nr, nc, kTraced);
        s.list_x[s.count] = uint8_t(nr);
        s.list_y[s.count] = uint8_t(nc);
        ++s.count;
        box.take(nr, nc);
        r = nr, c = nc, last = go, ++steps;
        if (endAfter)
            break;
    }
    return steps;
}

bool tall(int32_t rows, int32_t cols) { return rows >= cols; }

// Slope in eighths, truncated and without sign: 3 over 5 gives 24 / 5 = 4. The value 1000 stands
// for a zero denominator.
int32_t slopeCode(int32_t num, int32_t den) { return den == 0 ? 1000 : std::abs(8 * num / den); }

// Compares the overall slopes of both strokes over at most m steps. Flat slopes of 1 to 3 are too
// coarse, so both are inverted: 2 rows over 8 columns gives 2, then 64 / 2 = 32; a stored 2 over 6
// gives 24, and a difference of 8 agrees.
bool slopesAgree(const AOStroke &n, const AOStroke &prev, int32_t m)
{
    const int32_t pm = std::min(m, std::clamp(prev.count, 1, kStrokePointCapacity) - 1);
    const int32_t dr = int32_t{n.list_x[m]} - n.list_x[0], dc = int32_t{n.list_y[m]} - n.list_y[0];
    const int32_t pr = int32_t{prev.list_x[pm]} - prev.list_x[0], pc = int32_t{prev.list_y[pm]} - prev.list_y[0];
    int32_t j = slopeCode(dr, dc), k = 0;
    if (j == 0 || j > 3) {
        k = slopeCode(pr, pc);
    } else {
        j = slopeCode(dc, dr);
        k = slopeCode(pc, pr);
    }
    if (j == 0 || k == 0)
        return j == 0 && k == 0;
    if (j == 1000 || k == 1000)
        return j == 1000 && k == 1000;
    return std::abs(j - k) < 10;
}

// Whether the new trace n continues the stored stroke prev.
bool continues(const AOStroke &n, const Box &nb, const AOStroke &prev)
{
    const int32_t pl = std::clamp(prev.count, 1, kStrokePointCapacity) - 1, m = n.count - 1;
    // The new trace must start within one pixel of the stored stroke's last point, in row and in
    // column.
    if (std::abs(int32_t{n.list_x[0]} - prev.list_x[pl]) > 1 || std::abs(int32_t{n.list_y[0]} - prev.list_y[pl]) > 1)
        return false;
    if (prev.count <= 1)
        return true;
    // Up to five new points or four stored ones say little about direction, so an equal tall or
    // wide shape is enough. If the shapes differ, the orientation rules below still get their say.
    if (m <= 4 || prev.count <= 4) {
        const bool newTall = tall(nb.maxX - nb.minX, nb.maxY - nb.minY);
        if (newTall == tall(prev.maxX - prev.minX, prev.maxY - prev.minY))
            return true;
    }
    const bool step2 = n.count > 2;
    switch (prev.ori) {
    case kStrokeHorizontal: return n.list_x[0] == n.list_x[1] || (step2 && n.list_x[1] == n.list_x[2]);
    case kStrokeVertical: return n.list_y[0] == n.list_y[1] || (step2 && n.list_y[1] == n.list_y[2]);
    // Traces never climb, so a rising stroke is followed from its upper right end and must finish
    // left of its start; a falling one must finish to the right.
    case kStrokeRising: return n.list_y[m] < n.list_y[0] && slopesAgree(n, prev, m);
    case kStrokeFalling: return n.list_y[m] > n.list_y[0] && slopesAgree(n, prev, m);
    default: return false;
    }
}

// Looks at the four neighbours the row-by-row scan has already passed. If all are background, the
// search through the stored strokes is skipped.
bool scannedHasUpperNeighbour(const Plane &p, int32_t r, int32_t c)
{
    return p.at(r, c - 1) != 0 || p.at(r - 1, c - 1) != 0 || p.at(r - 1, c) != 0 || p.at(r - 1, c + 1) != 0;
}

void join(AOStroke &prev, const AOStroke &n, const Box &nb, AOWord *word, int32_t width)
{
    // Points that no longer fit are dropped, yet the box passed on still covers the whole new
    // trace.
    const int32_t room = kStrokePointCapacity - std::clamp(prev.count, 0, kStrokePointCapacity);
    const int32_t moved = std::min(n.count, room);
    std::copy_n(n.list_x, moved, prev.list_x + prev.count);
    std::copy_n(n.list_y, moved, prev.list_y + prev.count);
    prev.count += moved;
    FinishStroke(&prev, std::max<uint8_t>(prev.maxX, uint8_t(nb.maxX)), std::max<uint8_t>(prev.maxY, uint8_t(nb.maxY)),
                 std::min<uint8_t>(prev.minX, uint8_t(nb.minX)), std::min<uint8_t>(prev.minY, uint8_t(nb.minY)),
                 prev.count, 0, word, width, kFinishWidth);
}

} // namespace

// Returns 1 only when slot i holds a new stroke. A stuck start and a trace joined to an earlier
// stroke both return 0, which leaves the slot to be reused.
int32_t strokeConnectByUnClockEx(const uint8_t *codes, uint8_t *image, int32_t row, int32_t col, int32_t width,
                                 int32_t height, int32_t step, AOStroke *strokes, int32_t i, AOWord *word)
{
    LVLOG(1, "in \n");
    Plane p{image, codes, width, height, step};
    AOStroke &s = strokes[i];
    int32_t r = row, c = col;
    startShift(p, r, c);
    InitialStroke(&s, 200);
    Box box;
    // Coordinates are kept as bytes, so rows and columns have to stay below 256.
    s.list_x[0] = uint8_t(r), s.list_y[0] = uint8_t(c), s.count = 1;
    box.take(r, c);
    p.set(r, c, kFirst);
    if (follow(p, s, r, c, box) == 0) {
        p.set(r, c, kStuck);
        LVLOG(1, "out\n");
        return 0;
    }
    // The newest stroke is tried first and the first match wins. Slot i then only served as a work
    // area for the trace.
    if (i > 0 && scannedHasUpperNeighbour(p, row, col))
        for (int32_t k = i - 1; k >= 0; --k)
            if (continues(s, box, strokes[k])) {
                p.set(row, col, kTraced);
                join(strokes[k], s, box, word, width);
                LVLOG(1, "out\n");
                return 0;
            }
    AssignStrokeOri(&s, 0);
    FinishStroke(&s, uint8_t(box.maxX), uint8_t(box.maxY), uint8_t(box.minX), uint8_t(box.minY), s.count, 0, word,
                 width, kFinishWidth);
    LVLOG(1, "out\n");
    return 1;
}

void StrokeDecomposeMaxDist(const uint8_t *codes, uint8_t *image, AOStroke *strokes, int32_t *count, AOWord *word,
                            int32_t width, int32_t height, int32_t step)
{
    LVLOG(1, "in \n");
    InitialAOWord(word);
    int32_t i = 0;
    for (int32_t r = 0; r < height; ++r)
        for (int32_t c = 0; c < width; ++c) {
            if (image[int64_t{r} * step + c] != kUntraced)
                continue;
            strokes[i].index = i;
            if (strokeConnectByUnClockEx(codes, image, r, c, width, height, step, strokes, i, word) > 0 &&
                strokes[i].count > 1)
                ++i;
            // Checked right after the increment, so strokes[i] is never touched beyond the array;
            // ink not yet scanned stays untraced.
            if (i == kStrokeArrayCapacity) {
                *count = i;
                return;
            }
        }
    *count = i;
    LVLOG(1, "out \n");
}

namespace {

constexpr int32_t kLines = 50;

// Points per row and per column of one trace, and where they peaked.
struct LineCounts {
    int32_t rows[kLines] = {}, cols[kLines] = {};
    // Each counts the lines that hold two or more points; testing for exactly 2 adds a line once.
    int32_t rowsAt2 = 0, colsAt2 = 0;
    int32_t rowPeak = 0, rowPeakRow = 0, rowPeakCol = 0;
    int32_t colPeak = 0, colPeakRow = 0, colPeakCol = 0;
    void count(int32_t r, int32_t c)
    {
        if (r < kLines && ++rows[r] == 2)
            ++rowsAt2;
        if (c < kLines && ++cols[c] == 2)
            ++colsAt2;
        // The strict comparison keeps the point at which the line first reached its peak, that is,
        // the far end of its run as traced.
        if (r < kLines && rows[r] > rowPeak)
            rowPeak = rows[r], rowPeakRow = r, rowPeakCol = c;
        if (c < kLines && cols[c] > colPeak)
            colPeak = cols[c], colPeakRow = r, colPeakCol = c;
    }
};

// Lets the cut search work on rows or columns alike: line() gives the point's line, counter() the
// points on a line, 0 outside the counted 50.
struct Cutting {
    const AOStroke &s;
    const LineCounts &lc;
    bool byRows;
    int32_t n;
    int32_t line(int32_t k) const { return byRows ? s.list_x[k] : s.list_y[k]; }
    int32_t counter(int32_t v) const { return v < 0 || v >= kLines ? 0 : (byRows ? lc.rows[v] : lc.cols[v]); }
};

// The first cut: the walk over the points with the noted line.
int32_t cutByWalk(const Cutting &t)
{
    int32_t noted = -1;
    for (int32_t k = 0; k < t.n; ++k) {
        bool test = false, compared = false;
        if (k < t.n - 1) {
            const int32_t a1 = t.lc.cols[std::min<int32_t>(t.s.list_y[k], kLines - 1)],
                          b1 = t.lc.rows[std::min<int32_t>(t.s.list_x[k + 1], kLines - 1)];
            const int32_t a2 = t.lc.rows[std::min<int32_t>(t.s.list_x[k], kLines - 1)],
                          b2 = t.lc.cols[std::min<int32_t>(t.s.list_y[k + 1], kLines - 1)];
            // Where a dense row and a dense column meet between two points, the point is a
            // candidate if one count is more than twice the other: 5 against 2 is, 4 against 2 is
            // not.
            if ((a1 >= 2 && b1 >= 2) || (a2 >= 2 && b2 >= 2)) {
                const int32_t u = a1 >= 2 && b1 >= 2 ? a1 : a2, v = a1 >= 2 && b1 >= 2 ? b1 : b2;
                compared = true;
                test = u > 2 * v || v > 2 * u;
            }
        }
        if (!compared && noted >= 0 && t.line(k) == noted) {
            const bool enters = k == 0 || t.line(k - 1) != noted;
            const bool stays = k < t.n - 1 && t.line(k + 1) == noted;
            // A single point touching the noted line is no candidate; the note moves to the next
            // line, this one included, with more than one point.
            if (enters && !stays) {
                noted = -1;
                for (int32_t v = t.line(k); v < kLines && noted < 0; ++v)
                    if (t.counter(v) > 1)
                        noted = v;
            } else {
                test = true;
            }
        }
        if (!test)
            continue;
        if (strokePointCheck(&t.s, k) == 0 || (k < t.n - 1 && t.line(k + 1) != t.line(k)))
            return k;
        // The rejected candidate's line is remembered, so that later points on it are tested
        // again.
        noted = t.line(k);
    }
    return -1;
}

// The cut line among lines 0..49 exceeding the reference by more than 1.
int32_t cutLine(const Cutting &t, int32_t reference)
{
    int32_t pending = -1;
    for (int32_t v = 0; v < kLines; ++v) {
        const int32_t excess = t.counter(v) - reference;
        if (excess <= 1)
            continue;
        // A line with a neighbour of exactly one point stands out. Against a reference of 1, a
        // count of 4 beside a 1 wins at once, while a 3 only waits and is dropped if a later dense
        // line fails to qualify.
        const bool besideOne =
            v == 0 ? t.counter(1) == 1
                   : (v == kLines - 1 ? t.counter(v - 1) == 1 : t.counter(v - 1) == 1 || t.counter(v + 1) == 1);
        if (besideOne && excess > 2)
            return v;
        pending = besideOne && excess == 2 ? v : -1;
    }
    return pending;
}

int32_t cutAtRow(const Cutting &t, int32_t cutRow)
{
    // The cut is the last point kept. With rows 3 to 20 and cut row 5, 2 < 15, so the dense row
    // stays in the stroke; for row 18 the cut falls just before it.
    const bool nearTop = cutRow - t.s.minX < t.s.maxX - cutRow;
    for (int32_t k = 0; k + 1 < t.n; ++k) {
        const bool in = t.s.list_x[k] == cutRow, nextIn = t.s.list_x[k + 1] == cutRow;
        if (nearTop ? (in && !nextIn) : (!in && nextIn))
            return k;
    }
    return -1;
}

int32_t cutAtColumn(const Cutting &t, int32_t cutCol)
{
    int32_t first = -1, last = -1;
    for (int32_t k = 0; k < t.n; ++k)
        if (t.s.list_y[k] == cutCol)
            last = k, first = first < 0 ? k : first;
    if (first < 0)
        return -1;
    // Of the column's first and last points, the one nearer in height to the trace's middle point
    // decides the row; a tie goes to the last.
    const int32_t mid = t.s.list_x[t.n / 2];
    const int32_t row =
        std::abs(t.s.list_x[first] - mid) < std::abs(t.s.list_x[last] - mid) ? t.s.list_x[first] : t.s.list_x[last];
    for (int32_t k = 0; k < t.n; ++k)
        if (t.s.list_x[k] == row && t.s.list_y[k] == cutCol)
            return k;
    return -1;
}

int32_t findCut(const Cutting &t, const int32_t *sorted, int32_t span)
{
    // Steps never skip a line, so a span of s covers s + 1 lines and sorted[s] is the thinnest of
    // them, as long as they all lie within the 50 counted.
    const int32_t top = sorted[0], atSpan = sorted[std::clamp(span, 0, kLines - 1)];
    if (t.lc.rowsAt2 > 1 && t.lc.colsAt2 > 1)
        return cutByWalk(t);
    if (!(top - atSpan > 1 || atSpan > 1))
        return -1;
    // The middle count serves as the reference: a span of 6 gives sorted[3], the fourth of seven.
    const int32_t reference = sorted[std::clamp((span + 1) / 2, 0, kLines - 1)];
    if (t.byRows) {
        const int32_t row = cutLine(t, reference);
        return row < 0 ? -1 : cutAtRow(t, row);
    }
    int32_t col = -1;
    if (atSpan == 1) {
        col = cutLine(t, reference);
    } else {
        for (int32_t v = 0; v < kLines && col < 0; ++v) {
            const bool quiet = (v == 0 || t.counter(v - 1) < 2) && (v == kLines - 1 || t.counter(v + 1) < 2);
            if (t.counter(v) != 0 && t.counter(v) != atSpan && quiet)
                col = v;
        }
    }
    return col < 0 ? -1 : cutAtColumn(t, col);
}

// Corner test: the densest row and the densest column meet.
bool densestMeet(const LineCounts &lc)
{
    // A peak is noted at the far end of its run, so the near end is tried too: a column peak of 5
    // noted at row 12 began at row 8. One pixel of slack is allowed.
    const bool rows =
        std::abs(lc.rowPeakRow - lc.colPeakRow) <= 1 || std::abs(lc.rowPeakRow - (lc.colPeakRow - lc.colPeak + 1)) <= 1;
    const bool cols =
        std::abs(lc.colPeakCol - lc.rowPeakCol) <= 1 || std::abs(lc.colPeakCol - (lc.rowPeakCol - lc.rowPeak + 1)) <= 1;
    return rows && cols;
}

// Gives the pixels after point k back, walking one step per point.
void giveBack(Plane &p, const AOStroke &s, int32_t k, int32_t n)
{
    // Neighbouring points differ by at most one in each coordinate, so the walk lands on each
    // later point; rows only grow because traces never climb.
    int32_t r = s.list_x[k], c = s.list_y[k];
    for (int32_t j = k + 1; j < n; ++j) {
        if (s.list_x[j] > r)
            ++r;
        c += s.list_y[j] > c ? 1 : (s.list_y[j] < c ? -1 : 0);
        if (p.inside(r, c))
            p.set(r, c, kUntraced);
    }
}

} // namespace

int32_t strokeConnectByUnClock(uint8_t *image, int32_t row, int32_t col, int32_t width, int32_t height, int32_t step,
                               AOStroke *stroke)
{
    LVLOG(1, "in \n");
    // There are no direction codes here, so code() must not be called on this plane, and follow()
    // cannot be used.
    Plane p{image, nullptr, width, height, step};
    AOStroke &s = *stroke;
    int32_t r = row, c = col;
    startShift(p, r, c);
    InitialStroke(&s, 200);
    s.list_x[0] = uint8_t(r), s.list_y[0] = uint8_t(c), s.count = 1;
    p.set(r, c, kFirst);
    LineCounts lc;
    lc.count(r, c);
    Box box;
    box.take(r, c);
    while (s.count < kStrokePointCapacity && c < width && r < height && r > 0 && c > 0) {
        const Step *go = nullptr;
        for (int k = 0; k < 5 && go == nullptr; ++k)
            if (p.at(r + kOrder[k].dr, c + kOrder[k].dc) == kUntraced)
                go = &kOrder[k];
        if (go == nullptr)
            break;
        r += go->dr, c += go->dc;
        p.set(r, c, kTraced);
        s.list_x[s.count] = uint8_t(r), s.list_y[s.count] = uint8_t(c), ++s.count;
        lc.count(r, c);
        box.take(r, c);
    }
    // A trace of one or two points is no stroke. Its start is marked stuck, and a second point
    // becomes untraced again for another trace to use.
    if (s.count <= 2) {
        if (s.count == 1)
            p.set(r, c, kStuck);
        else
            p.set(s.list_x[1], s.list_y[1], kUntraced), p.set(row, col, kStuck);
        LVLOG(1, "out\n");
        return 0;
    }
    const int32_t n = s.count, rowSpan = box.maxX - box.minX, colSpan = box.maxY - box.minY;
    int32_t sortedRows[kLines], sortedCols[kLines];
    std::copy_n(lc.rows, kLines, sortedRows);
    std::copy_n(lc.cols, kLines, sortedCols);
    std::sort(sortedRows, sortedRows + kLines, std::greater<>());
    std::sort(sortedCols, sortedCols + kLines, std::greater<>());
    // True when the densest lines are short for the box: peaks of 4 and 5 give 100, not above
    // spans of 10 by 12. A straight line has a zero span and never fails.
    const bool compactFails = int64_t{sortedRows[0]} * sortedCols[0] * 5 <= int64_t{rowSpan} * colSpan;
    auto corner = [&](int32_t k, bool upperLeft) {
        return s.list_x[k] == (upperLeft ? box.minX : box.maxX) && s.list_y[k] == (upperLeft ? box.minY : box.maxY);
    };
    const bool startUL = corner(0, true), startLR = corner(0, false);
    // A trace running between opposite corners is a plain diagonal, so starting in a corner does
    // not make it cornered.
    const bool opposite = (startUL && corner(n - 1, false)) || (startLR && corner(n - 1, true));
    int32_t kind = 1;
    bool cornered = false;
    if ((startUL || startLR) && !opposite) {
        cornered = true;
    } else if (!compactFails) {
        kind = 2;
        cornered = densestMeet(lc);
    }
    // Has to precede findCut, because cutAtRow reads the stroke's minX and maxX.
    s.maxX = uint8_t(box.maxX), s.maxY = uint8_t(box.maxY), s.minX = uint8_t(box.minX), s.minY = uint8_t(box.minY);
    const bool byRows = cornered || colSpan <= rowSpan;
    const Cutting t{s, lc, byRows, n};
    const int32_t cut = findCut(t, byRows ? sortedRows : sortedCols, byRows ? rowSpan : colSpan);
    // The point after the cut is judged within the whole trace: within the
    // kept part it would be past the end and always continue it.
    int32_t kept = n;
    if (cut >= 0 && cut < n - 1 && strokePointCheck(&s, cut + 1) == 0) {
        giveBack(p, s, cut, n);
        kept = cut + 1;
    }
    // The box is taken anew, since the one above still includes the points given back.
    Box keptBox;
    for (int32_t k = 0; k < kept; ++k)
        keptBox.take(s.list_x[k], s.list_y[k]);
    AssignStroke(&s, keptBox.maxX, keptBox.maxY, keptBox.minX, keptBox.minY, kept, 0);
    LVLOG(1, "out\n");
    return kind;
}
