// bench_pipeline: throughput of the driver's scan job pipeline for A4
// 300-dpi colour duplex pages, without a device: a producer thread plays
// the device read thread and writes interleaved duplex packets (transfer
// mode 1) into the IO pipe; the de-multiplexing thread splits them; one
// image-processing thread per job converts both sides (planar colour to
// interleaved, rear mirrored); a reader drains the read pipes as the
// client read-back would.
//
// The reference, measured in the same run, is the producer alone writing
// the same bytes into one pipe that a reader drains (the raw delivery rate
// of the pipe layer). Printed: pages per minute, CPU time per page, and
// the ratio of the pipeline's page rate to the reference rate. The aim is
// to keep up with a 120-pages-per-minute duplex scanner on one core.
//
// Every part runs in rounds that take turns with their reference (reference,
// pipeline, pipeline, reference, ...: the odd rounds in the reverse order),
// so both sides meet the same moments of a shared machine; each figure is
// the median of the rounds with the lowest and the highest, and each ratio
// the median of the rounds' ratios.
//
// Second, when built beside the scanner emulator: a whole A4 300-dpi
// colour duplex job through the driver API against the emulator over the
// network link (EOF duplex transfer), against the emulator's raw delivery
// in the same run: the same sheets read with the driver's own device
// exchanges and nothing else (no pipes, threads or client callback). The
// emulator is a process of its own: the CPU time printed is the driver's.
// The job runs twice a round, with the pipes' memory blocks offered to the
// kernel as huge pages and without that hint.
//
// Third, the driver's JPEG path: A4 300-dpi colour pages through the JPEG
// decode thread (the scanner's JPEG stream to raw lines, as a job whose
// device sends JPEG and whose client wants raw lines runs it) and through
// the JPEG encode thread (raw lines to the client's JPEG stream), between
// pipes, with the driver's JPEG part started as the driver starts it: once
// with libjpeg-turbo beside the driver, once with its own codec. Each
// round of each of the two runs in a fresh process of this program: once
// the driver fails to load libjpeg it keeps to its own codec for the rest
// of the process, so a later round in one process would measure the own
// codec under the other's name. The codec the driver's part used is
// printed for every round (before and after its runs, as it may turn
// libjpeg off on a failure). The reference in the same process is
// libjpeg-turbo called directly on the same streams and lines (decode: the
// same stream into one buffer for the page; encode: the same lines with
// the quantisation and Huffman tables and the sampling of the driver's
// stream, read from it, into memory). Printed: ms
// of CPU per page of the driver's thread alone and its ratio to libjpeg's,
// and the same for the whole process (with the test's threads that write
// the input pipe and drain the output pipe, work the direct call does not
// have).
//
// The decode thread runs beside the test's reader, which copies every
// decoded line out of the output pipe as it arrives (26 MB a page): memory
// traffic on the same lines, at the same time, that a direct call made
// alone does not meet. So the direct decode is measured twice: alone, and
// beside a reader thread that copies the same lines out of the page buffer
// strip by strip (the driver's strip height) as soon as libjpeg has
// written them, into a buffer of a packet's size, as the test's reader
// copies them out of the pipe. That reader follows the decode without a
// lock or a wake-up (it polls), so the direct call pays nothing for the
// hand-over: what the driver's thread costs beyond it (its pipe, its
// stream gathering, its entry points) is the driver's own work. And the
// driver's first job in a fresh process touches its memory (pipe blocks,
// stream buffers, libjpeg's work memory) for the first time, which on a
// virtual machine costs more than the decoding of a page, while the direct
// calls that follow it in the same process decode on memory already
// touched: so the driver's decode job runs a second time in the process.
// Printed: the first job against libjpeg alone (the earlier figure), the
// first job against libjpeg beside the reader, and like with like, the
// later job against libjpeg beside the reader. CPU is the decoding
// thread's own throughout.
//
// A job of the JPEG path is half as many pages as the first part's sheets,
// at least ten: a job's start (fresh pipe blocks, buffers and threads) is
// paid once per batch, and a job of two pages would count it five times
// over against what a feeder's batch pays per page.
//
// Usage: bench_pipeline [sheets [rounds]]   (default 20 sheets, 5 rounds)
#include "job/CExtPipe.h"
#include "job/CImageProcess.h"
#include "job/CLumivex.h"
#include "job/DeDuplexThread.h"
#include "job/ImageProcessThread.h"
#include "job/JpegDecodeThread.h"
#include "job/JpegEncodeThread.h"
#include "job/PipePacket.h"
#include "lvjpeg/LVInterface.h"

#include "libjpeg/JPGLibJpegBinding.h"

#include "bench_support.h"
#include "jpeg_stream_tables.h"

#ifdef MRZ_EMULATOR_PATH
#include "api/ApiFrame.h"
#include "io/IoObject.h"
#include "io/tests/EmulatorProcess.h"
#include "job/tests/EmulatorJobPages.h"
#include "manager/CDeviceDescription.h"
#include "manager/CScannerManagerScannerItem.h"
#include "zvlld/zvapi.h"

#include <condition_variable>
#include <mutex>
#endif

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

using namespace zvlld;

