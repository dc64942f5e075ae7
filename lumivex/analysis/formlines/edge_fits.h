/*
 * edge_fits.h - angle and straightness of the two edges of a segment.
 *
 *   FLRFitSegmentEdges   angle (1/1000 degree) and score of both edges
 *   FLRIsStraightSegment whether the first-row edge is straight
 *
 * Long segments are judged on up to four sample sets of 24 points.
 */
#ifndef LUMIVEX_ANALYSIS_FORMLINES_EDGE_FITS_H
#define LUMIVEX_ANALYSIS_FORMLINES_EDGE_FITS_H

#include "analysis/formlines/flr_records.h"

int32_t FLRFitSegmentEdges(const FLRCandidateLines *lines, FLRLineSegment *segment);
/* 1 straight, 0 not; the rows point at the segment's first position. */
int32_t FLRIsStraightSegment(uint16_t resolution, const int32_t *firstRows, const int32_t *lastRows, int32_t length);

#endif /* LUMIVEX_ANALYSIS_FORMLINES_EDGE_FITS_H */
