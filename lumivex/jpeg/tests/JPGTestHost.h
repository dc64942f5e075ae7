// JPGTestHost.h: switches of the module tests' host services.
#pragma once

#include <atomic>
#include <map>
#include <string>

namespace jpgtesthost {
// Allocations that still succeed; -1 for no limit.
extern std::atomic<int> gFailAllocationsAfter;
// Integer settings the host answers.
extern std::map<std::string, long> gSettings;
// The host library's folder ("" unknown).
extern std::string gLibraryFolder;
// Buffers handed out by each allocator and not yet freed.
extern std::atomic<long> gCallerBuffersLive;
extern std::atomic<long> gInternalBuffersLive;
} // namespace jpgtesthost
