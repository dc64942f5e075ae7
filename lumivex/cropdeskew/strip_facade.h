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

namespace lv::cdc {

/* The flags the facade turns into the options word. */
struct StripOptionFlags {
    int nDoUseIREdgeOnly = 0;
    int nDoCropping = 0, nDoDeskewing = 0, nDoCropWithinImage = 0;
    int nDoKeepShadow = 0, nDoSwitchBackground = 0, nIsPageMode = 0;
    int nDoUseBackgroundLum = 0, nDoUseBackgroundChr = 0, nDoDetectBGOnBottomOnly = 0;
    int nDoFillBadPixels = 0;
    int nDoErodeDarkBorder = 0; // 1, 3, 4 or 5; any other value erodes nothing
    int nDoCropReferFront = 0;
    int nDisableCropWithCornersT = 0, nDisableCropWithCornersB = 0;
    int nDoDeskewReferFront = 0;
};

/* One strip call: the strip's layout and everything the caller asks of it.
 * The strip's pixels come apart (a row array or one buffer). */
struct CropDeskewContRequest {
    uint16_t wVID = 0, wPID = 0;
    int nIsRearSide = 0, nDoInternalSettings = 0, nAdaptiveMode = 0, nIsFirstDoc = 0;
    StripOptionFlags options;
    int nDoSetPaddedColor = 0; // 0, 1 or 2
    int nDetectDocType = 0;
    int nIsDummyImage = 0;
    // The caller's default background colour.
    int nEnableBGColor = 0, nBGColor = 0, nUserDefinedBGColor = 0, nNonuniformBlackBG = 0;
    int nDisableUseBackground = 0;
    long lSrcBitsPerPixel = 0, lSrcChannelSeq = 0, lSrcWidth = 0, lSrcHeight = 0, lSrcBytesPerLine = 0;
    long lXResolution = 0, lYResolution = 0;
    uint8_t *pIRImage = nullptr;
    long lIRBytesPerLine = 0;
    long lEOPGap = 0; // logged only: the gap is the engine's own
    long lResolutionUnit = 0;
    long lExtraCropDarkBorder = 0;
    long lExtraCrop_Top = 0, lExtraCrop_Bottom = 0, lExtraCrop_Left = 0, lExtraCrop_Right = 0;
    long lExtraCropCompensationDocMax = 0, lExtraCropCompensation = 0;
    long lShadow_Top = 0, lShadow_Bottom = 0, lShadow_Left = 0, lShadow_Right = 0;
    long lEdgeFill_Top = 0, lEdgeFill_Bottom = 0, lEdgeFill_Left = 0, lEdgeFill_Right = 0;
    long lDetectSideRange = 0, lOrientationAngle = 0;
    uint8_t byFillR = 0, byFillG = 0, byFillB = 0;
};

/* Where a strip call writes its results. plSrcRequestLines, plDstWidth and
 * plDstHeight are required, plStatus too (without it nothing is written);
 * the bad-pixel count and the angle are written when given. */
struct CropDeskewContOutputs {
    long *plBadPixelsCount = nullptr;
    float *pfSkewedAngle = nullptr;
    long *plSrcRequestLines = nullptr;
    long *plDstWidth = nullptr, *plDstHeight = nullptr;
    long *plStatus = nullptr;
};

} // namespace lv::cdc

long cdcCropDeskewCont_2D(uint8_t **pSrc, const lv::cdc::CropDeskewContRequest &request,
                          const lv::cdc::CropDeskewContOutputs &outputs);

/* pSrc holds lSrcHeight lines spaced lSrcBytesPerLine apart. */
long cdcCropDeskewCont(uint8_t *pSrc, const lv::cdc::CropDeskewContRequest &request,
                       const lv::cdc::CropDeskewContOutputs &outputs);

namespace lv::cdc {

/* The options word the facade builds from its flags (the caller ORs the
 * engine's one-shot switch-background and page modes into theirs). */
int64_t cdcStripOptionsWord(const StripOptionFlags &flags);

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
