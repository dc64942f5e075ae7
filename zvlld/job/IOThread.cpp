// IOThread.cpp - the job's device read thread: prepares the device for the
// job, then reads page after page (each read an event: data, end of page,
// of file or of scan, or a fault) and turns every block and every end
// condition into packets in the job's IO pipes.
//
// Reads are R bytes (whole lines, whole de-multiplex units), so no partial
// line is ever split between packets. Every failure inside the thread ends
// as packets (status, end of page, page close with blJobFinished), so the
// readers downstream always see the job end.

#include "device/CScanner.h"
#include "device/InquiryData.h"
#include "io/ImageReadEvent.h"
#include "io/IoObject.h"
#include "job/BackgroundRead.h"
#include "job/Calibration.h"
#include "job/ColorMatrix.h"
#include "job/GammaTables.h"
#include "job/JobState.h"
#include "job/JobThreadEntry.h"
#include "job/ScanJob.h"
#include "manager/CScannerManagerScannerItem.h"
#include "support/ByteOrder.h"
#include "support/Dbg.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

namespace zvlld {
namespace {

constexpr uint32_t kLog = 2;
constexpr std::chrono::milliseconds kPageWaitPoll{100};
// JPEG table record: 4-byte head, luminance and chrominance tables.
constexpr uint8_t kJpegTableRecordSize = 132;
constexpr uint16_t kJpegTableDataType = 0x008B;
constexpr uint16_t kHostJpegTables = 132; // device Compression: the host sends the tables

std::atomic<SideEndHook> g_sideEndHook{nullptr};
std::atomic<DeviceReadHook> g_deviceReadHook{nullptr};

// Thrown inside the thread to leave it with the stage reached.
struct IOThreadStage {
    int32_t stage;
};

bool feederMethod(uint16_t m) { return m == 1 || m == 4 || m == 5; }

class DeviceReader {
public:
    explicit DeviceReader(ScanJobState &job)
        : m_job(job), m_item(*job.item), m_io(*job.item->pIoObject), m_scanner(*job.item->pScanner)
    {}

    int32_t Run();

private:
    // Side selection and per-mode settings.
    void DeriveSettings();
    void PrepareJob();
    void ExchangeJpegTables();
    [[noreturn]] void StepFailed(int32_t status);
    void Calibrate();
    bool WaitForClient();
    void EndAtCancel();
    bool PreparePage();
    bool ReadPage();
    // The read loop's steps: block size, one read, the job's reading of its
    // event, the pipe writes of each kind of block, the stop test.
    enum class BlockStep { Data, PageEnd, ScanEnd, FileEnd, Failed };
    uint32_t NextBlockSize(bool limited);
    bool ReadBlock(uint32_t block, bool limited, bool oddEof);
    BlockStep TakeReadEvent(const ImageReadEvent &event, uint32_t *received);
    BlockStep MultifeedInData(uint32_t *received);
    BlockStep MultifeedAtPageEnd();
    void PageEndBlock(uint32_t block, uint32_t received, bool limited, bool oddEof, bool endScan);
    void FileEndBlock(uint32_t block, uint32_t received, bool limited, bool oddEof);
    bool StopAfterBlock(bool countsAsRead);
    bool EndOfPage();
    void ContinuousPageEnd(bool endScan, uint32_t block, uint32_t received);

    void Write(CExtPipe *pipe, PipePacketHeader h, const uint8_t *payload)
    {
        h.bADFStatus = m_job.feederStatus;
        if (!pipe || !WritePipePacket(*pipe, h, payload))
            throw IOThreadStage{m_stage};
    }
    void WriteControl(CExtPipe *pipe, uint32_t type, int32_t message = 0, bool stopped = false)
    {
        PipePacketHeader h;
        h.type = type;
        h.lMessageStatusLong = message;
        h.blPageStopped = stopped ? 1 : 0;
        // Counted before it is written: a client that reads the end at once
        // takes its count off, where one not yet counted would stay counted
        // and hold a batch's writer at its page limit for good.
        if (pipe && IsEndMarker(type))
            pipe->IncreasePageCount();
        Write(pipe, h, nullptr);
    }
    void WriteStatus(CExtPipe *pipe, int32_t status)
    {
        PipePacketHeader h;
        h.lStatusLong = status;
        Write(pipe, h, nullptr);
    }
    void WriteImageInfo(CExtPipe *pipe);
    // A data packet of `size` bytes from the front block (and the rear
    // block's bytes to the rear pipe in two-buffer mode: under a header of
    // their own when the rear side has packets of its own).
    void WriteData(CExtPipe *pipe, uint32_t size, uint32_t effective, bool last, uint32_t shift = 0)
    {
        PipePacketHeader h;
        h.dwSize = size;
        h.dwEffectiveSize = effective;
        h.blLastImagePacket = last ? 1 : 0;
        h.lMessageStatusLong = m_pendingMessage;
        m_pendingMessage = 0;
        Write(pipe, h, m_front + shift);
        if (m_twoBuffers && m_job.rearPackets)
            Write(m_job.rearIO, h, m_rear + shift);
        else if (m_twoBuffers && size != 0 && !m_job.rearIO->Write(size, m_rear + shift))
            throw IOThreadStage{m_stage};
    }
    void WriteFrontBlock(uint32_t bytes);
    CExtPipe *SidePipe() const { return m_currentRear ? m_job.rearIO : m_job.frontIO; }
    // The rear IO pipe carries packets of its own (a de-multiplexer's
    // input is the front IO pipe alone).
    bool RearStream() const { return m_job.SideStreams() && m_job.rearIO != nullptr; }
    void OneSideEnded(bool rear)
    {
        if (SideEndHook hook = g_sideEndHook.load())
            hook(m_job, m_pageCounter, rear ? 1 : 0);
    }
    void ReachedStep(DeviceReadStep step)
    {
        if (DeviceReadHook hook = g_deviceReadHook.load())
            hook(m_job, step);
    }
    bool CancelSet()
    {
        std::lock_guard<std::mutex> lock(m_item.JobState.CriticalSection);
        return m_item.JobState.bCancel != 0;
    }
    void SetWindowAndTuning();
    void SendTuningRecords();
    void EndedByException(int32_t stage);
    void MediaCheck(bool *failed);

