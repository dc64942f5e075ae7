/* histogram_helpers.cpp - histogram tests of the region analysis. */
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "region_analysis.h"

namespace {

// Tests on histograms plus a few in-place passes over 8-bit pixel buffers. The functions share no
// state: each checks its pointers, works on the caller's arrays and hands results back through
// output pointers. The two window searches accept a total of 0 as a request to sum the bins and
// store the result for the caller. The peak and run tests read a sparse grid of bins rather than
// all 256, so counts lying between the grid bins have no influence on them.
constexpr int32_t kSampleStep = 8; // the sampled bins 0, 8, ..., 248

// Summed in 64 bits so the addition cannot overflow; both callers narrow the result to 32 bits
// when they store it as the total.
int64_t sumOf(const int32_t *histogram, int32_t bins)
{
    int64_t sum = 0;
    for (int32_t i = 0; i < bins; ++i)
        sum += histogram[i];
    return sum;
}

} // namespace

int32_t QYStructNop() { return QY_SUCCESS; }

// Inverts b in place, then adds the inverted value to a, capped at 255. With a = 100 and b = 200,
// b becomes 55 and a becomes 155. The inversion has to come first, and b stays inverted
// afterwards.
void QYInvertAndAccumulate(uint8_t *a, uint8_t *b, int32_t width, int32_t height)
{
    if (a == nullptr || b == nullptr || width < 1 || height < 1)
        return;
    for (int64_t i = 0; i < int64_t{width} * height; ++i) {
        b[i] = uint8_t(255 - b[i]);
        a[i] = uint8_t(std::min(255, a[i] + b[i]));
    }
}

// Adds up, level by level from 0, how many bins hold at least that count, and stops at the first
// level where the running sum reaches (100 - percent)% of the total. For {0, 4, 10, 2} and percent
// 50 the need is 8, the sums run 4, 7, 10, the level is 2, and the bounds become bins 1 and 3.
int32_t QYHistogramLevelBounds(int32_t *total, const int32_t *histogram, int32_t bins, int32_t *first,
                               int32_t *last, int32_t percent)
{
    if (total == nullptr || histogram == nullptr || first == nullptr || last == nullptr || bins < 1)
        return QY_PARAERROR;
    if (*total == 0)
        *total = int32_t(sumOf(histogram, bins));
    const int64_t need = int64_t{100 - percent} * *total / 100;
    // Level -1 lets every non-negative bin qualify; it stays so when percent is 100 or more.
    int64_t level = -1;
    if (need > 0) {
        // The count of bins holding at least k only changes at the bins'
        // values: walk those steps instead of every level.
        std::vector<int32_t> sorted(histogram, histogram + bins);
        std::sort(sorted.begin(), sorted.end());
        int64_t reached = 0, k = 0;
        size_t below = 0;
        while (level < 0) {
            while (below < sorted.size() && sorted[below] < k)
                ++below;
            const int64_t holding = int64_t(sorted.size() - below);
            if (holding == 0)
                break;
            // Levels k to sorted[below] are all met by the same number of bins, so they are taken
            // as one step.
            const int64_t steps = sorted[below] - k + 1;
            // The division rounds up to the first level that meets the need. In the example above,
            // k = 1, reached = 4 and holding = 3 give 1 + 6 / 3 - 1 = 2.
            if (reached + steps * holding >= need)
                level = k + (need - reached + holding - 1) / holding - 1;
            reached += steps * holding;
            k = int64_t{sorted[below]} + 1;
        }
    }
    for (int32_t i = 0; i < bins; ++i)
        if (histogram[i] >= level) {
            *first = i;
            break;
        }
    for (int32_t i = bins - 1; i >= 1; --i)
        if (histogram[i] >= level) {
            *last = i;
            break;
        }
    return QY_SUCCESS;
}

int32_t QYWidenWindowToShare(int32_t *total, const int32_t *histogram, int32_t bins, int32_t start, int32_t end,
                             int32_t *first, int32_t *last, int32_t percent)
{
    if (total == nullptr || histogram == nullptr || first == nullptr || last == nullptr || bins < 1 || start < 0 ||
        end >= bins || start > end)
        return QY_PARAERROR;
    if (*total == 0)
        *total = int32_t(sumOf(histogram, bins));
    *first = start;
    *last = end;
    int64_t sum = 0;
    for (int32_t i = start; i <= end; ++i)
        sum += histogram[i];
    // A window already above percent is returned unchanged with QY_NOTHING. Otherwise the target
    // is the complementary share: with percent 10 and a total of 100, a window holding 8 grows
    // until it holds 90.
    if (sum * 100 > int64_t{percent} * *total)
        return QY_NOTHING;
    const int64_t need = int64_t{100 - percent} * *total / 100;
    // Each round adds a bin on both sides without testing in between, so the window may pass the
    // target by one bin. It ends at the full range if the target is not reached.
    while (sum < need && (*first > 0 || *last < bins - 1)) {
        if (*first > 0)
            sum += histogram[--*first];
        if (*last < bins - 1)
            sum += histogram[++*last];
    }
    return QY_SUCCESS;
}

