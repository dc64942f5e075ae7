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

// One piece of a packet's payload that goes to one side.
struct UnitPiece {
    uint64_t offset;
    uint32_t size;
    bool rear;
};

// Where the stream stands within the current front/rear unit pair. A
// packet that is not the page's last may end inside a unit (the block that
// closed the previous sheet carried the start of this one), so the next
// packet goes on where this one stopped.
struct UnitPosition {
    bool rear = false;
    uint32_t used = 0; // bytes of the current unit already passed on
    bool AtPairStart() const { return !rear && used == 0; }
};

// Splits `effective` bytes into the side pieces, starting at `at`.
// Whole units alternate front, rear; the page's last packet ends with a
// pair of shorter units of half the rest each (mode 3 keeps the rear one at
// its unit position).
void SplitUnits(uint32_t effective, bool lastPacket, uint32_t unit, uint32_t mode, UnitPosition &at,
                std::vector<UnitPiece> &pieces)
{
    pieces.clear();
    uint64_t cursor = 0;
    uint32_t left = effective;
    // First end the unit pair an earlier packet left open.
    while (left > 0 && !at.AtPairStart()) {
        const uint32_t size = std::min(left, unit - at.used);
        pieces.push_back({cursor, size, at.rear});
        cursor += size;
        left -= size;
        at.used += size;
        if (at.used == unit) {
            at.used = 0;
            at.rear = !at.rear;
        }
    }
    if (left == 0)
        return;
    if (lastPacket) {
        uint32_t half = left / 2;
        while (half > 0) {
            const uint32_t size = std::min(half, unit);
            const uint32_t gap = mode == 3 && size < unit ? unit - size : 0;
            pieces.push_back({cursor, size, false});
            cursor += size + gap;
            pieces.push_back({cursor, size, true});
            cursor += size;
            half -= size;
        }
        at = {};
        return;
    }
    while (left > 0) {
        const uint32_t size = std::min(left, unit);
        pieces.push_back({cursor, size, at.rear});
        cursor += size;
        left -= size;
        if (size == unit)
            at.rear = !at.rear;
        else
            at.used = size;
    }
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
    std::vector<uint8_t> zeros;
    UnitPosition position;
    std::vector<UnitPiece> pieces;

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
            // Each page starts with a front unit.
            if (header.type != PIPE_PACKET_DATA)
                position = {};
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
            if (setup.rearPackets && rearOn && !WritePipePacket(*setup.rear, header, buffer.data()))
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
                    if (setup.rearPackets && rearOn && !WritePipePacket(*setup.rear, status, nullptr))
                        return -UVAR_READ_ABORT;
                }
            } else {
                // Each side announces exactly the bytes it receives, never
                // more than the payload holds.
                const uint32_t payload = header.dwSize;
                const uint32_t effective = std::min(header.dwEffectiveSize, payload);
                SplitUnits(effective, header.blLastImagePacket != 0, setup.unit, setup.duplexMode, position, pieces);
                uint32_t frontBytes = 0, rearBytes = 0;
                for (const UnitPiece &piece : pieces)
                    (piece.rear ? rearBytes : frontBytes) += piece.size;
                PipePacketHeader rearHeader = header;
                rearHeader.dwSize = rearHeader.dwEffectiveSize = rearBytes;
                header.dwSize = header.dwEffectiveSize = frontBytes;
                if (setup.unknownLength && rearOn && !MakeRearRoom(*setup.rear, setup.unit)) {
                    header.lStatusLong = -UVAR_ALLOCATE_MEMORY_FAILED;
                    rearOn = false;
                    // A reader of rear packets must not wait for a page
                    // that will not come.
                    if (setup.rearPackets)
                        setup.rear->CloseWrite();
                }
                if (!front.Write(sizeof header, reinterpret_cast<const uint8_t *>(&header)))
                    return -UVAR_READ_ABORT;
                // A packet that ends inside a front unit has no rear bytes:
                // no empty packet splits the rear side's data.
                if (setup.rearPackets && rearOn && rearBytes != 0 &&
                    !setup.rear->Write(sizeof rearHeader, reinterpret_cast<const uint8_t *>(&rearHeader)))
                    return -UVAR_READ_ABORT;
                for (const UnitPiece &piece : pieces) {
                    if (piece.rear && !rearOn)
                        continue;
                    if (!WriteUnit(piece.rear ? *setup.rear : front, buffer, payload, piece.offset, piece.size, zeros))
                        return -UVAR_READ_ABORT;
                }
            }
        }
        if (closesPage) {
            input.DecreasePageCount();
            front.IncreasePageCount();
            if (setup.rearPackets && rearOn)
                setup.rear->IncreasePageCount();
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
