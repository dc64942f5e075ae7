// ScannerItemAccess.h - what the model layer reads of a scanner item: its
// model object and its YCC weighting values.
//
// The item belongs to the manager; the model only reads these values. The
// manager registers its answers when the driver is loaded
// (manager/ScannerItemAccess.cpp), so the model layer never includes or
// links the manager.
#pragma once

#include "io/DriverContext.h"

#include <cstdint>

namespace zvlld {

class CScanner;
struct CScannerManagerScannerItem;

struct YccWeights {
    double r;
    double g;
    double b;
};

struct ItemAccess {
    CScanner *(*scanner)(CScannerManagerScannerItem *item);
    YccWeights (*yccWeights)(const CScannerManagerScannerItem *item);
};

// Installs the answers (null: none); they must outlive every use.
void RegisterItemAccess(const ItemAccess *access);

// The item's model object; null for a null item, an item without one, or
// with no answers.
CScanner *ItemScanner(CScannerManagerScannerItem *item);

// The item's three YCC weighting values; 0 for a null item (no session) or
// with no answers.
YccWeights ItemYccWeights(const CScannerManagerScannerItem *item);

} // namespace zvlld
