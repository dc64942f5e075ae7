// JpegPageLoop.cpp - the JPEG threads' packet loop (see JpegPageLoop.h).
#include "job/JpegPageLoop.h"

#include "job/CExtPipe.h"
#include "job/JobThreadEntry.h"
#include "support/Dbg.h"
#include "zvlld/zvstatus.h"

#include <new>

namespace zvlld {

namespace {

// Reads packets from one side at a time and hands each to the step for its kind, until a page
// close ends the job or a pipe fails. Data with a payload go through TakeData, which drains them
// while m_error or m_cancelled is set; other packets still reach their hooks. A hook returns false
// for a pipe failure only, so a page that cannot be processed does not stop the loop.
constexpr uint32_t kLogLevel = 3;

} // namespace

JpegPageLoop::JpegPageLoop(const Setup &setup) : m_setup(setup)
{
    if (!m_work.assign(setup.workSize))
        throw std::bad_alloc();
}

int32_t JpegPageLoop::RunPages()
{
    PipeSide sides[2] = {m_setup.front, m_setup.rear};
    StartDump();
    int current = 0;
    for (;;) {
        PipeSide &side = sides[current];
        PipePacketHeader header;
        if (!ReadPipePacketHeader(*side.in, &header))
            return -UVAR_READ_ABORT;
        bool ok = true;
        // A data packet without a payload has only its header to deliver, so it goes through
        // Forward, even after a failure.
        if (header.type == PIPE_PACKET_DATA && header.dwSize > 0) {
            ok = TakeData(side, header);
        } else {
            DbgPrintf(kLogLevel, "%s: Forward Packet (Type=%d)", m_setup.thread, header.type);
            if (header.type == PIPE_PACKET_IMAGE_INFO) {
                ok = ImageInfo(side, header);
            } else if (IsEndMarker(header.type)) {
                ok = EndMarker(side, header);
            } else if (header.type == PIPE_PACKET_PAGE_CLOSE) {
                ok = PageClose(side, header);
                if (ok) {
                    // Read once the close has gone out, so the answer holds for the whole next
                    // page. The first test is needed because calling an empty std::function
                    // throws.
                    m_cancelled = m_setup.cancelled && m_setup.cancelled();
                    if (TurnPageAfterClose(header, m_setup.duplexJob, m_setup.alternateSides, *side.in, *side.out,
                                           &m_page, &current))
                        return 0;
                    // Comes after the page turn because the dump's name is built from m_page.
                    StartDump();
                }
            } else {
                ok = Forward(side, header);
            }
        }
        if (!ok)
            return -UVAR_READ_ABORT;
        m_previous = header.type;
    }
}

bool JpegPageLoop::TakeData(PipeSide &side, PipePacketHeader &header)
{
    if (m_previous != PIPE_PACKET_DATA && m_setup.duplexJob)
        m_ni.InImage.ScanType = m_page % 2 == 1 ? 1 : 3;
    DbgPrintf(kLogLevel, "%s: Get Image Packet size=%u", m_setup.thread, header.dwSize);
    DbgPrintf(kLogLevel, "%s: Effective size=%u", m_setup.thread, header.dwEffectiveSize);
    DbgPrintf(kLogLevel, "%s: Is Last Image Packet=%d", m_setup.thread, header.blLastImagePacket);
    // After a failure or a cancel the data are drained, never left to
    // block the thread that writes them.
    if (m_error || m_cancelled)
        return SkipPipePacketPayload(*side.in, header);
    return PageData(side, header);
}

bool JpegPageLoop::Forward(PipeSide &side, const PipePacketHeader &header)
{
    const PayloadRead got = ReadPipePacketPayload(*side.in, header, m_work.data(), m_work.size());
    if (got == PayloadRead::PipeFailed)
        return false;
    if (got == PayloadRead::TooLarge)
        return SkipPipePacketPayload(*side.in, header) && FailPage(side, -UVAR_SYSTEM_ERROR);
    return WritePipePacket(*side.out, header, m_work.data());
}

bool JpegPageLoop::FailPage(PipeSide &side, int32_t status)
{
    // The loop does not clear this flag at a page turn, so the data of later pages are drained
    // too.
    m_error = true;
    return WritePipePacket(*side.out, DataPacketHeader(0, status), nullptr);
}

void JpegPageLoop::StartDump()
{
    m_dumpName = StartPageDump(m_setup.serial, m_setup.dumpKind, m_page, m_setup.dumpExtension);
}

void JpegPageLoop::Dump(const void *bytes, size_t size)
{
    if (!m_dumpName.empty())
        AppendDebugRawFile(m_dumpName.c_str(), bytes, size);
}

} // namespace zvlld
