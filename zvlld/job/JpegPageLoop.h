// JpegPageLoop.h - the packet loop the JPEG decode and encode threads
// share.
//
// Both threads read one side's input pipe packet by packet and pass its
// pages on to the side's output pipe; a duplex job alternates between the
// front and the rear side page by page. The loop logs every packet, names
// the side of a duplex page in the JPEG request, drops a page's data after
// a failure or a cancel, reads the job's cancel at each page close and
// turns the page; the thread does the rest in its hooks.
//
//   JpegPageLoop   the loop, the work buffer, passing a packet on, failing
//                  a page, the page's debug dump
#pragma once

#include "job/PipePacket.h"
#include "support/ZeroedBuffer.h"

#include "lumivex/nidata.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace zvlld {

class JpegPageLoop {
public:
    JpegPageLoop(const JpegPageLoop &) = delete;
    JpegPageLoop &operator=(const JpegPageLoop &) = delete;

protected:
    // What the loop needs of its thread and of the job.
    struct Setup {
        const char *thread;        // starts every log line
        const char *dumpKind;      // the page dumps are named
        const char *dumpExtension; // "<serial>-<kind><page>.<extension>"
        size_t workSize;           // bytes of the work buffer
        PipeSide front, rear;
        bool duplexJob;      // odd pages are front sides, even pages rear sides
        bool alternateSides; // the rear pages come through the rear pair
        const std::string &serial;
        const std::function<bool()> &cancelled; // may be empty
    };

    // Throws std::bad_alloc when the work buffer cannot be had.
    explicit JpegPageLoop(const Setup &setup);
    virtual ~JpegPageLoop() = default;

    /*
     * RunPages()
     *   Runs until a page close ends the job or a pipe fails.
     *   Return: 0 at the job's end; -UVAR_READ_ABORT when a pipe failed
     *           (a hook returned false)
     */
    int32_t RunPages();

    // The thread's hooks; each returns false only when a pipe failed.
    // Image data of a page, read by neither the loop nor the thread yet
    // (after a failure or a cancel the loop drains them instead).
    virtual bool PageData(PipeSide &side, PipePacketHeader &header) = 0;
    virtual bool ImageInfo(PipeSide &side, PipePacketHeader &header) = 0;
    // End of file, of scan or of page; passed on unless the thread keeps it.
    virtual bool EndMarker(PipeSide &side, const PipePacketHeader &header) { return Forward(side, header); }
    // The page's close, read by neither; the loop turns the page after it.
    virtual bool PageClose(PipeSide &side, PipePacketHeader &close) = 0;

    // Passes a packet on with whatever payload it carries, read into the
    // work buffer, so the framing of the output pipe never breaks; a
    // payload larger than the buffer fails the page (UVAR_SYSTEM_ERROR).
    virtual bool Forward(PipeSide &side, const PipePacketHeader &header);
    // One status-only data packet; the job's later data are drained.
    bool FailPage(PipeSide &side, int32_t status);
    // Appends to the page's debug dump while dumps are on.
    void Dump(const void *bytes, size_t size);

    // Cleared (a decoded page's padding in a mode it does not fill shows
    // it), but from calloc, whose fresh memory costs nothing until a path
    // that uses it touches it: strips decoded in place never do.
    ZeroedBuffer m_work;
    NIDATA m_ni{}; // the JPEG request of the page
    uint32_t m_page = 1;
    bool m_error = false;     // the page failed: its data are drained
    bool m_cancelled = false; // as read at the last page close

private:
    bool TakeData(PipeSide &side, PipePacketHeader &header);
    void StartDump();

    Setup m_setup;
    uint32_t m_previous = PIPE_PACKET_PAGE_CLOSE;
    std::string m_dumpName;
};

} // namespace zvlld
