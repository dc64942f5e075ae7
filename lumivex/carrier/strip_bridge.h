/*
 * strip_bridge.h - the strip-wise crop's road through the carrier-sheet
 * engine: every strip of a page handed to the engine, then one read of
 * the side's document, or of the merged image of a two-side run.
 *
 *   m2sCarrierSheet      one strip (lines pSrc + y x lSrcBytesPerLine); the
 *                        size the engine announces is kept for the read
 *   m2sCSReadImage       the side's document cut out of its sheet, fitted
 *                        to a fixed size when asked
 *   m2sCSReadMergedImage the merged image of both sides
 *
 * They take the crop engine's strip and read records (strip_facade.h,
 * read_image.h) with what a carrier-sheet strip adds (carrier_entry.h).
 * Outputs go into blocks of AllocateMemory: a NULL *pDst is allocated, a
 * library block grown, a buffer of the caller's own refused (-4003/-1007).
 *
 * Result 0 with status 0 or -1024 (a side too small to crop: its whole
 * image); a negative library result with its status. A read with no
 * source lines is an error (-4003/-1007), not an empty success. A merged
 * read that fails keeps both sides stored and says so in the log; readers
 * reset the engine after argument errors and failed reads.
 */
#ifndef LUMIVEX_CARRIER_STRIP_BRIDGE_H
#define LUMIVEX_CARRIER_STRIP_BRIDGE_H

#include "cropdeskew/carrier_seam.h"

long m2sCarrierSheet(const uint8_t *pSrc, const lv::cdc::CropDeskewContRequest &q, const lv::cdc::CarrierStripFlags &cs,
                     const lv::cdc::CropDeskewContOutputs &out);
long m2sCSReadImage(const uint8_t *pSrc, const uint8_t *pSrcReq, const lv::cdc::ReadImageRequest &q,
                    const lv::cdc::ReadImageOutputs &out);
long m2sCSReadMergedImage(const lv::cdc::CarrierMergedRead &q);

/* The same three with their argument lists, the strip and the source as
 * row arrays: m2sCarrierSheet_2D (77 arguments), m2sCSReadImage_2D (21),
 * m2sCSReadMergedImage8 (the merged read's 8). */
long m2sCarrierSheet_2D(uint16_t wVID, uint16_t wPID, const uint8_t *const *pSrc, int nIsDuplex, int nIsRearSide,
                        int nDoInternalSettings, int nAdaptiveMode, int nIsFirstDoc, int nDoCropping,
                        int nDoCropReferFront, int nDoCropWithinImage, int nDisableCropWithCornersT,
                        int nDisableCropWithCornersB, int nDoDeskewing, int nDoDeskewReferFront, int nDoKeepShadow,
                        int nDoSwitchBackground, int nDoSetPaddedColor, int nDoFillBadPixels, int nDoErodeDarkBorder,
                        int nDoDetectDocType, int nIsPageMode, int nDoUseIREdgeOnly, int nIsDummyImage,
                        int nEnableBGColor, int nBGColor, int nUserDefinedBGColor, int nNonuniformBlackBG,
                        int nDoUseBackgroundLum, int nDoUseBackgroundChr, int nDisableUseBackground,
                        int nDoDetectBGOnBottomOnly, int nIsA5Sheet, int nIsMergeMode, int nIsVerticalMerge,
                        int nDisableSideRecognize, int nDoSideInvert, int nIsNotTopAlignedDoc, int nFrontRotateAngle,
                        int nRearRotateAngle, int nFrontVerticalNoFlip, long lSrcBitsPerPixel, long lSrcChannelSeq,
                        long lSrcWidth, long lSrcHeight, long lSrcBytesPerLine, long lXResolution, long lYResolution,
                        uint8_t *pIRImage, long lIRBytesPerLine, long lResolutionUnit, long lExtraCropDarkBorder,
                        long lExtraCrop_Top, long lExtraCrop_Bottom, long lExtraCrop_Left, long lExtraCrop_Right,
                        long lExtraCropCompensationDocMax, long lExtraCropCompensation, long lShadow_Top,
                        long lShadow_Bottom, long lShadow_Left, long lShadow_Right, long lEdgeFill_Top,
                        long lEdgeFill_Bottom, long lEdgeFill_Left, long lEdgeFill_Right, long lDetectSideRange,
                        long lOrientationAngle, uint8_t byFillR, uint8_t byFillG, uint8_t byFillB,
                        long *plBadPixelsCount, float *pfSkewedAngle, long *plSrcRequestLines, long *plDstWidth,
                        long *plDstHeight, long *plStatus);
long m2sCSReadImage_2D(const uint8_t *const *pSrc, const uint8_t *const *pSrcReq, uint8_t **pDst,
                       long lSrcBitsPerPixel, long lSrcChannelSeq, long lDstChannelSeq, long lSrcWidth,
                       long lSrcHeight, long lSrcHeightReq, long lSrcBytesPerLine, long lXResolution, long lYResolution,
                       const uint8_t *pIRSrc, const uint8_t *pIRSrcReq, uint8_t **pIRDst, long lIRSrcBytesPerLine,
                       int nDoFixedSizeCrop, long *plDetectedDocType, long *plDstWidth, long *plDstHeight,
                       long *plStatus);
long m2sCSReadMergedImage8(uint8_t **pDst, long lDstBitsPerPixel, long lDstChannelSeq, uint8_t **pIRDst,
                           int nDoFixedSizeCrop, long *plDstWidth, long *plDstHeight, long *plStatus);

namespace lv::cs {

/* The size the engine announced at the last strip (0 after a failure or
 * a read that found nothing). */
struct AnnouncedSize {
    long width = 0, height = 0;
};
AnnouncedSize &announcedSize();

} // namespace lv::cs

#endif /* LUMIVEX_CARRIER_STRIP_BRIDGE_H */
