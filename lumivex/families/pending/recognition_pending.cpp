// The patch-code reader is not built yet: nothing to set up or stop.
#include "families/recognition.h"

void pcrInitialize() {}
void pcrTerminate() {}
void pcrStop() {}
