// ScriptedJob.h - the scripted-page job behind SetScriptedPages (a test
// seam of the driver API's scan flow; see ScriptedJob.cpp).
#pragma once

namespace zvlld {

struct CScannerManagerScannerItem;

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

} // namespace zvlld
