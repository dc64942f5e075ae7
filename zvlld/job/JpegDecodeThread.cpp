// JpegDecodeThread.cpp - the JPEG decode thread (see JpegDecodeThread.h).
#include "job/JpegDecodeThread.h"

#include "job/CExtPipe.h"
#include "job/CLumivex.h"
#include "job/JobThreadEntry.h"
#include "job/JpegPageLoop.h"
#include "job/PipePacket.h"
#include "jfif/JFIFWriter.h"
#include "support/Dbg.h"
#include "zvlld/zvstatus.h"

#include "lumivex/nidata.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace zvlld {

namespace {

constexpr uint32_t kLogLevel = 3;
constexpr uint32_t kStripUnit = 16;
constexpr int32_t kMultifeedStatus = -UVAR_MULTI_FEED;
constexpr uint32_t kHeaderBytes = sizeof(PipePacketHeader);

using Side = PipeSide;

// Frees a buffer of the C allocator.
struct FreeBytes {
    void operator()(uint8_t *p) const noexcept { std::free(p); }
};
using CBytes = std::unique_ptr<uint8_t[], FreeBytes>;

// The compressed bytes of one page, gathered from the pipe. The storage is
// kept for the job and grows without clearing what is about to be
// overwritten; it grows with realloc, which moves a large block's pages
// instead of copying them and faulting in a fresh block.
class PageBytes {
public:
    const uint8_t *data() const { return m_bytes.get(); }
    size_t size() const { return m_size; }
    void clear() { m_size = 0; }

    // Room for `n` more bytes at the end, counted as held; null when the
    // memory cannot be had (nothing changes then).
    uint8_t *Extend(size_t n)
    {
        if (n > m_capacity - m_size) {
            const size_t capacity = std::max(m_size + n, 2 * m_capacity);
            auto *grown = static_cast<uint8_t *>(std::realloc(m_bytes.get(), capacity));
            if (grown == nullptr)
                return nullptr;
            static_cast<void>(m_bytes.release());
            m_bytes.reset(grown);
            m_capacity = capacity;
        }
        uint8_t *const tail = m_bytes.get() + m_size;
        m_size += n;
        return tail;
    }

    // Gives back the last `n` bytes.
    void Shrink(size_t n) { m_size -= std::min(n, m_size); }

