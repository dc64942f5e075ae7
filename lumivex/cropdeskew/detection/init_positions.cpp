// First document rectangle from the edge plane: probe columns for their
// first edge, then find the rows where the edge count jumps.
#include "cropdeskew/detection/init_positions.h"
#include "cropdeskew/detection/rounding.h"
#include "cropdeskew/detection/result_codes.h"

#include <algorithm>
#include <new>
#include <vector>

#include "frame/logger.h"

using lv::cdc::kCdcBadValue;
using lv::cdc::kCdcLowMemory;

namespace {

constexpr uint32_t kLogWarn = 0x80000001;
constexpr uint32_t kLogDetail = 0x80000005;

using lv::cdc::rnd;

// One probed column and the row of its topmost edge pixel; columns without an edge leave no Probe.
struct Probe {
    int32_t x, y;
};

} // namespace

// Works from the outside in: probe columns give left and right, their first-edge rows suggest a
// top, and row bands scanned from both ends settle top and bottom. The last steps widen a
// rectangle that is too flat and replace a crossed pair of sides with the full range.
int32_t cdcFindInitPositions(const uint8_t *pEdgeOrigin, int32_t nEdgeStride, int32_t nWidth, int32_t nHeight,
                             int32_t nSampleResolution, lv::cdc::DocPos *pPos)
{
    if (pEdgeOrigin == nullptr || pPos == nullptr || nWidth < 1 || nHeight < 1 || nEdgeStride < nWidth ||
        nSampleResolution < 1)
        return kCdcBadValue;
    const int32_t W = nWidth, H = nHeight, R = nSampleResolution;
    lv::cdc::DocPos &pos = *pPos;
    // Set before the searches, so the returns 102 and low memory leave a usable rectangle, and a
    // side for which no jump is found keeps its default.
    pos = {1, 1, W - 1, H - 1};
    // At 100 dpi these are m = 8, c = 20, b = 10 and j = 50. c and b are kept at 1 or more because
    // c divides and b is a loop step.
    const int32_t m = rnd(0.08 * R), c = std::max(1, rnd(0.2 * R)), b = std::max(1, rnd(0.1 * R)), j = rnd(0.5 * R);
    const auto edge = [&](int32_t x, int32_t y) { return pEdgeOrigin[int64_t(y) * nEdgeStride + x] >= 16; };
    const auto columnEdges = [&](int32_t x) {
        int32_t n = 0;
        // A column outside the plane counts 0 edges, so the trimming below may pass x + m or x - m
        // unchecked.
        if (x >= 0 && x < W)
            for (int32_t y = 0; y < H; ++y)
                n += edge(x, y) ? 1 : 0;
        return n;
    };
    // Edges of a band of rows, at most m counted per column.
    const auto bandScore = [&](int32_t from, int32_t to) { // [from, to)
        // The cap of m per column keeps a few long vertical lines from looking like a horizontal
        // border: a band has to collect its score across many columns.
        int64_t score = 0;
        for (int32_t x = 0; x < W; ++x) {
            int32_t n = 0;
            for (int32_t y = from; y < to && n < m; ++y)
                n += edge(x, y) ? 1 : 0;
            score += n;
        }
        return score;
    };
    std::vector<Probe> probes;
    try {
        // A probe run stores at most one entry per column, so push_back never has to grow the
        // vector outside this try block.
        probes.reserve(size_t(std::max(W, H)) + 2);
    } catch (const std::bad_alloc &) {
        LVLOG(kLogWarn, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(std::max(W, H) + 2) * 8u);
        return kCdcLowMemory;
    }
    const auto probe = [&](int32_t from, int32_t to, int32_t step) {
        probes.clear();
        for (int32_t x = from; x < to; x += step)
            for (int32_t y = 0; y < H; ++y)
                if (edge(x, y)) {
                    probes.push_back({x, y});
                    break;
                }
    };
    // c sets the number of probes, not their spacing: W = 850 and c = 20 give a step of 42 and 21
    // columns.
    int32_t step = std::max(1, W / c);
    probe(0, W, step);
    if (probes.size() < 3) {
        // Too few hits: the span between the outer hits is probed again with a finer step. Hits at
        // 420 and 462 give step 2; a single hit gives an empty span and ends in 102.
        if (!probes.empty()) {
            const int32_t x1 = probes.front().x, x2 = probes.back().x;
            step = std::max(1, (x2 - x1) / c);
            probe(x1, x2, step);
        }
        if (probes.size() < 3) {
            LVLOG(kLogWarn, "Warning!! No edge.\n");
            return 102;
        }
    }
    // Probe columns at the ends that lead into too few edges are noise.
    size_t first = 0, last = probes.size() - 1;
    // The test reads the column m pixels further in. At least one probe survives, which keeps n
    // below from being 0.
    while (last > first && columnEdges(probes[first].x + m) <= 3)
        ++first;
    while (last > first && columnEdges(probes[last].x - m) <= 3)
        --last;
    // The document's side may lie anywhere between the outermost kept probe and its neighbour,
    // hence one step of widening.
    pos.left = std::max(1, probes[first].x - step);
    pos.right = std::min(W - 1, probes[last].x + step);

    // Top candidate from the first edges, unless a band of edges along the
    // very top (a dark border) would mislead it.
    const int32_t n = int32_t(last - first + 1);
    std::vector<int32_t> rows;
    rows.reserve(size_t(n));
    int64_t rowSum = 0;
    for (size_t i = first; i <= last; ++i) {
        rows.push_back(probes[i].y);
        rowSum += probes[i].y;
    }
    int64_t e0 = 0;
    for (int32_t y = 0; y < std::min(H, b); ++y)
        for (int32_t x = 0; x < W; ++x)
            e0 += edge(x, y) ? 1 : 0;
    bool haveCandidate = false;
    int32_t candidate = 0;
    // With the mean first edge above row j and more than j edges in the top band, no candidate is
    // taken and the band scan alone decides.
    if (!(rowSum / n < j && e0 > j)) {
        std::sort(rows.begin(), rows.end());
        // Sorting and skipping a tenth at each end drops outliers: n = 21 gives k = 2, so entries
        // 2 to 18 are considered. The first one below the top band wins.
        const int32_t k = rnd(0.1f * float(n));
        if (n - k > k) {
            int32_t at = k;
            while (at < n - k && rows[size_t(at)] <= b)
                ++at;
            if (at < n - k) {
                haveCandidate = true;
                // The candidate sits j rows above that edge: row 180 gives 130 at 100 dpi. It can
                // be negative until the clamp after the scan.
                candidate = rows[size_t(at)] - j;
                pos.top = candidate;
            }
        }
    }
    int64_t prev = 0;
    for (int32_t a = 0; a < H; a += b) {
        const int64_t score = bandScore(a, std::min(a + b, H));
        // The higher of the two tops wins. With candidate 130, a jump at a = 180 proposes 170 and
        // 130 stays; a jump at a = 120 proposes 110, which replaces it.
        if (score > prev + j) {
            if (!(haveCandidate && a - b >= candidate))
                pos.top = a - b;
            break;
        }
        prev = score;
    }
    pos.top = std::max(pos.top, 1);
    prev = 0;
    // The same search upwards from the last row; a jump at r = 1000 with b = 10 puts the bottom at
    // 1010, one band outside.
    for (int32_t r = H; r > 0; r -= b) {
        const int64_t score = bandScore(std::max(0, r - b), std::min(r + 1, H));
        if (score > prev + j) {
            pos.bottom = r + b;
            break;
        }
        prev = score;
    }
    pos.bottom = std::min(pos.bottom, H - 1);
    const int32_t least = int32_t(4.0f * float(R));
    // A height below 4 inches is grown equally both ways: at 100 dpi, 300 to 500 becomes 200 to
    // 600. The clamps can still leave it shorter.
    if (pos.bottom - pos.top < least) {
        const int32_t d = (least + pos.top - pos.bottom) >> 1;
        pos.top = std::max(1, pos.top - d);
        pos.bottom = std::min(H - 1, pos.bottom + d);
    }
    if (pos.bottom <= pos.top) {
        pos.top = 1;
        pos.bottom = H - 1;
    }
    if (pos.right <= pos.left) {
        pos.left = 1;
        pos.right = W - 1;
    }
    LVLOG(kLogDetail, "Out: top=%d left=%d right=%d bottom=%d\n", pos.top, pos.left, pos.right, pos.bottom);
    return 1;
}
