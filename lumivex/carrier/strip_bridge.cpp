// The strip-wise bridge: strips through the carrier-sheet engine, and the
// two readers with their fixed-size fit.
#include "carrier/strip_bridge.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "carrier/carrier_sheet.h"
#include "carrier/merge_parts.h"
#include "carrier/read_out.h"
#include "carrier/work_memory.h"
#include "cropdeskew/carrier_seam.h"
#include "families/carrier.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"
#include "frame/large_pages.h"

namespace {

// These words go to LVLOG as its first argument and sort the messages of this unit: failures,
// entry and exit notes, the step about to run, and memory being freed.
constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogArgs = 0x80000002;
constexpr uint32_t kLogStep = 0x80000003;
constexpr uint32_t kLogMemory = 0x80000009;

using lv::cdc::CropDeskewContOutputs;
using lv::cdc::CropDeskewContRequest;
using lv::cs::RowArray;

// The strip-wise column of the merge's option table: a strip on this road
// is always looked at for a carrier sheet, in a merge it marks the merge as
// strip-wise (0x20000), and its corner settings are its own.
int64_t stripOptions(const CropDeskewContRequest &q, const lv::cdc::CarrierStripFlags &cs)
{
    // Copies the request's switches and the strip's own flags into one record, lets
    // m2sMergeOptionWord pack them into bits, then adds the three bits that are set by hand here.
    const lv::cdc::StripOptionFlags &o = q.options;
    M2SMergeFlags f;
    f.nDoCrop = o.nDoCropping;
    f.nDoDeskew = o.nDoDeskewing;
    f.nKeepShadow = o.nDoKeepShadow;
    f.nDoSwitchBackground = o.nDoSwitchBackground;
    f.nIsPageMode = o.nIsPageMode;
    f.nDoUseBgLum = o.nDoUseBackgroundLum;
    f.nCheckCarrierSheet = 1;
    f.nIsNotTopAlignedDoc = cs.nIsNotTopAlignedDoc;
    f.nDoDeskewReferFront = o.nDoDeskewReferFront;
    f.nDoVerticalMerge = cs.nIsVerticalMerge;
    f.nDoErodeDarkBorder = o.nDoErodeDarkBorder;
    f.nIsA5Sheet = cs.nIsA5Sheet;
    f.nDoFillBadPixels = o.nDoFillBadPixels;
    f.nDoCropReferFront = o.nDoCropReferFront;
    f.nDisableSideRecognize = cs.nDisableSideRecognize;
    f.nDoSideInvert = cs.nDoSideInvert;
    f.nDoCropWithinImage = o.nDoCropWithinImage;
    f.nDoUseIREdgeOnly = o.nDoUseIREdgeOnly;
    f.nDoDetectBGOnBottomOnly = o.nDoDetectBGOnBottomOnly;
    f.nIsMergeMode = cs.nIsMergeMode;
    f.nDoUseBgChr = o.nDoUseBackgroundChr;
    // Both modes are engine-wide settings, not part of the request. They have to be read before
    // carrierStrip ends, because it sets them back to 0 on its way out.
    f.switchBgMode = cdcGetSwitchBgMode();
    f.pageMode = cdcGetPageMode();
    uint64_t w = m2sMergeOptionWord(f);
    // The hand-set bits are or-ed onto the packed word, so they add to it and clear nothing. A
    // merge strip with top corners disabled and bottom ones allowed gains 0x20000 | 0x100000 =
    // 0x120000.
    if (cs.nIsMergeMode != 0)
        w |= 0x20000;
    if (o.nDisableCropWithCornersT != 0)
        w |= 0x100000;
    if (o.nDisableCropWithCornersB != 0)
        w |= 0x200000;
    return int64_t(w);
}

// The side image of a strip, or of the read after it: the request's rows
// and format.
template <typename Request>
CDCSSideImage sideImageOf(const uint8_t *const *rows, const Request &q)
{
    // A template, because the strip request and the read request are separate types that share
    // these field names. Renaming one of the fields in either type breaks the call for that type.
    return m2sSideImage(rows, q.lSrcWidth, q.lSrcHeight, q.lSrcBytesPerLine, q.lSrcBitsPerPixel, q.lSrcChannelSeq,
                        q.lXResolution, q.lYResolution);
}

// Passes the result through, so a failing check can log, store its status and yield its return
// value in one expression. A null msg logs nothing and a null plStatus is skipped, which the
// null-status check in carrierStrip depends on.
long failStrip(long result, long status, const char *msg, long *plStatus)
{
    if (msg != nullptr)
        LVLOG(kLogError, "%s", msg);
    if (plStatus != nullptr)
        *plStatus = status;
    return result;
}

// The strip's checks in the order of the failure table; false with the
// result, status and message of the first that fails.
bool stripUsable(const uint8_t *pSrc, const CropDeskewContRequest &q, long *result, long *status, const char **msg)
{
    *result = ERR_BADVALUE;
    *status = SS_ILLEGALDATA;
    // Result and status were preset to the bad-value pair, so a check that fails with that pair
    // sets just its message. On success the preset pair is still in place, and the caller must go
    // by the return value alone.
    if (pSrc == nullptr) {
        *msg = "Error!! Wrong parameters - Null pointers.\n";
        return false;
    }
    // An unsupported depth is the one case that replaces the preset pair. It comes before the size
    // check, so the line length below is computed for a known depth.
    if (q.lSrcBitsPerPixel != 8 && q.lSrcBitsPerPixel != 24 && q.lSrcBitsPerPixel != 32) {
        *result = ERR_NOTSUPPORT;
        *status = SS_MODEUNSUPPORTED;
        *msg = "Error!! Wrong parameters.\n";
        return false;
    }
    // A line must hold at least its pixels, rounded up to whole bytes: 101 pixels at 24 bits need
    // (2424 + 7) / 8 = 303 bytes. Longer, padded lines pass. The INT32_MAX limits keep each size
    // within 32 bits.
    if (q.lSrcHeight <= 0 || q.lSrcWidth <= 0 || q.lXResolution <= 0 || q.lYResolution <= 0 ||
        q.lSrcBytesPerLine < (q.lSrcBitsPerPixel * q.lSrcWidth + 7) / 8 || q.lSrcHeight > INT32_MAX ||
        q.lSrcWidth > INT32_MAX || q.lSrcBytesPerLine > INT32_MAX) {
        *msg = "Error!! Wrong parameters.\n";
        return false;
    }
    // The infrared pointer and its line length come as a pair. Both present or both absent is
    // accepted; a length without a pointer, or a pointer without a positive length, is refused.
    if ((q.lIRBytesPerLine > 0 && q.pIRImage == nullptr) || (q.pIRImage != nullptr && q.lIRBytesPerLine <= 0)) {
        *msg = "Error!! Wrong parameters - Bad pIRImage.\n";
        return false;
    }
    return true;
}

void resetEngine()
{
    LVLOG(kLogArgs, "Reset CDCS function.\n");
    cdcsResetCDCS();
}

// The answer of a read as result and status (the readers' table).
M2SAnswer readAnswer(long answer, bool haveImage)
{
    // The special answers are tested before the general rule: 2 and 102 are both positive and
    // would otherwise pass as plain success, losing the orientation status of 2 and the image test
    // of 102.
    if (answer == 2)
        return {0, SS_ORIENTATIONUNKNOWN};
    // Here the sign does not matter, the image does. With a width and height above 0 the read
    // counts as done; without them it becomes ERR_FAIL, even for the positive 102.
    if (answer == 102 || answer == -102)
        return haveImage ? M2SAnswer{0, SS_OK} : M2SAnswer{ERR_FAIL, SS_PROCESSFAILED};
    if (answer >= 0)
        return {0, SS_OK};
    // The remaining negative answers each have a fixed pair. One that is not listed, such as -5,
    // ends as ERR_UNKNOWN with SS_ILLEGALDATA.
    switch (answer) {
    case -2: return {ERR_BADVALUE, SS_ILLEGALDATA};
    case -3: return {ERR_EXCEPTION, SS_PROCESSFAILED};
    case -4: return {ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED};
    case -9: return {ERR_LOWMEMORY, SS_LOWMEMORY};
    case -10: return {ERR_BADVALUE, SS_NULLPARAMETER};
    default: return {ERR_UNKNOWN, SS_ILLEGALDATA};
    }
}

// The output block for a read: *slot grown (or allocated) to rows x stride
// bytes. A caller's own buffer has no size known here and is refused, and
// so is a size no block could hold (a fixed size of the caller's record
// may be any 32-bit width and height: the product is taken in 64 bits).
int prepareOutput(uint8_t **slot, int64_t stride, int64_t rows, bool *own)
{
    // A null slot means the block is to be made here; a non-null one must be a library block,
    // since it is handed to AllocateMemory to be resized.
    if (*slot != nullptr && !lv::isLibraryBlock(*slot))
        return -2;
    // Zero or negative dimensions are filtered out before the casts to unsigned, where a negative
    // value would turn into a huge one. They give an empty optional, and so the same -2 as a size
    // that does not fit.
    const auto checked =
        stride > 0 && rows > 0 ? lv::checkedBufferSize(uint64_t(rows), uint64_t(stride)) : std::optional<uint32_t>{};
    if (!checked || *checked == 0)
        return -2;
    const uint32_t size = *checked;
    // Noted before the slot is overwritten, because afterwards a new block and a resized one look
    // the same. ReadJob::finish uses it to decide whether a failed read may free the block.
    const bool fresh = *slot == nullptr;
    void *b = AllocateMemory(*slot, size, 0);
    // The slot still holds its old value here and *own has not been set, so finish frees nothing
    // after this failure.
    if (b == nullptr) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(size));
        return -9;
    }
    lv::AdviseLargePages(b, uint64_t(size)); // spares the page faults of a page-sized output
    *slot = static_cast<uint8_t *>(b);
    *own = fresh;
    // Answers are 1 for a usable block, -2 for a refused slot or size and -9 for lack of memory.
    // ReadJob::prepare tells the last two apart when it picks the error and decides on the reset.
    return 1;
}

