// The two sides' kept strip results.
#include "cropdeskew/engine/side_records.h"

namespace lv::cdc {

namespace {

// Never destroyed: the library's termination may reset them from an exit
// handler after the static destructors have run.
SideRecord *const g_records = new SideRecord[2];
std::mutex *const g_recordsLock = new std::mutex;

} // namespace

SideRecord &sideRecord(int side) { return g_records[side != 0 ? 1 : 0]; }

std::mutex &sideRecordsLock() { return *g_recordsLock; }

} // namespace lv::cdc