    // Hands the storage over (emptied) / takes storage of `capacity` bytes.
    CBytes Release(size_t *capacity)
    {
        *capacity = m_bytes ? m_capacity : 0;
        m_size = m_capacity = 0;
        return std::move(m_bytes);
    }
    void Adopt(CBytes bytes, size_t capacity)
    {
        m_bytes = std::move(bytes);
        m_capacity = m_bytes ? capacity : 0;
        m_size = 0;
    }

private:
    CBytes m_bytes;
    size_t m_size = 0, m_capacity = 0;
};

// The page store and the JFIF writer's buffer of a decode thread that
// ended, kept for the decode thread of the next job: a job's first page
// then lands in memory already mapped instead of fresh memory that faults
// in page by page (on a virtual machine that costs more than decoding the
// page). One set is kept for the process; the larger buffers win. The
// store is trivially destructible, so that a thread ending while the
// process exits still finds it; the keeper below frees the buffers then
// and marks the store closed.
struct DecodeMemory {
    uint8_t *pageBytes = nullptr; // of malloc
    size_t pageCapacity = 0;
    uint8_t *jfif = nullptr; // of jpgHostAllocateInternal, as the writer's
    int32_t jfifCapacity = 0;
};

void FreeDecodeMemory(const DecodeMemory &memory)
{
    std::free(memory.pageBytes);
    jpgHostFreeInternal(memory.jfif);
}

struct KeptDecodeMemory {
    std::mutex lock;
    DecodeMemory kept;
    bool closed = false;
};
static_assert(std::is_trivially_destructible_v<KeptDecodeMemory>);
KeptDecodeMemory g_kept;

struct KeptDecodeMemoryRelease {
    ~KeptDecodeMemoryRelease()
    {
        const std::lock_guard<std::mutex> guard(g_kept.lock);
        g_kept.closed = true;
        FreeDecodeMemory(g_kept.kept);
        g_kept.kept = DecodeMemory{};
    }
} g_keptRelease;

DecodeMemory TakeDecodeMemory()
{
    const std::lock_guard<std::mutex> guard(g_kept.lock);
    return std::exchange(g_kept.kept, DecodeMemory{});
}

void KeepDecodeMemory(DecodeMemory memory)
{
    {
        const std::lock_guard<std::mutex> guard(g_kept.lock);
        if (!g_kept.closed) {
            if (memory.pageCapacity > g_kept.kept.pageCapacity) {
                std::swap(memory.pageBytes, g_kept.kept.pageBytes);
                std::swap(memory.pageCapacity, g_kept.kept.pageCapacity);
            }
            if (memory.jfifCapacity > g_kept.kept.jfifCapacity) {
                std::swap(memory.jfif, g_kept.kept.jfif);
                std::swap(memory.jfifCapacity, g_kept.kept.jfifCapacity);
            }
        }
    }
    FreeDecodeMemory(memory);
}

class Decoder : public JpegPageLoop {
public:
    explicit Decoder(JpegDecodeSetup &setup)
        : JpegPageLoop({.thread = "JpegDecodeThread",
                        .dumpKind = "JpegDecodeSrc",
                        .dumpExtension = "jpg",
                        // The work buffer also holds a strip decoded in place.
                        .workSize = std::max(setup.decodeBufferSize, setup.workBufferSize),
                        .front = {setup.frontIn, setup.frontOut},
                        .rear = {setup.rearIn, setup.rearOut},
                        .duplexJob = setup.duplexJob,
                        .alternateSides = setup.duplexJob,
                        .serial = setup.serial,
                        .cancelled = setup.cancelled}),
          m_s(setup)
    {
        DecodeMemory kept = TakeDecodeMemory();
        m_pageBytes.Adopt(CBytes(std::exchange(kept.pageBytes, nullptr)), kept.pageCapacity);
        if (m_s.bitsPerPixel != 1 && kept.jfif != nullptr) {
            m_jfif.pJFIFMem = m_jfif.pJFIF = std::exchange(kept.jfif, nullptr);
            m_jfif.nJFIFMemSize = kept.jfifCapacity;
        }
        KeepDecodeMemory(kept); // what this job cannot use
        ResetPage();
    }

    ~Decoder() override
    {
        ClearJfifKeepingBuffer();
        DecodeMemory kept;
        kept.pageBytes = m_pageBytes.Release(&kept.pageCapacity).release();
        if (m_jfif.pJFIFMem != nullptr) {
            kept.jfif = std::exchange(m_jfif.pJFIFMem, nullptr);
            kept.jfifCapacity = std::exchange(m_jfif.nJFIFMemSize, 0);
            m_jfif.pJFIF = nullptr;
        }
        KeepDecodeMemory(kept);
        ZVJFIFFree(&m_jfif);
    }
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    int32_t Run()
    {
        if (m_s.frontIn == nullptr || m_s.frontOut == nullptr || m_s.lumivex == nullptr || m_s.decodeBufferSize == 0 ||
            (m_s.duplexJob && (m_s.rearIn == nullptr || m_s.rearOut == nullptr)))
            return -UVAR_PARAMETER_CHECK_ERROR;
        return RunPages();
    }

private:
    void ResetPage()
    {
        ClearJfifKeepingBuffer();
        m_pageBytes.clear();
        m_jfif.nWidth = static_cast<int32_t>(m_s.pixelNum);
        m_jfif.nHeight = static_cast<int32_t>(m_s.lineNum);
        // Complete strips name their own depth; bare data get it with the
        // image information.
        m_jfif.nBitPerPixel = static_cast<int32_t>(m_s.bitsPerPixel);
        m_jfif.nDRI = m_s.needHeader ? 0 : -1;
        m_ni = NIDATA{};
    }

