/*
 * binding_valleys.cpp - a second binding-line finder that no entry point
 * reaches: every sampled column and row gives candidates from its runs of
 * darkening pixels (the longest runs, valleys and ridges, chains of runs),
 * and the line through two candidates of one kind that most candidates
 * agree with wins.
 *
 *   BSCDetectBindingLineByValleys, BSCCompareStrength
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "binding_valleys.h"
#include "primitives/geometry.h"

namespace {

// Looks for the binding line by gathering several candidate points from each of 128 columns and
// 128 rows and letting them vote on a straight line. Each walk is cut into runs of steadily
// changing brightness, and these runs yield candidates of three kinds. Columns and rows are fitted
// separately: a line is drawn through two candidates of one kind, but candidates of all kinds are
// counted for it. The direction with more votes decides whether the result is horizontal or
// vertical.
constexpr int kSamples = 128;
constexpr int kMargin = 8;
constexpr int kMinAgreeing = 27;
constexpr int kMaxPerSample = 7; // 2 longest runs, 3 pairs, 2 chains

struct Segment {
    // dark and other are the positions of the run's darker and lighter ends along the walk; length
    // counts steps, not pixels.
    int32_t dark, other, length;
    bool falling;
};

// Runs of at least 2 steps along one walk of n pixels at base + i * step.
std::vector<Segment> segmentsOf(const uint8_t *base, int64_t step, int32_t n)
{
    std::vector<Segment> out;
    int32_t fallStart = -1, riseStart = -1;
    auto at = [&](int32_t i) { return base[i * step]; };
    const int32_t last = n - 1 - kMargin;
    // Goes one past the last position, where both tests are false, so that a run still open at the
    // margin is closed and recorded.
    for (int32_t i = kMargin; i <= last + 1; ++i) {
        const bool falls = i <= last && at(i) < at(i - 1);
        const bool rises = i <= last && i + 1 < n && at(i) < at(i + 1);
        if (falls && fallStart < 0)
            fallStart = i;
        if (!falls && fallStart >= 0) {
            // The light end is the pixel before the first falling step. Values 90, 80, 70, 60, 60
            // at 10 to 14 close at i = 14 with dark 13, other 10 and length 3. An equal neighbour
            // ends a run.
            if (i - fallStart >= 2)
                out.push_back({i - 1, fallStart - 1, i - fallStart, true});
            fallStart = -1;
        }
        if (rises && riseStart < 0)
            riseStart = i;
        if (!rises && riseStart >= 0) {
            if (i - riseStart >= 2)
                out.push_back({riseStart, i, i - riseStart, false});
            riseStart = -1;
        }
    }
    return out;
}

// The candidates of one walk, at `fixed` across it.
void candidatesOf(const std::vector<Segment> &segs, int32_t fixed, std::vector<BSCCandidate> &out)
{
    const Segment *longest[2] = {nullptr, nullptr};
    for (const Segment &s : segs) {
        // A reference to the slot, so the assignment below updates longest itself. Equal lengths
        // keep the earlier run.
        const Segment *&l = longest[s.falling ? 0 : 1];
        if (l == nullptr || s.length > l->length)
            l = &s;
    }
    for (const Segment *l : longest)
        if (l != nullptr)
            out.push_back({fixed, l->dark, l->length, 1});
    std::vector<BSCCandidate> pairs;
    for (size_t i = 0; i + 1 < segs.size(); ++i) {
        const Segment &a = segs[i], &b = segs[i + 1];
        // A fall followed by a rise whose dark ends lie within 5 pixels is a valley, placed
        // midway: ends 13 and 16 give 14. The other branch does the same for a ridge, using the
        // light ends.
        if (a.falling && !b.falling && std::abs(b.dark - a.dark) <= 5)
            pairs.push_back({fixed, (a.dark + b.dark) / 2, a.length + b.length, 2});
        else if (!a.falling && b.falling && std::abs(b.other - a.other) <= 5)
            pairs.push_back({fixed, (a.other + b.other) / 2, a.length + b.length, 2});
    }
    // Puts the strongest first, and the stable sort keeps walk order among equals, so which three
    // survive is deterministic.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const BSCCandidate &a, const BSCCandidate &b) { return BSCCompareStrength(&a, &b) < 0; });
    for (size_t i = 0; i < pairs.size() && i < 3; ++i)
        out.push_back(pairs[i]);
    for (bool falling : {true, false}) {
        int32_t best = 0, at = -1;
        for (size_t i = 0; i < segs.size();) {
            if (segs[i].falling != falling) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j + 1 < segs.size() && segs[j + 1].falling == falling)
                ++j;
            const int32_t extent = std::abs(segs[j].dark - segs[i].other) + 1;
            if (extent > best) {
                best = extent;
                // Segments are in walk order, so what follows a falling chain is a rise, and its
                // dark end is where brightening starts. Without one, the chain's own last dark end
                // is used.
                at = falling ? (j + 1 < segs.size() ? segs[j + 1].dark : segs[j].dark) : segs[i].dark;
            }
            i = j + 1;
        }
        if (at >= 0)
            out.push_back({fixed, at, best, 3});
    }
}

struct Fit {
    LineEquation line{};
    int32_t count = 0;
};

// Candidates hold (fixed, found) = (x, y) for columns, (y, x) for rows.
Fit fitCandidates(const std::vector<BSCCandidate> &c, bool columns, int32_t w, int32_t h)
{
    Fit best;
    auto xy = [&](const BSCCandidate &k, int64_t &x, int64_t &y) {
        x = columns ? k.x : k.y;
        y = columns ? k.y : k.x;
    };
    for (size_t i = 0; i < c.size(); ++i) {
        for (size_t j = i + 1; j < c.size(); ++j) {
            // Two candidates from the same column or row say nothing about the line's course
            // between samples. Strength is not used here; it only picked the pairs.
            if (c[i].kind != c[j].kind || c[i].x == c[j].x)
                continue;
            int64_t x1, y1, x2, y2;
            xy(c[i], x1, y1);
            xy(c[j], x2, y2);
            LineEquation l{};
            if (LineThroughPoints(int32_t(x1), int32_t(y1), int32_t(x2), int32_t(y2), &l) != 0)
                continue;
            const int64_t a = l.a, b = l.b, cc = l.c;
            if (columns) {
                if (b == 0)
                    continue;
                // The line's rows at the left and right image edges, from a * x + b * y + c = 0.
                // Both must lie inside the image.
                const int64_t left = -cc / b, right = (-(w - 1) * a - cc) / b;
                if (left < 0 || left >= h || right < 0 || right >= h)
                    continue;
            } else {
                if (a == 0)
                    continue;
                const int64_t top = -cc / a, bottom = (-(h - 1) * b - cc) / a;
                if (top < 0 || top >= w || bottom < 0 || bottom >= w)
                    continue;
            }
            // Scaling the 3-pixel tolerance by the normal's length avoids a division per
            // candidate. With a = 300 and b = 400 the limit is 1500, so a value of 1400, or 2.8
            // pixels, agrees.
            const int64_t limit = 3 * int64_t(std::sqrt(double(a) * a + double(b) * b));
            int32_t count = 0;
            for (const BSCCandidate &k : c) {
                int64_t x, y;
                xy(k, x, y);
                // Votes are per candidate, not per sample, so one column or row can add several.
                count += std::llabs(a * x + b * y + cc) < limit ? 1 : 0;
            }
            if (count > best.count) {
                best.count = count;
                best.line = l;
            }
        }
    }
    return best;
}

} // namespace

int32_t BSCCompareStrength(const void *first, const void *second)
{
    const int32_t a = static_cast<const BSCCandidate *>(first)->strength;
    const int32_t b = static_cast<const BSCCandidate *>(second)->strength;
    // Negative when the first is stronger, giving descending order. Comparing instead of
    // subtracting cannot overflow.
    return a < b ? 1 : a > b ? -1 : 0;
}

int32_t BSCDetectBindingLineByValleys(const uint8_t *gray, int32_t w, int32_t h, BSCLine *line)
{
    // Each side must exceed both margins together, or a walk would have no positions to examine.
    if (gray == nullptr || line == nullptr || w <= 2 * kMargin || h <= 2 * kMargin)
        return -1;
    std::vector<BSCCandidate> columns, rows;
    columns.reserve(kSamples * kMaxPerSample);
    rows.reserve(kSamples * kMaxPerSample);
    for (int k = 0; k < kSamples; ++k) {
        // Spreads the samples evenly: for w = 1000, k = 127 gives 127000 >> 7 = 992. The product
        // is 64-bit because k * w can exceed 32 bits. Below 128 pixels some positions repeat.
        const int32_t x = int32_t((int64_t(k) * w) >> 7), y = int32_t((int64_t(k) * h) >> 7);
        candidatesOf(segmentsOf(gray + x, w, h), x, columns);
        candidatesOf(segmentsOf(gray + int64_t(y) * w, 1, w), y, rows);
    }
    const Fit across = fitCandidates(columns, true, w, h), down = fitCandidates(rows, false, w, h);
    // One direction needs at least 28 votes and a strict lead: 28 against 5 passes, 40 against 40
    // does not. On refusal the caller's line is left untouched.
    if ((across.count <= kMinAgreeing && down.count <= kMinAgreeing) || across.count == down.count)
        return -1;
    const bool horizontal = across.count > down.count;
    const LineEquation &l = horizontal ? across.line : down.line;
    *line = BSCLine{l.a, l.b, l.c, uint8_t(horizontal ? 0 : 1)};
    return 0;
}
