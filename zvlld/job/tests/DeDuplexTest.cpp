// Duplex de-multiplexing: how each transfer mode splits a data packet into
// front and rear units, control packets and page counts, cancel, payloads
// larger than the transfer buffer.

#include "job/CExtPipe.h"
#include "job/DeDuplexThread.h"
#include "job/PipePacket.h"
#include "zvlld/zvstatus.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace zvlld;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr PipeTuning kTuning{2, int64_t{1} << 40};

uint8_t At(uint64_t i) { return static_cast<uint8_t>(i * 7 + i / 251); }

Bytes Range(uint32_t from, uint32_t to)
{
    Bytes b;
    for (uint32_t i = from; i < to; ++i)
        b.push_back(At(i));
    return b;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct Job {
    CExtPipe input{kTuning, 0, 0};
    CExtPipe front{kTuning, 0, 0};
    CExtPipe rear{kTuning, 0, 0};
    DeMuxSetup setup;

    Job(uint32_t mode, uint32_t unit)
    {
        setup.input = &input;
        setup.front = &front;
        setup.rear = &rear;
        setup.duplexMode = mode;
        setup.unit = unit;
        setup.bufferSize = 64 * 1024;
    }
    void Data(uint32_t size, uint32_t effective, bool last) { Data(Range(0, size), effective, last); }
    void Data(const Bytes &payload, uint32_t effective, bool last)
    {
        PipePacketHeader h;
        h.type = PIPE_PACKET_DATA;
        h.dwSize = static_cast<uint32_t>(payload.size());
        h.dwEffectiveSize = effective;
        h.blLastImagePacket = last;
        ASSERT_TRUE(WritePipePacket(input, h, payload.data()));
    }
    void Control(uint32_t type, bool jobFinished = false)
    {
        PipePacketHeader h;
        h.type = type;
        h.blJobFinished = jobFinished;
        ASSERT_TRUE(WritePipePacket(input, h, nullptr));
    }
    int32_t Run()
    {
        int32_t status = 1;
        std::thread t([&] { status = RunDeDuplex(setup); });
        t.join();
        return status;
    }
    // The next front packet: header and payload.
    PipePacketHeader Front(Bytes *payload)
    {
        PipePacketHeader h;
        EXPECT_TRUE(ReadPipePacketHeader(front, &h));
        payload->assign(h.dwSize, 0);
        if (h.dwSize != 0) {
            EXPECT_EQ(1, front.Read(h.dwSize, payload->data()));
        }
        return h;
    }
    Bytes Rear()
    {
        Bytes all(static_cast<size_t>(rear.DataSize()));
        if (!all.empty()) {
            EXPECT_EQ(1, rear.Read(static_cast<uint32_t>(all.size()), all.data()));
        }
        return all;
    }
};

struct SplitCase {
    const char *name;
    uint32_t mode, unit, size, effective;
    bool last;
    Bytes front, rear;
};

class DeDuplex : public ::testing::TestWithParam<SplitCase> {};

TEST_P(DeDuplex, SplitsUnitsByMode)
{
    const SplitCase &c = GetParam();
    Job job(c.mode, c.unit);
    job.Data(c.size, c.effective, c.last);
    job.Control(PIPE_PACKET_IMAGE_INFO);
    job.Control(PIPE_PACKET_EOP);
    job.Control(PIPE_PACKET_PAGE_CLOSE, true);
    job.input.IncreasePageCount();
    EXPECT_EQ(0, job.Run());

    Bytes payload;
    PipePacketHeader h = job.Front(&payload);
    EXPECT_EQ(uint32_t{PIPE_PACKET_DATA}, h.type);
    EXPECT_EQ(c.front.size(), h.dwSize);
    EXPECT_EQ(c.front.size(), h.dwEffectiveSize);
    EXPECT_EQ(c.front, payload);
    EXPECT_EQ(c.rear, job.Rear());
    for (uint32_t type : {PIPE_PACKET_IMAGE_INFO, PIPE_PACKET_EOP, PIPE_PACKET_PAGE_CLOSE})
        EXPECT_EQ(type, job.Front(&payload).type);
    EXPECT_EQ(0, job.front.DataSize());
    EXPECT_EQ(1u, job.front.PageCount());
    EXPECT_EQ(0u, job.input.PageCount());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DeDuplex,
    ::testing::Values(SplitCase{"mode1_whole_units", 1, 3000, 12000, 12000, false,
                                Join({Range(0, 3000), Range(6000, 9000)}),
                                Join({Range(3000, 6000), Range(9000, 12000)})},
                      // Half the data is not a multiple of the unit: the last unit of
                      // each side is shortened, and each side gets exactly its half.
                      SplitCase{"mode1_short_last_unit", 1, 3000, 10000, 10000, true,
                                Join({Range(0, 3000), Range(6000, 8000)}),
                                Join({Range(3000, 6000), Range(8000, 10000)})},
                      SplitCase{"mode3_last_packet", 3, 3000, 6000, 2000, true, Range(0, 1000), Range(3000, 4000)},
                      SplitCase{"mode2_last_packet", 2, 3000, 6000, 2000, true, Range(0, 1000), Range(1000, 2000)},
                      // A mode-3 rear part announced beyond the payload is zero-filled,
                      // never read past the buffer.
                      SplitCase{"mode3_rear_past_payload", 3, 3000, 3500, 2000, true, Range(0, 1000),
                                Join({Range(3000, 3500), Bytes(500, 0)})}),
    [](const auto &info) { return std::string(info.param.name); });

// One page of interleaved units as the device sends it: `pairs` whole unit
// pairs and a last pair of `shortUnit` bytes per side (mode 3 keeps the
// rear part at its unit position behind filler).
struct InterleavedPage {
    Bytes stream, front, rear;
    uint32_t filler = 0; // bytes of the stream that are no image data

    InterleavedPage(uint32_t mode, uint32_t unit, uint32_t pairs, uint32_t shortUnit)
    {
        uint32_t next = 0;
        auto unitOf = [&](Bytes &side, uint32_t size) {
            Bytes b = Range(next, next + size);
            next += size;
            side.insert(side.end(), b.begin(), b.end());
            stream.insert(stream.end(), b.begin(), b.end());
        };
        for (uint32_t i = 0; i < pairs; ++i) {
            unitOf(front, unit);
            unitOf(rear, unit);
        }
        if (shortUnit != 0) {
            unitOf(front, shortUnit);
            if (mode == 3) {
                filler = unit - shortUnit;
                stream.insert(stream.end(), filler, 0xEE);
            }
            unitOf(rear, shortUnit);
        }
    }
};

struct CutCase {
    const char *name;
    uint32_t mode, unit, pairs, shortUnit;
    std::vector<uint32_t> cuts; // stream offsets where a packet ends and the next begins
};

class PacketCuts : public ::testing::TestWithParam<CutCase> {};

// The read blocks of a page need not end at a unit boundary (mode 2 starts
// a sheet inside the block that closed the previous one): a unit cut by a
// packet boundary goes on in the next packet on the same side, and each
// front header announces exactly the front bytes that follow it.
TEST_P(PacketCuts, UnitsCutByPacketsStayOnTheirSide)
{
    const CutCase &c = GetParam();
    const InterleavedPage page(c.mode, c.unit, c.pairs, c.shortUnit);
    Job job(c.mode, c.unit);
    std::vector<uint32_t> ends = c.cuts;
    ends.push_back(static_cast<uint32_t>(page.stream.size()));
    uint32_t from = 0;
    for (uint32_t end : ends) {
        const bool last = end == page.stream.size();
        const Bytes payload(page.stream.begin() + from, page.stream.begin() + end);
        // The device's valid count leaves out the filler of the last pair.
        const uint32_t effective = static_cast<uint32_t>(payload.size()) - (last ? page.filler : 0);
        job.Data(payload, effective, last);
        from = end;
    }
    job.Control(PIPE_PACKET_EOP);
    job.Control(PIPE_PACKET_PAGE_CLOSE, true);
    EXPECT_EQ(0, job.Run());

    Bytes front, payload;
    for (size_t i = 0; i < ends.size(); ++i) {
        const PipePacketHeader h = job.Front(&payload);
        ASSERT_EQ(uint32_t{PIPE_PACKET_DATA}, h.type) << "packet " << i;
        EXPECT_EQ(h.dwSize, h.dwEffectiveSize);
        front.insert(front.end(), payload.begin(), payload.end());
    }
    EXPECT_EQ(page.front, front);
    EXPECT_EQ(page.rear, job.Rear());
    EXPECT_EQ(uint32_t{PIPE_PACKET_EOP}, job.Front(&payload).type);
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, PacketCuts,
    ::testing::Values(CutCase{"whole_pairs", 1, 100, 4, 0, {200, 400, 600}},
                      CutCase{"inside_a_front_unit", 1, 100, 4, 0, {250, 530}},
                      CutCase{"inside_a_rear_unit", 2, 100, 4, 30, {360, 399}},
                      CutCase{"at_a_front_units_end", 2, 100, 4, 30, {100, 300}},
                      CutCase{"small_packets_within_one_unit", 1, 100, 3, 0, {10, 20, 95, 105, 190}},
                      // The closing block carried the page's first 2*100 - 2*30 bytes, the
                      // next blocks are whole pairs again: mode 2 with a short last unit.
                      CutCase{"next_sheet_after_a_short_pair", 2, 100, 5, 40, {140, 340, 540, 740}},
                      CutCase{"last_packet_starts_inside_a_unit", 2, 100, 3, 30, {150, 470}},
                      CutCase{"mode3_last_packet_starts_inside_a_unit", 3, 100, 3, 30, {250, 410}}),
    [](const auto &info) { return std::string(info.param.name); });

// JPEG sides: the rear output reads as a stream of its own. Each data
// packet's rear units come under a header of their size (a packet cut
// inside a front unit gives the rear no packet), every control packet goes
// to both sides, and both outputs count the page.
TEST(DeDuplexThread, RearPacketsGiveTheRearSideAStreamOfItsOwn)
{
    Job job(1, 3000);
    job.setup.rearPackets = true;
    job.Data(Range(0, 2000), 2000, false);
    job.Data(Range(2000, 8000), 6000, false);
    job.Data(Range(8000, 10000), 2000, true);
    job.Control(PIPE_PACKET_IMAGE_INFO);
    job.Control(PIPE_PACKET_EOP);
    job.Control(PIPE_PACKET_PAGE_CLOSE, true);
    job.input.IncreasePageCount();
    EXPECT_EQ(0, job.Run());

    struct Want {
        uint32_t type;
        Bytes payload;
    };
    const Want front[] = {{PIPE_PACKET_DATA, Range(0, 2000)},
                          {PIPE_PACKET_DATA, Join({Range(2000, 3000), Range(6000, 8000)})},
                          {PIPE_PACKET_DATA, Range(8000, 9000)},
                          {PIPE_PACKET_IMAGE_INFO, {}},
                          {PIPE_PACKET_EOP, {}},
                          {PIPE_PACKET_PAGE_CLOSE, {}}};
    const Want rear[] = {{PIPE_PACKET_DATA, Range(3000, 6000)},
                         {PIPE_PACKET_DATA, Range(9000, 10000)},
                         {PIPE_PACKET_IMAGE_INFO, {}},
                         {PIPE_PACKET_EOP, {}},
                         {PIPE_PACKET_PAGE_CLOSE, {}}};
    for (auto [pipe, wants] : {std::pair{&job.front, std::vector<Want>(std::begin(front), std::end(front))},
                               std::pair{&job.rear, std::vector<Want>(std::begin(rear), std::end(rear))}}) {
        for (const Want &w : wants) {
            PipePacketHeader h;
            ASSERT_TRUE(ReadPipePacketHeader(*pipe, &h));
            EXPECT_EQ(w.type, h.type);
            ASSERT_EQ(w.payload.size(), h.dwSize);
            EXPECT_EQ(h.dwSize, h.dwEffectiveSize);
            Bytes payload(h.dwSize);
            if (h.dwSize != 0) {
                EXPECT_EQ(1, pipe->Read(h.dwSize, payload.data()));
            }
            EXPECT_EQ(w.payload, payload);
        }
        EXPECT_EQ(0, pipe->DataSize());
        EXPECT_EQ(1u, pipe->PageCount());
    }
}

TEST(DeDuplexThread, CancelDropsDataAndForwardsControl)
{
    Job job(1, 100);
    std::atomic<bool> cancel{true};
    job.setup.cancelled = [&] { return cancel.load(); };
    job.Control(PIPE_PACKET_PAGE_CLOSE); // snapshot taken here
    job.Data(400, 400, true);
    job.Control(PIPE_PACKET_EOP);
    job.Control(PIPE_PACKET_PAGE_CLOSE, true);
    EXPECT_EQ(0, job.Run());
    Bytes payload;
    EXPECT_EQ(uint32_t{PIPE_PACKET_PAGE_CLOSE}, job.Front(&payload).type);
    EXPECT_EQ(uint32_t{PIPE_PACKET_EOP}, job.Front(&payload).type);
    EXPECT_EQ(1u, job.Front(&payload).blJobFinished);
    EXPECT_EQ(0, job.front.DataSize());
    EXPECT_EQ(0, job.rear.DataSize());
}

TEST(DeDuplexThread, OversizedPayloadBecomesAStatusPacket)
{
    Job job(1, 100);
    job.setup.bufferSize = 1000;
    job.Data(2000, 2000, false);
    job.Data(400, 400, true);
    job.Control(PIPE_PACKET_PAGE_CLOSE, true);
    EXPECT_EQ(0, job.Run());
    Bytes payload;
    PipePacketHeader h = job.Front(&payload);
    EXPECT_EQ(0u, h.dwSize);
    EXPECT_EQ(-UVAR_SYSTEM_ERROR, h.lStatusLong);
    h = job.Front(&payload);
    EXPECT_EQ(200u, h.dwSize);
    EXPECT_EQ(Join({Range(0, 100), Range(200, 300)}), payload);
    EXPECT_EQ(Join({Range(100, 200), Range(300, 400)}), job.Rear());
}

TEST(DeDuplexThread, RefusesAZeroUnitAndEndsOnAbort)
{
    Job zero(1, 0);
    EXPECT_EQ(-UVAR_PARAMETER_CHECK_ERROR, zero.Run());
    Job aborted(1, 100);
    int32_t status = 1;
    std::thread t([&] { status = RunDeDuplex(aborted.setup); });
    aborted.input.Abort();
    t.join();
    EXPECT_EQ(-UVAR_READ_ABORT, status);
}

TEST(DeDuplexThread, ThreadEntryReturnsWhenTheJobEnds)
{
    Job job(1, 100);
    job.Data(400, 400, true);
    job.Control(PIPE_PACKET_PAGE_CLOSE, true);
    pthread_t thread;
    ASSERT_EQ(0, pthread_create(&thread, nullptr, DeDuplexThread, &job.setup));
    void *result = reinterpret_cast<void *>(1);
    ASSERT_EQ(0, pthread_join(thread, &result));
    EXPECT_EQ(nullptr, result);
    EXPECT_EQ(200, job.rear.DataSize());
}

} // namespace
