/*
 * lifecycle.h - library-wide state that the lifecycle owns.
 *
 * The brand setting it reads at the first initialisation is kept in the
 * frame (brand.h), where the families read it.
 *
 * The exports of the lifecycle (InitializeLib*, TerminateLib,
 * SetDebugMode, IdentifyProductSetting) are declared in lumivex.h.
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

} // namespace lv

#endif /* LUMIVEX_FRAME_LIFECYCLE_H */
