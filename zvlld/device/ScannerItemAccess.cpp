// ScannerItemAccess.cpp - the model layer's reads of the scanner manager.
#include "device/ScannerItemAccess.h"

#include "device/CScanner.h"
#include "manager/CScannerManager.h"
#include "manager/CScannerManagerScannerItem.h"

namespace zvlld {

CScanner *ItemScanner(CScannerManagerScannerItem *item) { return item != nullptr ? item->pScanner.get() : nullptr; }

YccWeights ItemYccWeights(const CScannerManagerScannerItem *item)
{
    if (item == nullptr)
        return {0.0, 0.0, 0.0};
    return {item->LuminanceWeights[0], item->LuminanceWeights[1], item->LuminanceWeights[2]};
}

uint32_t CurrentControlId() { return CScannerManager::GetCtrlID(); }

} // namespace zvlld
