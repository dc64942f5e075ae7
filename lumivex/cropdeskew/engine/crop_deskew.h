/*
 * crop_deskew.h - the detection step of one strip: skew angle and the
 * document's four edge lines.
 *
 *   cdcCropDeskew        after the strip's preprocessing: the skew angle
 *                        (or the front side's, for a rear side that follows
 *                        it), the left and right lines, the top line, stray
 *                        edges beside and below the document removed, the
 *                        bottom line (or the mirrored front's lines for a
 *                        rear side cropped like its front), shadow
 *                        allowances, a card's dark frame cut, the region of
 *                        interest, and the final points moved 0.02 inch into
 *                        the document and converted to strip pixels
 *   cdcFindBottomCorner  lines still needed below the strip before the
 *                        document's lowest corner is in it
 *
 * Detection runs in the strip's 100-dpi samples (rows counted from the
 * first carried-over row); the record's eight nBorderPos fields end in strip
 * pixels. The top and bottom lines run at the skew angle, the left and
 * right lines across it. A side that fails keeps usable defaults (the rough
 * document box, no angle, no request, no region map), so the output can
 * still be the uncropped strip.
 *
 * On the carrier-sheet record set (nInstance 1) the tuning is the sheet's,
 * the points stay in sample pixels without extra crop or limits, the side
 * points after the side, top and bottom crops are saved for the sheet's
 * own crop, and the edge map is left as it was found.
 *
 * Results: 1 (or -2 when a step refused its arguments, which does not fail
 * the strip); 2 the document is too small; -9 out of memory; a failing
 * step's result (0 or below).
 */
#ifndef LUMIVEX_CROPDESKEW_CROP_DESKEW_H
#define LUMIVEX_CROPDESKEW_CROP_DESKEW_H

#include <cstdint>

struct CDCInfo;

struct CropDeskewArgs {
    int32_t nDoGetBackground = 0; // a backing was measured for the side
    int32_t nBackgroundVal = 0;   // its luminance
    int32_t nDoDetectCornerTop = 1, nDoDetectCornerBottom = 1;
    int32_t nIsFirstStrip = 1;
    double dSzEOPGap = 0; // inches
    int32_t nInstance = 0; // the record set: 0 ordinary, 1 the carrier sheet's
    int32_t nIsRearSide = 0;
    int32_t nIsPageMode = 0;
    int32_t nDoHasIRImage = 0;
    int32_t nDoDetectHorizontal = 0, nDoDetectSide = 0, nDoDetectSideDiff = 0;
    const int32_t *pnDoCutSide = nullptr; // top, left, right, bottom: sides the dark-border cut may move
    int32_t nWidth = 0;                   // of the strip, pixels
    int32_t nHeight = 0;                  // last line of the strip's scan area (its height without one)
};

int32_t cdcCropDeskew(const CropDeskewArgs &a, CDCInfo *pInfo, int32_t *pnRequestHeightLast);

/* dAngle in degrees; border points in strip pixels. */
void cdcFindBottomCorner(const CDCInfo &info, int32_t *pnRequestHeightLast, int32_t nWidth, int32_t nHeight,
                         double dAngle);

#endif /* LUMIVEX_CROPDESKEW_CROP_DESKEW_H */
