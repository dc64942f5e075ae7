// One strip of one side through the engine, as the library's entries call
// it: checks, options word, parameter records, result mapping and reset.
#include "cropdeskew/strip_facade.h"

#include <new>
#include <vector>

#include "cropdeskew/detection/result_codes.h"
#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/engine/info_records.h"
#include "cropdeskew/engine/strip_driver.h"
#include "cropdeskew/engine/strip_records.h"
#include "frame/logger.h"
#include "lumivex/lvcodes.h"

namespace lv::cdc {

namespace {

// Takes one strip along a fixed path: log the request, zero the side's kept output size, check the
// request, build the parameter records, run the driver and translate its code into result and
// status. The one-buffer entry checks its buffer, builds a table of row pointers and joins the
// row-array entry. Two things outlive the call: the output size kept per side, and the one-shot
// modes, which must be read into the options before finishStrip clears them. A request refused by
// requestIsValid skips the driver but still passes through finishStrip. Only a code from runStrip
// can ask for an engine reset.
constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogArgs = 2;

// Stricter than the options word, which takes any nonzero value as on: a flag of 2 or -1 fails
// here and the request is refused.
bool isFlag(int v) { return v == 0 || v == 1; }

// One name and value for the log. The value is a long so that int, long and byte fields share one
// %ld format.
struct Named {
    const char *name;
    long value;
};

// Writes one log line per value, prefixed with what, so a long request stays readable and a field
// can be searched for by its name.
void logValues(const char *what, std::initializer_list<Named> values)
{
    for (const Named &v : values)
        LVLOG(kLogArgs, "%s: %s=%ld\n", what, v.name, v.value);
}

} // namespace

// Bits are only ever added, so the order of the set calls does not matter. The engine's one-shot
// modes are not looked up here: stripParamOf merges them into the flags first.
int64_t cdcStripOptionsWord(const StripOptionFlags &f)
{
    uint32_t w = 0;
    // Any nonzero value switches the bits on, which matters for flags that requestIsValid does not
    // hold to 0 or 1, such as nIsPageMode.
    auto set = [&w](int on, uint32_t bits) {
        if (on != 0)
            w |= bits;
    };
    set(f.nDoUseIREdgeOnly, kOptIREdgeOnly);
    set(f.nDoCropping, kOptCrop);
    set(f.nDoDeskewing, kOptDeskew);
    // Cropping within the image keeps the scan's frame; a deskew leaves none.
    set(f.nDoCropWithinImage != 0 && f.nDoCropping != 0 && f.nDoDeskewing == 0, kOptCropWithinImage);
    set(f.nDoKeepShadow, kOptKeepShadow);
    set(f.nDoSwitchBackground, kOptSwitchBackground);
    set(f.nIsPageMode, kOptPageMode);
    set(f.nDoUseBackgroundLum, kOptUseBackgroundLum);
    set(f.nDoUseBackgroundChr, kOptUseBackgroundChr);
    set(f.nDoDetectBGOnBottomOnly, kOptBackgroundAtBottomOnly);
    set(f.nDoFillBadPixels, kOptFillBadPixels);
    // The calibration line is always filled; the erosion modes add theirs.
    w |= kOptFillCalibrationLine;
    // Modes 3, 4 and 5 set the general erosion bit together with their own bit, mode 1 sets the
    // general bit alone. A value such as 2 reaches the default and sets neither.
    switch (f.nDoErodeDarkBorder) {
    case 1: w |= kOptErodeDarkBorder; break;
    case 3: w |= kOptErodeDarkBorder | kOptErodeMode3; break;
    case 4: w |= kOptErodeDarkBorder | kOptErodeMode4; break;
    case 5: w |= kOptErodeDarkBorder | kOptErodeMode5; break;
    default: break;
    }
    set(f.nDoCropReferFront, kOptCropReferFront);
    set(f.nDisableCropWithCornersT, kOptNoCornersTop);
    set(f.nDisableCropWithCornersB, kOptNoCornersBottom);
    set(f.nDoDeskewReferFront, kOptDeskewReferFront);
    // The word is built unsigned, so widening it to 64 bits fills the upper half with zeros even
    // when bit 31 is set.
    return int64_t(w);
}

// Takes 0.02 inch off the fill, but never leaves less than 0.02 inch. With unit 1000 and limit
// 0.06, a shadow of 10 and an extra crop of -80 give -70, which is past -60: a fill of 50 becomes
// 30, and a fill of 30 becomes 20 because 10 would be too little. A fill of 15 is already below 20
// and stays.
int64_t cdcAdjustEdgeFill(int64_t edgeFill, int64_t shadow, int64_t extraCrop, int64_t unit, double limitInches)
{
    // A border cropped well inside the document (shadow plus extra crop
    // negative) has less backing left to fill.
    const int64_t m = int64_t(0.02 * double(unit));
    const int64_t inside = shadow + extraCrop;
    // The separate test for a negative sum matters for small units: with unit 10 and limit 0.06
    // the limit truncates to 0, and a sum of 0 would otherwise count as cropped inside.
    if (edgeFill > m && inside < 0 && inside <= -int64_t(limitInches * double(unit)))
        return edgeFill - m > m ? edgeFill - m : m;
    return edgeFill;
}

// The three outcomes named first are successes with a status of their own: the strip was processed
// and the engine keeps its state for the next call. The named failures after them each ask for a
// reset.
StripOutcome cdcMapStripCode(int code)
{
    switch (code) {
    case kCdcOrientationUnknown: return {LV_OK, SS_ORIENTATIONUNKNOWN, false};
    case kCdcRunsOn: return {LV_OK, SS_CONTINUE, false};
    case kCdcSeveralDocuments: return {LV_OK, SS_DOCUMENTLIST, false};
    case kCdcBadValue: return {ERR_BADVALUE, SS_ILLEGALDATA, true};
    case kCdcException: return {ERR_EXCEPTION, SS_PROCESSFAILED, true};
    case kCdcNotSupported: return {ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED, true};
    case kCdcLowMemory: return {ERR_LOWMEMORY, SS_LOWMEMORY, true};
    case kCdcNullParameter: return {ERR_BADVALUE, SS_NULLPARAMETER, true};
    default:
        // A code at or above kCdcOk that has no case of its own is plain success. One below it is
        // reported as unknown and resets the engine like the named failures.
        return code >= kCdcOk ? StripOutcome{LV_OK, SS_OK, false} : StripOutcome{ERR_UNKNOWN, SS_ILLEGALDATA, true};
    }
}

namespace {

// Runs before the checks, so a refused request is logged with the raw values the caller passed.
// The pSrc printed is the address of the row array, not of the pixels.
void logRequest(uint8_t **pSrc, const CropDeskewContRequest &q)
{
    const StripOptionFlags &o = q.options;
    LVLOG(kLogArgs, "In: wVID=0x%4x\n", unsigned(q.wVID));
    LVLOG(kLogArgs, "In: wPID=0x%4x\n", unsigned(q.wPID));
    LVLOG(kLogArgs, "In: pSrc=%p\n", static_cast<void *>(pSrc));
    logValues("In", {{"nIsRearSide", q.nIsRearSide},
                     {"nDoInternalSettings", q.nDoInternalSettings},
                     {"nAdaptiveMode", q.nAdaptiveMode},
                     {"nIsFirstDoc", q.nIsFirstDoc},
                     {"nDoCropping", o.nDoCropping},
                     {"nDoCropReferFront", o.nDoCropReferFront},
                     {"nDoCropWithinImage", o.nDoCropWithinImage},
                     {"nDisableCropWithCornersT", o.nDisableCropWithCornersT},
                     {"nDisableCropWithCornersB", o.nDisableCropWithCornersB},
                     {"nDoDeskewing", o.nDoDeskewing},
                     {"nDoDeskewReferFront", o.nDoDeskewReferFront},
                     {"nDoKeepShadow", o.nDoKeepShadow},
                     {"nDoSwitchBackground", o.nDoSwitchBackground},
                     {"nDoSetPaddedColor", q.nDoSetPaddedColor},
                     {"nDoFillBadPixels", o.nDoFillBadPixels},
                     {"nDoErodeDarkBorder", o.nDoErodeDarkBorder},
                     {"nDetectDocType", q.nDetectDocType},
                     {"nIsPageMode", o.nIsPageMode},
                     {"nDoUseIREdgeOnly", o.nDoUseIREdgeOnly},
                     {"nIsDummyImage", q.nIsDummyImage},
                     {"nEnableBGColor", q.nEnableBGColor},
                     {"nBGColor", q.nBGColor},
                     {"nUserDefinedBGColor", q.nUserDefinedBGColor},
                     {"nNonuniformBlackBG", q.nNonuniformBlackBG},
                     {"nDoUseBackgroundLum", o.nDoUseBackgroundLum},
                     {"nDoUseBackgroundChr", o.nDoUseBackgroundChr},
                     {"nDisableUseBackground", q.nDisableUseBackground},
                     {"nDoDetectBGOnBottomOnly", o.nDoDetectBGOnBottomOnly},
                     {"nSwitchBgMode", cdcGetSwitchBgMode()},
                     {"nCDCPageMode", cdcGetPageMode()},
                     {"lSrcBitsPerPixel", q.lSrcBitsPerPixel},
                     {"lSrcChannelSeq", q.lSrcChannelSeq},
                     {"lSrcWidth", q.lSrcWidth},
                     {"lSrcHeight", q.lSrcHeight},
                     {"lSrcBytesPerLine", q.lSrcBytesPerLine},
                     {"lXResolution", q.lXResolution},
                     {"lYResolution", q.lYResolution}});
    LVLOG(kLogArgs, "In: pIRImage=%p\n", static_cast<void *>(q.pIRImage));
    logValues("In", {{"lIRBytesPerLine", q.lIRBytesPerLine},
                     {"lEOPGap", q.lEOPGap},
                     {"lResolutionUnit", q.lResolutionUnit},
                     {"lExtraCropDarkBorder", q.lExtraCropDarkBorder},
                     {"lExtraCrop_Top", q.lExtraCrop_Top},
                     {"lExtraCrop_Bottom", q.lExtraCrop_Bottom},
                     {"lExtraCrop_Left", q.lExtraCrop_Left},
                     {"lExtraCrop_Right", q.lExtraCrop_Right},
                     {"lExtraCropCompensationDocMax", q.lExtraCropCompensationDocMax},
                     {"lExtraCropCompensation", q.lExtraCropCompensation},
                     {"lShadow_Top", q.lShadow_Top},
                     {"lShadow_Bottom", q.lShadow_Bottom},
                     {"lShadow_Left", q.lShadow_Left},
                     {"lShadow_Right", q.lShadow_Right},
                     {"lEdgeFill_Top", q.lEdgeFill_Top},
                     {"lEdgeFill_Bottom", q.lEdgeFill_Bottom},
                     {"lEdgeFill_Left", q.lEdgeFill_Left},
                     {"lEdgeFill_Right", q.lEdgeFill_Right},
                     {"lDetectSideRange", q.lDetectSideRange},
                     {"lOrientationAngle", q.lOrientationAngle},
                     {"byFillR", q.byFillR},
                     {"byFillG", q.byFillG},
                     {"byFillB", q.byFillB}});
}

/* The call's own checks: a failure leaves the engine as it is. Returns
 * false with the result and status of the first check that fails. */
bool requestIsValid(uint8_t **pSrc, const CropDeskewContRequest &q, const CropDeskewContOutputs &out,
                    StripOutcome *failure)
{
    // Records the failure without a reset, since the driver has not run for this request. The log
    // switch is off where the caller has written its own message or wants none.
    const auto fail = [failure](long res, long st, bool log) {
        if (log)
            LVLOG(kLogError, "Error!! Wrong parameters.\n");
        *failure = {res, st, false};
        return false;
    };
    const StripOptionFlags &o = q.options;
    // plStatus is not tested here because cdcCropDeskewCont_2D returns before this check when it
    // is null.
    if (out.plSrcRequestLines == nullptr || pSrc == nullptr || out.plDstHeight == nullptr || out.plDstWidth == nullptr)
        return fail(ERR_BADVALUE, SS_NULLPARAMETER, true);
    if (!isFlag(q.nIsRearSide) || !isFlag(o.nDoCropping) || !isFlag(o.nDoDeskewing) || !isFlag(o.nDoKeepShadow) ||
        !isFlag(o.nDoSwitchBackground) || q.nDoSetPaddedColor < 0 || q.nDoSetPaddedColor > 2 ||
        !isFlag(o.nDoFillBadPixels) || !isFlag(q.nIsFirstDoc))
        return fail(ERR_BADVALUE, SS_ILLEGALDATA, true);
    if (q.lSrcBitsPerPixel != 8 && q.lSrcBitsPerPixel != 24 && q.lSrcBitsPerPixel != 32)
        return fail(ERR_NOTSUPPORT, SS_MODEUNSUPPORTED, true);
    // A row must hold its packed pixels: 100 pixels of 24 bits need (2400 + 7) / 8 = 300 bytes.
    // The upper limits let runStrip narrow the sizes and resolutions to int32_t without loss, and
    // keep a row of four-byte pixels within the same range.
    if (q.lSrcHeight < 1 || q.lSrcWidth < 1 || q.lXResolution < 1 || q.lYResolution < 1 ||
        q.lSrcBytesPerLine < (q.lSrcBitsPerPixel * q.lSrcWidth + 7) / 8 || q.lSrcWidth > INT32_MAX / 4 ||
        q.lSrcHeight > INT32_MAX || q.lXResolution > INT32_MAX || q.lYResolution > INT32_MAX)
        return fail(ERR_BADVALUE, SS_ILLEGALDATA, true);
    // The infrared image and its row length come together: a positive length without a pointer is
    // refused, and so is a pointer without a positive length. A null pointer with length 0 means
    // there is no infrared image.
    if ((q.lIRBytesPerLine > 0 && q.pIRImage == nullptr) || (q.pIRImage != nullptr && q.lIRBytesPerLine < 1)) {
        LVLOG(kLogError, "Error!! Wrong parameters - Bad pIRImage.\n");
        return fail(ERR_BADVALUE, SS_ILLEGALDATA, false);
    }
    // Order 5 keeps blue in a fourth byte: three-byte pixels cannot hold it.
    if (q.lSrcChannelSeq < 0 || q.lSrcChannelSeq > 5 || (q.lSrcBitsPerPixel == 24 && q.lSrcChannelSeq == 5))
        return fail(ERR_NOTSUPPORT, SS_MODEUNSUPPORTED, false);
    return true;
}

/* The strip's parameter record; the engine's one-shot modes join the
 * caller's flags. */
CDCParam stripParamOf(const CropDeskewContRequest &q)
{
    // Works on a copy, since the request is const and the merged modes belong to this strip only.
    // finishStrip clears the modes afterwards, so this is the place where they take effect.
    StripOptionFlags flags = q.options;
    flags.nDoSwitchBackground = cdcGetSwitchBgMode() != 0 || q.options.nDoSwitchBackground != 0;
    flags.nIsPageMode = cdcGetPageMode() != 0 || q.options.nIsPageMode != 0;
    CDCParam param;
    param.wVID = q.wVID;
    param.wPID = q.wPID;
    param.nDoInternalSettings = q.nDoInternalSettings != 0;
    param.nAdaptiveMode = q.nAdaptiveMode != 0;
    param.nIsFirstDoc = q.nIsFirstDoc;
    param.lOptions = cdcStripOptionsWord(flags);
    param.lResolutionUnit = q.lResolutionUnit;
    // Adding 0.5 before the cast rounds to the nearest unit: with unit 600, 19.98 + 0.5 = 20.48
    // gives 20, where plain truncation would give 19. The request's own lEOPGap is not used.
    param.lEOPGap = int64_t(0.0333 * double(q.lResolutionUnit) + 0.5);
    param.nDoSetPaddedColor = q.nDoSetPaddedColor;
    param.byFillR = q.byFillR;
    param.byFillG = q.byFillG;
    param.byFillB = q.byFillB;
    param.lOrientationAngle = q.lOrientationAngle;
    param.lExtraCropDarkBorder = q.lExtraCropDarkBorder;
    param.lExtraCrop_Top = q.lExtraCrop_Top;
    param.lExtraCrop_Left = q.lExtraCrop_Left;
    param.lExtraCrop_Right = q.lExtraCrop_Right;
    param.lExtraCrop_Bottom = q.lExtraCrop_Bottom;
    param.lExtraCropCompensationDocMax = q.lExtraCropCompensationDocMax;
    param.lExtraCropCompensation = q.lExtraCropCompensation;
    // Only the low two bits count, and only 1 and 3 are kept: 5 becomes 1, 7 becomes 3, while 2
    // and 6 become 0.
    param.nDetectDocType = (q.nDetectDocType & 3) == 1 ? 1 : (q.nDetectDocType & 3) == 3 ? 3 : 0;
    // One row per border, with the inputs of its fill adjustment and a pointer to the field of
    // param that receives the result. The pointers refer to the local param, so the table must not
    // outlive this function.
    struct Border {
        const char *name;
        long fill, shadow, extra;
        double limit;
        int64_t *out;
    } borders[4] = {
        {"lEdgeFill_Top", q.lEdgeFill_Top, q.lShadow_Top, q.lExtraCrop_Top, 0.06, &param.lEdgeFill_Top},
        {"lEdgeFill_Left", q.lEdgeFill_Left, q.lShadow_Left, q.lExtraCrop_Left, 0.04, &param.lEdgeFill_Left},
        {"lEdgeFill_Right", q.lEdgeFill_Right, q.lShadow_Right, q.lExtraCrop_Right, 0.04, &param.lEdgeFill_Right},
        {"lEdgeFill_Bottom", q.lEdgeFill_Bottom, q.lShadow_Bottom, q.lExtraCrop_Bottom, 0.06, &param.lEdgeFill_Bottom},
    };
    for (Border &b : borders) {
        *b.out = cdcAdjustEdgeFill(b.fill, b.shadow, b.extra, q.lResolutionUnit, b.limit);
        // Logged only when the adjustment changed the fill, because logRequest has already written
        // the caller's value.
        if (*b.out != b.fill)
            LVLOG(kLogArgs, "In: Adjust EdgeFill range: %s=%ld\n", b.name, long(*b.out));
    }
    return param;
}

// Carries what is particular to the side. The shadows go into this record as given, while
// stripParamOf uses them only to adjust the edge fills.
CDCSideParam sideParamOf(const CropDeskewContRequest &q)
{
    CDCSideParam sideParam;
    sideParam.nIsRearSide = q.nIsRearSide;
    sideParam.nDisableUseBackground = q.nDisableUseBackground != 0;
    sideParam.lShadow_Top = q.lShadow_Top;
    sideParam.lShadow_Left = q.lShadow_Left;
    sideParam.lShadow_Right = q.lShadow_Right;
    sideParam.lShadow_Bottom = q.lShadow_Bottom;
    sideParam.lDetectSideRange = q.lDetectSideRange;
    sideParam.nIsDummyImage = q.nIsDummyImage != 0;
    return sideParam;
}

/* Records, default background colour, then the driver when the resolution
 * unit allows. driverCalled tells whether *r holds the driver's result. */
int runStrip(uint8_t **pSrc, const CropDeskewContRequest &q, StripResult *r, bool *driverCalled)
{
    const CDCParam param = stripParamOf(q);
    const CDCSideParam sideParam = sideParamOf(q);
    // Set ahead of the unit check, so the default background colour is handed over even when the
    // call then ends with kCdcBadValue.
    LVCDCSetDefaultBackgroundColor(8, q.nEnableBGColor, q.nBGColor, q.nUserDefinedBGColor, q.nNonuniformBlackBG);
    // requestIsValid does not look at the resolution unit. A unit below 1 is therefore caught
    // here, and as a driver code it leads to an engine reset, unlike the failures found by
    // requestIsValid.
    if (q.lResolutionUnit < 1) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return kCdcBadValue;
    }
    // The view borrows the caller's row pointers and infrared image, so both must stay valid until
    // the driver returns.
    SourceView src;
    src.stripRows = pSrc;
    src.bytesPerLine = q.lSrcBytesPerLine;
    src.width = int32_t(q.lSrcWidth);
    src.height = int32_t(q.lSrcHeight);
    // The depth was limited to 8, 24 or 32 bits, so this gives 1, 3 or 4 bytes a pixel.
    src.channels = int32_t(q.lSrcBitsPerPixel / 8);
    src.sequence = int(q.lSrcChannelSeq);
    src.ir = q.pIRImage;
    src.irBytesPerLine = q.lIRBytesPerLine;
    cdcGetRGBChannelSequence(src.channels, unsigned(src.sequence), src.order);
    // The last argument is true only when there is an infrared image with a usable row length.
    const StripFlags flags = cdcDecodeOptions(param, sideParam, q.pIRImage != nullptr && q.lIRBytesPerLine >= 1);
    const StripParams p = stripParamsOf(param, sideParam, flags, int32_t(q.lXResolution), int32_t(q.lYResolution));
    *driverCalled = true;
    return LVCropDeskewCont(src, p, r);
}

/* The exit: outputs written, the output size kept for the read, the engine
 * reset after a failure, the one-shot modes cleared. */
void finishStrip(int side, const StripResult &r, bool driverCalled, const StripOutcome &o,
                 const CropDeskewContOutputs &out)
{
    // Without a driver run the size stays at the 0 x 0 that the entry stored. With one, the
    // driver's size is kept even if its code was a failure.
    if (driverCalled)
        cdcSetLastOutputSize(side, r.width, r.height);
    long lastW = 0, lastH = 0;
    // Read back before any reset, so the size reported to the caller cannot be affected by it.
    cdcGetLastOutputSize(side, &lastW, &lastH);
    if (out.plBadPixelsCount != nullptr)
        *out.plBadPixelsCount = r.badPixels;
    if (out.pfSkewedAngle != nullptr)
        *out.pfSkewedAngle = float(r.angle);
    // The required pointers are tested again because this also runs after requestIsValid refused
    // the call for one of them being null.
    if (out.plSrcRequestLines != nullptr)
        *out.plSrcRequestLines = r.requestLines;
    if (out.plDstWidth != nullptr)
        *out.plDstWidth = lastW;
    if (out.plDstHeight != nullptr)
        *out.plDstHeight = lastH;
    if (o.reset) {
        LVLOG(kLogError, "Reset CDC function.\n");
        LVResetCDC();
    }
    *out.plStatus = o.status;
    // Cleared after failures too, so a mode set for one strip does not carry over to the next.
    cdcSetSwitchBgMode(0);
    cdcSetPageMode(0);
    LVLOG(kLogArgs, "Out: *plBadPixelsCount=%d\n", int(r.badPixels));
    LVLOG(kLogArgs, "Out: *plSrcRequestLines=%d\n", int(r.requestLines));
    LVLOG(kLogArgs, "Out: *plDstWidth=%d\n", int(lastW));
    LVLOG(kLogArgs, "Out: *plDstHeight=%d\n", int(lastH));
    LVLOG(kLogArgs, "Out: *plStatus=%d\n", int(o.status));
    LVLOG(kLogArgs, "Out: *pfSkewedAngle=%f\n", r.angle);
    LVLOG(kLogArgs, "MSGOut: %ld\n", o.result);
}

} // namespace

} // namespace lv::cdc

