// Where a line ends in its band: followed out from its longest stretch in
// view along its own course, it ends where it is last seen on it.
#include "analysis/formlines/line_ends.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "analysis/formlines/thickness.h"

namespace {

// Positions in a row on which the line is followed on: the last column of
// a stroke in line with it, where the stroke's other rows end sooner, is
// not the line going on.
constexpr int64_t kOnCourse = 2;

// Whether an angle (thousandths of a degree) runs along the rows or the
// columns.
bool level(int32_t angle) { return angle % 90000 == 0; }

} // namespace

void FLRLineEnds(const FLRCandidateLines *lines, const int32_t *top, const int32_t *bottom, int32_t lineLength,
                 uint8_t *beyond)
{
    const int64_t n = std::max(lines->iNumOfPositions, 0);
    std::fill(beyond, beyond + n, uint8_t{0});
    if (n == 0)
        return;
    // A skewed line steps wherever its slope takes it; only a level one
    // (the band's angle and the edges fitted along its longest segment
    // alike: an object may be taken level while its line runs skewed) is
    // known to step nowhere.
    if (!level(lines->iAngle))
        return;
    if (const FLRLineSegment *longest = lines->sp_NormalHead)
        for (int32_t angle : {longest->iUpperAngle, longest->iLowerAngle})
            if (angle != kFLRNoEdgeAngle && !level(angle))
                return;
    const int32_t *first = lines->ip_RunRows;
    const int32_t *last = lines->ip_RunRows + n;
    const uint8_t *classes = lines->ucp_PositionClass;
    // The band's commonest thickness where the run is the line's own rows,
    // measured (not cut short, one stretch of ink); until the ends are
    // known, beyond holds those positions' thickness.
    std::array<int32_t, flr::kThicknessBins + 1> count{};
    for (int64_t i = 0; i < n; ++i) {
        const int32_t rows = last[i] - first[i] + 1;
        if (rows > 0 && rows < flr::kThicknessBins - 1 && !(classes && (classes[i] & flr::kClassBroken)) &&
            first[i] == top[i] && last[i] == bottom[i]) {
            beyond[i] = uint8_t(rows);
            ++count[size_t(rows)];
        }
    }
    const int32_t thickness = int32_t(std::max_element(count.begin() + 1, count.end()) - count.begin());
    auto seen = [&](int64_t i) { return beyond[i] == thickness; };
    // The longest stretch where the line is seen on the same rows.
    int64_t from = -1, length = 0;
    for (int64_t i = 0; i < n;) {
        if (!seen(i)) {
            ++i;
            continue;
        }
        int64_t end = i + 1;
        while (end < n && seen(end) && first[end] == first[i] && last[end] == last[i])
            ++end;
        if (end - i > length)
            from = i, length = end - i;
        i = end;
    }
    if (length < 3) {
        std::fill(beyond, beyond + n, uint8_t{0});
        return;
    }
    // The last position on the line's rows going out by step from the
    // stretch's end at `at`: a stretch of kOnCourse positions in a row
    // where the line is seen on the rows of the last such position, or a
    // row aside from the position next to it (a step of the line itself,
    // where nothing joins it), or a row aside past what joins it and on
    // for a line's length.
    auto follow = [&](int64_t at, int64_t step) {
        int64_t on = at, previous = at, inRow = 0;
        // The piece of the line `on` lies in, and the last position on the
        // rows before that piece began.
        int64_t pieceFrom = at, before = at, onFrom = at, onBefore = at;
        for (int64_t i = at + step; i >= 0 && i < n; i += step) {
            if (!seen(i)) {
                inRow = 0;
                continue;
            }
            const int64_t from = inRow > 0 ? previous : on;
            const int32_t shift = first[i] - first[from];
            const bool step1 = shift == last[i] - last[from] && std::abs(shift) == 1;
            bool onRows = (shift == 0 && last[i] == last[from]) || (step1 && std::llabs(i - from) == 1);
            if (!onRows && step1) {
                // A step under what joins the line: it goes on past it, on
                // the new rows, for a line's length.
                int64_t j = i;
                while (j >= 0 && j < n && std::llabs(j - i) < lineLength && seen(j) && first[j] == first[i] &&
                       last[j] == last[i])
                    j += step;
                onRows = std::llabs(j - i) >= lineLength;
                if (!onRows && j != i) {
                    // The piece up to j is on the same rows: none of it
                    // goes on for a line's length either.
                    i = j - step;
                    inRow = 0;
                    continue;
                }
            }
            if (!onRows) {
                inRow = 0;
                continue;
            }
            if (inRow == 0)
                pieceFrom = i, before = on;
            previous = i;
            if (++inRow >= kOnCourse)
                on = i, onFrom = pieceFrom, onBefore = before;
        }
        // A last piece shorter than a line, past what joins the line and
        // running into ink that is no line (a letter's stroke going on in
        // line with the rule's end, on its rows at its thickness), cannot
        // be told from the line: it stays with the ink at both its ends.
        const int64_t past = on + step;
        if (on != at && past >= 0 && past < n && last[past] >= first[past] &&
            last[past] - first[past] + 1 < std::min(lineLength, flr::kThicknessBins - 1) &&
            std::llabs(on - onFrom) + 1 < lineLength)
            return onBefore;
        return on;
    };
    // A line that ends across another (a frame's corner) takes the other's
    // width: runs there go on along the other line and are cut short.
    auto across = [&](int64_t on, int64_t step) {
        int64_t i = on + step;
        while (i >= 0 && i < n && last[i] - first[i] + 1 >= flr::kThicknessBins - 1)
            i += step;
        const int64_t width = std::llabs(i - on) - 1;
        return width > 0 && width <= 3 * int64_t{thickness} + 2 ? i - step : on;
    };
    const int64_t start = across(follow(from, -1), -1), end = across(follow(from + length - 1, 1), 1);
    std::fill(beyond, beyond + start, uint8_t{1});
    std::fill(beyond + start, beyond + end + 1, uint8_t{0});
    std::fill(beyond + end + 1, beyond + n, uint8_t{1});
}
