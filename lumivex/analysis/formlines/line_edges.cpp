// The rows a line itself takes along a band: its run edges with the ink
// that joins it from either side taken away.
#include "analysis/formlines/line_edges.h"

#include <algorithm>
#include <vector>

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

// Closing (largest, then smallest) or opening (smallest, then largest) of
// one edge over the valid positions. The first pass runs on past both ends
// of the band by the reach, so that the second sees, at an end, a window
// that holds the end alone: an edge that steps near an end keeps its step.
void smoothEdge(const int32_t *edge, const std::vector<uint8_t> &valid, int32_t reach, bool closing, int32_t *out)
{
    const size_t n = valid.size();
    const size_t pad = size_t(reach);
    std::vector<int32_t> in(n + 2 * pad), once(in.size()), twice(in.size());
    std::vector<uint8_t> inValid(in.size()), hasOnce(in.size()), hasTwice(in.size());
    std::copy(edge, edge + n, in.begin() + std::ptrdiff_t(pad));
    std::copy(valid.begin(), valid.end(), inValid.begin() + std::ptrdiff_t(pad));
    slidingExtreme(in, inValid, reach, closing, once, hasOnce);
    slidingExtreme(once, hasOnce, reach, !closing, twice, hasTwice);
    for (size_t i = 0; i < n; ++i)
        out[i] = hasTwice[pad + i] ? twice[pad + i] : edge[i];
}

} // namespace

void FLRLineOwnRows(const FLRCandidateLines *lines, int32_t reach, int32_t *top, int32_t *bottom)
{
    const int32_t n = std::max(lines->iNumOfPositions, 0);
    if (n == 0)
        return;
    const int32_t *first = lines->ip_RunRows;
    const int32_t *last = lines->ip_RunRows + n;
    // A run of 79 rows or more was cut short by the measurement: its rows
    // tell nothing of the line's edges.
    std::vector<uint8_t> valid(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        valid[size_t(i)] = last[i] >= first[i] && last[i] - first[i] + 1 < flr::kThicknessBins - 1;
    const int32_t r = std::max(reach, 0);
    smoothEdge(first, valid, r, true, top);
    smoothEdge(last, valid, r, false, bottom);
}
