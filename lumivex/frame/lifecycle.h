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

/* Brand setting: selects the brand variants of document typing, photo
 * gray rendering and blank page detection. Read from the settings key
 * "IsTessaly" at the first initialisation (off when missing); the last
 * termination and the unload clear it. */
bool isTessaly();
/* Switches the brand setting for a test (until the last termination). */
void setTessaly(bool on);

/* The version text as stored, "1, 3, 8, 0". */
inline constexpr const char *LV_VERSION_TEXT = "1, 3, 8, 0";

} // namespace lv

#endif /* LUMIVEX_FRAME_LIFECYCLE_H */
