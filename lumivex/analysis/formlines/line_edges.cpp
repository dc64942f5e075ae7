// The rows a line itself takes along a band: its run edges with the ink
// that joins it from either side taken away.
#include "analysis/formlines/line_edges.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "analysis/formlines/thickness.h"

namespace {

// Van Herk's running extremes over blocks of 2 x reach + 1 positions: a
// running extreme from each block's start and one from its end give the
// extreme of every window of the reach on either side, which spans at most
// two blocks, in one step. Windows are taken for the positions at least the
// reach from both ends.
struct RunningExtremes {
    std::vector<int32_t> fromStart, fromEnd;
    template <typename Best>
    void window(const int32_t *value, size_t m, size_t reach, Best best, int32_t *out)
    {
        const size_t w = 2 * reach + 1;
        if (fromStart.size() < m) {
            fromStart.resize(m);
            fromEnd.resize(m);
        }
        int32_t *start = fromStart.data(), *end = fromEnd.data();
        for (size_t block = 0; block < m; block += w) {
            const size_t last = std::min(block + w, m) - 1;
            start[block] = value[block];
            for (size_t k = block + 1; k <= last; ++k)
                start[k] = best(start[k - 1], value[k]);
            end[last] = value[last];
            for (size_t k = last; k-- > block;)
                end[k] = best(end[k + 1], value[k]);
        }
        for (size_t k = reach; k + reach < m; ++k)
            out[k] = best(end[k - reach], start[k + reach]);
    }
};

// Storage for n values that are written before they are read: not zeroed.
struct Scratch {
    std::unique_ptr<int32_t[]> values;
    explicit Scratch(size_t n) : values(new int32_t[n]) {}
    int32_t *data() const { return values.get(); }
    int32_t &operator[](size_t k) const { return values[k]; }
};

// A change of an edge between two padded positions.
struct Change {
    enum Kind : uint8_t {
        kUp,
        kDown,
        kOther
    };
    size_t at;
    Kind kind;
};

// The work arrays of one band's edges, over its positions with twice the
// reach on both sides (no edge there): every window of both passes lies
// within them.
struct EdgeWork {
    size_t n, reach, m;
    std::vector<uint8_t> valid;       // per padded position, and one more past them
    std::vector<int32_t> validBefore; // valid padded positions before k
    Scratch value, second, excluded, once, twice, inner;
    std::vector<uint8_t> smoothed; // per band position
    std::vector<Change> changes;
    RunningExtremes extremes;
    EdgeWork(const std::vector<uint8_t> &bandValid, size_t r)
        : n(bandValid.size()), reach(r), m(bandValid.size() + 4 * r), valid(m + 1, 0), validBefore(m + 1, 0), value(m),
          second(m), excluded(m), once(m), twice(m), inner(m), smoothed(n)
    {
        std::copy(bandValid.begin(), bandValid.end(), valid.begin() + std::ptrdiff_t(2 * r));
        for (size_t k = 0; k < m; ++k)
            validBefore[k + 1] = validBefore[k] + valid[k];
    }
    // Whether a valid position lies within `within` of padded position k.
    bool validNear(size_t k, size_t within) const
    {
        return validBefore[std::min(m, k + within + 1)] > validBefore[k > within ? k - within : 0];
    }
    // Whether every padded position from a to b is valid.
    bool allValid(size_t a, size_t b) const { return validBefore[b + 1] - validBefore[a] == int32_t(b - a + 1); }
};

// What the smoothing found at each position of one edge.
enum EdgeSight : uint8_t {
    kUnsmoothed, // no line within reach: the position keeps its own edge
    kOwn,        // the line's own edge, in view
    kHidden,     // taken away: what joined the line, or no edge of its own
};

std::vector<uint8_t> sightOf(const int32_t *edge, const uint8_t *valid, const uint8_t *smoothed, size_t n,
                             const int32_t *out)
{
    std::vector<uint8_t> sight(n);
    for (size_t i = 0; i < n; ++i)
        sight[i] = !smoothed[i] ? kUnsmoothed : valid[i] && out[i] == edge[i] ? kOwn : kHidden;
    return sight;
}

// A stroke that crosses the line hides both of the line's edges somewhere
// along its width; where it leans over the line on one side only, the edge
// it leaves in view may be the stroke's own ink (its row next to a step of a
// skewed line, or its end that happens to stop on the line's next row).
// Over each stretch where either edge is hidden, when one position has
// both hidden, both edges are taken as hidden over the whole stretch. A
// glyph standing on the line, or a descender below it, hides one edge
// only and leaves the other as it is seen.
void joinCrossings(std::vector<uint8_t> &upper, std::vector<uint8_t> &lower)
{
    const size_t n = upper.size();
    for (size_t i = 0; i < n;) {
        if (upper[i] != kHidden && lower[i] != kHidden) {
            ++i;
            continue;
        }
        size_t end = i;
        bool crossing = false;
        for (; end < n && (upper[end] == kHidden || lower[end] == kHidden); ++end)
            crossing = crossing || (upper[end] == kHidden && lower[end] == kHidden);
        for (size_t k = i; crossing && k < end; ++k)
            upper[k] = lower[k] = kHidden;
        i = end;
    }
}

// What a band's edges are worked out from: its run rows, the positions
// whose runs tell the line's edges, its class bytes (may be null), the
// smoothing's reach, and, once both edges are smoothed, the line's own
// thickness and the positions where the line is no thicker than that.
struct Band {
    const int32_t *first, *last;
    std::vector<uint8_t> valid;
    const uint8_t *classes;
    size_t reach;
    int32_t line = 0;
    std::vector<uint8_t> lean;
};

// The line's own thickness: the commonest of the smoothed rows.
int32_t lineThickness(const uint8_t *valid, const int32_t *top, const int32_t *bottom, size_t n)
{
    std::vector<int32_t> count(flr::kThicknessBins + 1, 0);
    for (size_t i = 0; i < n; ++i)
        if (valid[i])
            ++count[size_t(std::clamp(bottom[i] - top[i] + 1, 0, int32_t(flr::kThicknessBins)))];
    return int32_t(std::max_element(count.begin() + 1, count.end()) - count.begin());
}

// The rim of an edge beside a stretch where it is hidden: from k on, away
// from the stretch, the first position where the line is in view at no
// more than its own thickness, within `count` positions where it is in
// view at all; else the nearest of these. A glyph's flank or a shape's
// next to the stretch may lie a row beyond the line and still look like
// it.
template <typename InView>
int32_t rimBeside(const int32_t *edge, const std::vector<uint8_t> &lean, size_t n, int64_t k, int64_t step,
                  size_t count, InView inView)
{
    for (int64_t at = k; at >= 0 && at < int64_t(n) && count > 0 && inView(size_t(at)); at += step, --count)
        if (lean[size_t(at)])
            return edge[at];
    return edge[k];
}

// The smoothing takes away only what joins the line over fewer positions
// than its windows; a wider shape joined to it (a filled box, a bullet, a
// stamp) is left as if the line ran there, its edges for the line's. The
// line keeps its thickness along its course, to a row: where the rows left
// are thicker than that, an edge more than a row beyond the line's rims
// beside the stretch is the shape's, and hidden, and so are the positions
// beyond the smoothing's reach that took no part in it (runs cut short,
// several stretches of ink). The rims are those of the nearest positions on
// either side where the line is in view, both edges of its thickness.
//
// Between two of them the line runs on under what joins it. Past the last
// of them, what joins the line at an end of the band (a shape, a glyph
// stroke across it) hides where the line ends, and the line is taken to end
// where that begins: the positions of such a stretch are returned, to take
// no rows of the line. Glyph bottoms apart from the line there (several
// stretches of ink) leave it in view, and so does what hides one edge only
// (a glyph standing on the line): it runs on under them. Where both edges
// are hidden, an end piece of the band in view for less than twice the
// line's thickness (and three positions) gives no rims: a pointed shape's
// tip is as much in view there as a stub of the line.
std::vector<uint8_t> hideWhatJoins(const Band &b, const int32_t *top, const int32_t *bottom,
                                   std::vector<uint8_t> &upper, std::vector<uint8_t> &lower)
{
    const size_t n = upper.size(), reach = b.reach;
    const int32_t *first = b.first, *last = b.last;
    const uint8_t *valid = b.valid.data(), *classes = b.classes;
    const int32_t line = b.line;
    std::vector<uint8_t> past(n, 0);
    auto thick = [&](size_t i) { return bottom[i] - top[i] + 1 > line + 1; };
    auto inView = [&](size_t i) { return valid[i] && !thick(i) && upper[i] != kHidden && lower[i] != kHidden; };
    const size_t endPiece = size_t(std::max(3, 2 * line));
    // Whether the line is in view from k on, away from the stretch, up to
    // something else or for an end piece's length (to the band's end or a
    // gap).
    auto goesOn = [&](int64_t k, int64_t step) {
        for (size_t count = 0;; ++count, k += step) {
            if (k < 0 || k >= int64_t(n) || last[k] < first[k])
                return count >= endPiece;
            if (!inView(size_t(k)))
                return true;
        }
    };
    for (size_t i = 0; i < n;) {
        if (inView(i)) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < n && !inView(end))
            ++end;
        bool before = i > 0, after = end < n;
        if (!before && !after)
            break;
        // Fewer rows for the line, as under any other hidden stretch; the
        // rims level when the line is in view on both sides at the same
        // row.
        struct Rim {
            int32_t row;
            bool level;
        };
        auto rim = [&](const int32_t *edge, bool upper) {
            const int32_t r0 = before ? rimBeside(edge, b.lean, n, int64_t(i) - 1, -1, reach, inView) : 0;
            const int32_t r1 = after ? rimBeside(edge, b.lean, n, int64_t(end), 1, reach, inView) : 0;
            return Rim{before && after ? (upper ? std::max(r0, r1) : std::min(r0, r1)) : before ? r0 : r1,
                       before && after && r0 == r1};
        };
        const Rim upperRim = rim(top, true), lowerRim = rim(bottom, false);
        const int32_t rimTop = upperRim.row, rimBottom = lowerRim.row;
        // Runs cut short are a line crossing this one, unless they stand
        // wider than three lines.
        const bool wide = end - i > size_t(3 * line + 2);
        bool joins = false, crossing = false;
        for (size_t k = i; k < end; ++k) {
            if (!valid[k]) {
                const bool ink = last[k] >= first[k];
                const bool apart = classes && (classes[k] & flr::kClassBroken);
                joins = joins || (ink && !apart && wide);
                if (ink && upper[k] == kUnsmoothed)
                    upper[k] = lower[k] = kHidden;
            } else {
                joins = true;
                // A row either way is what the smoothing leaves at a line's
                // end, or a rough edge.
                if (thick(k) && rimTop - top[k] > 1)
                    upper[k] = kHidden;
                if (thick(k) && bottom[k] - rimBottom > 1)
                    lower[k] = kHidden;
            }
            crossing = crossing || (upper[k] == kHidden && lower[k] == kHidden);
            // The line keeps its thickness: where what joins it hides one
            // edge, the other seen a row beyond level rims is the last row
            // of what joins it (a stroke along the line, a row wider than
            // it), not a row of the line's. It joins the line from one
            // side: no crossing.
            if (valid[k] && upper[k] == kHidden && lower[k] != kHidden && lowerRim.level && bottom[k] - rimBottom == 1)
                lower[k] = kHidden;
            else if (valid[k] && lower[k] == kHidden && upper[k] != kHidden && upperRim.level &&
                     rimTop - top[k] == 1)
                upper[k] = kHidden;
        }
        if (crossing) {
            before = before && goesOn(int64_t(i) - 1, -1);
            after = after && goesOn(int64_t(end), 1);
        }
        if (joins && before != after)
            std::fill(past.begin() + std::ptrdiff_t(i), past.begin() + std::ptrdiff_t(end), uint8_t{1});
        i = end;
    }
    return past;
}

