/*
 * skew.h - an object's skew from the outline of its box.
 *
 *   FLRMeasureBorderAngles  up to 12 angles: three sections of each border
 *   FLRFitEdgeAngle         a line fit that leaves out the worst quarter
 *   FLRMergeEdgeAngles      sections that agree are refitted together
 *
 * Angles are degrees in (-90, 90]; fit mode 2 fits y on x (near-horizontal
 * borders), 1 x on y.
 */
#ifndef LUMIVEX_ANALYSIS_FORMLINES_SKEW_H
#define LUMIVEX_ANALYSIS_FORMLINES_SKEW_H

#include "analysis/formlines/flr_records.h"

/* 0, or -13 when capacityBytes has no room for 12 angles (count untouched). */
int32_t FLRMeasureBorderAngles(const uint8_t *pixels, int32_t rowDistance, int32_t height, uint16_t resolution,
                               const FLRObject *object, uint8_t inkValue, double *angles, uint32_t capacityBytes,
                               int32_t *count);
/* 0; -4 more than 64 points; -10 fewer than 2. */
int32_t FLRFitEdgeAngle(const QYPoint *points, int32_t count, double *angle, int32_t fitMode, int64_t *score);
/* 0; -11 more than three sections; -4 last before first. At most 48 points
 * together. */
int32_t FLRMergeEdgeAngles(const QYPoint *u, int32_t nU, const QYPoint *v, int32_t nV, const QYPoint *w, int32_t nW,
                           const double *sectionAngles, int32_t first, int32_t last, double *out, int32_t *outCount,
                           int32_t fitMode, int64_t *score);

#endif /* LUMIVEX_ANALYSIS_FORMLINES_SKEW_H */