    // The writer's record is cleared for the next page, but the buffer it
    // grew stays with it: a page of the same size is then written into
    // memory already mapped instead of a fresh allocation that faults in
    // page by page. JBIG pages start behind a header the writer places
    // only in a buffer of its own making, so theirs is not kept.
    void ClearJfifKeepingBuffer()
    {
        uint8_t *const kept = m_s.bitsPerPixel != 1 ? m_jfif.pJFIFMem : nullptr;
        const int32_t capacity = m_jfif.nJFIFMemSize;
        if (kept != nullptr)
            m_jfif.pJFIFMem = nullptr;
        ZVJFIFFree(&m_jfif);
        if (kept != nullptr) {
            m_jfif.pJFIFMem = m_jfif.pJFIF = kept;
            m_jfif.nJFIFMemSize = capacity;
        }
    }

    // Other packets go on unchanged; one carrying a status fails the page.
    bool Forward(Side &side, const PipePacketHeader &header) override
    {
        if (header.lStatusLong != 0) {
            DbgPrintf(kLogLevel, "JpegDecodeThread: lStatusLong=%d", header.lStatusLong);
            m_error = true;
        }
        return JpegPageLoop::Forward(side, header);
    }

    bool PageData(Side &side, PipePacketHeader &header) override
    {
        const uint32_t effective = std::min(header.dwEffectiveSize, header.dwSize);
        int result = kJFIFOk;
        int32_t status = -UVAR_SYSTEM_ERROR;
        if (header.dwSize > m_work.size()) {
            // Larger than the job's transfer blocks: a framing fault.
            if (!SkipPipePacketPayload(*side.in, header))
                return false;
            result = kJFIFWrongArg;
        } else if (m_s.needHeader) {
            if (ReadPipePacketPayload(*side.in, header, m_work.data(), m_work.size()) != PayloadRead::Ok)
                return false;
            result = ZVJFIFWrite(&m_jfif, m_work.data(), effective, 0);
            status = AnalyzeZVJFIFWriterErr(result);
        } else if (static_cast<int64_t>(m_pageBytes.size()) + effective > kJFIFMaxPageBytes) {
            if (!SkipPipePacketPayload(*side.in, header))
                return false;
            result = kJFIFMemoryException;
            status = AnalyzeZVJFIFWriterErr(result);
        } else {
            // Complete streams are cut anywhere by the transfer blocks: the
            // page is gathered, straight from the pipe, and written stream
            // by stream at its close.
            uint8_t *const tail = m_pageBytes.Extend(header.dwSize);
            if (tail == nullptr) {
                if (!SkipPipePacketPayload(*side.in, header))
                    return false;
                result = kJFIFMemoryException;
                status = AnalyzeZVJFIFWriterErr(result);
            } else {
                if (ReadPipePacketPayload(*side.in, header, tail, header.dwSize) != PayloadRead::Ok)
                    return false;
                m_pageBytes.Shrink(header.dwSize - effective);
            }
        }
        if (result == kJFIFOk)
            return true;
        DbgPrintf(kLogLevel, "JpegDecodeThread: ZVJFIF error=%d", result);
        m_error = true;
        header.dwSize = header.dwEffectiveSize = 0;
        header.lStatusLong = status;
        return WritePipePacket(*side.out, header, nullptr);
    }

    bool ImageInfo(Side &side, PipePacketHeader &header) override
    {
        if (header.dwSize != kImageInfoPayloadSize) {
            // Not the record this thread reads: pass it on as it is.
            return Forward(side, header);
        }
        if (side.in->Read(kImageInfoPayloadSize, m_info) == 0)
            return false;
        m_infoHeader = header;
        m_haveInfo = true;
        if (header.lStatusLong != 0)
            m_error = true;
        const uint32_t bytesPerLine = GetInfoField(m_info, kInfoBytesPerLine);
        const uint32_t strip = bytesPerLine == 0 ? 0 : m_s.decodeBufferSize / bytesPerLine;
        m_stripHeight = static_cast<uint16_t>(std::min<uint32_t>(strip - strip % kStripUnit, 0xFFF0));
        m_pageLines = static_cast<uint16_t>(GetInfoField(m_info, kInfoHeight));
        if (m_s.needHeader && !m_error) {
            m_jfif.nHeight = static_cast<int32_t>(GetInfoField(m_info, kInfoHeight));
            m_jfif.nBitPerPixel = static_cast<int32_t>(m_s.bitsPerPixel);
            m_jfif.nResolutionX = static_cast<int32_t>(m_s.xRes);
            m_jfif.nResolutionY = static_cast<int32_t>(m_s.yRes);
            m_jfif.nWidth = static_cast<int32_t>(GetInfoField(m_info, kInfoWidth));
            m_jfif.nSampling = ZVJFIFSamplingOf(m_s.scanMode);
            m_jfif.pLumaTable = m_info + kInfoLumaTable;
            m_jfif.pChromaTable = m_info + kInfoChromaTable;
            m_headerApplied = true;
        }
        return true;
    }

