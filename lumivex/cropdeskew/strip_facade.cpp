// One strip of one side through the engine, as the library's entries call
// it: checks, options word, parameter records, result mapping and reset.
#include "cropdeskew/strip_facade.h"

#include <new>
#include <vector>

#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/engine/info_records.h"
#include "cropdeskew/engine/strip_driver.h"
#include "cropdeskew/engine/strip_records.h"
#include "frame/logger.h"
#include "lumivex/lvcodes.h"

namespace lv::cdc {

namespace {

constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogArgs = 2;

bool isFlag(int v) { return v == 0 || v == 1; }

struct Named {
    const char *name;
    long value;
};

void logValues(const char *what, std::initializer_list<Named> values)
{
    for (const Named &v : values)
        LVLOG(kLogArgs, "%s: %s=%ld\n", what, v.name, v.value);
}

} // namespace

int64_t cdcStripOptionsWord(int nDoUseIREdgeOnly, int nDoCropping, int nDoDeskewing, int nDoCropWithinImage,
                            int nDoKeepShadow, int nDoSwitchBackground, int nIsPageMode, int nDoUseBackgroundLum,
                            int nDoUseBackgroundChr, int nDoDetectBGOnBottomOnly, int nDoFillBadPixels,
                            int nDoErodeDarkBorder, int nDoCropReferFront, int nDisableCropWithCornersT,
                            int nDisableCropWithCornersB, int nDoDeskewReferFront)
{
    uint32_t w = 0;
    auto set = [&w](int on, uint32_t bits) {
        if (on != 0)
            w |= bits;
    };
    set(nDoUseIREdgeOnly, kOptIREdgeOnly);
    set(nDoCropping, kOptCrop);
    set(nDoDeskewing, kOptDeskew);
    // Cropping within the image keeps the scan's frame; a deskew leaves none.
    set(nDoCropWithinImage != 0 && nDoCropping != 0 && nDoDeskewing == 0, kOptCropWithinImage);
    set(nDoKeepShadow, kOptKeepShadow);
    set(nDoSwitchBackground, kOptSwitchBackground);
    set(nIsPageMode, kOptPageMode);
    set(nDoUseBackgroundLum, kOptUseBackgroundLum);
    set(nDoUseBackgroundChr, kOptUseBackgroundChr);
    set(nDoDetectBGOnBottomOnly, kOptBackgroundAtBottomOnly);
    set(nDoFillBadPixels, kOptFillBadPixels);
    // The calibration line is always filled; the erosion modes add theirs.
    w |= kOptFillCalibrationLine;
    switch (nDoErodeDarkBorder) {
    case 1: w |= kOptErodeDarkBorder; break;
    case 3: w |= kOptErodeDarkBorder | kOptErodeMode3; break;
    case 4: w |= kOptErodeDarkBorder | kOptErodeMode4; break;
    case 5: w |= kOptErodeDarkBorder | kOptErodeMode5; break;
    default: break;
    }
    set(nDoCropReferFront, kOptCropReferFront);
    set(nDisableCropWithCornersT, kOptNoCornersTop);
    set(nDisableCropWithCornersB, kOptNoCornersBottom);
    set(nDoDeskewReferFront, kOptDeskewReferFront);
    return int64_t(w);
}

int64_t cdcAdjustEdgeFill(int64_t edgeFill, int64_t shadow, int64_t extraCrop, int64_t unit, double limitInches)
{
    // A border cropped well inside the document (shadow plus extra crop
    // negative) has less backing left to fill.
    const int64_t m = int64_t(0.02 * double(unit));
    const int64_t inside = shadow + extraCrop;
    if (edgeFill > m && inside < 0 && inside <= -int64_t(limitInches * double(unit)))
        return edgeFill - m > m ? edgeFill - m : m;
    return edgeFill;
}

StripOutcome cdcMapStripCode(int code)
{
    switch (code) {
    case 2: return {LV_OK, SS_ORIENTATIONUNKNOWN, false};
    case -2: return {ERR_BADVALUE, SS_ILLEGALDATA, true};
    case -3: return {ERR_EXCEPTION, SS_PROCESSFAILED, true};
    case -4: return {ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED, true};
    case -9: return {ERR_LOWMEMORY, SS_LOWMEMORY, true};
    case -10: return {ERR_BADVALUE, SS_NULLPARAMETER, true};
    default: return code >= 0 ? StripOutcome{LV_OK, SS_OK, false} : StripOutcome{ERR_UNKNOWN, SS_ILLEGALDATA, true};
    }
}

} // namespace lv::cdc

