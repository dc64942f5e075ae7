/*
 * top_bottom_crop.h - the top and bottom edge lines of a document in a
 * strip's 100-dpi edge map, and the corners at their ends.
 *
 *   cdcCroppingTop/Bottom  a line at the skew angle swept across the rows
 *                          from outside the document inward stops at the
 *                          first row where enough edge pixels lie on or just
 *                          outside it (a middle inch counts 1.4 times for the
 *                          top; a burst of strong rows in a short window also
 *                          stops it). With corner detection the found edge is
 *                          traced sideways to the document's corners, and a
 *                          left or right line lying inside a corner is moved
 *                          out through it (with the shadow measured there).
 *   cdcDetectBottomCorner  the lighter corner rule along an already found
 *                          bottom line (carrier-sheet code)
 *
 * Coordinates, maps and skew offsets are those of side_crop.h, with offsets
 * per column relative to the middle column: off(c) = ((1 << (b - 1)) -
 * (W / 2) t + c t) >> b. Found flags and shadow widths are arrays of four,
 * indexed 0 top, 1 left, 2 right, 3 bottom.
 *
 * The tuning values are grouped into TopBottomCropParams (names of the flat
 * argument list; fields only one of the two searches reads say so).
 * Results: 1 (or the line shadow measurement's positive result), -2 wrong
 * arguments, -9 memory exhausted, a failing shadow measurement's result. No
 * edge found: the rough document position with found 0, result 1.
 */
#ifndef LUMIVEX_CROPDESKEW_TOP_BOTTOM_CROP_H
#define LUMIVEX_CROPDESKEW_TOP_BOTTOM_CROP_H

#include <cstdint>

struct CDCInfo;

struct TopBottomCropParams {
    int32_t nEdgeMask = 240;
    int32_t nIsPageContinuation = 0; // top: a top edge already above the strip is passed first
    int32_t nDoKeepShadow = 0;       // no shadow measurement on the found line
    int32_t nKeepShadow = 0;         // no shadow measurement at the corners
    double dCos = 1, dTan = 0;       // of the negated skew angle in radians
    double dSzEOPGap = 0;            // bottom: inches below the strip where the sweep starts
    double dBottomGuard = 0.3;       // bottom
    int32_t nDoDetectCorner = 0;
    int32_t nDoDetectHorizontal = 0, nDoDetectSide = 0, nDoDetectSideDiff = 0;
    int32_t nIsDarkBg = 0; // the middle stripe W/2 +- nMidSkip is left out
    int32_t nMidSkip = 0;
    const int32_t *pnBorderProfile = nullptr; // top (bottom) profile, SampleWidth entries
    int32_t nFixedBits = 12;
    int32_t nMemExtra = 0;
    int32_t nProfileNear = 3;
    int32_t nAboveRows = 0; // top: rows above row 0 where the sweep starts
    int32_t nShadowWindow = 0;
    int32_t nEdgeDepth = 0;
    int32_t nEdgeBack = 0;
    int32_t nThreshold = 0; // nTopThreshold / nBottomThreshold
    int32_t nCornerRun = 0;
    int32_t nRowThreshold = 0;
    int32_t nWindowRows = 0;
    int32_t nWindowThreshold = 0;
    int32_t nCornerShadowInside = 0, nShadowInsideTB = 0, nCornerShadowOutside = 0, nShadowOutsideTB = 0;
    int32_t nCornerGap = 0;
    int32_t nCornerMargin = 0;
    int32_t nCornerShadowMin = 0, nCornerShadowMax = 0;
    int32_t nShadowMinRun = 0, nShadowMaxRun = 0, nShadowMinLen = 0;
    int32_t nShadowSlowRiseSum = 10, nShadowRiseSum = 18, nShadowStep = 16, nShadowStrongStep = 40, nShadowFlat = 3;
};

int32_t cdcCroppingTop(const TopBottomCropParams &p, CDCInfo *pInfo, int32_t *pnFound, int32_t *pnShadow);
/* Also drops a bottom point at most 0.8 inch from the top point. */
int32_t cdcCroppingBottom(const TopBottomCropParams &p, CDCInfo *pInfo, int32_t *pnFound, int32_t *pnShadow);

/* Searches nBandHalf rows above and below the bottom line for runs of more
 * than nMinRun edge columns; moves the left/right lines out to their ends. */
namespace lv::cdc {

/* An edge map of the samples: its bytes, size and row length. */
struct EdgePlane {
    const uint8_t *pEdge = nullptr;
    int32_t nWidth = 0, nHeight = 0, nStride = 0;
};

} // namespace lv::cdc

int32_t cdcDetectBottomCorner(int32_t nEdgeMask, CDCInfo *pInfo, int32_t *pnFound, const lv::cdc::EdgePlane &edge,
                              double dTan, int32_t nFixedBits, int32_t nBandHalf, int32_t nMinRun);

#endif /* LUMIVEX_CROPDESKEW_TOP_BOTTOM_CROP_H */
