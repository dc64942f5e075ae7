/*
 * candidate_lines.h - candidate line positions from an object's profiles.
 *
 *   FLRMarkCandidateLinePositions  profile -> bitmap of candidate bins
 *   FLRNextCandidateRun            next run of 1 in an axis's bitmap
 *   FLRCountCandidateLines         runs and strong runs of an axis
 *   FLRCandidateGapStatistics      longest and shortest gap between runs
 *   FLRClearCandidateRun           drops a rejected run
 *   FLRCopyProjection              keeps a profile before it is filtered
 *   FLRLengthAlongAxis             skew-corrected extent along an axis
 *
 * Axis 1 is the profile onto the horizontal axis (one bin per column of the
 * sheared object: vertical lines peak there), axis 2 the profile onto the
 * vertical axis. Any other axis gives -4 without touching the record.
 */
#ifndef LUMIVEX_ANALYSIS_FORMLINES_CANDIDATE_LINES_H
#define LUMIVEX_ANALYSIS_FORMLINES_CANDIDATE_LINES_H

#include "analysis/formlines/flr_records.h"

/*
 * FLRMarkCandidateLinePositions
 * Return: 0; -4 null buffer or negative margin; -11 profile without data
 * or an unknown allocation mode of the bitmap; -5 empty profile; -2 no
 * memory for the bitmap.
 * Notes
 *   1. Every bin above the threshold marks itself and its margins, clipped.
 */
int32_t FLRMarkCandidateLinePositions(const QYBuffer *profile, QYBuffer *bitmap, int32_t threshold,
                                      int32_t marginBefore, int32_t marginAfter);
/* start..end of the first run at or after from; both -1 when none. */
int32_t FLRNextCandidateRun(const FLRObject *object, int32_t from, int32_t *start, int32_t *end, int32_t axis);
int32_t FLRCountCandidateLines(FLRObject *object, int32_t axis);
int32_t FLRCandidateGapStatistics(FLRObject *object, int32_t axis);
/* Writes value into start..end; -4 null bitmap, -11 (logged) out of range. */
int32_t FLRClearCandidateRun(QYBuffer *bitmap, int32_t iStartIndex, int32_t iEndIndex, uint8_t value);
int32_t FLRCopyProjection(FLRObject *object, int32_t axis);
/* Stores and returns the length; -4 for a bad axis. */
int32_t FLRLengthAlongAxis(FLRObject *object, int32_t axis, int32_t angle);

/* Grows a QY buffer to hold bytes (mode 1 pool-1 spare allocator under its
 * owner, mode 2 AllocateMemory with half again): 0, -2 or -11. A grown
 * block comes back zeroed; a large enough one is left as it is. */
int32_t FLREnsureBuffer(QYBuffer *buffer, uint64_t bytes);

#endif /* LUMIVEX_ANALYSIS_FORMLINES_CANDIDATE_LINES_H */
