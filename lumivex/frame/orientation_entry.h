/*
 * orientation_entry.h - the library's orientation entry.
 *
 * The lifecycle installs the orientation engine's detection entry here
 * when the library is loaded; every family that turns pages upright reads
 * it from here, so none of them includes the engine from below.
 */
#ifndef LUMIVEX_FRAME_ORIENTATION_ENTRY_H
#define LUMIVEX_FRAME_ORIENTATION_ENTRY_H

#include <cstdint>

namespace lv {

/* The detection entry's signature (families/orientation.h). */
using OrientationDetect = long (*)(const uint8_t *pSrc, int64_t *angle, uint8_t bitsPerPixel, long width, long height,
                                   long bytesPerLine, long xResolution, long *pResultWidth, long *pResultHeight,
                                   long angleType, long aoMode, long areaLeft, long areaTop, long areaRight,
                                   long areaBottom);
using OrientationReady = long (*)();

/* NULL only in a program that links a family without the library's
 * lifecycle; callers refuse to orient while it is not set. */
struct OrientationEntry {
    OrientationDetect detect = nullptr;
    OrientationReady ready = nullptr;
};
OrientationEntry orientationEntry();
void installOrientationEntry(OrientationDetect detect, OrientationReady ready);

} // namespace lv

#endif /* LUMIVEX_FRAME_ORIENTATION_ENTRY_H */
