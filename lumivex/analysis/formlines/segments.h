/*
 * segments.h - the segment store of a band and the tests of one segment.
 *
 *   FLRLinkSegmentChunk           chains the records of a fresh chunk
 *   FLRResetSegmentChunks         empties every chunk for a new band
 *   FLRBuildSegmentLists          normal (4, 8, 16, 32), thick (64), over-thick (128) lists
 *   FLRSortSegmentsByLength       the normal list, longest first
 *   FLRCheckHorizontalCoverage    first pass: removal only when the lines cover the band
 *   FLRSegmentThicknessStatistics thinnest quarter, thickest quarter, mean
 *   FLRIsRegularThickness         whether the thickness stays even along it
 *   FLRTouchesMarkedLines         whether both ends meet labelled lines
 */
#ifndef LUMIVEX_ANALYSIS_FORMLINES_SEGMENTS_H
#define LUMIVEX_ANALYSIS_FORMLINES_SEGMENTS_H

#include "analysis/formlines/flr_records.h"

namespace flr {
/* Segment flags. */
inline constexpr uint16_t kSegStraight = 0x01;
inline constexpr uint16_t kSegRegular = 0x02;
inline constexpr uint16_t kSegTouchesLines = 0x10;
inline constexpr uint16_t kSegRemove = 0x80;
inline constexpr uint16_t kSegShortKept = 0x100;
inline constexpr uint16_t kSegOtherDirection = 0x200;
inline constexpr uint16_t kSegAccepted = 0x380;
} // namespace flr

int32_t FLRLinkSegmentChunk(FLRLineSegment *first, int32_t count);
void FLRResetSegmentChunks(FLRCandidateLines *lines);
/* 0, or -5 when the first chunk holds no segment. */
int32_t FLRBuildSegmentLists(FLRCandidateLines *lines);
/* 0, or -5 for an empty list; the cursor becomes the new head. */
int32_t FLRSortSegmentsByLength(FLRLineSegment **head, FLRLineSegment **cursor);
/*
 * FLRCheckHorizontalCoverage
 *   continued  null, or a flag per position of the band: the positions the
 *              removal of the accepted segments goes on over, under the
 *              glyphs that stand on the line (they count as covered)
 * Return: 0. In the first pass, takes the removal back from every accepted
 * segment unless the line covers half the band and reaches into its first
 * and last thirds.
 */
int32_t FLRCheckHorizontalCoverage(FLRCandidateLines *lines, const uint8_t *continued);
int32_t FLRSegmentThicknessStatistics(const FLRCandidateLines *lines, FLRLineSegment *segment);
/* 1 or 0; starts and ends are the run rows from the segment's first position. */
int32_t FLRIsRegularThickness(int32_t resolution, int32_t angle, const int32_t *starts, const int32_t *ends,
                              int32_t count);
/*
 * FLRTouchesMarkedLines
 *   first, last  the segment's first and last position (image coordinates)
 *   mask         labels that count as a line (96: 32 and 64)
 * Return: 1 when both ends meet such a pixel, else 0.
 */
int32_t FLRTouchesMarkedLines(const QYImage *image, int32_t unused1, const FLRParameters *params, int32_t first,
                              int32_t last, const int32_t *starts, const int32_t *ends, int32_t unused2, int32_t mask,
                              int32_t direction);

#endif /* LUMIVEX_ANALYSIS_FORMLINES_SEGMENTS_H */
