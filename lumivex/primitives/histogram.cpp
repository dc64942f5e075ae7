/*
 * histogram.cpp - histogram tools (see histogram.h).
 */
#include "primitives/histogram.h"

#include <array>
#include <cstdlib>
#include <vector>

namespace {

// A confirmed local maximum of the histogram: its grey level and the count there.
struct Peak {
    int level;
    int32_t height;
};

// height and level describe the highest confirmed peak, or level 0 and its count while no
// confirmed peak is higher. A caller that sees level 0 therefore may be looking at that starting
// value and not at an entry of peaks.
struct PeakScan {
    int32_t height = 0; /* B */
    int level = 0;      /* Q */
    std::vector<Peak> peaks;
};

/* A peak is confirmed after ten falls below the held value (not
 * necessarily in a row); after that the scan waits for the next rise. */
PeakScan scanPeaks(const int32_t *h)
{
    PeakScan scan;
    scan.peaks.reserve(256);
    // A peak needs a value above held, so level 0 never enters peaks. A first count that no later
    // one exceeds leaves the list empty.
    int32_t held = h[0];
    int candidate = 0;
    bool rising = false;
    bool waiting = false;
    int falls = 0;
    scan.height = h[0];
    for (int i = 0; i < 256; ++i) {
        const int32_t v = h[i];
        // Restarts after a confirmed peak when the counts step up from below the value held at the
        // tenth fall. held drops to the new value here, which lets a later peak lower than the
        // previous one be found.
        if (waiting && i > 0 && h[i - 1] < v && h[i - 1] < held) {
            candidate = i;
            rising = true;
            waiting = false;
            held = v;
        } else if (v > held) {
            candidate = i;
            rising = true;
            held = v;
        } else if (rising && v < held) {
            // falls is cleared only on confirmation, so falls counted before a new maximum still
            // count towards the ten. With h[0] = 0, 50 at level 1 and then 49 down to 40, the
            // tenth fall comes at level 11 and {1, 50} is stored.
            if (++falls == 10) {
                scan.peaks.push_back({candidate, held});
                // Strictly higher, so of equal peaks the one at the lowest level stays the main
                // one.
                if (held > scan.height) {
                    scan.height = held;
                    scan.level = candidate;
                }
                falls = 0;
                rising = false;
                waiting = true;
                held = v;
            }
        }
    }
    return scan;
}

/* Distance to the first level right of q below both height and floor;
 * 255 - q when there is none. */
int rightFloorWalk(const int32_t *h, int q, int32_t height, int32_t floor)
{
    // With q = 100 and the first such level at 105 the result is 5; leftFloorWalk answers 6 for a
    // level at 95. Code that compares the two sides has to reckon with this extra one.
    for (int k = q + 1; k < 256; ++k)
        if (h[k] < height && h[k] < floor)
            return k - q;
    return 255 - q;
}

/* The same to the left, one more than the distance; q + 1 when none. */
int leftFloorWalk(const int32_t *h, int q, int32_t height, int32_t floor)
{
    for (int k = q - 1; k >= 0; --k)
        if (h[k] < height && h[k] < floor)
            return q - k + 1;
    return q + 1;
}

} // namespace

// Weights 1 4 6 4 1 sum to 16, hence the shift by 4. Levels outside the range count as 0, so the
// ends sink: a flat histogram of 16 becomes 11, 15, 16 and so on. The division truncates, and a
// lone count of 1 disappears.
int SmoothHistogram5(int32_t *h)
{
    // The result goes to a separate array because each level needs the unsmoothed values of its
    // left neighbours.
    std::array<int32_t, 256> out{};
    auto at = [&](int i) { return (i < 0 || i > 255) ? 0 : h[i]; };
    for (int i = 0; i < 256; ++i)
        out[i] = (at(i - 2) + 4 * at(i - 1) + 6 * at(i) + 4 * at(i + 1) + at(i + 2)) >> 4;
    for (int i = 0; i < 256; ++i)
        h[i] = out[i];
    return 0;
}

// n is added as given and not checked against the sum of source, so the caller must pass the
// matching pixel count.
int AddHistogram(const int32_t *source, int32_t n, int32_t *target, int32_t *total)
{
    for (int i = 0; i < 256; ++i)
        target[i] += source[i];
    *total += n;
    return 0;
}

