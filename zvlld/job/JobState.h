// JobState.h - what one running scan job keeps beside its device item: the
// plan, the buffers, the pipes, the worker threads and the read-back state.
//
// Job start builds it before any worker exists; from then on each value has
// one writer (noted per group), and values shared between threads are
// guarded by the item's critical section or the job's own mutex.
//
//   ReadBackState                                  the packet reader's state
//   ScanJobState                                   the job
//   JobOf                                          the job of an item
//   SetJobThreadCreatorForTest                     thread-creation seam
#pragma once

#include "job/CExtPipe.h"
#include "job/CImageProcess.h"
#include "job/DeDuplexThread.h"
#include "job/ImageProcessThread.h"
#include "job/JpegDecodeThread.h"
#include "job/JobPlan.h"
#include "job/JpegEncodeThread.h"
#include "job/PipePacket.h"
#include "support/ZVDrvThreadType.h"
#include "support/ZeroedBuffer.h"

#include "zvlld/zvrecords.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace zvlld {

struct CScannerManagerScannerItem;

// The client read-back's packet reader state.
struct ReadBackState {
    uint32_t state = 0;
    uint32_t type = 0, previousType = 0;
    uint32_t endType = PIPE_PACKET_EOP; // the end marker that ended the side (states 1 and 5 report it)
    uint32_t payloadLeft = 0;
    uint8_t feederStatus = 0;
    bool eopPadding = false;
    // The caller takes the effective bytes alone (a JPEG page's streams):
    // the rest of its buffer is neither padded nor cleared.
    bool effectiveOnly = false;
    bool messagePending = false;
    int32_t message = 0;
    int32_t status = 0;
    bool notEnoughData = false;
    bool firstHeader = false;
    CExtPipe *frontData = nullptr, *rearData = nullptr;
    // Rear bytes of the sheet still in the rear read pipe (two-buffer
    // duplex); the last rearFiller of them are filler, not the rear side's.
    uint32_t rearSkip = 0, rearFiller = 0;
    // Counts the rear share of a front data packet of two-buffer duplex,
    // its filler too: the one place both the read-back and the page end
    // (for the packets the client left) count it.
    void CountRearShare(const PipePacketHeader &h)
    {
        rearSkip += h.dwSize;
        if (h.blRearFiller)
            rearFiller += h.dwSize;
    }
    // The side's end is no end of the device: its reading stopped, and the
    // page ends where its data did (the rear page of a two-buffer sheet
    // ends as its front did).
    bool pageStopped = false;
    // A multifeed that stops the job, met on the front side of a sheet and
    // handed on to the sheet's rear page as its status.
    bool forwardPending = false;
    int32_t forwardCode = 0;
};

struct ScanJobState {
    explicit ScanJobState(CScannerManagerScannerItem *owner) : item(owner) {}
    ScanJobState(const ScanJobState &) = delete;
    ScanJobState &operator=(const ScanJobState &) = delete;

    CScannerManagerScannerItem *item;

    // Set by job start, read by every thread.
    SCANPARAMETER_VER200 client{}, device{};
    bool continuous = false, unknownLength = false, jpegTransfer = false;
    bool multifeedContinue = false, skewContinue = false;
    bool rear = false, demux = false, eofDuplex = false, zo310Duplex = false;
    bool rearEopStyle = false, rearOnly = false, separateRear = false;
    // JPEG sides of different lengths cannot share the front side's
    // packets: in paired-block and interleaved duplex the device read
    // thread (paired blocks) or the de-multiplexer (interleaved) gives the
    // rear side packets of its own, as the device does in EOF and
    // alternating duplex.
    bool rearPackets = false;
    // Each side's pipes carry their own packets (not the front's payload
    // sizes alone).
    bool SideStreams() const { return eofDuplex || zo310Duplex || rearPackets; }
    uint32_t duplexMode = 0, plan = 0;
    bool sectionHeld = false; // the device section job end closes
    JobBufferPlan buffers;
    ZeroedBuffer ioBuffer; // front and rear read blocks of R bytes
    ZeroedBuffer staging;  // client staging buffer
    // Staging bytes from here on are zero: neither the packet reader nor the
    // client has written them since they were last cleared.
    uint32_t stagingZeroFrom = 0;
    // A JPEG page's streams as the client read-back gathers them, kept
    // from page to page so that its memory is mapped once per job.
    std::vector<uint8_t> jpegPage;
    std::unique_ptr<CImageProcess> frontProcess, rearProcess;

