// JpegEncodeThread.cpp - the JPEG encode thread (see JpegEncodeThread.h).
#include "job/JpegEncodeThread.h"

#include "job/CExtPipe.h"
#include "job/CLumivex.h"
#include "job/JobThreadEntry.h"
#include "job/JpegPageLoop.h"
#include "job/PipePacket.h"
#include "support/Dbg.h"
#include "zvlld/zvstatus.h"

#include "lumivex/nidata.h"

#include <algorithm>
#include <cstring>

namespace zvlld {

namespace {

// Compresses pages of raw lines to JPEG through the hooks that the packet loop of JpegPageLoop
// calls. Data packets reach PageData, which adds their whole lines to the page's encoder;
// ImageInfo then takes the finished stream and writes it out ahead of the information packet, and
// PageClose releases the page. All these steps work on one request record, m_ni, and have to come
// in that order. Once m_error is set no more lines are encoded, while control packets still go
// through.
constexpr uint32_t kLogLevel = 3;
constexpr long kMoreStrips = -1036;
constexpr uint16_t kCompactMode = 0x2000;
constexpr uint32_t kGrayJpegMode = 0x6000002;

using Side = PipeSide;

// Keeps references into the JpegEncodeSetup, both here and in the base class, so the setup has to
// outlive the encoder.
class Encoder : public JpegPageLoop {
public:
    explicit Encoder(JpegEncodeSetup &setup)
        : JpegPageLoop({.thread = "JpegEncodeThread",
                        .dumpKind = "JpegEncodeSrc",
                        .dumpExtension = "raw",
                        .workSize = setup.workBufferSize,
                        .front = {setup.frontIn, setup.frontOut},
                        .rear = {setup.rearIn, setup.rearOut},
                        .duplexJob = setup.duplexJob,
                        .alternateSides = setup.duplexJob && setup.alternateSides,
                        .serial = setup.serial,
                        .cancelled = setup.cancelled}),
          m_s(setup)
    {
        LVINIMAGE &in = m_ni.InImage;
        in.ScanType = 1;
        in.ScanMode = setup.scanMode == kGrayJpegMode ? 2 : 4;
        in.BitsPerPixel = static_cast<uint8_t>(setup.bitsPerPixel);
        // Depths from 8 to 15 bits count as one sample per pixel and everything else as three: 8
        // gives 1, 24 gives 3.
        in.SamplePerPixel = setup.bitsPerPixel >= 8 && setup.bitsPerPixel <= 15 ? 1 : 3;
        in.Pixel = setup.pixelNum;
        in.XRes = static_cast<uint16_t>(setup.xRes);
        in.YRes = static_cast<uint16_t>(setup.yRes);
        in.BytesPerLine = setup.bytesPerLine;
        LVOUTIMAGE &out = m_ni.OutImage;
        // Scan mode 2 becomes 0x2002 here, and scan mode 4 becomes 0x2004.
        out.OutMode = static_cast<uint16_t>(in.ScanMode | kCompactMode);
        out.Gray.Compression = out.Color.Compression = 2;
        out.Gray.JPEGQuality = out.Color.JPEGQuality = JpegEncodeQuality(setup.scanMode);
        // Taken once every field is filled, since ReleasePage copies this record back over m_ni
        // after a page.
        m_pageSetup = m_ni;
        LogSetup();
    }

    int32_t Run()
    {
        const bool alternate = m_s.duplexJob && m_s.alternateSides;
        // A line length of 0 would divide by zero in PageData, and a transfer size of 0 would keep
        // the write loop in ImageInfo from advancing. The rear pipes are needed only when pages
        // alternate sides.
        if (m_s.frontIn == nullptr || m_s.frontOut == nullptr || m_s.lumivex == nullptr || m_work.empty() ||
            m_s.transferSize == 0 || m_s.bytesPerLine == 0 ||
            (alternate && (m_s.rearIn == nullptr || m_s.rearOut == nullptr)))
            return -UVAR_PARAMETER_CHECK_ERROR;
        return RunPages();
    }

private:
    void LogSetup()
    {
        const LVINIMAGE &in = m_ni.InImage;
        const LVOUTIMAGE &out = m_ni.OutImage;
        DbgPrintf(kLogLevel, "JpegEncodeThread: =====================================");
        DbgPrintf(kLogLevel, "JpegEncodeThread: Ni.InImage.ScanType = %d", in.ScanType);
        DbgPrintf(kLogLevel, "JpegEncodeThread: Ni.InImage.ScanMode = %d", in.ScanMode);
        DbgPrintf(kLogLevel, "JpegEncodeThread: Ni.InImage.BitsPerPixel = %d", in.BitsPerPixel);
        DbgPrintf(kLogLevel, "JpegEncodeThread: Ni.InImage.SamplePerPixel = %d", in.SamplePerPixel);
        DbgPrintf(kLogLevel, "JpegEncodeThread: Ni.InImage.Pixel = %u", static_cast<unsigned>(in.Pixel));
        DbgPrintf(kLogLevel, "JpegEncodeThread: Ni.InImage.XRes = %d", in.XRes);
        DbgPrintf(kLogLevel, "JpegEncodeThread: Ni.InImage.YRes = %d", in.YRes);
        DbgPrintf(kLogLevel, "JpegEncodeThread: Ni.InImage.BytesPerLine = %u", static_cast<unsigned>(in.BytesPerLine));
        DbgPrintf(kLogLevel, "JpegEncodeThread: Ni.OutImage.OutMode = %d", out.OutMode);
        DbgPrintf(kLogLevel, "JpegEncodeThread: Ni.OutImage.Gray.Compression = %d", out.Gray.Compression);
        DbgPrintf(kLogLevel, "JpegEncodeThread: Ni.OutImage.Gray.JPEGQuality = %d", out.Gray.JPEGQuality);
        DbgPrintf(kLogLevel, "JpegEncodeThread: Ni.OutImage.Color.Compression = %d", out.Color.Compression);
        DbgPrintf(kLogLevel, "JpegEncodeThread: Ni.OutImage.Color.JPEGQuality = %d", out.Color.JPEGQuality);
        DbgPrintf(kLogLevel, "JpegEncodeThread: =====================================");
    }