// One reader's work after its checks: target, read, fit.
struct ReadJob {
    // Bits per output pixel. Both readers set it before prepare, which derives the line length
    // from it.
    int depth = 8;
    // The output size in pixels that finish reports: the caller's size for a fixed read, otherwise
    // first the announced size and then the size really read.
    long W = 0, H = 0;
    bool fixed = false;
    uint8_t **pDst = nullptr;
    long dstSeq = 0;
    // True when this read allocated the block itself, false when the caller's block was reused.
    bool own = false;
    int64_t stride = 0, rows = 0; // of the output block
    // A negative result marks the job as failed, and finish tests just the sign. The error codes
    // must therefore be negative.
    long result = 0, status = SS_OK;

    // The destination pointer is stored unchecked, as the job is built before the readers test it.
    // Nothing may go through pDst until prepare is called, and finish tests it again for the early
    // failures.
    ReadJob(uint8_t **dst, long seq, int fixedSize) : fixed(fixedSize != 0), pDst(dst), dstSeq(seq) {}

    // Records a failure: logged when it has a message, the engine reset
    // when asked.
    void fail(long r, long s, const char *msg, bool reset)
    {
        // Recording a failure does not leave the reader. The else-if chains make sure that no
        // later step runs, and finish then reports what was recorded here.
        if (msg != nullptr)
            LVLOG(kLogError, "%s", msg);
        if (reset)
            resetEngine();
        result = r;
        status = s;
    }

