// The strip-wise bridge: strips through the carrier-sheet engine, and the
// two readers with their fixed-size fit.
#include "carrier/strip_bridge.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "carrier/carrier_sheet.h"
#include "carrier/merge_parts.h"
#include "carrier/merge_state.h"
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

constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogArgs = 0x80000002;
constexpr uint32_t kLogStep = 0x80000003;
constexpr uint32_t kLogMemory = 0x80000009;

using lv::cdc::CropDeskewContOutputs;
using lv::cdc::CropDeskewContRequest;
using lv::cs::RowArray;

// The strip-wise column of the merge's option table.
int64_t stripOptions(const CropDeskewContRequest &q, const lv::cdc::CarrierStripFlags &cs)
{
    const lv::cdc::StripOptionFlags &f = q.options;
    uint64_t w = cs.nIsNotTopAlignedDoc != 0 ? 0x6000220 : 0x200;
    const auto set = [&w](bool on, uint64_t bits) {
        if (on)
            w |= bits;
    };
    const bool merge = cs.nIsMergeMode != 0;
    set(f.nDoCropping != 0, 0x1);
    set(f.nDoDeskewing != 0, 0x2);
    set(f.nDoKeepShadow != 0, 0x4);
    set(f.nDoSwitchBackground != 0 || cdcGetSwitchBgMode() != 0, 0x8);
    set(f.nIsPageMode != 0 || cdcGetPageMode() != 0, 0x10);
    set(f.nDoUseBackgroundLum != 0, 0x20);
    set(f.nDoUseBackgroundChr != 0, 0x40);
    set(f.nDoDeskewReferFront != 0, 0x100);
    set(merge, 0x400 | 0x20000);
    set(merge && cs.nIsVerticalMerge != 0, 0x800);
    const int e = f.nDoErodeDarkBorder;
    set(e == 1 || e == 3 || e == 4 || e == 5, 0x1000);
    set(e == 3, 0x8000);
    set(e == 4, 0x400000);
    set(e == 5, 0x20000000);
    set(cs.nIsA5Sheet != 0, 0x2000);
    set(f.nDoFillBadPixels != 0, 0x4000);
    set(f.nDoCropReferFront != 0, 0x10000);
    set(merge && cs.nDisableSideRecognize != 0, 0x40000);
    set(merge && cs.nDisableSideRecognize != 0 && cs.nDoSideInvert != 0, 0x80000);
    set(f.nDisableCropWithCornersT != 0, 0x100000);
    set(f.nDisableCropWithCornersB != 0, 0x200000);
    set(f.nDoCropping != 0 && f.nDoCropWithinImage != 0 && f.nDoDeskewing == 0, 0x800000);
    set(true, 0x10000000);
    set(f.nDoUseIREdgeOnly != 0, 0x40000000);
    set(f.nDoDetectBGOnBottomOnly != 0, 0x80000000ull);
    return int64_t(w);
}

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
    if (pSrc == nullptr) {
        *msg = "Error!! Wrong parameters - Null pointers.\n";
        return false;
    }
    if (q.lSrcBitsPerPixel != 8 && q.lSrcBitsPerPixel != 24 && q.lSrcBitsPerPixel != 32) {
        *result = ERR_NOTSUPPORT;
        *status = SS_MODEUNSUPPORTED;
        *msg = "Error!! Wrong parameters.\n";
        return false;
    }
    if (q.lSrcHeight <= 0 || q.lSrcWidth <= 0 || q.lXResolution <= 0 || q.lYResolution <= 0 ||
        q.lSrcBytesPerLine < (q.lSrcBitsPerPixel * q.lSrcWidth + 7) / 8 || q.lSrcHeight > INT32_MAX ||
        q.lSrcWidth > INT32_MAX || q.lSrcBytesPerLine > INT32_MAX) {
        *msg = "Error!! Wrong parameters.\n";
        return false;
    }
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
    if (answer == 2)
        return {0, SS_ORIENTATIONUNKNOWN};
    if (answer == 102 || answer == -102)
        return haveImage ? M2SAnswer{0, SS_OK} : M2SAnswer{ERR_FAIL, SS_PROCESSFAILED};
    if (answer >= 0)
        return {0, SS_OK};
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
    if (*slot != nullptr && !lv::isLibraryBlock(*slot))
        return -2;
    const auto checked =
        stride > 0 && rows > 0 ? lv::checkedBufferSize(uint64_t(rows), uint64_t(stride)) : std::optional<uint32_t>{};
    if (!checked || *checked == 0)
        return -2;
    const uint32_t size = *checked;
    const bool fresh = *slot == nullptr;
    void *b = AllocateMemory(*slot, size, 0);
    if (b == nullptr) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(size));
        return -9;
    }
    lv::AdviseLargePages(b, uint64_t(size)); // spares the page faults of a page-sized output
    *slot = static_cast<uint8_t *>(b);
    *own = fresh;
    return 1;
}

