// JobPlan.cpp - the job's thread plan, its buffer sizes and the pipes laid
// out for it.

#include "job/JobPlan.h"

#include "device/CScanner.h"
#include "job/CLumivex.h"
#include "job/JobState.h"
#include "manager/CScannerManagerScannerItem.h"
#include "support/Dbg.h"

#include "zvlld/zvstatus.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <utility>

namespace zvlld {
namespace {

constexpr uint32_t kLog = 1;
// Upper bound for one page in bytes. PlanJobBuffers refuses larger client pages and caps the pipe
// sizes at it.
constexpr uint64_t kJobByteLimit = 150000000000ull;
// Page size assumed when the length is not known beforehand, 4 MiB.
constexpr uint64_t kUnknownLengthPage = 0x400000;
// 50 MiB; from this page size on, the staging buffer no longer holds a whole page.
constexpr uint64_t kStagingLimit = 0x3200000;

// Data with these compression codes is cut at jpegBoundary and not at line ends.
bool isJpegByte(uint32_t c) { return c >= 3 && c <= 6; }

// The job owns the new pipe and the returned pointer is only borrowed. It stays valid when
// job.pipes grows, because the vector moves the owners and not the pipes.
CExtPipe *addPipe(ScanJobState &job, const char *text, uint64_t minimum, uint64_t maximum)
{
    // The text serves as the format string, so it must take exactly two %lld values.
    DbgPrintf(kLog, text, static_cast<long long>(minimum), static_cast<long long>(maximum));
    PipeTuning tuning;
    tuning.PipeMemoryUsageDivider = job.rear ? 4 : 2;
    const uint32_t cacheSize = job.client.CacheSize;
    int64_t hard = 0x8000000;
    // The client's cache size counts only in mode 0 and up to 512 MiB; otherwise the limit stays
    // at 128 MiB. A job with a rear side gives each pipe half, so 256 MiB becomes 128 MiB.
    if (job.client.CacheMode == 0 && cacheSize >= 1 && cacheSize <= 0x20000000)
        hard = job.rear ? cacheSize / 2 : cacheSize;
    tuning.PipeDiskModeHardLimit = hard;
    job.pipes.push_back(
        std::make_unique<CExtPipe>(tuning, static_cast<int64_t>(minimum), static_cast<int64_t>(maximum)));
    return job.pipes.back().get();
}

// The de-multiplexer reads the front IO pipe; its outputs are set by the
// plan's pipes.
void setupDemux(ScanJobState &job)
{
    DeMuxSetup &d = job.demuxSetup;
    // The front IO pipe must exist by now, so callers run this after assigning job.frontIO.
    d.input = job.frontIO;
    d.duplexMode = job.duplexMode;
    d.unit = job.buffers.R != 0 ? static_cast<uint32_t>(job.demuxSetup.unit) : 0;
    d.unknownLength = job.unknownLength;
    d.rearPackets = job.rearPackets;
    d.bufferSize = static_cast<uint32_t>(job.buffers.T * 4);
    // The item pointer is copied into the callback, which therefore holds no reference to the job
    // state.
    d.cancelled = [item = job.item] { return JobCancelled(*item); };
}

// Pipes of the JPEG plans (decode, optionally process, optionally encode
// again), per side: IO -> decode [-> process] [-> encode] -> read; in
// interleaved duplex the de-multiplexer's two outputs take the place of the
// IO pipes. Each side's pipes carry their own packet headers, so the
// threads alternate between the front and the rear chain page by page.
void buildJpegPipes(ScanJobState &job)
{
    const JobBufferPlan &b = job.buffers;
    const bool process = (job.plan & kPlanDecodeProcessEncode) != 0;
    const char *texts[2][4] = {
        {"  Allocate Front IO pipe (size: %lld-%lld) ", "  Allocate Front Jpeg decode output pipe (size: %lld-%lld) ",
         "  Allocate Front Jpeg encode input pipe (size: %lld-%lld) ", "  Allocate Front Read pipe (size: %lld-%lld) "},
        {"  Allocate Rear IO pipe (size: %lld-%lld) ", "  Allocate Rear Jpeg decode output pipe (size: %lld-%lld) ",
         "  Allocate Rear Jpeg encode input pipe (size: %lld-%lld) ", "  Allocate Rear Read pipe (size: %lld-%lld) "}};
    // Pipes a plan does not need stay null, and the setups below choose their neighbours by
    // testing for that.
    CExtPipe *io[2] = {}, *decoded[2] = {}, *encodeIn[2] = {}, *read[2] = {};
    for (int side = 0; side < (job.rear ? 2 : 1); ++side) {
        // A de-multiplexed job gets one IO pipe, because both sides arrive in a single stream.
        if (side == 0 || !job.demux)
            io[side] = addPipe(job, texts[side][0], b.ioMin, b.ioMax);
        // Needed only if a step follows the decoder. A job that just decodes writes straight into
        // the read pipe.
        if (job.encodeJpeg || process)
            decoded[side] = addPipe(job, texts[side][1], b.threadMin, b.threadMax);
        if (job.encodeJpeg && process)
            encodeIn[side] = addPipe(job, texts[side][2], b.threadMin, b.threadMax);
        read[side] = addPipe(job, texts[side][3], b.threadMin, b.threadMax);
    }
    // Must be stored before the de-multiplexer's outputs replace the entries of io: job.frontIO
    // has to stay the pipe that the device fills.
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
    // Falls through to the read pipe when nothing follows. Decode only gives IO -> read; with
    // processing or encoding the decoder feeds its own output pipe.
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
    // The length is bounded by the array, so a serial number that fills it without a terminator is
    // not read past its end.
    dec.serial.assign(serial, strnlen(serial, sizeof item.DeviceInformation.szSerialNumber));
    dec.cancelled = [owner = &item] { return JobCancelled(*owner); };

    if (process) {
        ImageProcessSetup &s = job.processSetup;
        s.front = job.frontProcess.get();
        s.rear = job.rearProcess.get();
        s.frontIn = decoded[0];
        s.rearIn = decoded[1];
        // Without encoding, processing is the last step and writes to the read pipe.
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
        s.cancelled = [owner = &item] { return JobCancelled(*owner); };
    }
    if (job.encodeJpeg) {
        JpegEncodeSetup &e = job.encodeSetup;
        // Takes the processed strips if there are any, else the decoder's output directly.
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

} // namespace

int32_t BuildJobPipes(ScanJobState &job)
{
    // JPEG jobs have a layout of their own, so the plan cases below apply only to data that needs
    // no decoding. Both layouts take their sizes from job.buffers, which must be filled
    // beforehand.
    if (job.decodeJpeg) {
        buildJpegPipes(job);
        return 0;
    }
    const JobBufferPlan &b = job.buffers;
    const char *frontIO = "  Allocate Front IO pipe (size: %lld-%lld) ";
    const char *rearIO = "  Allocate Rear IO pipe (size: %lld-%lld) ";
    const char *frontRead = "  Allocate Front Read pipe (size: %lld-%lld) ";
    const char *rearRead = "  Allocate Rear Read pipe (size: %lld-%lld) ";
    job.frontIO = addPipe(job, frontIO, b.ioMin, b.ioMax);
    // Tells whether the rear side carries packet headers of its own. It decides between the IO or
    // thread sizes and a plain pipe of fixed size N, as well as the processing variant.
    const bool rearHeaders = job.SideStreams();
    switch (job.plan) {
    // No thread stands between device and client: both names point to one pipe, which job.pipes
    // owns once.
    case 0: job.frontRead = job.frontIO; break;
    case kPlanFrontStages: job.frontRead = addPipe(job, frontRead, b.threadMin, b.threadMax); break;
    case kPlanRear:
        // Two-buffer rear payloads, or a rear stream with headers of its own.
        job.rearIO = rearHeaders ? addPipe(job, rearIO, b.ioMin, b.ioMax) : addPipe(job, rearIO, b.N, b.N);
        // With a rear side but no stages, the client likewise reads straight from the two IO
        // pipes.
        job.frontRead = job.frontIO;
        job.rearRead = job.rearIO;
        break;
    case kPlanRear | kPlanFrontStages:
        job.rearIO = rearHeaders ? addPipe(job, rearIO, b.ioMin, b.ioMax) : addPipe(job, rearIO, b.N, b.N);
        job.frontRead = addPipe(job, frontRead, b.threadMin, b.threadMax);
        job.rearRead =
            rearHeaders ? addPipe(job, rearRead, b.threadMin, b.threadMax) : addPipe(job, rearRead, b.N, b.N);
        break;
    case kPlanRear | kPlanDeMux:
        // The de-multiplexer writes directly into the read pipes; the block after the switch
        // connects them.
        job.frontRead = addPipe(job, frontRead, b.threadMin, b.threadMax);
        // A rear side with packets of its own waits whole while the client
        // reads the front page.
        job.rearRead = rearHeaders ? addPipe(job, rearRead, b.ioMin, b.ioMax) : addPipe(job, rearRead, b.N, b.N);
        break;
    // The longest chain here: IO -> de-multiplexer -> one pipe per side -> stages -> read. The
    // middle pipes have no field in the job, so demuxSetup carries them to the processing setup
    // below.
    case kPlanRear | kPlanDeMux | kPlanFrontStages: {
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
    // Combinations not listed are refused. The front IO pipe made above stays in job.pipes.
    default: return -UVAR_PARAMETER_CHECK_ERROR;
    }
    if (job.demux) {
        // Only this plan needs its outputs set here; the one with stages set them in the switch.
        if (job.plan == (kPlanRear | kPlanDeMux)) {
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
        // The stages read what the de-multiplexer has split, or the IO pipes if there is none.
        if (job.plan == (kPlanRear | kPlanDeMux | kPlanFrontStages)) {
            s.frontIn = job.demuxSetup.front;
            s.rearIn = job.demuxSetup.rear;
        } else {
            s.frontIn = job.frontIO;
            s.rearIn = job.rearIO;
        }
        // Without a rear side the job is simplex. Otherwise the sides are handled apart if the
        // rear has headers, and as one shared stream if it has not.
        s.variant = !job.rear     ? ImageProcessSetup::Variant::Simplex
                    : rearHeaders ? ImageProcessSetup::Variant::SeparateStreams
                                  : ImageProcessSetup::Variant::SharedStream;
        s.duplexJob = job.rear;
        s.pixelNum = job.client.PixelNum;
        s.bytesPerLine = job.client.BytesPerLine;
        s.scanMode = job.client.ScanMode;
        s.bitsPerPixel = job.client.BitsPerPixel;
        s.workBufferSize = static_cast<uint32_t>(job.buffers.T * 4);
        s.cancelled = [item = job.item] { return JobCancelled(*item); };
    }
    return 0;
}


// Tests a plan against the chains that buildJpegPipes can lay out. The separate rear bit is not
// masked out, so a plan with it gives false, as does decode-process-encode without the front
// stages bit.
bool JpegPlanHasPipes(uint32_t plan)
{
    // The de-multiplexer and a rear side come before the chain.
    switch (plan & ~uint32_t{kPlanDeMux | kPlanRear}) {
    case 0:                                          // the device's stream goes to the client as it is
    case kPlanDecodeProcessEncode | kPlanFrontStages: // decode, process, encode
    case kPlanReencode:                              // decode, encode
    case kPlanDecodeOnly:                            // decode
    case kPlanDecodeOnly | kPlanReencode:            // decode
    case kPlanDecodeOnly | kPlanDecodeProcessEncode | kPlanFrontStages: // decode, process
        return true;
    default: return false;
    }
}

// Each flag sets its own bit and no combination is refused here. For example, demux with rear
// gives the plan that BuildJobPipes serves without a processing step; unsupported sums fail there
// or in JpegPlanHasPipes.
uint32_t ThreadPlanNumber(bool frontList, bool demux, bool rear, bool separateRear, bool decodeProcessEncode,
                          bool reencode, bool decodeOnly)
{
    const std::pair<bool, PlanBit> bits[] = {
        {frontList, kPlanFrontStages},
        {demux, kPlanDeMux},
        {rear, kPlanRear},
        {separateRear, kPlanSeparateRear},
        {decodeProcessEncode, kPlanDecodeProcessEncode},
        {reencode, kPlanReencode},
        {decodeOnly, kPlanDecodeOnly},
    };
    uint32_t plan = 0;
    for (const auto &[set, bit] : bits)
        if (set)
            plan |= bit;
    return plan;
}

int32_t PlanJobBuffers(const JobPlanInput &in, JobBufferPlan *out)
{
    // Filled locally and copied out at the very end, so a failed call leaves *out untouched.
    JobBufferPlan p;
    // Rounds down to whole bytes: 2550 pixels of 1 bit give 318. Fewer than 8 such pixels give 0,
    // which the next check refuses.
    p.bpl = uint64_t{in.devicePixelNum} * in.deviceBitsPerPixel / 8;
    uint64_t T = in.transferSize;
    // Zero values would reach the divisions and lcm calls below, and the upper bounds keep their
    // products small.
    if (p.bpl == 0 || T == 0 || T > kMaxDeviceUnit || in.lineBoundary == 0 || in.jpegBoundary == 0 ||
        in.lineBoundary > kMaxDeviceUnit || in.jpegBoundary > kMaxDeviceUnit || in.clientBytesPerLine == 0 ||
        p.bpl > kMaxDeviceUnit || (in.demux && (in.demuxUnit == 0 || in.demuxUnit > kMaxDeviceUnit)))
        return -UVAR_PARAMETER_CHECK_ERROR;
    const uint64_t clientLine = uint64_t{in.clientPixelNum} * in.clientBitsPerPixel / 8;
    if (in.unknownLength) {
        // W is the page in bytes as the device sends it, A the page as the client receives it.
        // Here both are assumed, since no line count can be relied on.
        p.W = p.A = kUnknownLengthPage;
    } else if (in.continuous) {
        // A continuous job is planned for 14 * YRes lines, for example 4200 lines at 300.
        p.W = p.A = 14ull * in.deviceYRes * p.bpl;
    } else {
        p.W = p.bpl * in.deviceLineNum;
        p.A = clientLine * in.clientLineNum;
    }
    const uint64_t lb = in.lineBoundary;
    // These two modes need an even number of lines per block: a boundary of 3 becomes 6, while 4
    // stays 4.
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
            // The read must end on a pair of units and on a line end. With D 512 and 300 bytes per
            // line, L is 76800; a T of 200000 then gives 153600, and a T below L gives one L.
            const uint64_t L = std::lcm<uint64_t>(2 * D, p.bpl);
            p.R = T <= L ? L : T / L * L;
        }
    } else {
        // Widens the block so that it splits into two equal sides of whole units. B 300 and D 200
        // have the lcm 600, which doubles to 1200.
        if (in.demux)
            p.B = std::lcm<uint64_t>(2 * std::lcm<uint64_t>(p.B, D), p.bpl);
        // Rounds the transfer size down to whole blocks but never below one. With B 1200, a T of
        // 5000 gives 4800 and a T of 1000 gives 1200.
        p.R = T < p.B ? p.B : T / p.B * p.B;
    }
    // The lcm of unrelated sizes can approach their product, so the result needs a bound even
    // though each input passed its own.
    if (p.R == 0 || p.R > 4 * kMaxDeviceUnit)
        return -UVAR_PARAMETER_CHECK_ERROR;
    if (in.demux)
        T = std::max<uint64_t>(T, 2 * D);
    // T grows only after R was derived from the requested size. From here on T is at least R, so a
    // buffer of T bytes holds one device read.
    T = std::max<uint64_t>(T, p.R);
    p.T = T;

    // Staging buffer: sized from what one client read asks for, never from
    // a page size that an unknown length makes meaningless.
    const uint64_t cbpl = in.clientBytesPerLine;
    // A read size given by the client is taken as it is, whatever the page size.
    if (in.clientReadSize != 0) {
        p.staging = in.clientReadSize;
        p.clientReadSize = in.clientReadSize;
    } else if (p.A >= kStagingLimit || in.unknownLength || in.continuous) {
        DbgPrintf(kLog, "AP buffer size more than 50MB , need adjust.");
        // Whole client lines up to 50 MiB, and at least one line. With 7650 bytes per line, 6853
        // lines fit, which makes 52425450 bytes.
        p.staging = std::max<uint64_t>(cbpl, cbpl * (kStagingLimit / cbpl));
        p.clientReadSize = static_cast<uint32_t>(std::min<uint64_t>(p.staging, UINT32_MAX));
        p.adjusted = true;
        DbgPrintf(kLog, "Reallocate AP buffer size=%lld", static_cast<long long>(p.staging));
    } else {
        // Keeps the buffer from being empty when the client page has no lines.
        p.staging = std::max<uint64_t>(p.A, 1);
    }
    // Staging sizes must fit in 32 bits; larger ones are reported as failed memory.
    if (p.staging > UINT32_MAX)
        return -UVAR_ALLOCATE_MEMORY_FAILED;
    const uint64_t J = 16 * p.bpl;
    // Whole groups of 16 device lines, strictly more than T. At 100 bytes per line J is 1600, and
    // a T of 4000 gives 4800.
    p.jpegDecodeSize = T >= J ? J * (T / J + 1) : J;

    // Continuous jobs are exempt, since their page size is only an assumption.
    const bool sizeGuard = in.rear && !in.separateRear && !in.continuous ? true : !in.continuous && !in.unknownLength;
    if (sizeGuard && p.A > kJobByteLimit)
        return -UVAR_ALLOCATE_MEMORY_FAILED;
    if (p.W > kJobByteLimit) {
        p.ioMin = p.N = kJobByteLimit;
    } else {
        // One page plus 28 bytes for each full T in it and a fixed 590. With W 8000000 and T
        // 1000000 that makes 8000814.
        p.ioMin = p.W + 28 * (p.W / T) + 590;
        p.N = p.A + p.A / 2;
    }
    if (in.pageByPage || in.unknownLength) {
        // Here the IO pipe is sized for one page and not for a batch.
        p.ioMax = std::max(p.N, p.ioMin);
    } else {
        DbgPrintf(kLog, " BatchScan - BatchScanCachePage = %d", static_cast<int>(in.pageRangeMax));
        p.ioMax = p.ioMin * in.pageRangeMax;
        // The single stream carries both sides of a sheet, so both bounds double.
        if (in.demux) {
            p.ioMax *= 2;
            p.ioMin *= 2;
        }
        // The threshold caps the batch cache but never pushes it below one page; a negative
        // threshold counts as zero. With ioMin at 8 MB, 100 pages ask for 800 MB, and a threshold
        // of 500 MB brings that down to 500 MB.
        if (static_cast<int64_t>(p.ioMax) > in.disableThreshold)
            p.ioMax = std::max<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(in.disableThreshold, 0)), p.ioMin);
    }
    // Two-buffer rear pipes hold a whole sheet's rear side until its front
    // page has been read.
    p.N = std::max(p.N, p.ioMin);
    // Equal to 12 and 20 times (T + 28), so the pipes between threads hold 12 to 20 blocks of T
    // with the same 28 extra bytes as in ioMin.
    p.threadMin = 12 * T + 336;
    p.threadMax = 20 * T + 560;
    *out = p;
    return 0;
}

} // namespace zvlld