    // The output block, for the fixed size (*fixedWidth x *fixedHeight) or
    // the announced one, at the job's depth: it holds the announced image
    // at its own line length too, so the fit moves rows in place. False
    // after a failure, which resets the engine unless memory ran short and
    // resetOnLowMemory is false.
    bool prepare(const lv::cs::AnnouncedSize &size, const long *fixedWidth, const long *fixedHeight,
                 bool resetOnLowMemory)
    {
        const int b = depth / 8;
        // The fixed pointers are read only in fixed mode, and both readers have by then checked
        // that the values behind them are at least 1.
        W = fixed ? *fixedWidth : size.width;
        H = fixed ? *fixedHeight : size.height;
        // The block takes the larger of both sizes in each direction. With 2480 x 3508 announced,
        // 2550 x 3300 fixed and 24 bits, the stride is max(7440, 7650) = 7650 and the rows are
        // max(3508, 3300) = 3508, so the image fits before it is cut or padded.
        stride = std::max<int64_t>(int64_t(size.width) * b, int64_t(W) * b);
        rows = std::max<int64_t>(size.height, H);
        const int prepared = prepareOutput(pDst, stride, rows, &own);
        if (prepared >= 1)
            return true;
        const bool lowMemory = prepared == -9;
        // The reset flag is true for a refused slot or size whatever the caller asked for. Lack of
        // memory resets the engine just when resetOnLowMemory is set, which carrierRead does and
        // the merged read does not.
        fail(lowMemory ? ERR_LOWMEMORY : ERR_BADVALUE, lowMemory ? SS_LOWMEMORY : SS_ILLEGALDATA, nullptr,
             !lowMemory || resetOnLowMemory);
        return false;
    }

    // The image read into the block (w0 x h0) fitted to the output size in
    // place, padded with pad (R, G, B); a failed fit fails the read.
    void fit(long w0, long h0, const uint8_t pad[3], bool jitter)
    {
        // Without a fixed size the output becomes the image as read, which may differ from the
        // announced size prepare used. In fixed mode W and H stay as the caller gave them.
        if (!fixed) {
            W = w0;
            H = h0;
        }
        const int b = depth / 8;
        // The plane is described with the stride and capacity the block was prepared with, not
        // with w0 and W, because the engine wrote its rows at that stride.
        M2SPlaneFit plane = m2sPlaneInPlace(*pDst, stride, stride * rows, int32_t(w0), int32_t(h0), W, H, b);
        long r = 0;
        // The channel order matters only for pixels of several bytes. At 8 bits the first test is
        // false, the lookup is skipped and the chain goes on to the fit.
        if (b > 1 && cdcGetRGBChannelSequence(b, unsigned(dstSeq), plane.order) < 1) {
            r = ERR_FAIL;
        } else if (W > 0 && H > 0) {
            std::memcpy(plane.pad, pad, 3);
            plane.jitter = jitter;
            // The last argument depends on the output size alone: 100 x 200 gives 100 * 31 + 200 =
            // 3300 on every run, so equal sizes pass equal values.
            const int32_t fitted = m2sFitFixedSize(plane, uint32_t(W * 31 + H));
            // The fit's answers are folded into result codes: -9 is lack of memory, another value
            // below 1 is a bad value, and 1 or more is success.
            r = fitted == -9 ? ERR_LOWMEMORY : fitted < 1 ? ERR_BADVALUE : 0;
        }
        // Reached with r at 0 when the fit worked or when an output dimension was 0, and then the
        // status taken from the read stays. A failure here does not reset the engine.
        if (r < 0)
            fail(r, r == ERR_LOWMEMORY ? SS_LOWMEMORY : SS_PROCESSFAILED, nullptr, false);
    }

    // Ends the read: a block the read made is freed when it failed, the
    // size and status go out and the engine's modes are set back.
    long finish(long *plDstWidth, long *plDstHeight, long *plStatus)
    {
        // Frees the block only if this read allocated it. A caller's block that was resized stays
        // in its slot with the caller as owner, even after a failure. Clearing the slot keeps the
        // caller from freeing the block twice.
        if (result < 0 && own && pDst != nullptr && *pDst != nullptr) {
            LVLOG(kLogMemory, "In: Free memory-*pDst=%p\n", static_cast<void *>(*pDst));
            FreeMemory(*pDst);
            *pDst = nullptr;
        }
        // In fixed mode these same variables carried the wanted size in. A failed read overwrites
        // them with 0, so the caller has to set them again before another try.
        if (plDstWidth != nullptr)
            *plDstWidth = result < 0 ? 0 : W;
        if (plDstHeight != nullptr)
            *plDstHeight = result < 0 ? 0 : H;
        *plStatus = status;
        // The modes hold for one call. Left set, they would flow into the option word of the next
        // strip through stripOptions.
        cdcSetSwitchBgMode(0);
        cdcSetPageMode(0);
        LVLOG(kLogArgs, "MSGOut: %ld\n", result);
        return result;
    }
};

} // namespace

// The one piece of state that links the entry points here: carrierStrip stores the size of the
// image it announces, and both readers refuse to run while either dimension is below 1.
lv::cs::AnnouncedSize &lv::cs::announcedSize()
{
    // A function-local static, so the record is made on first use and the same one is returned for
    // the rest of the process.
    static AnnouncedSize s;
    return s;
}

