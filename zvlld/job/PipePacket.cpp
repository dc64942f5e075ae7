// PipePacket.cpp - writing and reading one pipe packet.

#include "job/PipePacket.h"

#include "job/CExtPipe.h"
#include "support/Dbg.h"

#include <cstring>

namespace zvlld {

// Frames packets in a byte pipe and passes pages from one pipe to the next. A reader takes the
// header first and then reads or skips exactly dwSize bytes, because nothing else marks where the
// next header starts. The page turn moves one page from the input pipe's count to the output
// pipe's.
bool WritePipePacket(CExtPipe &pipe, const PipePacketHeader &header, const uint8_t *payload)
{
    uint8_t bytes[sizeof(PipePacketHeader)];
    std::memcpy(bytes, &header, sizeof bytes);
    if (!pipe.Write(sizeof bytes, bytes))
        return false;
    return header.dwSize == 0 || pipe.Write(header.dwSize, payload);
}

bool ReadPipePacketHeader(CExtPipe &pipe, PipePacketHeader *header)
{
    // Reading into a local array leaves *header untouched when the read fails.
    uint8_t bytes[sizeof(PipePacketHeader)];
    if (!pipe.Read(sizeof bytes, bytes))
        return false;
    std::memcpy(header, bytes, sizeof bytes);
    return true;
}

uint32_t GetInfoField(const uint8_t *info, std::size_t at)
{
    uint32_t v;
    // Fields such as the one at offset 14 are not 4-byte aligned, so they are copied rather than
    // read through a cast.
    std::memcpy(&v, info + at, sizeof v);
    return v;
}

void PutInfoField(uint8_t *info, std::size_t at, uint32_t value) { std::memcpy(info + at, &value, sizeof value); }

PipePacketHeader DataPacketHeader(uint32_t bytes, int32_t status)
{
    PipePacketHeader h;
    h.type = PIPE_PACKET_DATA;
    h.bADFStatus = 1;
    // Both sizes are equal because the whole payload is image data; fields not set here keep their
    // zero initialisers.
    h.dwSize = h.dwEffectiveSize = bytes;
    h.lStatusLong = status;
    return h;
}

bool SkipPipePacketPayload(CExtPipe &pipe, const PipePacketHeader &header)
{
    return header.dwSize == 0 || pipe.Read(header.dwSize, nullptr) != 0;
}

PayloadRead ReadPipePacketPayload(CExtPipe &pipe, const PipePacketHeader &header, uint8_t *buffer, std::size_t capacity)
{
    // Checked before reading, so an oversized payload stays in the pipe and the next read would
    // not start at a header.
    if (header.dwSize > capacity) {
        DbgPrintf(1, "Pipe packet type %u announces %u payload bytes, buffer holds %zu", header.type, header.dwSize,
                  capacity);
        return PayloadRead::TooLarge;
    }
    if (header.dwSize != 0 && !pipe.Read(header.dwSize, buffer))
        return PayloadRead::PipeFailed;
    return PayloadRead::Ok;
}

bool TurnPageAfterClose(const PipePacketHeader &close, bool duplexJob, bool alternate, CExtPipe &in, CExtPipe &out,
                        uint32_t *page, int *side)
{
    // In a duplex job, page 3 is a front, so its close moves on to page 4 even with blJobFinished
    // set.
    const bool rearPage = duplexJob && *page % 2 == 0;
    if (close.blJobFinished && (!duplexJob || rearPage))
        return true;
    in.DecreasePageCount();
    out.IncreasePageCount();
    if (alternate)
        *side = 1 - *side;
    ++*page;
    return false;
}

} // namespace zvlld
