// ImageProcessThread.cpp - the image-processing thread (see
// ImageProcessThread.h).

#include "job/ImageProcessThread.h"

#include "job/CExtPipe.h"
#include "job/JobThreadEntry.h"
#include "job/CImageProcess.h"
#include "job/PipePacket.h"
#include "support/Dbg.h"
#include "zvlld/zvstatus.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace zvlld {

namespace {

constexpr uint32_t kLogLevel = 3;
// Start value of `previous`, before a packet has been seen. As it differs from PIPE_PACKET_DATA, a
// job that opens with data still resets its processors.
constexpr uint32_t kNoPacket = 0xFFFFFFFFu;

struct ModeCode {
    uint32_t mode, bits, code; // bits 0: any depth
};
// Searched from the top, first match wins. Modes 2 and 4 are listed by depth: mode 2 at 8 bits
// gives 16, while mode 2 at 12 bits matches no row.
constexpr std::array<ModeCode, 13> kModeCodes = {{
    {0, 0, 1},
    {3, 0, 1},
    {1, 0, 2},
    {5, 0, 4},
    {2, 4, 8},
    {2, 8, 16},
    {2, 16, 32},
    {4, 8, 64},
    {4, 24, 128},
    {4, 32, 256},
    {4, 48, 512},
    {6, 0, 1024},
    {7, 0, 2048},
}};

// One side's pipes and processor.
struct Side {
    CExtPipe *in;
    CExtPipe *out;
    // Null hands this side's data through unconverted.
    CImageProcess *process;
};

// Holds one job's buffers and its error and cancel state. Both loops read a header from the input,
// convert a data payload or patch and forward a control payload, and remember the packet type in
// `previous` to recognise page boundaries. The payload has to be consumed in full before the next
// header is read, even when it is thrown away.
class Worker {
public:
    explicit Worker(ImageProcessSetup &setup) : m_setup(setup), m_work(setup.workBufferSize), m_control(4096)
    {
        // SharedStream alone holds a front and a rear payload at the same time; the other variants
        // work on one payload at a time in m_work.
        if (setup.variant == ImageProcessSetup::Variant::SharedStream)
            m_rearWork.resize(setup.workBufferSize);
    }

    int32_t Run()
    {
        switch (m_setup.variant) {
        case ImageProcessSetup::Variant::SharedStream: return SharedStream();
        default: return PerSide();
        }
    }

private:
    // Rewrites the image information for the converted image.
    void RewriteInfo(uint8_t *info, uint32_t size, uint64_t total, bool withTotals)
    {
        // A payload too short to contain the scan-mode field is forwarded as it came.
        if (size < kInfoScanMode + 4)
            return;
        // Fetched before the field is overwritten below, as ImageInfoScanModeCode may have to give
        // it back. memcpy avoids relying on the alignment of the byte buffer.
        uint32_t received;
        std::memcpy(&received, info + kInfoScanMode, 4);
        const uint32_t bpl = m_setup.bytesPerLine;
        PutInfoField(info, kInfoWidth, m_setup.pixelNum);
        // Whole lines of converted output: 1,000,000 bytes at 2,500 per line give 400. Without
        // totals, or with a line length of 0, the height is written as 0.
        PutInfoField(info, kInfoHeight, withTotals && bpl != 0 ? static_cast<uint32_t>(total / bpl) : 0);
        PutInfoField(info, kInfoSize, withTotals ? static_cast<uint32_t>(total) : 0);
        PutInfoField(info, kInfoBytesPerLine, bpl);
        PutInfoField(info, kInfoScanMode, ImageInfoScanModeCode(m_setup.scanMode, m_setup.bitsPerPixel, received));
    }

    // Reads a control packet's payload; false when the pipe failed. An
    // oversized payload is dropped and the packet forwarded without it.
    bool ReadControlPayload(CExtPipe &in, PipePacketHeader &header)
    {
        // The buffer starts at 4096 bytes and grows on demand, but not beyond the work buffer
        // size. With a work buffer of 65536, a payload of 10000 enlarges it, while one of 70000 is
        // left to the TooLarge branch.
        if (header.dwSize > m_control.size() && header.dwSize <= m_work.size()) {
            m_control.resize(header.dwSize);
        }
        PayloadRead got = ReadPipePacketPayload(in, header, m_control.data(), m_control.size());
        if (got == PayloadRead::TooLarge) {
            // The bytes must still leave the pipe, or the next header would be read from the
            // middle of this payload.
            if (!in.Read(header.dwSize, nullptr))
                return false;
            // The sizes are cleared so that the header agrees with the missing payload. Returning
            // true keeps the packet in the flow, so its type still takes part in page handling.
            header.dwSize = header.dwEffectiveSize = 0;
            header.lStatusLong = -UVAR_SYSTEM_ERROR;
            return true;
        }
        return got == PayloadRead::Ok;
    }