namespace {

constexpr uint32_t kWidth = 2480; // A4 at 300 dpi
constexpr uint32_t kHeight = 3508;
constexpr uint32_t kLineBytes = kWidth * 3;
constexpr uint32_t kLinesPerUnit = 16; // de-multiplex unit in lines
constexpr uint32_t kUnit = kLinesPerUnit * kLineBytes;
constexpr uint32_t kPacketUnits = 8;                   // units per side in one packet
constexpr uint32_t kPacket = 2 * kPacketUnits * kUnit; // both sides
constexpr PipeTuning kTuning{2, int64_t{1} << 40};

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Timing {
    double wall, cpu;
};

template <typename Run>
Timing Measure(Run run)
{
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    run();
    const auto t1 = std::chrono::steady_clock::now();
    return {std::chrono::duration<double>(t1 - t0).count(), CpuSeconds() - cpu0};
}

// Rounds that alternate between the parts of one comparison (the second
// argument).
int g_rounds = 5;

// The timings of one side, a sample a round, wall and CPU apart.
struct Rounds {
    std::vector<double> wall, cpu;
    void add(const Timing &t)
    {
        wall.push_back(t.wall);
        cpu.push_back(t.cpu);
    }
};

// Each sample times `factor` (per page, per minute, in ms).
std::vector<double> Scaled(std::vector<double> samples, double factor)
{
    for (double &v : samples)
        v *= factor;
    return samples;
}

// Pages per minute of each round from its wall seconds.
std::vector<double> PagesPerMinute(const std::vector<double> &wall, double pages)
{
    std::vector<double> rates;
    for (double w : wall)
        rates.push_back(w > 0 ? pages / w * 60 : -1);
    return rates;
}

// "median (lowest-highest)" of the samples, `decimals` after the point.
std::string Shown(const std::vector<double> &samples, int decimals = 1)
{
    return bench::shown(bench::spreadOf(samples), decimals);
}

// The same for the ratios a / b round by round.
std::string RatioShown(const std::vector<double> &a, const std::vector<double> &b)
{
    return bench::shown(bench::ratioOf(a, b), 3);
}

// Writes `sheets` duplex sheets of packets into `pipe`.
void Produce(CExtPipe &pipe, unsigned sheets, const std::vector<uint8_t> &payload)
{
    const uint32_t sheetBytes = 2 * kHeight * kLineBytes;
    for (unsigned s = 0; s < sheets; ++s) {
        for (uint32_t done = 0; done < sheetBytes;) {
            const uint32_t size = std::min(kPacket, sheetBytes - done);
            PipePacketHeader h;
            h.type = PIPE_PACKET_DATA;
            h.dwSize = h.dwEffectiveSize = size;
            h.blLastImagePacket = done + size == sheetBytes;
            WritePipePacket(pipe, h, payload.data());
            done += size;
        }
        PipePacketHeader info;
        info.type = PIPE_PACKET_IMAGE_INFO;
        info.dwSize = kImageInfoPayloadSize;
        WritePipePacket(pipe, info, payload.data());
        PipePacketHeader eop;
        eop.type = PIPE_PACKET_EOP;
        WritePipePacket(pipe, eop, nullptr);
        PipePacketHeader close;
        close.type = PIPE_PACKET_PAGE_CLOSE;
        close.blJobFinished = s + 1 == sheets;
        WritePipePacket(pipe, close, nullptr);
    }
}

// Reads every packet of `pipe` until the job's last page close.
void DrainPackets(CExtPipe &pipe, std::vector<uint8_t> &buffer)
{
    for (;;) {
        PipePacketHeader h;
        if (!ReadPipePacketHeader(pipe, &h))
            return;
        if (ReadPipePacketPayload(pipe, h, buffer.data(), buffer.size()) != PayloadRead::Ok)
            return;
        if (h.type == PIPE_PACKET_PAGE_CLOSE && h.blJobFinished)
            return;
    }
}

Timing Reference(unsigned sheets, const std::vector<uint8_t> &payload)
{
    CExtPipe pipe(kTuning, 4 * int64_t{kPacket}, 8 * int64_t{kPacket});
    std::vector<uint8_t> buffer(kPacket + 4096);
    return Measure([&] {
        std::thread reader([&] { DrainPackets(pipe, buffer); });
        Produce(pipe, sheets, payload);
        reader.join();
    });
}

Timing Pipeline(unsigned sheets, const std::vector<uint8_t> &payload)
{
    const int64_t small = 4 * int64_t{kPacket}, large = 8 * int64_t{kPacket};
    CExtPipe io(kTuning, small, large), demuxFront(kTuning, small, large), demuxRear(kTuning, small, large);
    CExtPipe readFront(kTuning, small, large), readRear(kTuning, small, large);

    CImageProcess_Parameter_Pixel pixels{kWidth};
    CImageProcess_Parameter_HorizontalMirror mirror{kWidth, 3};
    CImageProcess_InitializeParameter frontList[] = {{STAGE_BITTERN_COLOR_PACK, &pixels}};
    CImageProcess_InitializeParameter rearList[] = {{STAGE_BITTERN_COLOR_PACK, &pixels},
                                                    {STAGE_HORIZONTAL_MIRROR, &mirror}};
    CImageProcess front, rear;
    if (!front.Initialize(1, frontList) || !rear.Initialize(2, rearList)) {
        std::fprintf(stderr, "stage lists refused\n");
        std::exit(1);
    }
    DeMuxSetup demux;
    demux.input = &io;
    demux.front = &demuxFront;
    demux.rear = &demuxRear;
    demux.duplexMode = 1;
    demux.unit = kUnit;
    demux.bufferSize = kPacket + 4096;
    ImageProcessSetup ip;
    ip.variant = ImageProcessSetup::Variant::SharedStream;
    ip.frontIn = &demuxFront;
    ip.frontOut = &readFront;
    ip.rearIn = &demuxRear;
    ip.rearOut = &readRear;
    ip.front = &front;
    ip.rear = &rear;
    ip.pixelNum = kWidth;
    ip.bytesPerLine = kLineBytes;
    ip.scanMode = 4;
    ip.bitsPerPixel = 24;
    ip.workBufferSize = kPacket;
    std::vector<uint8_t> buffer(kPacket + 4096);
    return Measure([&] {
        std::thread demuxThread([&] { RunDeDuplex(demux); });
        std::thread ipThread([&] { RunImageProcessing(ip); });
        std::thread rearReader([&] {
            // The headerless rear side, drained as it comes.
            std::vector<uint8_t> rearBuffer(kUnit);
            while (readRear.Read(kUnit, rearBuffer.data()))
                ;
        });
        std::thread frontReader([&] { DrainPackets(readFront, buffer); });
        Produce(io, sheets, payload);
        demuxThread.join();
        ipThread.join();
        frontReader.join();
        readRear.Abort();
        rearReader.join();
    });
}

namespace jpegpath {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kStripLines = 64;    // lines per data packet into the encoder
constexpr uint32_t kChunk = 256 * 1024; // JPEG bytes per data packet into the decoder
// The decode thread's strip buffer: whole 16-line units beyond one
// transfer block, as a scan job sizes it; its strip height in lines.
constexpr uint32_t kDecodeBufferSize = 16 * kLineBytes * (kChunk / (16 * kLineBytes) + 1);
constexpr uint32_t kDecodeStripLines = kDecodeBufferSize / kLineBytes;

// What scans have: a smooth background, text-like blocks, a photo region
// and noise.
Bytes MakePage()
{
    Bytes page(size_t{kHeight} * kLineBytes);
    uint32_t noise = 1;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            noise = noise * 1103515245u + 12345u;
            const int n = static_cast<int>((noise >> 16) & 7) - 3;
            int r = 235, g = 232, b = 225;
            if (y > 300 && y < 2400 && x > 200 && x < 2280 && ((y / 40) % 2 == 0) && ((x / 23) % 5 != 0)) {
                r = g = b = 30; // text-like blocks
            } else if (y >= 2500 && y < 3300 && x > 300 && x < 2100) {
                r = static_cast<int>(x * 255 / kWidth); // photo region
                g = static_cast<int>((y - 2500) * 255 / 800);
                b = 255 - r;
            }
            uint8_t *p = &page[size_t{y} * kLineBytes + size_t{x} * 3];
            p[0] = static_cast<uint8_t>(std::clamp(r + n, 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp(g + n, 0, 255));
            p[2] = static_cast<uint8_t>(std::clamp(b + n, 0, 255));
        }
    return page;
}

// libjpeg-turbo's encode of the page, in memory; `tables` sets the tables
// and sampling after libjpeg's defaults.
Bytes LibJpegEncode(const Bytes &page, const std::function<void(jpeg_compress_struct &)> &tables)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = kWidth;
    c.image_height = kHeight;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    tables(c);
    c.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<uint8_t *>(&page[size_t{c.next_scanline} * kLineBytes]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    Bytes stream(out, out + size);
    jpeg_destroy_compress(&c);
    std::free(out);
    return stream;
}

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Starts libjpeg-turbo's decode of a stream held in memory, as RGB.
void BeginLibJpegDecode(jpeg_decompress_struct &d, jpeg_error_mgr &err, const Bytes &stream)
{
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, stream.data(), static_cast<unsigned long>(stream.size()));
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
}

// libjpeg-turbo's decode of a stream into one buffer for the page.
bool LibJpegDecode(const Bytes &stream, Bytes &page)
{
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    BeginLibJpegDecode(d, err, stream);
    const bool fits = d.output_width == kWidth && d.output_height <= kHeight;
    while (fits && d.output_scanline < d.output_height) {
        JSAMPROW row = &page[size_t{d.output_scanline} * kLineBytes];
        jpeg_read_scanlines(&d, &row, 1);
    }
    if (fits)
        jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return fits;
}

// libjpeg-turbo's decode of `pages` pages of a stream into one buffer for
// the page, beside a reader thread that copies every strip of lines
// (kDecodeStripLines, the driver's strip height) out of that buffer as
// soon as libjpeg has written it, into a buffer of a packet's size: the
// reader load the driver's decode thread runs beside. The reader polls the
// count of decoded lines, so the decode pays nothing for the hand-over; it
// waits (sleeping) only where it would overwrite lines of the page before
// that the reader has not copied yet. Answers the decoding thread's CPU
// seconds, or a negative value when the stream does not fit the page.
double LibJpegDecodeBesideReader(const Bytes &stream, Bytes &page, unsigned pages)
{
    const uint64_t total = uint64_t{pages} * kHeight;
    std::atomic<uint64_t> decoded{0}, copied{0};
    std::atomic<bool> failed{false};
    std::thread reader([&] {
        Bytes packet(size_t{kDecodeStripLines} * kLineBytes);
        uint64_t done = 0;
        while (done < total && !failed.load(std::memory_order_acquire)) {
            const uint64_t ready = decoded.load(std::memory_order_acquire);
            const uint64_t line = done % kHeight;
            const uint64_t n = std::min<uint64_t>({kDecodeStripLines, kHeight - line, total - done});
            if (ready < done + n) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                continue;
            }
            std::memcpy(packet.data(), &page[line * kLineBytes], n * kLineBytes);
            done += n;
            copied.store(done, std::memory_order_release);
        }
    });
    const double start = ThreadCpuSeconds();
    bool ok = true;
    for (unsigned p = 0; p < pages && ok; ++p) {
        jpeg_decompress_struct d{};
        jpeg_error_mgr err{};
        BeginLibJpegDecode(d, err, stream);
        ok = d.output_width == kWidth && d.output_height == kHeight;
        const uint64_t first = uint64_t{p} * kHeight;
        while (ok && d.output_scanline < d.output_height) {
            const uint64_t at = first + d.output_scanline;
            const uint64_t stripEnd = std::min<uint64_t>(first + kHeight, at + kDecodeStripLines);
            // The lines of the page before at these places must be copied.
            while (p > 0 && copied.load(std::memory_order_acquire) + kHeight < stripEnd)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            while (d.output_scanline < stripEnd - first) {
                JSAMPROW row = &page[size_t{d.output_scanline} * kLineBytes];
                jpeg_read_scanlines(&d, &row, 1);
            }
            decoded.store(stripEnd, std::memory_order_release);
        }
        if (ok)
            jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
    }
    const double cpu = ThreadCpuSeconds() - start;
    failed.store(!ok, std::memory_order_release);
    reader.join();
    return ok ? cpu : -1;
}

