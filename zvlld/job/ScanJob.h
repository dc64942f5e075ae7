// ScanJob.h - the scan job's start and end as the driver API drives them.
//
// The job keeps the contract state in the scanner item (page counter, ended
// pages, job-running flag, cancel, stop and block-size flags, the
// page-continue flags, image information, last status and message) and its
// pipeline in a ScanJobState (JobState.h): the device read thread reads the
// scanner into byte pipes, the worker threads of the job's thread plan
// convert, and the client read-back thread of each page hands the image to
// the client's callback.
//
//   CheckScanParameter   the parameter check before a job
//   StartJob, StartPage, EndPage, EndJob
//   TakeMultifeedReport  the multifeed a stop call reports
//   WakeDeviceReadForCancel  a cancel's wake-up of the device read thread
//   DoLightCheck         the lamp check before a job
#pragma once

#include "zvlld/zvrecords.h"

#include <cstdint>

namespace zvlld {

struct CScannerManagerScannerItem;

// True when the stored scan parameters name a scan method and scan mode the
// driver knows.
bool CheckScanParameter(CScannerManagerScannerItem *item);

/*
 * StartJob()
 *   Starts the job for the item's stored parameters: image-read hook and
 *   device section (held until EndJob), the NVM re-read of feature 29, the
 *   read-back image, changed gamma tables, the imprinter motor and head of
 *   feeder scans; sets the job-running flag and, in page mode on models with
 *   feature 60, starts the device read thread that waits between pages.
 *   A job state left by an earlier failed start is ended first (EndJob).
 *   Return: true; false with the reason in the item's last status; after
 *   a failure the caller ends the job with EndJob
 */
bool StartJob(CScannerManagerScannerItem *item);

// Prepares the next page; called once per ZVStartScan after the job started.
void StartPage(CScannerManagerScannerItem *item);

/*
 * EndPage()
 *   Collects the page's end status and message and counts the page; the
 *   job-running flag is cleared when it was the job's last page (or the job
 *   was cancelled, or the page failed).
 *   Return: true; false with the page's error in the item's last status
 */
bool EndPage(CScannerManagerScannerItem *item);

// Whether the item's job has a device read thread that has not ended.
bool DeviceReaderRuns(CScannerManagerScannerItem *item);

// Aborts every pipe of the item's job: each thread blocked on one, or
// still writing to one, ends.
void AbortJobPipes(CScannerManagerScannerItem *item);

/*
 * TakeMultifeedReport()
 *   True once after a page that ended well but whose multifeed message the
 *   stop call reports to its caller (a multifeed handed on between the two
 *   sides of a sheet); false without a job.
 */
bool TakeMultifeedReport(CScannerManagerScannerItem *item);

/*
 * EndJob()
 *   Stops and joins the job's thread, closes the job's device section and
 *   resets the page counter, ended pages, cancel and block-size-fixed flags
 *   and the job-running flag.
 *   Return: true
 */
bool EndJob(CScannerManagerScannerItem *item);

/*
 * WakeDeviceReadForCancel()
 *   A cancel's wake-up of the device read thread: while that thread runs,
 *   an exchange of it that waits for the device (a device that holds its
 *   answer) fails at once instead of after the link's wait, and the thread
 *   takes the failure as the cancel. Does nothing without a running job.
 */
void WakeDeviceReadForCancel(CScannerManagerScannerItem *item);

// True when the lamp is ready; else false with -UVAR_SCANNER_WARM_UP (warming)
// or -UVAR_LAMP_CHECK_FAILED (switched on now) or the read's status in the item.
bool DoLightCheck(CScannerManagerScannerItem *item);

} // namespace zvlld
