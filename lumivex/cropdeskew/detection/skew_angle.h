/*
 * skew_angle.h - the document's skew angle from pairs of edge points.
 *
 * Edge points are sampled along the top, left and right edges of the
 * rough box (every fourth sampled line moved by up to half a step with a
 * generator seeded by the box's top row, so one strip always gives one
 * answer); every pair on one edge votes for its slope in bins of the
 * angle step, and the strongest window of bins gives the vote-weighted
 * mean. Pairs that run straight along the first or outer sample rows and
 * columns (more likely the scan area's border) count 15 percent.
 *
 * Angles in degrees, positive when the top edge rises to the right.
 */
#ifndef LUMIVEX_CROPDESKEW_SKEW_ANGLE_H
#define LUMIVEX_CROPDESKEW_SKEW_ANGLE_H

#include <cstdint>

#include "cropdeskew/detection/edge_map.h"

namespace lv::cdc {

struct SkewRequest {
    int32_t edgeMask = 192; // bits of an edge byte that count
    int32_t seamBand = 0;   // half-height of the seam band on a continued strip
    int32_t seamRow = 0;    // sample row where a continued strip's own rows begin (0: first strip)
    int32_t pointsPerLine = 2;
    int32_t windowHalf = 3;
    float angleStep = 0.1f;
    int32_t angleLen = 0;     // expected edge length in sample pixels
    int32_t resolution = 100; // of the samples
};

/* 1 with *angle set, 0 when no angle was found. */
int cdcGetSkewedAngle(const EdgeMap &map, const SkewRequest &req, double *angle);

/* The voting of one edge: pairs at least minDist apart along the edge. */
void cdcGetTanMtx(const int32_t *coordA, const int32_t *coordB, int32_t points, int32_t *votes, const int32_t *tan,
                  int32_t steps, int32_t minDist, int32_t bandMin, int32_t bandMax);

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_SKEW_ANGLE_H */