Bytes ImageInfo(uint32_t size)
{
    Bytes info(kImageInfoPayloadSize, 0);
    PutInfoField(info.data(), kInfoWidth, kWidth);
    PutInfoField(info.data(), kInfoHeight, kHeight);
    PutInfoField(info.data(), kInfoSize, size);
    PutInfoField(info.data(), kInfoBytesPerLine, kLineBytes);
    return info;
}

void Put(CExtPipe &pipe, uint32_t type, const uint8_t *payload, uint32_t size, bool finished = false)
{
    PipePacketHeader h;
    h.type = type;
    h.dwSize = h.dwEffectiveSize = size;
    h.blJobFinished = finished ? 1 : 0;
    WritePipePacket(pipe, h, payload);
}

// Writes `pages` pages of `data` in packets of `chunk` bytes, each with
// its image information, end of page and close.
void ProducePages(CExtPipe &pipe, unsigned pages, const Bytes &data, uint32_t chunk, const Bytes &info)
{
    for (unsigned p = 0; p < pages; ++p) {
        for (size_t at = 0; at < data.size(); at += chunk)
            Put(pipe, PIPE_PACKET_DATA, data.data() + at,
                static_cast<uint32_t>(std::min<size_t>(chunk, data.size() - at)));
        Put(pipe, PIPE_PACKET_IMAGE_INFO, info.data(), static_cast<uint32_t>(info.size()));
        Put(pipe, PIPE_PACKET_EOP, nullptr, 0);
        pipe.IncreasePageCount();
        Put(pipe, PIPE_PACKET_PAGE_CLOSE, nullptr, 0, p + 1 == pages);
    }
}

