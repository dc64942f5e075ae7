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
    std::vector<uint8_t> buffer;
    uint64_t dataSize = 0; // bytes written so far
    Image_Info imageInfo;
};

struct TransferRing {
    std::mutex mutex;                // slots, ids, done and status
    std::condition_variable changed; // a slot was freed or completed, the reader ended or asks
    std::array<ScanTransferBuffer, 4> slots;
    int slotsInUse = 4;
    uint32_t nextId = 1;
    bool done = false;
    bool askPending = false; // the reader waits for a multifeed answer
    int retStatus = SANE_STATUS_NO_DOCS;
    std::atomic<bool> cancel{false}; // the frontend cancelled (sane_cancel)
    std::atomic<bool> stop{false};   // the job end stops the reader
    std::thread reader;
};

TransferRing &Ring();

// Allocates the slots in use for a job's first page (each of `size` bytes).
bool AllocTransferSlots(uint64_t size, int count);

// Starts the reader for a job; the ring's state is reset first.
void StartReader(Zorvik_Scanner *s);

// Asks the reader to stop and joins it.
void StopReader();

// The scan-data callback handed to ZVStartScan.
int64_t GetXferImageEx(uint32_t controlId, uint32_t *handle, void *buffer, uint32_t bytes, int64_t lines,
                       int64_t pixels, STATUSLIST_VER200 *status);

} // namespace mrz