// Tries each t as the last level of the lower class and keeps the one with the largest
// between-class variance. Counts 2, 0, 0, 2 give 0.25 x 9 = 2.25 at t = 0 with means 0 and 3.
int32_t OtsuThreshold(const uint64_t *counts, int32_t bins, double *lowerMean, double *upperMean)
{
    if (bins < 1)
        return 0;
    uint64_t n = 0;
    uint64_t s = 0;
    for (int32_t t = 0; t < bins; ++t) {
        n += counts[t];
        s += static_cast<uint64_t>(t) * counts[t];
    }
    uint64_t w0 = 0;
    uint64_t s0 = 0;
    double best = 0.0;
    int32_t result = 0;
    for (int32_t t = 0; t < bins; ++t) {
        w0 += counts[t];
        // Levels before the first non-empty one would divide by zero. Skipping the s0 update loses
        // nothing, since their counts are 0.
        if (w0 == 0)
            continue;
        const uint64_t w1 = n - w0;
        // With no pixels left above t there is no upper class, and higher levels cannot change
        // that.
        if (w1 == 0)
            break;
        s0 += static_cast<uint64_t>(t) * counts[t];
        const double mu0 = static_cast<double>(s0) / static_cast<double>(w0);
        const double mu1 = static_cast<double>(s - s0) / static_cast<double>(w1);
        const double dn = static_cast<double>(n);
        const double variance =
            (static_cast<double>(w0) / dn) * (static_cast<double>(w1) / dn) * (mu1 - mu0) * (mu1 - mu0);
        // Strict, so the lowest of equal thresholds wins, as across an empty gap. If all pixels
        // share one level nothing passes: 0 is returned and the means are not written, so callers
        // set them beforehand.
        if (variance > best) {
            best = variance;
            result = t;
            *lowerMean = mu0;
            *upperMean = mu1;
        }
    }
    return result;
}

int GetHistogramPeakWidth(const int32_t *h, int32_t total, int32_t *symmetric, int32_t *rightWidth, int32_t *leftWidth)
{
    *symmetric = 1;
    const PeakScan scan = scanPeaks(h);
    // The fraction is cut off: a total of 10100 gives 27. Totals up to 370 give 0, and since no
    // count is below 0 both walks then run to the ends of the range.
    const auto floor = static_cast<int32_t>(total * 0.0027);
    *rightWidth = rightFloorWalk(h, scan.level, scan.height, floor);
    // *leftWidth must hold a value on entry: with the main peak at level 0 it is not written here,
    // yet it enters the difference below.
    if (scan.level != 0)
        *leftWidth = leftFloorWalk(h, scan.level, scan.height, floor);
    const int32_t difference = *rightWidth - *leftWidth;
    *symmetric = (difference >= -6 && difference <= 6) ? 1 : 0;
    return 0;
}

int CheckTwoPeakHistogram(const int32_t *h, int32_t total, int32_t *flag)
{
    *flag = 0;
    int32_t floor = static_cast<int32_t>(total * 0.0037);
    // At least 1, so that in small histograms an empty level still ends a walk.
    if (floor < 1)
        floor = 1;
    const PeakScan scan = scanPeaks(h);
    const int32_t b = scan.height;
    const int q = scan.level;
    int32_t secondHeight = 0;
    int second = 0;
    bool haveSecond = false;
    // Finds the highest peak other than the main one; among equals the first in level order is
    // kept.
    for (const Peak &p : scan.peaks)
        if (p.level != q && (!haveSecond || p.height > secondHeight)) {
            secondHeight = p.height;
            second = p.level;
            haveSecond = true;
        }
    const int32_t bigLimit = static_cast<int32_t>(b * 0.15);
    const bool secondBig = secondHeight > bigLimit;
    bool third = false;
    // A third peak counts only when it is more than 20 levels away from both others and above
    // either half the second peak or 15 percent of the main one.
    if (secondBig && scan.peaks.size() > 2)
        for (const Peak &p : scan.peaks)
            if (p.level != q && p.level != second && (p.height > secondHeight / 2 || p.height > bigLimit) &&
                std::abs(p.level - q) > 20 && std::abs(p.level - second) > 20)
                third = true;
    // The position of the main peak decides what the second must be. With a main height of 1000, a
    // centred peak needs a second above 150, while an off-centre one needs any second to stay
    // below 500.
    const bool centred = q >= 46 && q <= 139;
    if (centred && !secondBig)
        return 0;
    if (!centred && secondHeight >= b / 2)
        return 0;
    const int rw = rightFloorWalk(h, q, b, floor);
    const int lw = q == 0 ? 0 : leftFloorWalk(h, q, b, floor);
    int rw2 = 0;
    int lw2 = 0;
    // Without a second peak its widths stay 0 and pass the tests below, so an off-centre main peak
    // alone can still set the flag.
    if (secondHeight != 0) {
        rw2 = rightFloorWalk(h, second, secondHeight, floor);
        lw2 = second == 0 ? 0 : leftFloorWalk(h, second, secondHeight, floor);
    }
    // Both peaks must be narrow and fairly even-sided, and the second may be at most 9 wider than
    // the main one: widths 38 and 47 pass, 38 and 48 do not.
    if (lw + rw < 52 && lw2 + rw2 < 52 && lw2 + rw2 - 9 <= lw + rw && std::abs(lw - rw) < 25 &&
        std::abs(lw2 - rw2) < 25 && !third)
        *flag = 1;
    return 0;
}

