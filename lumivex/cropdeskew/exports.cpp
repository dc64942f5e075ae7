// Exported crop/deskew operations: thin shells around their internal
// entries, logged and guarded so that no exception reaches a client.
#include "families/cropdeskew.h"
#include "frame/boundary.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "lumivex/lumivex.h"

extern "C" {

// The answer for an exception is built before the lambda runs, from pStatus and the two failure
// codes; on the normal path the result and status are the internal entry's own.
LUMIVEX_API long DeskewCrop(void *pSrc, void **pDes, pLNIDATA pNi, pLDOCUMENTINFO pDocInfo, long *pStatus)
{
    return lv::guarded("DeskewCrop", lv::operationAnswer(pStatus, ERR_UNKNOWN, SS_PROCESSFAILED), [&] {
        LVLOG(LV_LOG_ENTRY, "In\n");
        const long r = INT_DeskewCrop(pSrc, pDes, pNi, pDocInfo, pStatus);
        // Reached only when the internal entry returns: an exception leaves the lambda first, so
        // an "In" without its "Out" marks a call that threw.
        LVLOG(LV_LOG_ENTRY, "Out\n");
        return r;
    });
}

// The internal entry subtracts the lamp-off byte of a pixel from each of its channels and stops at
// 0: a colour pixel 200, 180, 90 with lamp-off 100 becomes 100, 80, 0.
LUMIVEX_API long DeskewCrop_FB_NoUpperCover(void *pSrc, void *pSrcLightOff, void **pDes, pLNIDATA pNi,
                                            pLDOCUMENTINFO pDocInfo, void *reserved, long *pStatus)
{
    return lv::guarded("DeskewCrop_FB_NoUpperCover", lv::operationAnswer(pStatus, ERR_UNKNOWN, SS_PROCESSFAILED), [&] {
        LVLOG(LV_LOG_ENTRY, "In\n");
        // Both sources as their records place them, once the records are
        // ones a buffer could back: the region's rows, in the page's mode,
        // fit its stride.
        if (pNi != nullptr && pSrc != nullptr && pSrcLightOff != nullptr &&
            !lv::checkRecordBounds(pNi->InImage).failed() &&
            lv::modeRowBytes(lv::lowMode(pNi->InImage.ScanMode), uint64_t(pNi->InImage.x) + pNi->InImage.Pixel) <=
                pNi->InImage.BytesPerLine) {
            // The test above decides only about the debug images. With x = 100 and Pixel = 200 in
            // mode 4, a row needs 900 bytes, so a stride of 896 skips both.
            const LVINIMAGE &in = pNi->InImage;
            // One gray byte a pixel whatever the page's mode, hence mode 2 and a stride of Pixel,
            // with no region offset.
            MDBG_IMG(1, pSrcLightOff, long(in.Pixel), long(in.Line), long(in.Pixel), 2, in.XRes, in.YRes,
                     "FB_NoUpperCover_TurnOffTheLight_in.tif");
            MDBG_IMG(1, lv::regionStart(pSrc, in), long(in.Pixel), long(in.Line), long(in.BytesPerLine),
                     lv::lowMode(in.ScanMode), in.XRes, in.YRes, "FB_NoUpperCover_Original_in.tif");
        }
        // Runs even when the images were skipped, since refusing null pointers and bad records
        // with the proper codes is this entry's work.
        const long r = INT_DeskewCrop_FB_NoUpperCover(pSrc, pSrcLightOff, pDes, pNi, pDocInfo, reserved, pStatus);
        LVLOG(LV_LOG_ENTRY, "Out\n");
        return r;
    });
}

LUMIVEX_API long DeskewCropCont(void *pSrc, void **pDes, pLNIDATA pNi, pLDOCUMENTINFO pDocInfo, long *pStatus,
                                long *plSrcRequestLines)
{
    return lv::guarded("DeskewCropCont", lv::operationAnswer(pStatus, ERR_UNKNOWN, SS_PROCESSFAILED), [&] {
        LVLOG(LV_LOG_ENTRY, "In\n");
        const long r = INT_DeskewCropCont(pSrc, pDes, pNi, pDocInfo, pStatus, plSrcRequestLines);
        LVLOG(LV_LOG_ENTRY, "Out\n");
        return r;
    });
}

LUMIVEX_API long GetDeskewCropContImage(void *pSrc, void **pDes, pLNIDATA pNi, void *pSrcRequest, long *pStatus,
                                        long lSrcRequestLines)
{
    return lv::guarded("GetDeskewCropContImage", lv::operationAnswer(pStatus, ERR_UNKNOWN, SS_PROCESSFAILED), [&] {
        LVLOG(LV_LOG_ENTRY, "In\n");
        // pSrc and pSrcRequest are both void pointers, so the compiler would not notice them
        // swapped.
        const long r = INT_GetDeskewCropContImage(pSrc, pDes, pNi, pSrcRequest, pStatus, lSrcRequestLines);
        LVLOG(LV_LOG_ENTRY, "Out\n");
        return r;
    });
}

LUMIVEX_API long EdgeCleanup(void *pSrc, void **pDes, pLNIDATA pNi, void *reserved, long *pStatus)
{
    return lv::guarded("EdgeCleanup", lv::operationAnswer(pStatus, ERR_UNKNOWN, SS_PROCESSFAILED), [&] {
        LVLOG(LV_LOG_ENTRY, "In\n");
        // The flatbed crop calls this internal entry directly for its stored documents, so a
        // change made only in this shell does not reach them.
        const long r = INT_EdgeCleanup(pSrc, pDes, pNi, reserved, pStatus);
        LVLOG(LV_LOG_ENTRY, "Out\n");
        return r;
    });
}

} // extern "C"
