/*
 * segment_builder.h - bands cut into segments, linked into lines, and the
 * pixels of accepted lines relabelled: 64 for a line of a requested
 * direction, 32 for one that stays.
 *
 *   FLRProcessCandidateBands  every run of a candidate bitmap
 *   FLRProcessBandList        every interval of a band list
 *   FLRBuildBandSegments      one band: segments, linking, relabelling
 *   FLRAddLineSegment         records one segment with its measurements
 *
 * Direction 1 = horizontal lines (positions are columns), 2 = vertical.
 */
#ifndef LUMIVEX_ANALYSIS_FORMLINES_SEGMENT_BUILDER_H
#define LUMIVEX_ANALYSIS_FORMLINES_SEGMENT_BUILDER_H

#include "analysis/formlines/flr_records.h"
#include "analysis/qy/element_store.h"

/* 0; -4 class without thickness bits; -2 no chunk for the segment. */
int32_t FLRAddLineSegment(const QYImage *image, FLRCandidateLines *lines, const FLRParameters *params, int32_t start,
                          int32_t end, uint8_t cls, int32_t direction);
/* -4 bad direction; else 0, or -5 when the band gave no normal segment. */
int32_t FLRBuildBandSegments(QYImage *image, FLRObject *object, FLRCandidateLines *lines, FLRParameters *params,
                             const FLRLineRequest *request, uint8_t inkValue, int32_t direction);
/* 0, or -4 for a bad direction. */
int32_t FLRProcessCandidateBands(QYImage *image, FLRObject *object, FLRCandidateLines *lines, FLRParameters *params,
                                 const FLRLineRequest *request, uint8_t inkValue, int32_t direction);
int32_t FLRProcessBandList(QYImage *image, FLRObject *object, FLRCandidateLines *lines, FLRParameters *params,
                           const FLRLineRequest *request, uint8_t inkValue, const QYElementStore *bands,
                           int32_t direction);

/* The first chunk of the store chained for its 100 segments. */
void FLRPrepareSegmentStore(FLRCandidateLines *lines);

#endif /* LUMIVEX_ANALYSIS_FORMLINES_SEGMENT_BUILDER_H */