namespace {

// One strip given as rows (the checks of the failure table first).
long carrierStrip(const uint8_t *const *pRows, const CropDeskewContRequest &q, const lv::cdc::CarrierStripFlags &cs,
                  const CropDeskewContOutputs &out)
{
    // The first row stands for the whole source in the null check; the engine itself is given the
    // row table.
    const uint8_t *pSrc = pRows != nullptr ? pRows[0] : nullptr;
    LVLOG(kLogArgs, "In\n");
    lv::cs::AnnouncedSize &size = lv::cs::announcedSize();
    // Cleared before the checks, so a strip that fails or finds no finished image leaves no
    // earlier size behind for a reader to act on.
    size = {};
    long result = 0, status = SS_OK;
    const char *msg = nullptr;
    int64_t bad = 0, lines = 0, w = 0, h = 0;
    float angle = 0;
    // The order of these checks decides which error a caller sees when several things are wrong:
    // channel sequence, then the status pointer, then the checks of stripUsable. The first one has
    // no message, which matters where the status is written below.
    if (q.lSrcChannelSeq > 5 || q.lSrcChannelSeq < 0) {
        result = failStrip(ERR_NOTSUPPORT, SS_MODEUNSUPPORTED, nullptr, out.plStatus);
    } else if (out.plStatus == nullptr) {
        // The status pointer is the thing that is missing, so null is passed on and the failure
        // shows in the log and the return value alone.
        result = failStrip(ERR_BADVALUE, SS_ILLEGALDATA, "Error!! Wrong parameters - Null pointers.\n", nullptr);
    } else if (long r = 0, st = 0; !stripUsable(pSrc, q, &r, &st, &msg)) {
        result = failStrip(r, st, msg, out.plStatus);
    } else {
        {
            const CDCSSheetSettings sheet =
                m2sSheetSettings(cs.nIsDuplex, cs.nFrontRotateAngle, cs.nRearRotateAngle, cs.nFrontVerticalNoFlip);
            CDCParam p;
            p.wVID = q.wVID;
            p.wPID = q.wPID;
            // The switches are reduced to 0 or 1 here, so a caller's value such as 5 reaches the
            // engine as 1.
            p.nDoInternalSettings = q.nDoInternalSettings != 0 ? 1 : 0;
            p.nAdaptiveMode = q.nAdaptiveMode != 0 ? 1 : 0;
            p.nIsFirstDoc = q.nIsFirstDoc != 0 ? 1 : 0;
            p.lOptions = stripOptions(q, cs);
            p.lResolutionUnit = q.lResolutionUnit;
            p.nDoSetPaddedColor = q.nDoSetPaddedColor;
            p.byFillR = q.byFillR;
            p.byFillG = q.byFillG;
            p.byFillB = q.byFillB;
            p.lOrientationAngle = q.lOrientationAngle;
            p.lExtraCropDarkBorder = q.lExtraCropDarkBorder;
            p.lExtraCropCompensationDocMax = q.lExtraCropCompensationDocMax;
            p.lExtraCropCompensation = q.lExtraCropCompensation;
            // These arrays run top, left, right, bottom, while the parameters of
            // m2sCarrierSheet_2D run top, bottom, left, right. The order has to match in extra,
            // fills and shadow; a swap would compile without a warning.
            const long extra[4] = {q.lExtraCrop_Top, q.lExtraCrop_Left, q.lExtraCrop_Right, q.lExtraCrop_Bottom};
            const long fills[4] = {q.lEdgeFill_Top, q.lEdgeFill_Left, q.lEdgeFill_Right, q.lEdgeFill_Bottom};
            m2sSetBorderLengths(&p, extra, fills);
            p.nDetectDocType = m2sDetectDocType(q.nDetectDocType);
            const long shadow[4] = {q.lShadow_Top, q.lShadow_Left, q.lShadow_Right, q.lShadow_Bottom};
            const CDCSideParam sp =
                m2sSideParam(q.nIsRearSide, q.nDisableUseBackground, q.nIsDummyImage, shadow, q.lDetectSideRange);
            CDCSSideImage img = sideImageOf(pRows, q);
            img.ir = q.pIRImage;
            // The line length is forced to 0 without an infrared image, since the checks let a
            // null pointer with a negative length through.
            img.irBytesPerLine = q.pIRImage != nullptr ? q.lIRBytesPerLine : 0;
            int64_t ready = 0;
            CDCSSideOutputs o;
            o.ready = &ready;
            o.badPixels = &bad;
            o.skewAngle = &angle;
            o.requestLines = &lines;
            o.width = &w;
            o.height = &h;
            LVCDCSetDefaultBackgroundColor(8, q.nEnableBGColor, q.nBGColor, q.nUserDefinedBGColor,
                                           q.nNonuniformBlackBG);
            LVLOG(kLogStep, "LVCarrierSheet_2D\n");
            const int32_t answer = LVCarrierSheet_2D(&sheet, &p, &sp, img, o);
            // Any positive answer is success, and 2 and 102 add that the orientation is unknown.
            // Zero and negative answers are mapped to an error by m2sMapAnswer.
            if (answer > 0) {
                status = answer == 2 || answer == 102 ? SS_ORIENTATIONUNKNOWN : SS_OK;
                // Announces the image to the readers. If the engine reports no width or height
                // yet, the size stays below 1 and a read is refused.
                size = {long(w), long(h)};
            } else {
                // Drops the engine's partial figures, so a failed strip reports no requested
                // lines. The bad pixel count and the angle are not cleared and go out as the
                // engine left them.
                w = h = lines = 0;
                const M2SAnswer a = m2sMapAnswer(answer);
                result = a.result;
                status = a.status;
            }
        }
    }
    // The optional outputs are written on failure too. When a check failed, the engine was not
    // called and the caller gets zeros in all of them.
    if (out.plBadPixelsCount != nullptr)
        *out.plBadPixelsCount = long(bad);
    if (out.pfSkewedAngle != nullptr)
        *out.pfSkewedAngle = angle;
    if (out.plSrcRequestLines != nullptr)
        *out.plSrcRequestLines = long(lines);
    if (out.plDstWidth != nullptr)
        *out.plDstWidth = size.width;
    if (out.plDstHeight != nullptr)
        *out.plDstHeight = size.height;
    // failStrip has already stored the status of a failed check, and writing here would replace it
    // with SS_OK. A set msg shows such a failure; the channel sequence check sets none, so its
    // condition is repeated.
    if (out.plStatus != nullptr && msg == nullptr && !(q.lSrcChannelSeq > 5 || q.lSrcChannelSeq < 0))
        *out.plStatus = status;
    cdcSetSwitchBgMode(0);
    cdcSetPageMode(0);
    LVLOG(kLogArgs, "MSGOut: %ld\n", result);
    return result;
}

// The side's read from rows (and the request lines' rows, or none).
long carrierRead(const uint8_t *const *pRows, const uint8_t *const *pReqRows, const lv::cdc::ReadImageRequest &q,
                 const lv::cdc::ReadImageOutputs &out)
{
    const uint8_t *pSrc = pRows != nullptr ? pRows[0] : nullptr;
    // The request rows are optional; a null table simply means the read has no further lines.
    const uint8_t *pSrcReq = pReqRows != nullptr ? pReqRows[0] : nullptr;
    LVLOG(kLogArgs, "In\n");
    lv::cs::AnnouncedSize &size = lv::cs::announcedSize();
    ReadJob j(out.pDst, q.lDstChannelSeq, q.nDoFixedSizeCrop);
    // This returns at once instead of going through finish, which writes to plStatus without
    // testing it.
    if (out.plStatus == nullptr) {
        LVLOG(kLogError, "Error!! Wrong parameters - Null pointers.\n");
        return ERR_BADVALUE;
    }
    // Refused unless a strip has announced an image. The checks that follow form one chain, so the
    // first failure decides the status, and each of them resets the engine.
    if (size.width < 1 || size.height < 1) {
        j.fail(ERR_UNKNOWN, SS_PROCESSFAILED, "Error!! No output image.\n", true);
    } else if (q.lSrcHeight < 1 || pSrc == nullptr) {
        // Nothing to read the document from: an error, not an empty image.
        j.fail(ERR_BADVALUE, q.lSrcHeight < 1 ? SS_ILLEGALDATA : SS_NULLPARAMETER,
             "Error!! Wrong parameters - No source lines.\n", true);
    } else if (out.pDst == nullptr || out.plDstHeight == nullptr || out.plDstWidth == nullptr) {
        j.fail(ERR_BADVALUE, SS_NULLPARAMETER, "Error!! Wrong parameters - Null pointers.\n", true);
    } else if (q.lSrcBitsPerPixel != 8 && q.lSrcBitsPerPixel != 24 && q.lSrcBitsPerPixel != 32) {
        j.fail(ERR_NOTSUPPORT, SS_MODEUNSUPPORTED, "Error!! Wrong parameters.\n", true);
    } else if (q.lSrcWidth < 1 || q.lXResolution < 1 || q.lYResolution < 1 ||
               q.lSrcBytesPerLine < (q.lSrcBitsPerPixel * q.lSrcWidth + 7) / 8 || q.lSrcHeight > INT32_MAX) {
        j.fail(ERR_BADVALUE, SS_ILLEGALDATA, "Error!! Wrong parameters.\n", true);
    } else if ((q.lIRSrcBytesPerLine >= 1 && q.pIRSrc == nullptr) || (q.pIRSrc != nullptr && q.lIRSrcBytesPerLine < 1)) {
        j.fail(ERR_BADVALUE, SS_ILLEGALDATA, "Error!! Wrong parameters - Bad pIRImage.\n", true);
    } else if (j.fixed && (*out.plDstWidth < 1 || *out.plDstHeight < 1)) {
        LVLOG(kLogError, "Error!! Wrong parameters. nDoFixedSizeCrop=%d, plDstWidth[0]=%d, plDstHeight[0]=%d\n",
              q.nDoFixedSizeCrop, int(*out.plDstWidth), int(*out.plDstHeight));
        // No message is passed because the line above has already logged the values.
        j.fail(ERR_BADVALUE, SS_ILLEGALDATA, nullptr, true);
    } else if ((q.lSrcBitsPerPixel == 8 && q.lDstChannelSeq != 0) || q.lDstChannelSeq > 5 || q.lDstChannelSeq < 0) {
        // Grey sources can be written only as sequence 0; colour sources may use 0 to 5.
        j.fail(ERR_NOTSUPPORT, SS_MODEUNSUPPORTED, "Error!! Wrong parameters.\n", true);
    } else {
        // The output depth follows from the channel sequence: 0 gives 8 bits, 1 and 3 give 24, and
        // 2, 4 and 5 give 32. A 24-bit source read with sequence 2 thus needs 4 bytes per output
        // pixel.
        j.depth = q.lSrcBitsPerPixel == 8 || q.lDstChannelSeq == 0 ? 8
                  : q.lDstChannelSeq == 1 || q.lDstChannelSeq == 3 ? 24
                                                                   : 32;
        if (j.prepare(size, out.plDstWidth, out.plDstHeight, true)) {
            const bool withReq = q.lSrcHeightReq > 0 && pSrcReq != nullptr;
            const CDCSSideImage img = sideImageOf(pRows, q);
            CDCSReadTarget t;
            // Taken after prepare, which may have allocated the block or moved it while resizing.
            t.dst = *out.pDst;
            t.bytesPerLine = j.stride;
            // The byte count the block was prepared for: with a stride of 7650 and 3508 rows that
            // is 26,836,200.
            t.capacity = j.stride * j.rows;
            t.dstSeq = int32_t(q.lDstChannelSeq);
            t.requestRows = withReq ? pReqRows : nullptr;
            t.requestLines = withReq ? q.lSrcHeightReq : 0;
            // Width and height go in as the announced size and are read back from t after the
            // call.
            t.width = size.width;
            t.height = size.height;
            LVLOG(kLogStep, "LVReadCDCSImage_2D\n");
            const long answer = LVReadCDCSImage_2D(img, &t);
            // A pass-through read writes the source's size; a crop reports its own.
            const long w0 = lv::cs::parameters().nIsPassThrough != 0 ? size.width : long(t.width);
            const long h0 = lv::cs::parameters().nIsPassThrough != 0 ? size.height : long(t.height);
            const M2SAnswer a = readAnswer(answer, w0 > 0 && h0 > 0);
            // Three outcomes meet here. Answer 102 without an image keeps the announced size and
            // the engine's state; -102 keeps the size but resets the engine; other failures clear
            // the size and reset it.
            if (a.result < 0) {
                if (answer != 102 && answer != -102)
                    size = {};
                j.fail(a.result, a.status, nullptr, answer <= 0);
            } else {
                j.status = a.status;
                // The size really read replaces the announced one, and it is the size before the
                // fit, not the caller's fixed size.
                size = {w0, h0};
                const uint8_t pad[3] = {uint8_t(t.padR), uint8_t(t.padG), uint8_t(t.padB)};
                j.fit(w0, h0, pad, t.doPadDocBGColor != 0);
                // Written once the engine's read succeeded, whether or not the fit after it did.
                if (out.plDetectedDocType != nullptr)
                    *out.plDetectedDocType = long(t.docType);
            }
        }
    }
    // Failed checks and completed reads both end here, so the outputs are filled and the modes set
    // back either way.
    return j.finish(out.plDstWidth, out.plDstHeight, out.plStatus);
}

} // namespace

