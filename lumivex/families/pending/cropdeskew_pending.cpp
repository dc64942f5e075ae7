// The crop/deskew engine is not built yet: it has no state to set up or reset.
#include "families/cropdeskew.h"

void cdcInitialize() {}
void cdcTerminate() {}
void cdcResetCDC() {}
void cdcResetPageInProgress(int) {}
void cdcStop() {}
