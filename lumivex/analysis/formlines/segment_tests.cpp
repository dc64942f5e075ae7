// Tests of one segment: its thickness statistics, whether its thickness is
// even, and whether it runs between lines already labelled.
#include <algorithm>
#include <array>

#include "analysis/formlines/segments.h"

namespace {

constexpr int kBins = flr::kThicknessBins;

// Thicknesses past the last bin are counted in it, so the statistics below never exceed kBins - 1.
int binOf(int32_t thickness) { return std::clamp<int32_t>(thickness, 0, kBins - 1); }

} // namespace

// Derives low, high and mean thickness from a histogram: low averages the thinnest quarter, high
// the thickest, each widened to whole bins. ip_RunRows holds the run starts of all positions, then
// their inclusive ends. If no position is left in range, all three values are 0.
int32_t FLRSegmentThicknessStatistics(const FLRCandidateLines *lines, FLRLineSegment *segment)
{
    // Positions at both ends are left out of the measurement: two each from length 9, one each for
    // 5 to 8, none below that.
    const int32_t trim = segment->iLength > 8 ? 2 : (segment->iLength >= 5 ? 1 : 0);
    const int64_t from = int64_t{segment->iStart} - lines->iFirstPosition + trim;
    const int64_t to = int64_t{segment->iEnd} - lines->iFirstPosition - trim;
    std::array<int32_t, kBins> histogram{};
    int32_t n = 0;
    for (int64_t i = std::max<int64_t>(from, 0); i <= to && i < lines->iNumOfPositions; ++i) {
        const int32_t g = lines->ip_RunRows[lines->iNumOfPositions + i] - lines->ip_RunRows[i] + 1;
        ++histogram[size_t(binOf(g))];
        ++n;
    }
    segment->iThicknessLow = segment->iThicknessHigh = segment->iThicknessMean = 0;
    if (n == 0)
        return 0;
    // A quarter of n, rounded. With thickness 2 four times, 3 four times and 7 twice, n is 10 and
    // q is 3: low is 8 / 4 = 2, high takes bins 3 and up for 26 / 6, rounded to 4, and the mean is
    // 34 / 10, rounded to 3.
    const int32_t q = (n + 2) / 4;
    int64_t count = 0;
    int64_t weighted = 0;
    int closing = 0;
    for (int b = 0; b < kBins; ++b) {
        count += histogram[size_t(b)];
        weighted += int64_t{histogram[size_t(b)]} * b;
        // q is always below n, so this is reached with count at least 1 and the division below is
        // defined.
        if (count > q) {
            closing = b;
            break;
        }
    }
    segment->iThicknessLow = static_cast<int32_t>(weighted / count);
    int opening = closing;
    for (int b = closing; b < kBins; ++b) {
        int64_t upTo = 0;
        for (int k = 0; k <= b; ++k)
            upTo += histogram[size_t(k)];
        // With n = 1, q is 0 and this never holds; opening then stays at the closing bin, which
        // holds the only value.
        if (upTo > n - q) {
            opening = b;
            break;
        }
    }
    int64_t topCount = 0;
    int64_t topWeighted = 0;
    int64_t totalWeighted = 0;
    for (int b = 0; b < kBins; ++b) {
        totalWeighted += int64_t{histogram[size_t(b)]} * b;
        if (b >= opening) {
            topCount += histogram[size_t(b)];
            topWeighted += int64_t{histogram[size_t(b)]} * b;
        }
    }
    if (topCount > 0)
        segment->iThicknessHigh = static_cast<int32_t>((topWeighted + topCount / 2) / topCount);
    segment->iThicknessMean = static_cast<int32_t>((totalWeighted + n / 2) / n);
    return 0;
}

