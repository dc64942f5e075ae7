// A bilevel object that calls the dynamic threshold, a family above it:
// the layer's link check must refuse it.
#include "threshold/dynamic_threshold.h"

long callThresholdFromBilevel()
{
    long status = 0;
    return DoScanEye(nullptr, nullptr, nullptr, 0, &status, 0);
}
