/*
 * dropout_export.h - what the colour dropout and keep exports share: the
 * checks of their request, the growth of the caller's output, the output
 * dump with the Group 4 step, and the choice of engine by the dropout and
 * colour-filter bytes.
 *
 *   lvcolour::DropoutExportSetup  the export's name, dumps and rules
 *   lvcolour::runDropoutExport    one call through the shared frame
 *   lvcolour::DropEngine, chooseDropEngine
 */
#ifndef LUMIVEX_COLOUR_DROPOUT_EXPORT_H
#define LUMIVEX_COLOUR_DROPOUT_EXPORT_H

#include <cstdint>
#include <functional>

#include "lumivex/nidata.h"

namespace lvcolour {

struct DropoutExportSetup {
    const char *name = "";
    const char *inDump = "";  // input dump name
    const char *outDump = ""; // output dump name
    bool allow32 = false;     // 32-bit sources besides 24-bit ones
    bool g4Step = true;       // BW.Compression 1/2 turns bilevel output into Group 4
};

/* The engine's part: the region's first byte, the caller's output
 * pointer (grown to the output size when it holds a buffer), the record
 * and the status to report. Returns the result. */
using DropoutBody = std::function<long(const uint8_t *source, void **pDes, NIDATA &ni, long &status)>;
/* Whether the request can be served; a refusal answers -4002 with -1014. */
using DropoutAccepts = std::function<bool(const NIDATA &ni)>;

/*
 * runDropoutExport
 *   Checks (pNi, geometry, memory probe, pSrc, pDes; then ScanMode, the
 *   whole byte, 4 or above: -4003/-1004; BitsPerPixel 24, or 32 with
 *   allow32: -4003/-1008), accepts(), growth of *pDes, body(), then the
 *   output dump and, for bilevel output with BW.Compression 1 or 2 and
 *   g4Step, the Group 4 stream in place of the bitmap (its result becomes
 *   the result). Exceptions of the body: -4004 with -1011.
 */
long runDropoutExport(const DropoutExportSetup &setup, void *pSrc, void **pDes, NIDATA *pNi, long *pStatus,
                      const DropoutAccepts &accepts, const DropoutBody &body);

enum class DropEngine {
    Plain,
    Custom,
    Fast,
    Quality,
    Refused
};

/*
 * chooseDropEngine
 *   The dropout byte and colour filter of the output kind asked for (BW
 *   for OutMode 1, Gray for 2; any other OutMode is refused): filter 0
 *   plain; dropout byte 1 plain, or custom for filter 4 (plain in the
 *   infrared variant); dropout byte 0 with a filter refused; other bytes
 *   custom for filter 4, else automatic: 0x41 fast, 0x81 quality (both
 *   bits), anything else refused.
 */
DropEngine chooseDropEngine(const NIDATA &ni, bool infraredVariant);

} // namespace lvcolour

#endif /* LUMIVEX_COLOUR_DROPOUT_EXPORT_H */
