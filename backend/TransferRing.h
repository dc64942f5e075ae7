// TransferRing.h - a session's pages between the driver and the frontend:
// the slots the reader thread fills, the hand-off from the driver's
// callback to the reader, and the option values the reader acts on.
//
// The reader thread reads pages from the driver into up to four slots;
// sane_start takes completed slots in the order the reader claimed them.
// The driver's read thread hands data to the callback, which copies them
// into the current slot (checked against its room) and wakes the reader.
#pragma once

#include "PageMemory.h"

#include <sane/sane.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace mrz {

// Geometry of a page in a slot or in the page buffer.
struct Image_Info {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t BytesPerLine = 0;
    uint16_t BitsPerPixel = 0;
    uint16_t Resolution = 0;
};

// The geometry the device gives for one JPEG stream of a page.
struct JpegRawInfo {
    uint32_t nWidth, nHeight, nJPEGBytesPerLine, nDPI, nBPP;
};

// One JPEG part of a page in a slot: its stream's place in the slot's
// buffer and the geometry the driver reported when the part ended.
struct JpegPart {
    uint64_t start = 0;
    uint64_t size = 0;
    JpegRawInfo info{};
};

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
    // A JPEG page of the newer interface stays compressed in its slot until
    // sane_start takes it: a slot holds a few megabytes, not a decoded page.
    std::vector<JpegPart> jpegParts;
};

// The driver callback's hand-off to the reader.
struct Handoff {
    std::mutex mutex;
    std::condition_variable cv;
    bool xferDone = false;
    int64_t status = 0;  // latest end or error status
    int64_t message = 0; // first message (for example a multifeed)
    int64_t error = 0;   // first error of the page, kept
    bool overrun = false; // the page ran past its slot; the callback stopped it
    ScanTransferBuffer *slot = nullptr;
    uint64_t partStart = 0; // where the current JPEG part began
    // When the driver last called back (or the page began), and how long it
    // had been silent before that call: a page that fails after a long
    // silence is logged as the scanner's stall.
    std::chrono::steady_clock::time_point lastCall{};
    std::chrono::steady_clock::duration silence{};
};

// Option values the reader acts on, taken when the job's reader starts:
// the frontend's thread may change options while the reader runs.
struct ReaderSettings {
    bool preview = false;
    bool autoFeed = true;
    bool detection = false; // ultrasonic or length detection enabled
    bool stopAfterMultifeed = false;
    // The job's first sheet goes page by page; once the frontend asks for a
    // page of a further sheet, the driver's job goes on in batch mode.
    bool batchAfterFirstSheet = false;
};

struct TransferRing {
    TransferRing() = default;
    TransferRing(const TransferRing &) = delete;
    TransferRing &operator=(const TransferRing &) = delete;
    // The threads end with their ring on every path.
    ~TransferRing();

    std::mutex mutex;                // slots, ids, done and status
    std::condition_variable changed; // a slot was freed or completed, the reader ended or asks
    std::array<ScanTransferBuffer, 4> slots;
    int slotsInUse = 4;
    uint64_t slotBytes = 0; // a slot's room for one page, given at its claim
    uint32_t nextId = 1;
    // Pages of the job the frontend has asked for (sane_start): the reader
    // takes a sheet in only for one of them.
    uint32_t pagesWanted = 0;
    uint32_t multifeedSheet = 0; // the sheet the job's multifeed log last named (reader only)
    bool done = false;
    bool askPending = false; // the reader waits for a multifeed answer
    // The reader waits for the frontend: for a page asked for, or for a
    // slot given back. It starts no side meanwhile, so a test that sees
    // this knows the sides started are all there will be until it acts.
    bool readerWaitsForFrontend = false;
    int retStatus = SANE_STATUS_NO_DOCS;
    std::atomic<bool> cancel{false}; // the frontend cancelled (sane_cancel)
    std::atomic<bool> stop{false};   // the job end stops the reader
    // The reader's driver calls and the job end's stop of the driver's job
    // take turns: once the job end has stopped the job (driverStopped), the
    // reader calls the driver no more.
    std::mutex driverCalls;
    bool driverStopped = false;
    std::thread reader;
    // The older interface's JPEG decode thread: its end report, and the
    // pages the reader has handed it (and the reader's end) not yet seen.
    std::thread decoder;
    bool decoderDone = true;
    int decoderStatus = SANE_STATUS_NO_DOCS;
    uint32_t decodeJobs = 0;
    std::condition_variable decodeJob;
    // The job's pages are JPEG pages of the older interface, decoded on the
    // decode thread (set before the threads start).
    bool decodeOnThread = false;
    // The older interface decoder's output: a JPEG page is decoded here and
    // then trades places with its slot's buffer, so every buffer stays
    // mapped from page to page. Only the decode thread touches it.
    PageBytes decoded;

    Handoff handoff;
    ReaderSettings settings;
};

} // namespace mrz
