// The carrier-sheet family's functions, as the initialisation installed them.
#include "cropdeskew/engine/carrier_entry.h"

#include <mutex>

namespace {

std::mutex &entryLock()
{
    static std::mutex m;
    return m;
}

lv::cdc::CarrierSheetEntry &installed()
{
    static lv::cdc::CarrierSheetEntry e;
    return e;
}

} // namespace

namespace lv::cdc {

CarrierSheetEntry carrierSheetEntry()
{
    std::lock_guard<std::mutex> hold(entryLock());
    return installed();
}

void installCarrierSheetEntry(const CarrierSheetEntry &entry)
{
    std::lock_guard<std::mutex> hold(entryLock());
    installed() = entry;
}

} // namespace lv::cdc