    // Pipes: the job owns them; the slots name their roles.
    std::vector<std::unique_ptr<CExtPipe>> pipes;
    CExtPipe *frontIO = nullptr, *rearIO = nullptr;
    CExtPipe *frontRead = nullptr, *rearRead = nullptr;
    ImageProcessSetup processSetup;
    DeMuxSetup demuxSetup;
    JpegDecodeSetup decodeSetup;
    JpegEncodeSetup encodeSetup;
    bool decodeJpeg = false, encodeJpeg = false; // the plan decodes JPEG; it encodes again
    bool bareJpeg = false;                       // the device sends entropy-coded data without headers

    // Threads; a handle is valid only when its thread was started.
    ZvThread ioThread = 0, processThread = 0, demuxThread = 0, decodeThread = 0, encodeThread = 0;
    bool ioStarted = false, processStarted = false, demuxStarted = false;
    bool decodeStarted = false, encodeStarted = false;
    std::atomic<bool> ioEnded{false}; // set after the device read thread's last write

    // Device read thread <-> page end: the page at which the client ended
    // early (guarded by the item's critical section).
    uint32_t pageAtEnd = 0;
    // Device read thread only.
    uint8_t feederStatus = 0;

    // Client read-back (read-back thread, then page end; never both at once).
    ReadBackState readBack;
    bool eofContinuation = false;
    uint32_t eofLinesDone = 0;        // lines of the page delivered by earlier page calls
    uint32_t endedPagesEof = 0;       // ending-page counter of the EOF flow
    std::atomic<bool> eofFlow{false}; // set by the device read thread
    bool rearPage = false;
    bool frontPageFinished = false; // the sheet's front close ended the job
    uint8_t savedFeederStatus = 0;
    bool multifeedReport = false;    // the stop call reports the page's message
    bool unitReleased = false;       // a multifeed that stops the job released the unit at page end
    std::vector<uint8_t> skipBuffer; // page end's scratch for skipped payloads
};

// The job of an item, or null when none runs.
ScanJobState *JobOf(const CScannerManagerScannerItem *item);

// The item's cancel flag, read under the item's lock (any thread).
bool JobCancelled(CScannerManagerScannerItem &item);

// Tests only: the function that starts a job's worker threads (nullptr: the
// driver's CreateZvThread). A creator that returns false makes job start
// fail with UVAR_SYSTEM_ERROR after the threads already started; job end
// must then join them without hanging.
using JobThreadCreator = bool (*)(ZvThread *thread, void *(*entry)(void *), void *argument);
void SetJobThreadCreatorForTest(JobThreadCreator creator);

// Tests only: called by the device read thread right after it ended one
// side of a sheet whose other side is still to come (EOF and ZO310 duplex),
// with the sheet's number and the side that ended (0 front, 1 rear); a hook
// may hold the thread there to force an interleaving with the client
// (nullptr: none).
using SideEndHook = void (*)(ScanJobState &job, uint32_t sheet, int side);
void SetSideEndHookForTest(SideEndHook hook);

// Tests only: called by the device read thread at these steps of a page; a
// hook may hold the thread there to let the client's calls come first
// (nullptr: none).
enum class DeviceReadStep {
    FailureSent, // a failed read's status was written for the readers
    PageRelease, // the page's read ended, its unit is about to be released
};
using DeviceReadHook = void (*)(ScanJobState &job, DeviceReadStep step);
void SetDeviceReadHookForTest(DeviceReadHook hook);

// Device read thread entry (IOThread.cpp); argument: the ScanJobState.
void *IOThread(void *job);

} // namespace zvlld