using namespace lv::cdc;

// The kept size is zeroed before the status pointer is tested, so even a call refused for lacking
// one leaves no size from an earlier strip behind. That early return also skips finishStrip, and
// with it the other outputs and the clearing of the one-shot modes.
long cdcCropDeskewCont_2D(uint8_t **pSrc, const CropDeskewContRequest &request, const CropDeskewContOutputs &outputs)
{
    logRequest(pSrc, request);
    // Any nonzero value selects side 1, so a value that requestIsValid will refuse still gives a
    // valid side index for the size kept.
    const int side = request.nIsRearSide != 0 ? 1 : 0;
    cdcSetLastOutputSize(side, 0, 0);
    if (outputs.plStatus == nullptr)
        return ERR_BADVALUE;
    StripResult r;
    bool driverCalled = false;
    StripOutcome outcome{LV_OK, SS_OK, false};
    if (requestIsValid(pSrc, request, outputs, &outcome))
        outcome = cdcMapStripCode(runStrip(pSrc, request, &r, &driverCalled));
    finishStrip(side, r, driverCalled, outcome, outputs);
    return outcome.result;
}

// Makes the strip look like a row array without copying pixels: the table points into pSrc and
// lives only for this call.
long cdcCropDeskewCont(uint8_t *pSrc, const CropDeskewContRequest &request, const CropDeskewContOutputs &outputs)
{
    // Tested before the table is built: the height becomes an unsigned element count, where a
    // negative one would turn huge, and the row length is the step between the pointers.
    if (request.lSrcHeight < 1 || pSrc == nullptr || request.lSrcBytesPerLine < 1) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        if (outputs.plStatus != nullptr)
            *outputs.plStatus = SS_NULLPARAMETER;
        return ERR_BADVALUE;
    }
    std::vector<uint8_t *> rows;
    try {
        rows.resize(size_t(request.lSrcHeight));
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n",
              unsigned(request.lSrcHeight * sizeof(uint8_t *)));
        if (outputs.plStatus != nullptr)
            *outputs.plStatus = SS_LOWMEMORY;
        return ERR_LOWMEMORY;
    }
    // Row y starts y row lengths into the buffer: with 300 bytes a line, row 2 starts at byte 600.
    // Padding at the end of a line is stepped over.
    for (long y = 0; y < request.lSrcHeight; ++y)
        rows[size_t(y)] = pSrc + y * request.lSrcBytesPerLine;
    return cdcCropDeskewCont_2D(rows.data(), request, outputs);
}
