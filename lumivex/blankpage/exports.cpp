// BlankPageDetection: the exported blank-page decision.
#include <climits>

#include "blankpage/blank_page.h"
#include "blankpage/old_path.h"
#include "frame/boundary.h"
#include "frame/brand.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "lumivex/lumivex.h"

namespace {

constexpr const char *kSource = "Interface.c";

/* The detector's bits code of a ScanMode: its pixel's bits, or the mode
 * itself for a mode without whole-byte pixels. */
uint8_t bitsCode(uint8_t scanMode)
{
    const uint32_t bytes = lv::modePixelBytes(scanMode);
    return bytes != 0 ? uint8_t(8 * bytes) : scanMode;
}

/* A detector answer as result and status. Failures are errors, never
 * "blank": a page must not be discarded by mistake; nor is a page whose
 * only mark may be a rule or the edge's shadow (status -1024). */
lv::OpResult blankOutcome(int answer)
{
    switch (answer) {
    case BP_NOT_BLANK:
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s out(Success-Not blank) \n", kSource, __LINE__, "BlankPageDetection");
        return {};
    case BP_BLANK:
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s out(Success-blank) \n", kSource, __LINE__, "BlankPageDetection");
        return {LV_OK, SS_BLANKPAGE};
    case BP_EDGE_LINE:
        // Neither blank nor content for sure: a caller dropping blank pages
        // keeps it.
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s out(Success-undecided, a line along an edge) \n", kSource, __LINE__,
             "BlankPageDetection");
        return {LV_OK, SS_ORIENTATIONUNKNOWN};
    case BP_LOWMEMORY:
    case BP_MAIN_LOWMEMORY:
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s out(Fail-low memory) \n", kSource, __LINE__, "BlankPageDetection");
        return {ERR_LOWMEMORY, SS_OK};
    default:
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s out(Fail-unknow) \n", kSource, __LINE__, "BlankPageDetection");
        return {ERR_UNKNOWN, SS_OK};
    }
}

/* The brand build's detector for both exports: it is told the scan's
 * background colour (and, for the infrared entry, the reference size)
 * and does not look at an infrared image. */
int brandDetector(const uint8_t *page, bool ir, pLNIDATA pNi)
{
    const LVINIMAGE &in = pNi->InImage;
    MDBG(1, "", "", "[%s:%d] %s in (Lumivex1.1.35.0%s): TH= %d \n", kSource, __LINE__, "BlankPageDetection",
         ir ? "" : ", Tsy G4 and ZVK G4 is the same.(1.2.181.0)", pNi->OutImage.BlankThreshold);
    BackgroundColor(in.BackgroundColor);
    if (ir)
        DoG4Processing(pNi->OutImage.RefBlankSize);
    // Four-byte pixels keep a code of their own (the detector refuses
    // them rather than read them as gray bytes).
    const uint8_t mode = bitsCode(in.ScanMode);
    const double user = pNi->OutImage.BlankThreshold / -200.0 + 0.5;
    const lv::ImageView view{page, in.Pixel, in.Line, in.BytesPerLine, mode, in.ScanMode, in.XRes};
    return lv::blank::oldPath(view, user, 1.0, pNi, in.BackgroundColor);
}

/* Both exports: checks, the detector run by `run` (or the brand build's),
 * the output fields. */
template <typename Run>
long detectBlank(const char *name, const void *pSrc, const void *pIRSrc, bool needsIR, pLNIDATA pNi, long *pStatus,
                 Run run)
{
    lv::ImageOperation op(kSource, name, pStatus);
    const bool brand = lv::isTessaly();
    if (!pSrc || (needsIR && !brand && !pIRSrc))
        return op.finish(op.refuse(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, "pSrc or pIRSrc NULL"));
    if (!pNi)
        return op.finish(op.refuse(ERR_BADVALUE, SS_ILLEGALDATA, "pNi=NULL"));
    const LVINIMAGE &in = pNi->InImage;
    // The detectors read a pixel as its mode says (BitsPerPixel, when
    // given, agrees with it: the record check refuses any other): the rows
    // must hold that many bytes, also where the record leaves its depth 0.
    if (in.Pixel > INT_MAX || in.Line > INT_MAX || lv::checkRecordBounds(in).failed() ||
        in.BytesPerLine < lv::modeRowBytes(in.ScanMode, in.Pixel))
        return op.finish(op.refuse(ERR_BADVALUE, SS_ILLEGALDATA, "page too large, or rows short of its mode"));
    if (brand) {
        const int answer = brandDetector(static_cast<const uint8_t *>(pSrc), needsIR, pNi);
        pNi->OutImage.ImageWidth = in.Pixel;
        pNi->OutImage.ImageHeight = in.Line;
        return op.finish(blankOutcome(answer));
    }
    MDBG(1, "", "", "[%s:%d] %s in(new)%s: TH= %d \n", kSource, __LINE__, "BlankPageDetection", needsIR ? "(IR)" : "",
         pNi->OutImage.BlankThreshold);
    const uint8_t mode = bitsCode(in.ScanMode);
    MDBG(1, "", "",
         "[%s:%d]  pNi->InImage.BytesPerLine=%u, pNi->InImage.Pixel=%u, pNi->InImage.Line=%u, "
         "pNi->InImage.XRes=%u,mode=%d\n",
         kSource, __LINE__, in.BytesPerLine, in.Pixel, in.Line, in.XRes, mode);
    const lv::ImageView page{
        static_cast<const uint8_t *>(pSrc), in.Pixel, in.Line, in.BytesPerLine, mode, in.ScanMode, in.XRes};
    const int answer = run(page, static_cast<double>(pNi->OutImage.BlankThreshold));
    pNi->OutImage.ImageWidth = in.Pixel;
    pNi->OutImage.ImageHeight = in.Line;
    return op.finish(blankOutcome(answer));
}

} // namespace

extern "C" LUMIVEX_API long BlankPageDetection(void *pSrc, void * /*unused*/, pLNIDATA pNi, void * /*unused*/,
                                               long *pStatus)
{
    return lv::guarded("BlankPageDetection", lv::operationAnswer(pStatus), [&] {
        return detectBlank(
            "BlankPageDetection", pSrc, nullptr, false, pNi, pStatus,
            [&](const lv::ImageView &page, double threshold) { return blank_page2(page, threshold, pNi); });
    });
}

extern "C" LUMIVEX_API long BlankPageDetectionIR(void *pSrc, void *pIRSrc, void * /*unused*/, pLNIDATA pNi,
                                                 void * /*unused*/, void * /*unused*/, long *pStatus)
{
    return lv::guarded("BlankPageDetectionIR", lv::operationAnswer(pStatus), [&] {
        return detectBlank("BlankPageDetectionIR", pSrc, pIRSrc, true, pNi, pStatus,
                           [&](const lv::ImageView &page, double threshold) {
                               // The infrared image is one byte a pixel, Pixel x Line.
                               MDBG_IMG(1, pIRSrc, page.width, page.height, page.width, 2, pNi->InImage.XRes,
                                        pNi->InImage.XRes, "Blank_IR_in.tif");
                               const lv::ImageView infrared{static_cast<const uint8_t *>(pIRSrc), page.width,
                                                            page.height, page.width};
                               return blank_page_IR(page, infrared, threshold, pNi);
                           });
    });
}
