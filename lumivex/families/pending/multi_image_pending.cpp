// The multi-image queue is not built yet: it is always empty.
#include "families/multi_image.h"

void MultiImageQueueFreeAll() {}
