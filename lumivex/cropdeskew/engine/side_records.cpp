// The two sides' kept strip results.
#include "cropdeskew/engine/side_records.h"

#include "cropdeskew/engine/info_records.h"
#include "frame/process_state.h"

namespace lv::cdc {

namespace {

struct SideRecords {
    SideRecord sides[2][2]; // by record set, then side
    std::mutex lock;
};

// Usable from the library's termination in an exit handler after the
// static destructors have run; freed when the library is unloaded.
lv::ProcessState<SideRecords> g_records;

} // namespace

SideRecord &sideRecord(int side) { return g_records.get().sides[cdcGetSelectedRecordSet()][side != 0 ? 1 : 0]; }

std::mutex &sideRecordsLock() { return g_records.get().lock; }

void releaseSideRecords() { g_records.release(); }

} // namespace lv::cdc
