// CScannerManagerScannerItem.cpp - presets and release of an item.
#include "manager/CScannerManagerScannerItem.h"

#include "device/CImprinter.h"
#include "device/CScanner.h"
#include "io/IoObject.h"

namespace zvlld {

CScannerManagerScannerItem::CScannerManagerScannerItem()
{
    CreateZvCriticalSection(&JobState.CriticalSection);
    CreateZvMutex(&JobState.Mutex);
    CreateZvCondition(&JobState.Condition);
    CreateZvMutex(&PageHandOver.Mutex);
    CreateZvCondition(&PageHandOver.Condition);
}

// The synchronisation records destroy themselves; the objects go with their
// owners. The imprinter goes first: it talks through the I/O object.
CScannerManagerScannerItem::~CScannerManagerScannerItem()
{
    pImprinter.reset();
    pScanner.reset();
    pIoObject.reset();
}

bool GetLastStatusCode(const CScannerManagerScannerItem *item, bool *isMessage, int64_t *code)
{
    const bool message = item->lLastStatus == 0;
    if (isMessage)
        *isMessage = message;
    if (code)
        *code = message ? item->lLastMessage : item->lLastStatus;
    return true;
}

} // namespace zvlld