    // The empty check matters: calling an empty std::function throws.
    bool Cancelled() { return m_setup.cancelled && m_setup.cancelled(); }

    // Simplex and separate streams: one side at a time.
    int32_t PerSide()
    {
        const bool separate = m_setup.variant == ImageProcessSetup::Variant::SeparateStreams;
        Side sides[2] = {{m_setup.frontIn, m_setup.frontOut, m_setup.front},
                         {m_setup.rearIn, m_setup.rearOut, m_setup.rear}};
        // The rear pair is needed just when pages alternate, since `current` stays 0 otherwise.
        if (sides[0].in == nullptr || sides[0].out == nullptr ||
            (separate && m_setup.duplexJob && (sides[1].in == nullptr || sides[1].out == nullptr)))
            return -UVAR_PARAMETER_CHECK_ERROR;
        int current = 0;
        uint32_t previous = kNoPacket;
        // Converted bytes since the last image information. The information packet has to come
        // after its page's data, because height and size are taken from this sum.
        uint64_t total = 0;
        uint32_t page = 1;
        for (;;) {
            Side &side = sides[current];
            PipePacketHeader header;
            if (!ReadPipePacketHeader(*side.in, &header))
                return -UVAR_READ_ABORT;
            // An empty data packet takes the control path and is forwarded, so ProcessOne always
            // has bytes to work on.
            if (header.type == PIPE_PACKET_DATA && header.dwSize > 0) {
                DbgPrintf(kLogLevel, "ImageProcessThread : Get Image Packet size=%u", header.dwSize);
                // The first data packet after another type starts a new run. Packets within a run
                // keep the processor's state, so lines can depend on earlier blocks.
                if (previous != PIPE_PACKET_DATA && side.process != nullptr && !m_error)
                    side.process->Reset();
                if (!ProcessOne(side, header, total))
                    return -UVAR_READ_ABORT;
            } else {
                DbgPrintf(kLogLevel, "ImageProcessThread: Forward Packet (Type=%d)", header.type);
                if (!ReadControlPayload(*side.in, header))
                    return -UVAR_READ_ABORT;
                if (header.type == PIPE_PACKET_IMAGE_INFO) {
                    RewriteInfo(m_control.data(), header.dwSize, total, true);
                    // The next page starts counting from zero; without this its height would
                    // include the lines of this one.
                    total = 0;
                }
                if (!WritePipePacket(*side.out, header, m_control.data()))
                    return -UVAR_READ_ABORT;
                // With one pipe pair the page moves from the input's count to the output's at the
                // EOP directly after the image information. Separate streams do this at the page
                // close instead.
                if (!separate && header.type == PIPE_PACKET_EOP && previous == PIPE_PACKET_IMAGE_INFO) {
                    side.in->DecreasePageCount();
                    side.out->IncreasePageCount();
                    ++page;
                }
                if (header.type == PIPE_PACKET_PAGE_CLOSE) {
                    // Polled between pages, so a page under way is still converted in full. After
                    // a cancel, data is dropped but control packets flow on, and the loop still
                    // ends through blJobFinished.
                    m_cancelled = Cancelled();
                    if (!separate) {
                        if (header.blJobFinished)
                            return 0;
                    } else {
                        const bool rearPage = current == 1;
                        // In a duplex job a front page marked finished does not end the loop, as
                        // its rear page is still to come. For a single sheet, the front close
                        // switches `current` to 1 and the rear close returns 0.
                        if (header.blJobFinished && (!m_setup.duplexJob || rearPage))
                            return 0;
                        side.in->DecreasePageCount();
                        side.out->IncreasePageCount();
                        if (m_setup.duplexJob)
                            current = 1 - current;
                        ++page;
                    }
                }
            }
            previous = header.type;
        }
    }

