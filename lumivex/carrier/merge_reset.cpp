// The merge's job reset: the carrier-sheet engine and the crop engine's
// one-shot modes back to a job's start.
#include "cropdeskew/engine/engine_state.h"
#include "carrier/records.h"
#include "families/carrier.h"
#include "families/cropdeskew.h"
#include "frame/logger.h"

void m2sResetM2S()
{
    constexpr uint32_t kLogEntry = 0x80000004;
    LVLOG(kLogEntry, "In\n");
    // Waits for a merge or a carrier-sheet strip in progress on another
    // thread: its records are reset only between runs.
    lv::cdc::EngineRun run;
    cdcsResetCDCS();
    cdcResetBgRefPair();
    cdcSetSwitchBgMode(0);
    cdcSetPageMode(0);
    LVLOG(kLogEntry, "Out\n");
}