// Collects the data payloads of the first page and counts the bytes of all.
struct Collected {
    Bytes firstPage;
    uint64_t bytes = 0;
};

Collected Collect(CExtPipe &pipe, size_t bufferSize)
{
    Collected c;
    // Room for a whole page up front, as the reference's page buffer has,
    // so that the client's own growth is not counted as the driver's.
    c.firstPage.reserve(size_t{kHeight} * kLineBytes);
    Bytes buffer(bufferSize);
    bool first = true;
    for (;;) {
        PipePacketHeader h;
        if (!ReadPipePacketHeader(pipe, &h) ||
            ReadPipePacketPayload(pipe, h, buffer.data(), buffer.size()) != PayloadRead::Ok)
            return c;
        if (h.type == PIPE_PACKET_DATA) {
            c.bytes += h.dwSize;
            if (first)
                c.firstPage.insert(c.firstPage.end(), buffer.begin(), buffer.begin() + h.dwSize);
        }
        if (h.type == PIPE_PACKET_PAGE_CLOSE) {
            first = false;
            if (h.blJobFinished)
                return c;
        }
    }
}

struct PathRun {
    Timing timing;
    double threadCpu = -1; // the driver's thread alone
    Collected out;
    int32_t status = 1;
};

// Runs the driver's thread body, noting its own CPU time.
template <typename Body>
void TimedThread(PathRun &run, Body body)
{
    const double start = ThreadCpuSeconds();
    run.status = body();
    run.threadCpu = ThreadCpuSeconds() - start;
}

PathRun DriverDecode(CLumivex &lumivex, unsigned pages, const Bytes &stream)
{
    CExtPipe in(kTuning, 0, 0), out(kTuning, 0, 0);
    JpegDecodeSetup s;
    s.frontIn = &in;
    s.frontOut = &out;
    s.lumivex = &lumivex;
    s.workBufferSize = kChunk;
    s.decodeBufferSize = kDecodeBufferSize;
    s.pixelNum = kWidth;
    s.lineNum = kHeight;
    s.bitsPerPixel = 24;
    s.xRes = s.yRes = 300;
    s.scanMode = 0x3000004;
    s.scanMethod = 1;
    PathRun run;
    const Bytes info = ImageInfo(static_cast<uint32_t>(stream.size()));
    run.timing = Measure([&] {
        std::thread decoder([&] { TimedThread(run, [&] { return RunJpegDecode(s); }); });
        std::thread reader([&] { run.out = Collect(out, s.decodeBufferSize + 4096); });
        ProducePages(in, pages, stream, kChunk, info);
        decoder.join();
        reader.join();
    });
    return run;
}

PathRun DriverEncode(CLumivex &lumivex, unsigned pages, const Bytes &page)
{
    CExtPipe in(kTuning, 0, 0), out(kTuning, 0, 0);
    JpegEncodeSetup s;
    s.frontIn = &in;
    s.frontOut = &out;
    s.lumivex = &lumivex;
    s.scanMode = 0x3000004;
    s.bitsPerPixel = 24;
    s.pixelNum = kWidth;
    s.bytesPerLine = kLineBytes;
    s.xRes = s.yRes = 300;
    s.transferSize = kChunk;
    s.workBufferSize = kStripLines * kLineBytes;
    PathRun run;
    const Bytes info = ImageInfo(static_cast<uint32_t>(page.size()));
    run.timing = Measure([&] {
        std::thread encoder([&] { TimedThread(run, [&] { return RunJpegEncode(s); }); });
        std::thread reader([&] { run.out = Collect(out, kChunk + 4096); });
        ProducePages(in, pages, page, kStripLines * kLineBytes, info);
        encoder.join();
        reader.join();
    });
    return run;
}

// The file that holds `symbol`, or "" when none does.
std::string FileOf(const void *symbol)
{
    Dl_info where{};
    if (symbol == nullptr || dladdr(symbol, &where) == 0 || where.dli_fname == nullptr)
        return {};
    return where.dli_fname;
}

// The file libjpeg-turbo was loaded from (the copy this program links).
std::string LibJpegPath() { return FileOf(reinterpret_cast<const void *>(&jpeg_CreateDecompress)); }

constexpr const char *kOwnCodec = "own codec";

// What the driver's JPEG part codes with now: the file its libjpeg calls
// go to, or "own codec" when it is not bound or turned off.
std::string DriverCodec()
{
    if (jpgLibJPEGEnabled() == 0 || jpgLVIsLibJPEGLoaded() == 0)
        return kOwnCodec;
    const std::string file = FileOf(reinterpret_cast<const void *>(LibJPEG_jpeg_CreateDecompress));
    return file.empty() ? "libjpeg (file unknown)" : file;
}

// One round of one edition: the driver's threads and the direct libjpeg
// calls, in one process.
struct EditionRound {
    PathRun dec{}, enc{};
    PathRun decLater{}; // a later decode job of the same process
    Timing refDecode{}, refEncode{};
    double refDecodeBeside = -1; // the decoding thread's CPU beside the reader
    int differing = 0, sameTables = 0, hSampling = 0, vSampling = 0;
    double encodedMB = 0, refEncodedMB = 0;
    std::string codecBefore, codecAfter; // the driver's, before and after its runs
};

