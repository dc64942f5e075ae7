/*
 * switch_background_export.cpp - the export SwitchBackground: crop and
 * deskew of a page scanned on a backing other than the usual one.
 *
 * A sheet-fed page (InImage.ScanType not 0) runs through the strip-wise
 * crop/deskew entries in one pass over the whole page, with the engine in
 * whole-page and switch-background mode; a document of at most four inches
 * each way (a card) is then turned upright by AutoOrientation. A flatbed
 * page needs the multi-document crop engine, which the library does not
 * have yet: after its own checks it is refused as not supported.
 */
#include <cstdint>

#include "colour/export_guard.h"
#include "cropdeskew/small_document.h"
#include "families/cropdeskew.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"

namespace {

constexpr const char *kSource = "Interface.c";
constexpr const char *kName = "SwitchBackground";

lv::OpResult sheetFed(void *pSrc, void **pDes, NIDATA *pNi, DOCUMENTINFO *pDocInfo)
{
    // Analysis and read-back in one take of the engine: no other job's
    // strip comes between them.
    lv::cdc::EngineRun run;
    long status = SS_OK;
    long result = MemoryAllocationTest(pSrc, 1, lv::sourceBytes(pNi->InImage), &status);
    if (result >= 0) {
        cdcSetPageMode(1);
        cdcSetSwitchBgMode(1);
        long request = 0; // the whole page is one strip: nothing is asked of a next one
        result = INT_DeskewCropCont(pSrc, pDes, pNi, pDocInfo, &status, &request);
    }
    if (result >= 0) {
        // The crop run clears both modes.
        cdcSetPageMode(1);
        cdcSetSwitchBgMode(1);
        result = INT_GetDeskewCropContImage(pSrc, pDes, pNi, nullptr, &status, 0);
    }
    lv::orientSmallDocument(kName, pDes, pNi, &result, &status);
    return {result, status};
}

lv::OpResult flatbed(lv::ImageOperation &op, const NIDATA &ni)
{
    const LVINIMAGE &in = ni.InImage;
    if (in.BitsPerPixel != 24 && in.BitsPerPixel != 8)
        return op.refuse(ERR_BADVALUE, SS_BITSUNSUPPORTED, "flatbed pages are 8 or 24 bits");
    if (in.BackgroundColor >= 128)
        return op.refuse(ERR_NOTSUPPORT, SS_ILLEGALDATA, "a flatbed backing of 128 or more");
    return op.refuse(ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED,
                     "flatbed pages need the multi-document crop engine, which is not built");
}

long switchBackground(void *pSrc, void **pDes, NIDATA *pNi, DOCUMENTINFO *pDocInfo, long *pStatus)
{
    lv::ImageOperation op(kSource, kName, pStatus);
    lv::OpResult out = op.checkCommon(pSrc, pDes, pNi, true);
    if (out.failed())
        return op.finish(out);
    const LVINIMAGE &in = pNi->InImage;
    MDBG_IMG(1, lv::regionStart(pSrc, in), in.Pixel, in.Line, in.BytesPerLine,
             in.BitsPerPixel == 8    ? 2
             : in.BitsPerPixel == 24 ? 4
                                     : 0,
             in.XRes, in.YRes, "SwitchBackground_in.tif");
    if (lv::lowMode(in.ScanMode) <= 1)
        out = op.refuse(ERR_BADVALUE, SS_MODEUNSUPPORTED, "ScanMode");
    else if (in.ScanType != 0)
        out = sheetFed(pSrc, pDes, pNi, pDocInfo);
    else
        out = flatbed(op, *pNi);
    return op.finish(out);
}

} // namespace

extern "C" LUMIVEX_API long SwitchBackground(void *pSrc, void **pDes, pLNIDATA pNi, pLDOCUMENTINFO pDocInfo,
                                             long *pStatus)
{
    return lvcolour::guardedOperation(kName, pStatus,
                                      [&] { return switchBackground(pSrc, pDes, pNi, pDocInfo, pStatus); });
}
