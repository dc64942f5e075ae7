/*
 * histogram_peaks.cpp - Gaussian smoothing and peak analysis of histograms.
 */
#include "colour/histogram_peaks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "colour/work_buffer.h"
#include "frame/logger.h"

namespace {

// Counts the levels of labelled pixels into 256-bin histograms, smooths them with a fixed-point
// Gaussian and measures the peaks that remain. The counting functions add to what the histogram
// already holds, and the smoothing runs in place on buffers with writable margins on both sides of
// the bins. Peak analysis first turns a histogram into an ordered list of valleys and peaks, then
// measures each peak between its two valleys, then copies the chosen one to the caller's report.
// The two-dimensional variant projects a band of a joint histogram onto one axis and sends it
// through the same smoothing and analysis. Functions that return a code give 1 for success and a
// negative value for failure.
constexpr int kKernels = 8;
constexpr int kHistogramBins = 256;
// Sizes the partial count tables in bgpCountLabelPlanes, which refuses more planes than this
// because they would index past the tables.
constexpr long kMostCountedPlanes = 6;
// Bins read on each side of the centre for kernels 0 to 8. No entry may exceed 8, the last weight
// held per kernel, and a caller's margin must be at least this wide.
constexpr std::array<int, kKernels + 1> kReach = {0, 1, 2, 5, 6, 8, 8, 8, 8};

using Coefficients = std::array<std::array<int32_t, 9>, kKernels + 1>;

/* Q14 weights 16384 exp(-j^2 / (2 sigma^2)) / (sigma sqrt(2 pi)), sigma = k / 2. */
const Coefficients &gaussianCoefficients()
{
    // Built once, on the first call. Row 0 stays all zero and is not used, since bgpGaussianBlur
    // copies instead of filtering for kernel 0. The weights are not normalised after the cut at
    // the reach: kernel 1 has 13073 and twice 1769, together 16611 rather than 16384, so totals
    // shift slightly.
    static const Coefficients table = [] {
        Coefficients c{};
        for (int k = 1; k <= kKernels; ++k) {
            const double sigma = k / 2.0;
            for (int j = 0; j <= 8; ++j)
                c[k][j] = static_cast<int32_t>(
                    std::lround(16384.0 * std::exp(-(j * j) / (2 * sigma * sigma)) / (sigma * std::sqrt(2 * M_PI))));
        }
        return c;
    }();
    return table;
}

// The function name passed in tells the callers apart in the log, because __LINE__ is taken here.
void wrongParameters(const char *function)
{
    MDBG(1, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", __FILE_NAME__, __LINE__, function);
}

enum class Event {
    Valley,
    Peak
};

// One entry of the list peakEvents builds; position is a bin index. Valleys may follow one
// another, but two peaks never do.
struct Marker {
    Event type;
    long position;
};

} // namespace

// Needs margin writable bins before source and after its bin 255, and clears them even when the
// result goes elsewhere. The filter handles 256 bins whatever binCount says; binCount matters for
// the plain copy and the size of the work copy. Returns 1, -2 for bad parameters or -9 when the
// work copy cannot be allocated.
int bgpGaussianBlur(int32_t *source, int32_t *destination, long binCount, long margin, long kernel, long smoothAll,
                    int32_t floor)
{
    if (source == nullptr || destination == nullptr || kernel > kKernels || binCount < 1) {
        wrongParameters(__func__);
        return -2;
    }
    // No smoothing asked for: the bins are passed on as they are, without touching the margins or
    // looking at smoothAll and floor.
    if (kernel <= 0) {
        if (source != destination)
            std::memmove(destination, source, static_cast<size_t>(binCount) * sizeof(int32_t));
        return 1;
    }
    const int reach = kReach[kernel];
    // The filter reads s[i - reach] and s[i + reach] at bins 0 and 255, so a narrower margin would
    // take it outside the buffer.
    if (margin < reach) {
        wrongParameters(__func__);
        return -2;
    }
    // Bins beyond either end must count as zero; leftovers there would leak into the first and
    // last levels.
    std::fill_n(source - margin, margin, 0);
    std::fill_n(source + kHistogramBins, margin, 0);
    // In place the bins are read from a copy; it always holds 256 bins and
    // both margins, whatever the bin count.
    const long span = std::max<long>(binCount, kHistogramBins) + 2 * margin;
    lvcolour::WorkBuffer copy;
    const int32_t *s = source;
    // Filtering in place without a copy would feed already smoothed bins back in through s[i - j].
    if (source == destination) {
        copy = lvcolour::WorkBuffer(static_cast<uint64_t>(span), sizeof(int32_t));
        if (!copy) {
            MDBG(1, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n", __FILE_NAME__, __LINE__,
                 __func__, static_cast<unsigned>(span * sizeof(int32_t)));
            // The bins themselves are still unchanged here; the margins have been cleared.
            return -9;
        }
        std::memcpy(copy.as<int32_t>(), source - margin, static_cast<size_t>(kHistogramBins + 2 * margin) * 4);
        // Skips the copied left margin so that s is indexed like source, negative offsets
        // included.
        s = copy.as<int32_t>() + margin;
    }
    const auto &c = gaussianCoefficients()[kernel];
    for (int i = 0; i < kHistogramBins; ++i) {
        // Bins at or below the floor keep their value, so with floor 0 empty gaps stay empty. They
        // still contribute to neighbours that are smoothed.
        if (smoothAll == 0 && s[i] <= floor) {
            destination[i] = s[i];
            continue;
        }
        int64_t sum = static_cast<int64_t>(c[0]) * s[i];
        for (int j = 1; j <= reach; ++j)
            sum += static_cast<int64_t>(c[j]) * (s[i + j] + s[i - j]);
        // Adding 8192, half of 1 << 14, rounds to nearest. With kernel 1 a lone count of 100
        // becomes 80 in its own bin and 11 in each neighbour.
        destination[i] = static_cast<int32_t>((sum + 8192) >> 14);
    }
    return 1;
}

namespace {

/* The valleys and peaks of a histogram in order, every peak between two
 * valleys: a peak reaches the peak height a, valleys and feet lie at the
 * base level b. */
std::vector<Marker> peakEvents(const int32_t *h, long n, int32_t a, int32_t b)
{
    // Slopes: L[k] = h[k] - h[k-1], R[k] = h[k+1] - h[k]; past the last bin
    // the last slope repeats.
    std::vector<int64_t> left(static_cast<size_t>(n) + 2, 0), right(static_cast<size_t>(n) + 2, 0);
    // A single bin has no slope; 0 keeps h[n - 2] from being read.
    const int64_t lastSlope = n >= 2 ? int64_t{h[n - 1]} - h[n - 2] : 0;
    for (long k = 1; k < n; ++k)
        left[k] = int64_t{h[k]} - h[k - 1];
    // Runs to n, one past the last bin, because the plateau tests below read right[k + 1] at k = n
    // - 1.
    for (long k = 0; k <= n; ++k)
        right[k] = k + 1 < n ? int64_t{h[k + 1]} - h[k] : lastSlope;
    const auto firstAtLeast = [&](long from, long to, int32_t level, long otherwise) {
        for (long j = from; j <= to; ++j)
            if (h[j] >= level)
                return j;
        return otherwise;
    };
    std::vector<Marker> events;
    // A peak at pos found at bin k: after a peak without a local minimum in
    // between, the two merge at the midpoint of the earlier peak and k.
    const auto addPeak = [&](long k, long pos, long firstCandidate) {
        // The first peak needs a valley before it: the first bin at the base level or above, or
        // bin 0 when there is none.
        if (events.empty()) {
            events.push_back({Event::Valley, firstAtLeast(0, firstCandidate, b, 0)});
        } else if (events.back().type == Event::Peak) {
            // The main loop skips bins below the base level, so a deep gap leaves no valley
            // behind. It is looked for here as the first bin that stops falling and then rises:
            // with empty bins 60 to 80 between two peaks that is 80.
            const long q = events.back().position;
            long j = q + 1;
            while (j <= k - 1 && !(left[j] <= 0 && right[j] > 0))
                ++j;
            if (j > k - 1) {
                // For an earlier peak at 100 and k = 105 the merged peak sits at 102, and no new
                // event is added.
                events.back().position = (q + k) >> 1;
                return;
            }
            events.push_back({Event::Valley, j});
        }
        events.push_back({Event::Peak, pos});
    };
    for (long k = 1; k < n; ++k) {
        // Bins below the base level and the inside of flat stretches can be neither peak nor
        // valley.
        if (h[k] < b || (left[k] == 0 && right[k] == 0))
            continue;
        // A two-bin plateau followed by a fall qualifies at both bins. For 5, 9, 9, 4 at bins 10
        // to 13, bin 11 records a peak at 12, and bin 12 then merges with it at (12 + 12) >> 1 =
        // 12, so one peak remains.
        const bool peak = h[k] >= a && left[k] >= 0 && (right[k] < 0 || (right[k] == 0 && right[k + 1] < 0));
        const bool valley = left[k] <= 0 && (right[k] > 0 || (right[k] == 0 && right[k + 1] > 0));
        if (valley) {
            // Added even after another valley; a peak is later measured from the valley directly
            // before it.
            events.push_back({Event::Valley, k});
        } else if (peak) {
            // A fall no steeper than the rise moves the position one bin right: 10, 50, 40 at bins
            // 99 to 101 gives 101. The last bin is excluded so the position stays inside the
            // histogram.
            const long pos = (k < n - 1 && std::llabs(right[k]) <= std::llabs(left[k])) ? k + 1 : k;
            addPeak(k, pos, k - 1);
        }
    }
    // A histogram still rising at its end has a peak at its last bin.
    if (n >= 3 && h[n - 1] >= a && h[n - 2] - h[n - 3] >= 1 && h[n - 1] - h[n - 2] >= 1) {
        // The main loop cannot find this peak, as the repeated last slope is positive at bin n -
        // 1. After a valley at v, the left foot is moved on to the first later bin at the base
        // level.
        if (!events.empty() && events.back().type == Event::Valley) {
            const long v = events.back().position;
            events.push_back({Event::Valley, firstAtLeast(v + 1, n - 2, b, v + 1)});
            events.push_back({Event::Peak, n - 1});
        } else {
            addPeak(n - 1, n - 1, n - 2);
        }
    }
    // Closes the last peak with a valley at the first bin below the base level, or at the last
    // bin. surveyPeaks relies on this when it reads events[e + 1] without a check.
    if (!events.empty() && events.back().type == Event::Peak) {
        const long q = events.back().position;
        long j = q + 1;
        while (j <= n - 1 && h[j] >= b)
            ++j;
        events.push_back({Event::Valley, std::min(j, n - 1)});
    }
    return events;
}

/* One peak measured: its area (with its feet), position, spans to the
 * feet, the sum of its valleys and its links to its neighbours. */
struct PeakChoice {
    // Holds the level c before any peak is taken when used for best and second, so it is a real
    // area only once a peak has replaced it.
    int64_t area;
    long position = 0, leftSpan = 0, rightSpan = 0, valleySum = 0, links = 0;
};

/* The peaks of the events measured: the largest two, the targeted one,
 * and how many are significant and linked. */
struct PeakSurvey {
    std::vector<size_t> peaks; // indices of the peak events
    PeakChoice best, second, target;
    bool targetFound;
    int32_t significant, linked;
};

// Walks the peaks from left to right and measures each between the valleys next to it in the list.
// Level a marks a high valley, b the base, c the least area of a significant peak, and d the
// percentage from which a valley links its two peaks.
PeakSurvey surveyPeaks(const int32_t *h, long n, const std::vector<Marker> &events, const BGPPeakLevels &levels,
                       long targeted, long t)
{
    const int32_t a = levels.a, b = levels.b, c = levels.c, d = levels.d;
    const auto at = [&](long i) -> int64_t { return i >= 0 && i < n ? h[i] : 0; };
    // best and second start at area c with position 0, so a smaller peak cannot enter either.
    // target starts at 0 and has no such threshold.
    PeakSurvey out{{}, {c}, {c}, {0}, false, 0, 0};
    std::vector<size_t> &peaks = out.peaks;
    for (size_t e = 0; e < events.size(); ++e)
        if (events[e].type == Event::Peak)
            peaks.push_back(e);
    PeakChoice &best = out.best, &second = out.second, &target = out.target;
    bool &targetFound = out.targetFound;
    int32_t &significant = out.significant, &linked = out.linked;
    int previousLinked = 0;
    for (size_t i = 0; i < peaks.size(); ++i) {
        const size_t e = peaks[i];
        const long vL = events[e - 1].position, vR = events[e + 1].position;
        const long p = events[e].position;
        const int64_t hp = at(p), h1 = at(vL), h2 = at(vR);
        long wl = p - vL, wr = vR - p;
        // Shortens the spans to the unbroken run of bins at or above b beside the peak. If bins 97
        // to 99 reach b and 96 does not, a peak at 100 gets a left span of 3. The area below still
        // covers everything from vL to vR.
        if (levels.spansEndAtGaps) {
            // The bins below the base level that the valley search passes
            // over end the peak's own cluster.
            long l = 0, r = 0;
            while (l < wl && at(p - l - 1) >= b)
                ++l;
            while (r < wr && at(p + r + 1) >= b)
                ++r;
            wl = l;
            wr = r;
        }
        int64_t xl = 0, xr = 0, footL = 0, footR = 0;
        const int64_t dl = std::llabs(hp - h1), dr = std::llabs(hp - h2);
        // Estimates the flank hidden below the valley by extending the line from peak to valley
        // down to zero. With hp = 100, h1 = 20 and wl = 8, xl is 20 * 8 / 80 = 2 and footL is 40
        // >> 2 = 10. The test also rules out a division by zero.
        if (dl >= b && dl >= 1) {
            xl = std::max<int64_t>(0, h1 * wl / dl);
            // The extension may go at most halfway from the valley to the neighbouring peak; the
            // right side follows the same rule.
            if (i > 0)
                xl = std::min<int64_t>(xl, (vL - events[peaks[i - 1]].position) >> 1);
            footL = (xl * h1) >> 2;
        }
        if (dr >= b && dr >= 1) {
            xr = std::max<int64_t>(0, h2 * wr / dr);
            if (i + 1 < peaks.size())
                xr = std::min<int64_t>(xr, (events[peaks[i + 1]].position - vR) >> 1);
            footR = (h2 * xr) >> 2;
        }
        int64_t area = hp + footL + footR;
        // Both valley bins are included, so a valley shared by two peaks counts in both areas. Bin
        // p is left out because hp is already in the sum.
        for (long j = vL; j <= vR; ++j)
            if (j != p)
                area += at(j);
        // The right valley as a percentage of the peak: 40 under a peak of 200 gives 20, which
        // links the pair when d is 15. The last peak has nothing to its right and is never linked
        // there.
        const int64_t ratio = hp == 0 ? 9999 : 100 * h2 / hp;
        const int isLinked = (i + 1 < peaks.size() && (h2 >= a || ratio >= d)) ? 1 : 0;
        linked += isLinked;
        // links adds the link on the right to the one carried over from the left, giving 0, 1 or
        // 2.
        const PeakChoice here{area,
                              std::clamp<long>(p, 0, n - 1),
                              static_cast<long>(wl + xl),
                              static_cast<long>(wr + xr),
                              static_cast<long>(h1 + h2),
                              isLinked + previousLinked};
        previousLinked = isLinked;
        if (area >= c)
            ++significant;
        // Of equal areas the later peak becomes best and the earlier one moves to second.
        if (area >= best.area) {
            second = best;
            best = here;
        } else if (area >= second.area) {
            second = here;
        }
        // Both ends are inclusive. A target on a valley shared by two peaks ends up with the
        // right-hand one, which overwrites the first match.
        if (targeted != 0 && vL <= t && t <= vR) {
            target = here;
            targetFound = true;
        }
    }
    return out;
}

} // namespace

// With targeted set, reports the peak whose valleys enclose t, whatever its area; otherwise the
// largest peak of at least area c. Returns 1 also when there is no peak at all, and then writes
// nothing but first and last, so callers must preset the other outputs.
int bgpGetCOIInfo(const int32_t *h, long n, const BGPPeakLevels &levels, long targeted, long t, long firstLast,
                  const BGPPeakReport &report)
{
    const int32_t a = levels.a, b = levels.b;
    int32_t *first = report.first, *last = report.last, *found = report.found, *peakCount = report.peakCount;
    int32_t *linkedCount = report.linkedCount, *position = report.position;
    int32_t *leftSpan = report.leftSpan, *rightSpan = report.rightSpan;
    const BGPPeakExtras &extras = report.extras;
    MDBG(6, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, __func__);
    // Gives first and last the same values as a histogram without peaks, -1 and n, so a caller
    // reading them after a failure sees an empty range.
    const auto fail = [&](int code) {
        if (firstLast != 0 && first != nullptr && last != nullptr) {
            *first = -1;
            *last = static_cast<int32_t>(n);
        }
        MDBG(6, "", "", "[%s:%d] %s MSGOut: %d\n", __FILE_NAME__, __LINE__, __func__, code);
        return code;
    };
    if (h == nullptr || found == nullptr || peakCount == nullptr || linkedCount == nullptr || position == nullptr ||
        leftSpan == nullptr || rightSpan == nullptr || n < 1 ||
        (firstLast != 0 && (first == nullptr || last == nullptr))) {
        wrongParameters(__func__);
        return fail(-2);
    }
    const std::vector<Marker> events = peakEvents(h, n, a, b);
    const PeakSurvey survey = surveyPeaks(h, n, events, levels, targeted, t);
    const std::vector<size_t> &peaks = survey.peaks;
    const PeakChoice &best = survey.best, &second = survey.second, &target = survey.target;
    const bool targetFound = survey.targetFound;
    const int32_t significant = survey.significant, linked = survey.linked;
    if (!peaks.empty()) {
        const PeakChoice &chosen = targeted != 0 ? target : best;
        // When nothing qualifies, the position, spans and optional values are written as 0; found
        // tells this apart from a real peak at bin 0.
        const bool any = targeted != 0 ? targetFound : significant >= 1;
        *found = any ? 1 : 0;
        *peakCount = static_cast<int32_t>(peaks.size());
        *linkedCount = linked;
        *position = any ? static_cast<int32_t>(chosen.position) : 0;
        *leftSpan = any ? static_cast<int32_t>(chosen.leftSpan) : 0;
        *rightSpan = any ? static_cast<int32_t>(chosen.rightSpan) : 0;
        if (extras.valleySum != nullptr)
            *extras.valleySum = any ? static_cast<int32_t>(chosen.valleySum) : 0;
        if (extras.links != nullptr)
            *extras.links = any ? static_cast<int32_t>(chosen.links) : 0;
        if (targeted == 0 && extras.secondFlag != nullptr && extras.secondPosition != nullptr &&
            extras.secondRatio != nullptr) {
            // The ratio is the second area as a percentage of the best, 25 for 1000 against 4000.
            // With fewer than two significant peaks the flag alone is written, and position and
            // ratio keep their old values.
            if (significant >= 2) {
                *extras.secondFlag = 1;
                *extras.secondPosition = static_cast<int32_t>(second.position);
                *extras.secondRatio = static_cast<int32_t>(best.area == 0 ? 9999 : 100 * second.area / best.area);
            } else {
                *extras.secondFlag = 0;
            }
        }
    }
    // Taken over all peaks found, including those too small to be significant.
    if (firstLast != 0) {
        *first = peaks.empty() ? -1 : static_cast<int32_t>(events[peaks.front()].position);
        *last = peaks.empty() ? static_cast<int32_t>(n) : static_cast<int32_t>(events[peaks.back()].position);
    }
    MDBG(6, "", "", "[%s:%d] %s MSGOut: %d\n", __FILE_NAME__, __LINE__, __func__, 1);
    return 1;
}

// Adds the pixels carrying the label to the histogram without clearing it, so several regions can
// be gathered by repeated calls.
int bgpGetHistogram(const uint8_t *plane, const uint8_t *labels, int32_t *histogram, uint8_t label, long width,
                    long height, long planeBytesPerLine, long labelBytesPerLine)
{
    MDBG(7, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, __func__);
    if (plane == nullptr || labels == nullptr || histogram == nullptr || width < 1 || height < 1 ||
        planeBytesPerLine < 1 || labelBytesPerLine < 1) {
        wrongParameters(__func__);
        return -2;
    }
    // Four partial counts without a branch: neighbouring pixels of one
    // level would otherwise wait on each other's increment, and the label
    // test is as good as random on a mixed page.
    uint32_t parts[4][kHistogramBins] = {};
    for (long j = 0; j < height; ++j) {
        const uint8_t *p = plane + static_cast<int64_t>(j) * planeBytesPerLine;
        const uint8_t *l = labels + static_cast<int64_t>(j) * labelBytesPerLine;
        long i = 0;
        for (; i + 4 <= width; i += 4)
            for (int k = 0; k < 4; ++k)
                parts[k][p[i + k]] += l[i + k] == label;
        // The up to three pixels left over at the end of a row go into the first partial count.
        for (; i < width; ++i)
            parts[0][p[i]] += l[i] == label;
    }
    for (int v = 0; v < kHistogramBins; ++v)
        histogram[v] += static_cast<int32_t>(parts[0][v] + parts[1][v] + parts[2][v] + parts[3][v]);
    MDBG(7, "", "", "[%s:%d] %s MSGOut: %d\n", __FILE_NAME__, __LINE__, __func__, 1);
    return 1;
}

// Counts several planes in one pass over the labels. The planes must share one row length, and
// counts is added to, not overwritten.
int bgpCountLabelPlanes(const uint8_t *const *planes, long planeCount, const uint8_t *labels, uint8_t label,
                        uint32_t (*counts)[256], long width, long height, long planeBytesPerLine,
                        long labelBytesPerLine)
{
    if (planes == nullptr || planeCount < 1 || planeCount > kMostCountedPlanes || labels == nullptr ||
        counts == nullptr || width < 1 || height < 1 || planeBytesPerLine < 1 || labelBytesPerLine < 1) {
        wrongParameters(__func__);
        return -2;
    }
    // Checked before any counting, so a refused call leaves counts untouched.
    for (long k = 0; k < planeCount; ++k)
        if (planes[k] == nullptr) {
            wrongParameters(__func__);
            return -2;
        }
    // Two partial counts by column parity: runs of one value (the paper)
    // would otherwise wait on the previous increment of the same bin.
    uint32_t parts[2][kMostCountedPlanes][kHistogramBins] = {};
    constexpr long kBlock = 32;
    for (long j = 0; j < height; ++j) {
        const uint8_t *l = labels + static_cast<int64_t>(j) * labelBytesPerLine;
        const int64_t row = static_cast<int64_t>(j) * planeBytesPerLine;
        for (long start = 0; start < width; start += kBlock) {
            const long end = std::min(start + kBlock, width);
            // Tests a block of 32 labels without branching, so stretches that do not carry the
            // label are skipped before any plane is read.
            uint8_t any = 0;
            for (long i = start; i < end; ++i)
                any |= static_cast<uint8_t>(l[i] == label);
            if (any == 0)
                continue;
            for (long i = start; i < end; ++i) {
                if (l[i] != label)
                    continue;
                uint32_t(*part)[kHistogramBins] = parts[i & 1];
                for (long k = 0; k < planeCount; ++k)
                    ++part[k][planes[k][row + i]];
            }
        }
    }
    for (long k = 0; k < planeCount; ++k)
        for (int v = 0; v < kHistogramBins; ++v)
            counts[k][v] += parts[0][k][v] + parts[1][k][v];
    return 1;
}

// Smooths counts gathered elsewhere. The histogram needs BGP_HISTOGRAM_MARGIN bins on both sides.
// With clear at 0 the new counts are added to the old content and the sum is smoothed, so content
// smoothed earlier is smoothed again.
int bgpSmoothCounts(long clear, const uint32_t *counts, int32_t *histogram, long kernel, long smoothAll, int32_t floor)
{
    if (counts == nullptr || histogram == nullptr) {
        wrongParameters(__func__);
        return -2;
    }
    if (clear != 0)
        std::fill_n(histogram - BGP_HISTOGRAM_MARGIN, kHistogramBins + 2 * BGP_HISTOGRAM_MARGIN, 0);
    for (int v = 0; v < kHistogramBins; ++v)
        histogram[v] += static_cast<int32_t>(counts[v]);
    // Kernels above 8 are lowered to 8 because bgpGaussianBlur would refuse them.
    return bgpGaussianBlur(histogram, histogram, kHistogramBins, BGP_HISTOGRAM_MARGIN, std::min(kernel, 8L), smoothAll,
                           floor);
}

// Fills up to two sets of histograms per channel, each with its own planes and kernels, from the
// pixels carrying one label. A set lacking its planes, histograms or kernels is skipped without an
// error.
int bgpGetImageHistogram(long clear, const BGPHistogramSet &a, const BGPHistogramSet &b, const lv::ImageView &map,
                         uint8_t label, long channels, long planeBytesPerLine, long smoothAll, int32_t floor)
{
    const uint8_t *labels = map.pixels;
    const long width = map.width, height = map.height, labelBytesPerLine = map.stride;
    MDBG(6, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, __func__);
    if ((channels != 1 && channels != 3) || width < 1 || height < 1 || planeBytesPerLine < 1 || labelBytesPerLine < 1) {
        wrongParameters(__func__);
        return -2;
    }
    const auto one = [&](const uint8_t *plane, int32_t *histogram, long kernel) {
        if (clear != 0)
            std::fill_n(histogram - BGP_HISTOGRAM_MARGIN, kHistogramBins + 2 * BGP_HISTOGRAM_MARGIN, 0);
        int code =
            bgpGetHistogram(plane, labels, histogram, label, width, height, planeBytesPerLine, labelBytesPerLine);
        if (code < 1)
            return code;
        return bgpGaussianBlur(histogram, histogram, kHistogramBins, BGP_HISTOGRAM_MARGIN, std::min(kernel, 8L),
                               smoothAll, floor);
    };
    int result = 1;
    for (long c = 0; c < channels; ++c) {
        int code = 1;
        if (a.planes != nullptr && a.histograms != nullptr && a.kernels != nullptr)
            code = one(a.planes[c], a.histograms[c], a.kernels[c]);
        if (code >= 1 && b.planes != nullptr && b.histograms != nullptr && b.kernels != nullptr)
            code = one(b.planes[c], b.histograms[c], b.kernels[c]);
        // Keeps the first failure but goes on with the remaining channels, so some histograms may
        // be filled although the result is negative.
        if (code < 1 && result >= 1)
            result = code;
    }
    MDBG(6, "", "", "[%s:%d] %s MSGOut: %d\n", __FILE_NAME__, __LINE__, __func__, result);
    return result;
}

// Joint histogram of two of the three planes: the level in plane first selects the column, that in
// plane second the row. Unlike bgpGetHistogram it clears the block itself, and it counts the label
// 255 alone.
int bgpGetHistogram_2D(long first, long second, int32_t *block, const uint8_t *const lcc[3], const uint8_t *labels,
                       long width, long height, long planeBytesPerLine, long labelBytesPerLine)
{
    MDBG(6, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, __func__);
    if (first == second || first < 0 || first > 2 || second < 0 || second > 2 || block == nullptr || lcc == nullptr ||
        lcc[0] == nullptr || lcc[1] == nullptr || lcc[2] == nullptr || labels == nullptr || width < 1 || height < 1 ||
        planeBytesPerLine < 1 || labelBytesPerLine < 1) {
        wrongParameters(__func__);
        return -2;
    }
    constexpr long side = BGP_HISTOGRAM_2D_SIDE;
    std::fill_n(block, side * side, 0);
    // The cell of levels 0, 0 lies behind the margin rows and columns, which leaves room for
    // neighbours to be read around each cell.
    int32_t *origin = block + BGP_HISTOGRAM_MARGIN * side + BGP_HISTOGRAM_MARGIN;
    for (long j = 0; j < height; ++j) {
        const uint8_t *a = lcc[first] + static_cast<int64_t>(j) * planeBytesPerLine;
        const uint8_t *b = lcc[second] + static_cast<int64_t>(j) * planeBytesPerLine;
        const uint8_t *l = labels + static_cast<int64_t>(j) * labelBytesPerLine;
        for (long i = 0; i < width; ++i)
            if (l[i] == 255)
                ++origin[b[i] * side + a[i]];
    }
    MDBG(6, "", "", "[%s:%d] %s MSGOut: %d\n", __FILE_NAME__, __LINE__, __func__, 1);
    return 1;
}

// Here histogram must point at the cell of levels 0, 0, not at the start of the block, since rows
// and columns are indexed from it directly. The spans and links are written when a peak is found
// and otherwise left as they were.
int bgpGetCOIInfo2D(const int32_t *histogram, const BGPBand &band, const BGPPeakLevels &levels, int32_t *found,
                    int32_t *leftSpan, int32_t *rightSpan, int32_t *links)
{
    const long direction = band.direction, target = band.target, centre = band.centre, half = band.half;
    const long kernel = band.kernel, spanCap = band.spanCap;
    MDBG(6, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, __func__);
    if (histogram == nullptr || found == nullptr || leftSpan == nullptr || rightSpan == nullptr || half < 0) {
        wrongParameters(__func__);
        return -2;
    }
    constexpr long side = BGP_HISTOGRAM_2D_SIDE;
    std::array<int32_t, kHistogramBins + 2 * BGP_HISTOGRAM_MARGIN> block{};
    int32_t *projection = block.data() + BGP_HISTOGRAM_MARGIN;
    // The band is clipped to the 256 levels: centre 250 with half 10 covers 240 to 255.
    const long from = std::max(0L, centre - half), to = std::min(centre + half, 255L);
    // Direction 0 sums the band's columns into a profile over the rows; any other value sums its
    // rows into a profile over the columns.
    if (direction == 0) {
        for (long r = 0; r < kHistogramBins; ++r)
            for (long col = from; col <= to; ++col)
                projection[r] += histogram[r * side + col];
    } else {
        for (long row = from; row <= to; ++row)
            for (long col = 0; col < kHistogramBins; ++col)
                projection[col] += histogram[row * side + col];
    }
    // The kernel is passed on unclamped, so one above 8 ends the call with -2 before found is
    // written.
    int code = bgpGaussianBlur(projection, projection, kHistogramBins, BGP_HISTOGRAM_MARGIN, kernel, 1, 0);
    if (code < 1)
        return code;
    // Sixty percent rounded to the nearest integer: 7 becomes 4 and 8 becomes 5.
    const auto sixty = [](int32_t v) { return static_cast<int32_t>(std::floor(0.6 * v + 0.5)); };
    *found = 0;
    // A target off the histogram lies in no peak.
    if (target >= 0 && target < kHistogramBins && projection[target] >= sixty(levels.b)) {
        int32_t hit = 0, peaks = 0, linked = 0, position = 0, left = 0, right = 0, peakLinks = 0;
        BGPPeakExtras extras;
        extras.links = &peakLinks;
        // Three levels are scaled for the projection, while the link percentage is fixed at 15 in
        // place of levels.d.
        const BGPPeakLevels scaled{sixty(levels.a), sixty(levels.b), sixty(levels.c), 15, levels.spansEndAtGaps};
        code = bgpGetCOIInfo(projection, kHistogramBins, scaled, 1, target, 0,
                             {nullptr, nullptr, &hit, &peaks, &linked, &position, &left, &right, extras});
        if (code < 1)
            return code;
        // Measures the spans from the target instead of the peak, before the cap. With the peak at
        // 110, spans 20 and 25 and a target of 120, they become 30 and 15, still covering 90 to
        // 135.
        if (hit != 0) {
            *found = 1;
            *leftSpan = static_cast<int32_t>(std::min<long>((target - position) + left, spanCap));
            *rightSpan = static_cast<int32_t>(std::min<long>((position + right) - target, spanCap));
            if (links != nullptr)
                *links = peakLinks;
        }
    }
    MDBG(6, "", "", "[%s:%d] %s MSGOut: %d\n", __FILE_NAME__, __LINE__, __func__, 1);
    return 1;
}
