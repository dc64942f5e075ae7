// The form-paper family's lifecycle entries. The form-paper engine keeps
// no side images yet (ContFormPaper is not exported), so there is nothing
// to create, reset or stop.
#include "families/carrier.h"

void cfpInitialize() {}
void cfpTerminate() {}
long cfpReset(long, long *pStatus)
{
    if (pStatus != nullptr)
        *pStatus = 0;
    return 0;
}
void cfpStop() {}