    // The end marker goes on after the page's lines.
    bool EndMarker(Side &side, const PipePacketHeader &header) override
    {
        const bool ok = SkipPipePacketPayload(*side.in, header);
        m_end = header;
        m_haveEnd = true;
        if (header.lStatusLong != 0)
            m_error = true;
        return ok;
    }

    bool PageClose(Side &side, PipePacketHeader &close) override
    {
        return SkipPipePacketPayload(*side.in, close) && ClosePage(side, close);
    }

    bool WriteControl(Side &side, const PipePacketHeader &close)
    {
        if (!m_error && m_haveInfo && !WritePipePacket(*side.out, m_infoHeader, m_info))
            return false;
        if (m_haveEnd && !WritePipePacket(*side.out, m_end, nullptr))
            return false;
        return WritePipePacket(*side.out, close, nullptr);
    }

    bool ClosePage(Side &side, PipePacketHeader &close)
    {
        if (close.lStatusLong != 0)
            m_error = true;
        const bool multifeedKept = ((m_s.extParam0 >> 4) & 3) == 1 && m_s.needHeader == m_headerApplied &&
                                   close.lStatusLong == kMultifeedStatus && m_haveEnd;
        bool ok = true;
        if (multifeedKept) {
            DbgPrintf(kLogLevel, "JpegDecodeThread: ignore multi-feed error");
            m_error = false;
        }
        if (m_error) {
            ok = WriteControl(side, close);
        } else {
            ok = DecodePage(side, close);
        }
        ResetPage();
        m_haveInfo = m_haveEnd = false;
        m_pageLines = m_padding = 0;
        return ok;
    }

    BGPADDINGTYPE Background() const
    {
        if (m_s.duplexJob)
            return m_page % 2 == 1 ? BGPADDING_FRONT_ADF : BGPADDING_REAR_ADF;
        switch (m_s.scanMethod) {
        case 0: return BGPADDING_FLATBED;
        case 5: return BGPADDING_REAR_ADF;
        default: return BGPADDING_FRONT_ADF;
        }
    }

    bool DecodePage(Side &side, PipePacketHeader &close)
    {
        const bool ctrlPad = (m_s.ctrlMode & 2) != 0;
        if (m_s.padShortPages && ctrlPad && m_s.lineNum < m_pageLines) {
            m_pageLines = static_cast<uint16_t>(m_s.lineNum);
            PutInfoField(m_info, kInfoHeight, m_s.lineNum);
        }
        if (m_pageLines != 0 && GetInfoField(m_info, kInfoWidth) != 0) {
            DbgPrintf(kLogLevel, "JpegDecodeThread: Need Add JpegHeader");
            int result = kJFIFOk;
            if (!m_s.needHeader)
                result = ZVJFIFWriteStreams(&m_jfif, m_pageBytes.data(), static_cast<int64_t>(m_pageBytes.size()));
            if (result == kJFIFOk)
                result = ZVJFIFWrite(&m_jfif, nullptr, 0, 1);
            if (result != kJFIFOk) {
                DbgPrintf(kLogLevel, "JpegDecodeThread: ZVJFIF error=%d", result);
                close.dwSize = 0;
                close.lStatusLong = AnalyzeZVJFIFWriterErr(result);
                m_error = true;
                return EndPage(side, close);
            }
            Dump(m_jfif.pJFIF, static_cast<size_t>(m_jfif.nJFIFSize));
        }
        if (m_s.padShortPages && ctrlPad) {
            m_padding = m_pageLines < m_s.lineNum ? static_cast<uint16_t>(m_s.lineNum - m_pageLines) : 0;
        } else if (!ctrlPad && m_pageLines > m_s.lineNum) {
            m_pageLines = static_cast<uint16_t>(m_s.lineNum);
            PutInfoField(m_info, kInfoHeight, m_s.lineNum);
        }
        DbgPrintf(kLogLevel, "JpegDecodeThread: Need do padding lines = %d", m_padding);
        if (m_pageLines == 0 && m_padding == 0) {
            if (!WritePipePacket(*side.out, DataPacketHeader(0), nullptr))
                return false;
            return EndPage(side, close);
        }
        if (!DecodeStrips(side))
            return false;
        return EndPage(side, close);
    }

