// The thickness ranges of a band from its histogram (the line's own
// thickness and, where the valley between allows, a competing stroke
// width) and the class of every position against them.
#include <algorithm>

#include "analysis/formlines/thickness.h"

namespace {

// Turns a band's thickness histogram into a main range and, where the counts dip between two
// peaks, a second one, then gives each position a class bit from its own thickness. The histogram
// step slides a two-bin window to find the two strongest peaks, locates the valley between them
// and grows each peak outward within a limited reach. The ranges are left in the parameters, where
// the classification reads them, so the histogram step has to run first for the band. A value of
// -1 means no window or no range.
struct Window {
    int bin = -1; // left bin; -1 = none
    int sum = 0;
};

struct Histogram {
    const int16_t *s;
    int limit;
    // Reads bin b + 1 too, so b may go no higher than limit - 1.
    int sum(int b) const { return s[b] + s[b + 1]; }
};

// Best and second window of two adjacent bins over 1..limit.
void findPeaks(const Histogram &h, Window *best, Window *second)
{
    *best = {1, h.sum(1)};
    *second = {};
    for (int b = 2; b <= h.limit - 1; ++b) {
        const int sum = h.sum(b);
        if (sum > best->sum) {
            // An old best that shares a bin with the new one is the same peak and is not kept as
            // second. On equal sums the window further left stays.
            if (b >= best->bin + 2)
                *second = *best;
            *best = {b, sum};
        } else if (b >= best->bin + 2 && sum > second->sum) {
            *second = {b, sum};
        }
    }
}

struct Valley {
    int minimum;
    int firstFromMain; // first bin holding the minimum, seen from the main peak
    int lastFromMain;  // last such bin
};

Valley valleyBetween(const Histogram &h, const Window &main, const Window &second)
{
    const bool secondRight = second.bin > main.bin;
    // From the right bin of the left window to the left bin of the right one.
    const int from = (secondRight ? main.bin : second.bin) + 1;
    const int to = secondRight ? second.bin : main.bin;
    // The two windows share no bin, so from is never past to and this first read is in range.
    Valley v{h.s[from], -1, -1};
    for (int b = from; b <= to; ++b)
        v.minimum = std::min<int>(v.minimum, h.s[b]);
    // Walks away from the main peak on whichever side the second lies. With only bins 2 and 9
    // filled, the windows start at 1 and 8, the minimum is 0, and its first and last bins are 3
    // and 8.
    for (int k = 0; k <= to - from; ++k) {
        const int b = secondRight ? from + k : to - k;
        if (h.s[b] != v.minimum)
            continue;
        if (v.firstFromMain < 0)
            v.firstFromMain = b;
        v.lastFromMain = b;
    }
    return v;
}

// A range grown from its window over non-empty bins, within lo..hi.
bool growRange(const Histogram &h, int left, int lo, int hi, int *low, int *high)
{
    // An empty bin of the window is left out. If both are empty, a ends up above b and the
    // function fails, leaving the caller's -1 values in place.
    int a = h.s[left] > 0 ? left : left + 1;
    int b = h.s[left + 1] > 0 ? left + 1 : left;
    a = std::max(a, lo);
    b = std::min(b, hi);
    if (a > b || h.s[a] == 0 || h.s[b] == 0)
        return false;
    while (a - 1 >= lo && h.s[a - 1] > 0)
        --a;
    while (b + 1 <= hi && h.s[b + 1] > 0)
        ++b;
    *low = a;
    *high = b;
    return true;
}

// Reach of a range from its window: the side where the window leans gets more.
void reachOf(const Histogram &h, int left, int *lo, int *hi)
{
    // Either way the reach is three bins below the fuller bin and two above it; on equal counts
    // the left bin is taken as the fuller.
    if (h.s[left] < h.s[left + 1]) {
        *lo = left - 2;
        *hi = left + 3;
    } else {
        *lo = left - 3;
        *hi = left + 2;
    }
    *lo = std::max(*lo, 1);
    *hi = std::min(*hi, h.limit);
}

} // namespace

