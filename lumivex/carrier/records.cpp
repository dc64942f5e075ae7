// The carrier-sheet engine's module records and their resets.
#include "carrier/records.h"

#include <cstring>
#include <mutex>

#include "carrier/border_finish.h"
#include "carrier/sheet_crop.h"
#include "cropdeskew/carrier_seam.h"
#include "frame/logger.h"
#include "frame/memory.h"

namespace {

// Keeps the carrier-sheet engine's process-wide records and hands out references to them, so
// callers read and change the same objects. A side image enters as a copy in one owned buffer and
// stays until it is reset or replaced. The full reset returns these records, together with the
// crop engine's record set 1, to their starting values; it is the one function here that takes a
// lock, because it switches the record set selection.
constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogValues = 0x80000005;

CDCSParameters g_param{};
CDCSImage g_front{};
CDCSImage g_rear{};
CDCSMergeLayout g_layout{};
// Survives cdcsResetCDCS, which resets the other four records here.
bool g_started = false;

} // namespace

CDCSParameters &lv::cs::parameters() { return g_param; }
CDCSImage &lv::cs::frontImage() { return g_front; }
CDCSImage &lv::cs::rearImage() { return g_rear; }
CDCSMergeLayout &lv::cs::mergeLayout() { return g_layout; }
bool &lv::cs::engineStarted() { return g_started; }

int32_t cdcsIsCarrierSheet() { return g_param.IsCarrierSheet; }

void cdcsResetCSImage(CDCSImage *pImage)
{
    if (pImage == nullptr)
        return;
    // pbyImage and pbyIRImage point into this same block, so it is freed once; clearing the record
    // afterwards drops those pointers and the ready flag.
    FreeMemoryInternal(pImage->pbyBuffer);
    *pImage = CDCSImage{};
}

int32_t cdcsResetCDCS()
{
    // The record set selection is the crop engine's, which a strip call on
    // another thread uses under this lock; the reset waits for it.
    std::lock_guard<std::mutex> hold(lv::cdc::sideRecordsLock());
    // Selected ahead of LVResetCDC so that the reset works on the carrier-sheet set and not on the
    // ordinary one.
    cdcSelectRecordSet(1);
    lv::cdc::sideRecord(0) = lv::cdc::SideRecord{};
    lv::cdc::sideRecord(1) = lv::cdc::SideRecord{};
    // Kept for the return value only: a failure here does not stop the resets below.
    const int32_t result = LVResetCDC();
    g_param = CDCSParameters{};
    // Plain assignment, as used for the other records, would lose the image's buffer.
    cdcsResetCSImage(&g_front);
    cdcsResetCSImage(&g_rear);
    g_layout = CDCSMergeLayout{};
    lv::cs::sideState() = lv::cs::SideState{};
    lv::cs::cropPositions() = lv::cs::CropPositions{};
    lv::cs::frontLengthShortfall() = 0;
    cdcResetPageInProgress(0);
    cdcResetPageInProgress(1);
    cdcSelectRecordSet(0);
    return result;
}

int32_t cdcsSetCSImage_2D(CDCSImage *pInImage, const uint8_t *const *ppSrc, int32_t nSamplesPerPixel, int32_t nWidth,
                          int32_t nHeight, int32_t nBytesPerLine, const uint8_t *pIRSrc, int32_t nIRBytesPerLine)
{
    if (pInImage == nullptr)
        return -2;
    // The old copy goes first, so a failure below leaves an empty record and never the previous
    // page. The source rows must therefore not lie in this image's own buffer.
    cdcsResetCSImage(pInImage);
    int32_t result = 1;
    // Widened before multiplying, so that a huge width cannot wrap and pass the stride check.
    const int64_t rowBytes = int64_t(nSamplesPerPixel) * nWidth;
    if (nWidth < 1 || nHeight < 1 || ppSrc == nullptr) {
        LVLOG(kLogError, "Error!! No output image.\n");
        result = -102;
    } else if (nBytesPerLine < 1 || nSamplesPerPixel < 1 || rowBytes > nBytesPerLine) {
        // A stride shorter than the row would copy past each source row.
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        result = -2;
    } else if (pIRSrc != nullptr && (nIRBytesPerLine < 1 || nIRBytesPerLine < nWidth)) {
        LVLOG(kLogError, "Error!! Wrong IR image.\n");
        result = -2;
    }
    const int32_t irBpl = pIRSrc != nullptr ? nIRBytesPerLine : 0;
    // Pixel rows keep the source stride and the infrared rows follow them: 3300 rows of 7650 and
    // 2550 bytes make 33,660,000. Computed in 64 bits because the allocator takes a 32-bit size,
    // and a truncated one would give too small a block.
    const int64_t size = result == 1 ? int64_t(nHeight) * (int64_t(nBytesPerLine) + irBpl) : 0;
    if (result == 1 && size > int64_t(UINT32_MAX)) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", UINT32_MAX);
        result = -9;
    }
    uint8_t *buffer = nullptr;
    if (result == 1) {
        buffer = static_cast<uint8_t *>(AllocateMemoryInternal(nullptr, uint32_t(size), 0));
        if (buffer == nullptr) {
            LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", uint32_t(size));
            result = -9;
        }
    }
    if (result == 1) {
        pInImage->pbyBuffer = buffer;
        pInImage->pbyImage = buffer;
        pInImage->nWidth = nWidth;
        pInImage->nHeight = nHeight;
        pInImage->nBytesPerLine = nBytesPerLine;
        pInImage->nIRBytesPerLine = irBpl;
        // Copies the pixels of each row only; bytes between the row's end and the stride are not
        // written here.
        for (int32_t y = 0; y < nHeight; ++y)
            std::memcpy(buffer + int64_t(y) * nBytesPerLine, ppSrc[y], size_t(rowBytes));
        if (pIRSrc != nullptr) {
            pInImage->pbyIRImage = buffer + int64_t(nHeight) * nBytesPerLine;
            for (int32_t y = 0; y < nHeight; ++y)
                std::memcpy(pInImage->pbyIRImage + int64_t(y) * irBpl, pIRSrc + int64_t(y) * irBpl, size_t(nWidth));
        }
        pInImage->nIsReady = 1;
    }
    LVLOG(kLogValues, "Out: pInImage->nIsReady=%d\n", pInImage->nIsReady);
    return result;
}

void cdcsGetCSParameters(int32_t nIsRearSide, CDCSParameters *pParam)
{
    if (pParam == nullptr)
        return;
    // Writes only the two fields of the side asked for, so filling both sides takes two calls.
    const CDCBackgroundInfo &bg = lv::cdc::recordSet(1).bg;
    const int side = nIsRearSide != 0 ? 1 : 0;
    if (side == 1) {
        pParam->nHasBgRear = bg.nDoGetBackground[1];
        pParam->nBgValueRear = bg.backgroundVal[1];
    } else {
        pParam->nHasBgFront = bg.nDoGetBackground[0];
        pParam->nBgValueFront = bg.backgroundVal[0];
    }
}
