// Lifecycle.h - init, exit, open and close, and the common tear-down.
#pragma once

#include "Scanner.h"

#include <sane/sane.h>

namespace mrz {

int BackendInit(SANE_Int *version_code);
void BackendExit();
int BackendOpen(SANE_String_Const devicename, SANE_Handle *handle);
void BackendClose(SANE_Handle handle);

// Undoes what the open sequence started, as far as it came; the device is
// let go through the session's driver handle (none without a session).
void CloseDriver(Zorvik_Scanner *s);

// Reads the NVRAM record into the handle's copy (kept on failure).
bool ReadScannerNVRAM(Zorvik_Scanner *s, int *status);

// "/tmp/DrvLog" counts only as a real directory of this user that others
// cannot write to.
bool DebugDumpFolderUsable(const char *path);

} // namespace mrz