// Where an edge is hidden, a step of a skewed line may lie anywhere under
// what hid it. The stretch takes the edge of whichever side gives the line
// fewer rows there (the lower of the two for the upper edge, the higher
// for the lower one): what joins the line keeps all its pixels, and at
// most a row of the line stays under it.
void holdToTheRims(const Band &band, const int32_t *edge, const std::vector<uint8_t> &sight, bool upper, int32_t *out)
{
    const uint8_t *valid = band.valid.data();
    const size_t n = sight.size();
    auto own = [&](size_t k) { return sight[k] == kOwn; };
    for (size_t i = 0; i < n;) {
        if (sight[i] != kHidden) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < n && sight[end] == kHidden)
            ++end;
        const bool before = i > 0 && sight[i - 1] == kOwn;
        const bool after = end < n && sight[end] == kOwn;
        if (before || after) {
            const int32_t b = before ? rimBeside(out, band.lean, n, int64_t(i) - 1, -1, band.reach, own) : 0;
            const int32_t a = after ? rimBeside(out, band.lean, n, int64_t(end), 1, band.reach, own) : 0;
            const int32_t rim = before && after ? (upper ? std::max(b, a) : std::min(b, a)) : before ? b : a;
            for (size_t k = i; k < end; ++k)
                out[k] = !valid[k] ? rim : upper ? std::max(rim, edge[k]) : std::min(rim, edge[k]);
        }
        i = end;
    }
}

