/*
 * uncalled_routines.cpp - the routines of uncalled_routines.h.
 */
#include "uncalled_routines.h"

#include <cstdio>

#include "lumivex/lvcodes.h"
#include "version.h"

// Two routines return constants; the third prints the version and flushes, so the line appears
// without waiting for stdio's buffer.
long LVFunctionNotSupported() { return SS_FUNCTIONUNSPPORTED; }

long LVNoOperation() { return 0; }

void LVPrintVersion()
{
    std::printf("Lumivex version: %s, OpenMP=%d\n", lv::LV_VERSION_TEXT, 0);
    std::fflush(stdout);
}
