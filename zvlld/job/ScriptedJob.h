// ScriptedJob.h - the scripted-page job behind SetScriptedPages (a test
// seam of the driver API's scan flow; see ScriptedJob.cpp).
//
//   ScriptedPage, SetScriptedPages   the pages the stand-in delivers
//   ScriptedJobRun                   what a scripted job keeps in its item
#pragma once

#include "support/ZVDrvThreadType.h"

#include "zvlld/zvrecords.h"

#include <cstdint>
#include <vector>

namespace zvlld {

struct CScannerManagerScannerItem;
class ZVObj;

// One page a scripted job delivers (test seam of the API's scan flow).
struct ScriptedPage {
    uint32_t bytesPerLine = 0;
    uint32_t lines = 0;
    uint32_t pixels = 0;
    int32_t status = 0;  // non-zero: the page fails with this code
    int32_t message = 0; // informational code reported with the page (e.g. -UVAR_MULTI_FEED)
};

// Tests only: pages that the jobs started from now on deliver instead of
// reading the device; an empty list restores real jobs.
void SetScriptedPages(std::vector<ScriptedPage> pages);

// What a scripted job keeps beyond the item's fields; the item owns it.
struct ScriptedJobRun {
    std::vector<ScriptedPage> pages;
    bool sectionHeld = false;
    ZvThread ioThread = 0;
    bool stop = false; // guarded by the item's page hand-over mutex
};

// True while a test has set a script: new jobs run scripted.
bool ScriptedPagesSet();
// True while the item runs a scripted job.
bool ScriptedJobRuns(const CScannerManagerScannerItem *item);

bool ScriptedStartJob(CScannerManagerScannerItem *item);
bool ScriptedEndPage(CScannerManagerScannerItem *item);
bool ScriptedEndJob(CScannerManagerScannerItem *item);
void *ScriptedReadThread(void *item);

// Shared by both jobs (ScanJob.cpp): the item's job fields back to "no
// job", and the NVM re-read of a job start (true when not wanted or done;
// false with the read's status in the item).
void ClearJobItemState(CScannerManagerScannerItem *item);
bool RereadNvmAtJobStart(CScannerManagerScannerItem *item);
// The image the client queued with ZVStartRead goes to the device (header,
// then data). False with the I/O object's status.
bool SendQueuedImage(CScannerManagerScannerItem *item);
// Imprinter motor (and head) of a feeder job; null, or the object that failed.
const ZVObj *StartImprinterForJob(CScannerManagerScannerItem *item, const SCANPARAMETER_VER200 &client);
// The image information's scan-mode bits of client parameters.
uint32_t ImageModeBitsOf(const SCANPARAMETER_VER200 &scan);
// The cancel call of the driver API, for a callback that answered 2.
void CancelJob(CScannerManagerScannerItem *item);

} // namespace zvlld