    // One data packet of one side: process, or drop after an error or a
    // cancel. False when a pipe failed.
    bool ProcessOne(Side &side, PipePacketHeader &header, uint64_t &total)
    {
        if (m_error || m_cancelled)
            return side.in->Read(header.dwSize, nullptr) != 0;
        PayloadRead got = ReadPipePacketPayload(*side.in, header, m_work.data(), m_work.size());
        if (got == PayloadRead::PipeFailed)
            return false;
        // Defaults for a side without a processor: the payload goes out of the work buffer as
        // read. Process may redirect `out` and change `outSize`.
        uint8_t *out = m_work.data();
        uint32_t outSize = header.dwSize;
        int32_t failure = 0;
        if (got == PayloadRead::TooLarge) {
            if (!side.in->Read(header.dwSize, nullptr))
                return false;
            failure = -UVAR_SYSTEM_ERROR;
        } else if (side.process != nullptr) {
            DbgPrintf(kLogLevel, "ImageProcessThread : Process start");
            if (!side.process->Process(m_work.data(), header.dwSize, &out, &outSize))
                failure = side.process->LastError();
            DbgPrintf(kLogLevel, "ImageProcessThread : Process end");
        }
        if (failure != 0) {
            header.dwSize = 0;
            header.lStatusLong = failure;
            // Set before the failure header goes out; the check at the top then drops later data,
            // so the failure is reported once.
            m_error = true;
            return WritePipePacket(*side.out, header, nullptr);
        }
        total += outSize;
        // The header must carry the converted size, since the reader takes the payload length from
        // it.
        header.dwSize = outSize;
        return WritePipePacket(*side.out, header, out);
    }

    // Writes `size` bytes of `data` (of which `present` exist) and zeros
    // for the rest.
    bool WritePadded(CExtPipe &pipe, const uint8_t *data, uint32_t present, uint32_t size)
    {
        if (present != 0 && !pipe.Write(present, data))
            return false;
        if (present >= size)
            return true;
        // Grows to the largest gap so far and is then reused. With 300 of 1000 bytes present it
        // becomes 700 long, and a later gap of 200 leaves it so. The return above keeps the
        // subtraction from wrapping.
        m_zeros.resize(std::max<size_t>(m_zeros.size(), size - present), 0);
        return pipe.Write(size - present, m_zeros.data()) != 0;
    }

    // Runs one side's payload through its processor (or hands it through).
    bool Convert(CImageProcess *process, uint8_t *in, uint32_t size, uint8_t **out, uint32_t *outSize, int32_t *failure)
    {
        *out = in;
        *outSize = size;
        if (process == nullptr)
            return true;
        if (process->Process(in, size, out, outSize))
            return true;
        *failure = process->LastError();
        return false;
    }

