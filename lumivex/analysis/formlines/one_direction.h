/*
 * one_direction.h - an object whose lines run one way: a single stroke of
 * even thickness is relabelled in one fill; otherwise its one candidate
 * band goes to the segment builder. Short, thin objects are also recorded
 * as candidates.
 */
#ifndef LUMIVEX_ANALYSIS_FORMLINES_ONE_DIRECTION_H
#define LUMIVEX_ANALYSIS_FORMLINES_ONE_DIRECTION_H

#include "analysis/formlines/flr_records.h"

/*
 * FLRAnalyseOneDirection
 *   seedX, seedY  a pixel of the object
 *   store         candidate store, or null
 *   direction     1 horizontal lines, 2 vertical lines
 * Return: 0; -4 bad direction (after the skew and projections were taken);
 *         the error of the projection, the fill or the candidate append.
 */
int32_t FLRAnalyseOneDirection(QYImage *image, FLRCandidateLines *lines, FLRParameters *params, int32_t seedX,
                               int32_t seedY, FLRObject *object, uint8_t inkValue, FLRCandidateStore *store,
                               FLRWorkBuffers *work, int32_t direction, const FLRLineRequest *request);

/* Copies and band-filters both profiles of the object (the drivers' step). */
int32_t FLRFilterProfiles(FLRObject *object, FLRWorkBuffers *work);

/* Appends the object as a short-segment candidate; 0 or the append error. */
int32_t FLRRecordCandidate(FLRCandidateStore *store, const FLRObject *object, int32_t angle, int32_t seedX,
                           int32_t seedY);

#endif /* LUMIVEX_ANALYSIS_FORMLINES_ONE_DIRECTION_H */
