// ScanJob.cpp - the scan job: parameter check, job start (device steps,
// buffer plan, thread plan, pipes, worker threads), page and job end, the
// client read-back thread and the status list.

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

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <vector>

namespace zvlld {
namespace {

constexpr uint32_t kLog = 1;
constexpr uint16_t kDuplexInfoDataType = 0x00B2;
constexpr uint16_t kLampDataType = 0x00A0;
constexpr uint16_t kHwProcessDataType = 0x0098;
constexpr uint64_t kJobByteLimit = 150000000000ull;
constexpr uint64_t kUnknownLengthPage = 0x400000;
constexpr uint64_t kStagingLimit = 0x3200000;
// Bounds for device-supplied sizes: a transfer or unit above this cannot
// come from a sane device and would only size absurd buffers.
constexpr uint64_t kMaxDeviceUnit = 64ull << 20;

std::mutex g_jobsLock;
std::map<const CScannerManagerScannerItem *, std::unique_ptr<ScanJobState>> g_jobs;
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

bool createThread(ZvThread *thread, void *(*entry)(void *), void *argument)
{
    if (JobThreadCreator creator = g_threadCreator.load())
        return creator(thread, entry, argument);
    return CreateZvThread(thread, entry, argument, nullptr);
}

bool readCancel(CScannerManagerScannerItem &item)
{
    EnterZvCriticalSection(&item.JobState.CriticalSection);
    const bool v = item.JobState.bCancel != 0;
    LeaveZvCriticalSection(&item.JobState.CriticalSection);
    return v;
}

bool readStop(CScannerManagerScannerItem &item)
{
    EnterZvCriticalSection(&item.JobState.CriticalSection);
    const bool v = item.ClientCallback.bStop != 0;
    LeaveZvCriticalSection(&item.JobState.CriticalSection);
    return v;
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

CExtPipe *addPipe(ScanJobState &job, const char *text, uint64_t minimum, uint64_t maximum)
{
    DbgPrintf(kLog, text, static_cast<long long>(minimum), static_cast<long long>(maximum));
    PipeTuning tuning;
    tuning.PipeMemoryUsageDivider = job.rear ? 4 : 2;
    const uint32_t cacheSize = job.client.CacheSize;
    int64_t hard = 0x8000000;
    if (job.client.CacheMode == 0 && cacheSize >= 1 && cacheSize <= 0x20000000)
        hard = job.rear ? cacheSize / 2 : cacheSize;
    tuning.PipeDiskModeHardLimit = hard;
    job.pipes.push_back(
        std::make_unique<CExtPipe>(tuning, static_cast<int64_t>(minimum), static_cast<int64_t>(maximum)));
    return job.pipes.back().get();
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

// The de-multiplexer reads the front IO pipe; its outputs are set by the
// plan's pipes.
void setupDemux(ScanJobState &job)
{
    DeMuxSetup &d = job.demuxSetup;
    d.input = job.frontIO;
    d.duplexMode = job.duplexMode;
    d.unit = job.buffers.R != 0 ? static_cast<uint32_t>(job.demuxSetup.unit) : 0;
    d.unknownLength = job.unknownLength;
    d.rearPackets = job.rearPackets;
    d.bufferSize = static_cast<uint32_t>(job.buffers.T * 4);
    d.cancelled = [item = job.item] { return readCancel(*item); };
}

// Pipes of the JPEG plans (decode, optionally process, optionally encode
// again), per side: IO -> decode [-> process] [-> encode] -> read; in
// interleaved duplex the de-multiplexer's two outputs take the place of the
// IO pipes. Each side's pipes carry their own packet headers, so the
// threads alternate between the front and the rear chain page by page.
void buildJpegPipes(ScanJobState &job)
{
    const JobBufferPlan &b = job.buffers;
    const bool process = (job.plan & 32) != 0;
    const char *texts[2][4] = {
        {"  Allocate Front IO pipe (size: %lld-%lld) ", "  Allocate Front Jpeg decode output pipe (size: %lld-%lld) ",
         "  Allocate Front Jpeg encode input pipe (size: %lld-%lld) ", "  Allocate Front Read pipe (size: %lld-%lld) "},
        {"  Allocate Rear IO pipe (size: %lld-%lld) ", "  Allocate Rear Jpeg decode output pipe (size: %lld-%lld) ",
         "  Allocate Rear Jpeg encode input pipe (size: %lld-%lld) ", "  Allocate Rear Read pipe (size: %lld-%lld) "}};
    CExtPipe *io[2] = {}, *decoded[2] = {}, *encodeIn[2] = {}, *read[2] = {};
    for (int side = 0; side < (job.rear ? 2 : 1); ++side) {
        if (side == 0 || !job.demux)
            io[side] = addPipe(job, texts[side][0], b.ioMin, b.ioMax);
        if (job.encodeJpeg || process)
            decoded[side] = addPipe(job, texts[side][1], b.threadMin, b.threadMax);
        if (job.encodeJpeg && process)
            encodeIn[side] = addPipe(job, texts[side][2], b.threadMin, b.threadMax);
        read[side] = addPipe(job, texts[side][3], b.threadMin, b.threadMax);
    }
    job.frontIO = io[0];
    job.rearIO = io[1];
    job.frontRead = read[0];
    job.rearRead = read[1];
    if (job.demux) {
        // The device sends one stream; the decoder reads the split sides.
        // The rear side waits whole while the decoder reads the front.
        io[1] = addPipe(job, "  Allocate Rear DeDuplex output pipe (size: %lld-%lld) ", b.ioMin, b.ioMax);
        io[0] = addPipe(job, "  Allocate Front DeDuplex output pipe (size: %lld-%lld) ", b.threadMin, b.threadMax);
        job.demuxSetup.front = io[0];
        job.demuxSetup.rear = io[1];
        setupDemux(job);
    }

    const SCANPARAMETER_VER200 &d = job.device;
    CScannerManagerScannerItem &item = *job.item;
    const uint64_t decodeSize = b.jpegDecodeSize;
    JpegDecodeSetup &dec = job.decodeSetup;
    dec.frontIn = io[0];
    dec.rearIn = io[1];
    dec.frontOut = decoded[0] ? decoded[0] : read[0];
    dec.rearOut = decoded[1] ? decoded[1] : read[1];
    dec.duplexJob = job.rear;
    dec.lumivex = CLumivex::Driver();
    dec.decodeBufferSize = static_cast<uint32_t>(decodeSize);
    dec.workBufferSize = static_cast<uint32_t>(b.T);
    dec.pixelNum = d.PixelNum;
    dec.lineNum = d.LineNum;
    dec.bitsPerPixel = d.BitsPerPixel;
    dec.xRes = d.XRes;
    dec.yRes = d.YRes;
    dec.scanMode = d.ScanMode;
    dec.ctrlMode = d.CtrlMode;
    dec.extParam0 = d.ExtParam0;
    dec.scanMethod = d.ScanMethod;
    CScanner &scanner = *item.pScanner;
    scanner.GetInquiryData(&dec.inquiry);
    dec.needHeader = job.bareJpeg;
    dec.padShortPages = scanner.GetFeature(DF_JPEG_REENCODE);
    const char *serial = item.DeviceInformation.szSerialNumber;
    dec.serial.assign(serial, strnlen(serial, sizeof item.DeviceInformation.szSerialNumber));
    dec.cancelled = [owner = &item] { return readCancel(*owner); };

    if (process) {
        ImageProcessSetup &s = job.processSetup;
        s.front = job.frontProcess.get();
        s.rear = job.rearProcess.get();
        s.frontIn = decoded[0];
        s.rearIn = decoded[1];
        s.frontOut = encodeIn[0] ? encodeIn[0] : read[0];
        s.rearOut = encodeIn[1] ? encodeIn[1] : read[1];
        s.variant = job.rear ? ImageProcessSetup::Variant::SeparateStreams : ImageProcessSetup::Variant::Simplex;
        s.duplexJob = job.rear;
        s.pixelNum = job.client.PixelNum;
        s.bytesPerLine = job.client.BytesPerLine;
        s.scanMode = job.client.ScanMode & 0xFFFFFF;
        s.bitsPerPixel = job.client.BitsPerPixel;
        // The decode thread writes strips of up to the decode buffer size.
        s.workBufferSize = static_cast<uint32_t>(std::max<uint64_t>(4 * b.T, 2 * decodeSize));
        s.cancelled = [owner = &item] { return readCancel(*owner); };
    }
    if (job.encodeJpeg) {
        JpegEncodeSetup &e = job.encodeSetup;
        e.frontIn = process ? encodeIn[0] : decoded[0];
        e.rearIn = process ? encodeIn[1] : decoded[1];
        e.frontOut = read[0];
        e.rearOut = read[1];
        e.duplexJob = job.rear;
        e.alternateSides = job.rear;
        e.lumivex = dec.lumivex;
        const SCANPARAMETER_VER200 &c = job.client;
        e.scanMode = c.ScanMode;
        e.bitsPerPixel = c.BitsPerPixel;
        e.pixelNum = c.PixelNum;
        e.bytesPerLine = c.BytesPerLine;
        e.xRes = c.XRes;
        e.yRes = c.YRes;
        e.transferSize = static_cast<uint32_t>(b.T);
        // Stages may widen a strip; the largest packet the encoder takes.
        e.workBufferSize = static_cast<uint32_t>(std::max<uint64_t>(8 * b.T, 4 * decodeSize));
        e.serial = dec.serial;
        e.cancelled = dec.cancelled;
    }
}

void buildPipes(ScanJobState &job)
{
    if (job.decodeJpeg) {
        buildJpegPipes(job);
        return;
    }
    const JobBufferPlan &b = job.buffers;
    const char *frontIO = "  Allocate Front IO pipe (size: %lld-%lld) ";
    const char *rearIO = "  Allocate Rear IO pipe (size: %lld-%lld) ";
    const char *frontRead = "  Allocate Front Read pipe (size: %lld-%lld) ";
    const char *rearRead = "  Allocate Rear Read pipe (size: %lld-%lld) ";
    job.frontIO = addPipe(job, frontIO, b.ioMin, b.ioMax);
    const bool rearHeaders = job.SideStreams();
    switch (job.plan) {
    case 0: job.frontRead = job.frontIO; break;
    case 1: job.frontRead = addPipe(job, frontRead, b.threadMin, b.threadMax); break;
    case 4:
        // Two-buffer rear payloads, or a rear stream with headers of its own.
        job.rearIO = rearHeaders ? addPipe(job, rearIO, b.ioMin, b.ioMax) : addPipe(job, rearIO, b.N, b.N);
        job.frontRead = job.frontIO;
        job.rearRead = job.rearIO;
        break;
    case 5:
        job.rearIO = rearHeaders ? addPipe(job, rearIO, b.ioMin, b.ioMax) : addPipe(job, rearIO, b.N, b.N);
        job.frontRead = addPipe(job, frontRead, b.threadMin, b.threadMax);
        job.rearRead =
            rearHeaders ? addPipe(job, rearRead, b.threadMin, b.threadMax) : addPipe(job, rearRead, b.N, b.N);
        break;
    case 6:
        job.frontRead = addPipe(job, frontRead, b.threadMin, b.threadMax);
        // A rear side with packets of its own waits whole while the client
        // reads the front page.
        job.rearRead = rearHeaders ? addPipe(job, rearRead, b.ioMin, b.ioMax) : addPipe(job, rearRead, b.N, b.N);
        break;
    case 7: {
        CExtPipe *frontOut =
            addPipe(job, "  Allocate Front DeDuplex output pipe (size: %lld-%lld) ", b.threadMin, b.threadMax);
        CExtPipe *rearOut =
            addPipe(job, "  Allocate Rear DeDuplex output pipe (size: %lld-%lld) ", b.threadMin, b.threadMax);
        job.frontRead = addPipe(job, frontRead, b.threadMin, b.threadMax);
        job.rearRead = addPipe(job, rearRead, b.N, b.N);
        job.demuxSetup.front = frontOut;
        job.demuxSetup.rear = rearOut;
        break;
    }
    default: failWith(-UVAR_PARAMETER_CHECK_ERROR);
    }
    if (job.demux) {
        if (job.plan == 6) {
            job.demuxSetup.front = job.frontRead;
            job.demuxSetup.rear = job.rearRead;
        }
        setupDemux(job);
    }
    if (job.frontProcess) {
        ImageProcessSetup &s = job.processSetup;
        s.front = job.frontProcess.get();
        s.rear = job.rearProcess.get();
        s.frontOut = job.frontRead;
        s.rearOut = job.rearRead;
        if (job.plan == 7) {
            s.frontIn = job.demuxSetup.front;
            s.rearIn = job.demuxSetup.rear;
        } else {
            s.frontIn = job.frontIO;
            s.rearIn = job.rearIO;
        }
        s.variant = !job.rear     ? ImageProcessSetup::Variant::Simplex
                    : rearHeaders ? ImageProcessSetup::Variant::SeparateStreams
                                  : ImageProcessSetup::Variant::SharedStream;
        s.duplexJob = job.rear;
        s.pixelNum = job.client.PixelNum;
        s.bytesPerLine = job.client.BytesPerLine;
        s.scanMode = job.client.ScanMode;
        s.bitsPerPixel = job.client.BitsPerPixel;
        s.workBufferSize = static_cast<uint32_t>(job.buffers.T * 4);
        s.cancelled = [item = job.item] { return readCancel(*item); };
    }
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

void runJobStart(ScanJobState &job, bool &sectionHeld)
{
    CScannerManagerScannerItem &item = *job.item;
    IoObject &io = *item.pIoObject;
    CScanner &scanner = *item.pScanner;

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

    setupDuplex(job, io, scanner);
    job.rearOnly = d.ScanMethod == 4 && job.client.ScanMethod == 5;
    uint32_t unit = 0;
    if (job.demux) {
        uint8_t unitKind = 0;
        uint32_t size = 0;
        scanner.GetDeMuxDuplexInformation(&unitKind, &size);
        uint64_t u = size;
        if (unitKind == 1)
            u *= uint64_t{d.PixelNum} * d.BitsPerPixel / 8;
        if (u == 0 || u > kMaxDeviceUnit)
            failWith(-UVAR_PARAMETER_CHECK_ERROR);
        unit = static_cast<uint32_t>(u);
    }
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
    if (job.plan & 8) {
        DbgPrintf(kLog, "Get error code=%d", -UVAR_PARAMETER_CHECK_ERROR);
        failWith(-UVAR_PARAMETER_CHECK_ERROR);
    }
    if (job.jpegTransfer) {
        ZV_InquiryData_UNION inq{};
        scanner.GetInquiryData(&inq);
        job.bareJpeg = scanner.GetFeature(DF_DRIVER_JPEG_HEADER) ||
                       (inq.Bytes[Inq::Capability96] & Inq::Cap96JpegFraming) != Inq::Cap96JpegFramingComplete;
    }
    job.decodeJpeg = (job.plan & (32 | 64 | 128)) != 0;
    job.encodeJpeg = (job.plan & (32 | 64)) != 0 && !(job.plan & 128);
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
    if (job.demux && !job.jpegTransfer && (job.frontProcess != nullptr) != (job.plan == 7))
        failWith(-UVAR_PARAMETER_CHECK_ERROR);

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
    in.deviceCompression = deviceCompression;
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
    buildPipes(job);
    if (job.client.CacheMode == 1)
        job.frontIO->SetMaximumPageCount(job.client.CacheSize);
    if (job.continuous) {
        DbgPrintf(kLog, "Continuous scan reset variables");
        ResetReadBackContinuous(job, feeder);
    }
    startThreads(job);
}

// Job end's packet drain: reads headers of `pipe` (skipping payloads, also
// on `alsoSkip`) until a page close; false when the pipe gave out first.
bool drainToPageClose(CExtPipe *pipe, CExtPipe *alsoSkip, PipePacketHeader *last)
{
    if (!pipe)
        return false;
    for (;;) {
        PipePacketHeader h;
        if (!ReadPipePacketHeader(*pipe, &h))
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

} // namespace

void ClearJobItemState(CScannerManagerScannerItem *item)
{
    item->JobState.dwPageCounter = 0;
    item->JobState.dwEndedPages = 0;
    EnterZvCriticalSection(&item->JobState.CriticalSection);
    item->JobState.bCancel = 0;
    LeaveZvCriticalSection(&item->JobState.CriticalSection);
    item->ClientCallback.bBlockSizeFixed = 0;
    item->JobState.dwRunning = 0;
    LockZvMutex(&item->PageHandOver.Mutex);
    item->PageHandOver.bWaitAllowed = 0;
    UnlockZvMutex(&item->PageHandOver.Mutex);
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

ScanJobState *JobOf(const CScannerManagerScannerItem *item)
{
    std::lock_guard<std::mutex> lock(g_jobsLock);
    auto it = g_jobs.find(item);
    return it == g_jobs.end() ? nullptr : it->second.get();
}

void SetJobThreadCreatorForTest(JobThreadCreator creator) { g_threadCreator = creator; }

bool JpegPlanHasPipes(uint32_t plan)
{
    // The de-multiplexer (2) and a rear side (4) come before the chain.
    switch (plan & ~6u) {
    case 0:   // the device's stream goes to the client as it is
    case 33:  // decode, process, encode
    case 64:  // decode, encode
    case 128: // decode
    case 192:
    case 161: // decode, process
        return true;
    default: return false;
    }
}

uint32_t ThreadPlanNumber(bool frontList, bool demux, bool rear, bool separateRear, bool decodeProcessEncode,
                          bool reencode, bool decodeOnly)
{
    return (frontList ? 1u : 0u) | (demux ? 2u : 0u) | (rear ? 4u : 0u) | (separateRear ? 8u : 0u) |
           (decodeProcessEncode ? 32u : 0u) | (reencode ? 64u : 0u) | (decodeOnly ? 128u : 0u);
}

int32_t PlanJobBuffers(const JobPlanInput &in, JobBufferPlan *out)
{
    JobBufferPlan p;
    p.bpl = uint64_t{in.devicePixelNum} * in.deviceBitsPerPixel / 8;
    uint64_t T = in.transferSize;
    if (p.bpl == 0 || T == 0 || T > kMaxDeviceUnit || in.lineBoundary == 0 || in.jpegBoundary == 0 ||
        in.lineBoundary > kMaxDeviceUnit || in.jpegBoundary > kMaxDeviceUnit || in.clientBytesPerLine == 0 ||
        p.bpl > kMaxDeviceUnit || (in.demux && (in.demuxUnit == 0 || in.demuxUnit > kMaxDeviceUnit)))
        return -UVAR_PARAMETER_CHECK_ERROR;
    const uint64_t clientLine = uint64_t{in.clientPixelNum} * in.clientBitsPerPixel / 8;
    if (in.unknownLength) {
        p.W = p.A = kUnknownLengthPage;
    } else if (in.continuous) {
        p.W = p.A = 14ull * in.deviceYRes * p.bpl;
    } else {
        p.W = p.bpl * in.deviceLineNum;
        p.A = clientLine * in.clientLineNum;
    }
    const uint64_t lb = in.lineBoundary;
    if (in.deviceCompression == 1 || in.deviceCompression == 2)
        p.B = p.bpl * std::lcm<uint64_t>(lb, 2);
    else if (isJpegByte(in.deviceCompression))
        p.B = in.jpegBoundary;
    else
        p.B = lb * p.bpl;
    const uint64_t D = in.demuxUnit;
    if (in.duplexMethod && in.duplexMode == 3 && in.demux) {
        if (in.readSizeFeature) {
            p.R = 2 * D;
        } else {
            const uint64_t L = std::lcm<uint64_t>(2 * D, p.bpl);
            p.R = T <= L ? L : T / L * L;
        }
    } else {
        if (in.demux)
            p.B = std::lcm<uint64_t>(2 * std::lcm<uint64_t>(p.B, D), p.bpl);
        p.R = T < p.B ? p.B : T / p.B * p.B;
    }
    if (p.R == 0 || p.R > 4 * kMaxDeviceUnit)
        return -UVAR_PARAMETER_CHECK_ERROR;
    if (in.demux)
        T = std::max<uint64_t>(T, 2 * D);
    T = std::max<uint64_t>(T, p.R);
    p.T = T;

    // Staging buffer: sized from what one client read asks for, never from
    // a page size that an unknown length makes meaningless.
    const uint64_t cbpl = in.clientBytesPerLine;
    if (in.clientReadSize != 0) {
        p.staging = in.clientReadSize;
        p.clientReadSize = in.clientReadSize;
    } else if (p.A >= kStagingLimit || in.unknownLength || in.continuous) {
        DbgPrintf(kLog, "AP buffer size more than 50MB , need adjust.");
        p.staging = std::max<uint64_t>(cbpl, cbpl * (kStagingLimit / cbpl));
        p.clientReadSize = static_cast<uint32_t>(std::min<uint64_t>(p.staging, UINT32_MAX));
        p.adjusted = true;
        DbgPrintf(kLog, "Reallocate AP buffer size=%lld", static_cast<long long>(p.staging));
    } else {
        p.staging = std::max<uint64_t>(p.A, 1);
    }
    if (p.staging > UINT32_MAX)
        return -UVAR_ALLOCATE_MEMORY_FAILED;
    const uint64_t J = 16 * p.bpl;
    p.jpegDecodeSize = T >= J ? J * (T / J + 1) : J;

    const bool sizeGuard = in.rear && !in.separateRear && !in.continuous ? true : !in.continuous && !in.unknownLength;
    if (sizeGuard && p.A > kJobByteLimit)
        return -UVAR_ALLOCATE_MEMORY_FAILED;
    if (p.W > kJobByteLimit) {
        p.ioMin = p.N = kJobByteLimit;
    } else {
        p.ioMin = p.W + 28 * (p.W / T) + 590;
        p.N = p.A + p.A / 2;
    }
    if (in.pageByPage || in.unknownLength) {
        p.ioMax = std::max(p.N, p.ioMin);
    } else {
        DbgPrintf(kLog, " BatchScan - BatchScanCachePage = %d", static_cast<int>(in.pageRangeMax));
        p.ioMax = p.ioMin * in.pageRangeMax;
        if (in.demux) {
            p.ioMax *= 2;
            p.ioMin *= 2;
        }
        if (static_cast<int64_t>(p.ioMax) > in.disableThreshold)
            p.ioMax = std::max<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(in.disableThreshold, 0)), p.ioMin);
    }
    // Two-buffer rear pipes hold a whole sheet's rear side until its front
    // page has been read.
    p.N = std::max(p.N, p.ioMin);
    p.threadMin = 12 * T + 336;
    p.threadMax = 20 * T + 560;
    *out = p;
    return 0;
}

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
    ScanJobState *job = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_jobsLock);
        auto &slot = g_jobs[item];
        slot = std::make_unique<ScanJobState>(item);
        job = slot.get();
    }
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
        LockZvMutex(&item->PageHandOver.Mutex);
        item->PageHandOver.bWaitAllowed = 1;
        UnlockZvMutex(&item->PageHandOver.Mutex);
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
        EnterZvCriticalSection(&item->JobState.CriticalSection);
        item->JobState.bCancel = 0;
        LeaveZvCriticalSection(&item->JobState.CriticalSection);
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
    const bool cancel = readCancel(*item);
    const bool bothSides = MultifeedGoesToBothSides(item);
    bool result = true;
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

    PipePacketHeader last;
    int32_t status = 0, message = 0;
    bool haveClose = false;
    if (job->rearPage) {
        // The rear side of a sheet: its bytes were the rear pipe's share.
        DbgPrintf(kLog, "  EndPage rear page.");
        DbgPrintf(kLog, "  EndPage withdraw rear image data in pipe.");
        ReadScanWithdrawBuffer(item);
        job->rearPage = false;
        if (job->SideStreams()) {
            EnterZvCriticalSection(&item->JobState.CriticalSection);
            job->pageAtEnd = item->JobState.dwPageCounter;
            LeaveZvCriticalSection(&item->JobState.CriticalSection);
            haveClose = drainToPageClose(job->rearRead, nullptr, &last);
            if (haveClose) {
                status = last.lStatusLong;
                message = last.lMessageStatusLong;
            }
        } else {
            // Two-buffer duplex: the front page's close already told
            // whether the job goes on; rear bytes the client left are
            // dropped.
            if (job->readBack.rearSkip != 0 && job->rearRead)
                job->rearRead->Read(job->readBack.rearSkip, nullptr);
            job->readBack.rearSkip = 0;
            last.blJobFinished = job->frontPageFinished ? 1 : 0;
            haveClose = true;
        }
        // A multifeed handed on from the front page ends the rear page too.
        ReadBackState &rb = job->readBack;
        if (rb.forwardPending && !cancel && status == 0) {
            DbgPrintf(kLog, "  forward status(%d) in rear Page.", rb.forwardCode);
            status = rb.forwardCode;
        }
        rb.forwardPending = false;
    } else {
        DbgPrintf(kLog, "  EndPage withdraw image data in pipe.");
        ReadScanWithdrawBuffer(item);
        DbgPrintf(kLog, "  EndPage wait release unit packet.");
        EnterZvCriticalSection(&item->JobState.CriticalSection);
        job->pageAtEnd = job->eofFlow ? job->endedPagesEof : item->JobState.dwPageCounter;
        LeaveZvCriticalSection(&item->JobState.CriticalSection);
        // Rear payloads of a cancelled two-buffer sheet are skipped with
        // their front packets, so the device read thread never stalls.
        const bool twoBuffer = job->rear && !job->SideStreams();
        CExtPipe *alsoSkip = twoBuffer && cancel ? job->rearRead : nullptr;
        if (alsoSkip && job->readBack.rearSkip != 0)
            alsoSkip->Read(job->readBack.rearSkip, nullptr);
        for (;;) {
            PipePacketHeader h;
            if (!ReadPipePacketHeader(*job->frontRead, &h))
                break;
            if (h.type == PIPE_PACKET_DATA) {
                if (h.lStatusLong != 0) {
                    status = h.lStatusLong;
                } else if (h.lMessageStatusLong != 0) {
                    message = h.lMessageStatusLong;
                }
                if (twoBuffer && !cancel)
                    job->readBack.rearSkip += h.dwSize;
            }
            if (h.type == PIPE_PACKET_EOP)
                job->frontRead->DecreasePageCount();
            if (h.type == PIPE_PACKET_MICR) {
                // A MICR record behind the page's data is the page's own.
                if (!ReadControlPacket(*job, *job->frontRead, h))
                    break;
            } else if (h.dwSize != 0) {
                if (!job->frontRead->Read(h.dwSize, nullptr))
                    break;
                if (alsoSkip && h.type == PIPE_PACKET_DATA && !alsoSkip->Read(h.dwSize, nullptr))
                    break;
            }
            if (h.type == PIPE_PACKET_PAGE_CLOSE) {
                last = h;
                haveClose = true;
                if (!cancel || h.blJobFinished)
                    break;
            }
        }
        if (haveClose) {
            if (last.lStatusLong != 0)
                status = last.lStatusLong;
            if (last.lMessageStatusLong != 0)
                message = last.lMessageStatusLong;
            // In EOF/ZO310 duplex a cancelled or failed sheet also drains
            // the rear stream, so the device read thread is never blocked;
            // a multifeed handed on to the rear page keeps it.
            const bool handedOn = !cancel && status == -UVAR_MULTI_FEED && bothSides;
            if (job->SideStreams() && (cancel || status != 0) && !handedOn) {
                DbgPrintf(kLog, "  EOF/ZO310 duplex mode clear rear pipe data to prevent dead lock.");
                PipePacketHeader rearClose;
                drainToPageClose(job->rearRead, nullptr, &rearClose);
            } else if (handedOn && job->SideStreams()) {
                DbgPrintf(kLog, "  EOF duplex mode + forward multi-feed to rear, don't clear rear pipe.");
            }
        }
        if (job->rear && !cancel && haveClose && status == -UVAR_MULTI_FEED && bothSides) {
            // The multifeed stops the job after the rear page: the front page
            // ends well with it as its message, the rear page with it as its
            // status.
            DbgPrintf(kLog, "  duplex multi-feed: set both page. (status)");
            job->rearPage = true;
            job->savedFeederStatus = last.bADFStatus;
            job->readBack.forwardPending = true;
            job->readBack.forwardCode = -UVAR_MULTI_FEED;
            DbgPrintf(kLog, "  set front page error as message. (status)");
            status = 0;
            message = -UVAR_MULTI_FEED;
            job->multifeedReport = true;
            // Stop-and-eject: the device section ends now, the rear page is
            // read from the pipes alone.
            if (((job->device.ExtParam0 >> 4) & 3) == 1 && job->sectionHeld && !job->unitReleased) {
                item->pIoObject->ReleaseUnit(2);
                item->pIoObject->IoLockEnd();
                job->unitReleased = true;
            }
        } else if (job->rear && !cancel && status == 0 && haveClose) {
            job->rearPage = true;
            job->savedFeederStatus = last.bADFStatus;
        }
        job->frontPageFinished = haveClose && last.blJobFinished;
    }
    if (!haveClose && status == 0 && !cancel)
        status = -UVAR_READ_ABORT;
    if (status != 0) {
        DbgPrintf(kLog, "  EndPage release unit packet get status %d.", status);
        item->lLastStatus = status;
        result = false;
    } else if (message != 0) {
        DbgPrintf(kLog, "  EndPage release unit packet get message %d.", message);
        item->lLastMessage = message;
    }
    // A one-sided page that went on through a multifeed: the stop call
    // reports it (the page's message came with its data or its close).
    if (status == 0 && job->device.ScanMethod != 4 && item->lLastMessage == -UVAR_MULTI_FEED) {
        DbgPrintf(kLog, "  simplex multi-feed (message)");
        job->multifeedReport = true;
    }
    // The job goes on while the last page close says so, or while the rear
    // page of this sheet is still to be delivered.
    const bool finished = !haveClose || last.blJobFinished;
    if (job->rearPage && !cancel && status == 0)
        item->JobState.dwRunning = 1;
    else if (finished || cancel || status != 0)
        item->JobState.dwRunning = 0;
    const uint32_t clientPages = job->client.JobPages;
    const uint32_t counted = (job->eofFlow || job->eofDuplex) ? job->endedPagesEof : item->JobState.dwPageCounter;
    if (clientPages != 0 && counted >= clientPages && !job->rearPage)
        item->JobState.dwRunning = 0;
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
    std::unique_ptr<ScanJobState> job;
    {
        std::lock_guard<std::mutex> lock(g_jobsLock);
        auto it = g_jobs.find(item);
        if (it != g_jobs.end()) {
            job = std::move(it->second);
            g_jobs.erase(it);
        }
    }
    bool result = true;
    if (job) {
        // Cancel, then wake every thread blocked on a pipe or on the client,
        // then join: no thread can stay blocked, whichever failed to start
        // or stopped early.
        EnterZvCriticalSection(&item->JobState.CriticalSection);
        item->JobState.bCancel = 1;
        LeaveZvCriticalSection(&item->JobState.CriticalSection);
        for (auto &pipe : job->pipes)
            pipe->Abort();
        LockZvMutex(&item->PageHandOver.Mutex);
        SignalZvCondition(&item->PageHandOver.Condition);
        UnlockZvMutex(&item->PageHandOver.Mutex);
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

void AnalyzeStatusToList(int64_t status, int64_t message, bool endOfPage, bool endOfFile, bool endOfScan,
                         STATUSLIST_VER200 *list)
{
    std::vector<int64_t> codes;
    if (status != 0)
        codes.push_back(status);
    if (message != 0)
        codes.push_back(message);
    if (endOfScan)
        codes.push_back(-UVAR_END_OF_SCAN);
    if (endOfFile)
        codes.push_back(-UVAR_END_OF_FILE);
    if (endOfPage)
        codes.push_back(-UVAR_END_OF_PAGE);
    *list = STATUSLIST_VER200{};
    list->Version = ZV_RECORD_VERSION;
    list->Size = sizeof *list;
    ExpandStatusCodes(codes, list->Status);
}

namespace {

// Client read-back of one page of raw image data: chunks of the client's
// read size (the whole page when none), lines and pixels counted, the
// status list built from the reader's flags. A page whose image ended with
// an end of file before the page was whole goes on in the next page call,
// with the lines still missing.
void readBackPage(CScannerManagerScannerItem *item, ScanJobState &job)
{
    ImageBackFunc callback = item->ClientCallback.pFunction;
    const SCANPARAMETER_VER200 &c = job.client;
    const uint32_t bpl = c.BytesPerLine != 0 ? c.BytesPerLine : 1;
    const bool untilEnd = item->ClientCallback.bOpenLength || job.unknownLength || job.continuous;
    const bool openLength = c.LineNum == 0xFFFFFFFFu;
    STATUSLIST_VER200 list{};
    auto call = [&](uint8_t *data, uint32_t bytes, int64_t lines, int64_t pixels) {
        return callback ? callback(item->ClientCallback.dwCtrlID, item->ClientCallback.pHandle, data, bytes, lines,
                                   pixels, &list)
                        : 0;
    };
    uint64_t pageLines = c.LineNum;
    if (job.eofContinuation && job.eofLinesDone > c.LineNum) {
        // More lines were counted than the page holds: the device's image
        // heights disagree with its data. The client learns it, and the
        // rest is read as a page of its own. (The client's line count is
        // the measure: a scaled page has more client than device lines.)
        DbgPrintf(kLog, " *** EOF Wrong remain lines, EOF offset line = %d", static_cast<int>(job.eofLinesDone));
        AnalyzeStatusToList(-UVAR_UNKNOW_ERROR, 0, false, false, false, &list);
        call(nullptr, 0xFFFFFFFFu, -1, -1);
        job.eofContinuation = false;
        job.eofLinesDone = 0;
    }
    if (job.eofContinuation) {
        pageLines -= job.eofLinesDone;
        if (pageLines == 0) {
            // The last image ended with an end of file and filled the page:
            // this call only ends the page.
            DbgPrintf(kLog, " *** EOF remain lines = 0, set EOP!");
            job.eofContinuation = false;
            job.eofLinesDone = 0;
            item->ImageInfo.dwWidth = c.PixelNum;
            item->ImageInfo.dwBytesPerLine = c.BytesPerLine;
            item->ImageInfo.dwHeight = item->ImageInfo.dwSize = 0;
            AnalyzeStatusToList(0, 0, true, false, false, &list);
            call(nullptr, 0, 0, c.PixelNum);
            return;
        }
    }
    const uint64_t pageBytes = untilEnd ? UINT64_MAX : pageLines * bpl;
    const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(
        item->ClientCallback.dwBlockSize != 0 ? item->ClientCallback.dwBlockSize : job.staging.size(),
        job.staging.size()));
    uint64_t delivered = 0, lines = 0;
    bool stop = false;
    while (!stop && delivered < pageBytes) {
        READSCAN_PARAM rp;
        rp.pBuffer = job.staging.data();
        rp.dwBufferSize = static_cast<uint32_t>(std::min<uint64_t>(chunk, pageBytes - delivered));
        const unsigned ok = ReadScanInternal(item, &rp);
        int64_t status = 0, message = rp.lMessageLong;
        if (!ok && message == 0) {
            bool isMessage = false;
            GetLastStatusCode(item, &isMessage, &status);
            if (isMessage) {
                message = status;
                status = 0;
            }
        }
        // An image of the EOF flow (one-sided pages; in EOF duplex every side
        // ends with an end of file and its own end of page). The device read
        // thread marks the flow before it writes the first end of file.
        bool imageEnded = rp.blEOF && job.eofFlow && !job.eofDuplex && !job.zo310Duplex;
        // In a duplex sheet a side's end of file ends its page.
        bool eop = rp.blEOP || rp.blEOS || (rp.blEOF && !imageEnded);
        // Reading until the end: an image that reaches beyond the page's
        // lines ends the page.
        if (imageEnded && untilEnd && !openLength &&
            uint64_t{item->ImageInfo.dwHeight} + job.eofLinesDone > uint64_t{c.LineNum}) {
            imageEnded = false;
            eop = true;
        }
        // The reader returns what the pipes held; a page of fixed length is
        // handed on whole (padded) only once the device has ended it. An
        // image ended by an end of file is handed on as it is: the page goes
        // on in the next page call.
        const bool padded = rp.blEOP || rp.blEOS || rp.blEOF || job.readBack.eopPadding;
        const uint32_t bytes = untilEnd || !padded || imageEnded ? rp.dwEffectiveSize : rp.dwBufferSize;
        if (!untilEnd && delivered + bytes >= pageBytes) {
            eop = true;
            imageEnded = false;
        }
        if (status != 0) {
            AnalyzeStatusToList(status, 0, false, false, false, &list);
            call(nullptr, 0xFFFFFFFFu, -1, -1);
            return;
        }
        if (untilEnd && bytes == 0 && !eop && !imageEnded && message == 0)
            continue;
        delivered += bytes;
        lines += bytes / bpl;
        AnalyzeStatusToList(0, message, eop, imageEnded, rp.blEOS != 0, &list);
        // The client may write into what it is handed.
        job.stagingZeroFrom = std::max(job.stagingZeroFrom, bytes);
        const int64_t answer = call(job.staging.data(), bytes, static_cast<int64_t>(bytes / bpl), c.PixelNum);
        if (answer == 2) {
            CancelJob(item);
            stop = true;
        } else if (answer != 0) {
            stop = true;
        }
        EnterZvCriticalSection(&item->JobState.CriticalSection);
        if (item->ClientCallback.bStop)
            stop = true;
        LeaveZvCriticalSection(&item->JobState.CriticalSection);
        if (imageEnded) {
            job.eofContinuation = true;
            job.eofLinesDone += static_cast<uint32_t>(std::min<uint64_t>(lines, UINT32_MAX));
            break;
        }
        if (eop) {
            job.eofContinuation = false;
            job.eofLinesDone = 0;
            break;
        }
    }
    item->ImageInfo.dwWidth = c.PixelNum;
    item->ImageInfo.dwHeight = static_cast<uint32_t>(lines);
    item->ImageInfo.dwSize = static_cast<uint32_t>(std::min<uint64_t>(delivered, UINT32_MAX));
    item->ImageInfo.dwBytesPerLine = c.BytesPerLine;
}

// The JFIF writer record of one page, freed on every path.
struct PageJfif {
    JFIF record{};
    ~PageJfif() { ZVJFIFFree(&record); }
};

// Client read-back of one JPEG page: the page's chunks are gathered in the
// JFIF writer without a callback; at the page's end the complete JFIF
// image goes out, in parts of the client's read size (lines and pixels -1)
// and a last part with the page's lines, pixels and status list.
void readBackJpegPage(CScannerManagerScannerItem *item, ScanJobState &job)
{
    ImageBackFunc callback = item->ClientCallback.pFunction;
    const SCANPARAMETER_VER200 &c = job.client;
    PageJfif page;
    JFIF &jfif = page.record;
    jfif.nWidth = static_cast<int32_t>(c.PixelNum);
    jfif.nHeight = c.LineNum < 65536 ? static_cast<int32_t>(c.LineNum) : 65535;
    jfif.nBitPerPixel = static_cast<int32_t>(c.BitsPerPixel);
    jfif.nSampling = ZVJFIFSamplingOf(c.ScanMode);
    // Bare device data get their header at the page end; complete streams
    // (the device's or the encode thread's) are joined with restart markers.
    const bool completeStreams = !job.bareJpeg || job.encodeJpeg;
    jfif.nDRI = completeStreams ? -1 : 0;
    std::vector<uint8_t> pageBytes;
    const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(
        item->ClientCallback.dwBlockSize != 0 ? item->ClientCallback.dwBlockSize : job.staging.size(),
        job.staging.size()));
    STATUSLIST_VER200 list{};
    auto report = [&](int32_t status, uint32_t bytes, int64_t lines, int64_t pixels, const uint8_t *data) {
        AnalyzeStatusToList(status, 0, false, false, false, &list);
        return callback ? callback(item->ClientCallback.dwCtrlID, item->ClientCallback.pHandle,
                                   const_cast<uint8_t *>(data), bytes, lines, pixels, &list)
                        : 0;
    };
    int64_t deferredMessage = 0;
    for (;;) {
        READSCAN_PARAM rp;
        rp.pBuffer = job.staging.data();
        rp.dwBufferSize = chunk;
        const unsigned ok = ReadScanInternal(item, &rp);
        int64_t status = 0;
        if (rp.lMessageLong != 0)
            deferredMessage = rp.lMessageLong;
        if (!ok) {
            bool isMessage = false;
            GetLastStatusCode(item, &isMessage, &status);
            if (isMessage) {
                deferredMessage = status;
                status = 0;
            }
        }
        const bool ended = rp.blEOP || rp.blEOS || rp.blEOF;
        if (status != 0) {
            DbgPrintf(kLog, " *** CallBack --> Has error lStatus=%ld", static_cast<long>(status));
            report(static_cast<int32_t>(status), 0, 0, 0, nullptr);
            return;
        }
        const uint32_t bytes = std::min(rp.dwEffectiveSize, chunk);
        int rc = 1;
        if (bytes != 0 && completeStreams && static_cast<int64_t>(pageBytes.size()) + bytes > kJFIFMaxPageBytes) {
            rc = kJFIFMemoryException;
        } else if (bytes != 0 && completeStreams) {
            // Cut anywhere by the transfer blocks: written stream by stream
            // once the page is whole.
            pageBytes.insert(pageBytes.end(), job.staging.data(), job.staging.data() + bytes);
        } else if (bytes != 0) {
            DbgPrintf(kLog, " *** Write to ZVJFIF size=%d", static_cast<int>(bytes));
            rc = ZVJFIFWrite(&jfif, job.staging.data(), bytes, 0);
        }
        if (rc == 1 && ended && completeStreams) {
            DbgPrintf(kLog, " *** Write to ZVJFIF size=%d", static_cast<int>(pageBytes.size()));
            rc = ZVJFIFWriteStreams(&jfif, pageBytes.data(), static_cast<int64_t>(pageBytes.size()));
        }
        if (rc == 1 && ended) {
            jfif.nBitPerPixel = static_cast<int32_t>(c.BitsPerPixel);
            jfif.nWidth = static_cast<int32_t>(item->ImageInfo.dwWidth != 0 ? item->ImageInfo.dwWidth : c.PixelNum);
            if (item->ImageInfo.dwHeight != 0)
                jfif.nHeight = static_cast<int32_t>(std::min<uint32_t>(item->ImageInfo.dwHeight, 65535));
            jfif.nResolutionX = static_cast<int32_t>(c.XRes);
            jfif.nResolutionY = static_cast<int32_t>(c.YRes);
            jfif.nSampling = ZVJFIFSamplingOf(c.ScanMode);
            jfif.pLumaTable = item->ImageSettings.JpegTables.LuminanceQuant;
            jfif.pChromaTable = item->ImageSettings.JpegTables.ChrominanceQuant;
            rc = ZVJFIFWrite(&jfif, nullptr, 0, 1);
        }
        if (rc != 1) {
            DbgPrintf(kLog, " ****** ZVJFIFRet has error = %d", rc);
            report(AnalyzeZVJFIFWriterErr(rc), 0xFFFFFFFFu, -1, -1, nullptr);
            return;
        }
        if (!ended)
            continue;

        // The page's lines: the image information's height, never more
        // than the client asked for.
        const uint32_t height = item->ImageInfo.dwHeight != 0 ? item->ImageInfo.dwHeight : c.LineNum;
        const int64_t lines = (c.CtrlMode & 2) ? c.LineNum : std::min(height, c.LineNum);
        const int64_t pixels = item->ImageInfo.dwWidth != 0 ? item->ImageInfo.dwWidth : c.PixelNum;
        const uint32_t size = static_cast<uint32_t>(jfif.nJFIFSize);
        item->ImageInfo.dwSize = size;
        item->ImageInfo.dwWidth = static_cast<uint32_t>(pixels);
        item->ImageInfo.dwHeight = static_cast<uint32_t>(lines);
        uint32_t at = 0;
        bool stop = false;
        while (!stop && size - at > chunk) {
            DbgPrintf(kLog, " *** CallBack --> dwReceivedSize=%d, lReceivedLines=-1, lReceivedPixels=-1",
                      static_cast<int>(chunk));
            const int64_t answer = report(0, chunk, -1, -1, jfif.pJFIF + at);
            at += chunk;
            stop = answer != 0 || readStop(*item);
            if (answer == 2)
                CancelJob(item);
        }
        if (stop)
            return;
        // A JPEG page is one image: whichever end the device sent, the
        // page has ended.
        AnalyzeStatusToList(0, deferredMessage, true, false, rp.blEOS != 0, &list);
        const int64_t answer = callback ? callback(item->ClientCallback.dwCtrlID, item->ClientCallback.pHandle,
                                                   jfif.pJFIF + at, size - at, lines, pixels, &list)
                                        : 0;
        if (answer == 2)
            CancelJob(item);
        return;
    }
}

} // namespace

void *APReadThread(void *arg)
{
    auto *item = static_cast<CScannerManagerScannerItem *>(arg);
    if (ScriptedJobRuns(item))
        return ScriptedReadThread(arg);
    DbgNewThread(GetCurrentZvThreadId());
    DbgPrintf(kLog, " *** AP thread start!");
    ScanJobState *job = JobOf(item);
    if (!item->ClientCallback.pFunction) {
        DbgPrintf(kLog, " *** CallBackFunc is NULL!");
    } else if (job && isJpegByte(topByte(job->client.ScanMode))) {
        readBackJpegPage(item, *job);
    } else if (job) {
        readBackPage(item, *job);
    }
    DbgPrintf(kLog, " *** AP thread end!");
    DbgDelThread(GetCurrentZvThreadId());
    return nullptr;
}

} // namespace zvlld
