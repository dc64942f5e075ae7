// The analysis sub-library is not built yet: it holds no pools.
#include "families/analysis.h"

long QYFreeAllPools() { return 0; }
