/*
 * intervals.h - interval lists (element stores of {start, end}, inclusive)
 * of line bands, gaps and runs.
 *
 *   FLRListBandsAndGaps    bands of one axis's candidate lines and the gaps between
 *   FLRCollectRuns         runs of ink or non-ink along a line of pixels
 *   FLRIntersectIntervals  pairwise overlaps of two lists
 *   FLRZeroCountRuns       runs of zero counters
 */
#ifndef LUMIVEX_ANALYSIS_FORMLINES_INTERVALS_H
#define LUMIVEX_ANALYSIS_FORMLINES_INTERVALS_H

#include "analysis/formlines/flr_records.h"
#include "analysis/qy/element_store.h"

/* 0; -5 direction 1 without lines; -11 direction 1 bands outside the
 * rectangle; -6 or -2 append failed; -4 bad direction. */
int32_t FLRListBandsAndGaps(const FLRObject *object, const QYRect *rect, QYElementStore *bands, QYElementStore *gaps,
                            int32_t direction);
/* 0, -2 append failed, -4 type not 1 (runs of value) or 2 (runs of other values). */
int32_t FLRCollectRuns(int32_t origin, const uint8_t *first, int32_t count, int32_t step, uint8_t value, int32_t type,
                       int32_t minLength, QYElementStore *store);
int32_t FLRIntersectIntervals(const QYElementStore *a, const QYElementStore *b, QYElementStore *out);
/* Counters are int16; 0 or -2. */
int32_t FLRZeroCountRuns(QYElementStore *store, int32_t origin, const QYBuffer *counters);

#endif /* LUMIVEX_ANALYSIS_FORMLINES_INTERVALS_H */
