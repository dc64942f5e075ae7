// The rows a line itself takes along a band: its run edges with the ink
// that joins it from either side taken away.
#include "analysis/formlines/line_edges.h"

#include <algorithm>
#include <vector>

#include "analysis/formlines/thickness.h"

namespace {

// out[i]: the largest (or smallest) in[j] over the valid j within reach of
// i; has[i] tells whether there was one. One pass with a queue of the
// candidates still in the window, best first.
void slidingExtreme(const std::vector<int32_t> &in, const std::vector<uint8_t> &valid, int32_t reach, bool largest,
                    std::vector<int32_t> &out, std::vector<uint8_t> &has)
{
    const int32_t n = int32_t(in.size());
    std::vector<int32_t> queue(size_t(n) + 1);
    int32_t head = 0, tail = 0, next = 0;
    auto beats = [&](int32_t a, int32_t b) { return largest ? a >= b : a <= b; };
    for (int32_t i = 0; i < n; ++i) {
        const int64_t last = std::min<int64_t>(n - 1, int64_t{i} + reach);
        for (; next <= last; ++next) {
            if (!valid[size_t(next)])
                continue;
            while (tail > head && beats(in[size_t(next)], in[size_t(queue[size_t(tail - 1)])]))
                --tail;
            queue[size_t(tail++)] = next;
        }
        while (tail > head && int64_t{queue[size_t(head)]} < int64_t{i} - reach)
            ++head;
        has[size_t(i)] = tail > head;
        if (tail > head)
            out[size_t(i)] = in[size_t(queue[size_t(head)])];
    }
}

// Where an edge was taken away (what joined the line there, or a position
// without an edge of its own), the line's own edge is not seen, and a step
// of a skewed line may lie anywhere under what hid it. The stretch takes
// the edge of whichever side gives the line fewer rows there (the lower of
// the two for the upper edge, the higher for the lower one): what joins
// the line keeps all its pixels, and at most a row of the line stays under
// it.
void holdToTheRims(const int32_t *edge, const std::vector<uint8_t> &valid, const std::vector<uint8_t> &smoothed,
                   bool upper, int32_t *out)
{
    const size_t n = valid.size();
    auto own = [&](size_t i) { return smoothed[i] && valid[i] && out[i] == edge[i]; };
    for (size_t i = 0; i < n;) {
        if (!smoothed[i] || own(i)) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < n && smoothed[end] && !own(end))
            ++end;
        const bool before = i > 0 && own(i - 1);
        const bool after = end < n && own(end);
        if (before || after) {
            int32_t rim = before ? out[i - 1] : out[end];
            if (before && after)
                rim = upper ? std::max(out[i - 1], out[end]) : std::min(out[i - 1], out[end]);
            for (size_t k = i; k < end; ++k)
                out[k] = !valid[k] ? rim : upper ? std::max(rim, edge[k]) : std::min(rim, edge[k]);
        }
        i = end;
    }
}

// Closing (largest, then smallest) or opening (smallest, then largest) of
// one edge over the valid positions. The first pass runs on past both ends
// of the band, and past the ends of the line within it, by the reach, so
// that the second sees, at an end, a window that holds the end alone: an
// edge that steps near an end keeps its step. A skewed line steps a row at
// a time, so an end keeps no more than a row of what a window of the line
// alone takes away (a glyph stroke across the line's end).
void smoothEdge(const int32_t *edge, const std::vector<uint8_t> &valid, int32_t reach, bool closing, int32_t *out)
{
    const size_t n = valid.size();
    const size_t pad = size_t(reach);
    std::vector<int32_t> in(n + 2 * pad), once(in.size()), twice(in.size()), inner(in.size());
    std::vector<uint8_t> inValid(in.size()), hasOnce(in.size()), hasTwice(in.size()), hasInner(in.size());
    std::copy(edge, edge + n, in.begin() + std::ptrdiff_t(pad));
    std::copy(valid.begin(), valid.end(), inValid.begin() + std::ptrdiff_t(pad));
    slidingExtreme(in, inValid, reach, closing, once, hasOnce);
    slidingExtreme(once, hasOnce, reach, !closing, twice, hasTwice);
    slidingExtreme(once, inValid, reach, !closing, inner, hasInner);
    std::vector<uint8_t> smoothed(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t k = pad + i;
        smoothed[i] = hasTwice[k];
        out[i] = hasTwice[k] ? twice[k] : edge[i];
        if (hasTwice[k] && hasInner[k])
            out[i] = closing ? std::max(out[i], inner[k] - 1) : std::min(out[i], inner[k] + 1);
    }
    holdToTheRims(edge, valid, smoothed, closing, out);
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
    std::vector<uint8_t> valid(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        valid[size_t(i)] = last[i] >= first[i] && last[i] - first[i] + 1 < flr::kThicknessBins - 1 &&
                           !(lines->ucp_PositionClass && (lines->ucp_PositionClass[i] & flr::kClassBroken));
    const int32_t r = std::max(reach, 0);
    smoothEdge(first, valid, r, true, top);
    smoothEdge(last, valid, r, false, bottom);
}
