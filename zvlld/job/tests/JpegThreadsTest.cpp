// The JPEG decode and encode threads on their own, between pipes, with the
// driver's JPEG part started as the driver starts it, and djpeg and cjpeg
// as independent references.
#include "job/CExtPipe.h"
#include "job/CLumivex.h"
#include "job/JpegDecodeThread.h"
#include "job/JpegEncodeThread.h"
#include "job/PipePacket.h"
#include "zvlld/zvstatus.h"

#include "CorpusTools.h"
#include "codec/JPGCodec.h"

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
// The second value is the PipeDiskModeHardLimit. At 1 TiB the pipes here stay in memory, while a
// limit of 0 puts a pipe in disk mode.
constexpr PipeTuning kTuning{2, int64_t{1} << 40};

// Copies the four bytes in host order, as U32 reads them back. The offset need not be aligned (14
// is used below), but at + 4 must lie within the buffer.
void SetU32(Bytes &b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

// The driver's JPEG part, started and ended as the driver does.
class JpegThreads : public testing::Test {
protected:
    // A fatal assertion in SetUp makes gtest skip the test body, so no thread runs on a driver
    // part that failed to start.
    void SetUp() override { ASSERT_TRUE(m_lumivex.Initialize()); }
    // gtest builds a new fixture for each test, so each test gets its own instance. The setups
    // hold only its address, and it outlives the threads because they are joined inside the test
    // body.
    CLumivex m_lumivex;
};

// What a scanner sends for a page it compresses itself: the entropy-coded
// data of a baseline stream and, in the image information, its size and
// its tables (natural order).
struct DevicePage {
    corpus::Image page;
    Bytes reference; // the whole stream cjpeg made
    Bytes data;      // its entropy-coded data
    Bytes info;      // 150-byte image information
};

// Compresses a one-component page with cjpeg and takes the stream apart again: the quantization
// table goes into the image information and the scan data into `data`, while every header is left
// out. The decode thread then has to rebuild the header, and `reference` still holds the complete
// stream for djpeg.
DevicePage MakeDevicePage(int width, int height)
{
    DevicePage d;
    d.page = corpus::makePage(width, height, 1);
    d.reference = corpus::cjpeg(d.page, "-quality 85");
    d.info.assign(kImageInfoPayloadSize, 0);
    SetU32(d.info, 0, static_cast<uint32_t>(width));
    SetU32(d.info, 4, static_cast<uint32_t>(height));
    SetU32(d.info, 14, static_cast<uint32_t>(width));
    const Bytes &s = d.reference;
    // Skips the two-byte start-of-image marker, which has no length field. From here on, pos
    // stands on the 0xFF of a marker.
    size_t pos = 2;
    while (pos + 4 <= s.size()) {
        const uint8_t marker = s[pos + 1];
        // The length is big-endian and counts its own two bytes but not the marker, hence the step
        // of 2 + length below. A segment with one 8-bit table has length 67 (2 + 1 + 64), so pos
        // moves on by 69.
        const size_t length = (s[pos + 2] << 8) | s[pos + 3];
        // The 64 values start at pos + 5, after the marker, the length and the
        // precision/identifier byte. A JPEG file stores them in zigzag order, and pZz2Org gives
        // each its natural-order place in the table at offset 22.
        if (marker == 0xDB)
            for (size_t k = 0; k < 64; ++k)
                d.info[22 + pZz2Org[k]] = s[pos + 5 + k];
        // Moves past the segment before testing for start-of-scan, so that on the break pos is at
        // the first entropy-coded byte.
        pos += 2 + length;
        if (marker == 0xDA)
            break;
    }
    // The last two bytes are the end-of-image marker, which is not part of the entropy-coded data.
    d.data.assign(s.begin() + static_cast<long>(pos), s.end() - 2);
    return d;
}

// Settings for a one-sided 8-bit gray job. The setup keeps pointers to the pipes and to the driver
// part, so these must live until the decode has returned.
JpegDecodeSetup DecodeSetup(CExtPipe &in, CExtPipe &out, CLumivex &lumivex, uint32_t width, uint32_t lineNum)
{
    JpegDecodeSetup s;
    s.frontIn = &in;
    s.frontOut = &out;
    s.lumivex = &lumivex;
    // Room for one strip of 16 lines at one byte per pixel. This sets the size of the data packets
    // the tests expect: width 64 gives 1024 bytes, width 32 gives 512.
    s.decodeBufferSize = 16 * width;
    s.workBufferSize = 4096;
    s.pixelNum = width;
    // The line count the output is held to: a longer page is cut here, and a shorter one is filled
    // up to it when padShortPages is set.
    s.lineNum = lineNum;
    s.bitsPerPixel = 8;
    s.xRes = s.yRes = 300;
    s.scanMode = 0x6000002;
    s.scanMethod = 1;
    // The input carries entropy-coded data only, so the header must come from the image
    // information, which is queued after the data. Tests that feed complete streams clear this
    // flag.
    s.needHeader = true;
    // Front feeder background 90, 120, 150: gray 120.
    s.inquiry.Bytes[103] = 90;
    s.inquiry.Bytes[104] = 120;
    s.inquiry.Bytes[105] = 150;
    return s;
}

// Queues one page in the order the decode thread expects: data, image information, end of page,
// page close. `finished` goes on the close packet alone. The page count is left to the caller,
// which raises it in the job of several pages.
void PutDevicePage(CExtPipe &in, const DevicePage &d, bool finished, size_t chunk = 700)
{
    // The 700-byte cuts ignore the structure of the JPEG data, so the thread has to join the
    // pieces. std::min keeps the last, shorter piece inside the buffer.
    for (size_t at = 0; at < d.data.size(); at += chunk)
        Put(in, PIPE_PACKET_DATA,
            Bytes(d.data.begin() + static_cast<long>(at),
                  d.data.begin() + static_cast<long>(std::min(at + chunk, d.data.size()))));
    Put(in, PIPE_PACKET_IMAGE_INFO, d.info);
    Put(in, PIPE_PACKET_EOP);
    Put(in, PIPE_PACKET_PAGE_CLOSE, {}, finished);
}

// Runs the decoder on a thread of its own and waits for it. The input is queued before the call
// and the output drained after it, so both must fit in the pipes or the join would not return. The
// start value 1 differs from the 0 the tests expect, and the join makes reading the status safe
// without a lock.
int32_t RunDecode(JpegDecodeSetup &setup)
{
    int32_t status = 1;
    std::thread t([&] { status = RunJpegDecode(setup); });
    t.join();
    return status;
}

// The lines of the data packets, and the control packets after them.
struct PageOut {
    // For the encode tests this holds the JPEG stream instead of image lines, since the payloads
    // are simply joined in order.
    Bytes lines;
    // One entry per data packet, an empty one included, so a test can check how the output was cut
    // and not only its bytes.
    std::vector<uint32_t> dataSizes;
    std::vector<Packet> control;
};

// Keeps the order within the data and within the control packets, but not how the two were
// interleaved. Tests that care about that look at the drained packets directly.
PageOut Split(const std::vector<Packet> &packets)
{
    PageOut out;
    for (const Packet &p : packets) {
        if (p.header.type == PIPE_PACKET_DATA) {
            out.lines.insert(out.lines.end(), p.payload.begin(), p.payload.end());
            out.dataSizes.push_back(p.header.dwSize);
        } else {
            out.control.push_back(p);
        }
    }
    return out;
}

TEST_F(JpegThreads, DecodeBuildsTheHeaderAndDecodesInStrips)
{
    CExtPipe in(kTuning, 0, 0), out(kTuning, 0, 0);
    const DevicePage d = MakeDevicePage(64, 48);
    JpegDecodeSetup setup = DecodeSetup(in, out, m_lumivex, 64, 48);
    PutDevicePage(in, d, true);
    EXPECT_EQ(0, RunDecode(setup));
    const PageOut got = Split(Drain(out));
    // 48 lines make three strips of 16, each 16 x 64 = 1024 bytes.
    EXPECT_EQ((std::vector<uint32_t>{1024, 1024, 1024}), got.dataSizes);
    ASSERT_EQ(3u, got.control.size());
    EXPECT_EQ(uint32_t{PIPE_PACKET_IMAGE_INFO}, got.control[0].header.type);
    EXPECT_EQ(48u, U32(got.control[0].payload, 4));
    EXPECT_EQ(uint32_t{PIPE_PACKET_EOP}, got.control[1].header.type);
    EXPECT_EQ(uint32_t{PIPE_PACKET_PAGE_CLOSE}, got.control[2].header.type);
    const corpus::Image decoded{64, 48, 1, got.lines};
    // JPEG decoders may round differently, so the result only has to be within 3 gray levels of
    // one of the two djpeg references at its worst pixel.
    EXPECT_LE(std::min(corpus::maxDifference(corpus::djpeg(d.reference), decoded),
                       corpus::maxDifference(corpus::djpegAccurate(d.reference), decoded)),
              3);
}

TEST_F(JpegThreads, DecodeWritesStripsInPlaceWhereThePipeReservesThem)
{
    // The same page into a memory pipe, where every strip's packet is
    // reserved and decoded in place, and into a disk-mode pipe, which
    // reserves nothing and takes copies: the same packets either way.
    constexpr PipeTuning kDisk{2, 0};
    // The page has 40 lines and the setup asks for 48, so the last strip is part decoded and part
    // padded. That covers padding inside a reserved packet as well.
    const DevicePage d = MakeDevicePage(64, 40);
    std::vector<Packet> packets[2];
    int64_t committed[2] = {};
    const PipeTuning tunings[2] = {kTuning, kDisk};
    for (int k = 0; k < 2; ++k) {
        CExtPipe in(kTuning, 0, 0), out(tunings[k], 0, 0);
        ASSERT_EQ(k == 1, out.DiskMode());
        JpegDecodeSetup setup = DecodeSetup(in, out, m_lumivex, 64, 48);
        setup.padShortPages = true;
        setup.ctrlMode = 2;
        PutDevicePage(in, d, true);
        EXPECT_EQ(0, RunDecode(setup));
        committed[k] = out.CommittedBytes();
        packets[k] = Drain(out);
    }
    const PageOut memory = Split(packets[0]), disk = Split(packets[1]);
    // 16 + 16 decoded, 8 decoded + 8 background.
    EXPECT_EQ((std::vector<uint32_t>{1024, 1024, 1024}), memory.dataSizes);
    EXPECT_EQ(memory.dataSizes, disk.dataSizes);
    EXPECT_EQ(memory.lines, disk.lines);
    // Just the three strip packets count as committed, each a header plus 1024 bytes. The control
    // packets add nothing to the figure.
    EXPECT_EQ(int64_t{3 * (sizeof(PipePacketHeader) + 1024)}, committed[0]);
    EXPECT_EQ(0, committed[1]);
}

TEST_F(JpegThreads, DecodePadsAShortPageWithTheBackground)
{
    CExtPipe in(kTuning, 0, 0), out(kTuning, 0, 0);
    const DevicePage d = MakeDevicePage(32, 40);
    JpegDecodeSetup setup = DecodeSetup(in, out, m_lumivex, 32, 72);
    setup.padShortPages = true;
    setup.ctrlMode = 2;
    PutDevicePage(in, d, true);
    EXPECT_EQ(0, RunDecode(setup));
    const PageOut got = Split(Drain(out));
    // 16 + 16 decoded, 8 decoded + 8 background, then 16 and 16 background.
    EXPECT_EQ((std::vector<uint32_t>{512, 512, 512, 512, 256}), got.dataSizes);
    // 72 lines of 32 bytes are 2304 bytes, which is 4 x 512 + 256: the last packet holds only the
    // 8 lines left over.
    ASSERT_EQ(72u * 32u, got.lines.size());
    for (size_t k = 40 * 32; k < got.lines.size(); ++k)
        ASSERT_EQ(120, got.lines[k]) << k;
    // The references have 40 lines, so the padding is cut off before comparing.
    const corpus::Image top{32, 40, 1, Bytes(got.lines.begin(), got.lines.begin() + 40 * 32)};
    EXPECT_LE(std::min(corpus::maxDifference(corpus::djpeg(d.reference), top),
                       corpus::maxDifference(corpus::djpegAccurate(d.reference), top)),
              3);
}

TEST_F(JpegThreads, DecodeCutsALongPageAndSaysSo)
{
    CExtPipe in(kTuning, 0, 0), out(kTuning, 0, 0);
    const DevicePage d = MakeDevicePage(32, 48);
    JpegDecodeSetup setup = DecodeSetup(in, out, m_lumivex, 32, 32);
    PutDevicePage(in, d, true);
    EXPECT_EQ(0, RunDecode(setup));
    const PageOut got = Split(Drain(out));
    // The page has 48 lines, but only two strips of 16 come out; the third would go beyond
    // lineNum.
    EXPECT_EQ(32u * 32u, got.lines.size());
    ASSERT_FALSE(got.control.empty());
    // The device's image information said 48 lines. The thread passes on the number it really
    // delivered, so a reader can rely on this field for the height.
    EXPECT_EQ(32u, U32(got.control[0].payload, 4));
}

// With no data at all the thread still sends a data packet, of size 0, ahead of the image
// information. The page therefore keeps the usual order of packets.
TEST_F(JpegThreads, DecodeOfAnEmptyPageGivesOneEmptyPacket)
{
    CExtPipe in(kTuning, 0, 0), out(kTuning, 0, 0);
    JpegDecodeSetup setup = DecodeSetup(in, out, m_lumivex, 32, 32);
    Bytes info(kImageInfoPayloadSize, 0);
    Put(in, PIPE_PACKET_IMAGE_INFO, info);
    Put(in, PIPE_PACKET_EOP);
    Put(in, PIPE_PACKET_PAGE_CLOSE, {}, true);
    EXPECT_EQ(0, RunDecode(setup));
    const std::vector<Packet> got = Drain(out);
    ASSERT_EQ(4u, got.size());
    EXPECT_EQ(uint32_t{PIPE_PACKET_DATA}, got[0].header.type);
    EXPECT_EQ(0u, got[0].header.dwSize);
    EXPECT_EQ(uint32_t{PIPE_PACKET_IMAGE_INFO}, got[1].header.type);
}

// A page whose end marker reports a failure is not decoded; its data are
// drained, and the next page is not decoded either.
TEST_F(JpegThreads, DecodeDrainsAfterAFailure)
{
    CExtPipe in(kTuning, 0, 0), out(kTuning, 0, 0);
    const DevicePage d = MakeDevicePage(32, 32);
    JpegDecodeSetup setup = DecodeSetup(in, out, m_lumivex, 32, 32);
    Put(in, PIPE_PACKET_DATA, d.data);
    Put(in, PIPE_PACKET_IMAGE_INFO, d.info);
    // The failure arrives as a negative status on the end-of-page packet, after the data and the
    // image information are already queued. The thread must therefore look at the end marker
    // before it decodes.
    Put(in, PIPE_PACKET_EOP, {}, false, -UVAR_PAPER_JAM);
    Put(in, PIPE_PACKET_PAGE_CLOSE);
    in.IncreasePageCount();
    PutDevicePage(in, d, true);
    in.IncreasePageCount();
    // The return value stays 0 although the page failed; the status travels to the reader in the
    // packets.
    EXPECT_EQ(0, RunDecode(setup));
    const std::vector<Packet> got = Drain(out);
    // Two packets per page: end of page and close. Neither data nor image information is passed
    // on, not even for the second page, whose own input is good.
    ASSERT_EQ(4u, got.size());
    EXPECT_EQ(uint32_t{PIPE_PACKET_EOP}, got[0].header.type);
    EXPECT_EQ(-UVAR_PAPER_JAM, got[0].header.lStatusLong);
    EXPECT_EQ(uint32_t{PIPE_PACKET_PAGE_CLOSE}, got[1].header.type);
    EXPECT_EQ(uint32_t{PIPE_PACKET_EOP}, got[2].header.type);
    EXPECT_EQ(uint32_t{PIPE_PACKET_PAGE_CLOSE}, got[3].header.type);
}

// Each side has its own pair of pipes, and one thread serves both. Were the job to end on the
// front page's finished flag, the rear pipe would stay empty and the last check would fail.
TEST_F(JpegThreads, DecodeAlternatesSidesAndEndsOnTheRearPage)
{
    CExtPipe frontIn(kTuning, 0, 0), frontOut(kTuning, 0, 0), rearIn(kTuning, 0, 0), rearOut(kTuning, 0, 0);
    const DevicePage d = MakeDevicePage(32, 32);
    JpegDecodeSetup setup = DecodeSetup(frontIn, frontOut, m_lumivex, 32, 32);
    setup.duplexJob = true;
    setup.rearIn = &rearIn;
    setup.rearOut = &rearOut;
    // The front page's close says the job is finished: only the rear ends it.
    PutDevicePage(frontIn, d, true);
    PutDevicePage(rearIn, d, true);
    EXPECT_EQ(0, RunDecode(setup));
    EXPECT_EQ(32u * 32u, Split(Drain(frontOut)).lines.size());
    EXPECT_EQ(32u * 32u, Split(Drain(rearOut)).lines.size());
}

// A scanner that sends complete streams: the pages of one job, cut into
// packets anywhere, come out as each page does in a job of its own, though
// the thread keeps its page memory from one page to the next (a short page
// after a long one, a long one after a short one).
TEST_F(JpegThreads, DecodeOfCompleteStreamsGivesEveryPageAsAlone)
{
    constexpr int kWidth = 64;
    // The order makes the page grow, shrink and grow again. The tallest page equals the 80 lines
    // given to the setup, so none is cut.
    const int heights[] = {32, 80, 16, 48};
    std::vector<corpus::Image> pages;
    std::vector<Bytes> streams;
    for (int h : heights) {
        pages.push_back(corpus::makePage(kWidth, h, 1));
        streams.push_back(corpus::cjpeg(pages.back(), "-quality 85"));
    }
    // Sends the whole stream, headers and end marker included, and raises the page count after the
    // close packet, since one pipe may carry several pages.
    auto putPage = [](CExtPipe &in, const Bytes &stream, int height, bool finished) {
        constexpr size_t kChunk = 700;
        for (size_t at = 0; at < stream.size(); at += kChunk)
            Put(in, PIPE_PACKET_DATA,
                Bytes(stream.begin() + static_cast<long>(at),
                      stream.begin() + static_cast<long>(std::min(at + kChunk, stream.size()))));
        Bytes info(kImageInfoPayloadSize, 0);
        SetU32(info, 0, kWidth);
        SetU32(info, 4, static_cast<uint32_t>(height));
        SetU32(info, 14, kWidth);
        Put(in, PIPE_PACKET_IMAGE_INFO, info);
        Put(in, PIPE_PACKET_EOP);
        Put(in, PIPE_PACKET_PAGE_CLOSE, {}, finished);
        in.IncreasePageCount();
    };
    // Collects the pages decoded in jobs of their own, one after another, as the expected output
    // of the joint job.
    PageOut alone;
    for (size_t k = 0; k < pages.size(); ++k) {
        CExtPipe in(kTuning, 0, 0), out(kTuning, 0, 0);
        JpegDecodeSetup setup = DecodeSetup(in, out, m_lumivex, kWidth, 80);
        setup.needHeader = false;
        putPage(in, streams[k], heights[k], true);
        ASSERT_EQ(0, RunDecode(setup));
        const PageOut page = Split(Drain(out));
        // The line count must be the page's own, not the 80 of the setup: the 16-line page gives
        // 16 x 64 = 1024 bytes and no padding.
        ASSERT_EQ(pages[k].pixels.size(), page.lines.size()) << k;
        const corpus::Image decoded{kWidth, heights[k], 1, page.lines};
        EXPECT_LE(std::min(corpus::maxDifference(corpus::djpeg(streams[k]), decoded),
                           corpus::maxDifference(corpus::djpegAccurate(streams[k]), decoded)),
                  3)
            << k;
        alone.lines.insert(alone.lines.end(), page.lines.begin(), page.lines.end());
        alone.dataSizes.insert(alone.dataSizes.end(), page.dataSizes.begin(), page.dataSizes.end());
    }
    CExtPipe in(kTuning, 0, 0), out(kTuning, 0, 0);
    JpegDecodeSetup setup = DecodeSetup(in, out, m_lumivex, kWidth, 80);
    setup.needHeader = false;
    // Only the last page carries the finished flag; set earlier, it would end the job with pages
    // still in the pipe.
    for (size_t k = 0; k < pages.size(); ++k)
        putPage(in, streams[k], heights[k], k + 1 == pages.size());
    ASSERT_EQ(0, RunDecode(setup));
    const PageOut job = Split(Drain(out));
    // Comparing the packet sizes as well shows that each page starts a new strip and nothing of
    // one page runs into the next.
    EXPECT_EQ(alone.dataSizes, job.dataSizes);
    EXPECT_EQ(alone.lines, job.lines);
}

// The background colours lie in the inquiry data as three bytes per source: front feeder at 103,
// rear at 106, flatbed at 109. Gray takes the middle byte of its three, and colour repeats all
// three.
TEST(PaddingLines, FillsByScanMode)
{
    ZV_InquiryData_UNION inquiry{};
    const uint8_t colours[9] = {10, 20, 30, 40, 50, 60, 70, 80, 91};
    std::memcpy(&inquiry.Bytes[103], colours, 9);
    struct Case {
        BGPADDINGTYPE type;
        uint32_t mode;
        Bytes expected;
    };
    const Case cases[] = {
        {BGPADDING_FRONT_ADF, 2, {20, 20, 20, 20, 20, 20}},
        {BGPADDING_REAR_ADF, 4, {40, 50, 60, 40, 50, 60}},
        {BGPADDING_FLATBED, 0x1000002, {80, 80, 80, 80, 80, 80}},
        {BGPADDING_FLATBED, 1, {7, 7, 7, 7, 7, 7}},
    };
    for (const Case &c : cases) {
        // The buffer starts as sevens, so the last case shows that mode 1 leaves it untouched.
        Bytes buffer(6, 7);
        PaddingLines(buffer.data(), 6, c.type, inquiry, c.mode);
        EXPECT_EQ(c.expected, buffer) << c.type << " " << c.mode;
    }
}

// Settings for a one-sided 24-bit colour job. As with decoding, the setup only points to the pipes
// and the driver part.
JpegEncodeSetup EncodeSetup(CExtPipe &in, CExtPipe &out, CLumivex &lumivex, uint32_t width)
{
    JpegEncodeSetup s;
    s.frontIn = &in;
    s.frontOut = &out;
    s.lumivex = &lumivex;
    s.scanMode = 0x3000004;
    s.bitsPerPixel = 24;
    s.pixelNum = width;
    s.bytesPerLine = width * 3;
    s.xRes = s.yRes = 300;
    // Small enough that the stream of even a 48 x 64 page takes more than one packet.
    s.transferSize = 1000;
    s.workBufferSize = 1 << 20;
    return s;
}

// Works as RunDecode does, with the same need for input and output to fit in the pipes.
int32_t RunEncode(JpegEncodeSetup &setup)
{
    int32_t status = 1;
    std::thread t([&] { status = RunJpegEncode(setup); });
    t.join();
    return status;
}

TEST_F(JpegThreads, EncodeSendsTheStreamInTransferSizedPackets)
{
    CExtPipe in(kTuning, 0, 0), out(kTuning, 0, 0);
    const int width = 48, height = 64;
    const corpus::Image page = corpus::makePage(width, height, 3);
    JpegEncodeSetup setup = EncodeSetup(in, out, m_lumivex, width);
    // 16 x 48 x 3 = 2304 bytes. The 64 lines make exactly four such strips, so the loop needs no
    // shorter last piece.
    const size_t strip = 16 * width * 3;
    for (size_t at = 0; at < page.pixels.size(); at += strip)
        Put(in, PIPE_PACKET_DATA,
            Bytes(page.pixels.begin() + static_cast<long>(at), page.pixels.begin() + static_cast<long>(at + strip)));
    Bytes info(kImageInfoPayloadSize, 0);
    SetU32(info, 0, width);
    SetU32(info, 4, height);
    Put(in, PIPE_PACKET_IMAGE_INFO, info);
    Put(in, PIPE_PACKET_EOP);
    Put(in, PIPE_PACKET_PAGE_CLOSE, {}, true);
    EXPECT_EQ(0, RunEncode(setup));
    const PageOut got = Split(Drain(out));
    ASSERT_GE(got.dataSizes.size(), 2u);
    // Each packet but the last must be full. Writing k + 1 < size avoids the unsigned wrap that
    // size - 1 would give for an empty list.
    for (size_t k = 0; k + 1 < got.dataSizes.size(); ++k)
        EXPECT_EQ(1000u, got.dataSizes[k]);
    EXPECT_LE(got.dataSizes.back(), 1000u);
    ASSERT_EQ(3u, got.control.size());
    EXPECT_EQ(static_cast<uint32_t>(height), U32(got.control[0].payload, 4));
    // The input left this field at 0; the encoder fills in the length of the whole compressed
    // stream, summed over its packets.
    EXPECT_EQ(got.lines.size(), U32(got.control[0].payload, 8));
    const corpus::Image decoded = corpus::djpegAccurate(got.lines);
    ASSERT_EQ(width, decoded.width);
    ASSERT_EQ(height, decoded.height);
    // The encoding is lossy, so the page is compared by its overall noise and not pixel by pixel.
    EXPECT_GT(corpus::psnr(page, decoded), 20.0);
}

// The encode thread takes its lines where the input pipe holds them: lines
// split by a block end, packets with bytes after their last whole line,
// single-line packets and a disk-mode pipe (which lends nothing) all give
// the same stream.
TEST_F(JpegThreads, EncodeGivesOneStreamWhereverThePipeSplitsTheLines)
{
    const int width = 1001, height = 1100; // 3.3 MB: crosses 2 MiB block ends
    // 3003 bytes, which does not divide 2 MiB, so lines do not line up with the block ends.
    const uint32_t line = width * 3;
    const corpus::Image page = corpus::makePage(width, height, 3);
    struct Layout {
        const char *name;
        PipeTuning tuning;
        uint32_t lines, extra; // per packet
    };
    const Layout layouts[] = {
        {"16 lines", kTuning, 16, 0},
        {"37 lines and 5 bytes", kTuning, 37, 5},
        {"single lines", kTuning, 1, 0},
        {"37 lines and 5 bytes from a file", PipeTuning{2, 0}, 37, 5},
    };
    std::vector<Bytes> streams;
    for (const Layout &l : layouts) {
        CExtPipe in(l.tuning, 6 << 20, 6 << 20), out(kTuning, 0, 0);
        ASSERT_EQ(l.tuning.PipeDiskModeHardLimit == 0, in.DiskMode());
        JpegEncodeSetup setup = EncodeSetup(in, out, m_lumivex, width);
        setup.transferSize = 1 << 20;
        // The work buffer holds exactly one full packet, extra bytes included: 37 x 3003 + 5 =
        // 111116 bytes.
        setup.workBufferSize = l.lines * line + l.extra;
        // The last packet may be short: at 16 lines each, 68 packets cover 1088 lines and the 69th
        // holds the remaining 12.
        for (uint32_t top = 0; top < static_cast<uint32_t>(height); top += l.lines) {
            const size_t from = size_t{top} * line;
            Bytes packet(page.pixels.begin() + static_cast<long>(from),
                         page.pixels.begin() + static_cast<long>(std::min(from + l.lines * line, page.pixels.size())));
            // These bytes belong to no line and must be dropped. Taken as pixels, they would shift
            // every following line by 5 bytes and change the stream.
            packet.resize(packet.size() + l.extra, 0xEE);
            Put(in, PIPE_PACKET_DATA, packet);
        }
        Bytes info(kImageInfoPayloadSize, 0);
        SetU32(info, 0, width);
        SetU32(info, 4, height);
        Put(in, PIPE_PACKET_IMAGE_INFO, info);
        Put(in, PIPE_PACKET_PAGE_CLOSE, {}, true);
        EXPECT_EQ(0, RunEncode(setup)) << l.name;
        streams.push_back(Split(Drain(out)).lines);
    }
    // The first layout, whole lines and no extra bytes, is the yardstick. As the others must equal
    // it byte for byte, decoding that one stream is enough.
    for (size_t k = 1; k < streams.size(); ++k)
        EXPECT_TRUE(streams[k] == streams[0]) << layouts[k].name;
    const corpus::Image decoded = corpus::djpegAccurate(streams[0]);
    ASSERT_EQ(width, decoded.width);
    ASSERT_EQ(height, decoded.height);
    EXPECT_GT(corpus::psnr(page, decoded), 20.0);
}

// Mirrors the decoder's empty page: a data packet of size 0 comes first, and the stream length in
// the image information stays 0.
TEST_F(JpegThreads, EncodeOfAnEmptyPageSendsNoStream)
{
    CExtPipe in(kTuning, 0, 0), out(kTuning, 0, 0);
    JpegEncodeSetup setup = EncodeSetup(in, out, m_lumivex, 16);
    Put(in, PIPE_PACKET_IMAGE_INFO, Bytes(kImageInfoPayloadSize, 0));
    Put(in, PIPE_PACKET_EOP);
    Put(in, PIPE_PACKET_PAGE_CLOSE, {}, true);
    EXPECT_EQ(0, RunEncode(setup));
    const std::vector<Packet> got = Drain(out);
    ASSERT_EQ(4u, got.size());
    EXPECT_EQ(uint32_t{PIPE_PACKET_DATA}, got[0].header.type);
    EXPECT_EQ(0u, got[0].header.dwSize);
    EXPECT_EQ(0u, U32(got[1].payload, 8));
}

// After a failure the thread goes on reading: a producer writing more than
// the pipe holds is never left blocked, and every page still ends.
TEST_F(JpegThreads, EncodeKeepsDrainingAfterAFailure)
{
    CExtPipe in(kTuning, 0, 0), out(kTuning, 0, 0);
    JpegEncodeSetup setup = EncodeSetup(in, out, m_lumivex, 64);
    setup.bitsPerPixel = 16; // no encoder takes it
    setup.bytesPerLine = 128;
    std::thread producer([&] {
        // Ten chunks of 256 KiB make 2.5 MiB per page and 5 MiB for the job, so the producer needs
        // the encode thread to keep reading.
        const Bytes chunk(256 * 1024, 0x55);
        for (int page = 0; page < 2; ++page) {
            for (int k = 0; k < 10; ++k)
                Put(in, PIPE_PACKET_DATA, chunk);
            Bytes info(kImageInfoPayloadSize, 0);
            SetU32(info, 4, 2048);
            Put(in, PIPE_PACKET_IMAGE_INFO, info);
            Put(in, PIPE_PACKET_EOP);
            Put(in, PIPE_PACKET_PAGE_CLOSE, {}, page == 1);
            in.IncreasePageCount();
        }
    });
    std::vector<Packet> got;
    // Reads while the job runs, since Drain takes only what the pipe holds at that moment. The
    // loop ends on the close packet with the finished flag, or when a read fails.
    std::thread consumer([&] {
        for (;;) {
            Packet p;
            if (!ReadPipePacketHeader(out, &p.header))
                return;
            p.payload.resize(p.header.dwSize);
            if (p.header.dwSize != 0 && out.Read(p.header.dwSize, p.payload.data()) == 0)
                return;
            got.push_back(p);
            if (p.header.type == PIPE_PACKET_PAGE_CLOSE && p.header.blJobFinished)
                return;
        }
    });
    // Here the encoder runs on the test's own thread, between the producer and the consumer. It
    // returns 0 even though encoding failed.
    EXPECT_EQ(0, RunJpegEncode(setup));
    producer.join();
    consumer.join();
    // The first page gives four packets: a data packet with the error status, image information,
    // end of page and close. The second gives the last three only, so the error is reported once.
    ASSERT_EQ(7u, got.size());
    EXPECT_EQ(uint32_t{PIPE_PACKET_DATA}, got[0].header.type);
    EXPECT_EQ(-UVAR_UNKNOW_ERROR, got[0].header.lStatusLong);
    EXPECT_EQ(uint32_t{PIPE_PACKET_IMAGE_INFO}, got[1].header.type);
    EXPECT_EQ(uint32_t{PIPE_PACKET_PAGE_CLOSE}, got[3].header.type);
    EXPECT_EQ(uint32_t{PIPE_PACKET_IMAGE_INFO}, got[4].header.type);
    EXPECT_EQ(uint32_t{PIPE_PACKET_PAGE_CLOSE}, got[6].header.type);
}

// The quality falls as the top byte of the mode rises from 3 to 5, and 6 gives the same 10 as 5.
TEST(JpegEncodeQuality, FollowsTheClientMode)
{
    EXPECT_EQ(58, JpegEncodeQuality(0x3000004));
    EXPECT_EQ(26, JpegEncodeQuality(0x4000004));
    EXPECT_EQ(10, JpegEncodeQuality(0x5000004));
    EXPECT_EQ(10, JpegEncodeQuality(0x6000002));
}

} // namespace
