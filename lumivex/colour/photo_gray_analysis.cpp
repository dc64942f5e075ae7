/*
 * photo_gray_analysis.cpp - the histogram analysis of the photo gray
 * enhancement: the levels of the working copy, its edge steps, and the
 * highlight peak or valley to lift.
 */
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "colour/photo_gray.h"
#include "frame/brand.h"
#include "frame/logger.h"
#include "primitives/arrays.h"

namespace lvcolour::photo {

// Reduces the working copy to the figures the level table is chosen from: occupied range, main
// peak, highlight peak and a marked bin. With option 0, Initial lets CheckEdge read the pixels
// first, whitens the bottom band it finds and only then counts. FindMax, ScaleSum and MarkOnIt
// need no pixels, so they can run again on a histogram that has been remapped. Initial expects a
// newly constructed Analysis, because its comparisons start from the default values.
Brand Brand::current()
{
    Brand b;
    b.tessaly = lv::isTessaly();
    b.floor = b.tessaly ? 128 : 173;
    b.window = b.tessaly ? 30 : 35;
    return b;
}

namespace {

constexpr int kBuckets = 26; // level / 10

/* The lowest bucket of the largest count. */
uint8_t modeBucket(const uint32_t *counts)
{
    int best = 0;
    for (int k = 1; k < kBuckets; ++k)
        if (counts[k] > counts[best])
            best = k;
    return static_cast<uint8_t>(best);
}

// Colours are ten times a bucket number. An outer of -1 means that no step was found or that
// CheckEdge withdrew it; an inner of -1 means that the profile was too short.
struct EdgeStep {
    uint64_t shift = 0;
    int inner = -1, outer = -1;
};

/* The first pair of neighbouring entries (from 4 on) whose buckets differ
 * by more than 2; a profile without usable entries reports no step. */
EdgeStep stepOf(const uint8_t *profile, uint64_t q)
{
    EdgeStep s;
    if (q <= 3)
        return s;
    // Going from bucket 25 to 21 at entry 6 gives shift 6, outer 250 and inner 210, while 25 to 23
    // is passed over. CheckEdge fills profiles from entry 3 on, so 4 is the first entry with a
    // usable neighbour.
    for (uint64_t j = 4; j < q; ++j)
        if (std::abs(profile[j - 1] - profile[j]) > 2) {
            s.shift = j;
            s.outer = 10 * profile[j - 1];
            s.inner = 10 * profile[j];
            return s;
        }
    s.inner = 10 * profile[q - 1];
    return s;
}

} // namespace

// Takes the height before the width, the reverse of Initial. Entry j of a profile describes the
// row or column j pixels in from its edge. A page too small for any profile, or a failed
// allocation, gives shifts of 0, so Initial then whitens nothing.
EdgeReport CheckEdge(const uint8_t *work, uint64_t h, uint64_t w)
{
    EdgeReport r;
    const uint64_t qh = h / 4, qw = w / 4;
    uint8_t *profiles = nullptr;
    const uint64_t bytes = 2 * (qh + qw);
    if (bytes == 0 || bytes > UINT32_MAX || AllocArrayU8(static_cast<uint32_t>(bytes), &profiles) == 0) {
        r.mainColor = r.markedColor = -1;
        return r;
    }
    uint8_t *top = profiles, *bottom = top + qh, *left = bottom + qh, *right = left + qw;
    uint32_t counts[kBuckets];
    for (uint64_t j = 3; j < qh; ++j) {
        for (uint8_t *out : {top, bottom}) {
            const uint8_t *row = work + (out == top ? j : h - 1 - j) * w;
            std::fill(counts, counts + kBuckets, 0u);
            for (uint64_t x = 0; x < w; ++x)
                ++counts[row[x] / 10];
            out[j] = modeBucket(counts);
        }
    }
    // Columns: one pass over the rows with a bucket count per column.
    if (qw > 3) {
        // Left columns use the first qw groups of buckets and right columns the next qw.
        std::vector<uint32_t> colCounts(2 * qw * kBuckets, 0);
        for (uint64_t y = 0; y < h; ++y) {
            const uint8_t *row = work + y * w;
            for (uint64_t j = 3; j < qw; ++j) {
                ++colCounts[j * kBuckets + row[j] / 10];
                ++colCounts[(qw + j) * kBuckets + row[w - 1 - j] / 10];
            }
        }
        for (uint64_t j = 3; j < qw; ++j) {
            left[j] = modeBucket(&colCounts[j * kBuckets]);
            right[j] = modeBucket(&colCounts[(qw + j) * kBuckets]);
        }
    }
    EdgeStep steps[4] = {stepOf(top, qh), stepOf(bottom, qh), stepOf(left, qw), stepOf(right, qw)};
    FreeArrayU8(&profiles);

    int hi = 0, lo = 0;
    for (int k = 1; k < 4; ++k) {
        if (steps[k].inner > steps[hi].inner)
            hi = k;
        if (steps[k].inner < steps[lo].inner)
            lo = k;
    }
    int main = steps[0].inner;
    // The brightest and the darkest inner colour are dropped so that one odd edge cannot pull the
    // main colour: 230, 240, 50 and 220 leave (230 + 220) / 2 = 225. When all four are equal, hi
    // and lo both stay 0 and the first colour is used.
    if (hi != lo) {
        int sum = 0;
        for (int k = 0; k < 4; ++k)
            if (k != hi && k != lo)
                sum += steps[k].inner;
        main = sum / 2;
    }
    int outerSum = 0, outerCount = 0;
    for (EdgeStep &s : steps) {
        // A strip close to the main colour is not reported as a step. With a main colour of 225
        // this drops outer colours 190 to 250, while a black strip of 0 stays.
        if (s.outer >= main - 40 && s.outer <= main + 30) {
            s.outer = -1;
            s.shift = 0;
        }
        if (s.outer >= 0) {
            outerSum += s.outer;
            ++outerCount;
        }
    }
    r.shiftTop = steps[0].shift;
    r.shiftDown = steps[1].shift;
    r.shiftLeft = steps[2].shift;
    r.shiftRight = steps[3].shift;
    r.mainColor = main;
    r.markedColor = outerCount != 0 ? outerSum / outerCount : main;
    MDBG(LV_LOG_DETAIL, "", "",
         "[%s:%d] ShiftPixelTop=%llu ShiftPixelDown=%llu ShiftPixelLeft=%llu ShiftPixelRight=%llu MainColor=%d "
         "MarkedColor=%d\n",
         "PGCheckEdge", __LINE__, static_cast<unsigned long long>(r.shiftTop),
         static_cast<unsigned long long>(r.shiftDown), static_cast<unsigned long long>(r.shiftLeft),
         static_cast<unsigned long long>(r.shiftRight), r.mainColor, r.markedColor);
    return r;
}

void Initial(Analysis &a, uint8_t *work, uint64_t w, uint64_t h, int option, const Brand &brand)
{
    const uint64_t size = w * h;
    if (option == 0) {
        // Uniform rows at the bottom, probed near the end of the last row.
        if (size >= 15) {
            const uint8_t m = work[size - 12];
            if (work[size - 10] == m && work[size - 13] == m && work[size - 14] == m && work[size - 15] == m) {
                a.insertH = 0;
                for (uint64_t y = h; y-- > 0;) {
                    const uint8_t *row = work + y * w;
                    bool uniform = true;
                    for (uint64_t x = w; x-- > 0;)
                        if (row[x] != m) {
                            uniform = false;
                            break;
                        }
                    if (!uniform)
                        break;
                    ++a.insertH;
                }
            }
        }
        // A band along the bottom edge counts as paper.
        const uint64_t band = std::min(CheckEdge(work, h, w).shiftDown, h);
        // White rows land in bin 255, which is cleared below, so the band affects neither the
        // peaks nor the level range. insertH was taken before this and is not changed by it.
        std::fill(work + (h - band) * w, work + size, uint8_t{255});
    }
    for (int i = 0; i < 256; ++i)
        a.table[i] = static_cast<uint8_t>(i);
    std::fill(a.nr, a.nr + 256, 0);
    for (uint64_t i = 0; i < size; ++i)
        ++a.nr[work[i]];
    a.nr[0] = a.nr[255] = 0; // 0 and 255 are not counted

    uint64_t mainCount = 0, highlightCount = 0;
    for (int i = 0; i < 256; ++i) {
        if (a.nr[i] > 0) {
            if (i <= a.levelBeg && i <= a.topHighlight)
                a.levelBeg = i;
            // topHighlight is 255 until a bin above the floor has been seen, so levelEnd moves
            // only from the next occupied bin on. With fewer than two occupied bins above the
            // floor it stays 0 and becomes 255 below.
            if (i >= a.levelEnd && i >= a.topHighlight)
                a.levelEnd = i;
            // A brighter bin takes over even when it is almost a sixteenth smaller: against 1600
            // at level 200, a count of 1501 at 205 is enough. mainCount then falls to 1501, so the
            // choice can drift upwards.
            if (a.nr[i] > mainCount - mainCount / 16 && a.top < i) {
                a.top = a.oriTop = i;
                mainCount = a.nr[i];
            }
        }
        if (i > brand.floor && a.nr[i] > highlightCount) {
            a.topHighlight = a.oriTopHigh = i;
            highlightCount = a.nr[i];
        }
    }
    // Undoes that drift by taking the largest count from ten levels below the choice upwards. In
    // the example the search starts at 195 and returns to 200.
    if (a.top >= 10) {
        int best = a.top - 10;
        for (int i = best + 1; i < 256; ++i)
            if (a.nr[i] > a.nr[best])
                best = i;
        if (a.nr[best] > 0)
            a.top = a.oriTop = best;
    }
    if (a.levelBeg == 255)
        a.levelBeg = 0;
    if (a.levelEnd == 0)
        a.levelEnd = 255;

    // Smoothing comes last because the peaks and the range are taken from raw counts. It runs in
    // place, with the lower neighbour already smoothed and the upper one still raw: between 40 and
    // 80, an empty bin first becomes 60 and then (60 + 80) / 2 = 70. The bins need no longer add
    // up to the number of pixels.
    uint64_t *nr = a.nr;
    if (nr[0] == 0)
        nr[0] = nr[1] / 2;
    nr[0] = (nr[0] + nr[1]) / 2;
    for (int k = 1; k <= 254; ++k) {
        if (nr[k] == 0)
            nr[k] = (nr[k + 1] + nr[k - 1]) / 2;
        nr[k] = (nr[k] + nr[k + 1]) / 2;
    }
    if (nr[255] == 0)
        nr[255] = nr[254] / 2;
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] top=%d top_highlight=%d LevelBeg=%d LevelEnd=%d insert_h=%llu\n", "PGInitial",
         __LINE__, a.top, a.topHighlight, a.levelBeg, a.levelEnd, static_cast<unsigned long long>(a.insertH));
}