using namespace lv::cdc;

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
    long *plDstWidth, long *plDstHeight, long *plStatus)
{
    LVLOG(kLogArgs, "In: wVID=0x%4x\n", unsigned(wVID));
    LVLOG(kLogArgs, "In: wPID=0x%4x\n", unsigned(wPID));
    LVLOG(kLogArgs, "In: pSrc=%p\n", static_cast<void *>(pSrc));
    logValues("In", {{"nIsRearSide", nIsRearSide},
                     {"nDoInternalSettings", nDoInternalSettings},
                     {"nAdaptiveMode", nAdaptiveMode},
                     {"nIsFirstDoc", nIsFirstDoc},
                     {"nDoCropping", nDoCropping},
                     {"nDoCropReferFront", nDoCropReferFront},
                     {"nDoCropWithinImage", nDoCropWithinImage},
                     {"nDisableCropWithCornersT", nDisableCropWithCornersT},
                     {"nDisableCropWithCornersB", nDisableCropWithCornersB},
                     {"nDoDeskewing", nDoDeskewing},
                     {"nDoDeskewReferFront", nDoDeskewReferFront},
                     {"nDoKeepShadow", nDoKeepShadow},
                     {"nDoSwitchBackground", nDoSwitchBackground},
                     {"nDoSetPaddedColor", nDoSetPaddedColor},
                     {"nDoFillBadPixels", nDoFillBadPixels},
                     {"nDoErodeDarkBorder", nDoErodeDarkBorder},
                     {"nDetectDocType", nDetectDocType},
                     {"nIsPageMode", nIsPageMode},
                     {"nDoUseIREdgeOnly", nDoUseIREdgeOnly},
                     {"nIsDummyImage", nIsDummyImage},
                     {"nEnableBGColor", nEnableBGColor},
                     {"nBGColor", nBGColor},
                     {"nUserDefinedBGColor", nUserDefinedBGColor},
                     {"nNonuniformBlackBG", nNonuniformBlackBG},
                     {"nDoUseBackgroundLum", nDoUseBackgroundLum},
                     {"nDoUseBackgroundChr", nDoUseBackgroundChr},
                     {"nDisableUseBackground", nDisableUseBackground},
                     {"nDoDetectBGOnBottomOnly", nDoDetectBGOnBottomOnly},
                     {"nSwitchBgMode", cdcGetSwitchBgMode()},
                     {"nCDCPageMode", cdcGetPageMode()},
                     {"lSrcBitsPerPixel", lSrcBitsPerPixel},
                     {"lSrcChannelSeq", lSrcChannelSeq},
                     {"lSrcWidth", lSrcWidth},
                     {"lSrcHeight", lSrcHeight},
                     {"lSrcBytesPerLine", lSrcBytesPerLine},
                     {"lXResolution", lXResolution},
                     {"lYResolution", lYResolution}});
    LVLOG(kLogArgs, "In: pIRImage=%p\n", static_cast<void *>(pIRImage));
    logValues("In", {{"lIRBytesPerLine", lIRBytesPerLine},
                     {"lEOPGap", lEOPGap},
                     {"lResolutionUnit", lResolutionUnit},
                     {"lExtraCropDarkBorder", lExtraCropDarkBorder},
                     {"lExtraCrop_Top", lExtraCrop_Top},
                     {"lExtraCrop_Bottom", lExtraCrop_Bottom},
                     {"lExtraCrop_Left", lExtraCrop_Left},
                     {"lExtraCrop_Right", lExtraCrop_Right},
                     {"lExtraCropCompensationDocMax", lExtraCropCompensationDocMax},
                     {"lExtraCropCompensation", lExtraCropCompensation},
                     {"lShadow_Top", lShadow_Top},
                     {"lShadow_Bottom", lShadow_Bottom},
                     {"lShadow_Left", lShadow_Left},
                     {"lShadow_Right", lShadow_Right},
                     {"lEdgeFill_Top", lEdgeFill_Top},
                     {"lEdgeFill_Bottom", lEdgeFill_Bottom},
                     {"lEdgeFill_Left", lEdgeFill_Left},
                     {"lEdgeFill_Right", lEdgeFill_Right},
                     {"lDetectSideRange", lDetectSideRange},
                     {"lOrientationAngle", lOrientationAngle},
                     {"byFillR", byFillR},
                     {"byFillG", byFillG},
                     {"byFillB", byFillB}});

    const int side = nIsRearSide != 0 ? 1 : 0;
    cdcSetLastOutputSize(side, 0, 0);
    StripResult r;
    bool driverCalled = false;
    long result = LV_OK, status = SS_OK;
    bool reset = false;
    if (plStatus == nullptr)
        return ERR_BADVALUE;

    // The call's own checks: each failure leaves the engine as it is.
    const auto fail = [&](long res, long st, bool log) {
        if (log)
            LVLOG(kLogError, "Error!! Wrong parameters.\n");
        result = res;
        status = st;
    };
    if (plSrcRequestLines == nullptr || pSrc == nullptr || plDstHeight == nullptr || plDstWidth == nullptr) {
        fail(ERR_BADVALUE, SS_NULLPARAMETER, true);
    } else if (!isFlag(nIsRearSide) || !isFlag(nDoCropping) || !isFlag(nDoDeskewing) || !isFlag(nDoKeepShadow) ||
               !isFlag(nDoSwitchBackground) || nDoSetPaddedColor < 0 || nDoSetPaddedColor > 2 ||
               !isFlag(nDoFillBadPixels) || !isFlag(nIsFirstDoc)) {
        fail(ERR_BADVALUE, SS_ILLEGALDATA, true);
    } else if (lSrcBitsPerPixel != 8 && lSrcBitsPerPixel != 24 && lSrcBitsPerPixel != 32) {
        fail(ERR_NOTSUPPORT, SS_MODEUNSUPPORTED, true);
    } else if (lSrcHeight < 1 || lSrcWidth < 1 || lXResolution < 1 || lYResolution < 1 ||
               lSrcBytesPerLine < (lSrcBitsPerPixel * lSrcWidth + 7) / 8 || lSrcWidth > INT32_MAX / 4 ||
               lSrcHeight > INT32_MAX || lXResolution > INT32_MAX || lYResolution > INT32_MAX) {
        fail(ERR_BADVALUE, SS_ILLEGALDATA, true);
    } else if ((lIRBytesPerLine > 0 && pIRImage == nullptr) || (pIRImage != nullptr && lIRBytesPerLine < 1)) {
        LVLOG(kLogError, "Error!! Wrong parameters - Bad pIRImage.\n");
        fail(ERR_BADVALUE, SS_ILLEGALDATA, false);
    } else if (lSrcChannelSeq < 0 || lSrcChannelSeq > 5) {
        fail(ERR_NOTSUPPORT, SS_MODEUNSUPPORTED, false);
    } else {
        const int64_t options = cdcStripOptionsWord(
            nDoUseIREdgeOnly, nDoCropping, nDoDeskewing, nDoCropWithinImage, nDoKeepShadow,
            cdcGetSwitchBgMode() != 0 || nDoSwitchBackground != 0, cdcGetPageMode() != 0 || nIsPageMode != 0,
            nDoUseBackgroundLum, nDoUseBackgroundChr, nDoDetectBGOnBottomOnly, nDoFillBadPixels, nDoErodeDarkBorder,
            nDoCropReferFront, nDisableCropWithCornersT, nDisableCropWithCornersB, nDoDeskewReferFront);
        CDCParam param;
        param.wVID = wVID;
        param.wPID = wPID;
        param.nDoInternalSettings = nDoInternalSettings != 0;
        param.nAdaptiveMode = nAdaptiveMode != 0;
        param.nIsFirstDoc = nIsFirstDoc;
        param.lOptions = options;
        param.lResolutionUnit = lResolutionUnit;
        param.lEOPGap = int64_t(0.0333 * double(lResolutionUnit) + 0.5);
        param.nDoSetPaddedColor = nDoSetPaddedColor;
        param.byFillR = byFillR;
        param.byFillG = byFillG;
        param.byFillB = byFillB;
        param.lOrientationAngle = lOrientationAngle;
        param.lExtraCropDarkBorder = lExtraCropDarkBorder;
        param.lExtraCrop_Top = lExtraCrop_Top;
        param.lExtraCrop_Left = lExtraCrop_Left;
        param.lExtraCrop_Right = lExtraCrop_Right;
        param.lExtraCrop_Bottom = lExtraCrop_Bottom;
        param.lExtraCropCompensationDocMax = lExtraCropCompensationDocMax;
        param.lExtraCropCompensation = lExtraCropCompensation;
        param.nDetectDocType = (nDetectDocType & 3) == 1 ? 1 : (nDetectDocType & 3) == 3 ? 3 : 0;
        struct Border {
            const char *name;
            long fill, shadow, extra;
            double limit;
            int64_t *out;
        } borders[4] = {
            {"lEdgeFill_Top", lEdgeFill_Top, lShadow_Top, lExtraCrop_Top, 0.06, &param.lEdgeFill_Top},
            {"lEdgeFill_Left", lEdgeFill_Left, lShadow_Left, lExtraCrop_Left, 0.04, &param.lEdgeFill_Left},
            {"lEdgeFill_Right", lEdgeFill_Right, lShadow_Right, lExtraCrop_Right, 0.04, &param.lEdgeFill_Right},
            {"lEdgeFill_Bottom", lEdgeFill_Bottom, lShadow_Bottom, lExtraCrop_Bottom, 0.06, &param.lEdgeFill_Bottom},
        };
        for (Border &b : borders) {
            *b.out = cdcAdjustEdgeFill(b.fill, b.shadow, b.extra, lResolutionUnit, b.limit);
            if (*b.out != b.fill)
                LVLOG(kLogArgs, "In: Adjust EdgeFill range: %s=%ld\n", b.name, long(*b.out));
        }
        CDCSideParam sideParam;
        sideParam.nIsRearSide = nIsRearSide;
        sideParam.nDisableUseBackground = nDisableUseBackground != 0;
        sideParam.lShadow_Top = lShadow_Top;
        sideParam.lShadow_Left = lShadow_Left;
        sideParam.lShadow_Right = lShadow_Right;
        sideParam.lShadow_Bottom = lShadow_Bottom;
        sideParam.lDetectSideRange = lDetectSideRange;
        sideParam.nIsDummyImage = nIsDummyImage != 0;
        LVCDCSetDefaultBackgroundColor(8, nEnableBGColor, nBGColor, nUserDefinedBGColor, nNonuniformBlackBG);

        int code;
        if (lResolutionUnit < 1) {
            LVLOG(kLogError, "Error!! Wrong parameters.\n");
            code = -2;
        } else {
            SourceView src;
            src.stripRows = pSrc;
            src.bytesPerLine = lSrcBytesPerLine;
            src.width = int32_t(lSrcWidth);
            src.height = int32_t(lSrcHeight);
            src.channels = int32_t(lSrcBitsPerPixel / 8);
            src.sequence = int(lSrcChannelSeq);
            src.ir = pIRImage;
            src.irBytesPerLine = lIRBytesPerLine;
            cdcGetRGBChannelSequence(src.channels, unsigned(src.sequence), src.order);
            const StripFlags flags = cdcDecodeOptions(param, sideParam, pIRImage != nullptr && lIRBytesPerLine >= 1);
            const StripParams p = stripParamsOf(param, sideParam, flags, int32_t(lXResolution), int32_t(lYResolution));
            code = LVCropDeskewCont(src, p, &r);
            driverCalled = true;
        }
        const StripOutcome o = cdcMapStripCode(code);
        result = o.result;
        status = o.status;
        reset = o.reset;
    }

    // Exit: the output size is kept for the read.
    if (driverCalled)
        cdcSetLastOutputSize(side, r.width, r.height);
    long lastW = 0, lastH = 0;
    cdcGetLastOutputSize(side, &lastW, &lastH);
    if (plBadPixelsCount != nullptr)
        *plBadPixelsCount = r.badPixels;
    if (pfSkewedAngle != nullptr)
        *pfSkewedAngle = float(r.angle);
    if (plSrcRequestLines != nullptr)
        *plSrcRequestLines = r.requestLines;
    if (plDstWidth != nullptr)
        *plDstWidth = lastW;
    if (plDstHeight != nullptr)
        *plDstHeight = lastH;
    if (reset) {
        LVLOG(kLogError, "Reset CDC function.\n");
        LVResetCDC();
    }
    *plStatus = status;
    cdcSetSwitchBgMode(0);
    cdcSetPageMode(0);
    LVLOG(kLogArgs, "Out: *plBadPixelsCount=%d\n", int(r.badPixels));
    LVLOG(kLogArgs, "Out: *plSrcRequestLines=%d\n", int(r.requestLines));
    LVLOG(kLogArgs, "Out: *plDstWidth=%d\n", int(lastW));
    LVLOG(kLogArgs, "Out: *plDstHeight=%d\n", int(lastH));
    LVLOG(kLogArgs, "Out: *plStatus=%d\n", int(status));
    LVLOG(kLogArgs, "Out: *pfSkewedAngle=%f\n", r.angle);
    LVLOG(kLogArgs, "MSGOut: %ld\n", result);
    return result;
}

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
    long *plDstWidth, long *plDstHeight, long *plStatus)
{
    if (lSrcHeight < 1 || pSrc == nullptr || lSrcBytesPerLine < 1) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        if (plStatus != nullptr)
            *plStatus = SS_NULLPARAMETER;
        return ERR_BADVALUE;
    }
    std::vector<uint8_t *> rows;
    try {
        rows.resize(size_t(lSrcHeight));
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(lSrcHeight * sizeof(uint8_t *)));
        if (plStatus != nullptr)
            *plStatus = SS_LOWMEMORY;
        return ERR_LOWMEMORY;
    }
    for (long y = 0; y < lSrcHeight; ++y)
        rows[size_t(y)] = pSrc + y * lSrcBytesPerLine;
    return cdcCropDeskewCont_2D(
        wVID, wPID, rows.data(), nIsRearSide, nDoInternalSettings, nAdaptiveMode, nIsFirstDoc, nDoCropping,
        nDoCropReferFront, nDoCropWithinImage, nDisableCropWithCornersT, nDisableCropWithCornersB, nDoDeskewing,
        nDoDeskewReferFront, nDoKeepShadow, nDoSwitchBackground, nDoSetPaddedColor, nDoFillBadPixels,
        nDoErodeDarkBorder, nDetectDocType, nIsPageMode, nDoUseIREdgeOnly, nIsDummyImage, nEnableBGColor, nBGColor,
        nUserDefinedBGColor, nNonuniformBlackBG, nDoUseBackgroundLum, nDoUseBackgroundChr, nDisableUseBackground,
        nDoDetectBGOnBottomOnly, lSrcBitsPerPixel, lSrcChannelSeq, lSrcWidth, lSrcHeight, lSrcBytesPerLine,
        lXResolution, lYResolution, pIRImage, lIRBytesPerLine, lEOPGap, lResolutionUnit, lExtraCropDarkBorder,
        lExtraCrop_Top, lExtraCrop_Bottom, lExtraCrop_Left, lExtraCrop_Right, lExtraCropCompensationDocMax,
        lExtraCropCompensation, lShadow_Top, lShadow_Bottom, lShadow_Left, lShadow_Right, lEdgeFill_Top,
        lEdgeFill_Bottom, lEdgeFill_Left, lEdgeFill_Right, lDetectSideRange, lOrientationAngle, byFillR, byFillG,
        byFillB, plBadPixelsCount, pfSkewedAngle, plSrcRequestLines, plDstWidth, plDstHeight, plStatus);
}
