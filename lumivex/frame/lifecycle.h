/*
 * lifecycle.h - library-wide state that the lifecycle owns.
 *
 * The exports of the lifecycle (InitializeLib*, TerminateLib,
 * SetDebugMode, IdentifyProductSetting, the version calls) are declared
 * in lumivex.h.
 */
#ifndef LUMIVEX_FRAME_LIFECYCLE_H
#define LUMIVEX_FRAME_LIFECYCLE_H

#include "families/orientation.h"

namespace lv {

/* The orientation entry: NULL until the first initialisation; callers
 * refuse to orient while it is not set. */
struct OrientationEntry {
    AODetectOrientationFunc detect = nullptr;
    AOEngineReadyFunc ready = nullptr;
};
OrientationEntry orientationEntry();

/* Brand setting: selects the brand variants of document typing and blank
 * page detection. Off by default; the last termination clears it. */
bool isTessaly();
/* Switches the brand setting (until the last termination clears it). */
void setTessaly(bool on);

/* The version text as stored, "1, 3, 8, 0". */
inline constexpr const char *LV_VERSION_TEXT = "1, 3, 8, 0";

} // namespace lv

#endif /* LUMIVEX_FRAME_LIFECYCLE_H */
