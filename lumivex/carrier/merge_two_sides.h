/*
 * merge_two_sides.h - the front and the rear image of a duplex sheet made
 * one: each side cropped and deskewed by the carrier-sheet engine (a
 * carrier sheet recognised when asked), both placed on one canvas, the
 * canvas read into the output and fitted to a fixed size when asked.
 *
 *   m2sMergeTwoSides_2D  the two sources as row arrays
 *   m2sMergeTwoSides     the two sources as buffers of lBytesPerLine lines
 *
 * Both take the merge's 89 arguments in the order the library's export
 * passes them; inside they travel as the records below.
 *
 * The output: *pDst rows of *plDstBytesPerLine = width x depth / 8 bytes,
 * from AllocateMemory (the caller frees it with FreeMemory). A *pDst the
 * caller gives must be a block of the library's allocator: it is grown to
 * what the merge writes (never freed); a buffer of the caller's own, whose
 * size the merge cannot know, is refused (-4003/-1007).
 *
 * Result 0 with status 0 (or -1024: a side too small to crop, an empty
 * output); a negative library result with its status otherwise. The
 * engine is not reset here; the export resets it after a failure.
 */
#ifndef LUMIVEX_CARRIER_MERGE_TWO_SIDES_H
#define LUMIVEX_CARRIER_MERGE_TWO_SIDES_H

#include <cstdint>

long m2sMergeTwoSides_2D(
    uint16_t wVID, uint16_t wPID, const uint8_t *const *pSrcA, const uint8_t *const *pSrcB, uint8_t **pDst,
    int nAdaptiveMode, int nIsFirstScan, int nDoCrop, int nDoCropReferFront, int nDoCropWithinImage,
    int nDisableCropWithCornersT_F, int nDisableCropWithCornersB_F, int nDisableCropWithCornersT_R,
    int nDisableCropWithCornersB_R, int nDoDeskew, int nDoDeskewReferFront, int nCheckCarrierSheet, int nIsA5Sheet,
    int nDoVerticalMerge, int nDisableSideRecognize, int nDoSideInvert, int nIsNotTopAlignedDoc,
    int nDoSwitchBackground, int nDoSetPaddedColor, int nDoFillBadPixels, int nDoErodeDarkBorder,
    int nDoDetectDocType, int nIsPageMode, int nDoUseIREdgeOnly, int nIsDummyImage, int nEnableBGColor,
    int nBGColorA, int nBGColorB, int nUserDefinedBGColor, int nNonuniformBlackBG, int nDoUseBgLum,
    int nDisableUseBackground, int nDoDetectBGOnBottomOnly, int nKeepShadow, int nFrontRotateAngle,
    int nRearRotateAngle, int nFrontVerticalNoFlip, int nGetRotateAngle, int nRotateAngle, long lShadow_F_Top,
    long lShadow_F_Bottom, long lShadow_F_Left, long lShadow_F_Right, long lShadow_R_Top, long lShadow_R_Bottom,
    long lShadow_R_Left, long lShadow_R_Right, long lDetectSideRange_F, long lDetectSideRange_R, long lBitsPerPixel,
    long lSrcChannelSeq, long lDstChannelSeq, long lWidth, long lHeight, long lBytesPerLine, long lXResolution,
    long lYResolution, const uint8_t *pIRSrcA, const uint8_t *pIRSrcB, uint8_t **pIRDst, long lIRSrcBytesPerLine,
    long *plIRDstBytesPerLine, long lResolutionUnit, long lExtraCropDarkBorder, long lExtraCrop_Top,
    long lExtraCrop_Bottom, long lExtraCrop_Left, long lExtraCrop_Right, long lExtraCropCompensationDocMax,
    long lExtraCropCompensation, long lEdgeFill_Top, long lEdgeFill_Bottom, long lEdgeFill_Left,
    long lEdgeFill_Right, uint8_t byFillR, uint8_t byFillG, uint8_t byFillB, int nDoFixedSizeCrop,
    long *plBadPixelsCountA, long *plBadPixelsCountB, long *plDstWidth, long *plDstHeight, long *plDstBytesPerLine,
    long *plStatus);

