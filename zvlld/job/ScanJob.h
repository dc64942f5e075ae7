// ScanJob.h - what the driver's lifetime needs of the scan job.
//
// The job keeps its state in the scanner item (page counter, ended pages,
// job-running flag, cancel and block-size flags, background markers). These
// are the calls the driver's lifetime makes on it.
//
//   EndJob             ends the job of an item and resets its job state
//   DoClearBackground  releases an item's background state
#pragma once

namespace zvlld {

struct CScannerManagerScannerItem;

/*
 * EndJob()
 *   Resets the item's page counter, ended-page count, cancel flag and
 *   block-size-fixed flag and clears its job-running flag.
 *   Return: true
 */
bool EndJob(CScannerManagerScannerItem *item);

// Clears the item's background markers and padding state.
void DoClearBackground(CScannerManagerScannerItem *item);

} // namespace zvlld
