/*
 * records.h - the carrier-sheet engine's state.
 *
 *   CDCSParameters    parameters and recognition results (one instance)
 *   CDCSImage         a kept side image (front and rear instances)
 *   CDCSMergeLayout   the merged canvas, two CDCSPlacement blocks
 *   CDCSSheetSettings what a caller passes with every engine call
 *
 *   cdcsIsCarrierSheet   the recognised type code, 0 when none
 *   cdcsResetCDCS        the whole engine back to a job's start (also the
 *                        crop engine's record set 1), record set 0 selected
 *   cdcsResetCSImage     frees a side image and zeroes its record
 *   cdcsSetCSImage_2D    keeps a copy of a side image (and its infrared)
 *   cdcsGetCSParameters  the background result of record set 1 for a side
 *
 * All of it is process-wide and unlocked: it is used only while the crop
 * engine's runner flag is held (lv::cdc::EngineRun), as every entry that
 * reaches the carrier-sheet engine does.
 *
 * Results: 1; -2 wrong arguments; -9 out of memory; -102 no image.
 */
#ifndef LUMIVEX_CARRIER_RECORDS_H
#define LUMIVEX_CARRIER_RECORDS_H

#include <cstdint>

struct CDCSParameters {
    int32_t nIsMergeMode;
    int32_t nIsNotTopAlignedDoc;
    int32_t nSamplesPerPixel;
    int32_t nChannelSeq;
    int32_t nBitsPerSample;
    int32_t nResolutionX, nResolutionY;
    int32_t nFrontRotateAngle, nRearRotateAngle, lOrientationAngle;
    int32_t nFrontVerticalNoFlip;
    int32_t nHasBgFront, nHasBgRear;
    int32_t nBgValueFront, nBgValueRear;
    int32_t nDoSetPaddedColor;
    int32_t byFillR, byFillG, byFillB;
    int32_t nIsPassThrough;
    int32_t IsCarrierSheet;
    int32_t IsCSInvert;
    int32_t CSLeftX, CSLeftY, CSRightX, CSRightY;
    int32_t nCSMirrorOffsetX;
    double CSPtnHeight;
    int32_t nDoErodeDarkBorder;
    double dEdgeFill_Top, dEdgeFill_Left, dEdgeFill_Right, dEdgeFill_Bottom;
};

struct CDCSImage {
    int32_t nIsReady;
    uint8_t *pbyBuffer; // owned: pixel rows, then infrared rows
    uint8_t *pbyImage;
    uint8_t *pbyIRImage;
    int32_t nWidth, nHeight;
    int32_t nBytesPerLine, nIRBytesPerLine;
    int32_t nDoPadDocBGColor;
    int32_t nPadValR, nPadValG, nPadValB;
    uint8_t byIRPadVal;
};

struct CDCSPlacement {
    int32_t nBlockX, nBlockY;
    int32_t nImageLeft, nImageTop, nImageRight, nImageBottom;
    int32_t nSrcX, nSrcY;
    int32_t nSrcStepX, nSrcStepY;
    int32_t nIRStepX, nIRStepY;
    int32_t nBlockWidth, nBlockHeight;
};

struct CDCSMergeLayout {
    int32_t nWidth, nHeight;
    CDCSPlacement first, second;
};

struct CDCSSheetSettings {
    int64_t nIsDuplex;
    int64_t nRearRotateAngle;
    int64_t CarrierSheetType;
    int64_t nFrontVerticalNoFlip;
    int64_t nFrontRotateAngle;
    int64_t reserved0;
    int32_t reserved1;
};

int32_t cdcsIsCarrierSheet();
int32_t cdcsResetCDCS();
void cdcsResetCSImage(CDCSImage *pImage);
int32_t cdcsSetCSImage_2D(CDCSImage *pInImage, const uint8_t *const *ppSrc, int32_t nSamplesPerPixel, int32_t nWidth,
                          int32_t nHeight, int32_t nBytesPerLine, const uint8_t *pIRSrc, int32_t nIRBytesPerLine);
void cdcsGetCSParameters(int32_t nIsRearSide, CDCSParameters *pParam);

namespace lv::cs {

/* The engine's module records. */
CDCSParameters &parameters();
CDCSImage &frontImage();
CDCSImage &rearImage();
CDCSMergeLayout &mergeLayout();
/* Set by the engine's first call after loading; never cleared. */
bool &engineStarted();

} // namespace lv::cs

#endif /* LUMIVEX_CARRIER_RECORDS_H */
