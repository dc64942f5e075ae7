// The magnification data sets are not built yet: there is nothing to load.
#include "families/repair.h"

#include "lumivex/lvcodes.h"

long IM_Initialize() { return ERR_FAIL; }
void IM_Terminate() {}
