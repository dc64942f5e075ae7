// The patch-code component's module hooks and its busy flag.
#include <atomic>

#include "families/recognition.h"
#include "recognition/patch_code.h"

namespace {

// Set while a PatchCode call runs; nothing in the library waits on it.
std::atomic<int> g_busy{0};

} // namespace

void pcrInitialize() {}
void pcrTerminate() {}
void pcrRun() { g_busy.store(1); }
void pcrStop() { g_busy.store(0); }
int pcrBusy() { return g_busy.load(); }