    int32_t SharedStream()
    {
        CExtPipe *frontIn = m_setup.frontIn, *frontOut = m_setup.frontOut;
        CExtPipe *rearIn = m_setup.rearIn, *rearOut = m_setup.rearOut;
        if (!frontIn || !frontOut || !rearIn || !rearOut)
            return -UVAR_PARAMETER_CHECK_ERROR;
        uint32_t previous = kNoPacket;
        for (;;) {
            PipePacketHeader header;
            if (!ReadPipePacketHeader(*frontIn, &header))
                return -UVAR_READ_ABORT;
            if (header.type == PIPE_PACKET_DATA && header.dwSize > 0) {
                DbgPrintf(kLogLevel, "ImageProcessThread : Get Image Packet size=%u", header.dwSize);
                if (previous != PIPE_PACKET_DATA && !m_error) {
                    // Needs no null check: RunImageProcessing refuses this variant without a front
                    // processor.
                    m_setup.front->Reset();
                    if (m_setup.rear != nullptr)
                        m_setup.rear->Reset();
                }
                const uint32_t size = header.dwSize;
                if (m_error || size > m_work.size()) {
                    // One front header describes equal payloads on both inputs, so both are
                    // drained; skipping either would put the two sides out of step.
                    if (!rearIn->Read(size, nullptr) || !frontIn->Read(size, nullptr))
                        return -UVAR_READ_ABORT;
                    if (!m_error) {
                        m_error = true;
                        header.dwSize = 0;
                        header.lStatusLong = -UVAR_SYSTEM_ERROR;
                        if (!WritePipePacket(*frontOut, header, nullptr))
                            return -UVAR_READ_ABORT;
                    }
                } else {
                    // Each side has its own work buffer, so a rear output
                    // that is its input is still intact when it is written.
                    if (!rearIn->Read(size, m_rearWork.data()) || !frontIn->Read(size, m_work.data()))
                        return -UVAR_READ_ABORT;
                    uint8_t *rearOutData, *frontOutData;
                    uint32_t rearSize, frontSize;
                    int32_t failure = 0;
                    // A rear failure skips the front conversion, so `failure` holds the error of
                    // the side that failed first.
                    if (!Convert(m_setup.rear, m_rearWork.data(), size, &rearOutData, &rearSize, &failure) ||
                        !Convert(m_setup.front, m_work.data(), size, &frontOutData, &frontSize, &failure)) {
                        m_error = true;
                        header.dwSize = 0;
                        header.lStatusLong = failure;
                        if (!WritePipePacket(*frontOut, header, nullptr))
                            return -UVAR_READ_ABORT;
                    } else {
                        // With 900 rear bytes and 1000 front bytes, both sides are sent as 1000
                        // and the rear gets 100 zeros.
                        const uint32_t n = std::max(rearSize, frontSize);
                        header.dwSize = n;
                        // The rear payload is written before the header that announces its length.
                        // The header is written on its own because the front payload may follow in
                        // two pieces, data and padding.
                        if (!WritePadded(*rearOut, rearOutData, rearSize, n) ||
                            !frontOut->Write(sizeof header, reinterpret_cast<const uint8_t *>(&header)) ||
                            !WritePadded(*frontOut, frontOutData, frontSize, n))
                            return -UVAR_READ_ABORT;
                    }
                }
            } else {
                DbgPrintf(kLogLevel, "ImageProcessThread: Forward Packet (Type=%d)", header.type);
                if (!ReadControlPayload(*frontIn, header))
                    return -UVAR_READ_ABORT;
                // No byte total is kept in this variant, so height and size go out as 0.
                if (header.type == PIPE_PACKET_IMAGE_INFO)
                    RewriteInfo(m_control.data(), header.dwSize, 0, false);
                if (!WritePipePacket(*frontOut, header, m_control.data()))
                    return -UVAR_READ_ABORT;
                // Unlike PerSide, an EOP directly after data counts as a page end too. The counts
                // are kept on the front pair alone.
                if (header.type == PIPE_PACKET_EOP &&
                    (previous == PIPE_PACKET_DATA || previous == PIPE_PACKET_IMAGE_INFO)) {
                    frontIn->DecreasePageCount();
                    frontOut->IncreasePageCount();
                }
                if (header.type == PIPE_PACKET_PAGE_CLOSE && header.blJobFinished)
                    return 0;
            }
            previous = header.type;
        }
    }

    // Held by reference, so the setup has to outlive the worker.
    ImageProcessSetup &m_setup;
    std::vector<uint8_t> m_work; // this thread's own buffers
    std::vector<uint8_t> m_rearWork;
    std::vector<uint8_t> m_control;
    std::vector<uint8_t> m_zeros;
    // Stays set for the rest of the job and is shared by both sides: a front failure also stops
    // rear conversion.
    bool m_error = false;
    bool m_cancelled = false;
};

} // namespace

uint32_t ImageInfoScanModeCode(uint32_t scanMode, uint32_t bitsPerPixel, uint32_t received)
{
    // The upper eight bits are ignored: 0x01000002 is looked up as mode 2.
    const uint32_t mode = scanMode & 0xFFFFFF;
    if (mode > 7)
        return 0;
    for (const ModeCode &row : kModeCodes)
        if (row.mode == mode && (row.bits == 0 || row.bits == bitsPerPixel))
            return row.code;
    // Reached for modes 2 and 4 at a depth without a row; the other modes up to 7 match at any
    // depth.
    return received;
}

int32_t RunImageProcessing(ImageProcessSetup &setup)
{
    // The per-side loop checks its processor before each use, so a null front is accepted there.
    if (setup.front == nullptr && setup.variant == ImageProcessSetup::Variant::SharedStream)
        return -UVAR_PARAMETER_CHECK_ERROR;
    Worker worker(setup);
    return worker.Run();
}

void *ImageProcesingThread(void *argument)
{
    const auto &setup = *static_cast<ImageProcessSetup *>(argument);
    // Declared before the job runs so that it is destroyed after RunJobThread has returned, when
    // the worker has no more to write.
    PipeWriterEnd closeOutputs(setup.frontOut, setup.rearOut);
    return RunJobThread<ImageProcessSetup>("ImageProcessThread", RunImageProcessing, argument);
}

} // namespace zvlld
