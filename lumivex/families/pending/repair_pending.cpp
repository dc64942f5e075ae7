// Page repair and magnification are not built yet: no data to load.
#include "families/repair.h"

#include "lumivex/lvcodes.h"

long IM_Initialize() { return ERR_FAIL; }
void IM_Terminate() {}