long m2sCarrierSheet(const uint8_t *pSrc, const CropDeskewContRequest &q, const lv::cdc::CarrierStripFlags &cs,
                     const CropDeskewContOutputs &out)
{
    // A row table cannot be built from such a source, so the bad cases are sorted out first.
    if (q.lSrcHeight <= 0 || pSrc == nullptr || q.lSrcBytesPerLine <= 0) {
        // The seq and status checks of the strip go first.
        if (q.lSrcChannelSeq > 5 || q.lSrcChannelSeq < 0 || out.plStatus == nullptr)
            return carrierStrip(nullptr, q, cs, out);
        // The sequence and the status pointer are known to be good at this point, so the status
        // can be written without a test.
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        *out.plStatus = SS_NULLPARAMETER;
        return ERR_BADVALUE;
    }
    // The table belongs to this call and has to stay alive until carrierStrip returns, as the
    // engine reads the strip through it.
    const RowArray rows(pSrc, q.lSrcHeight, q.lSrcBytesPerLine);
    if (rows.rows() == nullptr) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", rows.bytes());
        if (out.plStatus != nullptr)
            *out.plStatus = SS_LOWMEMORY;
        return ERR_LOWMEMORY;
    }
    return carrierStrip(rows.rows(), q, cs, out);
}

