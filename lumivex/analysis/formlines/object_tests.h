/*
 * object_tests.h - decisions about an object of the line analysis.
 *
 *   FLRRankAngles         border angles, best first
 *   FLRGapStripsDiffer    whether the gaps between parallel bands hold content
 *   FLRIsDenseLineSet     a dense pattern of lines rather than a frame
 *   FLRRunGapStatistics   widths of the runs and gaps of a bitmap
 *   FLRHasEdgePeaks       a narrow object bordered along its length
 *   FLRHasDenseWindow     a profile concentrated in one window
 *   comparators           for std::qsort-style sorting
 */
#ifndef LUMIVEX_ANALYSIS_FORMLINES_OBJECT_TESTS_H
#define LUMIVEX_ANALYSIS_FORMLINES_OBJECT_TESTS_H

#include "analysis/formlines/flr_records.h"
#include "analysis/qy/element_store.h"

/* {minimum, mean, maximum} of runs or gaps. */
struct FLRRunStatistics {
    int32_t iMin, iMean, iMax;
};

/* One ranked angle: value (1/1000 degree), count, deviation sum, largest deviation. */
struct FLRRankedAngle {
    int32_t iValue, iCount, iDeviationSum, iLargestDeviation;
};
static_assert(sizeof(FLRRankedAngle) == 16);

/* Merges equal angles (degrees, rounded to 1/1000) and ranks them; at most
 * 12 distinct values are kept (further ones are dropped). */
int32_t FLRRankAngles(const double *angles, int32_t n, int32_t *ranked, int32_t *count);
/* 1 when the widest gap between two bands holds something; error -11 no such
 * gap, -4 strips of unequal length, or a projection's error. */
int32_t FLRGapStripsDiffer(FLRObject *object, const QYImage *image, const QYRect *rect, const QYElementStore *bands,
                           const QYElementStore *gaps, uint8_t mask, int32_t direction, int32_t *error);
int32_t FLRIsDenseLineSet(const FLRObject *object, const FLRParameters *params);
void FLRRunGapStatistics(const QYBuffer *bitmap, FLRRunStatistics *runs, FLRRunStatistics *gaps);
int32_t FLRHasEdgePeaks(unsigned resolution, const QYBuffer *profileA, const QYBuffer *profileB,
                        const FLRObject *object, const FLRParameters *params, int32_t type);
int32_t FLRHasDenseWindow(const QYBuffer *profile, int32_t window);
int FLRCompareFirstDescending(const void *a, const void *b);
int FLRCompareRankedAngles(const void *a, const void *b);

#endif /* LUMIVEX_ANALYSIS_FORMLINES_OBJECT_TESTS_H */
