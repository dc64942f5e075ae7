// The multi-image queue and the multi-document store are not built yet:
// nothing ever waits in them.
#include "families/multi_image.h"

#include "lumivex/lvcodes.h"

void MultiImageQueueFreeAll() {}

long INT_GetMultipleImage(void *, void **pDes, NIDATA *, DOCUMENTINFO *, long *pStatus)
{
    if (pDes != nullptr)
        *pDes = nullptr;
    if (pStatus != nullptr)
        *pStatus = SS_NODATA;
    return ERR_FAIL;
}
