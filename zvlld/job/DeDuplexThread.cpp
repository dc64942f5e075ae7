// DeDuplexThread.cpp - duplex de-multiplexing (see DeDuplexThread.h).

#include "job/DeDuplexThread.h"

#include "job/CExtPipe.h"
#include "job/JobThreadEntry.h"
#include "job/PipePacket.h"
#include "support/Dbg.h"
#include "zvlld/zvstatus.h"

#include <algorithm>
#include <vector>

namespace zvlld {

namespace {

constexpr uint32_t kLogLevel = 3;

// Keeps the rear output able to take one more unit of a page of unknown
// length. False when it cannot grow.
bool MakeRearRoom(CExtPipe &rear, uint32_t unit)
{
    while (rear.IsBufferFull(unit)) {
        switch (rear.EnlargeBuffer(unit)) {
        case CExtPipe::Growth::Grown: continue;
        case CExtPipe::Growth::Later: return true; // Write waits for the reader
        case CExtPipe::Growth::Failed: return false;
        }
    }
    return true;
}

// Writes `size` bytes of one unit from `offset` of the payload; what lies
// beyond the payload's end is written as zeros, so that a side always gets
// exactly the bytes its header announced.
bool WriteUnit(CExtPipe &pipe, const std::vector<uint8_t> &buffer, uint32_t payload, uint64_t offset, uint32_t size,
               std::vector<uint8_t> &zeros)
{
    const uint32_t present = static_cast<uint32_t>(std::min<uint64_t>(size, offset < payload ? payload - offset : 0));
    if (present != 0 && !pipe.Write(present, buffer.data() + offset))
        return false;
    if (present == size)
        return true;
    zeros.resize(std::max<size_t>(zeros.size(), size - present), 0);
    return pipe.Write(size - present, zeros.data());
}

} // namespace

int32_t RunDeDuplex(DeMuxSetup &setup)
{
    if (setup.unit == 0 || setup.input == nullptr || setup.front == nullptr)
        return -UVAR_PARAMETER_CHECK_ERROR;
    CExtPipe &input = *setup.input;
    CExtPipe &front = *setup.front;
    std::vector<uint8_t> buffer(setup.bufferSize);
    bool rearOn = setup.rear != nullptr;
    bool cancelled = false;
    uint32_t previousType = PIPE_PACKET_EOP;
    const bool partialUnits = setup.duplexMode == 2 || setup.duplexMode == 3;
    std::vector<uint8_t> zeros;

    for (;;) {
        PipePacketHeader header;
        if (!ReadPipePacketHeader(input, &header))
            return -UVAR_READ_ABORT;
        // An end of page after the page's data (or after its image
        // information, which the reader writes directly before it) closes
        // the page for the page counts.
        const bool closesPage = header.type == PIPE_PACKET_EOP &&
                                (previousType == PIPE_PACKET_DATA || previousType == PIPE_PACKET_IMAGE_INFO);
        previousType = header.type;

        if (header.type != PIPE_PACKET_DATA || header.dwSize == 0) {
            DbgPrintf(kLogLevel, "DeMuxThread: Forward Packet (Type=%d)", header.type);
            PayloadRead got = ReadPipePacketPayload(input, header, buffer.data(), buffer.size());
            if (got == PayloadRead::PipeFailed)
                return -UVAR_READ_ABORT;
            if (got == PayloadRead::TooLarge) {
                if (!input.Read(header.dwSize, nullptr))
                    return -UVAR_READ_ABORT;
                header.dwSize = header.dwEffectiveSize = 0;
                header.lStatusLong = -UVAR_SYSTEM_ERROR;
            }
            if (!WritePipePacket(front, header, buffer.data()))
                return -UVAR_READ_ABORT;
            if (header.type == PIPE_PACKET_PAGE_CLOSE) {
                if (setup.cancelled)
                    cancelled = setup.cancelled();
                if (header.blJobFinished)
                    return 0;
            }
        } else {
            DbgPrintf(kLogLevel, "DeMuxThread: Get Image Packet size=%u", header.dwSize);
            DbgPrintf(kLogLevel, "DeMuxThread: Is Last Image Packet=%d", header.blLastImagePacket);
            DbgPrintf(kLogLevel, "DeMuxThread: Effective size=%u", header.dwEffectiveSize);
            PayloadRead got =
                cancelled ? PayloadRead::TooLarge : ReadPipePacketPayload(input, header, buffer.data(), buffer.size());
            if (got == PayloadRead::PipeFailed)
                return -UVAR_READ_ABORT;
            if (got == PayloadRead::TooLarge) {
                if (!input.Read(header.dwSize, nullptr))
                    return -UVAR_READ_ABORT;
                if (!cancelled) {
                    PipePacketHeader status = header;
                    status.dwSize = status.dwEffectiveSize = 0;
                    status.lStatusLong = -UVAR_SYSTEM_ERROR;
                    if (!WritePipePacket(front, status, nullptr))
                        return -UVAR_READ_ABORT;
                }
            } else {
                // Each side announces exactly its half of the image bytes,
                // and never more than the payload holds.
                const uint32_t payload = header.dwSize;
                const uint32_t effective = std::min(header.dwEffectiveSize, payload);
                const uint32_t half = effective / 2;
                header.dwSize = header.dwEffectiveSize = half;
                if (setup.unknownLength && rearOn && !MakeRearRoom(*setup.rear, setup.unit)) {
                    header.lStatusLong = -UVAR_ALLOCATE_MEMORY_FAILED;
                    rearOn = false;
                }
                if (!front.Write(sizeof header, reinterpret_cast<const uint8_t *>(&header)))
                    return -UVAR_READ_ABORT;
                uint64_t cursor = 0;
                uint32_t left = half;
                while (left > 0) {
                    const uint32_t size = std::min(left, setup.unit);
                    // Mode 3 places a short last rear part one whole unit
                    // after the front part's start.
                    const uint32_t gap =
                        partialUnits && header.blLastImagePacket && size < setup.unit && setup.duplexMode == 3
                            ? setup.unit - size
                            : 0;
                    if (!WriteUnit(front, buffer, payload, cursor, size, zeros))
                        return -UVAR_READ_ABORT;
                    cursor += size + gap;
                    if (rearOn && !WriteUnit(*setup.rear, buffer, payload, cursor, size, zeros))
                        return -UVAR_READ_ABORT;
                    cursor += size;
                    left -= size;
                }
            }
        }
        if (closesPage) {
            input.DecreasePageCount();
            front.IncreasePageCount();
        }
    }
}

void *DeDuplexThread(void *argument)
{
    const auto &setup = *static_cast<DeMuxSetup *>(argument);
    PipeWriterEnd closeOutputs(setup.front, setup.rear);
    return RunJobThread<DeMuxSetup>("DeMuxThread", RunDeDuplex, argument);
}

} // namespace zvlld
