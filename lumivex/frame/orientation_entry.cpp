// The orientation entry, written once when the library is loaded.
#include "frame/orientation_entry.h"

#include <atomic>

#include "frame/logger.h"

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

bool detectUprightTurn(const void *src, const LVINIMAGE &in, const LVAOSETTING &ao, long *turn)
{
    // Loaded once into a local, so the pointer tested against null is the same one that is called
    // below.
    const OrientationDetect detect = detectEntry.load();
    if (detect == nullptr)
        return false;
    constexpr uint32_t kLog = 0x80000002;
    // Starts negative so that a detector that reports success without writing an angle still ends
    // in false rather than in a turn of 0.
    int64_t angle = -1;
    LVLOG(kLog, "AO: DetectAngle In\n");
    const long r = detect(static_cast<const uint8_t *>(src), &angle, in.BitsPerPixel, long(in.Pixel), long(in.Line),
                          long(in.BytesPerLine), long(in.XRes), nullptr, nullptr, 1, ao.AOMode, ao.AreaLeft, ao.AreaTop,
                          ao.AreaRight, ao.AreaBottom);
    LVLOG(kLog, "AO: DetectAngle Out\n");
    // On this path *turn keeps the caller's value. Otherwise an angle of 11520 gives 11520 / 128 =
    // 90 and a turn of -90, while 46080 is 360 degrees and wraps to 0.
    if (r < 0 || angle < 0)
        return false;
    *turn = -long((angle / 128) % 360);
    return true;
}

} // namespace lv
