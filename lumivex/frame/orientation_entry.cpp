// The orientation entry, written once when the library is loaded.
#include "frame/orientation_entry.h"

#include <atomic>

namespace {

std::atomic<lv::OrientationDetect> detectEntry{nullptr};
std::atomic<lv::OrientationReady> readyEntry{nullptr};

} // namespace

namespace lv {

OrientationEntry orientationEntry() { return OrientationEntry{detectEntry.load(), readyEntry.load()}; }

void installOrientationEntry(OrientationDetect detect, OrientationReady ready)
{
    detectEntry = detect;
    readyEntry = ready;
}

} // namespace lv
