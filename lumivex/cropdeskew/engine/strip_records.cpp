// The strip's parameter records, read the way the driver reads them.
#include "cropdeskew/engine/strip_records.h"

#include <algorithm>

#include "frame/logger.h"

namespace lv::cdc {

namespace {

// Turns one strip's raw option bits and integer lengths into the settings the driver works with,
// in two steps. cdcDecodeOptions expands the options word into StripFlags and settles the bits
// that depend on each other; stripParamsOf then joins those flags with both records into
// StripParams, converting lengths to inches and the rotation to a quarter turn. The flags passed
// to the second step are expected to come from the same two records. Nothing is kept between
// calls, and the only side effect is a logged warning when a requested mode is switched off.
constexpr uint32_t kLogWarn = 0x80000001;

// True only when every bit of the mask is set, so a combined mask asks for all its options at
// once. The unsigned mask widens with zeros, so bit 31 is tested like the lower ones.
bool has(int64_t word, uint32_t bits) { return (uint64_t(word) & bits) == bits; }

// The mode bits count only together with kOptErodeDarkBorder, and the first match wins: with the
// bits of modes 4 and 5 both set the result is 4, with no mode bit it is 1.
int erosionMode(int64_t word)
{
    if (!has(word, kOptErodeDarkBorder))
        return 0;
    if (has(word, kOptErodeMode3))
        return 3;
    if (has(word, kOptErodeMode4))
        return 4;
    if (has(word, kOptErodeMode5))
        return 5;
    return 1;
}

double inches(int64_t units, int64_t unit) { return double(units) / double(unit); }

// An edge fill reaches at least 0.02 and at most 0.5 inch into the output.
double edgeFill(int64_t units, int64_t unit) { return std::clamp(inches(units, unit), 0.02, 0.5); }

} // namespace

StripFlags cdcDecodeOptions(const CDCParam &param, const CDCSideParam &side, bool hasIR)
{
    const int64_t w = param.lOptions;
    StripFlags f;
    f.DoCrop = has(w, kOptCrop);
    f.DoDeskew = has(w, kOptDeskew);
    f.DoKeepShadow = has(w, kOptKeepShadow);
    f.DoSwitchBackground = has(w, kOptSwitchBackground);
    f.IsPageMode = has(w, kOptPageMode);
    f.DoUseBackgroundLum = has(w, kOptUseBackgroundLum);
    f.DoUseBackgroundChr = has(w, kOptUseBackgroundChr);
    f.IsNoOutput = has(w, kOptNoOutput);
    f.DoDeskewReferFront = has(w, kOptDeskewReferFront);
    f.DoCropReferFront = has(w, kOptCropReferFront);
    f.DoFillBadPixels = has(w, kOptFillBadPixels);
    // Filling and detecting bad pixels hang on the same bit; stripParamsOf reads this inverted
    // copy for detectBadPixels.
    f.DisableDetectBadPixels = f.DoFillBadPixels ? 0 : 1;
    // The two corner bits are negative: an options word of 0 still detects corners at both ends.
    f.DoDetectCornerTop = has(w, kOptNoCornersTop) ? 0 : 1;
    f.DoDetectCornerBottom = has(w, kOptNoCornersBottom) ? 0 : 1;
    f.doGetBackgroundRegionEdge = has(w, kOptBackgroundRegionEdge);
    f.doDetectDocCutCorners = has(w, kOptDetectCutCorners);
    f.DoFillCalibrationLine = has(w, kOptFillCalibrationLine);
    f.nDoDetectBGOnBottomOnly = has(w, kOptBackgroundAtBottomOnly);
    f.nDoUseIREdgeOnly = has(w, kOptIREdgeOnly);
    // The request is dropped rather than failed, so the strip keeps its other options.
    if (f.nDoUseIREdgeOnly && !hasIR) {
        LVLOG(kLogWarn, "Warning!! No IR image. Disable edge detection with IR image only.\n");
        f.nDoUseIREdgeOnly = 0;
    }
    // Cropping within the image keeps the scan's frame: it needs cropping on
    // and deskewing off, and an ID card's own size search overrides it.
    f.nDoCropWithinImage = has(w, kOptCropWithinImage | kOptCrop) && !f.DoDeskew;
    // Bit 0 is set in both ID card types, 1 and 3, so either one turns the mode off.
    if (f.nDoCropWithinImage && (param.nDetectDocType & 1) != 0) {
        LVLOG(kLogWarn, "Warning!! Disable DoCropWithinImage mode because of Taiwan ID card recognition.\n");
        f.nDoCropWithinImage = 0;
    }
    // With cropping or deskewing off the mode is 0, whatever the erosion bits say.
    f.DoErodeDarkBorder = f.DoCrop && f.DoDeskew ? erosionMode(w) : 0;
    f.DoDetectScanArea = f.IsPageMode && side.nIsDummyImage == 0;
    return f;
}

// Brings the angle into 0 to 359 and looks it up by its 45-degree sector, so halfway angles go on
// to the next quarter turn: 44 gives 0, 45 gives 90 and 315 gives 0. The % operator keeps the
// sign, so -90 needs the added 360; 270 / 45 then picks entry 6, which is 270.
int32_t cdcSnapOrientation(int64_t degrees)
{
    static constexpr int32_t kSnap[8] = {0, 90, 90, 180, 180, 270, 270, 0};
    int64_t a = degrees % 360;
    if (a < 0)
        a += 360;
    return kSnap[a / 45];
}

StripParams stripParamsOf(const CDCParam &param, const CDCSideParam &side, const StripFlags &flags, int32_t xres,
                          int32_t yres)
{
    // Each length below is divided by this: at a unit of 1000, 250 becomes 0.25 inch.
    const int64_t unit = param.lResolutionUnit;
    StripParams p;
    p.side = side.nIsRearSide != 0 ? 1 : 0;
    p.vendorID = param.wVID;
    p.productID = param.wPID;
    p.firstDoc = param.nIsFirstDoc != 0;
    p.doCrop = flags.DoCrop != 0;
    p.doDeskew = flags.DoDeskew != 0;
    p.cropWithinImage = flags.nDoCropWithinImage != 0;
    p.pageMode = flags.IsPageMode != 0;
    p.dummyImage = side.nIsDummyImage != 0;
    p.xres = xres;
    p.yres = yres;
    p.orientation = cdcSnapOrientation(param.lOrientationAngle);
    // A gap of zero or less counts as not given. A given gap has no lower limit, so 10 at a unit
    // of 1000 stays 0.01 inch.
    p.eopGap = param.lEOPGap < 1 ? 0.04 : inches(param.lEOPGap, unit);
    p.erodeDarkBorder = flags.DoErodeDarkBorder;
    p.fill[0] = param.byFillR;
    p.fill[1] = param.byFillG;
    p.fill[2] = param.byFillB;
    // Extra crop and shadow lengths are not clamped; a negative value keeps its sign.
    p.extraTop = inches(param.lExtraCrop_Top, unit);
    p.extraBottom = inches(param.lExtraCrop_Bottom, unit);
    p.extraLeft = inches(param.lExtraCrop_Left, unit);
    p.extraRight = inches(param.lExtraCrop_Right, unit);
    p.shadowTop = inches(side.lShadow_Top, unit);
    p.shadowBottom = inches(side.lShadow_Bottom, unit);
    p.shadowLeft = inches(side.lShadow_Left, unit);
    p.shadowRight = inches(side.lShadow_Right, unit);
    p.keepShadow = flags.DoKeepShadow != 0;
    p.cropReferFront = flags.DoCropReferFront != 0;
    p.deskewReferFront = flags.DoDeskewReferFront != 0;
    p.detectCornerTop = flags.DoDetectCornerTop != 0;
    p.detectCornerBottom = flags.DoDetectCornerBottom != 0;
    p.detectBadPixels = flags.DisableDetectBadPixels == 0;
    p.adaptiveMode = param.nAdaptiveMode != 0;
    p.switchBackground = flags.DoSwitchBackground != 0;
    p.padColorMode = int(param.nDoSetPaddedColor);
    p.detectCutCorners = flags.doDetectDocCutCorners != 0;
    p.useIREdgeOnly = flags.nDoUseIREdgeOnly != 0;
    p.detectDocType = int32_t(param.nDetectDocType);
    p.docLong = param.dDetectDocLong;
    p.docShort = param.dDetectDocShort;
    p.docBorderL = param.dDetectDocBorderL;
    p.docBorderS = param.dDetectDocBorderS;
    p.internalSettings = param.nDoInternalSettings != 0;
    p.useBackgroundLum = flags.DoUseBackgroundLum != 0;
    p.useBackgroundChr = flags.DoUseBackgroundChr != 0;
    p.disableUseBackground = side.nDisableUseBackground != 0;
    p.detectSideRange = std::max(0.06, inches(side.lDetectSideRange, unit));
    // At a unit of 1000, 10 is raised to 0.02, 300 gives 0.3 and 800 is cut to 0.5, so a fill left
    // at 0 still reaches 0.02 inch.
    p.edgeFillTop = edgeFill(param.lEdgeFill_Top, unit);
    p.edgeFillBottom = edgeFill(param.lEdgeFill_Bottom, unit);
    p.edgeFillLeft = edgeFill(param.lEdgeFill_Left, unit);
    p.edgeFillRight = edgeFill(param.lEdgeFill_Right, unit);
    p.extraDarkBorder = inches(param.lExtraCropDarkBorder, unit);
    p.compensation = inches(param.lExtraCropCompensation, unit);
    p.compensationDocMax = inches(param.lExtraCropCompensationDocMax, unit);
    p.backgroundRegionEdge = flags.doGetBackgroundRegionEdge != 0;
    p.backgroundAtBottomOnly = flags.nDoDetectBGOnBottomOnly != 0;
    p.noOutput = flags.IsNoOutput != 0;
    return p;
}

} // namespace lv::cdc