// One reader's work after its checks: target, read, fit.
struct ReadJob {
    int depth = 8;
    long W = 0, H = 0;
    bool fixed = false;
    uint8_t **pDst = nullptr;
    long dstSeq = 0;
    bool own = false;
    long result = 0, status = SS_OK;

    ReadJob(uint8_t **dst, long seq, int fixedSize) : fixed(fixedSize != 0), pDst(dst), dstSeq(seq) {}

    // Records a failure: logged when it has a message, the engine reset
    // when asked.
    void fail(long r, long s, const char *msg, bool reset)
    {
        if (msg != nullptr)
            LVLOG(kLogError, "%s", msg);
        if (reset)
            resetEngine();
        result = r;
        status = s;
    }

    // Ends the read: a block the read made is freed when it failed, the
    // size and status go out and the engine's modes are set back.
    long finish(long *plDstWidth, long *plDstHeight, long *plStatus)
    {
        if (result < 0 && own && pDst != nullptr && *pDst != nullptr) {
            LVLOG(kLogMemory, "In: Free memory-*pDst=%p\n", static_cast<void *>(*pDst));
            FreeMemory(*pDst);
            *pDst = nullptr;
        }
        if (plDstWidth != nullptr)
            *plDstWidth = result < 0 ? 0 : W;
        if (plDstHeight != nullptr)
            *plDstHeight = result < 0 ? 0 : H;
        *plStatus = status;
        cdcSetSwitchBgMode(0);
        cdcSetPageMode(0);
        LVLOG(kLogArgs, "MSGOut: %ld\n", result);
        return result;
    }
};

long fitInPlace(ReadJob &j, int64_t stride, int64_t rows, long w0, long h0, const uint8_t pad[3], bool jitter)
{
    if (!j.fixed) {
        j.W = w0;
        j.H = h0;
    }
    const int b = j.depth / 8;
    M2SPlaneFit fit;
    fit.natural = fit.out = *j.pDst;
    fit.stride0 = stride;
    fit.w0 = int32_t(w0);
    fit.h0 = int32_t(h0);
    fit.stride = j.W * b;
    fit.capacity = stride * rows;
    fit.w = int32_t(j.W);
    fit.h = int32_t(j.H);
    fit.b = b;
    if (b > 1 && cdcGetRGBChannelSequence(b, unsigned(j.dstSeq), fit.order) < 1)
        return ERR_FAIL;
    std::memcpy(fit.pad, pad, 3);
    fit.jitter = jitter;
    if (j.W > 0 && j.H > 0) {
        const int32_t r = m2sFitFixedSize(fit, uint32_t(j.W * 31 + j.H));
        if (r == -9)
            return ERR_LOWMEMORY;
        if (r < 1)
            return ERR_BADVALUE;
    }
    return 0;
}

} // namespace

lv::cs::AnnouncedSize &lv::cs::announcedSize()
{
    static AnnouncedSize s;
    return s;
}

