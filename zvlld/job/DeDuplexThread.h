// DeDuplexThread.h - splits interleaved duplex data into a front and a
// rear stream.
//
// In duplex transfer modes 1 to 3 the scanner sends front and rear data in
// one stream, in units of U bytes, front first. The thread reads every
// packet of its input pipe, writes the front units with the packet headers
// to the front output and the rear units, headerless, to the rear output.
// Control packets go on to the front output unchanged. JPEG sides, whose
// compressed lengths differ, give the rear output packets of its own: each
// data packet's rear units under a header of their size, and every control
// packet to both outputs.
//
//   DeMuxSetup        what the thread works with (the job fills it)
//   RunDeDuplex       the loop, on the calling thread
//   DeDuplexThread    thread entry around RunDeDuplex
#pragma once

#include <cstdint>
#include <functional>

namespace zvlld {

class CExtPipe;

struct DeMuxSetup {
    CExtPipe *input = nullptr;
    CExtPipe *front = nullptr;
    CExtPipe *rear = nullptr;
    uint32_t duplexMode = 1;    // 1, 2 or 3
    uint32_t unit = 0;          // U, bytes per interleave unit (non-zero)
    bool unknownLength = false; // pages of unknown length: the rear output may grow
    bool rearPackets = false;   // the rear output gets headers and control packets too
    uint32_t bufferSize = 0;    // largest payload the thread accepts
    // The job's cancel flag, read once per page-close packet.
    std::function<bool()> cancelled;
};

/*
 * RunDeDuplex()
 *   Splits packets until it has forwarded the page close that ends the job,
 *   or a pipe fails (aborted by job end).
 *   Return: 0 after the job's last page close; else the negated status
 *           (UVAR_PARAMETER_CHECK_ERROR for a unit of 0, UVAR_READ_ABORT
 *           when a pipe was aborted)
 *   Notes:
 *     (1) Each side receives exactly the bytes of its units. A unit that
 *         a packet boundary cuts goes on in the next packet; the position
 *         in the unit pair starts afresh with each page. The page's last
 *         packet ends with a pair of shorter units of half the rest each.
 *     (2) A payload larger than bufferSize is skipped and replaced by a
 *         status packet carrying -UVAR_SYSTEM_ERROR.
 *     (3) A rear output that cannot grow for a page of unknown length is
 *         reported once as -UVAR_ALLOCATE_MEMORY_FAILED in the front
 *         header; rear data are dropped from then on.
 */
int32_t RunDeDuplex(DeMuxSetup &setup);

// Thread entry: `argument` is a DeMuxSetup. Returns null.
void *DeDuplexThread(void *argument);

} // namespace zvlld
