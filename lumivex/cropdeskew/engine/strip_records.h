/*
 * strip_records.h - the two parameter records of one strip and how the
 * driver reads them.
 *
 *   CDCParam          the strip's settings: scanner identity, first-document
 *                     mark, options word, lengths (in 1/lResolutionUnit
 *                     inch), padding colour, rotation, document type
 *   CDCSideParam      the side's settings: side, shadows, side range, dummy
 *   cdcDecodeOptions  options word -> the driver's flags (with the rules that
 *                     tie them: within-image crop, infrared-only edges,
 *                     erosion mode, scan area)
 *   lv::cdc::stripParamsOf  both records -> the driver's StripParams
 *
 * The settings records of the library's settings layer carry much of the
 * same under other names; the crop/deskew engine keeps these two, as its
 * facade, its detect-only path and the carrier-sheet code build them.
 */
#ifndef LUMIVEX_CROPDESKEW_STRIP_RECORDS_H
#define LUMIVEX_CROPDESKEW_STRIP_RECORDS_H

#include <cstdint>

#include "cropdeskew/engine/strip_driver.h"

struct CDCParam {
    uint16_t wVID = 0, wPID = 0;
    int64_t nDoInternalSettings = 0;
    int64_t nAdaptiveMode = 0;
    int64_t nIsFirstDoc = 0;
    int64_t nIsBackgroundStrip = 0;
    int64_t lOptions = 0; // the options word, bits below
    int64_t lResolutionUnit = 0;
    int64_t lEOPGap = 0;
    int64_t nDoSetPaddedColor = 0;
    int64_t byFillR = 0, byFillG = 0, byFillB = 0;
    int64_t nGetRotateAngle = 0; // the caller determined the orientation (carrier-sheet merge)
    int64_t lOrientationAngle = 0;
    int64_t lExtraCropDarkBorder = 0;
    int64_t lExtraCrop_Top = 0, lExtraCrop_Left = 0, lExtraCrop_Right = 0, lExtraCrop_Bottom = 0;
    int64_t lExtraCropCompensationDocMax = 0, lExtraCropCompensation = 0;
    int64_t nDoRoughCrop = 0, nDoRoughCropForCS = 0;
    int64_t lEdgeFill_Top = 0, lEdgeFill_Left = 0, lEdgeFill_Right = 0, lEdgeFill_Bottom = 0;
    int64_t nDetectDocType = 0; // 0 none, 1 ID card, 3 ID card with border
    double dDetectDocLong = 0, dDetectDocShort = 0, dDetectDocBorderL = 0, dDetectDocBorderS = 0;
};

struct CDCSideParam {
    int64_t nIsRearSide = 0;
    int64_t nDisableUseBackground = 0;
    int64_t lShadow_Top = 0, lShadow_Left = 0, lShadow_Right = 0, lShadow_Bottom = 0;
    int64_t lDetectSideRange = 0;
    int64_t nIsDummyImage = 0;
};

namespace lv::cdc {

/* Bits of the options word. */
enum StripOption : uint32_t {
    kOptCrop = 0x1,
    kOptDeskew = 0x2,
    kOptKeepShadow = 0x4,
    kOptSwitchBackground = 0x8,
    kOptPageMode = 0x10,
    kOptUseBackgroundLum = 0x20,
    kOptUseBackgroundChr = 0x40,
    kOptNoOutput = 0x80,
    kOptDeskewReferFront = 0x100,
    kOptErodeDarkBorder = 0x1000,
    kOptFillBadPixels = 0x4000,
    kOptErodeMode3 = 0x8000,
    kOptCropReferFront = 0x10000,
    kOptNoCornersTop = 0x100000,
    kOptNoCornersBottom = 0x200000,
    kOptErodeMode4 = 0x400000,
    kOptCropWithinImage = 0x800000,
    kOptBackgroundRegionEdge = 0x4000000,
    kOptDetectCutCorners = 0x8000000,
    kOptFillCalibrationLine = 0x10000000,
    kOptErodeMode5 = 0x20000000,
    kOptIREdgeOnly = 0x40000000,
    kOptBackgroundAtBottomOnly = 0x80000000,
};

/* What the driver does with one strip, decoded from the options word. */
struct StripFlags {
    int DoCrop = 0, DoDeskew = 0, DoKeepShadow = 0, DoSwitchBackground = 0, IsPageMode = 0;
    int DoUseBackgroundLum = 0, DoUseBackgroundChr = 0, IsNoOutput = 0;
    int DoDeskewReferFront = 0, DoCropReferFront = 0;
    int DoErodeDarkBorder = 0; // 0, 1, 3, 4 or 5
    int DoFillBadPixels = 0, DisableDetectBadPixels = 1;
    int DoDetectCornerTop = 1, DoDetectCornerBottom = 1;
    int nDoCropWithinImage = 0;
    int doGetBackgroundRegionEdge = 0, doDetectDocCutCorners = 0, DoFillCalibrationLine = 0;
    int nDoUseIREdgeOnly = 0, nDoDetectBGOnBottomOnly = 0;
    int DoDetectScanArea = 0;
};

/* hasIR: the strip comes with an infrared image. Logs the two warnings of
 * flags it has to switch off. */
StripFlags cdcDecodeOptions(const CDCParam &param, const CDCSideParam &side, bool hasIR);

/* The output's rotation for a rotation in degrees: 0, 90, 180 or 270. */
int32_t cdcSnapOrientation(int64_t degrees);

/* The driver's settings of one strip; lengths in inches. resolutionUnit
 * must be at least 1. */
StripParams stripParamsOf(const CDCParam &param, const CDCSideParam &side, const StripFlags &flags, int32_t xres,
                          int32_t yres);

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_STRIP_RECORDS_H */
