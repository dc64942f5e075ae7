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

/* The orientation entry the lifecycle installs lives in the frame. */
#include "frame/orientation_entry.h"

#endif /* LUMIVEX_FRAME_LIFECYCLE_H */
