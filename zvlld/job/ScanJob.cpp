// ScanJob.cpp - the scan job's start and end: the parameter and lamp
// checks, the job start's device steps, plan and worker threads, the end of
// each page (its packets up to the page close) and the end of the job.

#include "job/ScanJob.h"

#include "device/CImprinter.h"
#include "device/CScanner.h"
#include "device/ImageHeader.h"
#include "device/InquiryData.h"
#include "device/NvmLayout.h"
#include "io/IoObject.h"
#include "job/CLumivex.h"
#include "job/JobState.h"
#include "job/PageRelease.h"
#include "job/ReadScan.h"
#include "job/ScanParameterCheck.h"
#include "job/ScriptedJob.h"
#include "job/StageListLog.h"
#include "jfif/JFIFWriter.h"
#include "manager/CScannerManagerScannerItem.h"
#include "manager/ItemNvm.h"
#include "support/ByteOrder.h"
#include "support/Dbg.h"
#include "support/ZVObj.h"

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

namespace zvlld {
namespace {

constexpr uint32_t kLog = 1;
constexpr uint16_t kDuplexInfoDataType = 0x00B2;
constexpr uint16_t kLampDataType = 0x00A0;
constexpr uint16_t kHwProcessDataType = 0x0098;

std::atomic<JobThreadCreator> g_threadCreator{nullptr};

SCANPARAMETER_VER200 apScan(const CScannerManagerScannerItem &item)
{
    SCANPARAMETER_VER200 p{};
    item.pScanner->GetAPScanParameter(&p);
    return p;
}

bool isFeederMethod(uint16_t method) { return method == 1 || method == 4 || method == 5; }
uint32_t topByte(uint32_t mode) { return mode >> 24; }
bool isJpegByte(uint32_t c) { return c >= 3 && c <= 6; }

// The item owns its job through the job layer's deleter.
void destroyJob(ScanJobState *job) { delete job; }

bool createThread(ZvThread *thread, void *(*entry)(void *), void *argument)
{
    if (JobThreadCreator creator = g_threadCreator.load())
        return creator(thread, entry, argument);
    return CreateZvThread(thread, entry, argument, nullptr);
}

// A job start step failed: the reason is in the status.
struct JobStartFailure {
    int32_t status;
};

[[noreturn]] void failWith(int32_t status) { throw JobStartFailure{status}; }
[[noreturn]] void failFromIo(const ZVObj &object)
{
    DbgPrintf(kLog, "IO error!");
    failWith(object.GetLastStatus() != 0 ? object.GetLastStatus() : -UVAR_UNKNOW_ERROR);
}

void logDeviceParameters(const SCANPARAMETER_VER200 &p)
{
    DbgPrintf(kLog, "IO.ScanParameter.XRes    = %i", p.XRes);
    DbgPrintf(kLog, "IO.ScanParameter.YRes    = %i", p.YRes);
    DbgPrintf(kLog, "IO.ScanParameter.PixelNum  = %i", p.PixelNum);
    DbgPrintf(kLog, "IO.ScanParameter.LineNum   = %i", p.LineNum);
    DbgPrintf(kLog, "IO.ScanParameter.BytesPerLine = %i", p.BytesPerLine);
    DbgPrintf(kLog, "IO.ScanParameter.ScanMode     = 0x%08X", p.ScanMode);
    DbgPrintf(kLog, "IO.ScanParameter.ScanMethod   = %i", p.ScanMethod);
    DbgPrintf(kLog, "IO.ScanParameter.BitsPerPixel = %i", p.BitsPerPixel);
    DbgPrintf(kLog, "IO.ScanParameter.CtrlMode     = %i", p.CtrlMode);
    DbgPrintf(kLog, "IO.ScanParameter.JobPages     = %i", p.JobPages);
}

// The 68-byte hardware processing block of one side.
void sendHwProcess(IoObject &io, const HWIMAGEPROCPARAMETER_VER200 &r, uint16_t side)
{
    uint8_t b[68] = {0, 0, 0x64, 0x44};
    b[4] = static_cast<uint8_t>(side & 0xFF);
    b[5] = static_cast<uint8_t>(side >> 8);
    const uint8_t flags[11] = {r.AutoColor,   r.BlurLevel,       r.SharpenLevel,  r.RemoveBG,
                               r.BlankDetect, r.Hori_MagSwitch,  r.Ver_MagSwitch, r.WatermarkSwitch,
                               r.ImageMode,   r.AutoOrientation, r.CropDeskew};
    std::memcpy(b + 6, flags, sizeof flags);
    writeBE16(b + 17, r.CropDeskewMarginBottom);
    writeBE16(b + 19, r.CropDeskewMarginRight);
    writeBE16(b + 21, r.CropDeskewMarginTop);
    writeBE16(b + 23, r.CropDeskewMarginLeft);
    b[25] = r.Rotate;
    writeBE32(b + 26, r.ImageWidthResize);
    writeBE32(b + 30, r.ImageHeightResize);
    const uint8_t tail[6] = {r.CropBgPaddingR,    r.CropBgPaddingG, r.CropBgPaddingB,
                             r.EraseVerticalLine, r.Descreen,       r.ColorMatrix};
    std::memcpy(b + 34, tail, sizeof tail);
    if (!io.Send(b, sizeof b, kHwProcessDataType))
        failFromIo(io);
}

// The device's duplex transfer mode and what it means for the job.
void setupDuplex(ScanJobState &job, IoObject &io, CScanner &scanner)
{
    if (job.device.ScanMethod != 4) {
        job.duplexMode = 0;
        job.rear = job.demux = job.eofDuplex = job.zo310Duplex = job.separateRear = false;
        return;
    }
    uint8_t reply[7] = {};
    if (!io.Read(reply, sizeof reply, kDuplexInfoDataType))
        failFromIo(io);
    scanner.SetDuplexMode(static_cast<DeviceDuplexMode>(reply[4]));
    scanner.SetDeMuxDuplex(readBE16(reply + 5));
    job.duplexMode = scanner.GetDuplexMode();
    DbgPrintf(kLog, " - Get duplex transfer mode = %d", static_cast<int>(job.duplexMode));
    if (job.jpegTransfer && job.continuous)
        failWith(-UVAR_PARAMETER_CHECK_ERROR);
    switch (job.duplexMode) {
    case 1: job.rear = job.demux = true; break;
    case 2: job.rear = job.demux = job.rearEopStyle = true; break;
    case 3:
        job.rear = job.demux = true;
        job.rearEopStyle = false;
        break;
    case 4:
    case 5:
        job.rear = false;
        if (job.continuous)
            failWith(-UVAR_PARAMETER_CHECK_ERROR);
        if (scanner.GetDuplexMultiFeedStyle() == DUPLEX_MULTIFEED_BOTH_SIDES) {
            DbgPrintf(kLog, " duplex multi-feed: set both page(status), reset duplex transfer mode = %d", 6);
            scanner.SetDuplexMode(static_cast<DeviceDuplexMode>(6));
            job.duplexMode = 6;
            job.rear = job.eofDuplex = true;
        }
        break;
    case 6: job.rear = job.eofDuplex = true; break;
    case 7: job.rear = job.zo310Duplex = true; break;
    default: job.rear = true; break;
    }
    if (job.continuous && !scanner.GetFeature(DF_CONTINUOUS_DUPLEX))
        job.separateRear = true;
}

// Stage list of a side: a processor when the model lists stages.
std::unique_ptr<CImageProcess> buildProcessor(CScanner &scanner, uint32_t side, const char *text)
{
    uint32_t count = 0;
    CImageProcess_InitializeParameter *list = nullptr;
    scanner.GetImageProcessVariable(side, &count, &list);
    if (count == 0 || list == nullptr)
        return nullptr;
    DbgPrintf(kLog, text, static_cast<int>(count));
    DumpImageProcessVariables(kLog, count, list);
    auto processor = std::make_unique<CImageProcess>();
    if (!processor->Initialize(count, list)) {
        const int32_t error = processor->LastError();
        failWith(error < 0 ? error : -UVAR_ALLOCATE_MEMORY_FAILED);
    }
    return processor;
}

// Starts the plan's worker threads in their order; the device read thread
// last, so that every reader exists before the first packet.
void startThreads(ScanJobState &job)
{
    if (job.encodeJpeg) {
        if (!createThread(&job.encodeThread, JpegEncodeThread, &job.encodeSetup))
            failWith(-UVAR_SYSTEM_ERROR);
        job.encodeStarted = true;
    }
    if (job.frontProcess) {
        if (!createThread(&job.processThread, ImageProcesingThread, &job.processSetup))
            failWith(-UVAR_SYSTEM_ERROR);
        job.processStarted = true;
    }
    if (job.decodeJpeg) {
        if (!createThread(&job.decodeThread, JpegDecodeThread, &job.decodeSetup))
            failWith(-UVAR_SYSTEM_ERROR);
        job.decodeStarted = true;
    }
    if (job.demux) {
        DbgPrintf(kLog, "Create DeMux thread");
        if (!createThread(&job.demuxThread, DeDuplexThread, &job.demuxSetup))
            failWith(-UVAR_SYSTEM_ERROR);
        job.demuxStarted = true;
    }
    DbgPrintf(kLog, "Create IO thread");
    if (!createThread(&job.ioThread, IOThread, &job))
        failWith(-UVAR_SYSTEM_ERROR);
    job.ioStarted = true;
}

// The job's device section: held until job end (sectionHeld tells it), the
// unit reserved, the queued read-back image sent, the NVM read again where
// the model asks for it.
void openJobSection(ScanJobState &job, bool &sectionHeld)
{
    CScannerManagerScannerItem &item = *job.item;
    IoObject &io = *item.pIoObject;
    if (!io.PrepareReadImage() || !io.IoLockStart())
        failFromIo(io);
    sectionHeld = true;
    if (item.DeviceInformation.dwInterfaceType == 0xF01)
        io.SetIOTimeout(180);
    if (!io.ReserveUnit(2))
        failFromIo(io);
    io.SetIOTimeout(0);

    if (!SendQueuedImage(&item))
        failFromIo(io);
    if (!RereadNvmAtJobStart(&item))
        failWith(item.lLastStatus != 0 ? item.lLastStatus : -UVAR_UNKNOW_ERROR);
}

// Paper in the feeder (feeder jobs that read no image back) and the lamp.
// Return: the feeder status the job starts with.
uint8_t checkPaperAndLamp(ScanJobState &job)
{
    CScannerManagerScannerItem &item = *job.item;
    IoObject &io = *item.pIoObject;
    job.client = apScan(item);
    uint8_t feeder = 1;
    if (!item.SendImage.bReadBackMode && isFeederMethod(job.client.ScanMethod)) {
        uint8_t reply[5] = {};
        if (!io.MediaCheck(reply, sizeof reply, 0))
            failFromIo(io);
        feeder = reply[4];
        if (!(feeder & 1))
            failWith(-UVAR_NO_PAPER_IN_ADF);
    }
    item.JobState.bLastMediaStatus = feeder;
    if (!DoLightCheck(&item))
        failWith(item.lLastStatus);
    return feeder;
}

// The device's scan parameters for the client's, the JPEG tables of a JPEG
// transfer and what the parameters make of the job.
// Return: whether the model decodes JPEG for a client of raw lines.
bool takeDeviceParameters(ScanJobState &job)
{
    CScannerManagerScannerItem &item = *job.item;
    CScanner &scanner = *item.pScanner;
    if (!scanner.TransformScanParameter(&item))
        failWith(scanner.GetLastStatus() != 0 ? scanner.GetLastStatus() : -UVAR_PARAMETER_CHECK_ERROR);
    scanner.GetNewScanParameter(&job.device);
    logDeviceParameters(job.device);
    const SCANPARAMETER_VER200 &d = job.device;
    const uint32_t deviceCompression = topByte(d.ScanMode);
    if (isJpegByte(deviceCompression)) {
        const int level = d.XRes <= 100 ? 2 : d.XRes <= 300 ? 3 : d.XRes <= 500 ? 5 : 8;
        const int channels = d.ScanMode == 0x6000002 ? 1 : 3;
        const int sampling = d.ScanMode == 0x6000002 ? 0 : d.ScanMode == 0x3000004 ? 3 : 1;
        const int rc = ZVJFIFGetQuantTb(level, channels, sampling, static_cast<int>(d.PixelNum),
                                        static_cast<int>(d.LineNum), item.ImageSettings.JpegTables.LuminanceQuant,
                                        item.ImageSettings.JpegTables.ChrominanceQuant);
        if (rc != 1) {
            DbgPrintf(kLog, "ZVJFIF Get Quantization Table return = %i", rc);
            failWith(-UVAR_PARAMETER_CHECK_ERROR);
        }
    }
    job.continuous = (d.CtrlMode & 4) && !(d.CtrlMode & 1);
    job.unknownLength = d.LineNum == 0xFFFFFFFFu;
    job.jpegTransfer = isJpegByte(deviceCompression);
    job.multifeedContinue = ((d.ExtParam0 >> 4) & 3) == 0;
    job.skewContinue = ((d.ExtParam0 >> 6) & 7) == 1;
    const bool decodeOnly =
        scanner.GetFeature(DF_JPEG_TRANSFER) && !isJpegByte(topByte(job.client.ScanMode)) && job.jpegTransfer;
    if (((d.ExtParam0 >> 4) & 3) == 1) {
        DbgPrintf(kLog, " Multiple feed detection, stop scan and eject current scan page => set multi-feed both side");
        scanner.SetDuplexMultiFeedStyle(DUPLEX_MULTIFEED_BOTH_SIDES);
    }
    job.rearEopStyle = scanner.IsR2EOPStyle();
    return decodeOnly;
}

// The window, the hardware processing of each side and the imprinter of a
// feeder job.
void sendWindowAndProcessing(ScanJobState &job)
{
    CScannerManagerScannerItem &item = *job.item;
    IoObject &io = *item.pIoObject;
    CScanner &scanner = *item.pScanner;
    const SCANPARAMETER_VER200 &d = job.device;
    ZV_WindowDataSet_VER2 window{};
    scanner.GetWindowDescriptor(&item, &window);
    DbgPrintf(kLog, "IOThread:Set Window");
    if (!io.SetWindow(reinterpret_cast<uint8_t *>(&window), sizeof window))
        failFromIo(io);

    if (scanner.HWProcessSet) {
        HWIMAGEPROCPARAMETER_VER200 sides[2]{};
        scanner.GetAPHWImageProcParm(&sides[0], 0);
        scanner.GetAPHWImageProcParm(&sides[1], 1);
        const bool two = d.ScanMethod == 4 && std::memcmp(&sides[0], &sides[1], sizeof sides[0]) != 0;
        if (two) {
            sendHwProcess(io, sides[0], 0);
            sendHwProcess(io, sides[1], 1);
        } else {
            const uint16_t side = d.ScanMethod == 5 ? 1 : 0;
            sendHwProcess(io, sides[side], side);
        }
    }
    if (isFeederMethod(d.ScanMethod))
        if (const ZVObj *failed = StartImprinterForJob(&item, job.client))
            failFromIo(*failed);
}

// The de-multiplex unit of an interleaved duplex job in bytes (0 for other
// jobs).
uint32_t demuxUnitOf(const ScanJobState &job, CScanner &scanner)
{
    if (!job.demux)
        return 0;
    uint8_t unitKind = 0;
    uint32_t size = 0;
    scanner.GetDeMuxDuplexInformation(&unitKind, &size);
    uint64_t u = size;
    if (unitKind == 1)
        u *= uint64_t{job.device.PixelNum} * job.device.BitsPerPixel / 8;
    if (u == 0 || u > kMaxDeviceUnit)
        failWith(-UVAR_PARAMETER_CHECK_ERROR);
    return static_cast<uint32_t>(u);
}

// The thread plan: duplex transfer, stage lists, JPEG chain; plans the job
// cannot run are refused.
// Return: the de-multiplex unit (0 without de-multiplexer).
uint32_t planThreads(ScanJobState &job, bool decodeOnly)
{
    CScannerManagerScannerItem &item = *job.item;
    CScanner &scanner = *item.pScanner;
    const SCANPARAMETER_VER200 &d = job.device;
    setupDuplex(job, *item.pIoObject, scanner);
    job.rearOnly = d.ScanMethod == 4 && job.client.ScanMethod == 5;
    const uint32_t unit = demuxUnitOf(job, scanner);
    job.frontProcess = buildProcessor(scanner, 0, "Front Page Image Process Count = %i");
    if (job.rear)
        job.rearProcess = buildProcessor(scanner, 1, "Rear Page Image Process Count = %i");
    const bool decodeProcessEncode = job.jpegTransfer && job.frontProcess != nullptr;
    const bool reencode =
        scanner.GetFeature(DF_JPEG_REENCODE) && job.jpegTransfer && !decodeProcessEncode && (d.CtrlMode & 2) != 0;
    job.plan = ThreadPlanNumber(job.frontProcess != nullptr, job.demux, job.rear, job.separateRear, decodeProcessEncode,
                                reencode, decodeOnly);
    DbgPrintf(kLog, " - Thread plan number = %d", static_cast<int>(job.plan));
    // A continuous duplex job with a separate rear stream would lose its
    // rear pages, so it is refused rather than scanned half.
    if (job.plan & kPlanSeparateRear) {
        DbgPrintf(kLog, "Get error code=%d", -UVAR_PARAMETER_CHECK_ERROR);
        failWith(-UVAR_PARAMETER_CHECK_ERROR);
    }
    if (job.jpegTransfer) {
        ZV_InquiryData_UNION inq{};
        scanner.GetInquiryData(&inq);
        job.bareJpeg = scanner.GetFeature(DF_DRIVER_JPEG_HEADER) ||
                       (inq.Bytes[Inq::Capability96] & Inq::Cap96JpegFraming) != Inq::Cap96JpegFramingComplete;
    }
    job.decodeJpeg = (job.plan & (kPlanDecodeProcessEncode | kPlanReencode | kPlanDecodeOnly)) != 0;
    job.encodeJpeg = (job.plan & (kPlanDecodeProcessEncode | kPlanReencode)) != 0 && !(job.plan & kPlanDecodeOnly);
    job.rearPackets = job.jpegTransfer && job.rear && !job.eofDuplex && !job.zo310Duplex;
    if (job.jpegTransfer && !JpegPlanHasPipes(job.plan)) {
        DbgPrintf(kLog, "Get error code=%d", -UVAR_PARAMETER_CHECK_ERROR);
        failWith(-UVAR_PARAMETER_CHECK_ERROR);
    }
    // Client JPEG is the device's stream or the encode thread's; raw
    // device lines are never wrapped as JPEG.
    if (isJpegByte(topByte(job.client.ScanMode)) && !job.jpegTransfer)
        failWith(-UVAR_PARAMETER_CHECK_ERROR);
    if (job.decodeJpeg && !CLumivex::Driver())
        failWith(-UVAR_SYSTEM_ERROR);
    const bool stagesAfterDeMux = job.plan == (kPlanRear | kPlanDeMux | kPlanFrontStages);
    if (job.demux && !job.jpegTransfer && (job.frontProcess != nullptr) != stagesAfterDeMux)
        failWith(-UVAR_PARAMETER_CHECK_ERROR);
    return unit;
}

// The buffer plan and the job's read and staging buffers; a block size the
// plan had to change is fixed in the item for the job's later pages.
void planBuffers(ScanJobState &job, uint32_t unit)
{
    CScannerManagerScannerItem &item = *job.item;
    CScanner &scanner = *item.pScanner;
    const SCANPARAMETER_VER200 &d = job.device;
    JobPlanInput in;
    in.devicePixelNum = d.PixelNum;
    in.deviceBitsPerPixel = d.BitsPerPixel;
    in.deviceLineNum = d.LineNum;
    in.deviceYRes = d.YRes;
    in.clientPixelNum = job.client.PixelNum;
    in.clientBitsPerPixel = job.client.BitsPerPixel;
    in.clientLineNum = job.client.LineNum;
    in.clientBytesPerLine = job.client.BytesPerLine;
    in.clientCompression = topByte(job.client.ScanMode);
    in.deviceCompression = topByte(d.ScanMode);
    in.transferSize = scanner.GetTransferSize();
    in.lineBoundary = scanner.GetLineBoundary();
    in.jpegBoundary = scanner.GetJPEGSizeBoundary();
    in.demuxUnit = unit;
    in.duplexMode = job.duplexMode;
    in.duplexMethod = d.ScanMethod == 4;
    in.demux = job.demux;
    in.rear = job.rear;
    in.separateRear = job.separateRear;
    in.readSizeFeature = scanner.GetFeature(48);
    in.continuous = job.continuous;
    in.unknownLength = job.unknownLength;
    in.pageByPage = (d.CtrlMode & 1) != 0;
    in.decodeOnlyJpeg = scanner.GetFeature(DF_JPEG_TRANSFER) && job.jpegTransfer;
    in.clientReadSize = item.ClientCallback.dwBlockSize;
    const uint32_t cacheSize = job.client.CacheSize;
    int64_t hard = 0x8000000;
    if (job.client.CacheMode == 0 && cacheSize >= 1 && cacheSize <= 0x20000000)
        hard = job.rear ? cacheSize / 2 : cacheSize;
    in.disableThreshold = hard > 0x100000 ? hard - 0x100000 : hard;
    if (const int32_t rc = PlanJobBuffers(in, &job.buffers); rc != 0)
        failWith(rc);
    job.demuxSetup.unit = unit;
    DbgPrintf(kLog, "Allocate buffer size=%lld", static_cast<long long>(2 * job.buffers.R));
    if (!job.ioBuffer.assign(static_cast<size_t>(2 * job.buffers.R)))
        failWith(-UVAR_ALLOCATE_MEMORY_FAILED);
    DbgPrintf(kLog, "AP buffer size=%lld", static_cast<long long>(job.buffers.staging));
    if (!job.staging.assign(static_cast<size_t>(job.buffers.staging)))
        failWith(-UVAR_ALLOCATE_MEMORY_FAILED);
    job.stagingZeroFrom = 0;
    if (job.buffers.adjusted) {
        item.ClientCallback.dwBlockSize = job.buffers.clientReadSize;
        item.ClientCallback.bBlockSizeFixed = 1;
    }
}

// The job start's steps in their order; a failing step throws its status.
void runJobStart(ScanJobState &job, bool &sectionHeld)
{
    openJobSection(job, sectionHeld);
    const uint8_t feeder = checkPaperAndLamp(job);
    const bool decodeOnly = takeDeviceParameters(job);
    sendWindowAndProcessing(job);
    const uint32_t unit = planThreads(job, decodeOnly);
    planBuffers(job, unit);
    if (const int32_t rc = BuildJobPipes(job); rc != 0)
        failWith(rc);
    if (job.client.CacheMode == 1) {
        job.frontIO->SetMaximumPageCount(job.client.CacheSize);
    } else if (!(job.device.CtrlMode & 1) && !job.unknownLength && !job.continuous) {
        // A batch reads one page (of a two-sided sheet, one sheet) ahead of
        // the client: the scanner feeds on while the client takes a page,
        // and a client that stops has at most one sheet taken in that it did
        // not ask for. The pipe's bytes alone do not bound it: the pipe is
        // sized for raw pages and holds ten times as many compressed ones.
        job.frontIO->SetMaximumPageCount(1);
    }
    if (job.continuous) {
        DbgPrintf(kLog, "Continuous scan reset variables");
        ResetReadBackContinuous(job, feeder);
    }
    startThreads(job);
}

// After a cancel every thread of the job ends its page at once: each packet
// of the page's end comes within the device's wait limit (the device read
// the cancel broke off) or not at all. A stop waits no longer for one: past
// the limit the job's pipes are aborted, which ends every thread still
// bound to them, and the page ends as broken off. Without a cancel the page
// is read to its end, as long as the device takes.
bool nextPacketComes(ScanJobState &job, CExtPipe &pipe, bool cancel)
{
    if (!cancel)
        return true;
    const std::chrono::seconds limit = PageWaitLimit(*job.item);
    if (pipe.WaitDataFor(sizeof(PipePacketHeader), limit) != CExtPipe::Wait::TimedOut)
        return true;
    DbgPrintf(kLog, "  EndPage: no packet %lld s after the cancel, the job's pipes are aborted",
              static_cast<long long>(limit.count()));
    for (auto &p : job.pipes)
        p->Abort();
    return false;
}

// Job end's packet drain: reads headers of `pipe` (skipping payloads, also
// on `alsoSkip`) until a page close; false when the pipe gave out first (or
// after a cancel, when no packet came in time).
bool drainToPageClose(ScanJobState &job, bool cancel, CExtPipe *pipe, CExtPipe *alsoSkip, PipePacketHeader *last)
{
    if (!pipe)
        return false;
    for (;;) {
        PipePacketHeader h;
        if (!nextPacketComes(job, *pipe, cancel) || !ReadPipePacketHeader(*pipe, &h))
            return false;
        if (h.type != PIPE_PACKET_MICR && h.dwSize != 0) {
            if (!pipe->Read(h.dwSize, nullptr))
                return false;
            if (alsoSkip && h.type == PIPE_PACKET_DATA && !alsoSkip->Read(h.dwSize, nullptr))
                return false;
        } else if (h.dwSize != 0 && !pipe->Read(h.dwSize, nullptr)) {
            return false;
        }
        if (IsEndMarker(h.type))
            pipe->DecreasePageCount();
        if (h.type == PIPE_PACKET_PAGE_CLOSE) {
            *last = h;
            return true;
        }
    }
}

// What a page's end collected from the read pipes.
struct PageEnd {
    PipePacketHeader last; // the page close, when haveClose
    int32_t status = 0, message = 0;
    bool haveClose = false;
};

// The rear page of a sheet: its bytes were the rear pipe's share.
void endRearPage(ScanJobState &job, bool cancel, PageEnd &end)
{
    CScannerManagerScannerItem *item = job.item;
    DbgPrintf(kLog, "  EndPage rear page.");
    DbgPrintf(kLog, "  EndPage withdraw rear image data in pipe.");
    ReadScanWithdrawBuffer(item);
    job.rearPage = false;
    if (job.SideStreams()) {
        {
            std::lock_guard<std::mutex> lock(item->JobState.CriticalSection);
            job.pageAtEnd = item->JobState.dwPageCounter;
        }
        end.haveClose = drainToPageClose(job, cancel, job.rearRead, nullptr, &end.last);
        if (end.haveClose) {
            end.status = end.last.lStatusLong;
            end.message = end.last.lMessageStatusLong;
        }
    } else {
        // Two-buffer duplex: the front page's close already told whether
        // the job goes on; rear bytes the client left are dropped.
        if (job.readBack.rearSkip != 0 && job.rearRead)
            job.rearRead->Read(job.readBack.rearSkip, nullptr);
        job.readBack.rearSkip = job.readBack.rearFiller = 0;
        end.last.blJobFinished = job.frontPageFinished ? 1 : 0;
        end.haveClose = true;
    }
    // A multifeed handed on from the front page ends the rear page too.
    ReadBackState &rb = job.readBack;
    if (rb.forwardPending && !cancel && end.status == 0) {
        DbgPrintf(kLog, "  forward status(%d) in rear Page.", rb.forwardCode);
        end.status = rb.forwardCode;
    }
    rb.forwardPending = false;
}

// The front read pipe's packets up to the page's close: their statuses and
// messages are the page's; in two-buffer duplex the rear bytes of the data
// are counted (or, after a cancel, skipped with them).
void readFrontPageClose(ScanJobState &job, bool cancel, PageEnd &end)
{
    const bool twoBuffer = job.rear && !job.SideStreams();
    // Rear payloads of a cancelled two-buffer sheet are skipped with their
    // front packets, so the device read thread never stalls.
    CExtPipe *alsoSkip = twoBuffer && cancel ? job.rearRead : nullptr;
    if (alsoSkip && job.readBack.rearSkip != 0)
        alsoSkip->Read(job.readBack.rearSkip, nullptr);
    for (;;) {
        PipePacketHeader h;
        if (!nextPacketComes(job, *job.frontRead, cancel) || !ReadPipePacketHeader(*job.frontRead, &h))
            break;
        if (h.type == PIPE_PACKET_DATA) {
            if (h.lStatusLong != 0) {
                end.status = h.lStatusLong;
            } else if (h.lMessageStatusLong != 0) {
                end.message = h.lMessageStatusLong;
            }
            if (twoBuffer && !cancel)
                job.readBack.CountRearShare(h);
        }
        if (h.type == PIPE_PACKET_EOP)
            job.frontRead->DecreasePageCount();
        if (h.type == PIPE_PACKET_MICR) {
            // A MICR record behind the page's data is the page's own.
            if (!ReadControlPacket(job, *job.frontRead, h))
                break;
        } else if (h.dwSize != 0) {
            if (!job.frontRead->Read(h.dwSize, nullptr))
                break;
            if (alsoSkip && h.type == PIPE_PACKET_DATA && !alsoSkip->Read(h.dwSize, nullptr))
                break;
        }
        if (h.type == PIPE_PACKET_PAGE_CLOSE) {
            end.last = h;
            end.haveClose = true;
            if (!cancel || h.blJobFinished)
                break;
        }
    }
}

// The front page (or the one side) of a sheet: its packets up to the close,
// the rear stream of a failed sheet drained, and the rear page that follows
// set up.
void endFrontPage(ScanJobState &job, bool cancel, bool bothSides, PageEnd &end)
{
    CScannerManagerScannerItem *item = job.item;
    DbgPrintf(kLog, "  EndPage withdraw image data in pipe.");
    ReadScanWithdrawBuffer(item);
    DbgPrintf(kLog, "  EndPage wait release unit packet.");
    {
        std::lock_guard<std::mutex> lock(item->JobState.CriticalSection);
        job.pageAtEnd = job.eofFlow ? job.endedPagesEof : item->JobState.dwPageCounter;
    }
    readFrontPageClose(job, cancel, end);
    if (end.haveClose) {
        if (end.last.lStatusLong != 0)
            end.status = end.last.lStatusLong;
        if (end.last.lMessageStatusLong != 0)
            end.message = end.last.lMessageStatusLong;
        // In EOF/ZO310 duplex a cancelled or failed sheet also drains the
        // rear stream, so the device read thread is never blocked; a
        // multifeed handed on to the rear page keeps it.
        const bool handedOn = !cancel && end.status == -UVAR_MULTI_FEED && bothSides;
        if (job.SideStreams() && (cancel || end.status != 0) && !handedOn) {
            DbgPrintf(kLog, "  EOF/ZO310 duplex mode clear rear pipe data to prevent dead lock.");
            PipePacketHeader rearClose;
            drainToPageClose(job, cancel, job.rearRead, nullptr, &rearClose);
        } else if (handedOn && job.SideStreams()) {
            DbgPrintf(kLog, "  EOF duplex mode + forward multi-feed to rear, don't clear rear pipe.");
        }
    }
    if (job.rear && !cancel && end.haveClose && end.status == -UVAR_MULTI_FEED && bothSides) {
        // The multifeed stops the job after the rear page: the front page
        // ends well with it as its message, the rear page with it as its
        // status.
        DbgPrintf(kLog, "  duplex multi-feed: set both page. (status)");
        job.rearPage = true;
        job.savedFeederStatus = end.last.bADFStatus;
        job.readBack.forwardPending = true;
        job.readBack.forwardCode = -UVAR_MULTI_FEED;
        DbgPrintf(kLog, "  set front page error as message. (status)");
        end.status = 0;
        end.message = -UVAR_MULTI_FEED;
        job.multifeedReport = true;
        // Stop-and-eject: the device section ends now, the rear page is
        // read from the pipes alone.
        if (((job.device.ExtParam0 >> 4) & 3) == 1 && job.sectionHeld && !job.unitReleased) {
            item->pIoObject->ReleaseUnit(2);
            item->pIoObject->IoLockEnd();
            job.unitReleased = true;
        }
    } else if (job.rear && !cancel && end.status == 0 && end.haveClose) {
        job.rearPage = true;
        job.savedFeederStatus = end.last.bADFStatus;
    }
    job.frontPageFinished = end.haveClose && end.last.blJobFinished;
}

// The page's result in the item (status or message) and whether the job
// goes on.
bool finishPage(ScanJobState &job, bool cancel, PageEnd &end)
{
    CScannerManagerScannerItem *item = job.item;
    bool result = true;
    if (!end.haveClose && end.status == 0 && !cancel)
        end.status = -UVAR_READ_ABORT;
    if (end.status != 0) {
        DbgPrintf(kLog, "  EndPage release unit packet get status %d.", end.status);
        item->lLastStatus = end.status;
        result = false;
    } else if (end.message != 0) {
        DbgPrintf(kLog, "  EndPage release unit packet get message %d.", end.message);
        item->lLastMessage = end.message;
    }
    // A one-sided page that went on through a multifeed: the stop call
    // reports it (the page's message came with its data or its close). So
    // does a side of a duplex job whose sides come as streams of their own:
    // no hand-over to the rear page tells of it otherwise, and the sheet
    // went on unreported.
    const bool sideStreamMultifeed = job.device.ScanMethod == 4 && job.SideStreams() && end.message == -UVAR_MULTI_FEED;
    if (end.status == 0 && (job.device.ScanMethod != 4 || sideStreamMultifeed) &&
        item->lLastMessage == -UVAR_MULTI_FEED) {
        DbgPrintf(kLog, "  simplex multi-feed (message)");
        job.multifeedReport = true;
    }
    // The job goes on while the last page close says so, or while the rear
    // page of this sheet is still to be delivered.
    const bool finished = !end.haveClose || end.last.blJobFinished;
    if (job.rearPage && !cancel && end.status == 0)
        item->JobState.dwRunning = 1;
    else if (finished || cancel || end.status != 0)
        item->JobState.dwRunning = 0;
    const uint32_t clientPages = job.client.JobPages;
    const uint32_t counted = (job.eofFlow || job.eofDuplex) ? job.endedPagesEof : item->JobState.dwPageCounter;
    if (clientPages != 0 && counted >= clientPages && !job.rearPage)
        item->JobState.dwRunning = 0;
    return result;
}

} // namespace

void ClearJobItemState(CScannerManagerScannerItem *item)
{
    item->JobState.dwPageCounter = 0;
    item->JobState.dwEndedPages = 0;
    {
        std::lock_guard<std::mutex> lock(item->JobState.CriticalSection);
        item->JobState.bCancel = 0;
    }
    item->ClientCallback.bBlockSizeFixed = 0;
    item->JobState.dwRunning = 0;
    std::lock_guard<std::mutex> lock(item->PageHandOver.Mutex);
    item->PageHandOver.bWaitAllowed = 0;
}

bool SendQueuedImage(CScannerManagerScannerItem *item)
{
    if (!item->SendImage.bReadBackMode || item->SendImage.dwLength == 0)
        return true;
    IoObject &io = *item->pIoObject;
    if (!io.Send(item->SendImage.Header, sizeof item->SendImage.Header, kImageHeaderDataType) ||
        !io.Send(item->SendImage.pBuffer.get(), item->SendImage.dwLength, 0))
        return false;
    item->SendImage.pBuffer.reset();
    item->SendImage.dwLength = 0;
    return true;
}

const ZVObj *StartImprinterForJob(CScannerManagerScannerItem *item, const SCANPARAMETER_VER200 &client)
{
    CImprinter *imprinter = item->pImprinter.get();
    if (!imprinter || !imprinter->IsFound() || !isFeederMethod(client.ScanMethod))
        return nullptr;
    const bool keepHead = (client.ExtParam0 & 0x4000) != 0;
    if (!imprinter->StartImprinterMotor(imprinter->IsArmed() || keepHead))
        return imprinter;
    if (imprinter->IsArmed() && !keepHead && !imprinter->EnableImprinterHead())
        return imprinter;
    return nullptr;
}

uint32_t ImageModeBitsOf(const SCANPARAMETER_VER200 &scan)
{
    const uint32_t mode = scan.ScanMode & 0xFF;
    if (mode == 6)
        return 0x400;
    if (mode == 7)
        return 0x800;
    return DeviceImageModeBit(mode, scan.BitsPerPixel);
}

void CancelJob(CScannerManagerScannerItem *item) { DoCancel(item); }

bool RereadNvmAtJobStart(CScannerManagerScannerItem *item)
{
    CScanner &scanner = *item->pScanner;
    ZV_InquiryData_UNION inq{};
    scanner.GetInquiryData(&inq);
    if (!scanner.GetFeature(DF_NVM_READ_AT_JOB) || !(inq.Bytes[Inq::NvmAbilities] & Inq::NvmReadWhole))
        return true;
    std::array<uint8_t, kNvmReadBufferSize> nvm{};
    uint8_t version = 0;
    uint16_t length = 0;
    if (InternalReadNVMData_Full(item, nvm.data(), &version, &length) != UVAR_SUCCESS)
        return false;
    scanner.SetNVMData(nvm.data(), version, length);
    return true;
}

void WakeDeviceReadForCancel(CScannerManagerScannerItem *item)
{
    const ScanJobState *job = JobOf(item);
    if (job == nullptr || !job->ioStarted || job->ioEnded || item->pIoObject == nullptr)
        return;
    DbgPrintf(kLog, " Cancel: abort the device exchange of the read thread");
    item->pIoObject->AbortExchange();
}

void AbortJobPipes(CScannerManagerScannerItem *item)
{
    std::lock_guard<std::mutex> lock(item->JobState.JobLock);
    if (ScanJobState *job = item->JobState.Job.get())
        for (auto &pipe : job->pipes)
            pipe->Abort();
}

bool DeviceReaderRuns(CScannerManagerScannerItem *item)
{
    const ScanJobState *job = JobOf(item);
    return job != nullptr && job->ioStarted && !job->ioEnded;
}

ScanJobState *JobOf(const CScannerManagerScannerItem *item)
{
    std::lock_guard<std::mutex> lock(item->JobState.JobLock);
    return item->JobState.Job.get();
}

bool JobCancelled(CScannerManagerScannerItem &item)
{
    std::lock_guard<std::mutex> lock(item.JobState.CriticalSection);
    return item.JobState.bCancel != 0;
}

void SetJobThreadCreatorForTest(JobThreadCreator creator) { g_threadCreator = creator; }

bool CheckScanParameter(CScannerManagerScannerItem *item)
{
    const SCANPARAMETER_VER200 scan = apScan(*item);
    const CScanner &scanner = *item->pScanner;
    ZV_InquiryData_UNION inq{};
    scanner.GetInquiryData(&inq);
    ZV_InquiryData_VER2_EAT eat{};
    const bool hasEat = (inq.Bytes[Inq::Capability125] & Inq::Cap125HasEat) != 0;
    if (hasEat)
        scanner.GetInquiryDataEAT(&eat);
    ScanParameterCheckInput in;
    in.scan = &scan;
    in.inquiry = inq.Bytes;
    in.eat = hasEat ? eat.Bytes : nullptr;
    in.feature = [&scanner](uint32_t n) { return scanner.GetFeature(n); };
    if (const char *reason = ScanParameterFailure(in)) {
        DbgPrintf(kLog, "Check Scan Parameter error = %s", reason);
        return false;
    }
    return true;
}

bool DoLightCheck(CScannerManagerScannerItem *item)
{
    IoObject &io = *item->pIoObject;
    uint8_t reply[5] = {};
    if (!io.Read(reply, sizeof reply, kLampDataType)) {
        item->lLastStatus = io.GetLastStatus() != 0 ? io.GetLastStatus() : -UVAR_UNKNOW_ERROR;
        return false;
    }
    if (reply[4] == 1)
        return true;
    if (reply[4] != 0) {
        item->lLastStatus = -UVAR_SCANNER_WARM_UP;
        return false;
    }
    ZV_InquiryData_UNION inq{};
    item->pScanner->GetInquiryData(&inq);
    if (inq.Bytes[Inq::Capability88] & Inq::Cap88LampSwitch) {
        uint8_t on[5] = {0, 0, 1, 5, 1};
        if (!io.Send(on, sizeof on, kLampDataType)) {
            item->lLastStatus = io.GetLastStatus() != 0 ? io.GetLastStatus() : -UVAR_UNKNOW_ERROR;
            return false;
        }
    }
    item->lLastStatus = -UVAR_LAMP_CHECK_FAILED;
    return false;
}

bool StartJob(CScannerManagerScannerItem *item)
{
    if (ScriptedPagesSet())
        return ScriptedStartJob(item);
    DbgPrintf(kLog, "=>StartJob()");
    if (item->JobState.dwRunning)
        return true;
    // A failed start leaves its job for EndJob, which joins the threads it
    // did start; a start without that EndJob ends the earlier job here
    // rather than free it under them.
    if (JobOf(item) != nullptr) {
        DbgPrintf(kLog, " StartJob: end the earlier job first");
        EndJob(item);
    }
    ScanJobState *job = nullptr;
    {
        std::lock_guard<std::mutex> lock(item->JobState.JobLock);
        item->JobState.Job = JobLayerPtr<ScanJobState>(new ScanJobState(item), destroyJob);
        job = item->JobState.Job.get();
    }
    // The job's status is its own: a failure another call left in the item
    // (an option's device write, say) must not decide how the job ends.
    item->lLastStatus = 0;
    bool sectionHeld = false;
    int32_t status = 0;
    try {
        runJobStart(*job, sectionHeld);
    } catch (const JobStartFailure &f) {
        status = f.status != 0 ? f.status : -UVAR_UNKNOW_ERROR;
        DbgPrintf(kLog, "Get error code=%d", status);
    } catch (const std::bad_alloc &) {
        status = -UVAR_ALLOCATE_MEMORY_FAILED;
        DbgPrintf(kLog, "memory allocation failed : %s", "bad_alloc");
    }
    job->sectionHeld = sectionHeld;
    if (status != 0) {
        item->lLastStatus = status;
        item->JobState.dwRunning = 0;
        DbgPrintf(kLog, "<=StartJob() ret=%d", 0);
        return false;
    }
    item->JobState.dwRunning = 1;
    if ((job->device.CtrlMode & 0x1) && item->pScanner->GetFeature(DF_PAGE_MODE)) {
        std::lock_guard<std::mutex> lock(item->PageHandOver.Mutex);
        item->PageHandOver.bWaitAllowed = 1;
    }
    DbgPrintf(kLog, "<=StartJob() ret=%d", 1);
    return true;
}

void StartPage(CScannerManagerScannerItem *item)
{
    item->lLastMessage = 0;
    ScanJobState *job = JobOf(item);
    if (!job)
        return;
    DbgPrintf(kLog, "=>StartPage()");
    if (job->continuous) {
        DbgPrintf(kLog, "Start Page Do nothing in continous mode");
    } else if (job->rearPage) {
        DbgPrintf(kLog, "StartPage rear page do nothing");
        ResetReadBackForRearPage(*job, job->savedFeederStatus);
    } else {
        DbgPrintf(kLog, " StartPage (1) Reset variable");
        ResetReadBackForSheet(*job, 1);
        std::lock_guard<std::mutex> lock(item->JobState.CriticalSection);
        item->JobState.bCancel = 0;
    }
    DbgPrintf(kLog, "<=StartPage() ret=%d", 1);
}

bool EndPage(CScannerManagerScannerItem *item)
{
    if (ScriptedJobRuns(item))
        return ScriptedEndPage(item);
    ScanJobState *job = JobOf(item);
    DbgPrintf(kLog, "=>EndPage");
    if (!job || !item->JobState.dwRunning) {
        item->JobState.dwRunning = 0;
        return true;
    }
    const bool cancel = JobCancelled(*item);
    const bool bothSides = MultifeedGoesToBothSides(item);
    if (job->continuous) {
        // The feeder status that came with the page's end tells whether the
        // stream goes on; a cancel or a status ends it.
        const bool paper = (job->readBack.feederStatus & 1) != 0;
        if (!paper || cancel || job->readBack.status != 0)
            item->JobState.dwRunning = 0;
        DbgPrintf(kLog, "<=EndPage Ret=%d", 1);
        return true;
    }
    // An image that ended with an end of file left its page unfinished: the
    // next page call reads on from the same page, so nothing of it is
    // skipped here and the device read thread is not stopped.
    if (job->eofContinuation && !job->rearPage && !cancel) {
        DbgPrintf(kLog, "  EndPage: page goes on after an end of file (%d lines)", static_cast<int>(job->eofLinesDone));
        DbgPrintf(kLog, "<=EndPage Ret=%d", 1);
        return true;
    }
    if (job->eofFlow || job->eofDuplex)
        ++job->endedPagesEof;

    PageEnd end;
    if (job->rearPage)
        endRearPage(*job, cancel, end);
    else
        endFrontPage(*job, cancel, bothSides, end);
    const bool result = finishPage(*job, cancel, end);
    DbgPrintf(kLog, "<=EndPage Ret=%d", result ? 1 : 0);
    return result;
}

bool TakeMultifeedReport(CScannerManagerScannerItem *item)
{
    ScanJobState *job = JobOf(item);
    if (!job || !job->multifeedReport)
        return false;
    job->multifeedReport = false;
    return true;
}

bool EndJob(CScannerManagerScannerItem *item)
{
    if (!item)
        return false;
    if (ScriptedJobRuns(item))
        return ScriptedEndJob(item);
    DbgPrintf(kLog, "=>EndJob()");
    JobLayerPtr<ScanJobState> job{nullptr, nullptr};
    {
        std::lock_guard<std::mutex> lock(item->JobState.JobLock);
        job = std::move(item->JobState.Job);
    }
    bool result = true;
    if (job) {
        // Cancel, then wake every thread blocked on a pipe or on the client,
        // then join: no thread can stay blocked, whichever failed to start
        // or stopped early.
        {
            std::lock_guard<std::mutex> lock(item->JobState.CriticalSection);
            item->JobState.bCancel = 1;
        }
        for (auto &pipe : job->pipes)
            pipe->Abort();
        {
            std::lock_guard<std::mutex> lock(item->PageHandOver.Mutex);
            item->PageHandOver.Condition.notify_all();
        }
        if (job->ioStarted)
            WaitZvThread(&job->ioThread);
        if (job->demuxStarted)
            WaitZvThread(&job->demuxThread);
        if (job->decodeStarted)
            WaitZvThread(&job->decodeThread);
        if (job->encodeStarted)
            WaitZvThread(&job->encodeThread);
        if (job->processStarted)
            WaitZvThread(&job->processThread);
        job->pipes.clear();
        if (job->sectionHeld) {
            if (!job->unitReleased) {
                item->pIoObject->ReleaseUnit(2);
                item->pIoObject->IoLockEnd();
            }
            item->pIoObject->FinishReadImage();
        }
        if (item->ClientCallback.bBlockSizeFixed && job->buffers.adjusted)
            item->ClientCallback.dwBlockSize = 0;
    }
    ClearJobItemState(item);
    DbgPrintf(kLog, "<=EndJob() ret=%d", result ? 1 : 0);
    return result;
}

} // namespace zvlld
