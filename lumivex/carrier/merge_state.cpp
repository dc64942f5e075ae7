// The merge's module state: the carrier-sheet type, and the job reset of
// the carrier-sheet engine and the crop engine's one-shot modes.
#include "carrier/merge_state.h"

#include <atomic>

#include "carrier/records.h"
#include "cropdeskew/carrier_seam.h"
#include "families/carrier.h"
#include "frame/logger.h"

namespace {

// Read by the strip entries and the detect-only path as well as by a merge.
std::atomic<int> g_carrierSheetType{0};

} // namespace

int m2sSetCarrierSheetType(int nDoSet, unsigned int type)
{
    if (nDoSet > 0)
        g_carrierSheetType = type < 64 ? int(type) : 0;
    const int stored = g_carrierSheetType;
    LVLOG(0x80000004, ": CarrierSheetType=%d\n", stored);
    return stored;
}

int m2sIsCarrierSheet()
{
    const int sheet = cdcsIsCarrierSheet();
    LVLOG(0x80000004, ": IsSheet=%d\n", sheet);
    return sheet;
}

void m2sResetM2S()
{
    constexpr uint32_t kLogEntry = 0x80000004;
    LVLOG(kLogEntry, "In\n");
    // No wait for the crop engine's runner: the library's initialisation
    // and termination call this while another thread may hold it, and must
    // not block on it (nothing in the carrier family runs outside a
    // runner-held call, so the records are idle then).
    cdcsResetCDCS();
    cdcResetBgRefPair();
    cdcSetSwitchBgMode(0);
    cdcSetPageMode(0);
    LVLOG(kLogEntry, "Out\n");
}