// The driver's JPEG part turns libjpeg off for the rest of a process once
// it fails to load it (and never back on), so each round of each edition
// runs in a process of its own: this is that process's work. Prints one
// line of figures and two lines naming the codec before and after.
int MeasureEdition(const char *file, unsigned pages)
{
    const Bytes page = MakePage();
    // The scanner's stream: libjpeg-turbo at quality 80, 4:2:2.
    const Bytes stream = LibJpegEncode(page, [](jpeg_compress_struct &c) {
        jpeg_set_quality(&c, 80, TRUE);
        c.comp_info[0].h_samp_factor = 2;
        c.comp_info[0].v_samp_factor = 1;
    });
    LVSetLibJpegFileForTest(file);
    CLumivex lumivex;
    if (!lumivex.Initialize()) {
        std::fprintf(stderr, "the driver's JPEG part did not start\n");
        return 1;
    }
    EditionRound r;
    r.codecBefore = DriverCodec();
    r.dec = DriverDecode(lumivex, pages, stream);
    r.enc = DriverEncode(lumivex, pages, page);
    r.decLater = DriverDecode(lumivex, pages, stream);
    r.codecAfter = DriverCodec();
    lumivex.Terminate();
    if (r.dec.status != 0 || r.enc.status != 0 || r.dec.out.firstPage.size() != page.size() || r.decLater.status != 0 ||
        r.decLater.out.firstPage != r.dec.out.firstPage || r.enc.out.firstPage.empty()) {
        std::fprintf(stderr, "the driver's JPEG path failed (decode %d, %zu bytes; encode %d)\n",
                     static_cast<int>(r.dec.status), r.dec.out.firstPage.size(), static_cast<int>(r.enc.status));
        return 1;
    }
    Bytes decoded(page.size());
    bool refOk = true;
    r.refDecode = Measure([&] {
        for (unsigned p = 0; p < pages; ++p)
            refOk = LibJpegDecode(stream, decoded) && refOk;
    });
    r.refDecodeBeside = LibJpegDecodeBesideReader(stream, decoded, pages);
    if (!refOk || r.refDecodeBeside < 0) {
        std::fprintf(stderr, "libjpeg-turbo could not decode the stream\n");
        return 1;
    }
    // libjpeg codes with the tables and sampling of the driver's stream,
    // whichever codec made it.
    bench::StreamTables driverTables, refTables;
    if (!bench::readTables(r.enc.out.firstPage, &driverTables) || driverTables.components != 3) {
        std::fprintf(stderr, "the driver's JPEG stream has no baseline colour frame\n");
        return 1;
    }
    const auto driverCoding = [&](jpeg_compress_struct &c) {
        bench::loadTables(&c, driverTables, {jpeg_add_quant_table, jpeg_alloc_huff_table});
    };
    Bytes refStream;
    r.refEncode = Measure([&] {
        for (unsigned p = 0; p < pages; ++p)
            refStream = LibJpegEncode(page, driverCoding);
    });
    r.sameTables = bench::readTables(refStream, &refTables) && refTables == driverTables;
    r.hSampling = driverTables.h[0];
    r.vSampling = driverTables.v[0];
    for (size_t i = 0; i < page.size(); ++i)
        r.differing += std::abs(int{r.dec.out.firstPage[i]} - int{decoded[i]}) > 3;
    std::printf("%.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f %d %d %d %d %.6f %.6f %.6f %.6f\n", r.dec.threadCpu,
                r.dec.timing.cpu, r.dec.timing.wall, r.enc.threadCpu, r.enc.timing.cpu, r.enc.timing.wall,
                r.refDecode.cpu, r.refEncode.cpu, r.differing, r.sameTables, r.hSampling, r.vSampling,
                r.enc.out.firstPage.size() / 1e6, refStream.size() / 1e6, r.refDecodeBeside, r.decLater.threadCpu);
    std::printf("%s\n%s\n", r.codecBefore.c_str(), r.codecAfter.c_str());
    return 0;
}

constexpr const char *kEditionSwitch = "--jpeg-edition";

// Runs MeasureEdition in a fresh process of this program and reads its
// report; false when it failed or reported nothing readable.
bool SpawnEdition(const std::string &file, unsigned pages, EditionRound *r)
{
    int out[2];
    if (pipe(out) != 0)
        return false;
    const std::string count = std::to_string(pages);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        char *const args[] = {const_cast<char *>("bench_pipeline"), const_cast<char *>(kEditionSwitch),
                              const_cast<char *>(file.c_str()), const_cast<char *>(count.c_str()), nullptr};
        execv("/proc/self/exe", args);
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    const size_t first = text.find('\n'), second = text.find('\n', first + 1), third = text.find('\n', second + 1);
    if (third == std::string::npos)
        return false;
    r->codecBefore = text.substr(first + 1, second - first - 1);
    r->codecAfter = text.substr(second + 1, third - second - 1);
    return std::sscanf(text.c_str(), "%lf %lf %lf %lf %lf %lf %lf %lf %d %d %d %d %lf %lf %lf %lf", &r->dec.threadCpu,
                       &r->dec.timing.cpu, &r->dec.timing.wall, &r->enc.threadCpu, &r->enc.timing.cpu,
                       &r->enc.timing.wall, &r->refDecode.cpu, &r->refEncode.cpu, &r->differing, &r->sameTables,
                       &r->hSampling, &r->vSampling, &r->encodedMB, &r->refEncodedMB, &r->refDecodeBeside,
                       &r->decLater.threadCpu) == 16;
}

