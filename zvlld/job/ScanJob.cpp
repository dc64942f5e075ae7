// ScanJob.cpp - job state of an item at the end of a job.
#include "job/ScanJob.h"

#include "manager/CScannerManagerScannerItem.h"

#include <algorithm>
#include <iterator>

namespace zvlld {

bool EndJob(CScannerManagerScannerItem *item)
{
    if (!item)
        return false;
    item->dwPageCounter = 0;
    item->dwEndedPages = 0;
    item->bCancel = 0;
    item->bBlockSizeFixed = 0;
    item->dwJobRunning = 0;
    return true;
}

void DoClearBackground(CScannerManagerScannerItem *item)
{
    if (!item)
        return;
    std::fill(std::begin(item->BackgroundMarkers), std::end(item->BackgroundMarkers), -1);
    std::fill(std::begin(item->PaddingValue), std::end(item->PaddingValue), 220);
}

} // namespace zvlld
