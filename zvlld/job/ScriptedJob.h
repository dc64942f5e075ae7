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

} // namespace zvlld