long m2sCSReadImage(const uint8_t *pSrc, const uint8_t *pSrcReq, const lv::cdc::ReadImageRequest &q,
                    const lv::cdc::ReadImageOutputs &out)
{
    // With null rows carrierRead stops at its source check at the latest and never reaches the
    // engine. A good pointer and a height of 100 with a line length of 0 therefore end as
    // SS_NULLPARAMETER.
    if (q.lSrcHeight <= 0 || pSrc == nullptr || q.lSrcBytesPerLine <= 0)
        return carrierRead(nullptr, nullptr, q, out); // refused there, in its order
    const bool withReq = q.lSrcHeightReq > 0 && pSrcReq != nullptr;
    // Warns when just one of the two, rows or height, was given. The read still goes ahead without
    // request lines; having neither is normal and is not logged.
    if (!withReq && (q.lSrcHeightReq > 0) != (pSrcReq != nullptr))
        LVLOG(kLogError, "Warning!! Wrong parameters, set null image.\n");
    const RowArray rows(pSrc, q.lSrcHeight, q.lSrcBytesPerLine);
    // The request lines share the source's line length. Without them the table is built from
    // nothing, so its null test below applies only when withReq is true.
    const RowArray reqRows(withReq ? pSrcReq : nullptr, withReq ? q.lSrcHeightReq : 0, q.lSrcBytesPerLine);
    if (rows.rows() == nullptr || (withReq && reqRows.rows() == nullptr)) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", rows.bytes());
        if (out.plStatus != nullptr)
            *out.plStatus = SS_LOWMEMORY;
        return ERR_LOWMEMORY;
    }
    // The request is const, so a copy carries the corrected height. Clearing it keeps carrierRead
    // from pairing a positive height with rows that are not there.
    lv::cdc::ReadImageRequest r = q;
    if (!withReq)
        r.lSrcHeightReq = 0;
    return carrierRead(rows.rows(), reqRows.rows(), r, out);
}

