/*
 * switch_background_export.cpp - the export SwitchBackground: crop and
 * deskew of a page scanned on a backing other than the usual one.
 *
 * A sheet-fed page (InImage.ScanType not 0) runs through the strip-wise
 * crop/deskew entries in one pass over the whole page, with the engine in
 * whole-page and switch-background mode; a document of at most four inches
 * each way (a card) is then turned upright by AutoOrientation. A flatbed
 * page goes through the multi-document crop, which gives the page's first
 * document on the new background; the status counts the others.
 */
#include <cstdint>
#include <cstring>
#include <optional>

#include "frame/boundary.h"
#include "cropdeskew/four_byte_twin.h"
#include "cropdeskew/small_document.h"
#include "families/cropdeskew.h"
#include "families/multidoc.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "frame/settings.h"
#include "lumivex/lumivex.h"

namespace {

constexpr const char *kSource = "Interface.c";
constexpr const char *kName = "SwitchBackground";

lv::OpResult sheetFed(const lv::ImageOperation &op, void *pSrc, void **pDes, NIDATA *pNi, DOCUMENTINFO *pDocInfo)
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
    lv::orientSmallDocument(kName, pDes, pNi, op.autoCrop(), &result, &status);
    return {result, status};
}

// The first document of a flatbed page, the page's other documents
// counted in the status and dropped.
lv::OpResult flatbed(lv::ImageOperation &op, void *pSrc, void **pDes, NIDATA *pNi)
{
    const LVINIMAGE &in = pNi->InImage;
    if (in.BitsPerPixel != 24 && in.BitsPerPixel != 8)
        return op.refuse(ERR_BADVALUE, SS_BITSUNSUPPORTED, "flatbed pages are 8 or 24 bits");
    if (in.BackgroundColor >= 128)
        return op.refuse(ERR_NOTSUPPORT, SS_ILLEGALDATA, "a flatbed backing of 128 or more");
    if (!MCDRowsFitStride(in))
        return op.refuse(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, "pNi->InImage.BytesPerLine is below the row");
    // The engine reads packed rows of the region; a four-byte page as its
    // three-byte twin.
    const MCDPackedPage packed(static_cast<const uint8_t *>(pSrc), in);
    if (!packed.ready())
        return op.refuse(ERR_LOWMEMORY, SS_LOWMEMORY, "the region's copy");
    std::optional<lv::cdc::FourByteTwin> twin;
    if (lv::cdc::hasFourBytePixels(in) && !twin.emplace(packed, *pNi).ready())
        return op.refuse(ERR_LOWMEMORY, SS_LOWMEMORY, "the page's three-byte twin");
    double margins[5];
    for (long item = 35; item <= 39; ++item)
        GetProductSetting(nullptr, nullptr, item, &margins[item - 35]);
    MCDRequest rq = twin ? MCDRequestFor(twin->record(), op.autoCrop(), twin->page(), 1)
                         : MCDRequestFor(pNi, op.autoCrop(), packed.page(), 1);
    rq.upMm = margins[0], rq.downMm = margins[1], rq.leftMm = margins[2], rq.rightMm = margins[3];
    rq.betweenDocMm = margins[4];
    auto lock = MCDLockStore();
    MCDStore &s = MCDResultStore();
    const int answer = MultiCropDeskew(rq, s);
    if (twin)
        twin->returnRecord(*pNi);
    if (answer != 0) {
        if (answer != 2 && answer != 3 && s.pOutWidth != nullptr && s.pOutHeight != nullptr) {
            pNi->OutImage.ImageWidth = uint32_t(s.pOutWidth[0]);
            pNi->OutImage.ImageHeight = uint32_t(s.pOutHeight[0]);
        }
        MCDReleaseStore(s);
        long result = 0, status = 0;
        MCDFailureCodes(answer, &result, &status);
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s SwitchBackground out(%s)\n", kSource, __LINE__, kName,
             answer == 2   ? "Fail-Low Memory"
             : answer == 3 ? "not support"
                           : "unknow fail");
        return {result, status};
    }
    const uint64_t w = s.pOutWidth[0], h = s.pOutHeight[0];
    // The document in the page's own layout: its mode's pixel size.
    const uint8_t mode = lv::lowMode(in.ScanMode);
    const uint64_t bpp = lv::modePixelBytes(mode);
    const auto size = lv::checkedBufferSize(w * h, bpp);
    void *out = size ? AllocateMemory(*pDes, *size, LV_ALLOC_ZERO) : nullptr;
    if (out == nullptr) {
        MCDReleaseStore(s);
        MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s SwitchBackground out(Fail-Low Memory)\n", kSource, __LINE__, kName);
        return {ERR_LOWMEMORY, SS_LOWMEMORY};
    }
    *pDes = out;
    pNi->OutImage.ImageWidth = uint32_t(w);
    pNi->OutImage.ImageHeight = uint32_t(h);
    if (s.pOutImage != nullptr && s.pOutImage[0] != nullptr) {
        auto *document = static_cast<uint8_t *>(out);
        if (twin)
            twin->toPageLayout(s.pOutImage[0], w, h, &document);
        else
            std::memcpy(out, s.pOutImage[0], size_t(*size));
    }
    // Option 1 makes one page of all documents: the status counts the
    // documents found besides the first. Where two may have been taken
    // for one, that count is not known: the caller is told so, as the
    // flatbed crop tells it.
    const long further = s.joinInDoubt ? SS_DOCUMENTLIST : s.documentsFound > 0 ? s.documentsFound - 1 : 0;
    if (s.joinInDoubt)
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s SwitchBackground: two documents may be counted as one\n", kSource,
             __LINE__, kName);
    MDBG_IMG(1, out, long(w), long(h), long(w * bpp), mode, in.XRes, in.YRes, "SwitchBackground_FB_out.tif");
    MCDReleaseStore(s);
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s SwitchBackground out(Success)\n", kSource, __LINE__, kName);
    return {LV_OK, further};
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
        out = sheetFed(op, pSrc, pDes, pNi, pDocInfo);
    else
        out = flatbed(op, pSrc, pDes, pNi);
    return op.finish(out);
}

} // namespace

extern "C" LUMIVEX_API long SwitchBackground(void *pSrc, void **pDes, pLNIDATA pNi, pLDOCUMENTINFO pDocInfo,
                                             long *pStatus)
{
    return lv::guarded(kName, lv::operationAnswer(pStatus),
                       [&] { return switchBackground(pSrc, pDes, pNi, pDocInfo, pStatus); });
}