// Closing (largest, then smallest) or opening (smallest, then largest) of
// one edge over the valid positions, for the band positions lo..hi (padded
// coordinates). The first pass runs on past both ends of the band, and
// past the ends of the line within it, by the reach, so that the second
// sees, at an end, a window that holds the end alone: an edge that steps
// near an end keeps its step. A skewed line steps a row at a time, so an
// end keeps no more than a row of what a window of the line alone takes
// away (a glyph stroke across the line's end).
void smoothStretch(const int32_t *edge, bool closing, size_t lo, size_t hi, EdgeWork &w, int32_t *out)
{
    const size_t r = w.reach, at = 2 * r;
    const int32_t low = INT32_MIN, high = INT32_MAX;
    auto largest = [](int32_t a, int32_t b) { return std::max(a, b); };
    auto smallest = [](int32_t a, int32_t b) { return std::min(a, b); };
    const size_t a = lo - 2 * r, b = hi + 2 * r;
    for (size_t k = a; k <= b; ++k)
        w.value[k] = w.valid[k] ? edge[k - at] : closing ? low : high;
    if (closing)
        w.extremes.window(w.value.data() + a, b - a + 1, r, largest, w.once.data() + a);
    else
        w.extremes.window(w.value.data() + a, b - a + 1, r, smallest, w.once.data() + a);
    // The second pass over every position the first gave an edge, and over
    // the valid ones alone (a window of the line alone). Where every
    // position the passes see is valid, both are the same, and the second
    // bounds nothing.
    const bool whole = w.allValid(a, b);
    const size_t c = lo - r, count = hi + r - c + 1;
    if (whole) {
        if (closing)
            w.extremes.window(w.once.data() + c, count, r, smallest, w.twice.data() + c);
        else
            w.extremes.window(w.once.data() + c, count, r, largest, w.twice.data() + c);
        std::copy(w.twice.data() + lo, w.twice.data() + hi + 1, out + (lo - at));
        std::fill(w.smoothed.begin() + std::ptrdiff_t(lo - at), w.smoothed.begin() + std::ptrdiff_t(hi - at + 1),
                  uint8_t{1});
        return;
    }
    for (size_t k = lo - r; k <= hi + r; ++k) {
        const bool once = w.validNear(k, r);
        w.second[k] = once ? w.once[k] : closing ? high : low;
        w.excluded[k] = once && w.valid[k] ? w.once[k] : closing ? high : low;
    }
    if (closing) {
        w.extremes.window(w.second.data() + c, count, r, smallest, w.twice.data() + c);
        w.extremes.window(w.excluded.data() + c, count, r, smallest, w.inner.data() + c);
    } else {
        w.extremes.window(w.second.data() + c, count, r, largest, w.twice.data() + c);
        w.extremes.window(w.excluded.data() + c, count, r, largest, w.inner.data() + c);
    }
    for (size_t k = lo; k <= hi; ++k) {
        const size_t i = k - at;
        const bool twice = w.validNear(k, 2 * r);
        w.smoothed[i] = twice;
        out[i] = twice ? w.twice[k] : edge[i];
        if (twice && w.validNear(k, r))
            out[i] = closing ? std::max(out[i], w.inner[k] - 1) : std::min(out[i], w.inner[k] + 1);
    }
}

