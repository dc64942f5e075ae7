// BarcodeDetection: a region of a page handed to the barcode bridge.
#include "frame/boundary.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "lumivex/lumivex.h"
#include "recognition/barcode.h"

namespace {

constexpr const char *kSource = "Interface.c";
constexpr const char *kName = "BarcodeDetection";
constexpr uint32_t kLog = 0x80000001;

long barcodeDetection(void *pSrc, BarcodeResult **ppResult, pLNIDATA pNi, const BarcodeRegion *pRegion, long *pStatus)
{
    MDBG(kLog, "", "", "[%s:%d] %s in\n", kSource, __LINE__, kName);
    long result = LV_OK;
    int64_t status = SS_OK;
    if (pStatus == nullptr) {
        result = ERR_BADVALUE;
    } else if (pSrc == nullptr || ppResult == nullptr) {
        result = ERR_ILLEGALINPUTBUFFER;
        status = SS_ILLEGALINPUTBUFFER;
    } else if (pNi == nullptr || pRegion == nullptr) {
        result = ERR_BADVALUE;
        status = SS_NULLPARAMETER;
    } else if ((pRegion->Pixel != -1 && uint32_t(pRegion->Pixel) > pNi->InImage.Pixel) ||
               (pRegion->Line != -1 && uint32_t(pRegion->Line) > pNi->InImage.Line)) {
        result = ERR_BADVALUE;
        status = SS_ILLEGALDATA;
    } else if (pNi->InImage.BytesPerLine < (uint64_t(pNi->InImage.Pixel) * pNi->InImage.BitsPerPixel + 7) / 8) {
        // Rows shorter than the page would be read past their end.
        result = ERR_BADVALUE;
        status = SS_ILLEGALDATA;
    } else if (const lv::OpResult bounds = lv::checkRecordBounds(pNi->InImage); bounds.failed()) {
        // A stride or size no buffer could back: refused before a read.
        result = bounds.result;
        status = bounds.status;
    } else {
        result = RecognizeBarcode(pSrc, ppResult, pNi, pRegion, &status);
    }
    if (pStatus != nullptr)
        *pStatus = long(status);
    MDBG(kLog, "", "", "[%s:%d] %s out\n", kSource, __LINE__, kName);
    return result;
}

} // namespace

/* Barcodes of a page region through the outside decoder (see lumivex.h). */
extern "C" LUMIVEX_API long BarcodeDetection(void *pSrc, BarcodeResult **ppResult, pLNIDATA pNi, BarcodeRegion *pRegion,
                                             long *pStatus)
{
    return lv::guarded(kName, lv::operationAnswer(pStatus),
                       [&] { return barcodeDetection(pSrc, ppResult, pNi, pRegion, pStatus); });
}
