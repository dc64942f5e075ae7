// Colour detection is not built yet: every call is refused as a format the
// step does not support, so callers take their own fallback.
#include "colour/colour_detection.h"

#include "frame/logger.h"

int LVBGPColorDetection(const BGPSettings *, int32_t *, int32_t, BGPColorItem *, const uint8_t *, int32_t, int32_t,
                        int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t *,
                        int32_t, int32_t, uint8_t *, int32_t)
{
    MDBG(1, "", "", "[%s:%d] %s Error!! Colour detection is not built.\n", __FILE_NAME__, __LINE__, __func__);
    return -4;
}