// Returns 1 when enough positions have a thickness within 4 of the most frequent one. How many are
// enough depends on how often neighbouring positions agree exactly. An empty range gives 0.
int32_t FLRIsRegularThickness(int32_t /*resolution*/, int32_t angle, const int32_t *starts, const int32_t *ends,
                              int32_t count)
{
    if (count <= 0)
        return 0;
    std::array<int32_t, kBins> histogram{};
    int32_t maximum = 0;
    int32_t equalToPrevious = 0;
    int32_t previous = -1;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t g = std::min(binOf(ends[i] - starts[i] + 1), kBins - 1);
        ++histogram[size_t(g)];
        maximum = std::max(maximum, g);
        if (i > 0 && g == previous)
            ++equalToPrevious;
        previous = g;
    }
    // True for angles less than 10000 away from 0, 90000 or 180000; exactly 10000 or 80000 is
    // already outside.
    const bool nearAxis = angle < 10000 || angle > 170000 || (angle >= 80001 && angle <= 99999);
    const int64_t e = equalToPrevious;
    // Of 20 positions, 10 must equal their predecessor near an axis, 5 elsewhere. If they do, 16
    // near the reference suffice below; otherwise 18 are needed.
    const bool demandMet = nearAxis ? 2 * e >= count : 4 * e >= count;
    // Reference thickness: the most frequent one (the thinnest of equals).
    int reference = 0;
    for (int b = 0; b <= std::min(maximum, kBins - 1); ++b)
        if (histogram[size_t(b)] > histogram[size_t(reference)])
            reference = b;
    int64_t near = 0;
    for (int b = std::max(0, reference - 4); b <= std::min(kBins - 1, reference + 4); ++b)
        near += histogram[size_t(b)];
    if (demandMet)
        return 5 * near >= 4 * int64_t{count} ? 1 : 0;
    return 10 * near >= 9 * int64_t{count} ? 1 : 0;
}

namespace {

// The work image seen along a segment's direction.
struct SegmentView {
    const QYImage *image;
    bool horizontal;
    int32_t positionLimit() const { return horizontal ? image->iWidth : image->iHeight; }
    int32_t runLimit() const { return horizontal ? image->iHeight : image->iWidth; }
    // Coordinates outside the image count as unmarked, so callers may probe one step past a
    // border. One matching bit of mask is enough.
    bool marked(int64_t position, int64_t run, int32_t mask) const
    {
        if (position < 0 || run < 0 || position >= positionLimit() || run >= runLimit())
            return false;
        const int64_t x = horizontal ? position : run;
        const int64_t y = horizontal ? run : position;
        return (image->cpData[y * image->iBytesPerLine + x] & mask) != 0;
    }
};

// Contact at one end: the pixels beyond the end position, then just above
// and just below the runs of the positions next to it.
bool endTouches(const SegmentView &view, int64_t beyond, int32_t endIndex, int32_t direction, int32_t reach,
                int64_t first, const int32_t *starts, const int32_t *ends, int32_t count, int32_t mask)
{
    if (beyond >= 0 && beyond < view.positionLimit())
        for (int64_t run = starts[endIndex]; run <= ends[endIndex]; ++run)
            if (view.marked(beyond, run, mask))
                return true;
    // A short segment has fewer positions than reach; the limit keeps the index inside starts and
    // ends.
    const int32_t span = std::min(reach, count);
    for (int pass = 0; pass < 2; ++pass)
        for (int32_t k = 0; k < span; ++k) {
            // Walks inward from the tested end: upwards from index 0, or downwards from count - 1.
            const int32_t i = direction > 0 ? k : count - 1 - k;
            const int64_t run = pass == 0 ? int64_t{starts[i]} - 1 : int64_t{ends[i]} + 1;
            if (view.marked(first + i, run, mask))
                return true;
        }
    return false;
}

} // namespace

// Returns 1 only if both ends touch marked pixels. Positions are image coordinates, and starts[0]
// and ends[0] belong to first. For 10 to 30 with a reach of 4, one end probes position 9 and the
// borders of 10 to 13, the other 31 and 30 down to 27.
int32_t FLRTouchesMarkedLines(const QYImage *image, int32_t /*unused1*/, const FLRParameters *params, int32_t first,
                              int32_t last, const int32_t *starts, const int32_t *ends, int32_t /*unused2*/,
                              int32_t mask, int32_t direction)
{
    const int32_t count = last - first + 1;
    // A segment shorter along the line than the main thickness never qualifies. The second test
    // still matters when that thickness is 0, as the arrays are indexed at 0 and count - 1.
    if (count < params->iMainThicknessHigh || count <= 0)
        return 0;
    const SegmentView view{image, direction == flr::kHorizontal};
    const int32_t reach = params->iMainThicknessHigh;
    if (!endTouches(view, int64_t{first} - 1, 0, 1, reach, first, starts, ends, count, mask))
        return 0;
    return endTouches(view, int64_t{last} + 1, count - 1, -1, reach, first, starts, ends, count, mask) ? 1 : 0;
}