    // The close goes on; the crop entry then lets go of the page.
    bool PageClose(Side &side, PipePacketHeader &close) override
    {
        if (!Forward(side, close))
            return false;
        ReleasePage();
        return true;
    }

    bool PageData(Side &side, PipePacketHeader &header) override
    {
        if (header.dwSize > m_work.size()) {
            DbgPrintf(1, "JpegEncodeThread: data packet of %u bytes, work buffer holds %zu", header.dwSize,
                      m_work.size());
            // The payload is read off first, so that the next read starts at a packet header; only
            // then does the status go out.
            return SkipPipePacketPayload(*side.in, header) && FailPage(side, -UVAR_SYSTEM_ERROR);
        }
        // Rounds down: at 2550 bytes per line a packet of 8000 bytes gives 3 lines, and its last
        // 350 bytes are not encoded. A packet shorter than a line gives 0, which is no error.
        const uint32_t lines = header.dwSize / m_s.bytesPerLine;
        if (side.in->DiskMode()) {
            // A file-backed pipe has no memory to lend: the packet is copied.
            if (side.in->Read(header.dwSize, m_work.data()) == 0)
                return false;
            Dump(m_work.data(), header.dwSize);
            DbgPrintf(kLogLevel, "JpegEncodeThread: encode lines = %u", lines);
            return lines == 0 || Encode(m_work.data(), lines) || FailPage(side, -UVAR_UNKNOW_ERROR);
        }
        DbgPrintf(kLogLevel, "JpegEncodeThread: encode lines = %u", lines);
        bool encoded = true;
        // A false return means that the pipe failed and ends the run. A failed encode comes back
        // in `encoded` instead and fails the page, after the whole packet has been read.
        if (!AddLinesInPlace(*side.in, header.dwSize, lines, &encoded))
            return false;
        return encoded || FailPage(side, -UVAR_UNKNOW_ERROR);
    }

    // The packet's lines straight from the pipe's memory, in the pieces the
    // pipe lends; only a line that a block end splits is put together in
    // the work buffer. Bytes after the last whole line are dropped. After a
    // failed encode the rest of the packet is read and dropped.
    bool AddLinesInPlace(CExtPipe &in, uint32_t size, uint32_t lines, bool *encoded)
    {
        // Take 100-byte lines and a 250-byte packet lent as 130 and 120 bytes. The first piece
        // gives one line in place and leaves 30 bytes in the work buffer; the second adds 70 to
        // complete that line, and its last 50 lie past lineBytes (200) and are dropped. A split
        // line fits the buffer, because a packet with a whole line is at least that long and
        // PageData has checked its size against the buffer.
        const uint32_t line = m_s.bytesPerLine;
        const uint64_t lineBytes = uint64_t{lines} * line;
        uint32_t partial = 0; // bytes of a split line in the work buffer
        for (uint32_t done = 0; done < size;) {
            uint32_t got = 0;
            const uint8_t *piece = in.ReadInPlace(size - done, &got);
            if (piece == nullptr)
                return false;
            Dump(piece, got);
            const uint32_t usable =
                done >= lineBytes ? 0 : static_cast<uint32_t>(std::min<uint64_t>(got, lineBytes - done));
            uint32_t at = 0;
            if (*encoded && partial > 0 && usable > 0) {
                at = std::min(line - partial, usable);
                std::memcpy(m_work.data() + partial, piece, at);
                partial += at;
                if (partial == line) {
                    partial = 0;
                    *encoded = Encode(m_work.data(), 1);
                }
            }
            const uint32_t whole = (usable - at) / line;
            if (*encoded && whole > 0)
                *encoded = Encode(piece + at, whole);
            at += whole * line;
            if (*encoded && at < usable) {
                partial = usable - at;
                std::memcpy(m_work.data(), piece + at, partial);
            }
            // The piece is given back only after its lines are encoded and its tail is copied, as
            // it points into the pipe's memory.
            if (in.CommitRead(got) == 0)
                return false;
            done += got;
        }
        return true;
    }

