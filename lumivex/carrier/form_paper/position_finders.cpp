// The form-paper position finders: content span, hole rhythm, blank gap
// and cut line, and the two line filters.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "carrier/form_paper/profiles.h"
#include "frame/logger.h"

namespace lv::cfp {

namespace {

// Turns per-row or per-column counts into positions by summing short windows, in 64 bits, and
// comparing the sums with a threshold. Content positions come from the outermost passing windows,
// hole positions from runs at a steady pitch, and gap or line positions from a search that starts
// mid-range and moves outwards. The finders keep no state between calls. Windows run past both
// ends of the profile, so the caller supplies guard entries. A return of 1 means only that the
// arguments were accepted; the found field tells whether a position was detected.
constexpr uint32_t kLogError = 1;
constexpr uint32_t kLogStep = 4;
constexpr uint32_t kLogFilter = 7;

int32_t wrong()
{
    LVLOG(kLogError, "Error!! Wrong parameters.\n");
    return -2;
}

int64_t rangeSum(const int32_t *p, int64_t from, int64_t to) // entries [from, to]
{
    int64_t s = 0;
    for (int64_t i = from; i <= to; ++i)
        s += p[i];
    return s;
}

// Entry i and i -+ k for k = 1 .. n - 1.
int64_t windowSum(const int32_t *p, int64_t i, int32_t n) { return n <= 1 ? p[i] : rangeSum(p, i - n + 1, i + n - 1); }

// The offset in -w .. w with the largest positive sum of 2r + 1 entries.
int32_t bestOffset(const int32_t *p, int64_t i, int32_t r, int32_t w)
{
    int64_t best = 0;
    int32_t m = 0;
    for (int32_t k = -w; k <= w; ++k) {
        const int64_t s = rangeSum(p, i + k - r, i + k + r);
        if (s > best) {
            best = s;
            m = k;
        }
    }
    return m;
}

// The offset of the largest entry of the window: the centre first, then
// k to the left before k to the right.
int32_t peakOffset(const int32_t *p, int64_t i, int32_t n)
{
    int32_t best = p[i], off = 0;
    for (int32_t k = 1; k < n; ++k) {
        if (p[i - k] > best) {
            best = p[i - k];
            off = -k;
        }
        if (p[i + k] > best) {
            best = p[i + k];
            off = k;
        }
    }
    return off;
}

// Indexes mid - 1, mid + 1, mid - 2, mid + 2, ... while the left side lasts.
template <typename Visit>
void outwards(int32_t count, int32_t mid, Visit visit)
{
    for (int32_t k = 1; mid - k >= 0; ++k) {
        if (visit(mid - k))
            return;
        if (mid + k < count && visit(mid + k))
            return;
    }
}

// Clears the answer on refusal. It does not compare n with guard: callers must keep n <= guard, or
// windows at the ends read beyond the entries filled in.
bool gapArgs(const int32_t *profile, int32_t count, int32_t guard, int32_t n, int32_t threshold, GapPosition *out)
{
    if (count < 1 || profile == nullptr || out == nullptr || guard < 0 || n < 0 || threshold < 0) {
        if (out != nullptr)
            *out = GapPosition{};
        return false;
    }
    return true;
}

} // namespace

int32_t cfpGetPosition(const int32_t *profile, int32_t count, int32_t r, int32_t w, int32_t threshold, int32_t minSpan,
                       Position *out)
{
    LVLOG(kLogStep, "In\n");
    if (count < 1 || profile == nullptr || out == nullptr || threshold < 0 || w < 0 || minSpan < 0) {
        if (out != nullptr)
            *out = Position{0, 0, count};
        return wrong();
    }
    // Entries 10 to 19 holding 5, with threshold 5 and w = r = 1, give first 9 and last 20, as
    // each window touches content one entry early or late. The best offsets, +1 and -1, pull back
    // onto the content and r steps further inside: start 11, stop 18.
    int64_t first = -1, last = -1;
    for (int64_t i = 0; i < count; ++i) {
        if (rangeSum(profile, i - w, i + w) >= threshold) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    Position p{0, 0, count};
    if (first >= 0) {
        p.start = int32_t(first + bestOffset(profile, first, r, w) + r);
        p.stop = int32_t(last + bestOffset(profile, last, r, w) - r);
    }
    if (p.start >= count)
        p.start = 0;
    if (first < 0 || p.stop < 0) {
        p.found = 0;
        p.stop = count;
    } else {
        p.stop = std::min(p.stop, count);
        p.found = 1;
    }
    // Too short a span is reported as not found with the whole range, the same answer as for an
    // empty profile.
    if (p.found != 0 && minSpan > 0 && p.stop - p.start < minSpan)
        p = Position{0, 0, count};
    *out = p;
    LVLOG(kLogStep, "MSGOut: %d\n", 1);
    return 1;
}

// Writes the answer only when holes + 1 runs have been accepted, so the caller must initialise it.
// With holes = 2, runs 10-13, 30-33 and 50-53 have centres 12, 32 and 52; the boundary is midway
// between the last two, 42, and the hole size 4.
int32_t cfpSeekHolePos(const int32_t *profile, int32_t count, int32_t holes, int32_t threshold, int32_t shortestRun,
                       int32_t longestRun, HolePosition *out)
{
    LVLOG(kLogStep, "In\n");
    if (count < 1 || holes < 1 || profile == nullptr || out == nullptr || shortestRun >= longestRun)
        return wrong();
    int32_t prevS = -1, prevE = -1, accepted = 0, pitch = 0;
    for (int32_t i = 0; i < count;) {
        if (profile[i] < threshold) {
            ++i;
            continue;
        }
        const int32_t s = i;
        int32_t e = i;
        while (e < count && profile[e] >= threshold)
            ++e;
        // Entry e is already known to be below the threshold, or past the end, so it is skipped.
        i = e + 1;
        // A run of the wrong length is passed over without moving prevS and prevE, so the next
        // distance spans it.
        if (e - s >= longestRun || e - s < shortestRun)
            continue;
        const int32_t c = (s + e + 1) >> 1, cPrev = (prevS + prevE + 1) >> 1;
        const int32_t d = c - cPrev, k = accepted;
        if (k == 1 || k == 2) {
            pitch = ((k - 1) * pitch + k / 2 + d) / k;
        } else if (k > 2) {
            // From the fourth hole on, the distance must fit the mean pitch: at pitch 20 a
            // distance of 30 passes (50 percent) and 31 ends the search (55).
            if (pitch <= 0 || int64_t(std::abs(d - pitch)) * 100 / pitch > 50 || pitch < longestRun)
                break;
            pitch = ((k - 1) * pitch + k / 2 + d) / k;
        }
        ++accepted;
        if (accepted == holes + 1) {
            out->found = 1;
            out->position = (cPrev + c) >> 1;
            out->holeSize = (e - s + prevE - prevS + 1) >> 1;
            break;
        }
        prevS = s;
        prevE = e;
    }
    LVLOG(kLogStep, "MSGOut: %d\n", 1);
    return 1;
}

int32_t cfpGetEdgePosition_Blank(int32_t *profile, int32_t count, int32_t guard, int32_t n, int32_t threshold,
                                 GapPosition *out)
{
    LVLOG(kLogStep, "In\n");
    if (!gapArgs(profile, count, guard, n, threshold, out))
        return wrong();
    // Repeating the end values keeps windows that overhang the range from looking blank, which
    // zeros would do.
    for (int32_t k = 1; k < guard; ++k) {
        profile[-k] = profile[0];
        profile[count + k - 1] = profile[count - 1];
    }
    const int32_t mid = count >> 1;
    *out = GapPosition{};
    if (windowSum(profile, mid, n) < threshold) {
        *out = GapPosition{1, mid};
    } else if (count > 1) {
        // Without a blank window, the position is still that of the smallest sum outside the
        // middle, the first visited on a tie, with found left 0.
        int64_t least = INT64_MAX;
        outwards(count, mid, [&](int32_t i) {
            const int64_t s = windowSum(profile, i, n);
            if (s < threshold) {
                *out = GapPosition{1, i};
                return true;
            }
            if (s < least) {
                least = s;
                out->position = i;
            }
            return false;
        });
    }
    LVLOG(kLogStep, "MSGOut: %d\n", 1);
    return 1;
}

int32_t cfpGetEdgePosition_CutLine(int32_t *profile, int32_t count, int32_t guard, int32_t n, int32_t threshold,
                                   GapPosition *out)
{
    LVLOG(kLogStep, "In\n");
    if (!gapArgs(profile, count, guard, n, threshold, out))
        return wrong();
    // Zeros here add nothing to overhanging windows, and cannot outdo non-negative counts as a
    // peak, so the position stays inside the range.
    for (int32_t k = 1; k < guard; ++k) {
        profile[-k] = 0;
        profile[count + k - 1] = 0;
    }
    const int32_t mid = count >> 1;
    *out = GapPosition{};
    if (windowSum(profile, mid, n) >= threshold) {
        *out = GapPosition{1, mid};
    } else if (count > 1) {
        // Starting below zero lets even an all-zero window set the fallback position.
        int64_t most = -1;
        outwards(count, mid, [&](int32_t i) {
            const int64_t s = windowSum(profile, i, n);
            if (s >= threshold) {
                *out = GapPosition{1, i + peakOffset(profile, i, n)};
                return true;
            }
            if (s > most) {
                most = s;
                out->position = i + peakOffset(profile, i, n);
            }
            return false;
        });
    }
    LVLOG(kLogStep, "MSGOut: %d\n", 1);
    return 1;
}

namespace {

template <typename Pick>
int32_t filterLine(const int32_t *src, int32_t *dst, int32_t length, int32_t iterations, Pick pick)
{
    LVLOG(kLogStep, "In\n");
    if (src == nullptr || dst == nullptr || length < 1)
        return wrong();
    // Each pass reads this copy, not dst, so values just written don't leak into their neighbours;
    // src and dst may also be the same array. With iterations below 1, dst is left untouched.
    std::vector<int32_t> before(src, src + length);
    for (int32_t it = 0; it < iterations; ++it) {
        for (int32_t i = 0; i < length; ++i) {
            int32_t v = before[size_t(i)];
            if (i > 0)
                v = pick(v, before[size_t(i - 1)]);
            if (i + 1 < length)
                v = pick(v, before[size_t(i + 1)]);
            dst[i] = v;
        }
        before.assign(dst, dst + length);
        LVLOG(kLogFilter, "MSGOut: %d, nIterations=%d\n", 1, it + 1);
    }
    return 1;
}

} // namespace

// Takes the minimum, so low values spread by one entry per pass: 5 5 0 5 5 becomes 5 0 0 0 5.
int32_t cfpDilateLine(const int32_t *src, int32_t *dst, int32_t length, int32_t iterations)
{
    return filterLine(src, dst, length, iterations, [](int32_t a, int32_t b) { return std::min(a, b); });
}

// Takes the maximum, so high values spread: 0 0 5 0 0 becomes 0 5 5 5 0.
int32_t cfpErodeLine(const int32_t *src, int32_t *dst, int32_t length, int32_t iterations)
{
    return filterLine(src, dst, length, iterations, [](int32_t a, int32_t b) { return std::max(a, b); });
}

} // namespace lv::cfp