void Run(unsigned pages)
{
    const std::string libjpeg = LibJpegPath();
    std::printf("\nthe driver's JPEG path, %u A4 300 dpi colour pages, direct calls to libjpeg-turbo: %s\n", pages,
                libjpeg.empty() ? "(not found)" : libjpeg.c_str());
    std::printf("(each round of each edition in a process of its own: the driver turns libjpeg off for good once"
                " it fails to load it)\n");
    std::printf("(a round's process runs the driver's jobs first, as a scan would, then libjpeg's direct calls;"
                " the editions take turns, the odd rounds in the reverse order; median (lowest-highest) of the"
                " rounds, ratios the median of the rounds' ratios)\n");
    // The samples of the rounds that coded as the edition's name says, in
    // CPU seconds for all the pages of a job.
    struct Samples {
        std::vector<double> decThread, decProcess, decLaterThread, encThread, encProcess;
        std::vector<double> refDecode, refDecodeBeside, refEncode;
    };
    struct Edition {
        const char *name = "";
        std::string file;
        Samples samples;
        EditionRound last{};             // sizes, tables and differences of the last counted round
        std::vector<std::string> codecs; // the driver's codec in each round
        int measured = 0;                // rounds that coded as the name says
        bool ok = true;
    };
    Edition editions[2];
    editions[0].name = "with libjpeg-turbo";
    editions[0].file = libjpeg;
    editions[1].name = "own codec";
    editions[1].file = "/nonexistent/libjpeg-turbo.so";
    for (Edition &e : editions)
        e.ok = !e.file.empty();
    // Each round runs every edition, each beside libjpeg-turbo on the same
    // stream and lines (decode: the same stream into one buffer for the
    // page; encode: the same lines with the tables and sampling of the
    // driver's stream).
    for (int round = 0; round < g_rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            Edition &e = editions[round % 2 == 0 ? k : 1 - k];
            EditionRound r;
            if (!e.ok || !SpawnEdition(e.file, pages, &r)) {
                if (e.ok)
                    std::fprintf(stderr, "%s: the round's process failed\n", e.name);
                e.ok = false;
                continue;
            }
            e.codecs.push_back(r.codecBefore == r.codecAfter ? r.codecBefore : r.codecBefore + " then " + r.codecAfter);
            // A round that coded otherwise than its name says is not
            // counted under that name.
            const bool own = &e == &editions[1];
            if ((r.codecBefore == kOwnCodec) != own || (r.codecAfter == kOwnCodec) != own)
                continue;
            ++e.measured;
            Samples &m = e.samples;
            m.decThread.push_back(r.dec.threadCpu);
            m.decProcess.push_back(r.dec.timing.cpu);
            m.decLaterThread.push_back(r.decLater.threadCpu);
            m.encThread.push_back(r.enc.threadCpu);
            m.encProcess.push_back(r.enc.timing.cpu);
            m.refDecode.push_back(r.refDecode.cpu);
            m.refDecodeBeside.push_back(r.refDecodeBeside);
            m.refEncode.push_back(r.refEncode.cpu);
            e.last = r;
        }
    }
    const double msPerPage = 1000.0 / pages;
    for (const Edition &e : editions) {
        std::string codecs;
        for (const std::string &c : e.codecs)
            codecs += (codecs.empty() ? "" : ", ") + c;
        if (!codecs.empty())
            std::printf("%-19s the driver coded with, round by round: %s\n", e.name, codecs.c_str());
        if (e.file.empty())
            continue;
        if (!e.ok || e.measured == 0) {
            std::printf("%-19s %s: no figures\n", e.name,
                        e.ok ? "no round coded as the name says" : "a round failed (see above)");
            continue;
        }
        if (e.measured < g_rounds)
            std::printf("%-19s figures from %d of %d rounds\n", e.name, e.measured, g_rounds);
        const Samples &m = e.samples;
        const EditionRound &b = e.last;
        // The earlier figure: the first job of a fresh process (its pipes,
        // buffers and libjpeg's work memory touched for the first time)
        // against libjpeg alone on memory the process had touched before.
        std::printf("%-19s decode, first job of the process against libjpeg alone: thread %s ms CPU per page,"
                    " libjpeg %s ms, thread / libjpeg CPU %s; with the test's writer and reader %s ms, %s"
                    " (%d samples differ by more than 3)\n",
                    e.name, Shown(Scaled(m.decThread, msPerPage)).c_str(),
                    Shown(Scaled(m.refDecode, msPerPage)).c_str(), RatioShown(m.decThread, m.refDecode).c_str(),
                    Shown(Scaled(m.decProcess, msPerPage)).c_str(), RatioShown(m.decProcess, m.refDecode).c_str(),
                    b.differing);
        std::printf("%-19s decode, first job of the process against libjpeg beside the same reader load: thread"
                    " %s ms, libjpeg %s ms, thread / libjpeg CPU %s\n",
                    e.name, Shown(Scaled(m.decThread, msPerPage)).c_str(),
                    Shown(Scaled(m.refDecodeBeside, msPerPage)).c_str(),
                    RatioShown(m.decThread, m.refDecodeBeside).c_str());
        // Like with like: both sides on memory the process has touched
        // before (the driver's job still makes its own pipes and buffers),
        // both beside a reader copying every line out as it is written.
        std::printf("%-19s decode, like with like (a later job of the process against libjpeg beside the same reader"
                    " load): thread %s ms, libjpeg %s ms, thread / libjpeg CPU %s\n",
                    e.name, Shown(Scaled(m.decLaterThread, msPerPage)).c_str(),
                    Shown(Scaled(m.refDecodeBeside, msPerPage)).c_str(),
                    RatioShown(m.decLaterThread, m.refDecodeBeside).c_str());
        std::printf("%-19s encode: thread %s ms CPU per page, libjpeg %s ms, thread / libjpeg CPU %s;"
                    " with the test's writer and reader %s ms, %s (libjpeg given the tables of the driver's stream,"
                    " its own stream's tables the same: %s; %dx%d sampling; %.2f MB against %.2f MB)\n",
                    e.name, Shown(Scaled(m.encThread, msPerPage)).c_str(),
                    Shown(Scaled(m.refEncode, msPerPage)).c_str(), RatioShown(m.encThread, m.refEncode).c_str(),
                    Shown(Scaled(m.encProcess, msPerPage)).c_str(), RatioShown(m.encProcess, m.refEncode).c_str(),
                    b.sameTables ? "yes" : "NO", b.hSampling, b.vSampling, b.encodedMB, b.refEncodedMB);
    }
}

} // namespace jpegpath