// Works like carrierRead but takes no source: the engine supplies both stored sides. The announced
// size, the checks on the output, the block and the fit are handled by the same ReadJob steps.
long m2sCSReadMergedImage(const lv::cdc::CarrierMergedRead &q)
{
    LVLOG(kLogArgs, "In\n");
    lv::cs::AnnouncedSize &size = lv::cs::announcedSize();
    ReadJob j(q.pDst, q.lDstChannelSeq, q.nDoFixedSizeCrop);
    if (q.plStatus == nullptr) {
        LVLOG(kLogError, "Error!! Wrong parameters - Null pointers.\n");
        return ERR_BADVALUE;
    }
    // The size comes from the last strip, as in the single read. These failed checks reset the
    // engine, which also gives up the stored sides.
    if (size.width < 1 || size.height < 1) {
        j.fail(ERR_UNKNOWN, SS_PROCESSFAILED, "Error!! No output image.\n", true);
    } else if (q.pDst == nullptr || q.plDstWidth == nullptr || q.plDstHeight == nullptr) {
        j.fail(ERR_BADVALUE, SS_NULLPARAMETER, "Error!! Wrong parameters - Null pointers.\n", true);
    } else if (q.lDstBitsPerPixel != 8 && q.lDstBitsPerPixel != 24 && q.lDstBitsPerPixel != 32) {
        j.fail(ERR_NOTSUPPORT, SS_MODEUNSUPPORTED, "Error!! Wrong parameters.\n", true);
    } else if (j.fixed && (*q.plDstWidth < 1 || *q.plDstHeight < 1)) {
        LVLOG(kLogError, "Error!! Wrong parameters. nDoFixedSizeCrop=%d, plDstWidth[0]=%d, plDstHeight[0]=%d\n",
              q.nDoFixedSizeCrop, int(*q.plDstWidth), int(*q.plDstHeight));
        j.fail(ERR_BADVALUE, SS_ILLEGALDATA, nullptr, true);
    } else {
        // The depth is the caller's own choice here and is not derived from the channel sequence
        // as in carrierRead.
        j.depth = int(q.lDstBitsPerPixel);
        // A read that runs out of memory keeps both stored sides for another.
        if (j.prepare(size, q.plDstWidth, q.plDstHeight, false)) {
            // Stride and capacity describe the prepared block, which may be larger than the merged
            // image when a fixed size was asked for.
            CDCSDestination dst;
            dst.pixels = *q.pDst;
            dst.channelSeq = int32_t(q.lDstChannelSeq);
            dst.stride = j.stride;
            dst.capacity = j.stride * j.rows;
            CDCSMergeReadOut read;
            LVLOG(kLogStep, "LVReadCDCSMergeImage\n");
            const long answer = LVReadCDCSMergeImage(dst, &read);
            const M2SAnswer a = readAnswer(answer, read.width > 0 && read.height > 0);
            LVLOG(kLogStep, "Out: plDstWidth[0]=%d\n", int(read.width));
            LVLOG(kLogStep, "Out: plDstHeight[0]=%d\n", int(read.height));
            // Unlike carrierRead, no failed answer resets the engine here, and the announced size
            // is cleared for 102 and -102 as well. A new strip must announce a size before the
            // next read. Lack of memory in prepare does not come this way and keeps the size, so
            // that read can be repeated.
            if (a.result < 0) {
                if (answer <= 0)
                    LVLOG(kLogError, "Warning!! The merged read failed; both sides stay stored for a reset.\n");
                size = {};
                j.fail(a.result, a.status, nullptr, false);
            } else {
                j.status = a.status;
                // From here on the merged size counts as the announced one, and the fit starts
                // from it.
                size = {long(read.width), long(read.height)};
                const uint8_t pad[3] = {uint8_t(read.padR), uint8_t(read.padG), uint8_t(read.padB)};
                j.fit(size.width, size.height, pad, read.doPadDocBGColor != 0);
            }
        }
    }
    return j.finish(q.plDstWidth, q.plDstHeight, q.plStatus);
}