int32_t FLRAnalyseThicknessHistogram(unsigned resolution, FLRCandidateLines *lines, FLRParameters *params)
{
    params->iMainThicknessHigh = params->iMainThicknessLow = -1;
    params->iSecondThicknessHigh = params->iSecondThicknessLow = -1;
    // The quotient is rounded up: 300 gives 24. The 64-bit product cannot overflow, and the cap of
    // 79 keeps every read within the histogram.
    const int limit = static_cast<int>(std::min<uint64_t>(79, (uint64_t{resolution} * 20 + 253) / 254));
    if (limit < 4)
        return -10;
    const Histogram h{lines->sa_ThicknessHistogram, limit};
    Window best;
    Window second;
    findPeaks(h, &best, &second);
    Valley valley{};
    if (second.bin >= 0) {
        valley = valleyBetween(h, best, second);
        // A valley as high as both bins of the second window separates nothing, so that window is
        // only the slope of the main peak.
        if (valley.minimum >= h.s[second.bin] && valley.minimum >= h.s[second.bin + 1])
            second = {};
    }

    int lo = 0;
    int hi = 0;
    reachOf(h, best.bin, &lo, &hi);
    // The main range may take in the valley up to its far end, while the second must start beyond
    // the valley's near end. Empty valley bins still stop the growth of either.
    if (second.bin > best.bin)
        hi = std::min(hi, valley.lastFromMain);
    else if (second.bin >= 0)
        lo = std::max(lo, valley.lastFromMain);
    int mainLow = -1;
    int mainHigh = -1;
    if (growRange(h, best.bin, lo, hi, &mainLow, &mainHigh)) {
        params->iMainThicknessLow = mainLow;
        params->iMainThicknessHigh = mainHigh;
    }

    if (second.bin >= 0) {
        reachOf(h, second.bin, &lo, &hi);
        if (second.bin > best.bin)
            lo = std::max(lo, valley.firstFromMain + 1);
        else
            hi = std::min(hi, valley.firstFromMain - 1);
        int low = -1;
        int high = -1;
        if (growRange(h, second.bin, lo, hi, &low, &high)) {
            params->iSecondThicknessLow = low;
            params->iSecondThicknessHigh = high;
        }
    }

    bool merged = false;
    // Ranges that touch are one thickness. Counts of 40, 5 and 20 in bins 2 to 4 give a main range
    // of 2 to 3 and a second of 4 to 4, joined here as 2 to 4.
    if (params->iSecondThicknessLow != -1 && params->iMainThicknessHigh != -1 &&
        params->iSecondThicknessLow == params->iMainThicknessHigh + 1 && h.s[params->iMainThicknessHigh] != 0) {
        params->iMainThicknessHigh = params->iSecondThicknessHigh;
        params->iSecondThicknessLow = params->iSecondThicknessHigh = -1;
        merged = true;
    }

    params->iAllMainThicknessLow = std::min(params->iAllMainThicknessLow, params->iMainThicknessLow);
    params->iAllMainThicknessHigh = std::max(params->iAllMainThicknessHigh, params->iMainThicknessHigh);
    if (merged) {
        params->iAllSecondThicknessLow = params->iAllSecondThicknessHigh = -1;
    } else {
        params->iAllSecondThicknessLow = std::min(params->iAllSecondThicknessLow, params->iSecondThicknessLow);
        params->iAllSecondThicknessHigh = std::max(params->iAllSecondThicknessHigh, params->iSecondThicknessHigh);
    }
    return 0;
}

int32_t FLRClassifyPositions(const FLRObject * /*object*/, FLRCandidateLines *lines, const FLRParameters *params,
                             int32_t direction)
{
    if (direction != flr::kHorizontal && direction != flr::kVertical)
        return -4;
    // Without run arrays there is nothing to class, and that counts as success.
    if (!lines->ip_RunRows || !lines->ucp_PositionClass)
        return 0;
    const int32_t n = std::min(lines->iNumOfPositions, lines->iBufPositions);
    const int32_t *first = lines->ip_RunRows;
    // The last rows start after iNumOfPositions entries, even when n is smaller.
    const int32_t *last = lines->ip_RunRows + lines->iNumOfPositions;
    const bool hasMain = params->iMainThicknessLow != -1;
    const bool hasSecond = params->iSecondThicknessLow != -1 && params->iSecondThicknessHigh != -1;
    // Below this a run is thin. With a second range present, the lower of the two ranges sets the
    // mark, and runs between the two ranges get a class of their own.
    const int32_t lowerStart =
        hasSecond ? std::min(params->iSecondThicknessLow, params->iMainThicknessLow) : params->iMainThicknessLow;
    const int32_t higherStart = std::max(params->iSecondThicknessLow, params->iMainThicknessLow);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t g = last[i] - first[i] + 1;
        uint8_t bit;
        if (hasMain && g >= params->iMainThicknessLow && g <= params->iMainThicknessHigh)
            bit = flr::kClassMain;
        else if (hasSecond && g >= params->iSecondThicknessLow && g <= params->iSecondThicknessHigh)
            bit = flr::kClassSecond;
        else if (g <= 0)
            bit = flr::kClassNoInk;
        else if (g < lowerStart)
            bit = flr::kClassThin;
        else if (hasSecond && g < higherStart)
            bit = flr::kClassBetween;
        else if (g > 79)
            bit = flr::kClassOverThick;
        else
            bit = flr::kClassThick;
        // Added to the byte, not assigned, so the broken bit set by the measurement survives.
        lines->ucp_PositionClass[i] |= bit;
    }
    return 0;
}