// Pixels further than tolerance from the reference are counted under their own value; the others
// are painted 255 in the image. The histogram is added to, not cleared, and needs 256 bins.
int32_t QYDifferenceHistogram(uint8_t *image, int32_t width, int32_t height, const uint8_t *reference,
                              int32_t tolerance, int32_t *histogram)
{
    if (image == nullptr || reference == nullptr || histogram == nullptr)
        return QY_PARAERROR;
    for (int64_t i = 0; i < int64_t{std::max(width, 0)} * std::max(height, 0); ++i) {
        if (std::abs(image[i] - reference[i]) > tolerance)
            ++histogram[image[i]];
        else
            image[i] = 255;
    }
    return QY_SUCCESS;
}

int32_t QYTwoPeakCheck(const int32_t *histogram, int32_t count, int32_t *level1, int32_t *level2, int32_t *flag)
{
    if (histogram == nullptr || level1 == nullptr || level2 == nullptr || flag == nullptr)
        return QY_PARAERROR;
    // Eight slots match the eight bins tested, 0 to 224 in steps of 32.
    int32_t found[8], n = 0;
    for (int32_t bin = 0; bin <= 224; bin += 32)
        if (histogram[bin] > count / 4 + 1)
            found[n++] = bin;
    *flag = n == 2 ? 1 : 0;
    if (n == 2) {
        // level1 gets the less populated bin and level2 the fuller one; a tie keeps bin order.
        // Both are left unwritten unless the flag is 1.
        const bool swap = histogram[found[1]] < histogram[found[0]];
        *level1 = swap ? found[1] : found[0];
        *level2 = swap ? found[0] : found[1];
    }
    return QY_SUCCESS;
}

int32_t QYReplaceByte(uint8_t *buffer, int32_t length, int32_t mode, uint8_t from, uint8_t to)
{
    if (mode != 1 || buffer == nullptr)
        return QY_PARAERROR;
    std::replace(buffer, buffer + std::max(length, 0), from, to);
    return QY_SUCCESS;
}

void QYCountStrongBins(const int32_t *histogram, int32_t count, int32_t *strong, int32_t *occupied)
{
    if (histogram == nullptr || strong == nullptr || occupied == nullptr)
        return;
    int32_t largest = 0;
    for (int32_t bin = 0; bin < 256; bin += kSampleStep)
        largest = std::max(largest, histogram[bin]);
    // The bar adapts to the data but never drops below 10. A largest bin of 5000 and a count of
    // 40000 give max(10, 50, 40) = 50, and a bin of exactly 50 is not strong.
    const int32_t threshold = std::max({10, largest / 100, count / 1000});
    *strong = *occupied = 0;
    for (int32_t bin = 0; bin < 256; bin += kSampleStep) {
        *strong += histogram[bin] > threshold;
        *occupied += histogram[bin] != 0;
    }
}

int32_t QYHistogramPeaks(const int32_t *histogram, uint8_t *flags, int16_t *peak1, int16_t *peak2)
{
    if (histogram == nullptr || flags == nullptr || peak1 == nullptr || peak2 == nullptr)
        return QY_PARAERROR;
    int32_t p1 = 0;
    for (int32_t bin = 0; bin < 256; bin += kSampleStep)
        if (histogram[bin] > histogram[p1])
            p1 = bin;
    int32_t p2 = -1;
    for (int32_t bin = 0; bin < 256; bin += kSampleStep)
        if (std::abs(bin - p1) >= 24 && (p2 < 0 || histogram[bin] > histogram[p2]))
            p2 = bin;
    *peak1 = int16_t(p1);
    *peak2 = int16_t(p2 < 0 ? 0 : p2);
    *flags = 0;
    if (histogram[p1] > 0)
        *flags = (p2 >= 0 && histogram[p1] < 20 * int64_t{histogram[p2]}) ? 2 : 1;
    return QY_SUCCESS;
}

// Returns 1 when the sampled bins form at most three runs, each spanning 40 or less. An empty
// histogram has no runs and also gives 1. A single quiet sample is bridged: busy bins 80 and 96
// with 88 quiet make one run of width 16.
int32_t QYHistogramRunsNarrow(const int32_t *histogram)
{
    if (histogram == nullptr)
        return 0;
    int32_t runs = 0, runStart = -1, runEnd = -1, quiet = 0;
    bool narrow = true;
    for (int32_t bin = 0; bin < 256; bin += kSampleStep) {
        if (histogram[bin] > 2) {
            if (runStart < 0) {
                runStart = bin;
                ++runs;
            }
            runEnd = bin;
            quiet = 0;
        } else if (runStart >= 0 && ++quiet == 2) { // two quiet samples end a run
            narrow &= runEnd - runStart <= 40;
            runStart = -1;
            quiet = 0;
        }
    }
    // A run still open at the last sample was not closed in the loop, so its width is tested here.
    if (runStart >= 0)
        narrow &= runEnd - runStart <= 40;
    return runs > 3 ? 0 : (narrow ? 1 : 0);
}