int CheckSinglePeakHistogram(const int32_t *h, int32_t total, int32_t *flag)
{
    *flag = 1;
    const PeakScan scan = scanPeaks(h);
    const int32_t b = scan.height;
    const int q = scan.level;
    // Another peak above 35 percent of the main height settles the answer at once. For a main
    // height of 1010 the limit is 353.
    for (const Peak &p : scan.peaks)
        if (p.level != q && p.height > static_cast<int32_t>(b * 0.35)) {
            *flag = 0;
            return 0;
        }
    const auto floor = static_cast<int32_t>(total * 0.0027);
    const auto half = static_cast<int32_t>(b * 0.5);
    int rw = -1;
    int rhw = -1;
    // One walk finds two distances, to the floor and to half height; -1 marks the one still open,
    // and both fall back to the end of the range.
    for (int k = q + 1; k < 256 && (rw < 0 || rhw < 0); ++k) {
        if (rw < 0 && h[k] < b && h[k] < floor)
            rw = k - q;
        if (rhw < 0 && h[k] < half)
            rhw = k - q;
    }
    if (rw < 0)
        rw = 255 - q;
    if (rhw < 0)
        rhw = 255 - q;
    int lw = 0;
    int lhw = 0;
    if (q != 0) {
        bool stopped = false;
        bool halfMet = false;
        for (int k = q - 1; k >= 0; --k) {
            // The floor test ends the walk before the half test, so a left side that drops
            // straight below the floor keeps lhw at 0, while the right walk records both distances
            // at the same level.
            if (h[k] < b && h[k] < floor) {
                lw = q - k + 1;
                stopped = true;
                break;
            }
            if (!halfMet && h[k] < half) {
                lhw = q - k + 1;
                halfMet = true;
            }
        }
        if (!stopped) {
            lw = q + 1;
            if (!halfMet)
                lhw = q + 1;
        }
    }
    if (lw + rw >= 71)
        *flag = 0;
    // Uneven sides alone do not rule out a single peak; the width at half height must be at least
    // 26 too. Sides of 50 and 10 with half widths of 4 and 5 keep the flag.
    if (std::abs(lw - rw) >= 26 && lhw + rhw >= 26) {
        *flag = 0;
    } else if (*flag == 1 && q <= 79 && !scan.peaks.empty()) {
        // For a main peak at level 79 or darker, two or more side peaks above 0.8 percent of all
        // pixels clear the flag, even though each passed the 35 percent test.
        int many = 0;
        for (const Peak &p : scan.peaks)
            if (p.level != q && p.height > static_cast<int32_t>(total * 0.008))
                ++many;
        if (many >= 2)
            *flag = 0;
    }
    return 0;
}

