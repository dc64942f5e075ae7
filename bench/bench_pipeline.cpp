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
// Usage: bench_pipeline [sheets]   (default 20)
#include "job/CExtPipe.h"
#include "job/CImageProcess.h"
#include "job/DeDuplexThread.h"
#include "job/ImageProcessThread.h"
#include "job/PipePacket.h"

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
    return 0;
}
