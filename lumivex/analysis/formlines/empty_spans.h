/*
 * empty_spans.h - clearing the lines of a table where nothing but the lines
 * is: spans along the lines in which every band is solid and every gap is
 * free of ink. The lines take 64 or 32 there, as their direction is asked
 * for or not.
 *
 *   FLRClearLinesInEmptySpans  the whole step
 *   FLRSampleGapRuns           long non-ink runs on two lines inside the gaps
 *   FLRKeepSolidSpans          spans across which every band is solid
 *   FLREmptySpansOfGaps        the parts of the spans where every gap is empty
 *   FLRSpansOfLinesAlone       the parts where every band holds its line alone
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
/*
 * FLRSpansOfLinesAlone
 *   Keeps the positions of the spans where each band holds no more ink
 *   across than most of the spans' positions do (its line's thickness): a
 *   glyph's foot or a serif lying on the line inside the band's margin
 *   rows, which the gaps do not see, is no part of the line. The spans are
 *   rebuilt from what is left (counters as in FLREmptySpansOfGaps).
 * Return: 0, -11 for a counter buffer of an unknown allocation mode, -2
 *         without memory.
 */
int32_t FLRSpansOfLinesAlone(const QYBitmap *sheared, const QYRect *rect, const QYElementStore *bands,
                             QYElementStore *spans, QYBuffer *counters, uint8_t inkValue, int32_t direction);

#endif /* LUMIVEX_ANALYSIS_FORMLINES_EMPTY_SPANS_H */