    bool DecodeStrips(Side &side)
    {
        const uint32_t bytesPerLine = GetInfoField(m_info, kInfoBytesPerLine);
        // A strip of no line (bytes per line beyond the buffer, or none)
        // could never finish the page.
        if (bytesPerLine == 0 || m_stripHeight == 0)
            return FailPage(side, -UVAR_SYSTEM_ERROR);
        DbgPrintf(kLogLevel, "JpegDecodeThread: Start decode page (%d) ------->>> Jpeg Decode Lines = %d", m_page,
                  m_stripHeight);
        m_ni.OutImage.Jpeg.JPEGDecodePosY = 0;
        m_ni.OutImage.Jpeg.JPEGDecodeLines = m_stripHeight;
        const uint32_t toEmit = m_padding != 0 ? m_s.lineNum : m_pageLines;
        uint32_t decodable = m_pageLines;
        uint32_t emitted = 0;
        uint32_t decoded = 0;
        int strip = 1;
        const BGPADDINGTYPE background = Background();
        // Strips are decoded into the work buffer, kept for the job, where
        // the stream's lines (the frame the JFIF writer wrote) are the page's
        // and a strip fits; otherwise the decoder allocates each strip and
        // the checks below refuse the page.
        const uint64_t streamLine =
            uint64_t{static_cast<uint32_t>(m_jfif.nWidth)} * (m_jfif.nBitPerPixel == 24 ? 3 : 1);
        uint8_t *const target = streamLine == bytesPerLine && uint64_t{m_stripHeight} * bytesPerLine <= m_work.size()
                                    ? m_work.data()
                                    : nullptr;
        while (emitted < toEmit) {
            if (decoded < decodable) {
                DbgPrintf(kLogLevel, "JpegDecodeThread: ... decoding %d", strip++);
                // The strip's packet is reserved in the output pipe where it
                // fits in one piece, and the decoder writes its lines there.
                uint8_t *packet =
                    target != nullptr ? side.out->ReserveWrite(kHeaderBytes + m_stripHeight * bytesPerLine) : nullptr;
                uint8_t *const stripTarget = packet != nullptr ? packet + kHeaderBytes : target;
                auto release = [this, stripTarget](void *lines) {
                    if (lines != stripTarget)
                        m_s.lumivex->Lumi_JFreeMemory(lines);
                };
                auto fail = [&](void *lines) {
                    release(lines);
                    if (packet != nullptr)
                        side.out->CommitWrite(0);
                    return FailPage(side, -UVAR_UNKNOW_ERROR);
                };
                void *lines = stripTarget;
                unsigned long size = static_cast<unsigned long>(m_jfif.nJFIFSize);
                long status = 0;
                m_ni.OutImage.Jpeg.JPEGDecodePosY = static_cast<uint16_t>(decoded);
                const long result = m_s.lumivex->Lumi_JpegDecoder(m_jfif.pJFIF, &lines, &m_ni, &size, &status);
                if (result != 0) {
                    DbgPrintf(kLogLevel, "JpegDecodeThread: lSmartRet error=%d , lSmartStatus = %d",
                              static_cast<int>(result), static_cast<int>(status));
                    return fail(lines);
                }
                if (status != 0)
                    DbgPrintf(kLogLevel, "JpegDecodeThread: Warning!! has smart status = %d", static_cast<int>(status));
                // The decoder's lines must be the lines the page announced, and
                // the stream cannot give more lines than it holds.
                decodable = std::min<uint32_t>(decodable, m_ni.InImage.Line);
                if (m_ni.InImage.BytesPerLine != bytesPerLine || lines == nullptr || decodable <= decoded)
                    return fail(lines);
                const uint32_t n = std::min<uint32_t>(decodable - decoded, m_stripHeight);
                decoded += n;
                // Short last strip of a padded page: the padding follows in
                // the same packet.
                uint32_t placed = 0;
                if (decoded == decodable && m_padding != 0 && n < m_stripHeight)
                    placed = std::min<uint32_t>(m_padding, m_stripHeight - n);
                // The lines go on from where the packet is built: the pipe's
                // piece, the work buffer when padding follows them, or the
                // decoder's own buffer.
                uint8_t *out = static_cast<uint8_t *>(lines);
                if (packet != nullptr || placed != 0) {
                    out = packet != nullptr ? stripTarget : m_work.data();
                    if (lines != out)
                        std::memcpy(out, lines, static_cast<size_t>(n) * bytesPerLine);
                }
                if (placed != 0) {
                    PaddingLines(out + static_cast<size_t>(n) * bytesPerLine, placed * bytesPerLine, background,
                                 m_s.inquiry, m_s.scanMode);
                    m_padding = static_cast<uint16_t>(m_padding - placed);
                }
                const PipePacketHeader header = DataPacketHeader((n + placed) * bytesPerLine);
                bool ok;
                if (packet != nullptr) {
                    std::memcpy(packet, &header, kHeaderBytes);
                    ok = side.out->CommitWrite(kHeaderBytes + header.dwSize) != 0;
                } else {
                    ok = WritePipePacket(*side.out, header, out);
                }
                release(lines);
                emitted += n + placed;
                if (!ok)
                    return false;
            } else {
                const uint32_t n = std::min<uint32_t>({m_padding, m_stripHeight, toEmit - emitted});
                if (n == 0)
                    break;
                PaddingLines(m_work.data(), n * bytesPerLine, background, m_s.inquiry, m_s.scanMode);
                m_padding = static_cast<uint16_t>(m_padding - n);
                if (!WritePipePacket(*side.out, DataPacketHeader(n * bytesPerLine), m_work.data()))
                    return false;
                emitted += n;
            }
        }
        DbgPrintf(kLogLevel, "JpegDecodeThread: End decode <<<-------");
        return true;
    }

