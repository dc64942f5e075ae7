/*
 * carrier_entry.h - what the crop engine's entries ask of the carrier-sheet
 * family, which lies above the engine: the library's load installs the
 * family's functions here, the engine reads them from here.
 *
 *   installCarrierSheetEntry  when the library is loaded (and by tests
 *                             that link the family without the lifecycle)
 *   carrierSheetEntry         a copy of what is installed; a missing
 *                             function leaves its path refused as before
 */
#ifndef LUMIVEX_CROPDESKEW_CARRIER_ENTRY_H
#define LUMIVEX_CROPDESKEW_CARRIER_ENTRY_H

#include <cstdint>

#include "cropdeskew/engine/detect_info.h"
#include "cropdeskew/engine/read_image.h"
#include "cropdeskew/strip_facade.h"

namespace lv::cdc {

/* What a strip-wise carrier-sheet strip adds to the ordinary strip call. */
struct CarrierStripFlags {
    int nIsDuplex = 0, nIsA5Sheet = 0, nIsMergeMode = 0, nIsVerticalMerge = 0;
    int nDisableSideRecognize = 0, nDoSideInvert = 0, nIsNotTopAlignedDoc = 0;
    int nFrontRotateAngle = 0, nRearRotateAngle = 0, nFrontVerticalNoFlip = 0;
};

/* The merged read of a strip-wise two-side run. */
struct CarrierMergedRead {
    uint8_t **pDst = nullptr, **pIRDst = nullptr;
    long lDstBitsPerPixel = 0, lDstChannelSeq = 0;
    int nDoFixedSizeCrop = 0;
    long *plDstWidth = nullptr, *plDstHeight = nullptr, *plStatus = nullptr;
};

struct CarrierSheetEntry {
    /* A detect-only page through the carrier-sheet engine (run as a first
     * page of the side, read back without an image unless cut corners are
     * looked for): the detect path's codes. */
    int (*detectSheet)(const DetectInfoSettings &s, const DetectInfoPage &page, int side,
                       DetectInfoResult *out) = nullptr;
    /* The carrier-sheet type flags, stored (nDoSet > 0) or read. */
    int (*sheetType)(int nDoSet, unsigned int type) = nullptr;
    /* One strip of the strip-wise crop through the carrier-sheet engine:
     * the strip is q.lSrcHeight lines q.lSrcBytesPerLine apart from pSrc.
     * Result and status as the strip facade's. */
    long (*strip)(const uint8_t *pSrc, const CropDeskewContRequest &q, const CarrierStripFlags &cs,
                  const CropDeskewContOutputs &out) = nullptr;
    /* The side's image after its strips (pSrc and the request lines as
     * the crop engine's read facade takes them). */
    long (*readImage)(const uint8_t *pSrc, const uint8_t *pSrcReq, const ReadImageRequest &q,
                      const ReadImageOutputs &out) = nullptr;
    long (*readMerged)(const CarrierMergedRead &q) = nullptr;
    /* The recognised sheet's code, 0 for none. */
    int (*isCarrierSheet)() = nullptr;
    /* The carrier-sheet engine back to a job's start. */
    void (*reset)() = nullptr;
};

CarrierSheetEntry carrierSheetEntry();
void installCarrierSheetEntry(const CarrierSheetEntry &entry);

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_CARRIER_ENTRY_H */