void FindMax(const uint64_t *nr, int &top, int &topHighlight, const Brand &brand)
{
    int best = -1, bestHigh = -1;
    // Bin 255 is left out, because apply and highlight_up gather saturated pixels there and these
    // could otherwise win. Among equal counts the lowest level is kept.
    for (int i = 0; i < 255; ++i) {
        if (nr[i] != 0 && (best < 0 || nr[i] > nr[best]))
            best = i;
        if (i > brand.floor && nr[i] != 0 && (bestHigh < 0 || nr[i] > nr[bestHigh]))
            bestHigh = i;
    }
    if (best >= 0)
        top = best;
    if (bestHigh >= 0)
        topHighlight = bestHigh;
}

void ScaleSum(const uint64_t *nr, int64_t &dark, int64_t &total, const Brand &brand)
{
    // Both sums are 32-bit, as the counts of a working copy always fit.
    uint32_t d = 0, t = 0;
    for (int i = 0; i < 256; ++i) {
        const auto low = static_cast<uint32_t>(nr[i]);
        if (i <= brand.floor)
            d += low;
        t += low;
    }
    dark = static_cast<int32_t>(d);
    total = static_cast<int32_t>(t);
}

namespace {

enum Label : int8_t {
    falling = -1,
    rising = 1,
    peak = 2,
    valley = -2,
    low = 0
};

/* Single-bin peaks and valleys inside a steady rise or fall are absorbed
 * into it; the first rule that applies is carried out. */
void cleanUp(int8_t *l)
{
    // The rules look three bins to either side, hence the limits. Labels change in place, so later
    // bins are judged by their new neighbours.
    for (int k = 3; k <= 252; ++k) {
        if (l[k] != peak && l[k] != valley)
            continue;
        int8_t &a = l[k - 3], &b = l[k - 2], &c = l[k - 1], &s = l[k], &d = l[k + 1], &e = l[k + 2];
        const int8_t f = l[k + 3];
        const auto set = [](std::initializer_list<int8_t *> bins, int8_t v) {
            for (int8_t *p : bins)
                *p = v;
        };
        if (s == peak) {
            if (c == rising && d == falling)
                continue;
            // A one-bin notch on a rise: rising, peak, valley, rising becomes four rising bins.
            if (c == rising && e == rising) {
                set({&s, &d}, rising);
                continue;
            }
            if (c != rising && d == falling && b == falling) {
                set({&c, &s}, falling);
                continue;
            }
        } else {
            if (c == falling && b == rising)
                continue;
            if (c == rising && e == rising) {
                set({&s, &d}, rising);
                continue;
            }
            if (d == falling && b == falling) {
                set({&c, &s}, falling);
                continue;
            }
        }
        // The bin two below sets the trend. If that trend returns two or three bins above,
        // everything between joins it; otherwise, when the bins three below and two above agree on
        // the opposite trend, that one takes over and the bin two below changes as well.
        if (b == rising) {
            if (e == rising)
                set({&c, &s, &d}, rising);
            else if (f == rising)
                set({&c, &s, &d, &e}, rising);
            else if (e == falling && a == falling)
                set({&b, &c, &s, &d}, falling);
        } else if (b == falling) {
            if (e == falling)
                set({&c, &s, &d}, falling);
            else if (f == falling)
                set({&c, &s, &d, &e}, falling);
            else if (e == rising && a == rising)
                set({&b, &c, &s, &d}, rising);
        } else {
            if (e == rising && a == rising)
                set({&b, &c, &s, &d}, rising);
            else if (e == falling && a == falling)
                set({&b, &c, &s, &d}, falling);
        }
    }
}

} // namespace