// The smoothed edge of the band. A position whose windows hold one edge
// alone (or none) keeps it: only the positions within both passes' reach
// of a change of the edge, or of its validity, are smoothed; stretches
// closer than that are taken together.
void smoothEdge(const int32_t *edge, bool closing, EdgeWork &w, int32_t *out)
{
    const size_t r = w.reach, at = 2 * r, d = 2 * r;
    std::copy(edge, edge + w.n, out);
    std::copy(w.valid.begin() + std::ptrdiff_t(at), w.valid.begin() + std::ptrdiff_t(at + w.n), w.smoothed.begin());
    // The changes between padded positions k - 1 and k: a step of a row
    // up or down, or another (a larger step, a change of validity). The
    // closing and the opening leave a staircase that steps a row at a time
    // one way as it is: a change whose neighbours within both passes'
    // reach either way are all such steps, one way, needs no smoothing. A
    // skewed line is all such steps.
    std::vector<Change> &changes = w.changes;
    changes.clear();
    for (size_t k = at; k <= at + w.n; ++k) {
        const bool before = w.valid[k - 1], here = w.valid[k];
        if (before == here && (!here || edge[k - 1 - at] == edge[k - at]))
            continue;
        const int32_t step = before && here ? edge[k - at] - edge[k - 1 - at] : 0;
        changes.push_back({k, step == 1 ? Change::kUp : step == -1 ? Change::kDown : Change::kOther});
    }
    size_t first = 0, last = 0, kinds[3] = {0, 0, 0};
    size_t from = 0, to = 0;
    bool open = false;
    for (const Change &c : changes) {
        while (last < changes.size() && changes[last].at <= c.at + 4 * r)
            ++kinds[changes[last++].kind];
        while (changes[first].at + 4 * r < c.at)
            --kinds[changes[first++].kind];
        if (kinds[Change::kOther] == 0 && (kinds[Change::kUp] == 0 || kinds[Change::kDown] == 0))
            continue;
        // The change between k - 1 and k reaches the band positions from
        // k - d to k - 1 + d.
        const size_t k = c.at;
        const size_t lo = std::max(k > d ? k - d : 0, at), hi = std::min(k - 1 + d, at + w.n - 1);
        if (open && lo <= to + 1 + 2 * d) {
            to = std::max(to, hi);
            continue;
        }
        if (open)
            smoothStretch(edge, closing, from, to, w, out);
        from = lo, to = hi, open = true;
    }
    if (open)
        smoothStretch(edge, closing, from, to, w, out);
}