#ifdef MRZ_EMULATOR_PATH
namespace emulated {

constexpr uint32_t kControlId = zvlld::jobtest::kEmulatorControlId;
constexpr const char *kDeviceId = zvlld::jobtest::kEmulatorDeviceId;
// What the client's callback saw.
struct Client {
    std::mutex lock;
    std::condition_variable changed;
    uint64_t bytes = 0;
    bool pageOver = false;
} g_client;

int64_t OnData(uint32_t, uint32_t *, void *, uint32_t bytes, int64_t, int64_t, STATUSLIST_VER200 *list)
{
    std::lock_guard<std::mutex> guard(g_client.lock);
    bool over = bytes == 0xFFFFFFFFu;
    if (!over)
        g_client.bytes += bytes;
    for (int64_t s : list->Status)
        over = over || s == -UVAR_END_OF_PAGE;
    if (over) {
        g_client.pageOver = true;
        g_client.changed.notify_all();
    }
    return 0;
}

SCANPARAMETER_VER200 A4ColourDuplex()
{
    SCANPARAMETER_VER200 scan{};
    scan.Version = 200;
    scan.Size = sizeof scan;
    scan.BaseRes = 300;
    scan.XRes = scan.YRes = 300;
    scan.Width = kWidth;
    scan.Length = kHeight;
    scan.PixelNum = kWidth;
    scan.LineNum = kHeight;
    scan.BitsPerPixel = 24;
    scan.BytesPerLine = kLineBytes;
    scan.ScanMode = 4;
    scan.ScanMethod = 4;
    return scan;
}

// The whole job through the driver API, until the feeder runs empty; false
// when it did not deliver `pages` pages.
bool DriverJob(uint32_t handle, unsigned pages, uint64_t *bytes)
{
    SCANPARAMETER_VER200 scan = A4ColourDuplex();
    {
        std::lock_guard<std::mutex> guard(g_client.lock);
        g_client.bytes = 0;
    }
    if (ZVStartJob(kControlId, &handle) != 0 || ZVSetParameter(kControlId, &handle, &scan) != 0) {
        std::fprintf(stderr, "the job was refused\n");
        return false;
    }
    unsigned delivered = 0;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(g_client.lock);
            g_client.pageOver = false;
        }
        const ZVSTATUS start = ZVStartScan(kControlId, &handle, OnData, 0);
        if (start != 0) {
            if (delivered != pages)
                std::fprintf(stderr, "start of page %u: %d\n", delivered + 1, static_cast<int>(start));
            break;
        }
        {
            std::unique_lock<std::mutex> guard(g_client.lock);
            g_client.changed.wait(guard, [] { return g_client.pageOver; });
        }
        const ZVSTATUS stop = ZVStopScan(kControlId, &handle, 0);
        if (stop != 0) {
            std::fprintf(stderr, "stop of page %u: %d\n", delivered + 1, static_cast<int>(stop));
            break;
        }
        ++delivered;
        const CScannerManagerScannerItem *item = ItemOfHandle(handle);
        if (item == nullptr || item->JobState.dwRunning == 0)
            break;
    }
    ZVStopJob(kControlId, &handle);
    std::lock_guard<std::mutex> guard(g_client.lock);
    *bytes = g_client.bytes;
    if (delivered != pages)
        std::fprintf(stderr, "the job delivered %u of %u pages\n", delivered, pages);
    return delivered == pages;
}

// The same sheets with the driver's device exchanges alone: the window,
// then per sheet reserve, image reads until both sides ended (an end of
// file each), release.
bool RawDelivery(uint32_t handle, unsigned sheets, uint64_t *bytes)
{
    CScannerManagerScannerItem *item = ItemOfHandle(handle);
    if (item == nullptr)
        return false;
    SCANPARAMETER_VER200 scan = A4ColourDuplex();
    if (ZVSetParameter(kControlId, &handle, &scan) != 0 || !item->pScanner->TransformScanParameter(item))
        return false;
    IoObject &io = *item->pIoObject;
    ZV_WindowDataSet_VER2 window{};
    item->pScanner->GetWindowDescriptor(item, &window);
    if (!io.IoLockStart() || !io.ReserveUnit(2) || !io.SetWindow(reinterpret_cast<uint8_t *>(&window), sizeof window))
        return false;
    std::vector<uint8_t> block(size_t{item->pScanner->GetTransferSize()} / kLineBytes * kLineBytes);
    bool ok = !block.empty();
    for (unsigned s = 0; ok && s < sheets; ++s) {
        uint8_t media[5] = {};
        ok = io.MediaCheck(media, sizeof media, 0) && io.ReserveUnit(0);
        for (int ends = 0; ok && ends < 2;) {
            uint32_t received = 0;
            const bool read =
                io.ReadImage(item, block.data(), nullptr, static_cast<uint32_t>(block.size()), 0, &received);
            *bytes += received;
            if (!read && io.GetLastStatus() == -UVAR_END_OF_FILE)
                ++ends;
            else if (!read)
                ok = false;
        }
        ok = ok && io.ReleaseUnit(0);
    }
    io.ReleaseUnit(2);
    io.IoLockEnd();
    return ok;
}

// One round: a fresh emulator whose feeder holds the sheets of both runs
// (a job reads the feeder empty): the raw run takes `sheets` sheets, the
// driver's job the rest.
bool Round(unsigned sheets, bool hugePages, Rounds *raw, Rounds *job, uint64_t *rawBytes, uint64_t *jobBytes)
{
    SetPipeHugePageHintForTest(hugePages);
    zvlld::test::EmulatorProcess emu({"--pages", std::to_string(2 * sheets), "--duplex-mode", "6"});
    if (!emu.running()) {
        std::fprintf(stderr, "the emulator did not start\n");
        return false;
    }
    zvlld::test::ScopedHome home(emu.home());
    RegisterDeviceConfigurationArray(zvlld::jobtest::emulatedDeviceTable());
    uint32_t handle = 0;
    bool rawOk = false, jobOk = false;
    *rawBytes = *jobBytes = 0;
    if (ZVInitializeDriver(kControlId) != 0 || ZVInitializeDevice(kControlId, kDeviceId, &handle) != 0) {
        std::fprintf(stderr, "the emulated scanner did not open\n");
    } else {
        raw->add(Measure([&] { rawOk = RawDelivery(handle, sheets, rawBytes); }));
        job->add(Measure([&] { jobOk = rawOk && DriverJob(handle, 2 * sheets, jobBytes); }));
        ZVTerminateDevice(kControlId, &handle);
    }
    ZVTerminateDriver(kControlId);
    RegisterDeviceConfigurationArray(nullptr);
    if (!rawOk || !jobOk)
        std::fprintf(stderr, "emulator run failed (raw %s, job %s)\n", rawOk ? "ok" : "failed",
                     jobOk ? "ok" : "failed");
    return rawOk && jobOk;
}