int TwoPeakWidths(const int32_t *h, int32_t total, int32_t level1, int32_t limit1, int32_t level2, int32_t limit2,
                  int32_t *width1, int32_t *width2)
{
    const auto floor = static_cast<int32_t>(total * 0.0025);
    // Side widths, -1 while a side is open: L1 left, L1 right, L2 left, L2 right.
    int side[4] = {-1, -1, -1, -1};
    // A level of 0 stands for an absent peak: both its sides are closed at 0 and its width is 0.
    if (level1 == 0)
        side[0] = side[1] = 0;
    if (level2 == 0)
        side[2] = side[3] = 0;
    // All four sides advance together, f levels away from their peak. Left sides report f + 1 and
    // right sides f, as the floor walks do.
    for (int f = 1; f <= 255; ++f) {
        if (side[0] < 0) {
            const int k = level1 - f;
            if (k < 0)
                side[0] = level1 + 1;
            else if (h[k] < limit1 && h[k] <= floor)
                side[0] = f + 1;
        }
        if (side[1] < 0) {
            const int k = level1 + f;
            // For level1 = 60 and level2 = 180, a first low count at 190 lies past the other peak,
            // so no valley separates them and the side is set to 100 instead of 130. The left side
            // of level2 mirrors this, which presumes level1 is the lower level.
            if (k > 255)
                side[1] = 255 - level1;
            else if (h[k] < limit1 && h[k] <= floor)
                side[1] = k > level2 ? 100 : f;
        }
        if (side[2] < 0) {
            const int k = level2 - f;
            if (k < 0)
                side[2] = level2 + 1;
            else if (h[k] < limit2 && h[k] < floor)
                side[2] = k < level1 ? 100 : f + 1;
        }
        if (side[3] < 0) {
            const int k = level2 + f;
            if (k > 255)
                side[3] = 255 - level2;
            else if (h[k] < limit2 && h[k] < floor)
                side[3] = f;
        }
        if (side[0] >= 0 && side[1] >= 0 && side[2] >= 0 && side[3] >= 0) {
            *width1 = side[0] + side[1];
            *width2 = side[2] + side[3];
            return 0;
        }
    }
    // Reached with a side still open after 255 steps, as for a level of 255 with no low count to
    // its left; the widths are then not written.
    return 0;
}

int RegionHistogramPeaks(const lv::ImageView &plane, const RegionBounds &region, int32_t *h, int32_t *count,
                         RegionPeaks *peaks)
{
    const uint8_t *pixels = plane.pixels;
    const int64_t stride = plane.stride;
    const int32_t firstColumn = region.firstColumn, lastColumn = region.lastColumn;
    int32_t counted = *count;
    int32_t darkLevel = 0, darkCount = 0, lightLevel = 0, lightCount = 0;
    // Both bounds are inclusive and are not checked against the plane, so the region must lie
    // inside it.
    for (int32_t y = region.firstRow; y <= region.lastRow; ++y) {
        const uint8_t *row = pixels + static_cast<int64_t>(y) * stride;
        for (int32_t x = firstColumn; x <= lastColumn; ++x) {
            const int v = row[x];
            // h and count continue from the caller's values. Counts only grow, so comparing the
            // new count at each pixel tracks the maximum of each half without a second pass; on a
            // tie the level that reached the count last wins.
            const int32_t c = ++h[v];
            ++counted;
            if (v > 128) {
                if (c >= lightCount) {
                    lightLevel = v;
                    lightCount = c;
                }
            } else if (c >= darkCount) {
                darkLevel = v;
                darkCount = c;
            }
        }
    }
    *count = counted;
    // A level stands out when non-zero and above its six neighbours on
    // either side.
    auto standsOut = [&](int level) {
        if (h[level] == 0)
            return false;
        // Looks six levels to each side, so level must lie in 6 to 249; both searches below keep
        // to that range.
        for (int d = 1; d <= 6; ++d)
            if (h[level] <= h[level - d] || h[level] <= h[level + d])
                return false;
        return true;
    };
    // Level 0 here means no pixel above 128 was seen, so a second peak is sought in the dark half.
    // With the dark peak at 80 and a smaller one at 30, lightLevel becomes 30, darker than
    // darkLevel.
    if (lightLevel == 0) {
        bool found = false;
        for (int level = 122; level >= 6; --level)
            if (standsOut(level) && h[level] < darkCount && (!found || h[level] > lightCount)) {
                lightLevel = level;
                lightCount = h[level];
                found = true;
            }
    }
    // The count is tested as well because level 0 can be a genuine dark peak. Demanding a count
    // below lightCount keeps the light peak itself from being chosen; an empty region with a
    // non-negative histogram leaves all four values 0.
    if (darkCount == 0 && darkLevel == 0) {
        bool found = false;
        for (int level = 122; level <= 249; ++level)
            if (standsOut(level) && h[level] < lightCount && (!found || h[level] > darkCount)) {
                darkLevel = level;
                darkCount = h[level];
                found = true;
            }
    }
    *peaks = {darkLevel, darkCount, lightLevel, lightCount};
    return 0;
}
