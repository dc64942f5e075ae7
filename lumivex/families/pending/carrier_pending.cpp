// Carrier sheet, two-side merge and form paper are not built yet: no state to reset.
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
void m2sResetM2S() {}
