// TestHost.h - switches of the codec tests' host services.
#pragma once

namespace testhost {
// Number of allocations that still succeed; -1 for no limit.
extern int gFailAllocationsAfter;
// What the stream reader is told about the libjpeg path.
extern int gLibJpegInUse;
}  // namespace testhost
