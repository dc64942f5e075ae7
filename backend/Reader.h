// Reader.h - the reader thread and the transfer ring.
//
// The reader thread reads pages from the driver into up to four slots;
// sane_start takes completed slots in the order the reader claimed them.
// The driver's read thread hands data to GetXferImageEx, which copies them
// into the current slot (checked against its room) and wakes the reader.
//
// Every wait is timed and looks at the cancel flag, so a cancel set from a
// signal handler (which may only store the flag) is seen within 20 ms.
#pragma once

#include "Scanner.h"

#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace mrz {

struct ScanTransferBuffer {
    uint32_t id = 0;
    bool isUsing = false;
    bool isTransferDone = false;
    PageBytes buffer;
    uint64_t dataSize = 0; // bytes written so far
    Image_Info imageInfo;
    // The older interface's JPEG page waits for the decode thread: the
    // slot's JFIF stream belongs to that thread until it is marked done.
    bool isNeedJpegDecode = false;
};

struct TransferRing {
    std::mutex mutex;                // slots, ids, done and status
    std::condition_variable changed; // a slot was freed or completed, the reader ended or asks
    std::array<ScanTransferBuffer, 4> slots;
    int slotsInUse = 4;
    uint64_t slotBytes = 0; // a slot's room for one page, given at its claim
    uint32_t nextId = 1;
    bool done = false;
    bool askPending = false; // the reader waits for a multifeed answer
    int retStatus = SANE_STATUS_NO_DOCS;
    std::atomic<bool> cancel{false}; // the frontend cancelled (sane_cancel)
    std::atomic<bool> stop{false};   // the job end stops the reader
    std::thread reader;
    // The older interface's JPEG decode thread: its end report, and the
    // pages the reader has handed it (and the reader's end) not yet seen.
    std::thread decoder;
    bool decoderDone = true;
    int decoderStatus = SANE_STATUS_NO_DOCS;
    uint32_t decodeJobs = 0;
    std::condition_variable decodeJob;
};

TransferRing &Ring();

// The frontend's answer to a multifeed question (the ask-mode option): kept
// for the reader, which is woken if it waits for it.
void AnswerMultifeedQuestion(Zorvik_Scanner *s, int answer);

// Sets up the slots in use for a job: each gets `size` bytes when the reader
// first claims it (a job of one page fills one slot only), in the memory the
// slot had in the last job where that is large enough.
void AllocTransferSlots(uint64_t size, int count);

// Starts the reader for a job, with the decode thread when the job reads
// JPEG pages through the older interface; the ring's state is reset first.
void StartReader(Zorvik_Scanner *s);

// Asks a reader that has not ended to stop; true when it was still running.
bool AskReaderToStop();

// Asks the reader and the decode thread to stop and joins them.
void StopReader();

// The scan-data callback handed to ZVStartScan.
int64_t GetXferImageEx(uint32_t controlId, uint32_t *handle, void *buffer, uint32_t bytes, int64_t lines,
                       int64_t pixels, STATUSLIST_VER200 *status);

} // namespace mrz
