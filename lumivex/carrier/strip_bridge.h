/*
 * strip_bridge.h - the strip-wise crop's road through the carrier-sheet
 * engine: every strip of a page handed to the engine, then one read of
 * the side's document, or of the merged image of a two-side run.
 *
 *   m2sCarrierSheet      one strip (rows pSrc + y x lSrcBytesPerLine); the
 *                        size the engine announces is kept for the read
 *   m2sCSReadImage       the side's document cut out of its sheet, fitted
 *                        to a fixed size when asked
 *   m2sCSReadMergedImage the merged image of both sides
 *
 * They take the crop engine's strip and read records (strip_facade.h,
 * read_image.h) with what a carrier-sheet strip adds (carrier_entry.h).
 * Outputs go into blocks of AllocateMemory: a NULL *pDst is allocated, a
 * library block grown, a buffer of the caller's own refused (-4003/-1007).
 *
 * Result 0 with status 0 or -1024 (a side too small to crop: its whole
 * image); a negative library result with its status. A read with no
 * source lines is an error (-4003/-1007), not an empty success. A merged
 * read that fails keeps both sides stored and says so in the log; readers
 * reset the engine after argument errors and failed reads.
 */
#ifndef LUMIVEX_CARRIER_STRIP_BRIDGE_H
#define LUMIVEX_CARRIER_STRIP_BRIDGE_H

#include "cropdeskew/engine/carrier_entry.h"

long m2sCarrierSheet(const uint8_t *pSrc, const lv::cdc::CropDeskewContRequest &q, const lv::cdc::CarrierStripFlags &cs,
                     const lv::cdc::CropDeskewContOutputs &out);
long m2sCSReadImage(const uint8_t *pSrc, const uint8_t *pSrcReq, const lv::cdc::ReadImageRequest &q,
                    const lv::cdc::ReadImageOutputs &out);
long m2sCSReadMergedImage(const lv::cdc::CarrierMergedRead &q);

namespace lv::cs {

/* The size the engine announced at the last strip (0 after a failure or
 * a read that found nothing). */
struct AnnouncedSize {
    long width = 0, height = 0;
};
AnnouncedSize &announcedSize();

} // namespace lv::cs

#endif /* LUMIVEX_CARRIER_STRIP_BRIDGE_H */