long m2sMergeTwoSides(
    uint16_t wVID, uint16_t wPID, const uint8_t *pSrcA, const uint8_t *pSrcB, uint8_t **pDst, int nAdaptiveMode,
    int nIsFirstScan, int nDoCrop, int nDoCropReferFront, int nDoCropWithinImage, int nDisableCropWithCornersT_F,
    int nDisableCropWithCornersB_F, int nDisableCropWithCornersT_R, int nDisableCropWithCornersB_R, int nDoDeskew,
    int nDoDeskewReferFront, int nCheckCarrierSheet, int nIsA5Sheet, int nDoVerticalMerge,
    int nDisableSideRecognize, int nDoSideInvert, int nIsNotTopAlignedDoc, int nDoSwitchBackground,
    int nDoSetPaddedColor, int nDoFillBadPixels, int nDoErodeDarkBorder, int nDoDetectDocType, int nIsPageMode,
    int nDoUseIREdgeOnly, int nIsDummyImage, int nEnableBGColor, int nBGColorA, int nBGColorB,
    int nUserDefinedBGColor, int nNonuniformBlackBG, int nDoUseBgLum, int nDisableUseBackground,
    int nDoDetectBGOnBottomOnly, int nKeepShadow, int nFrontRotateAngle, int nRearRotateAngle,
    int nFrontVerticalNoFlip, int nGetRotateAngle, int nRotateAngle, long lShadow_F_Top, long lShadow_F_Bottom,
    long lShadow_F_Left, long lShadow_F_Right, long lShadow_R_Top, long lShadow_R_Bottom, long lShadow_R_Left,
    long lShadow_R_Right, long lDetectSideRange_F, long lDetectSideRange_R, long lBitsPerPixel, long lSrcChannelSeq,
    long lDstChannelSeq, long lWidth, long lHeight, long lBytesPerLine, long lXResolution, long lYResolution,
    const uint8_t *pIRSrcA, const uint8_t *pIRSrcB, uint8_t **pIRDst, long lIRSrcBytesPerLine,
    long *plIRDstBytesPerLine, long lResolutionUnit, long lExtraCropDarkBorder, long lExtraCrop_Top,
    long lExtraCrop_Bottom, long lExtraCrop_Left, long lExtraCrop_Right, long lExtraCropCompensationDocMax,
    long lExtraCropCompensation, long lEdgeFill_Top, long lEdgeFill_Bottom, long lEdgeFill_Left,
    long lEdgeFill_Right, uint8_t byFillR, uint8_t byFillG, uint8_t byFillB, int nDoFixedSizeCrop,
    long *plBadPixelsCountA, long *plBadPixelsCountB, long *plDstWidth, long *plDstHeight, long *plDstBytesPerLine,
    long *plStatus);

namespace lv::cs {

/* The merge's arguments as records. */
struct MergeSource {
    const uint8_t *const *rowsA = nullptr, *const *rowsB = nullptr;
    long bitsPerPixel = 0, srcSeq = 0, dstSeq = 0;
    long width = 0, height = 0, bytesPerLine = 0, xres = 0, yres = 0;
    const uint8_t *irA = nullptr, *irB = nullptr;
    long irBytesPerLine = 0;
};

struct MergeSide {
    int cornersTop = 0, cornersBottom = 0; // crop with corners disabled
    long shadowTop = 0, shadowBottom = 0, shadowLeft = 0, shadowRight = 0;
    long detectSideRange = 0;
    int bgColor = 0;
};

struct MergeSettings {
    uint16_t wVID = 0, wPID = 0;
    int nAdaptiveMode = 0, nIsFirstScan = 0;
    int nDoCrop = 0, nDoCropReferFront = 0, nDoCropWithinImage = 0, nDoDeskew = 0, nDoDeskewReferFront = 0;
    int nCheckCarrierSheet = 0, nIsA5Sheet = 0, nDoVerticalMerge = 0, nDisableSideRecognize = 0, nDoSideInvert = 0;
    int nIsNotTopAlignedDoc = 0, nDoSwitchBackground = 0, nDoSetPaddedColor = 0, nDoFillBadPixels = 0;
    int nDoErodeDarkBorder = 0, nDoDetectDocType = 0, nIsPageMode = 0, nDoUseIREdgeOnly = 0, nIsDummyImage = 0;
    int nEnableBGColor = 0, nUserDefinedBGColor = 0, nNonuniformBlackBG = 0, nDoUseBgLum = 0;
    int nDisableUseBackground = 0, nDoDetectBGOnBottomOnly = 0, nKeepShadow = 0;
    int nFrontRotateAngle = 0, nRearRotateAngle = 0, nFrontVerticalNoFlip = 0, nGetRotateAngle = 0,
        nRotateAngle = 0;
    MergeSide front, rear;
    long lResolutionUnit = 0;
    long lExtraCropDarkBorder = 0, lExtraCrop[4] = {0, 0, 0, 0}; // top, left, right, bottom
    long lExtraCropCompensationDocMax = 0, lExtraCropCompensation = 0;
    long lEdgeFill[4] = {0, 0, 0, 0}; // top, left, right, bottom
    uint8_t fill[3] = {255, 255, 255};
    int nDoFixedSizeCrop = 0;
};

struct MergeOutputs {
    uint8_t **pDst = nullptr, **pIRDst = nullptr;
    long *plIRDstBytesPerLine = nullptr;
    long *plBadPixelsCountA = nullptr, *plBadPixelsCountB = nullptr;
    long *plDstWidth = nullptr, *plDstHeight = nullptr, *plDstBytesPerLine = nullptr;
    long *plStatus = nullptr;
};

/* The merge on its records; result as m2sMergeTwoSides_2D. */
long mergeTwoSides(const MergeSource &src, const MergeSettings &set, const MergeOutputs &out);

} // namespace lv::cs

#endif /* LUMIVEX_CARRIER_MERGE_TWO_SIDES_H */
