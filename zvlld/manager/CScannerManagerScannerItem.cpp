// CScannerManagerScannerItem.cpp - presets and release of an item.
#include "manager/CScannerManagerScannerItem.h"

#include "device/CImprinter.h"
#include "device/CScanner.h"
#include "io/IoObject.h"

namespace zvlld {

CScannerManagerScannerItem::CScannerManagerScannerItem() = default;

// A job left over goes first: its state points into the item. Then the
// imprinter: it talks through the I/O object.
CScannerManagerScannerItem::~CScannerManagerScannerItem()
{
    JobState.Job.reset();
    JobState.ScriptedRun.reset();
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
