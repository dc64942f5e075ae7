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
// Second, when built beside the scanner emulator: a whole A4 300-dpi
// colour duplex job through the driver API against the emulator over the
// network link (EOF duplex transfer), against the emulator's raw delivery
// in the same run: the same sheets read with the driver's own device
// exchanges and nothing else (no pipes, threads or client callback). The
// emulator is a process of its own: the CPU time printed is the driver's.
//
// Usage: bench_pipeline [sheets]   (default 20)
#include "job/CExtPipe.h"
#include "job/CImageProcess.h"
#include "job/DeDuplexThread.h"
#include "job/ImageProcessThread.h"
#include "job/PipePacket.h"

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

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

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

void Run(unsigned sheets)
{
    // The raw run takes the first `sheets` sheets, the driver's job the rest.
    const std::string count = std::to_string(2 * sheets);
    zvlld::test::EmulatorProcess emu({"--pages", count, "--duplex-mode", "6"});
    if (!emu.running()) {
        std::fprintf(stderr, "the emulator did not start\n");
        return;
    }
    zvlld::test::ScopedHome home(emu.home());
    RegisterDeviceConfigurationArray(zvlld::jobtest::emulatedDeviceTable());
    uint32_t handle = 0;
    if (ZVInitializeDriver(kControlId) != 0 || ZVInitializeDevice(kControlId, kDeviceId, &handle) != 0) {
        std::fprintf(stderr, "the emulated scanner did not open\n");
        return;
    }
    uint64_t rawBytes = 0, jobBytes = 0;
    bool rawOk = false, jobOk = false;
    const Timing raw = Measure([&] { rawOk = RawDelivery(handle, sheets, &rawBytes); });
    const Timing job = Measure([&] { jobOk = DriverJob(handle, 2 * sheets, &jobBytes); });
    ZVTerminateDevice(kControlId, &handle);
    ZVTerminateDriver(kControlId);
    RegisterDeviceConfigurationArray(nullptr);
    if (!rawOk || !jobOk) {
        std::fprintf(stderr, "emulator run failed (raw %s, job %s)\n", rawOk ? "ok" : "failed",
                     jobOk ? "ok" : "failed");
        return;
    }
    const double pages = 2.0 * sheets;
    std::printf("\nagainst the emulator over the network link, %u sheets (EOF duplex)\n", sheets);
    std::printf("emulator raw delivery:          %8.1f pages/min, %6.1f ms CPU per page, %.1f MB\n",
                pages / raw.wall * 60, raw.cpu / pages * 1000, rawBytes / 1e6);
    std::printf("driver job (API, pipes, client): %7.1f pages/min, %6.1f ms CPU per page, %.1f MB\n",
                pages / job.wall * 60, job.cpu / pages * 1000, jobBytes / 1e6);
    std::printf("job / raw page rate:            %.3f\n", raw.wall / job.wall);
}

} // namespace emulated
#endif

} // namespace

int main(int argc, char **argv)
{
    const unsigned sheets = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 20;
    std::vector<uint8_t> payload(kPacket);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i * 31 + i / 7);
    const double pages = 2.0 * sheets;

    const Timing reference = Reference(sheets, payload);
    const Timing pipeline = Pipeline(sheets, payload);
    std::printf("A4 300 dpi colour duplex, %u sheets (%u x %u, %.1f MB per page)\n", sheets, kWidth, kHeight,
                kHeight * double{kLineBytes} / 1e6);
    std::printf("reference (pipe delivery only): %8.1f pages/min, %6.1f ms CPU per page\n", pages / reference.wall * 60,
                reference.cpu / pages * 1000);
    std::printf("pipeline (demux + stages):      %8.1f pages/min, %6.1f ms CPU per page\n", pages / pipeline.wall * 60,
                pipeline.cpu / pages * 1000);
    std::printf("pipeline / reference page rate: %.3f\n", reference.wall / pipeline.wall);
    std::printf("aim: 120 duplex pages per minute on one core = %.0f ms CPU per page at most\n", 60000.0 / 240);
#ifdef MRZ_EMULATOR_PATH
    emulated::Run(sheets);
#endif
    return 0;
}
