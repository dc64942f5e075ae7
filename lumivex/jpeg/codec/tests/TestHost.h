// TestHost.h - switches of the codec tests' host services.
#pragma once

#include <atomic>

namespace testhost {
// Number of allocations that still succeed; -1 for no limit.
extern int gFailAllocationsAfter;
// What the stream reader is told about the libjpeg path.
extern int gLibJpegInUse;
// Blocks handed out by the host allocator and not yet freed.
extern std::atomic<long> gLiveBlocks;
} // namespace testhost