namespace {

// One strip given as rows (the checks of the failure table first).
long carrierStrip(const uint8_t *const *pRows, const CropDeskewContRequest &q, const lv::cdc::CarrierStripFlags &cs,
                  const CropDeskewContOutputs &out)
{
    const uint8_t *pSrc = pRows != nullptr ? pRows[0] : nullptr;
    LVLOG(kLogArgs, "In\n");
    lv::cs::AnnouncedSize &size = lv::cs::announcedSize();
    size = {};
    long result = 0, status = SS_OK;
    const char *msg = nullptr;
    int64_t bad = 0, lines = 0, w = 0, h = 0;
    float angle = 0;
    if (q.lSrcChannelSeq > 5 || q.lSrcChannelSeq < 0) {
        result = failStrip(ERR_NOTSUPPORT, SS_MODEUNSUPPORTED, nullptr, out.plStatus);
    } else if (out.plStatus == nullptr) {
        result = failStrip(ERR_BADVALUE, SS_ILLEGALDATA, "Error!! Wrong parameters - Null pointers.\n", nullptr);
    } else if (long r = 0, st = 0; !stripUsable(pSrc, q, &r, &st, &msg)) {
        result = failStrip(r, st, msg, out.plStatus);
    } else {
        {
            CDCSSheetSettings sheet{};
            sheet.nIsDuplex = cs.nIsDuplex;
            sheet.nRearRotateAngle = cs.nRearRotateAngle;
            sheet.CarrierSheetType = m2sSetCarrierSheetType(0, 0);
            sheet.nFrontVerticalNoFlip = cs.nFrontVerticalNoFlip != 0 ? 1 : 0;
            sheet.nFrontRotateAngle = cs.nFrontRotateAngle;
            CDCParam p;
            p.wVID = q.wVID;
            p.wPID = q.wPID;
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
            p.lExtraCrop_Top = q.lExtraCrop_Top;
            p.lExtraCrop_Left = q.lExtraCrop_Left;
            p.lExtraCrop_Right = q.lExtraCrop_Right;
            p.lExtraCrop_Bottom = q.lExtraCrop_Bottom;
            p.lExtraCropCompensationDocMax = q.lExtraCropCompensationDocMax;
            p.lExtraCropCompensation = q.lExtraCropCompensation;
            const long extra[4] = {q.lExtraCrop_Top, q.lExtraCrop_Left, q.lExtraCrop_Right, q.lExtraCrop_Bottom};
            long fills[4] = {q.lEdgeFill_Top, q.lEdgeFill_Left, q.lEdgeFill_Right, q.lEdgeFill_Bottom};
            m2sAdjustEdgeFill(q.lResolutionUnit, extra, fills);
            p.lEdgeFill_Top = fills[0];
            p.lEdgeFill_Left = fills[1];
            p.lEdgeFill_Right = fills[2];
            p.lEdgeFill_Bottom = fills[3];
            const int code = q.nDetectDocType & 3;
            p.nDetectDocType = code == 1 ? 1 : code == 3 ? 3 : 0;
            CDCSideParam sp;
            sp.nIsRearSide = q.nIsRearSide != 0 ? 1 : 0;
            sp.nDisableUseBackground = q.nDisableUseBackground != 0 ? 1 : 0;
            sp.lShadow_Top = q.lShadow_Top;
            sp.lShadow_Left = q.lShadow_Left;
            sp.lShadow_Right = q.lShadow_Right;
            sp.lShadow_Bottom = q.lShadow_Bottom;
            sp.lDetectSideRange = q.lDetectSideRange;
            sp.nIsDummyImage = q.nIsDummyImage != 0 ? 1 : 0;
            CDCSSideImage img;
            img.rows = pRows;
            img.width = q.lSrcWidth;
            img.height = q.lSrcHeight;
            img.bytesPerLine = q.lSrcBytesPerLine;
            img.samplesPerPixel = int32_t(q.lSrcBitsPerPixel / 8);
            img.channelSeq = int32_t(q.lSrcChannelSeq);
            img.xres = q.lXResolution;
            img.yres = q.lYResolution;
            img.ir = q.pIRImage;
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
            if (answer > 0) {
                status = answer == 2 || answer == 102 ? SS_ORIENTATIONUNKNOWN : SS_OK;
                size = {long(w), long(h)};
            } else {
                w = h = lines = 0;
                const M2SAnswer a = m2sMapAnswer(answer);
                result = a.result;
                status = a.status;
            }
        }
    }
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
    const uint8_t *pSrcReq = pReqRows != nullptr ? pReqRows[0] : nullptr;
    LVLOG(kLogArgs, "In\n");
    lv::cs::AnnouncedSize &size = lv::cs::announcedSize();
    ReadJob j(out.pDst, q.lDstChannelSeq, q.nDoFixedSizeCrop);
    if (out.plStatus == nullptr) {
        LVLOG(kLogError, "Error!! Wrong parameters - Null pointers.\n");
        return ERR_BADVALUE;
    }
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
        j.fail(ERR_BADVALUE, SS_ILLEGALDATA, nullptr, true);
    } else if ((q.lSrcBitsPerPixel == 8 && q.lDstChannelSeq != 0) || q.lDstChannelSeq > 5 || q.lDstChannelSeq < 0) {
        j.fail(ERR_NOTSUPPORT, SS_MODEUNSUPPORTED, "Error!! Wrong parameters.\n", true);
    } else {
        j.depth = q.lSrcBitsPerPixel == 8 || q.lDstChannelSeq == 0 ? 8
                  : q.lDstChannelSeq == 1 || q.lDstChannelSeq == 3 ? 24
                                                                   : 32;
        const int b = j.depth / 8;
        j.W = j.fixed ? *out.plDstWidth : size.width;
        j.H = j.fixed ? *out.plDstHeight : size.height;
        const int64_t stride = std::max<int64_t>(int64_t(size.width) * b, int64_t(j.W) * b);
        const int64_t rows = std::max<int64_t>(size.height, j.H);
        const int prepared = prepareOutput(out.pDst, stride, rows, &j.own);
        if (prepared < 1) {
            j.fail(prepared == -9 ? ERR_LOWMEMORY : ERR_BADVALUE, prepared == -9 ? SS_LOWMEMORY : SS_ILLEGALDATA,
                 nullptr, true);
        } else {
            const bool withReq = q.lSrcHeightReq > 0 && pSrcReq != nullptr;
            CDCSSideImage img;
            img.rows = pRows;
            img.width = q.lSrcWidth;
            img.height = q.lSrcHeight;
            img.bytesPerLine = q.lSrcBytesPerLine;
            img.samplesPerPixel = int32_t(q.lSrcBitsPerPixel / 8);
            img.channelSeq = int32_t(q.lSrcChannelSeq);
            img.xres = q.lXResolution;
            img.yres = q.lYResolution;
            CDCSReadTarget t;
            t.dst = *out.pDst;
            t.bytesPerLine = stride;
            t.capacity = stride * rows;
            t.dstSeq = int32_t(q.lDstChannelSeq);
            t.requestRows = withReq ? pReqRows : nullptr;
            t.requestLines = withReq ? q.lSrcHeightReq : 0;
            t.width = size.width;
            t.height = size.height;
            LVLOG(kLogStep, "LVReadCDCSImage_2D\n");
            const long answer = LVReadCDCSImage_2D(img, &t);
            // A pass-through read writes the source's size; a crop reports its own.
            const long w0 = lv::cs::parameters().nIsPassThrough != 0 ? size.width : long(t.width);
            const long h0 = lv::cs::parameters().nIsPassThrough != 0 ? size.height : long(t.height);
            const M2SAnswer a = readAnswer(answer, w0 > 0 && h0 > 0);
            if (a.result < 0) {
                if (answer != 102 && answer != -102)
                    size = {};
                j.fail(a.result, a.status, nullptr, answer <= 0);
            } else {
                j.status = a.status;
                size = {w0, h0};
                const uint8_t pad[3] = {uint8_t(t.padR), uint8_t(t.padG), uint8_t(t.padB)};
                if (const long r = fitInPlace(j, stride, rows, w0, h0, pad, t.doPadDocBGColor != 0); r < 0)
                    j.fail(r, r == ERR_LOWMEMORY ? SS_LOWMEMORY : SS_PROCESSFAILED, nullptr, false);
                if (out.plDetectedDocType != nullptr)
                    *out.plDetectedDocType = long(t.docType);
            }
        }
    }
    return j.finish(out.plDstWidth, out.plDstHeight, out.plStatus);
}

} // namespace

