// StageListLog.h - writes a stage list to the driver's log before a
// processor is built from it: one line naming each stage and one line per
// parameter of its record.
#pragma once

#include "device/ImageProcessStages.h"

#include <cstdint>

namespace zvlld {

// The display name of a stage id, or nullptr for an id without one.
const char *ImageProcessStageName(uint32_t id);

/*
 * DumpImageProcessVariables()
 *   Logs `count` stages of `stages` at log level `level`; changes nothing.
 *   Stages with an unknown id are logged as "?" without field lines.
 */
void DumpImageProcessVariables(uint32_t level, uint32_t count, const CImageProcess_InitializeParameter *stages);

} // namespace zvlld
