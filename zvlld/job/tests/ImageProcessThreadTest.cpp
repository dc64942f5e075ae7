// The image-processing thread: converted pages with rewritten image
// information, stage failures, both duplex variants.

#include "job/CExtPipe.h"
#include "job/CImageProcess.h"
#include "job/ImageProcessThread.h"
#include "job/PipePacket.h"
#include "zvlld/zvstatus.h"

#include "PipePackets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

using namespace zvlld;

namespace {

using Bytes = std::vector<uint8_t>;
using jobtest::Drain;
using jobtest::Packet;
using jobtest::Put;
using jobtest::U32;
// Runs RunImageProcessing on its own thread against in-memory pipes and checks what comes out.
// Each test queues its input packets, or aborts the input, points an ImageProcessSetup at the
// pipes and stage chains, joins the thread and only then reads the output. Data packets go through
// the chain, while the image information that follows them is rewritten to describe the converted
// page. A page close with the finished flag ends a run, so a test that leaves it out would wait
// forever in the join.
constexpr PipeTuning kTuning{2, int64_t{1} << 40};

// The 0xEE filler makes untouched bytes recognisable after the rewrite; only the scan mode code at
// offset 18 gets a real value.
Bytes Info(uint32_t mode)
{
    Bytes info(kImageInfoPayloadSize, 0xEE);
    std::memcpy(&info[18], &mode, 4);
    return info;
}

// Returns only after the thread has ended, so the whole input must be queued before the call. The
// status starts at 1, so a run that stored nothing cannot pass for the expected 0.
int32_t RunOnThread(ImageProcessSetup &setup)
{
    int32_t status = 1;
    std::thread t([&] { status = RunImageProcessing(setup); });
    t.join();
    return status;
}

// Two interleaved colour pixels per line to their green bytes.
struct GreenChain {
    // Declared before the chain because the chain's entry points at it: members are destroyed in
    // reverse order, so it outlives the process.
    CImageProcess_Parameter_ColorToGray gray{};
    CImageProcess process;
    GreenChain()
    {
        gray.Pixel = 2;
        gray.ColorFilter = 2;
        CImageProcess_InitializeParameter entry{STAGE_C24_TO_G8, &gray};
        EXPECT_TRUE(process.Initialize(1, &entry));
    }
};

// Green sits at bytes 1 and 4 of the two three-byte pixels: ColourLine(10) is {1, 10, 3, 4, 11, 6}
// and converts to {10, 11}.
Bytes ColourLine(uint8_t green) { return {1, green, 3, 4, static_cast<uint8_t>(green + 1), 6}; }

TEST(ImageProcessThread, SimplexConvertsPagesAndRewritesTheImageInformation)
{
    CExtPipe in(kTuning, 0, 0), out(kTuning, 0, 0);
    GreenChain chain;
    ImageProcessSetup setup;
    setup.frontIn = &in;
    setup.frontOut = &out;
    setup.front = &chain.process;
    setup.pixelNum = 2;
    setup.bytesPerLine = 2;
    setup.scanMode = 2;
    setup.bitsPerPixel = 8;
    setup.workBufferSize = 1024;
    // Each packet carries two lines, 12 bytes in and 4 out: for 10 the green bytes are 10, 11, 12,
    // 13. Three packets give the 12 bytes that the rewritten information must report.
    for (uint8_t g : {10, 20, 30}) {
        Bytes two = ColourLine(g);
        Bytes more = ColourLine(static_cast<uint8_t>(g + 2));
        two.insert(two.end(), more.begin(), more.end());
        Put(in, PIPE_PACKET_DATA, two);
    }
    Put(in, PIPE_PACKET_IMAGE_INFO, Info(128));
    Put(in, PIPE_PACKET_EOP);
    Put(in, PIPE_PACKET_PAGE_CLOSE, {}, true);
    // The thread has to move this count from the input pipe to the output pipe along with the
    // page.
    in.IncreasePageCount();
    EXPECT_EQ(0, RunOnThread(setup));

    std::vector<Packet> got = Drain(out);
    ASSERT_EQ(6u, got.size());
    const Bytes expected[3] = {{10, 11, 12, 13}, {20, 21, 22, 23}, {30, 31, 32, 33}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(uint32_t{PIPE_PACKET_DATA}, got[i].header.type);
        EXPECT_EQ(expected[i], got[i].payload);
    }
    const Bytes &info = got[3].payload;
    ASSERT_EQ(kImageInfoPayloadSize, info.size());
    EXPECT_EQ(2u, U32(info, 0)); // width
    EXPECT_EQ(6u, U32(info, 4)); // 12 bytes of 2 per line
    EXPECT_EQ(12u, U32(info, 8));
    EXPECT_EQ(2u, U32(info, 14));
    EXPECT_EQ(16u, U32(info, 18)); // gray 8 bit
    EXPECT_EQ(0xEE, info[22]);     // quantisation tables pass unchanged
    EXPECT_EQ(uint32_t{PIPE_PACKET_EOP}, got[4].header.type);
    EXPECT_EQ(1u, got[5].header.blJobFinished);
    EXPECT_EQ(1u, out.PageCount());
    EXPECT_EQ(0u, in.PageCount());
}

TEST(ImageProcessThread, StageFailureIsReportedOnceAndControlFlowsOn)
{
    CExtPipe in(kTuning, 0, 0), out(kTuning, 0, 0);
    // Initialize accepts this value, just 16 below 2^32; the failure comes only when the first
    // data packet is processed.
    CImageProcess_Parameter_ModifyWidth huge{1, 0xFFFFFFF0u, 0};
    CImageProcess_InitializeParameter entry{STAGE_MODIFY_WIDTH, &huge};
    CImageProcess process;
    ASSERT_TRUE(process.Initialize(1, &entry));
    ImageProcessSetup setup;
    setup.frontIn = &in;
    setup.frontOut = &out;
    setup.front = &process;
    setup.workBufferSize = 64;
    Put(in, PIPE_PACKET_DATA, Bytes(4, 1));
    Put(in, PIPE_PACKET_DATA, Bytes(4, 2));
    Put(in, PIPE_PACKET_DATA, Bytes(100, 3)); // larger than the work buffer: dropped too
    Put(in, PIPE_PACKET_IMAGE_INFO, Info(16));
    Put(in, PIPE_PACKET_EOP);
    Put(in, PIPE_PACKET_PAGE_CLOSE, {}, true);
    EXPECT_EQ(0, RunOnThread(setup));
    std::vector<Packet> got = Drain(out);
    // Six packets go in and four come out: the first data packet becomes an empty one with the
    // error status, the next two vanish, and the three control packets pass. The run itself still
    // returns 0.
    ASSERT_EQ(4u, got.size());
    EXPECT_EQ(0u, got[0].header.dwSize);
    EXPECT_EQ(-UVAR_ALLOCATE_MEMORY_FAILED, got[0].header.lStatusLong);
    EXPECT_EQ(uint32_t{PIPE_PACKET_IMAGE_INFO}, got[1].header.type);
    EXPECT_EQ(uint32_t{PIPE_PACKET_EOP}, got[2].header.type);
    EXPECT_EQ(uint32_t{PIPE_PACKET_PAGE_CLOSE}, got[3].header.type);
}

TEST(ImageProcessThread, SharedStreamWritesBothSidesAtTheLongerLength)
{
    // Front: green bytes (a third of the input); rear: no chain at all.
    CExtPipe frontIn(kTuning, 0, 0), frontOut(kTuning, 0, 0), rearIn(kTuning, 0, 0), rearOut(kTuning, 0, 0);
    GreenChain chain;
    ImageProcessSetup setup;
    setup.variant = ImageProcessSetup::Variant::SharedStream;
    setup.frontIn = &frontIn;
    setup.frontOut = &frontOut;
    setup.rearIn = &rearIn;
    setup.rearOut = &rearOut;
    setup.front = &chain.process;
    // Without a chain the rear bytes pass unchanged, so six rear bytes stand against two converted
    // front bytes and the front is filled with four zeros.
    setup.rear = nullptr;
    setup.pixelNum = 2;
    setup.bytesPerLine = 2;
    setup.scanMode = 2;
    setup.bitsPerPixel = 8;
    setup.workBufferSize = 1024;
    const Bytes front = ColourLine(50), rear = {9, 8, 7, 6, 5, 4};
    Put(frontIn, PIPE_PACKET_DATA, front);
    // The rear side travels as bare bytes without packet headers, both here and in the read-back
    // below; only the front stream carries control packets.
    ASSERT_EQ(1, rearIn.Write(static_cast<uint32_t>(rear.size()), rear.data()));
    Put(frontIn, PIPE_PACKET_IMAGE_INFO, Info(128));
    Put(frontIn, PIPE_PACKET_EOP);
    Put(frontIn, PIPE_PACKET_PAGE_CLOSE, {}, true);
    EXPECT_EQ(0, RunOnThread(setup));

    std::vector<Packet> got = Drain(frontOut);
    ASSERT_EQ(4u, got.size());
    EXPECT_EQ(Bytes({50, 51, 0, 0, 0, 0}), got[0].payload);
    EXPECT_EQ(0u, U32(got[1].payload, 4)); // heights are left to the read-back
    EXPECT_EQ(2u, U32(got[1].payload, 14));
    Bytes rearGot(static_cast<size_t>(rearOut.DataSize()));
    ASSERT_EQ(rear.size(), rearGot.size());
    ASSERT_EQ(1, rearOut.Read(static_cast<uint32_t>(rearGot.size()), rearGot.data()));
    EXPECT_EQ(rear, rearGot);
}

TEST(ImageProcessThread, SeparateStreamsAlternateSidesPageByPage)
{
    CExtPipe frontIn(kTuning, 0, 0), frontOut(kTuning, 0, 0), rearIn(kTuning, 0, 0), rearOut(kTuning, 0, 0);
    GreenChain frontChain, rearChain;
    ImageProcessSetup setup;
    setup.variant = ImageProcessSetup::Variant::SeparateStreams;
    setup.duplexJob = true;
    setup.frontIn = &frontIn;
    setup.frontOut = &frontOut;
    setup.rearIn = &rearIn;
    setup.rearOut = &rearOut;
    setup.front = &frontChain.process;
    setup.rear = &rearChain.process;
    setup.pixelNum = 2;
    setup.bytesPerLine = 2;
    setup.scanMode = 2;
    setup.bitsPerPixel = 8;
    setup.workBufferSize = 1024;
    // Front page, rear page (the job's last page close is on the rear).
    Put(frontIn, PIPE_PACKET_DATA, ColourLine(70));
    Put(frontIn, PIPE_PACKET_IMAGE_INFO, Info(128));
    Put(frontIn, PIPE_PACKET_EOP);
    // Both sides' closes carry the finished flag. In a duplex job the one on the front must not
    // end the thread, or the rear page would never be converted.
    Put(frontIn, PIPE_PACKET_PAGE_CLOSE, {}, true);
    Put(rearIn, PIPE_PACKET_DATA, ColourLine(90));
    Put(rearIn, PIPE_PACKET_DATA, ColourLine(92));
    Put(rearIn, PIPE_PACKET_IMAGE_INFO, Info(128));
    Put(rearIn, PIPE_PACKET_EOP);
    Put(rearIn, PIPE_PACKET_PAGE_CLOSE, {}, true);
    frontIn.IncreasePageCount();
    rearIn.IncreasePageCount();
    EXPECT_EQ(0, RunOnThread(setup));

    std::vector<Packet> front = Drain(frontOut), rear = Drain(rearOut);
    ASSERT_EQ(4u, front.size());
    ASSERT_EQ(5u, rear.size());
    EXPECT_EQ(Bytes({70, 71}), front[0].payload);
    EXPECT_EQ(1u, U32(front[1].payload, 4));
    EXPECT_EQ(Bytes({90, 91}), rear[0].payload);
    EXPECT_EQ(Bytes({92, 93}), rear[1].payload);
    // Two rear packets of one line each leave 4 bytes at 2 per line, so the height is 2; the front
    // page's single line gave 1.
    EXPECT_EQ(2u, U32(rear[2].payload, 4));
    EXPECT_EQ(4u, U32(rear[2].payload, 8));
    EXPECT_EQ(1u, frontOut.PageCount());
    EXPECT_EQ(0u, rearOut.PageCount()); // the job's last page close ends the thread
}

TEST(ImageProcessThread, ScanModeCodes)
{
    struct Row {
        // The received code is 7 throughout, so a 7 in the last column shows a fallback: mode 2
        // with 12 bits keeps it, while the unknown mode 9 gives 0. Mode 0x1000004 must map like
        // plain 4.
        uint32_t mode, bits, received, code;
    } rows[] = {{4, 24, 7, 128}, {2, 8, 7, 16}, {2, 16, 7, 32}, {6, 8, 7, 1024},         {7, 16, 7, 2048},
                {0, 1, 7, 1},    {5, 1, 7, 4},  {2, 12, 7, 7},  {0x1000004, 24, 7, 128}, {9, 8, 7, 0}};
    for (const Row &r : rows)
        EXPECT_EQ(r.code, ImageInfoScanModeCode(r.mode, r.bits, r.received)) << r.mode << "/" << r.bits;
}

TEST(ImageProcessThread, EndsWhenItsInputIsAborted)
{
    CExtPipe in(kTuning, 0, 0), out(kTuning, 0, 0);
    ImageProcessSetup setup;
    setup.frontIn = &in;
    setup.frontOut = &out;
    setup.workBufferSize = 16;
    int32_t status = 1;
    // Started by hand because RunOnThread would join before the abort could be made. The abort may
    // land before or after the thread's first read, and both orders must give the same status.
    std::thread t([&] { status = RunImageProcessing(setup); });
    in.Abort();
    t.join();
    EXPECT_EQ(-UVAR_READ_ABORT, status);
}

} // namespace
