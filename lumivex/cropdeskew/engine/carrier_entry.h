/*
 * carrier_entry.h - what the crop engine's entries ask of the carrier-sheet
 * family, which lies above the engine: the library's initialisation
 * installs the family's functions here, the engine reads them from here.
 *
 *   installCarrierSheetEntry  at the first initialisation (and by tests
 *                             that link the family without the lifecycle)
 *   carrierSheetEntry         a copy of what is installed; a missing
 *                             function leaves its path refused as before
 */
#ifndef LUMIVEX_CROPDESKEW_CARRIER_ENTRY_H
#define LUMIVEX_CROPDESKEW_CARRIER_ENTRY_H

#include <cstdint>

#include "cropdeskew/engine/detect_info.h"

namespace lv::cdc {

struct CarrierSheetEntry {
    /* A detect-only page through the carrier-sheet engine (run as a first
     * page of the side, read back without an image unless cut corners are
     * looked for): the detect path's codes. */
    int (*detectSheet)(const DetectInfoSettings &s, const DetectInfoPage &page, int side,
                       DetectInfoResult *out) = nullptr;
    /* The carrier-sheet type flags, stored (nDoSet > 0) or read. */
    int (*sheetType)(int nDoSet, unsigned int type) = nullptr;
};

CarrierSheetEntry carrierSheetEntry();
void installCarrierSheetEntry(const CarrierSheetEntry &entry);

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_CARRIER_ENTRY_H */
