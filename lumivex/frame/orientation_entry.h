/*
 * orientation_entry.h - the library's orientation entry.
 *
 *   lv::orientationEntry         the installed detection entry, or NULLs
 *   lv::installOrientationEntry  set when the library is loaded
 *   lv::detectUprightTurn        the turn that brings a page upright, as
 *                                the crop and the merge hand it to their
 *                                engines
 *
 * The lifecycle installs the orientation engine's detection entry here
 * when the library is loaded; every family that turns pages upright reads
 * it from here, so none of them includes the engine from below.
 */
#ifndef LUMIVEX_FRAME_ORIENTATION_ENTRY_H
#define LUMIVEX_FRAME_ORIENTATION_ENTRY_H

#include <cstdint>

#include "lumivex/nidata.h"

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

/*
 * detectUprightTurn
 *   src   the page's first byte (no region offset), in's depth, width,
 *         height, stride and x resolution; ao's mode and areas
 *   turn  out: the turn in whole degrees, 0 to -359, that brings the page
 *         upright (the detected orientation negated)
 * Returns true when the page's orientation was found. Notes:
 *   1. The detector runs with angle type 1 (whole degrees times 128); its
 *      answer counts only when it is not negative and the angle it wrote is
 *      0 or more (an upright page writes -1: no turn).
 *   2. False without calling anything while the entry is not installed;
 *      otherwise the call is logged before and after (level 2).
 */
bool detectUprightTurn(const void *src, const LVINIMAGE &in, const LVAOSETTING &ao, long *turn);

} // namespace lv

#endif /* LUMIVEX_FRAME_ORIENTATION_ENTRY_H */