void Run(unsigned sheets)
{
    uint64_t rawBytes = 0, jobBytes = 0;
    // Raw delivery and the job, paired in each emulator run; the job with
    // the pipes' blocks offered as huge pages (as the driver does), and
    // without that hint, the two runs taking turns round by round.
    Rounds raw, job, rawSmallPages, jobSmallPages;
    for (int round = 0; round < g_rounds; ++round) {
        const bool hintFirst = round % 2 == 0;
        for (const bool hint : {hintFirst, !hintFirst})
            if (!Round(sheets, hint, hint ? &raw : &rawSmallPages, hint ? &job : &jobSmallPages, &rawBytes, &jobBytes))
                return;
    }
    SetPipeHugePageHintForTest(true);
    const double pages = 2.0 * sheets, msPerPage = 1000.0 / pages;
    std::printf("\nagainst the emulator over the network link, %u sheets (EOF duplex), %d rounds;"
                " median (lowest-highest) of the rounds, ratios the median of the rounds' ratios\n",
                sheets, g_rounds);
    std::printf("  raw delivery: the same sheets read with the driver's device exchanges alone (window, reserve,"
                " image reads, release); the job: the same through the driver API with its pipes, threads and the"
                " client's callback; CPU is this process's (the emulator runs apart)\n");
    std::printf("emulator raw delivery:           %s pages/min, %s ms CPU per page, %.1f MB\n",
                Shown(PagesPerMinute(raw.wall, pages)).c_str(), Shown(Scaled(raw.cpu, msPerPage)).c_str(),
                rawBytes / 1e6);
    std::printf("driver job (API, pipes, client): %s pages/min, %s ms CPU per page, %.1f MB\n",
                Shown(PagesPerMinute(job.wall, pages)).c_str(), Shown(Scaled(job.cpu, msPerPage)).c_str(),
                jobBytes / 1e6);
    std::printf("driver job, no huge-page hint:   %s pages/min, %s ms CPU per page\n",
                Shown(PagesPerMinute(jobSmallPages.wall, pages)).c_str(),
                Shown(Scaled(jobSmallPages.cpu, msPerPage)).c_str());
    std::printf("job / raw page rate:             %s\n", RatioShown(raw.wall, job.wall).c_str());
    std::printf("job CPU with / without the huge-page hint: %s\n", RatioShown(job.cpu, jobSmallPages.cpu).c_str());
}

} // namespace emulated
#endif

} // namespace

int main(int argc, char **argv)
{
    // A round of the JPEG path's editions, started by this program itself.
    if (argc == 4 && std::strcmp(argv[1], jpegpath::kEditionSwitch) == 0)
        return jpegpath::MeasureEdition(argv[2], static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)));
    // At least one sheet: the last sheet's packet is what ends each run.
    unsigned sheets = 20;
    for (int i = 1; i < argc; ++i) {
        char *end = nullptr;
        const unsigned long n = std::strtoul(argv[i], &end, 10);
        const unsigned long most = i == 1 ? 1000 : 100;
        if (argc > 3 || end == argv[i] || *end != '\0' || n < 1 || n > most) {
            std::fprintf(stderr,
                         "usage: %s [sheets [rounds]]   (sheets 1 to 1000, default 20; rounds 1 to 100, default 5)\n",
                         argv[0]);
            return 2;
        }
        if (i == 1)
            sheets = static_cast<unsigned>(n);
        else
            g_rounds = static_cast<int>(n);
    }
    std::vector<uint8_t> payload(kPacket);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i * 31 + i / 7);
    const double pages = 2.0 * sheets;

    Rounds reference, pipeline;
    bench::interleavedRounds(g_rounds, {[&] {
                                            reference.add(Reference(sheets, payload));
                                            return reference.cpu.back();
                                        },
                                        [&] {
                                            pipeline.add(Pipeline(sheets, payload));
                                            return pipeline.cpu.back();
                                        }});
    const double msPerPage = 1000.0 / pages;
    std::printf("A4 300 dpi colour duplex, %u sheets (%u x %u, %.1f MB per page), %d interleaved rounds;"
                " median (lowest-highest) of the rounds, ratios the median of the rounds' ratios\n",
                sheets, kWidth, kHeight, kHeight * double{kLineBytes} / 1e6, g_rounds);
    std::printf("  reference: a thread writes the packets into one pipe, a reader drains it; pipeline: the same"
                " packets through de-multiplexing and the image-processing stages (colour packing, rear"
                " mirrored) into two read pipes, drained; the same bytes in, the pipeline's stages are its own"
                " work\n");
    std::printf("reference (pipe delivery only): %s pages/min, %s ms CPU per page\n",
                Shown(PagesPerMinute(reference.wall, pages)).c_str(), Shown(Scaled(reference.cpu, msPerPage)).c_str());
    std::printf("pipeline (demux + stages):      %s pages/min, %s ms CPU per page\n",
                Shown(PagesPerMinute(pipeline.wall, pages)).c_str(), Shown(Scaled(pipeline.cpu, msPerPage)).c_str());
    std::printf("pipeline / reference page rate: %s\n", RatioShown(reference.wall, pipeline.wall).c_str());
    std::printf("aim: 120 duplex pages per minute on one core = %.0f ms CPU per page at most\n", 60000.0 / 240);
    jpegpath::Run(std::max(10u, sheets / 2));
#ifdef MRZ_EMULATOR_PATH
    emulated::Run(sheets);
#endif
    return 0;
}