// A skewed line steps both edges at once, and keeps its thickness. Where
// its rows are a row thicker for several positions between two pieces of
// it a step apart, its edges seem to step apart: a flat stroke lying on
// the line, level with the line past its step, makes one edge step early.
// Where the step lies under the stroke is hidden; the stretch (with what
// hides an edge within it, a stem standing on the stroke) takes the rows
// the line has on both sides only, so the stroke keeps its pixels and at
// most a row of the line stays under it. Between two pieces on the same
// rows the line does not step at all: whatever lies a row beyond those
// rows there (a flat stroke along the line as wide as the smoothing's
// windows, which they leave as it is; the first row of a stem lying along
// the line) is not the line's, and the line keeps its rows.
void stepsApart(const Band &band, const std::vector<uint8_t> &upper, const std::vector<uint8_t> &lower, int32_t *top,
                int32_t *bottom, size_t n)
{
    auto thickness = [&](size_t i) { return bottom[i] - top[i] + 1; };
    auto seen = [&](size_t i) {
        return band.valid[i] && upper[i] != kHidden && lower[i] != kHidden && thickness(i) == band.line;
    };
    for (size_t i = 1; i < n;) {
        if (seen(i)) {
            ++i;
            continue;
        }
        size_t end = i, thicker = 0;
        for (; end < n && !seen(end); ++end)
            thicker += thickness(end) == band.line + 1;
        const size_t before = i - 1;
        if (seen(before) && end < n) {
            const int32_t rise = top[end] - top[before];
            const bool level = rise == 0, step = (rise == 1 || rise == -1) && thicker >= 3;
            if ((level || step) && bottom[end] - bottom[before] == rise)
                for (size_t k = i; k < end; ++k) {
                    top[k] = std::max({top[k], top[before], top[end]});
                    bottom[k] = std::min({bottom[k], bottom[before], bottom[end]});
                }
        }
        i = end;
    }
}

} // namespace

