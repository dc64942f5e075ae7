/*
 * auto_color_export.cpp - the export AutoColorDetection: a colour page
 * comes back unchanged, a page without colour as the gray or bilevel
 * image OutMode asks for.
 */
#include <cstring>

#include "colour/auto_color.h"
#include "colour/export_entry.h"
#include "frame/boundary.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "frame/output_buffer.h"
#include "lumivex/lumivex.h"

namespace {

constexpr const char *kSource = "Interface.c";
constexpr const char *kName = "AutoColorDetection";

/* The source into the caller's output, grown to hold it. */
lv::OpResult copySource(const void *pSrc, void **pDes, const LVINIMAGE &in)
{
    // An empty size and a failed allocation both leave out null, so either one ends as low memory.
    // The size counts whole rows, padding included: 100 lines of 304 bytes need 30400.
    const auto bytes = lv::checkedBufferSize(in.Line, in.BytesPerLine);
    void *out = bytes ? lv::prepareOutput(*pDes, *bytes, 0, lv::CallerBuffer::WrittenInto).block : nullptr;
    if (out == nullptr)
        return {ERR_LOWMEMORY, SS_LOWMEMORY};
    *pDes = out;
    std::memcpy(out, pSrc, *bytes);
    return {LV_OK, SS_COLOR};
}

long autoColorDetection(void *pSrc, void **pDes, NIDATA *pNi, long *pStatus)
{
    lv::ImageOperation op(kSource, kName, pStatus);
    if (pSrc == nullptr)
        return op.finish(op.refuse(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, "Illegal input buffer: pSrc"));
    if (pNi == nullptr)
        return op.finish(op.refuse(ERR_BADVALUE, SS_ILLEGALDATA, "Bad value: pNi"));
    // A reference into the caller's record, bound only after the null check. AutoColor gets the
    // same record, so copySource reads these fields as they stand after that call.
    const LVINIMAGE &in = pNi->InImage;
    // Tested before the depth, so an 8-bit page with ScanMode 2 is answered with SS_COLORONLY, not
    // SS_BITSUNSUPPORTED.
    if (in.ScanMode < 4)
        return op.finish(op.refuse(ERR_BADVALUE, SS_COLORONLY, "Bad value: pNi->InImage.ScanMode"));
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s ACThreshold=%d\n", kSource, __LINE__, kName, pNi->OutImage.ACThreshold);
    if (in.BitsPerPixel != 24)
        return op.finish(op.refuse(ERR_BADVALUE, SS_BITSUNSUPPORTED, "Bad value: pNi->InImage.BitsPerPixel"));
    lv::OpResult out = lvcolour::checkWholeRows(op, pSrc, in, 3);
    if (!out.failed())
        out = op.checkOutput(pSrc, pDes);
    if (out.failed())
        return op.finish(out);

    // AutoColor reports into a local because copySource may still replace both result and status
    // before finish gets them.
    long status = SS_OK;
    const long result = AutoColor(static_cast<const uint8_t *>(pSrc), pDes, pNi, pNi->OutImage.ACThreshold, &status);
    out = {result, status};
    // Any negative result becomes ERR_FAIL while the status keeps the detail: -4001 with status
    // -1012 returns ERR_FAIL and -1012. A colour page is copied only into an existing buffer; with
    // a null *pDes the caller gets just the verdict.
    if (result < 0)
        out.result = ERR_FAIL;
    else if (status == SS_COLOR && pDes != nullptr && *pDes != nullptr)
        out = copySource(pSrc, pDes, in);
    return op.finish(out);
}

} // namespace

// The unnamed fourth argument is ignored.
extern "C" LUMIVEX_API long AutoColorDetection(void *pSrc, void **pDes, pLNIDATA pNi, void *, long *pStatus)
{
    return lv::guarded(kName, lv::operationAnswer(pStatus),
                       [&] { return autoColorDetection(pSrc, pDes, pNi, pStatus); });
}
