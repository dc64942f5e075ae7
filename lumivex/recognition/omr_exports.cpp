// OMRAutoDetection and OMRCorrection: the OMR exports.
#include "frame/boundary.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "frame/output_buffer.h"
#include "frame/op_result.h"
#include "lumivex/lumivex.h"
#include "recognition/omr.h"

namespace {

constexpr const char *kSource = "Interface.c";
constexpr uint32_t kLog = 0x80000001;

// The checks both exports share; failed() when refused.
lv::OpResult omrChecks(const void *pSrc, const NIDATA *pNi, const void *record, long *pStatus)
{
    if (pStatus == nullptr)
        return {ERR_BADVALUE, SS_OK};
    if (pSrc == nullptr)
        return {ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER};
    if (pNi == nullptr || record == nullptr)
        return {ERR_BADVALUE, SS_NULLPARAMETER};
    const LVINIMAGE &in = pNi->InImage;
    if ((in.ScanMode & 0x7F) <= 1)
        return {ERR_BADVALUE, SS_MODEUNSUPPORTED};
    if ((in.ScanMode & 0x1E) == 0)
        return {ERR_BADVALUE, SS_BITSUNSUPPORTED};
    // Pages of less than 2 x 2 pixels have no half-size image.
    if (in.Pixel < 2 || in.Line < 2)
        return {ERR_BADVALUE, SS_ILLEGALDATA};
    // Strides and sizes no buffer could back are refused before a read.
    return lv::checkRecordBounds(in);
}

lv::recog::OmrPage pageOf(const void *pSrc, const LVINIMAGE &in)
{
    lv::recog::OmrPage p;
    p.pixels = static_cast<const uint8_t *>(pSrc);
    p.width = in.Pixel;
    p.height = in.Line;
    p.bytesPerLine = in.BytesPerLine;
    p.bytesPerPixel = in.Pixel > 0 ? std::max<int64_t>(1, int64_t(in.BytesPerLine) / in.Pixel) : 1;
    return p;
}

long finish(const char *name, lv::OpResult o, long *pStatus)
{
    if (pStatus != nullptr && o.failed() && o.status != SS_OK)
        *pStatus = long(o.status);
    MDBG(kLog, "", "", "[%s:%d] %s Out=%d\n", kSource, __LINE__, name, int(o.result));
    return long(o.result);
}

} // namespace

/* Marks, labels and frames of an OMR page (see lumivex.h). */
extern "C" LUMIVEX_API long OMRAutoDetection(void *pSrc, void * /*pDes*/, pLNIDATA pNi, OMRRESULT *pOMRInfo,
                                             void * /*reserved*/, long *pStatus)
{
    return lv::guarded("OMRAutoDetection", lv::operationAnswer(pStatus), [&] {
        MDBG(kLog, "", "", "[%s:%d] %s In\n", kSource, __LINE__, "OMRAutoDetection");
        const lv::OpResult o = omrChecks(pSrc, pNi, pOMRInfo, pStatus);
        if (o.failed())
            return finish("OMRAutoDetection", o, pStatus);
        *pStatus = 0;
        const long r = OMRAutoDetectionMain(pageOf(pSrc, pNi->InImage), pNi->InImage.XRes, pStatus, pOMRInfo);
        return finish("OMRAutoDetection", {r, *pStatus}, nullptr);
    });
}

/* A form page corrected onto its template (see lumivex.h). */
extern "C" LUMIVEX_API long OMRCorrection(void *pSrc, void **pDes, pLNIDATA pNi, const char *pTemplatePath,
                                          long *pStatus)
{
    return lv::guarded("OMRCorrection", lv::operationAnswer(pStatus), [&] {
        MDBG(kLog, "", "", "[%s:%d] %s In\n", kSource, __LINE__, "OMRCorrection");
        lv::OpResult o = omrChecks(pSrc, pNi, pDes, pStatus);
        if (o.failed() && o.status == SS_NULLPARAMETER && pNi != nullptr)
            o = {ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER}; // no output pointer
        // The corrected page has the template's size and comes in a new
        // buffer: a buffer of the caller's own in *pDes would be dropped.
        if (!o.failed() && lv::refuseCallerOutput(pDes).failed())
            o = {ERR_BADVALUE, SS_ILLEGALDATA};
        if (!o.failed() && pTemplatePath == nullptr)
            o = {ERR_FILEERROR, SS_FILEERROR};
        long r = long(o.result);
        if (!o.failed()) {
            *pStatus = 0;
            uint32_t w = 0, h = 0;
            r = OMRCorrectionMain(pageOf(pSrc, pNi->InImage), pNi->InImage.XRes, reinterpret_cast<uint8_t **>(pDes), &w,
                                  &h, pTemplatePath, pStatus);
            pNi->OutImage.ImageWidth = w;
            pNi->OutImage.ImageHeight = h;
        } else if (pStatus != nullptr && o.status != SS_OK) {
            *pStatus = long(o.status);
        }
        if (pNi != nullptr)
            pNi->OutImage.OutMode = pNi->InImage.BitsPerPixel < 9 ? 2 : 4;
        MDBG(kLog, "", "", "[%s:%d] %s Out=%d\n", kSource, __LINE__, "OMRCorrection", int(r));
        return r;
    });
}