void FLRLineOwnRows(const FLRCandidateLines *lines, int32_t reach, int32_t *top, int32_t *bottom)
{
    const int32_t n = std::max(lines->iNumOfPositions, 0);
    if (n == 0)
        return;
    const int32_t *first = lines->ip_RunRows;
    const int32_t *last = lines->ip_RunRows + n;
    // A run of 79 rows or more was cut short by the measurement, and the run
    // of a position that met several stretches of ink ends where the first
    // stretch began plus all the ink it met (a glyph bottom above the line
    // and the line under it end up short of the line's lower edge): their
    // rows tell nothing of the line's edges.
    Band band{first, last, std::vector<uint8_t>(size_t(n)), lines->ucp_PositionClass, size_t(std::max(reach, 0)),
              0,     {}};
    for (int32_t i = 0; i < n; ++i)
        band.valid[size_t(i)] = last[i] >= first[i] && last[i] - first[i] + 1 < flr::kThicknessBins - 1 &&
                                !(band.classes && (band.classes[i] & flr::kClassBroken));
    EdgeWork work(band.valid, band.reach);
    smoothEdge(first, true, work, top);
    std::vector<uint8_t> upper = sightOf(first, band.valid.data(), work.smoothed.data(), band.valid.size(), top);
    smoothEdge(last, false, work, bottom);
    std::vector<uint8_t> lower = sightOf(last, band.valid.data(), work.smoothed.data(), band.valid.size(), bottom);
    band.line = lineThickness(band.valid.data(), top, bottom, size_t(n));
    band.lean.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i)
        band.lean[size_t(i)] = band.valid[size_t(i)] && bottom[i] - top[i] + 1 <= band.line;
    const std::vector<uint8_t> past = hideWhatJoins(band, top, bottom, upper, lower);
    joinCrossings(upper, lower);
    holdToTheRims(band, first, upper, true, top);
    holdToTheRims(band, last, lower, false, bottom);
    stepsApart(band, upper, lower, top, bottom, size_t(n));
    for (int32_t i = 0; i < n; ++i)
        if (past[size_t(i)])
            top[i] = bottom[i] + 1;
}
