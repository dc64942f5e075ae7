/*
 * empty_spans.h - clearing the lines of a table where nothing but the lines
 * is: spans along the lines in which every band is solid and every gap is
 * free of ink. Horizontal table lines take 64 or 32 there; the ink of
 * vertical table lines goes back to unexamined ink for the page scan.
 *
 *   FLRClearLinesInEmptySpans  the whole step
 *   FLRSampleGapRuns           long non-ink runs on two lines inside the gaps
 *   FLRKeepSolidSpans          spans across which every band is solid
 *   FLREmptySpansOfGaps        the parts of the spans where every gap is empty
 */
#ifndef LUMIVEX_ANALYSIS_FORMLINES_EMPTY_SPANS_H
#define LUMIVEX_ANALYSIS_FORMLINES_EMPTY_SPANS_H

#include "analysis/formlines/flr_records.h"
#include "analysis/qy/element_store.h"

/*
 * FLRClearLinesInEmptySpans
 *   sheared       the object sheared along and across its angle
 *   first, second the shift tables of the two shears
 * Return: 0, the error of the band listing, or -2.
 */
int32_t FLRClearLinesInEmptySpans(QYImage *image, FLRObject *object, const QYBitmap *sheared, const QYRect *rect,
                                  const QYBuffer *first, const QYBuffer *second, const FLRCandidateLines *lines,
                                  const FLRParameters *params, const FLRLineRequest *request, uint8_t inkValue,
                                  QYElementStore *bands, QYElementStore *gaps, int32_t direction);
int32_t FLRSampleGapRuns(const QYBitmap *sheared, const QYRect *rect, const QYElementStore *bands, uint8_t inkValue,
                         const FLRParameters *params, const FLRLineRequest *request, int32_t direction,
                         QYElementStore *out1, QYElementStore *out2);
int32_t FLRKeepSolidSpans(const QYBitmap *sheared, uint8_t inkValue, const QYElementStore *spans,
                          const QYElementStore *bands, QYElementStore *out, int32_t direction);
int32_t FLREmptySpansOfGaps(const QYBitmap *sheared, const QYRect *rect, const QYElementStore *gaps,
                            QYElementStore *spans, QYBuffer *counters, uint8_t inkValue, int32_t direction);

#endif /* LUMIVEX_ANALYSIS_FORMLINES_EMPTY_SPANS_H */
