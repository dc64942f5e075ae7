/*
 * histogram.h - tools on 256-bin histograms of 8-bit levels.
 *
 *   SmoothHistogram5          1-4-6-4-1 smoothing in place
 *   AddHistogram              bin-wise sum with a running total
 *   OtsuThreshold             Otsu's threshold on 64-bit counts
 *   GetHistogramPeakWidth     widths of the main peak and a symmetry flag
 *   CheckTwoPeakHistogram     one narrow peak pair?
 *   CheckSinglePeakHistogram  one narrow peak?
 *   TwoPeakWidths             widths of two given peaks, walked together
 *   RegionHistogramPeaks      counts a rectangle, finds dark and light peaks
 *
 * Histograms are 256 signed 32-bit counts unless stated. Nothing here
 * allocates or keeps state; every operation answers 0.
 */
#ifndef LUMIVEX_PRIMITIVES_HISTOGRAM_H
#define LUMIVEX_PRIMITIVES_HISTOGRAM_H

#include <cstdint>

#include "frame/image_view.h"

/* Bin i becomes (h[i-2] + 4 h[i-1] + 6 h[i] + 4 h[i+1] + h[i+2]) >> 4;
 * missing terms at the ends are left out without renormalising. */
int SmoothHistogram5(int32_t *histogram);
int AddHistogram(const int32_t *source, int32_t n, int32_t *target, int32_t *total);
/* The bin maximising the between-class variance (earliest on ties); 0
 * when none improves on 0, the means then unwritten. */
int32_t OtsuThreshold(const uint64_t *counts, int32_t bins, double *lowerMean, double *upperMean);

/*
 * GetHistogramPeakWidth
 *   symmetric   1 when the right minus the left width lies in -6..6
 *   leftWidth   kept as given when the main peak is at level 0
 * Notes
 *   1. The main peak is found by the peak scan: a level is confirmed as a
 *      peak after ten falls below it; it is the main peak when higher than
 *      level 0's count and every earlier peak.
 *   2. Widths run to the first level below both the peak and the floor
 *      (int)(total x 0.0027); the left width counts one more than the
 *      distance.
 */
int GetHistogramPeakWidth(const int32_t *histogram, int32_t total, int32_t *symmetric, int32_t *rightWidth,
                          int32_t *leftWidth);
int CheckTwoPeakHistogram(const int32_t *histogram, int32_t total, int32_t *flag);
int CheckSinglePeakHistogram(const int32_t *histogram, int32_t total, int32_t *flag);
/* Written only when all four sides end within 255 levels; a side that runs
 * off the histogram ends there (left: level + 1, right: 255 - level). */
int TwoPeakWidths(const int32_t *histogram, int32_t total, int32_t level1, int32_t limit1, int32_t level2,
                  int32_t limit2, int32_t *width1, int32_t *width2);
/* Columns firstColumn..lastColumn and rows firstRow..lastRow, inclusive. */
struct RegionBounds {
    int32_t firstColumn = 0, firstRow = 0, lastColumn = 0, lastRow = 0;
};
/* The dark (up to 128) and light (above 128) peaks of a region. */
struct RegionPeaks {
    int32_t darkLevel = 0, darkCount = 0;
    int32_t lightLevel = 0, lightCount = 0;
};
/* Counts the region of an 8-bit plane (only pixels and stride are read)
 * into histogram and count, which accumulate across calls; the peaks are
 * those of the accumulated counts. */
int RegionHistogramPeaks(const lv::ImageView &plane, const RegionBounds &region, int32_t *histogram, int32_t *count,
                         RegionPeaks *peaks);

#endif /* LUMIVEX_PRIMITIVES_HISTOGRAM_H */