long m2sCarrierSheet(const uint8_t *pSrc, const CropDeskewContRequest &q, const lv::cdc::CarrierStripFlags &cs,
                     const CropDeskewContOutputs &out)
{
    if (q.lSrcHeight <= 0 || pSrc == nullptr || q.lSrcBytesPerLine <= 0) {
        // The seq and status checks of the strip go first.
        if (q.lSrcChannelSeq > 5 || q.lSrcChannelSeq < 0 || out.plStatus == nullptr)
            return carrierStrip(nullptr, q, cs, out);
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        *out.plStatus = SS_NULLPARAMETER;
        return ERR_BADVALUE;
    }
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
    if (q.lSrcHeight <= 0 || pSrc == nullptr || q.lSrcBytesPerLine <= 0)
        return carrierRead(nullptr, nullptr, q, out); // refused there, in its order
    const bool withReq = q.lSrcHeightReq > 0 && pSrcReq != nullptr;
    if (!withReq && (q.lSrcHeightReq > 0) != (pSrcReq != nullptr))
        LVLOG(kLogError, "Warning!! Wrong parameters, set null image.\n");
    const RowArray rows(pSrc, q.lSrcHeight, q.lSrcBytesPerLine);
    const RowArray reqRows(withReq ? pSrcReq : nullptr, withReq ? q.lSrcHeightReq : 0, q.lSrcBytesPerLine);
    if (rows.rows() == nullptr || (withReq && reqRows.rows() == nullptr)) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", rows.bytes());
        if (out.plStatus != nullptr)
            *out.plStatus = SS_LOWMEMORY;
        return ERR_LOWMEMORY;
    }
    lv::cdc::ReadImageRequest r = q;
    if (!withReq)
        r.lSrcHeightReq = 0;
    return carrierRead(rows.rows(), reqRows.rows(), r, out);
}