int MarkOnIt(const uint64_t *nr, int &markLow, int &markTop, int &whiteMark, int topHighlight, int top,
             const Brand &brand)
{
    int t = top;
    for (int k = std::max(0, top - 2); k <= std::min(255, top + 2); ++k)
        if (nr[k] > nr[t])
            t = k;
    int th = topHighlight;
    for (int k = std::max(topHighlight - 2, brand.floor + 1); k <= std::min(255, topHighlight + 2); ++k)
        if (nr[k] > nr[th])
            th = k;
    markLow = markTop = 0;

    int8_t label[256];
    // This is a count, not a level: with 3200 in the highlight peak, bins under 200 are labelled
    // low.
    const uint64_t floor = nr[th] / 16;
    for (int k = 0; k < 256; ++k) {
        const uint64_t v = nr[k], prev = nr[k == 0 ? 0 : k - 1], next = nr[k == 255 ? 255 : k + 1];
        if (v < floor)
            label[k] = low;
        else if (prev < v && v > next)
            label[k] = peak;
        else if (prev > v && v < next)
            label[k] = valley;
        else if (v < next && v >= prev)
            label[k] = rising;
        else
            label[k] = falling;
    }
    cleanUp(label);

    int up[256] = {}, down[256] = {};
    int tops = 0;
    for (int k = 0; k < 256; ++k) {
        if (label[k] == peak) {
            ++tops;
            if (k >= t) {
                // The left arm of a peak above the main one ends at the main peak at the latest.
                const int lowest = k > t ? t : 0;
                for (int j = k - 1; j >= lowest && (label[j] == rising || nr[j] < nr[k]); --j)
                    ++up[k];
            }
            for (int j = k + 1; j <= 255 && (label[j] == falling || nr[j] > nr[k]); ++j)
                ++down[k];
        } else if (label[k] == valley) {
            for (int j = k - 1; j >= 0 && (label[j] == falling || nr[j] > nr[k]); --j)
                ++down[k];
            for (int j = k + 1; j <= 255 && (label[j] == rising || nr[j] < nr[k]); ++j)
                ++up[k];
        }
    }

    int result = 0;
    const bool marks = th != t || t <= 254;
    // With a separate highlight peak only the upper half of the range above it is scanned: for th
    // = 200 the start is 226 and the last bin tried is 227.
    const int start = th != t ? (th + 255) / 2 - 1 : t;
    for (int b = 255; marks && b > start; --b) {
        // From 252 up there is hardly room for a right arm, so only the combined length of 20 is
        // required there. The scan runs down from the top and stops at the first hit, so at most
        // one of the two marks is set.
        if (label[b] == peak && up[b] + down[b] >= 20 && ((up[b] >= 3 && down[b] >= 3) || b >= 252)) {
            markTop = 1;
            markLow = 0;
            result = b;
            break;
        }
        if (label[b] == valley && up[b] + down[b] >= 8 && up[b] >= 3 && down[b] >= 3) {
            markLow = 1;
            markTop = 0;
            result = b;
            break;
        }
    }
    // whiteMark is only ever set here, so its earlier value survives when the condition fails.
    if (markTop == 0 && markLow == 0 && tops == 2)
        whiteMark = 1;
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] MarkLow=%d MarkTop=%d WhiteMark=%d point=%d\n", "PGMarkOnIt", __LINE__,
         markLow, markTop, whiteMark, result);
    return result;
}

} // namespace lvcolour::photo
