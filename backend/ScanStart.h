// ScanStart.h - the job, page hand-over and reading.
//
//   StartScan         sane_start: job start, page hand-over, post-processing
//   ReadScan          sane_read
//   CancelScan        sane_cancel (signal-safe: sets a flag and returns)
//   DoEndJob          stops the reader (joined), the page and the job
//   SendJobRecords    a job's scan parameters, tone tables and processing record to the driver
//   DumpPage          a page as raw data into the debug folder
#pragma once

#include "Scanner.h"

#include <array>

namespace mrz {

int StartScan(Zorvik_Scanner *s);
int ReadScan(Zorvik_Scanner *s, SANE_Byte *data, SANE_Int max_length, SANE_Int *length);
void CancelScan(Zorvik_Scanner *s);
// Runs the job end that a cancel asked for, on the frontend's thread.
void FinishPendingCancel(Zorvik_Scanner *s);
void DoEndJob(Zorvik_Scanner *s);

// The folder of the driver's log, where the pages are dumped too.
inline constexpr const char *kPageDumpFolder = "/tmp/DrvLog";

/*
 * DumpPage()
 *   Writes the page the frontend is about to read (its byte table applied)
 *   as raw data into <folder>/merrow_rz_series_debug_<page>.raw, when the
 *   folder is a private one (DebugDumpFolderUsable). StartScan dumps every
 *   page into kPageDumpFolder while that folder stands.
 */
void DumpPage(Zorvik_Scanner *s, const char *folder, unsigned page);

// A feeder job of the newer interface that the driver reads as a batch
// (not page by page): its first sheet still goes page by page.
bool FirstSheetByPage(const Zorvik_Scanner *s);

/*
 * SendJobRecords()
 *   Sends a job's records to the driver: the scan parameters `p` (asked
 *   again, once a second, while the scanner warms up, at most 32 times),
 *   the job's three tone tables and, for a JPEG job of at most 300 dpi
 *   outside long-paper mode, the hardware processing record when the
 *   device offers a magnification correction.
 *   Return: SANE_STATUS_GOOD, or the mapped status of the failed call
 *   Notes:
 *     (1) Newer interface only. Runs on the frontend's thread at the job's
 *         start and on the reader's when a batch leaves its first sheet.
 */
int SendJobRecords(Zorvik_Scanner *s, const SCANPARAMETER_VER200 &p);

} // namespace mrz