long m2sCSReadMergedImage(const lv::cdc::CarrierMergedRead &q)
{
    LVLOG(kLogArgs, "In\n");
    lv::cs::AnnouncedSize &size = lv::cs::announcedSize();
    ReadJob j(q.pDst, q.lDstChannelSeq, q.nDoFixedSizeCrop);
    if (q.plStatus == nullptr) {
        LVLOG(kLogError, "Error!! Wrong parameters - Null pointers.\n");
        return ERR_BADVALUE;
    }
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
        j.depth = int(q.lDstBitsPerPixel);
        const int b = j.depth / 8;
        j.W = j.fixed ? *q.plDstWidth : size.width;
        j.H = j.fixed ? *q.plDstHeight : size.height;
        const int64_t stride = std::max<int64_t>(int64_t(size.width) * b, int64_t(j.W) * b);
        const int64_t rows = std::max<int64_t>(size.height, j.H);
        const int prepared = prepareOutput(q.pDst, stride, rows, &j.own);
        if (prepared < 1) {
            j.fail(prepared == -9 ? ERR_LOWMEMORY : ERR_BADVALUE, prepared == -9 ? SS_LOWMEMORY : SS_ILLEGALDATA,
                 nullptr, prepared != -9);
        } else {
            CDCSDestination dst;
            dst.pixels = *q.pDst;
            dst.channelSeq = int32_t(q.lDstChannelSeq);
            dst.stride = stride;
            dst.capacity = stride * rows;
            CDCSMergeReadOut read;
            LVLOG(kLogStep, "LVReadCDCSMergeImage\n");
            const long answer = LVReadCDCSMergeImage(dst, &read);
            const M2SAnswer a = readAnswer(answer, read.width > 0 && read.height > 0);
            LVLOG(kLogStep, "Out: plDstWidth[0]=%d\n", int(read.width));
            LVLOG(kLogStep, "Out: plDstHeight[0]=%d\n", int(read.height));
            if (a.result < 0) {
                if (answer <= 0)
                    LVLOG(kLogError, "Warning!! The merged read failed; both sides stay stored for a reset.\n");
                size = {};
                j.fail(a.result, a.status, nullptr, false);
            } else {
                j.status = a.status;
                size = {long(read.width), long(read.height)};
                const uint8_t pad[3] = {uint8_t(read.padR), uint8_t(read.padG), uint8_t(read.padB)};
                if (const long r = fitInPlace(j, stride, rows, size.width, size.height, pad,
                                              read.doPadDocBGColor != 0);
                    r < 0)
                    j.fail(r, r == ERR_LOWMEMORY ? SS_LOWMEMORY : SS_PROCESSFAILED, nullptr, false);
            }
        }
    }
    return j.finish(q.plDstWidth, q.plDstHeight, q.plStatus);
}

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
    return carrierStrip(pSrc, q, cs, {plBadPixelsCount, pfSkewedAngle, plSrcRequestLines, plDstWidth, plDstHeight,
                                      plStatus});
}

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
    return carrierRead(pSrc, q.lSrcHeightReq > 0 ? pSrcReq : nullptr, q,
                       {pDst, pIRDst, plDetectedDocType, plDstWidth, plDstHeight, plStatus});
}

long m2sCSReadMergedImage8(uint8_t **pDst, long lDstBitsPerPixel, long lDstChannelSeq, uint8_t **pIRDst,
                           int nDoFixedSizeCrop, long *plDstWidth, long *plDstHeight, long *plStatus)
{
    return m2sCSReadMergedImage(
        {pDst, pIRDst, lDstBitsPerPixel, lDstChannelSeq, nDoFixedSizeCrop, plDstWidth, plDstHeight, plStatus});
}
