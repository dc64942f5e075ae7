// ScannerItemAccess.h - what the model layer reads of the scanner manager:
// an item's model object, its YCC weighting values, and the control ID.
//
// The item belongs to the manager; the model only reads these values, so
// this is the one place that knows the item's layout.
#pragma once

#include <cstdint>

namespace zvlld {

class CScanner;
struct CScannerManagerScannerItem;

struct YccWeights {
    double r;
    double g;
    double b;
};

// The item's model object; null for a null item or an item without one.
CScanner *ItemScanner(CScannerManagerScannerItem *item);

// The item's three YCC weighting values; 0 for a null item (no session).
YccWeights ItemYccWeights(const CScannerManagerScannerItem *item);

// The driver's control ID, as the manager keeps it.
uint32_t CurrentControlId();

} // namespace zvlld