    ScanJobState &m_job;
    CScannerManagerScannerItem &m_item;
    IoObject &m_io;
    CScanner &m_scanner;
    ZV_InquiryData_UNION m_inq{};
    SCANPARAMETER_VER200 m_scan{};
    uint8_t m_tables[128] = {}; // luminance, then chrominance quantisation table

    uint8_t *m_front = nullptr, *m_rear = nullptr;
    bool m_readFront = true, m_readRear = false, m_twoBuffers = false;
    bool m_sizeDoubled = false, m_pagesHalved = false, m_dropAfterEop = false, m_wholeBlockOnClose = false;
    bool m_sequential = false, m_releaseAfterRearOnly = false;
    bool m_compressed = false, m_forwardMultifeed = false;
    uint32_t m_jobPages = 0;
    // Duplex mode 3: the rear part of a shorter last unit lies a whole unit
    // behind its front part, so a page's last read takes whole unit pairs.
    uint64_t m_unitPair = 0;

    int32_t m_stage = 0;
    uint32_t m_pageCounter = 0;
    uint32_t m_eofCount = 0;
    int64_t m_remaining = 0;
    bool m_unbounded = false; // only an end condition ends the page
    uint64_t m_received = 0;
    uint64_t m_frontReceived = 0; // sequential duplex: bytes of the front page
    uint32_t m_shift = 0, m_carry = 0;
    bool m_currentRear = false, m_frontEnded = false, m_rearEnded = false;
    bool m_eop = false, m_eos = false, m_eof = false, m_blank = false;
    bool m_linkAborted = false; // a cancel broke off an exchange
    bool m_multifeedForwarded = false, m_cancelNoted = false, m_ioErrorCancel = false, m_hwCancel = false;
    bool m_mediaCheckErrorPending = false;
    int32_t m_mediaCheckStatus = 0;
    bool m_skewError = false;
    bool m_failed = false;
    bool m_failedUnderCancel = false; // the failed read ended after the cancel was set
    int32_t m_failStatus = 0;
    int32_t m_pendingMessage = 0;
};

void DeviceReader::DeriveSettings()
{
    m_scanner.GetInquiryData(&m_inq);
    m_scan = m_job.device;
    // The read-back rewrites the item's tables from image information
    // packets; this thread works on its own copy.
    std::memcpy(m_tables, m_item.ImageSettings.JpegTables.LuminanceQuant, 64);
    std::memcpy(m_tables + 64, m_item.ImageSettings.JpegTables.ChrominanceQuant, 64);
    const uint32_t h = m_scan.ScanMode >> 24;
    m_compressed = (h >= 3 && h <= 7) || (h >= 11 && h <= 13);
    m_forwardMultifeed = m_scanner.GetFeature(DF_MULTIFEED_ENDS_PAGE) && !m_job.continuous;
    m_front = m_job.ioBuffer.data();
    m_rear = m_job.ioBuffer.data() + m_job.buffers.R;
    if (m_scan.ScanMethod == 4) {
        switch (m_job.duplexMode) {
        case 1: m_sizeDoubled = m_pagesHalved = true; break;
        case 2:
        case 3:
            m_sizeDoubled = m_pagesHalved = m_dropAfterEop = m_wholeBlockOnClose = true;
            if (m_job.duplexMode == 3 && m_job.demux)
                m_unitPair = 2 * uint64_t{m_job.demuxSetup.unit};
            break;
        case 4: m_sequential = true; break;
        case 5: m_sequential = m_releaseAfterRearOnly = true; break;
        case 6:
        case 7: m_pagesHalved = true; break;
        default:
            m_readRear = m_twoBuffers = true;
            m_pagesHalved = true;
            break;
        }
    } else {
        m_dropAfterEop = m_scanner.GetFeature(DF_SIMPLEX_READ_SETUP);
        if (m_scan.ScanMethod == 5 || m_scan.ScanMethod == 12) {
            // The rear side alone arrives in the item's front buffer.
            m_readFront = true;
        }
    }
    m_jobPages = m_scan.JobPages;
    if (m_pagesHalved && m_jobPages != 0)
        m_jobPages = (m_jobPages + 1) / 2;
}

void DeviceReader::SendTuningRecords()
{
    const uint8_t caps = m_inq.Bytes[Inq::ScanLengthTuning];
    if (!(caps & (Inq::TuneHeadTail | Inq::TuneLeftRight)))
        return;
    auto record = [&](uint16_t first, uint16_t second, uint16_t dataType) {
        uint8_t r[10] = {0, 0, 1, 10};
        uint16_t flags = 0;
        const bool firstNeg = (first & 0x8000) != 0, secondNeg = (second & 0x8000) != 0;
        if ((caps & Inq::TuneHeadTail) && firstNeg)
            flags |= 1;
        if ((caps & Inq::TuneLeftRight) && firstNeg != secondNeg)
            flags |= 2;
        writeBE16(r + 4, flags);
        writeBE16(r + 6, (caps & Inq::TuneHeadTail) ? (first & 0x7FFF) : 0);
        writeBE16(r + 8, (caps & Inq::TuneLeftRight) ? (second & 0x7FFF) : 0);
        if (!m_io.Send(r, sizeof r, dataType))
            throw IOThreadStage{m_stage};
    };
    record(m_scan.TuneScanLengthBottom, m_scan.TuneScanLengthRight, 0x95);
    record(m_scan.TuneScanLengthTop, m_scan.TuneScanLengthLeft, 0x96);
}

void DeviceReader::SetWindowAndTuning()
{
    ZV_WindowDataSet_VER2 window{};
    m_scanner.GetWindowDescriptor(&m_item, &window);
    DbgPrintf(kLog, "IOThread:Set Window");
    if (!m_io.SetWindow(reinterpret_cast<uint8_t *>(&window), sizeof window))
        throw IOThreadStage{m_stage};
    if (feederMethod(m_scan.ScanMethod))
        SendTuningRecords();
}

// The JPEG quantisation tables of the job: the host's when the device
// parameters ask for them (Compression 132), else the device's own; the
// image information packets carry them to the readers.
void DeviceReader::ExchangeJpegTables()
{
    uint8_t record[kJpegTableRecordSize] = {0, 0, 1, kJpegTableRecordSize};
    if (m_scan.Compression == kHostJpegTables) {
        std::memcpy(record + 4, m_tables, sizeof m_tables);
        if (!m_io.Send(record, sizeof record, kJpegTableDataType))
            throw IOThreadStage{m_stage};
        return;
    }
    if (!m_io.Read(record, sizeof record, kJpegTableDataType))
        throw IOThreadStage{m_stage};
    std::memcpy(m_tables, record + 4, sizeof m_tables);
}

// A device step failed: the job ends with the step's status (the
// calibration has codes of its own; the others leave theirs in the I/O
// layer).
void DeviceReader::StepFailed(int32_t status)
{
    if (status != 0)
        m_io.SetLastStatus(status);
    throw IOThreadStage{m_stage};
}

void DeviceReader::Calibrate()
{
    if (const int32_t status = RunCalibration(&m_item); status != 0)
        StepFailed(status);
}

void DeviceReader::PrepareJob()
{
    m_stage = 0;
    const bool feeder = feederMethod(m_scan.ScanMethod);
    const uint32_t c = m_scan.ScanMode >> 24;
    // Models that cannot take a background for JPEG transfers get none.
    const bool background =
        feeder && m_scan.byBackgroundLines != 0 && !(m_scanner.GetFeature(DF_JPEG_TRANSFER) && c >= 3 && c <= 6);
    const bool scansBackground = m_scanner.GetFeature(DF_BACKGROUND_BEFORE_CALIBRATION);
    if (background && scansBackground) {
        DbgPrintf(kLog, "IOThread: ScanBackground");
        ScanBackgroundToBuffer(&m_item);
    }
    // Scan-length tuning goes with the job's first window (sent by job start).
    if (feeder)
        SendTuningRecords();
    if (m_job.jpegTransfer)
        ExchangeJpegTables();
    if (!m_scanner.GetFeature(DF_SKIP_CALIBRATION))
        Calibrate();
    if (c == 1 || c == 2 || m_scanner.GetFeature(DF_COLOR_MATRIX_ALWAYS)) {
        if (!DoSendYCCMatrix(&m_item))
            StepFailed(0);
    }
    DbgPrintf(kLog, "IOThread:Send Gamma");
    if (!DoSendGammaTable(&m_item))
        StepFailed(0);
    m_item.Gamma.bChanged = 0;
    // The background only sets the padding colour: a failed read never
    // fails the job (the padding then averages the zeroed background).
    if (background && !scansBackground) {
        DbgPrintf(kLog, "IOThread: ReadBackground");
        GetBackgroundToBuffer(&m_item);
    }
    if (feeder) {
        DbgPrintf(kLog, "IOThread: Counting Padding Values");
        CountingPaddingValues(&m_item);
    }
}

// Page mode: before a later page, wait until the client's next scan call
// releases the thread (predicate: the waiting mark cleared by the release)
// or the job is cancelled or aborted.
bool DeviceReader::WaitForClient()
{
    DbgPrintf(kLog, "IOTHREAD: waiting for StartScan");
    bool released = false;
    {
        std::unique_lock<std::mutex> lock(m_item.PageHandOver.Mutex);
        // The scan call that releases the page waits on the same condition
        // for the marks: each change of them wakes it.
        m_item.PageHandOver.bWaiting = 1;
        m_item.PageHandOver.Condition.notify_all();
        while (m_item.PageHandOver.bWaiting && !CancelSet() && !m_job.frontIO->Aborted())
            m_item.PageHandOver.Condition.wait_for(lock, kPageWaitPoll);
        released = !m_item.PageHandOver.bWaiting;
        m_item.PageHandOver.bWaiting = 0;
        if (released)
            m_item.PageHandOver.bAcknowledged = 1;
        m_item.PageHandOver.Condition.notify_all();
    }
    if (released && !CancelSet())
        return true;
    EndAtCancel();
    return false;
}

// The job was cancelled between pages: the readers get a page close that
// ends the job, and no further sheet is taken in.
void DeviceReader::EndAtCancel()
{
    DbgPrintf(kLog, "IOTHREAD: Do End Job , Reason=(User/IoError) Cancel");
    PipePacketHeader close;
    close.type = PIPE_PACKET_PAGE_CLOSE;
    close.blJobFinished = 1;
    m_job.feederStatus = 0;
    Write(m_job.frontIO, close, nullptr);
    if (RearStream())
        Write(m_job.rearIO, close, nullptr);
}

void DeviceReader::MediaCheck(bool *failed)
{
    uint8_t reply[5] = {};
    const bool ok = m_io.MediaCheck(reply, sizeof reply, 0);
    m_job.feederStatus = reply[4];
    *failed = !ok;
}

bool DeviceReader::PreparePage()
{
    m_stage = 1;
    if (m_mediaCheckErrorPending) {
        m_mediaCheckErrorPending = false;
        DbgPrintf(kLog, "IOThread: Get error in Media Check");
        if (m_mediaCheckStatus == -UVAR_MULTI_FEED && m_job.multifeedContinue) {
            m_pendingMessage = -UVAR_MULTI_FEED;
        } else if (m_mediaCheckStatus == -UVAR_SKEW_ERROR && m_job.skewContinue) {
            m_pendingMessage = -UVAR_SKEW_ERROR;
        } else {
            if (m_mediaCheckStatus == -UVAR_READ_ABORT)
                m_cancelNoted = true;
            m_io.SetLastStatus(m_mediaCheckStatus);
            throw IOThreadStage{m_stage};
        }
    }
    ++m_pageCounter;
    DbgPrintf(kLog, "IOThread: Wait Pipe");
    if (m_job.frontIO->IsHighUsage()) {
        m_job.frontIO->WaitToLowUsage();
        // A batch waits here for its client to take a page: a client that
        // ended the job meanwhile gets no further sheet taken in.
        if (CancelSet()) {
            EndAtCancel();
            return false;
        }
    }
    const bool sequentialRear = m_sequential && (m_pageCounter % 2) == 0;
    if (!sequentialRear) {
        if (m_pageCounter > 1) {
            if (!(m_inq.Bytes[Inq::Capability88] & Inq::Cap88KeepsWindow))
                SetWindowAndTuning();
            if (!(m_inq.Bytes[Inq::Capability88] & Inq::Cap88KeepsGamma)) {
                DbgPrintf(kLog, "IOThread:Send Gamma");
                if (!DoSendGammaTable(&m_item))
                    StepFailed(0);
            }
            if (m_scanner.GetFeature(DF_CALIBRATE_BETWEEN_PAGES) && !m_scanner.GetFeature(DF_SKIP_CALIBRATION) &&
                !(m_inq.Bytes[Inq::Capability88] & Inq::Cap88KeepsWindow))
                Calibrate();
        }
        if (m_item.SendImage.bReadBackMode) {
            DbgPrintf(kLog, "IOThread: Reserve Unit(3)");
            if (!m_io.ReserveUnit(3))
                throw IOThreadStage{m_stage};
        } else {
            DbgPrintf(kLog, "IOThread: Reserve Unit(0)");
            if (!m_io.ReserveUnit(0))
                throw IOThreadStage{m_stage};
        }
    }
    // Sides that the device ends each with its own end condition are read
    // until those ends, whatever their size.
    m_unbounded = m_compressed || m_scanner.HWProcessMayDeform || m_job.continuous || m_job.unknownLength ||
                  m_job.eofDuplex || m_job.zo310Duplex;
    const uint64_t side = m_job.buffers.W;
    m_remaining = static_cast<int64_t>(m_sizeDoubled ? 2 * side : side);
    if (sequentialRear)
        m_remaining = static_cast<int64_t>(m_frontReceived);
    m_received = 0;
    // Carry-over of a device that starts the next page in the block that
    // ended the previous one.
    if (m_job.rearEopStyle && m_carry != 0) {
        DbgPrintf(kLog, "IOThread: R2 EOP Mark=> put last result in first block , from shift %d size %d", m_shift,
                  m_carry);
        m_received += m_carry;
        m_remaining -= m_carry;
        WriteData(m_job.frontIO, m_carry, m_carry, false, m_shift);
    }
    m_shift = m_carry = 0;
    m_eop = m_eos = m_eof = m_blank = false;
    m_multifeedForwarded = false;
    // A sheet starts with its front side, also after one that a cancel or
    // a failure left half read.
    m_currentRear = m_frontEnded = m_rearEnded = false;
    if (m_job.eofDuplex)
        m_eofCount = 0;
    m_stage = 2;
    return true;
}

// One page's read loop. Returns after the loop stopped; m_failed tells a
// failed page.
bool DeviceReader::ReadPage()
{
    m_failed = false;
    for (;;) {
        const bool oddEof = m_job.eofDuplex && (m_eofCount % 2) == 1;
        const bool limited = !m_unbounded && !oddEof && !(m_job.zo310Duplex && m_currentRear);
        const uint32_t block = NextBlockSize(limited);
        bool countsAsRead = false;
        if (block == 0)
            m_remaining = 0;
        else
            countsAsRead = ReadBlock(block, limited, oddEof);
        if (StopAfterBlock(countsAsRead))
            break;
    }
    return !m_failed;
}

// The size of the next read: R bytes, or what is left of a page of known
// length (in whole unit pairs where the rear lags a unit behind).
uint32_t DeviceReader::NextBlockSize(bool limited)
{
    uint32_t block = static_cast<uint32_t>(m_job.buffers.R);
    if (limited) {
        uint64_t want = static_cast<uint64_t>(std::max<int64_t>(m_remaining, 0));
        if (m_unitPair != 0 && want % m_unitPair != 0)
            want += m_unitPair - want % m_unitPair;
        block = static_cast<uint32_t>(std::min<uint64_t>(block, want));
        m_remaining -= block;
    }
    return block;
}

// Reads one block and writes what it brought to the pipes.
// Return: whether the block counts as read (a failed read does not).
bool DeviceReader::ReadBlock(uint32_t block, bool limited, bool oddEof)
{
    DbgPrintf(kLog, "IOThread: Read image %d Bytes remain %lld bytes", static_cast<int>(block),
              static_cast<long long>(m_remaining));
    uint8_t *rear = m_twoBuffers ? m_rear : nullptr;
    const ImageReadEvent event = m_io.ReadImageEvent(m_front, rear, block, 0);
    uint32_t received = event.bytes;
    switch (TakeReadEvent(event, &received)) {
    case BlockStep::Failed:
        // Only a read that failed once the cancel was set can have been
        // broken off by it: one that failed before is the page's own fault,
        // which the client learns from the status below and may answer with
        // a cancel of its own.
        m_failedUnderCancel = CancelSet();
        if (m_twoBuffers && event.frontBytes != 0)
            WriteFrontBlock(event.frontBytes);
        WriteStatus(m_job.zo310Duplex ? SidePipe() : m_job.frontIO, m_failStatus);
        ReachedStep(DeviceReadStep::FailureSent);
        return false;
    case BlockStep::PageEnd:
        // A multifeed of the rear read that ends the page (handed on to the
        // release) leaves the front block that came before it: the front
        // side's, as when the multifeed fails the page.
        if (m_twoBuffers && event.frontBytes != 0)
            WriteFrontBlock(event.frontBytes);
        PageEndBlock(block, received, limited, oddEof, false);
        return true;
    case BlockStep::ScanEnd: PageEndBlock(block, received, limited, oddEof, true); return true;
    case BlockStep::FileEnd: FileEndBlock(block, received, limited, oddEof); return true;
    case BlockStep::Data: break;
    }
    CExtPipe *p = m_job.frontIO;
    if (m_job.zo310Duplex)
        p = SidePipe();
    else if (oddEof)
        p = m_job.rearIO;
    WriteData(p, block, block, limited && m_remaining <= 0);
    if (m_job.zo310Duplex && !m_frontEnded && !m_rearEnded)
        m_currentRear = !m_currentRear;
    if (!oddEof)
        m_received += block;
    // Data after an end of file in a one-sided page: the page goes on, and
    // its close needs an end marker of its own.
    if (!m_job.eofDuplex)
        m_eof = false;
    DbgPrintf(kLog, "IOThread: get image OK");
    return true;
}

// The front block of a two-sided read whose rear read failed: it arrived
// and is the front side's, the rear side has nothing of the read. Beside
// it the rear pipe takes filler, marked as such, as the front's packets
// set that pipe's framing; a rear side with packets of its own gets none.
void DeviceReader::WriteFrontBlock(uint32_t bytes)
{
    const uint32_t bpl = static_cast<uint32_t>(m_job.buffers.bpl);
    if (m_scan.ScanMode <= 5 && !m_scanner.HWProcessMayDeform && bpl != 0)
        bytes -= bytes % bpl;
    if (bytes == 0)
        return;
    PipePacketHeader h;
    h.dwSize = h.dwEffectiveSize = bytes;
    h.lMessageStatusLong = m_pendingMessage;
    m_pendingMessage = 0;
    const bool filler = !m_job.rearPackets;
    h.blRearFiller = filler ? 1 : 0;
    Write(m_job.frontIO, h, m_front);
    if (filler) {
        std::memset(m_rear, 0, bytes);
        if (!m_job.rearIO->Write(bytes, m_rear))
            throw IOThreadStage{m_stage};
    }
    m_received += bytes;
}

// What the job makes of a read's event: the end conditions as they came,
// and the multifeed, skew and other faults as the job's settings say (go
// on with a message, end the page, or fail it).
DeviceReader::BlockStep DeviceReader::TakeReadEvent(const ImageReadEvent &event, uint32_t *received)
{
    const bool fault = event.kind == ImageReadKind::Fault;
    if (event.kind == ImageReadKind::Data && !event.multifeed)
        return BlockStep::Data;
    BlockStep step = BlockStep::Failed;
    if (event.kind == ImageReadKind::EndOfPage && (event.blank || !event.multifeed)) {
        // A blank side marks the rest of its sheet's end markers.
        if (event.blank)
            m_blank = true;
        step = BlockStep::PageEnd;
    } else if (event.kind == ImageReadKind::EndOfScan) {
        step = BlockStep::ScanEnd;
    } else if (event.kind == ImageReadKind::EndOfFile) {
        if (m_scan.ScanMethod != 4)
            m_job.eofFlow = true;
        step = BlockStep::FileEnd;
    } else if (event.kind == ImageReadKind::Data || (fault && event.status == -UVAR_MULTI_FEED)) {
        step = MultifeedInData(received);
    } else if (event.kind == ImageReadKind::EndOfPage || (fault && event.status == -UVAR_EOP_MULTI_FEED)) {
        step = MultifeedAtPageEnd();
    } else if (fault && event.status == -UVAR_SKEW_ERROR && m_job.skewContinue) {
        m_pendingMessage = -UVAR_SKEW_ERROR;
        step = BlockStep::Data;
    }
    // The read leaves the event's code as the I/O object's last status (as
    // ReadImage answers); an event the page takes leaves no fault behind.
    if (step != BlockStep::Failed) {
        m_io.SetLastStatus(0);
        return step;
    }
    m_failed = true;
    // Besides the faults, only a multifeed fails a page.
    m_failStatus = m_multifeedForwarded || !fault ? -UVAR_MULTI_FEED : event.status;
    return step;
}

// A multifeed within the page's data.
DeviceReader::BlockStep DeviceReader::MultifeedInData(uint32_t *received)
{
    if (m_job.multifeedContinue) {
        if (m_forwardMultifeed)
            m_multifeedForwarded = true;
        else
            m_pendingMessage = -UVAR_MULTI_FEED;
        return BlockStep::Data;
    }
    if (m_forwardMultifeed) {
        *received = 0;
        m_multifeedForwarded = true;
        return BlockStep::PageEnd;
    }
    return BlockStep::Failed;
}

// A multifeed with the end of the page.
DeviceReader::BlockStep DeviceReader::MultifeedAtPageEnd()
{
    if (m_job.multifeedContinue) {
        if (m_forwardMultifeed)
            m_multifeedForwarded = true;
        else
            m_pendingMessage = -UVAR_MULTI_FEED;
        return BlockStep::PageEnd;
    }
    m_multifeedForwarded = true;
    return m_forwardMultifeed ? BlockStep::PageEnd : BlockStep::Failed;
}

// The block that ended the page (or the scan): its valid bytes in whole
// lines, the image information and the end marker of the side or sheet.
void DeviceReader::PageEndBlock(uint32_t block, uint32_t received, bool limited, bool oddEof, bool endScan)
{
    const uint32_t bpl = static_cast<uint32_t>(m_job.buffers.bpl);
    if (!oddEof)
        m_received += received;
    DbgPrintf(kLog, "IOThread: Get EOP/EOS size=%d", static_cast<int>(received));
    if (m_scan.ScanMode <= 5 && !m_scanner.HWProcessMayDeform && bpl != 0)
        received -= received % bpl;
    if (limited)
        m_remaining += block - received;
    CExtPipe *target = m_job.frontIO;
    if (m_job.zo310Duplex) {
        // The rest of the closing block is filler, not image data.
        target = SidePipe();
        WriteData(target, received, received, m_remaining <= 0, m_shift);
    } else {
        if (m_job.eofDuplex && oddEof)
            target = m_job.rearIO;
        WriteData(target, m_wholeBlockOnClose ? block : received, received, true, m_shift);
    }
    if (m_job.zo310Duplex) {
        WriteImageInfo(target);
        WriteControl(target, PIPE_PACKET_EOP, m_blank ? -UVAR_BLANK_PAGE : 0);
        bool &mine = m_currentRear ? m_rearEnded : m_frontEnded;
        const bool other = m_currentRear ? m_frontEnded : m_rearEnded;
        if (!other) {
            mine = true;
            OneSideEnded(m_currentRear);
            m_currentRear = !m_currentRear;
            m_eop = false;
        } else {
            m_frontEnded = m_rearEnded = false;
            m_currentRear = false;
            m_remaining = 0;
            m_eop = true;
        }
    } else if (m_job.eofDuplex) {
        CExtPipe *p = (m_eofCount % 2) == 0 ? m_job.rearIO : m_job.frontIO;
        WriteImageInfo(p);
        WriteControl(p, PIPE_PACKET_EOP, m_blank ? -UVAR_BLANK_PAGE : 0);
        if ((m_eofCount % 2) == 1) {
            m_eop = false;
        } else {
            m_eofCount = 0;
            m_remaining = 0;
            m_eop = true;
        }
    } else if (m_job.continuous) {
        ContinuousPageEnd(endScan, block, received);
        m_remaining = 0;
        m_eofCount = 0;
    } else {
        WriteImageInfo(m_job.frontIO);
        WriteControl(m_job.frontIO, endScan ? PIPE_PACKET_EOS : PIPE_PACKET_EOP, m_blank ? -UVAR_BLANK_PAGE : 0);
        if (m_twoBuffers && m_job.rearPackets) {
            WriteImageInfo(m_job.rearIO);
            WriteControl(m_job.rearIO, endScan ? PIPE_PACKET_EOS : PIPE_PACKET_EOP, m_blank ? -UVAR_BLANK_PAGE : 0);
        }
        m_remaining = 0;
        m_eofCount = 0;
        m_eop = !endScan;
        m_eos = endScan;
    }
    if (m_job.rearEopStyle) {
        m_shift = received;
        m_carry = block - received;
    }
}

// The block that ended an image with an end of file: in EOF duplex each
// side ends so, and the sheet ends with its second side.
void DeviceReader::FileEndBlock(uint32_t block, uint32_t received, bool limited, bool oddEof)
{
    const uint32_t bpl = static_cast<uint32_t>(m_job.buffers.bpl);
    if (oddEof) {
        DbgPrintf(kLog, "IOThread: Get EOF(R) size=%d", static_cast<int>(received));
    } else {
        DbgPrintf(kLog, "IOThread: Get EOF(F) size=%d", static_cast<int>(received));
        m_received += received;
    }
    if (m_scan.ScanMode <= 4 && !m_scanner.HWProcessMayDeform && bpl != 0)
        received -= received % bpl;
    if (limited)
        m_remaining += block - received;
    CExtPipe *p = oddEof ? m_job.rearIO : m_job.frontIO;
    WriteData(p, m_wholeBlockOnClose ? block : received, received, true);
    WriteImageInfo(p);
    WriteControl(p, PIPE_PACKET_EOF);
    ++m_eofCount;
    m_eof = true;
    if (m_job.eofDuplex && (m_eofCount % 2) == 0) {
        // Both sides of the sheet have ended.
        m_eofCount = 0;
        m_remaining = 0;
        m_eop = true;
    } else if (m_job.eofDuplex) {
        OneSideEnded(false);
    }
}

// After each block: whether the page's read stops (a cancel, the page's
// end, the client's early page end, a failure, a continuous stream out of
// paper).
bool DeviceReader::StopAfterBlock(bool countsAsRead)
{
    std::unique_lock<std::mutex> flags(m_item.JobState.CriticalSection);
    bool stop = false;
    if (m_item.JobState.bCancel) {
        if (m_remaining <= 0 || m_scanner.GetFeature(DF_RELEASE_ON_CONTROL_LINK))
            stop = true;
        if (m_failed && m_failedUnderCancel) {
            // The cancel broke off the exchange (a device holding its
            // answer): the page ends as cancelled, not as failed.
            DbgPrintf(kLog, "IOThread: exchange aborted by the cancel");
            m_failed = false;
            m_linkAborted = true;
            stop = true;
        }
        DbgPrintf(kLog, "IOThread: Remaining size=%lld *User Cancel", static_cast<long long>(m_remaining));
        m_cancelNoted = true;
    }
    const bool continuousNoPaper = m_job.continuous && !(m_job.feederStatus & 1);
    if (!stop && !continuousNoPaper) {
        if (m_remaining <= 0 && (!m_unbounded || m_eop || m_eos || (m_eof && !m_job.eofDuplex))) {
            DbgPrintf(kLog, "IOThread: Remaining size=0");
            stop = true;
        } else if (countsAsRead) {
            uint32_t atEnd = m_job.pageAtEnd;
            if (atEnd != 0 && m_pagesHalved)
                atEnd = (atEnd + 1) / 2;
            // With a stream per side (EOF and ZO310 duplex) the client ends
            // a sheet's front page while the device still sends its rear
            // side: that end must not cut the rear short. The rear page is
            // read only after the sheet's close, so no page end of the
            // client stops such a sheet.
            const bool sideStreams = m_job.eofDuplex || m_job.zo310Duplex;
            if (atEnd != 0 && atEnd == m_pageCounter && !sideStreams) {
                DbgPrintf(kLog, "IOThread: AP end current scanning page (page %d)", static_cast<int>(atEnd));
                stop = true;
            }
            m_job.pageAtEnd = 0;
        } else if (m_failed) {
            if (m_failStatus == -UVAR_READ_ABORT) {
                DbgPrintf(kLog, "IOThread: *user press HW cancel");
                m_hwCancel = true;
            } else {
                DbgPrintf(kLog, "IOThread: *IoErrorCancel");
                m_ioErrorCancel = true;
            }
            m_cancelNoted = true;
            stop = true;
        }
    } else if (continuousNoPaper) {
        DbgPrintf(kLog, "IOThread: Continuous scan no paper");
        stop = true;
    }
    flags.unlock();
    return stop || m_failed;
}

// A page of a continuous job has ended: the feeder is checked before the
// page's end goes out (its feeder status tells the client whether another
// page follows), the bytes behind the end in the same block start the next
// page, and the stream goes on while the feeder has paper, with the device
// set up again where the model asks for it.
void DeviceReader::ContinuousPageEnd(bool endScan, uint32_t block, uint32_t received)
{
    const bool resetup = m_scanner.GetFeature(DF_NO_TRANSFER_CAP) || m_scanner.GetFeature(DF_CONTINUOUS_RESERVE);
    if (resetup) {
        m_stage = 3;
        if (!m_io.ReleaseUnit(0))
            throw IOThreadStage{m_stage};
    }
    if (!endScan) {
        DbgPrintf(kLog, "IOThread: Continuous scan media check ");
        bool failed = false;
        MediaCheck(&failed);
        if (failed) {
            const int32_t st = m_io.GetLastStatus();
            if (st == -UVAR_MULTI_FEED && m_job.multifeedContinue) {
                DbgPrintf(kLog, "IOThread: Continuous scan get multi feed and continue");
                m_pendingMessage = -UVAR_MULTI_FEED;
            } else if (st == -UVAR_SKEW_ERROR && m_job.skewContinue) {
                DbgPrintf(kLog, "IOThread: Continuous scan get skew error and continue");
                m_pendingMessage = -UVAR_SKEW_ERROR;
            } else {
                throw IOThreadStage{m_stage};
            }
            m_io.SetLastStatus(0);
        }
    }
    WriteImageInfo(m_job.frontIO);
    WriteControl(m_job.frontIO, endScan ? PIPE_PACKET_EOS : PIPE_PACKET_EOP, m_blank ? -UVAR_BLANK_PAGE : 0);
    const uint32_t used = m_shift + received;
    if (!m_dropAfterEop && block > used)
        WriteData(m_job.frontIO, block - used, block - used, false, used);
    m_received = 0;
    if (m_job.feederStatus & 1) {
        DbgPrintf(kLog, "IOThread: Continuous scan in EOP/EOS Wait Pipe");
        if (m_job.frontIO->IsHighUsage())
            m_job.frontIO->WaitToLowUsage();
        ++m_pageCounter;
        if (resetup) {
            // The window alone: the scan-length tuning and the gamma tables
            // stay with the device across the pages of the stream.
            m_stage = 1;
            if (m_scanner.GetFeature(DF_RESEND_WINDOW)) {
                DbgPrintf(kLog, "IOThread: continuous scan simulate Set Window");
                ZV_WindowDataSet_VER2 window{};
                m_scanner.GetWindowDescriptor(&m_item, &window);
                if (!m_io.SetWindow(reinterpret_cast<uint8_t *>(&window), sizeof window))
                    throw IOThreadStage{m_stage};
                if (m_scanner.GetFeature(DF_CALIBRATE_BETWEEN_PAGES))
                    Calibrate();
                if ((m_scan.ScanMode == 6 || m_scanner.GetFeature(DF_COLOR_MATRIX_ALWAYS)) && !DoSendYCCMatrix(&m_item))
                    StepFailed(0);
            }
            DbgPrintf(kLog, "IOThread: Reserve Unit");
            if (!m_io.ReserveUnit(0))
                throw IOThreadStage{m_stage};
        }
        m_stage = 2;
    }
    m_eop = m_eos = m_blank = false;
}

void DeviceReader::WriteImageInfo(CExtPipe *pipe)
{
    uint8_t info[kImageInfoPayloadSize] = {};
    PutInfoField(info, kInfoWidth, m_io.dwImageWidth);
    PutInfoField(info, kInfoHeight, m_io.dwImageHeight);
    PutInfoField(info, kInfoSize, m_io.dwImageSize);
    std::memcpy(info + kInfoJpegRestart, &m_io.wImageJPEGDRI, 2);
    PutInfoField(info, kInfoBytesPerLine, m_io.dwBytesPerLine);
    PutInfoField(info, kInfoScanMode, m_io.dwImageScanMode);
    std::memcpy(info + kInfoLumaTable, m_tables, sizeof m_tables);
    PipePacketHeader h;
    h.type = PIPE_PACKET_IMAGE_INFO;
    h.dwSize = sizeof info;
    Write(pipe, h, info);
}

// Page end after the read loop: decides whether the job goes on, releases
// the unit, checks the feeder and writes the page close.
bool DeviceReader::EndOfPage()
{
    m_stage = 3;
    bool ends = false, wantMedia = false;
    const char *reason = "";
    if (m_eos) {
        wantMedia = true;
    } else if (!feederMethod(m_scan.ScanMethod)) {
        ends = true;
        reason = "Not ADF mode";
    } else if (m_multifeedForwarded && !m_job.multifeedContinue) {
        ends = true;
        m_failed = true;
        m_failStatus = -UVAR_MULTI_FEED;
    } else if (m_failed) {
        ends = true;
    } else if (m_cancelNoted) {
        ends = true;
        reason = "(User/IoError) Cancel";
    } else if (m_jobPages != 0 && m_pageCounter >= m_jobPages && !(m_sequential && m_pageCounter % 2 == 1)) {
        ends = true;
        reason = "till max scan count";
    } else if (m_job.continuous) {
        ends = true;
        reason = "Continuous scan end job";
    } else {
        wantMedia = true;
    }
    const bool sequentialFront = m_sequential && (m_pageCounter % 2) == 1;
    if (sequentialFront)
        m_frontReceived = m_received;
    bool releaseFailed = false;
    // After a cancel that broke off an exchange the line is down: the
    // device frees its unit when the host leaves, and the next device
    // section connects again.
    if (!(sequentialFront && m_releaseAfterRearOnly && !ends) && !m_linkAborted) {
        uint8_t link = 0;
        if (m_item.SendImage.bReadBackMode)
            link = 3;
        else if (m_scanner.GetFeature(DF_RELEASE_ON_CONTROL_LINK) && (CancelSet() || m_hwCancel))
            link = 1;
        DbgPrintf(kLog, "IOThread: Release unit Control link = %d", link);
        ReachedStep(DeviceReadStep::PageRelease);
        if (!m_io.ReleaseUnit(link)) {
            const int32_t st = m_io.GetLastStatus();
            releaseFailed = true;
            if (!m_failed && CancelSet()) {
                // The cancel broke off the line before the release (a batch's
                // read ahead that the job's stop met): the page ends as
                // cancelled, and the device frees its unit when the host
                // leaves.
                DbgPrintf(kLog, "IOThread: Release unit broken off by the cancel (%d)", st);
                m_cancelNoted = true;
                m_linkAborted = true;
                ends = true;
                reason = "(User/IoError) Cancel";
            } else if (m_failed) {
                // The page had failed already and the client was told why;
                // a release that fails after it (broken off by the cancel
                // the client answered with) must not put another reason in
                // the page close.
                DbgPrintf(kLog, "IOThread: Release unit failed (%d) after the page failed", st);
            } else if (st == -UVAR_MULTI_FEED) {
                DbgPrintf(kLog, "IOThread: Get multi feed in Release unit");
                if (m_job.multifeedContinue) {
                    m_pendingMessage = -UVAR_MULTI_FEED;
                    releaseFailed = false;
                } else {
                    m_multifeedForwarded = true;
                    m_failed = true;
                    m_failStatus = -UVAR_MULTI_FEED;
                }
            } else if (st == -UVAR_SKEW_ERROR) {
                DbgPrintf(kLog, "IOThread: Get skew in Release unit");
                if (m_job.skewContinue) {
                    m_pendingMessage = -UVAR_SKEW_ERROR;
                    releaseFailed = false;
                } else {
                    m_skewError = true;
                    m_failed = true;
                    m_failStatus = -UVAR_SKEW_ERROR;
                }
            } else {
                m_failed = true;
                m_failStatus = st;
            }
            if (m_failed)
                ends = true;
            m_io.SetLastStatus(0);
        }
    }
    if (sequentialFront) {
        wantMedia = false;
    } else if (m_eos) {
        m_job.feederStatus = 1;
        wantMedia = false;
    } else {
        m_job.feederStatus = 0;
    }
    if (releaseFailed)
        wantMedia = false;
    if (!m_failed && !m_linkAborted && (m_scanner.GetFeature(DF_MEDIA_CHECK_EVERY_PAGE) || wantMedia)) {
        bool failed = false;
        MediaCheck(&failed);
        if (failed) {
            DbgPrintf(kLog, "IOThread: Get error in Media Check and push error to next page.");
            m_mediaCheckErrorPending = true;
            m_mediaCheckStatus = m_io.GetLastStatus();
            m_io.SetLastStatus(0);
        }
    }
    if (!m_failed) {
        if (ends) {
            DbgPrintf(kLog, "IOTHREAD: Do End Job , Reason=%s", reason);
        } else if (!(m_job.feederStatus & 1) && !sequentialFront && !m_mediaCheckErrorPending) {
            ends = true;
            DbgPrintf(kLog, "IOTHREAD: Do End Job , Reason=%s", "No paper in ADF");
        }
    } else {
        ends = true;
        DbgPrintf(kLog, "IOTHREAD: Do End Job , Reason=%s", "Have Error (After Release)");
    }
    auto closePage = [&](CExtPipe *pipe) {
        if (m_cancelNoted && !m_ioErrorCancel) {
            PipePacketHeader s;
            s.lStatusLong = -UVAR_READ_ABORT;
            s.blJobFinished = ends ? 1 : 0;
            Write(pipe, s, nullptr);
        }
        // The device never ended the page: a failed one stopped where its
        // data did.
        if (!m_eop && !m_eos && !m_eof)
            WriteControl(pipe, PIPE_PACKET_EOP, 0, m_failed);
        PipePacketHeader close;
        close.type = PIPE_PACKET_PAGE_CLOSE;
        close.blJobFinished = ends ? 1 : 0;
        close.lMessageStatusLong = m_pendingMessage;
        if (m_multifeedForwarded && m_job.multifeedContinue)
            close.lMessageStatusLong = -UVAR_MULTI_FEED;
        if (m_failed)
            close.lStatusLong = m_failStatus != 0 ? m_failStatus : -UVAR_UNKNOW_ERROR;
        Write(pipe, close, nullptr);
    };
    closePage(m_job.frontIO);
    if (RearStream())
        closePage(m_job.rearIO);
    m_pendingMessage = 0;
    m_eof = false;
    return !ends;
}

void DeviceReader::EndedByException(int32_t stage)
{
    DbgPrintf(kLog, "IOTHREAD: Get Exception stage %d", stage);
    DbgPrintf(kLog, "IOTHREAD: Get Exception stage Scanning Withdraw paper");
    // A failure after a cancel is the cancel's: it breaks off the exchange.
    if (CancelSet())
        m_cancelNoted = true;
    const int32_t status =
        m_cancelNoted ? -UVAR_READ_ABORT : (m_io.GetLastStatus() != 0 ? m_io.GetLastStatus() : -UVAR_UNKNOW_ERROR);
    if (m_item.SendImage.bReadBackMode)
        m_io.ReleaseUnit(3);
    else
        m_io.ReleaseUnit(0);
    auto packets = [&](CExtPipe *pipe) {
        if (!pipe || pipe->Aborted())
            return;
        PipePacketHeader s;
        s.lStatusLong = status;
        s.bADFStatus = m_job.feederStatus;
        WritePipePacket(*pipe, s, nullptr);
        PipePacketHeader eop;
        eop.type = PIPE_PACKET_EOP;
        eop.blPageStopped = 1;
        if (WritePipePacket(*pipe, eop, nullptr))
            pipe->IncreasePageCount();
        PipePacketHeader close;
        close.type = PIPE_PACKET_PAGE_CLOSE;
        close.blJobFinished = 1;
        // The page close carries a failure too, so the client's stop call
        // reports it and not a success; a cancel stays a status packet.
        close.lStatusLong = m_cancelNoted ? 0 : status;
        WritePipePacket(*pipe, close, nullptr);
    };
    packets(m_job.frontIO);
    if (RearStream())
        packets(m_job.rearIO);
}

int32_t DeviceReader::Run()
{
    m_job.feederStatus = m_job.item->JobState.bLastMediaStatus | 1;
    try {
        DeriveSettings();
        PrepareJob();
        const bool pageMode = (m_scan.CtrlMode & 1) && m_scanner.GetFeature(DF_PAGE_MODE);
        for (;;) {
            if (pageMode && m_pageCounter > 0) {
                const bool sequentialRearNext = m_sequential && (m_pageCounter % 2) == 1;
                const bool waits =
                    m_scan.ScanMethod == 1 || m_scan.ScanMethod == 5 || (m_scan.ScanMethod == 4 && !sequentialRearNext);
                if (waits && !WaitForClient())
                    return 0;
            }
            if (!PreparePage())
                return 0;
            ReadPage();
            if (!EndOfPage())
                return 0;
        }
    } catch (const IOThreadStage &e) {
        EndedByException(e.stage);
        return -UVAR_SYSTEM_ERROR;
    } catch (const std::exception &) {
        EndedByException(m_stage);
        return -UVAR_ALLOCATE_MEMORY_FAILED;
    }
}

int32_t runDeviceReader(ScanJobState &job)
{
    int32_t rc = 0;
    {
        // The read pipes' readers learn at once that nothing more comes,
        // whichever way the thread leaves.
        PipeWriterEnd closeOutputs(job.frontIO, job.rearIO);
        DeviceReader reader(job);
        rc = reader.Run();
    }
    {
        std::lock_guard<std::mutex> lock(job.item->PageHandOver.Mutex);
        job.item->PageHandOver.bEnded = 1;
        job.item->PageHandOver.Condition.notify_all();
    }
    job.ioEnded = true;
    return rc;
}

} // namespace

void SetSideEndHookForTest(SideEndHook hook) { g_sideEndHook = hook; }

void SetDeviceReadHookForTest(DeviceReadHook hook) { g_deviceReadHook = hook; }

void *IOThread(void *job) { return RunJobThread<ScanJobState>("IOThread", runDeviceReader, job); }

} // namespace zvlld