    bool EndPage(Side &side, const PipePacketHeader &close)
    {
        unsigned long size = 0;
        long status = 0;
        m_s.lumivex->Lumi_JpegDecoder(nullptr, nullptr, &m_ni, &size, &status);
        return WriteControl(side, close);
    }

    JpegDecodeSetup &m_s;
    JFIF m_jfif{};
    PageBytes m_pageBytes; // the page's complete streams as they came
    PipePacketHeader m_infoHeader{}, m_end{};
    uint8_t m_info[kImageInfoPayloadSize] = {};
    bool m_haveInfo = false, m_haveEnd = false;
    bool m_headerApplied = false;
    uint16_t m_pageLines = 0, m_stripHeight = 0, m_padding = 0;
};

} // namespace

int32_t RunJpegDecode(JpegDecodeSetup &setup)
{
    Decoder decoder(setup);
    return decoder.Run();
}

void *JpegDecodeThread(void *argument)
{
    const auto &setup = *static_cast<JpegDecodeSetup *>(argument);
    PipeWriterEnd closeOutputs(setup.frontOut, setup.rearOut);
    return RunJobThread("JpegDecodeThread", RunJpegDecode, argument);
}

void PaddingLines(uint8_t *buffer, uint32_t bytes, BGPADDINGTYPE type, const ZV_InquiryData_UNION &inquiry,
                  uint32_t scanMode)
{
    if (buffer == nullptr)
        return;
    const size_t first = type == BGPADDING_REAR_ADF  ? Inq::BackgroundRearADF
                         : type == BGPADDING_FLATBED ? Inq::BackgroundFlatbed
                                                     : Inq::BackgroundFrontADF;
    const uint8_t r = inquiry.Bytes[first], g = inquiry.Bytes[first + 1], b = inquiry.Bytes[first + 2];
    switch (scanMode & 0xFFFFFF) {
    case 2: std::memset(buffer, (r + g + b) / 3, bytes); break;
    case 4:
        for (uint32_t k = 0; k + 3 <= bytes; k += 3) {
            buffer[k] = r;
            buffer[k + 1] = g;
            buffer[k + 2] = b;
        }
        break;
    default: break;
    }
}

} // namespace zvlld
