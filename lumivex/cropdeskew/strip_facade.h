/*
 * strip_facade.h - the strip-wise crop/deskew as the library's entries call
 * it: one strip of one side per call.
 *
 *   cdcCropDeskewCont_2D  checks the call, turns its flags into the options
 *                         word and the two parameter records, hands over the
 *                         default background colour, runs the strip driver,
 *                         maps its code to result and status, resets the
 *                         engine after a failed strip, and keeps the output
 *                         size for the read
 *   cdcCropDeskewCont     the same for a strip given as one buffer
 *
 * The caller owns the engine (cdcRun) for the call. Lengths are in units of
 * 1/lResolutionUnit inch. Result 0 and status 0 (or -1024: the document is
 * too small to crop) on success; failures give a negative result with its
 * status. The one-shot page and switch-background modes are cleared by
 * every call that has a status pointer.
 */
#ifndef LUMIVEX_CROPDESKEW_STRIP_FACADE_H
#define LUMIVEX_CROPDESKEW_STRIP_FACADE_H

#include <cstdint>

long cdcCropDeskewCont_2D(
    uint16_t wVID, uint16_t wPID, uint8_t **pSrc, int nIsRearSide, int nDoInternalSettings, int nAdaptiveMode,
    int nIsFirstDoc, int nDoCropping, int nDoCropReferFront, int nDoCropWithinImage, int nDisableCropWithCornersT,
    int nDisableCropWithCornersB, int nDoDeskewing, int nDoDeskewReferFront, int nDoKeepShadow, int nDoSwitchBackground,
    int nDoSetPaddedColor, int nDoFillBadPixels, int nDoErodeDarkBorder, int nDetectDocType, int nIsPageMode,
    int nDoUseIREdgeOnly, int nIsDummyImage, int nEnableBGColor, int nBGColor, int nUserDefinedBGColor,
    int nNonuniformBlackBG, int nDoUseBackgroundLum, int nDoUseBackgroundChr, int nDisableUseBackground,
    int nDoDetectBGOnBottomOnly, long lSrcBitsPerPixel, long lSrcChannelSeq, long lSrcWidth, long lSrcHeight,
    long lSrcBytesPerLine, long lXResolution, long lYResolution, uint8_t *pIRImage, long lIRBytesPerLine, long lEOPGap,
    long lResolutionUnit, long lExtraCropDarkBorder, long lExtraCrop_Top, long lExtraCrop_Bottom, long lExtraCrop_Left,
    long lExtraCrop_Right, long lExtraCropCompensationDocMax, long lExtraCropCompensation, long lShadow_Top,
    long lShadow_Bottom, long lShadow_Left, long lShadow_Right, long lEdgeFill_Top, long lEdgeFill_Bottom,
    long lEdgeFill_Left, long lEdgeFill_Right, long lDetectSideRange, long lOrientationAngle, uint8_t byFillR,
    uint8_t byFillG, uint8_t byFillB, long *plBadPixelsCount, float *pfSkewedAngle, long *plSrcRequestLines,
    long *plDstWidth, long *plDstHeight, long *plStatus);

long cdcCropDeskewCont(
    uint16_t wVID, uint16_t wPID, uint8_t *pSrc, int nIsRearSide, int nDoInternalSettings, int nAdaptiveMode,
    int nIsFirstDoc, int nDoCropping, int nDoCropReferFront, int nDoCropWithinImage, int nDisableCropWithCornersT,
    int nDisableCropWithCornersB, int nDoDeskewing, int nDoDeskewReferFront, int nDoKeepShadow, int nDoSwitchBackground,
    int nDoSetPaddedColor, int nDoFillBadPixels, int nDoErodeDarkBorder, int nDetectDocType, int nIsPageMode,
    int nDoUseIREdgeOnly, int nIsDummyImage, int nEnableBGColor, int nBGColor, int nUserDefinedBGColor,
    int nNonuniformBlackBG, int nDoUseBackgroundLum, int nDoUseBackgroundChr, int nDisableUseBackground,
    int nDoDetectBGOnBottomOnly, long lSrcBitsPerPixel, long lSrcChannelSeq, long lSrcWidth, long lSrcHeight,
    long lSrcBytesPerLine, long lXResolution, long lYResolution, uint8_t *pIRImage, long lIRBytesPerLine, long lEOPGap,
    long lResolutionUnit, long lExtraCropDarkBorder, long lExtraCrop_Top, long lExtraCrop_Bottom, long lExtraCrop_Left,
    long lExtraCrop_Right, long lExtraCropCompensationDocMax, long lExtraCropCompensation, long lShadow_Top,
    long lShadow_Bottom, long lShadow_Left, long lShadow_Right, long lEdgeFill_Top, long lEdgeFill_Bottom,
    long lEdgeFill_Left, long lEdgeFill_Right, long lDetectSideRange, long lOrientationAngle, uint8_t byFillR,
    uint8_t byFillG, uint8_t byFillB, long *plBadPixelsCount, float *pfSkewedAngle, long *plSrcRequestLines,
    long *plDstWidth, long *plDstHeight, long *plStatus);

namespace lv::cdc {

/* The options word the facade builds from its flags (the caller ORs the
 * engine's one-shot switch-background and page modes into theirs). */
int64_t cdcStripOptionsWord(int nDoUseIREdgeOnly, int nDoCropping, int nDoDeskewing, int nDoCropWithinImage,
                            int nDoKeepShadow, int nDoSwitchBackground, int nIsPageMode, int nDoUseBackgroundLum,
                            int nDoUseBackgroundChr, int nDoDetectBGOnBottomOnly, int nDoFillBadPixels,
                            int nDoErodeDarkBorder, int nDoCropReferFront, int nDisableCropWithCornersT,
                            int nDisableCropWithCornersB, int nDoDeskewReferFront);

/* One border's edge fill after the range adjustment (lengths in units);
 * limitInches is 0.06 for top and bottom, 0.04 for left and right. */
int64_t cdcAdjustEdgeFill(int64_t edgeFill, int64_t shadow, int64_t extraCrop, int64_t unit, double limitInches);

/* Result and status of a driver code, and whether the engine is reset. */
struct StripOutcome {
    long result, status;
    bool reset;
};
StripOutcome cdcMapStripCode(int code);

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_STRIP_FACADE_H */
