// ImprinterOperations.h - the work of ZVGetImprinterAbility and
// ZVSetImprinterParameter on one scanner item; each returns 0 or a status as
// the exported call returns it (-UVAR_NOT_FOUND_SCANNER without an imprinter object).
#pragma once

#include "zvlld/zvoprecords.h"

#include <cstdint>

namespace zvlld {

struct CScannerManagerScannerItem;

namespace ops {

// The 121-byte ability record, into *ability or a new client buffer.
long GetImprinterAbility(CScannerManagerScannerItem &item, void **ability);

// Replaces the imprinter's settings and sends them; any failure leaves
// printing off in the driver and on the device.
long SetImprinterParameter(CScannerManagerScannerItem &item, const IMPRINTERPARAMETER *parameter,
                           const uint8_t *digitGlyphs, const uint8_t *image, const uint8_t *dateTimeGlyphs,
                           const uint8_t *multiPages);

} // namespace ops
} // namespace zvlld
