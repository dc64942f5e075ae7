// ScanStart.h - the job, page hand-over and reading.
//
//   StartScan         sane_start: job start, page hand-over, post-processing
//   ReadScan          sane_read
//   CancelScan        sane_cancel (signal-safe: sets a flag and returns)
//   DoEndJob          stops the reader (joined), the page and the job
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

} // namespace mrz