// The flat form of the strip call, for callers that already hold a row table. It sorts its
// arguments into the request and the strip flags and leaves all checking to carrierStrip.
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
                        long *plDstHeight, long *plStatus)
{
    CropDeskewContRequest q;
    q.wVID = wVID;
    q.wPID = wPID;
    q.nIsRearSide = nIsRearSide;
    q.nDoInternalSettings = nDoInternalSettings;
    q.nAdaptiveMode = nAdaptiveMode;
    q.nIsFirstDoc = nIsFirstDoc;
    // A reference into the request, so the assignments through f fill q.options directly.
    lv::cdc::StripOptionFlags &f = q.options;
    f.nDoCropping = nDoCropping;
    f.nDoCropReferFront = nDoCropReferFront;
    f.nDoCropWithinImage = nDoCropWithinImage;
    f.nDisableCropWithCornersT = nDisableCropWithCornersT;
    f.nDisableCropWithCornersB = nDisableCropWithCornersB;
    f.nDoDeskewing = nDoDeskewing;
    f.nDoDeskewReferFront = nDoDeskewReferFront;
    f.nDoKeepShadow = nDoKeepShadow;
    f.nDoSwitchBackground = nDoSwitchBackground;
    f.nDoFillBadPixels = nDoFillBadPixels;
    f.nDoErodeDarkBorder = nDoErodeDarkBorder;
    f.nIsPageMode = nIsPageMode;
    f.nDoUseIREdgeOnly = nDoUseIREdgeOnly;
    f.nDoUseBackgroundLum = nDoUseBackgroundLum;
    f.nDoUseBackgroundChr = nDoUseBackgroundChr;
    f.nDoDetectBGOnBottomOnly = nDoDetectBGOnBottomOnly;
    q.nDoSetPaddedColor = nDoSetPaddedColor;
    q.nDetectDocType = nDoDetectDocType;
    q.nIsDummyImage = nIsDummyImage;
    q.nEnableBGColor = nEnableBGColor;
    q.nBGColor = nBGColor;
    q.nUserDefinedBGColor = nUserDefinedBGColor;
    q.nNonuniformBlackBG = nNonuniformBlackBG;
    q.nDisableUseBackground = nDisableUseBackground;
    q.lSrcBitsPerPixel = lSrcBitsPerPixel;
    q.lSrcChannelSeq = lSrcChannelSeq;
    q.lSrcWidth = lSrcWidth;
    q.lSrcHeight = lSrcHeight;
    q.lSrcBytesPerLine = lSrcBytesPerLine;
    q.lXResolution = lXResolution;
    q.lYResolution = lYResolution;
    q.pIRImage = pIRImage;
    q.lIRBytesPerLine = lIRBytesPerLine;
    q.lResolutionUnit = lResolutionUnit;
    q.lExtraCropDarkBorder = lExtraCropDarkBorder;
    // Set by name, which absorbs the change of order between these parameters and the arrays that
    // carrierStrip builds from the fields.
    q.lExtraCrop_Top = lExtraCrop_Top;
    q.lExtraCrop_Bottom = lExtraCrop_Bottom;
    q.lExtraCrop_Left = lExtraCrop_Left;
    q.lExtraCrop_Right = lExtraCrop_Right;
    q.lExtraCropCompensationDocMax = lExtraCropCompensationDocMax;
    q.lExtraCropCompensation = lExtraCropCompensation;
    q.lShadow_Top = lShadow_Top;
    q.lShadow_Bottom = lShadow_Bottom;
    q.lShadow_Left = lShadow_Left;
    q.lShadow_Right = lShadow_Right;
    q.lEdgeFill_Top = lEdgeFill_Top;
    q.lEdgeFill_Bottom = lEdgeFill_Bottom;
    q.lEdgeFill_Left = lEdgeFill_Left;
    q.lEdgeFill_Right = lEdgeFill_Right;
    q.lDetectSideRange = lDetectSideRange;
    q.lOrientationAngle = lOrientationAngle;
    q.byFillR = byFillR;
    q.byFillG = byFillG;
    q.byFillB = byFillB;
    // Duplex, merge, side and rotation settings travel apart from the request, in the record that
    // stripOptions and m2sSheetSettings draw on.
    lv::cdc::CarrierStripFlags cs;
    cs.nIsDuplex = nIsDuplex;
    cs.nIsA5Sheet = nIsA5Sheet;
    cs.nIsMergeMode = nIsMergeMode;
    cs.nIsVerticalMerge = nIsVerticalMerge;
    cs.nDisableSideRecognize = nDisableSideRecognize;
    cs.nDoSideInvert = nDoSideInvert;
    cs.nIsNotTopAlignedDoc = nIsNotTopAlignedDoc;
    cs.nFrontRotateAngle = nFrontRotateAngle;
    cs.nRearRotateAngle = nRearRotateAngle;
    cs.nFrontVerticalNoFlip = nFrontVerticalNoFlip;
    // The outputs are matched by position, so this list must follow the member order of
    // CropDeskewContOutputs. Width, height and request lines are all long pointers, and the
    // compiler would not notice a swap.
    return carrierStrip(pSrc, q, cs, {plBadPixelsCount, pfSkewedAngle, plSrcRequestLines, plDstWidth, plDstHeight,
                                      plStatus});
}

// The row-table form of m2sCSReadImage. It builds no tables and can therefore not run short of
// memory before carrierRead; a null pSrc is refused there.
long m2sCSReadImage_2D(const uint8_t *const *pSrc, const uint8_t *const *pSrcReq, uint8_t **pDst,
                       long lSrcBitsPerPixel, long lSrcChannelSeq, long lDstChannelSeq, long lSrcWidth,
                       long lSrcHeight, long lSrcHeightReq, long lSrcBytesPerLine, long lXResolution, long lYResolution,
                       const uint8_t *pIRSrc, const uint8_t *pIRSrcReq, uint8_t **pIRDst, long lIRSrcBytesPerLine,
                       int nDoFixedSizeCrop, long *plDetectedDocType, long *plDstWidth, long *plDstHeight,
                       long *plStatus)
{
    lv::cdc::ReadImageRequest q;
    q.lSrcBitsPerPixel = lSrcBitsPerPixel;
    q.lSrcChannelSeq = lSrcChannelSeq;
    q.lDstChannelSeq = lDstChannelSeq;
    q.lSrcWidth = lSrcWidth;
    q.lSrcHeight = lSrcHeight;
    // Without both a request strip and its height the read has none.
    q.lSrcHeightReq = pSrcReq != nullptr && lSrcHeightReq > 0 ? lSrcHeightReq : 0;
    q.lSrcBytesPerLine = lSrcBytesPerLine;
    q.lXResolution = lXResolution;
    q.lYResolution = lYResolution;
    q.pIRSrc = pIRSrc;
    q.pIRSrcReq = pIRSrcReq;
    q.lIRSrcBytesPerLine = lIRSrcBytesPerLine;
    q.nDoFixedSizeCrop = nDoFixedSizeCrop;
    // The rows are dropped together with the height set above, so carrierRead sees either both or
    // neither.
    return carrierRead(pSrc, q.lSrcHeightReq > 0 ? pSrcReq : nullptr, q,
                       {pDst, pIRDst, plDetectedDocType, plDstWidth, plDstHeight, plStatus});
}

long m2sCSReadMergedImage8(uint8_t **pDst, long lDstBitsPerPixel, long lDstChannelSeq, uint8_t **pIRDst,
                           int nDoFixedSizeCrop, long *plDstWidth, long *plDstHeight, long *plStatus)
{
    // Fills the record by position, so the order here must follow the members of
    // CarrierMergedRead; the null tests are left to the call.
    return m2sCSReadMergedImage(
        {pDst, pIRDst, lDstBitsPerPixel, lDstChannelSeq, nDoFixedSizeCrop, plDstWidth, plDstHeight, plStatus});
}
