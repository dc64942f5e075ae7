// JPGTestHost.h: switches of the module tests' host services.
#pragma once

#include <map>
#include <string>

namespace jpgtesthost {
// Allocations that still succeed; -1 for no limit.
extern int gFailAllocationsAfter;
// Integer settings the host answers.
extern std::map<std::string, long> gSettings;
// The host library's folder ("" unknown).
extern std::string gLibraryFolder;
// Buffers handed out by each allocator and not yet freed.
extern long gCallerBuffersLive;
extern long gInternalBuffersLive;
}  // namespace jpgtesthost
