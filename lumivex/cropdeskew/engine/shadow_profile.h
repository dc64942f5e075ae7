/*
 * shadow_profile.h - the dark band (shadow) just inside a found document
 * edge, measured on the 100-dpi luminance sample.
 *
 *   cdcDetectShadowLR  across a left (nStep +1) or right (nStep -1) edge,
 *                      averaged over rows from the middle of a row list
 *   cdcDetectShadowTB  across a top (nStep +1) or bottom (nStep -1) edge,
 *                      averaged over columns from the middle of a column list
 *
 * Both build a mean luminance profile at positions k = -outside .. inside-1
 * (k > 0 lies inside the document) and walk it from the first position with
 * samples inward: falls next to the edge mark the edge itself, a run of dark
 * positions is the band, and a rise back to paper ends it. The width written
 * to *pnShadow is minus the band's extent (0: none), so the caller moves the
 * edge inward by it.
 *
 * Offsets are skew offsets indexed by row (LR) or column (TB). Rows or
 * columns of a list that lie outside the image are not sampled.
 *
 * Result: 1 measured, 105 no shadow (width 0), -2 wrong arguments, -9 memory
 * exhausted.
 */
#ifndef LUMIVEX_CROPDESKEW_SHADOW_PROFILE_H
#define LUMIVEX_CROPDESKEW_SHADOW_PROFILE_H

#include <cstdint>

/* Thresholds of the left/right walk. */
struct ShadowWalkLR {
    int32_t nEdgeWindow;   // sets the edge zone of the walk
    int32_t nShadowRows;   // rows averaged
    int32_t nShadowInside; // profile positions inside the edge
    int32_t nShadowOutside;
    int32_t nShadowMinRun; // rise run that lets a rise sum end the walk
    int32_t nShadowMinLen; // shortest band a rise ends
    int32_t nShadowRiseSum;
    int32_t nShadowStep;
    int32_t nShadowStrongStep;
};

/* Thresholds of the top/bottom walk. */
struct ShadowWalkTB {
    int32_t nMinCols; // columns averaged
    int32_t nEdgeWindow;
    int32_t nShadowInside;
    int32_t nShadowOutside;
    int32_t nShadowMinRun; // flat run after which a rise ends the walk
    int32_t nShadowMinLen; // rise count of the sum tests
    int32_t nShadowMaxRun; // rise count that means no shadow
    int32_t nShadowSlowRiseSum;
    int32_t nShadowRiseSum;
    int32_t nShadowStep;
    int32_t nShadowStrongStep;
    int32_t nShadowFlat; // least step that counts as a rise
};

/* The luminance sample a shadow is measured in. */
struct LumPlane {
    const uint8_t *pLum = nullptr;
    int32_t nWidth = 0, nHeight = 0, nStride = 0;
};

/* nMode 0 for the side searches, 1 for the corner checks of the top and
 * bottom searches (a band only counts when it reaches the inner end). */
int32_t cdcDetectShadowLR(int32_t nStep, int32_t nMode, int32_t *pnShadow, const LumPlane &lum, int32_t nRows,
                          int32_t nEdgePos, const int32_t *pnRowList, const int32_t *pnOffsets,
                          const ShadowWalkLR &walk);

int32_t cdcDetectShadowTB(int32_t nStep, int32_t *pnShadow, const LumPlane &lum, int32_t nCols, int32_t nEdgePos,
                          const int32_t *pnColList, const int32_t *pnOffsets, const ShadowWalkTB &walk);

#endif /* LUMIVEX_CROPDESKEW_SHADOW_PROFILE_H */
