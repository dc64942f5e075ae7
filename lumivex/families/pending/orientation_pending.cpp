// Automatic orientation is not built yet: detection fails as when recognition fails.
#include "families/orientation.h"

#include "lumivex/lvcodes.h"

long AODetectOrientation(const uint8_t *, int64_t *, uint8_t, long, long, long, long, long *, long *, long, long, long,
                         long, long, long)
{
    return ERR_FAIL;
}
long AOEngineReady() { return 0; }
