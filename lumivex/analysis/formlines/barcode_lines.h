/*
 * barcode_lines.h - short parallel segments side by side grouped into the
 * bar groups that the group post-pass starts from. Nothing in the removal
 * path calls it yet.
 */
#ifndef LUMIVEX_ANALYSIS_FORMLINES_BARCODE_LINES_H
#define LUMIVEX_ANALYSIS_FORMLINES_BARCODE_LINES_H

#include "analysis/formlines/flr_records.h"

/*
 * FLRSegmentsOverlap
 *   a1, b1 / a2, b2  end points of two segments
 *   type, kind       axis of each projection: 1 x, 2 y
 * Return: 1 when each segment, projected onto the other's line, overlaps it
 *         with a length within 80 % and reaching past one of its ends;
 *         else 0 (*result -11 for a type or kind outside 1 and 2).
 */
int32_t FLRSegmentsOverlap(QYPoint a1, QYPoint b1, QYPoint a2, QYPoint b2, int32_t type, int32_t kind, int32_t *result);
/* 0, -2 (no memory) or -4000 (a group could not be unlinked). */
int32_t FLRBarcodeLinesMatching(const FLRCandidateStore *candidates, FLRStoreList *groups);

#endif /* LUMIVEX_ANALYSIS_FORMLINES_BARCODE_LINES_H */
