// Reader.h - the reader thread of a session's transfer ring.
//
// Every wait is timed and looks at the cancel flag, so a cancel set from a
// signal handler (which may only store the flag) is seen within 20 ms.
#pragma once

#include "Scanner.h"

namespace mrz {

// The frontend's answer to a multifeed question (the ask-mode option): kept
// for the reader, which is woken if it waits for it.
void AnswerMultifeedQuestion(Zorvik_Scanner *s, int answer);

// Sets up the slots in use for a job: each gets `size` bytes when the reader
// first claims it (a job of one page fills one slot only), in the memory the
// slot had in the last job where that is large enough.
void AllocTransferSlots(TransferRing &ring, uint64_t size, int count);

// Starts the session's reader for a job, with the decode thread when the
// job reads JPEG pages through the older interface; the ring's state is
// reset first.
void StartReader(Zorvik_Scanner *s);

// Asks a reader that has not ended to stop; true when it was still running.
bool AskReaderToStop(TransferRing &ring);

// Asks the reader and the decode thread to stop and joins them.
void StopReader(TransferRing &ring);

/*
 * DecodeJpegSlot()
 *   Decodes the JPEG parts of a page that the reader left compressed in
 *   `slot` into `page`, one below the other, from its first byte on; the
 *   slot's geometry becomes the decoded page's.
 *   Return: SANE_STATUS_GOOD; the mapped status of the decoder (its code in
 *           *detail), or SANE_STATUS_IO_ERROR for an image other than the
 *           one the driver described
 *   Notes:
 *     (1) `page` keeps its memory and is not cleared: the decoder writes
 *         every byte of the page.
 */
int DecodeJpegSlot(ScanTransferBuffer *slot, PageBytes *page, int64_t *detail);

// The scan-data callback handed to ZVStartScan; `handle` names the session
// (the address of its driver handle).
int64_t GetXferImageEx(uint32_t controlId, uint32_t *handle, void *buffer, uint32_t bytes, int64_t lines,
                       int64_t pixels, STATUSLIST_VER200 *status);

} // namespace mrz
