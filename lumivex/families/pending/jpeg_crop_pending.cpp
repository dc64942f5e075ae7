// The JPEG crop pipeline is not built yet: it holds no crop ids to release.
#include "families/jpeg.h"

void jpgLVReset(uint8_t* cropId, long)
{
    if (cropId != nullptr)
        *cropId = 0;
}
