/*
 * side_crop.h - the left and right edge lines of a document in a strip's
 * 100-dpi edge map, and the border profiles a skewed document leaves.
 *
 *   cdcCompensateRotatedBorder  along each image border, the runs of edge
 *                               pixels where a skewed document crosses it:
 *                               each run's edge count (three lines deep)
 *                               is stored at the run end the skew points to
 *   cdcCroppingLeft/Right       a line at the skew angle swept across the
 *                               columns from the image border inward stops
 *                               at the first column where enough rows have
 *                               an edge on or just outside it; a document
 *                               lying against the image border is taken
 *                               without a sweep. The found point (one per
 *                               side, on the skewed edge line) goes to
 *                               nBorderPos_L/R of the record, moved inward
 *                               by the shadow measured just inside it.
 *
 * Coordinates are sample pixels (SampleWidth x SampleHeight at
 * SampleResolution); the edge map is read at edgeOrigin() with nEdgeStride,
 * the luminance sample at pSmpImageLum with nSmpStride. A pixel is an edge
 * when its byte has a bit of the mask. Skew offsets are fixed point:
 * offset(row) = ((1 << (b - 1)) + (row - U) t) >> b, t = rnd(tan 2^b).
 *
 * The sweep's tuning values are grouped into SideCropParams (names of the
 * flat argument list of the strip step that calls it). Results: 1 (or the
 * shadow measurement's positive result), -2 wrong arguments, -9 memory
 * exhausted, a failing shadow measurement's result. A side without an edge
 * keeps found 0 and gets the rough document position.
 */
#ifndef LUMIVEX_CROPDESKEW_SIDE_CROP_H
#define LUMIVEX_CROPDESKEW_SIDE_CROP_H

#include <cstdint>

struct CDCInfo;

/* Profiles: top and bottom nWidth entries, left and right nHeight entries.
 * Returns 1, -10 for a null profile, -2 for a bad edge image or lengths. */
namespace lv::cdc {

/* The four border profiles a compensation writes. */
struct BorderProfiles {
    int32_t *pnTop = nullptr, *pnLeft = nullptr, *pnRight = nullptr, *pnBottom = nullptr;
};

} // namespace lv::cdc

int32_t cdcCompensateRotatedBorder(const uint8_t *pEdge, int32_t nWidth, int32_t nHeight, int32_t nStride,
                                   double dAngle, const lv::cdc::BorderProfiles &profiles, int32_t nDepth,
                                   int32_t nMaxGap, int32_t nMinRun);

struct SideCropParams {
    int32_t nEdgeMask = 0;
    int32_t nEdgeMask2 = 0; // pixels matching it add three quarters of a count
    int32_t nKeepShadow = 0;
    double dAngle = 0;         // degrees
    double dTan = 0;           // tangent of the negated angle in radians
    float fAngleMin = 0.1f;    // least |angle| that picks the touch row from the profile
    double dSzEOPGap = 0;      // inches
    double dBottomGuard = 0.3; // inches kept out of the search with the gap
    double dTouchRatio = 0.6;
    const int32_t *pnBorderProfile = nullptr; // the side's profile, SampleHeight entries
    int32_t nFixedBits = 12;
    int32_t nMemExtra = 0;
    int32_t nTouchCols = 0;
    int32_t nTouchMinCount = 0;
    int32_t nProfileNear = 0;
    int32_t nEdgeWindow = 0;
    int32_t nShadowRows = 0;
    int32_t nEdgeBack = 0;
    int32_t nEdgeThreshold = 0;
    int32_t nShadowInside = 0, nShadowOutside = 0;
    int32_t nShadowMinRun = 0, nShadowMinLen = 0;
    int32_t nShadowRiseSum = 18, nShadowStep = 16, nShadowStrongStep = 40;
};

int32_t cdcCroppingLeft(const SideCropParams &p, CDCInfo *pInfo, int32_t *pnFound, int32_t *pnShadow);
/* Also drops a right point at most 0.8 inch from the left point. */
int32_t cdcCroppingRight(const SideCropParams &p, CDCInfo *pInfo, int32_t *pnFound, int32_t *pnShadow);

#endif /* LUMIVEX_CROPDESKEW_SIDE_CROP_H */