    // Adds `lines` lines to the page's encoder.
    bool Encode(const uint8_t *rows, uint32_t lines)
    {
        m_ni.InImage.Line = lines;
        long status = 0;
        // The arguments choose the step: rows without a stream pointer add lines, a stream pointer
        // without rows takes the finished JPEG (ImageInfo), and neither releases the page
        // (ReleasePage). Only the result decides here; the status is just logged on failure.
        const long result =
            m_s.lumivex->Lumi_JpegCrop(const_cast<uint8_t *>(rows), nullptr, &m_ni, nullptr, &status, 0, nullptr);
        if (result == 0)
            return true;
        DbgPrintf(kLogLevel, "JpegEncodeThread: lSmartRet error=%d , lSmartStatus = %d", static_cast<int>(result),
                  static_cast<int>(status));
        return false;
    }

    bool ImageInfo(Side &side, PipePacketHeader &header) override
    {
        if (header.dwSize != kImageInfoPayloadSize)
            return Forward(side, header);
        uint8_t info[kImageInfoPayloadSize];
        if (side.in->Read(kImageInfoPayloadSize, info) == 0)
            return false;
        uint32_t streamSize = 0;
        // A page of height 0 has no stream to take and sends an empty data packet instead. After
        // an error or a cancel no stream is taken either, and the information goes on with size 0.
        if (GetInfoField(info, kInfoHeight) == 0) {
            if (!WritePipePacket(*side.out, DataPacketHeader(0), nullptr))
                return false;
        } else if (!m_error && !m_cancelled) {
            void *stream = nullptr;
            unsigned long size = 0;
            long status = 0, height = 0;
            const long result = m_s.lumivex->Lumi_JpegCrop(nullptr, &stream, &m_ni, &size, &status, 0, &height);
            // A zero result is not enough: a status of kMoreStrips, a null stream or a size beyond
            // 32 bits also fails the page. The error then travels in the information packet's own
            // status, not in a separate data packet as with FailPage.
            if (result != 0 || status == kMoreStrips || stream == nullptr || size > UINT32_MAX) {
                DbgPrintf(kLogLevel, "JpegEncodeThread: lSmartRet error=%d , lSmartStatus = %d",
                          static_cast<int>(result), static_cast<int>(status));
                DbgPrintf(kLogLevel, "JpegEncodeThread: encode result , lDesJpegHeight = %ld", height);
                header.lStatusLong = -UVAR_UNKNOW_ERROR;
                m_error = true;
            } else {
                if (status != 0)
                    DbgPrintf(kLogLevel, "JpegDecodeThread: Warning!! has smart status = %d", static_cast<int>(status));
                DbgPrintf(kLogLevel, "JpegEncodeThread: encode result , lDesJpegHeight = %ld", height);
                PutInfoField(info, kInfoHeight, static_cast<uint32_t>(height));
                streamSize = static_cast<uint32_t>(size);
                const auto *bytes = static_cast<const uint8_t *>(stream);
                bool ok = true;
                // With a transfer size of 65536, a stream of 150000 bytes goes out as 65536, 65536
                // and 18928. A failed write ends the loop instead of returning, so that the stream
                // is still freed below.
                for (uint32_t at = 0; ok && at < streamSize; at += m_s.transferSize) {
                    const uint32_t chunk = std::min(m_s.transferSize, streamSize - at);
                    ok = WritePipePacket(*side.out, DataPacketHeader(chunk), bytes + at);
                }
                m_s.lumivex->Lumi_JFreeMemory(stream);
                if (!ok)
                    return false;
            }
        }
        // Set on every path that gets here, so a failed or cancelled page reports 0 and not the
        // size that came in.
        PutInfoField(info, kInfoSize, streamSize);
        return WritePipePacket(*side.out, header, info);
    }

    // The crop entry writes its results (sizes, the page's id) into the
    // record; each page starts again from the job's setup.
    void ReleasePage()
    {
        long status = 0;
        m_s.lumivex->Lumi_JpegCrop(nullptr, nullptr, &m_ni, nullptr, &status, 0, nullptr);
        m_ni = m_pageSetup;
    }

    JpegEncodeSetup &m_s;
    NIDATA m_pageSetup{};
};

} // namespace

uint8_t JpegEncodeQuality(uint32_t scanMode)
{
    // Gives 58 for 0x3000004, 26 for 0x4000004 and 10 for any other mode.
    const uint8_t level = scanMode == 0x3000004 ? 3 : scanMode == 0x4000004 ? 1 : 0;
    return static_cast<uint8_t>(level * 16 + 10);
}

int32_t RunJpegEncode(JpegEncodeSetup &setup)
{
    Encoder encoder(setup);
    return encoder.Run();
}

void *JpegEncodeThread(void *argument)
{
    const auto &setup = *static_cast<JpegEncodeSetup *>(argument);
    // Declared before the run, so it is destroyed only after RunJobThread has returned and the
    // encoder has written its last packet.
    PipeWriterEnd closeOutputs(setup.frontOut, setup.rearOut);
    return RunJobThread("JpegEncodeThread", RunJpegEncode, argument);
}

} // namespace zvlld
