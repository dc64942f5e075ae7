// A support object that calls into the manager, a layer above it: the
// layer's link check must refuse it.
#include "manager/CScannerManager.h"

void callManagerFromSupport() { zvlld::DeleteIPAddressList(); }
