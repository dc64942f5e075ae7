/*
 * multi_stream_export.cpp - the export MultiStream: a page's gray and
 * bilevel renderings, queued for GetMultipleImage.
 */
#include "colour/export_entry.h"
#include "frame/boundary.h"
#include "colour/multi_stream.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"

namespace {

constexpr const char *kSource = "Interface.c";
constexpr const char *kName = "MultiStream";

// The pointer tests come first because the later checks read pNi->InImage. Refusals and results
// alike leave through op.finish.
long multiStream(void *pSrc, NIDATA *pNi, long *pStatus)
{
    lv::ImageOperation op(kSource, kName, pStatus);
    if (pSrc == nullptr)
        return op.finish(op.refuse(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, "Illegal input buffer: pSrc"));
    if (pNi == nullptr)
        return op.finish(op.refuse(ERR_BADVALUE, SS_NULLPARAMETER, "Bad value: pNi"));
    const LVINIMAGE &in = pNi->InImage;
    if (lv::lowMode(in.ScanMode) <= 1)
        return op.finish(op.refuse(ERR_BADVALUE, SS_NODATA, "Bad value: pNi->InImage.ScanMode"));
    if (in.BitsPerPixel != 8 && in.BitsPerPixel != 24)
        return op.finish(op.refuse(ERR_BADVALUE, SS_BITSUNSUPPORTED, "Bad value: pNi->InImage.BitsPerPixel"));
    // The depth test above lets only 8 and 24 through, so the bytes per pixel handed over here are
    // 1 or 3.
    lv::OpResult out = lvcolour::checkWholeRows(op, pSrc, in, in.BitsPerPixel / 8u);
    if (out.failed())
        return op.finish(out);
    // MultiStreamCore writes its status without a null test, so it gets a local variable. On
    // success that status is the number of images queued, not SS_OK: 2 for a colour page with
    // OutMode 3.
    long status = SS_OK;
    out.result = MultiStreamCore(static_cast<const uint8_t *>(pSrc), pNi, &status);
    out.status = status;
    return op.finish(out);
}

} // namespace

// The two unnamed pointers are ignored.
extern "C" LUMIVEX_API long MultiStream(void *pSrc, void *, pLNIDATA pNi, void *, long *pStatus)
{
    return lv::guarded(kName, lv::operationAnswer(pStatus), [&] { return multiStream(pSrc, pNi, pStatus); });
}
