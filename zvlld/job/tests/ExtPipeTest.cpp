// The byte pipe: size rounding and mode choice, the meminfo rules, streams
// through concurrent writer and reader threads in memory and disk mode,
// growth that must never split unread data, page-count waits, abort,
// failed temporary files and packet framing checks; bytes written and read
// in place.

#include "job/CExtPipe.h"
#include "job/PipePacket.h"
#include "support/tests/ScratchDir.h"
#include "zvlld/zvstatus.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace zvlld;

namespace {

constexpr int64_t MiB = 1 << 20;

// A meminfo file in a private temporary folder, selected for the test's
// lifetime.
class MemInfoFile {
public:
    explicit MemInfoFile(const std::string &text)
    {
        m_path = m_dir.path() + "/meminfo";
        std::FILE *f = std::fopen(m_path.c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
        SetPipeMemInfoPathForTest(m_path.c_str());
    }
    ~MemInfoFile() { SetPipeMemInfoPathForTest(nullptr); }

private:
    const zvtest::ScratchDir m_dir{"mrz-pipe"};
    std::string m_path;
};

// Plenty of memory: every pipe of a test stays in memory mode unless the
// hard limit says otherwise.
const char *kLargeMemory = "MemTotal: 67108864 kB\nMemAvailable: 67108864 kB\n";
constexpr PipeTuning kMemoryTuning{2, int64_t{1} << 40};
constexpr PipeTuning kDiskTuning{2, 0};

uint8_t PatternByte(uint64_t i) { return static_cast<uint8_t>((i * 2654435761u) >> 13); }

struct MemInfoCase {
    const char *text;
    bool found;
    uint64_t bytes;
};

class MemAvailable : public ::testing::TestWithParam<MemInfoCase> {};

TEST_P(MemAvailable, FollowsTheMemInfoRules)
{
    MemInfoFile file(GetParam().text);
    uint64_t bytes = 77;
    EXPECT_EQ(GetParam().found, GetMemAvailable(&bytes));
    EXPECT_EQ(GetParam().bytes, bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemAvailable,
    ::testing::Values(MemInfoCase{"MemFree: 10 kB\nMemAvailable: 100 kB\nBuffers: 1 kB\nCached: 1 kB\n", true, 102400},
                      MemInfoCase{"memavailable:   5 kB\n", true, 5120},
                      MemInfoCase{"MemFree: 10 kB\nBuffers: 20 kB\nCached: 30 kB\n", true, 61440},
                      MemInfoCase{"MemFree: 10 kB\nCached: 30 kB\n", false, 0},
                      MemInfoCase{"no colon here\nMemAvailable:\nMemFree: 1 kB\nBuffers: 2 kB\nCached: 3 kB\n", true,
                                  6144},
                      MemInfoCase{"", false, 0}));

TEST(ExtPipe, MissingMemInfoFallsBackToTheHardLimit)
{
    MemInfoFile file("MemFree: 10 kB\nBuffers: 20 kB\n");
    CExtPipe pipe(PipeTuning{2, 64 * MiB}, 0, 0);
    EXPECT_EQ(64 * MiB, pipe.Threshold());
    MemInfoFile small("MemAvailable: 8192 kB\n");
    CExtPipe divided(PipeTuning{4, 64 * MiB}, 0, 0);
    EXPECT_EQ(2 * MiB, divided.Threshold());
}

struct SizeCase {
    int64_t minimum, maximum;
    int64_t roundedMinimum, roundedMaximum, total;
};

class PipeSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PipeSizes, RoundUpToWholeBlocksWithOneMore)
{
    MemInfoFile file(kLargeMemory);
    const SizeCase &c = GetParam();
    CExtPipe pipe(kMemoryTuning, c.minimum, c.maximum);
    EXPECT_FALSE(pipe.DiskMode());
    EXPECT_EQ(c.roundedMinimum, pipe.MinimizeAllocateSize());
    EXPECT_EQ(c.roundedMaximum, pipe.MaximumAllocateSize());
    EXPECT_EQ(c.total, pipe.TotalBufferSize());
    EXPECT_EQ(c.total, pipe.FreeSize());
    EXPECT_EQ(0, pipe.DataSize());
}

INSTANTIATE_TEST_SUITE_P(Cases, PipeSizes,
                         ::testing::Values(SizeCase{0, 0, 2 * MiB, 2 * MiB, 4 * MiB},
                                           SizeCase{2 * MiB, 0, 4 * MiB, 4 * MiB, 4 * MiB},
                                           SizeCase{3 * MiB, 1, 4 * MiB, 4 * MiB, 4 * MiB},
                                           SizeCase{2 * MiB, 10 * MiB, 4 * MiB, 12 * MiB, 4 * MiB},
                                           SizeCase{7 * MiB, 9 * MiB, 8 * MiB, 10 * MiB, 8 * MiB}));

TEST(ExtPipe, MinimumAboveTheThresholdSelectsOneFileOfTheMaximum)
{
    MemInfoFile file(kLargeMemory);
    CExtPipe pipe(PipeTuning{2, 3 * MiB}, 3 * MiB, 5 * MiB);
    EXPECT_TRUE(pipe.DiskMode());
    EXPECT_EQ(6 * MiB, pipe.TotalBufferSize());
    EXPECT_EQ(6 * MiB, pipe.MinimizeAllocateSize());
}

// One writer and one reader thread move a pseudo-random stream of
// variously sized pieces through a pipe far smaller than the stream, so
// the ring (or the file) wraps many times and both sides block.
struct StreamCase {
    const char *name;
    PipeTuning tuning;
    int64_t minimum, maximum;
};

class PipeStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(PipeStream, ConcurrentWriterAndReaderSeeTheSameBytes)
{
    MemInfoFile file(kLargeMemory);
    const StreamCase &c = GetParam();
    CExtPipe pipe(c.tuning, c.minimum, c.maximum);
    constexpr uint64_t kTotal = 24 * MiB;
    const uint32_t sizes[] = {1, 28, 4096, 150, 777777, 2 * MiB, 3 * MiB + 5, 65536, 104};

    std::thread writer([&] {
        uint64_t at = 0;
        std::vector<uint8_t> piece;
        for (unsigned k = 0; at < kTotal; ++k) {
            uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(sizes[k % 9], kTotal - at));
            piece.resize(n);
            for (uint32_t i = 0; i < n; ++i)
                piece[i] = PatternByte(at + i);
            ASSERT_EQ(1, pipe.Write(n, piece.data()));
            at += n;
        }
    });
    uint64_t at = 0;
    uint64_t mismatches = 0;
    std::vector<uint8_t> piece;
    for (unsigned k = 3; at < kTotal; ++k) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(sizes[k % 9], kTotal - at));
        piece.resize(n);
        ASSERT_EQ(1, pipe.Read(n, piece.data()));
        for (uint32_t i = 0; i < n; ++i)
            mismatches += piece[i] != PatternByte(at + i);
        at += n;
    }
    writer.join();
    EXPECT_EQ(0u, mismatches);
    EXPECT_EQ(0, pipe.DataSize());
    EXPECT_EQ(pipe.TotalBufferSize(), pipe.FreeSize());
    EXPECT_LE(pipe.TotalBufferSize(), std::max(pipe.MaximumAllocateSize(), 4 * MiB));
}

INSTANTIATE_TEST_SUITE_P(Modes, PipeStream,
                         ::testing::Values(StreamCase{"memory_fixed", kMemoryTuning, 0, 0},
                                           StreamCase{"memory_growing", kMemoryTuning, 0, 13 * MiB},
                                           StreamCase{"disk", kDiskTuning, 5 * MiB, 7 * MiB}),
                         [](const auto &info) { return std::string(info.param.name); });

// Fills the pipe as `prefill` says (positive: write, negative: read), then
// writes `blocked` bytes that do not fit while the reader's position makes
// growth unsafe; the reader then drains everything. Growth at that moment
// would have inserted an empty block inside unread data.
struct SplitCase {
    const char *name;
    std::vector<int64_t> prefill;
    int64_t blocked;
};

class PipeGrowth : public ::testing::TestWithParam<SplitCase> {};

TEST_P(PipeGrowth, NeverSplicesIntoUnreadData)
{
    MemInfoFile file(kLargeMemory);
    const SplitCase &c = GetParam();
    CExtPipe pipe(kMemoryTuning, 0, 20 * MiB); // 4 MiB ring, may grow to 22 MiB
    uint64_t written = 0, read = 0;
    std::vector<uint8_t> buffer;
    for (int64_t step : c.prefill) {
        uint32_t n = static_cast<uint32_t>(step > 0 ? step : -step);
        buffer.resize(n);
        if (step > 0) {
            for (uint32_t i = 0; i < n; ++i)
                buffer[i] = PatternByte(written + i);
            ASSERT_EQ(1, pipe.Write(n, buffer.data()));
            written += n;
        } else {
            ASSERT_EQ(1, pipe.Read(n, buffer.data()));
            read += n;
        }
    }
    ASSERT_LT(pipe.FreeSize(), c.blocked);
    const int64_t totalBefore = pipe.TotalBufferSize();
    EXPECT_EQ(CExtPipe::Growth::Later, pipe.EnlargeBuffer(0));
    EXPECT_EQ(totalBefore, pipe.TotalBufferSize());

    std::thread writer([&, start = written] {
        std::vector<uint8_t> more(static_cast<size_t>(c.blocked));
        for (size_t i = 0; i < more.size(); ++i)
            more[i] = PatternByte(start + i);
        EXPECT_EQ(1, pipe.Write(static_cast<uint32_t>(more.size()), more.data()));
    });
    written += static_cast<uint64_t>(c.blocked);
    uint64_t mismatches = 0;
    while (read < written) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(MiB / 2 + 3, written - read));
        buffer.resize(n);
        ASSERT_EQ(1, pipe.Read(n, buffer.data()));
        for (uint32_t i = 0; i < n; ++i)
            mismatches += buffer[i] != PatternByte(read + i);
        read += n;
    }
    writer.join();
    EXPECT_EQ(0u, mismatches);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PipeGrowth,
    ::testing::Values(SplitCase{"full_at_the_same_offset", {4 * MiB}, MiB},
                      SplitCase{"reader_ahead_in_the_write_block", {3 * MiB, -5 * MiB / 2, 13 * MiB / 4}, MiB}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ExtPipe, EnlargeBufferGrowsWhenTheWriterIsAhead)
{
    MemInfoFile file(kLargeMemory);
    CExtPipe pipe(kMemoryTuning, 0, 0);
    std::vector<uint8_t> data(3 * MiB);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = PatternByte(i);
    ASSERT_EQ(1, pipe.Write(static_cast<uint32_t>(data.size()), data.data()));
    ASSERT_EQ(1, pipe.Read(MiB, nullptr));
    EXPECT_EQ(CExtPipe::Growth::Grown, pipe.EnlargeBuffer(1));
    EXPECT_EQ(6 * MiB, pipe.TotalBufferSize());
    std::vector<uint8_t> more(3 * MiB);
    for (size_t i = 0; i < more.size(); ++i)
        more[i] = PatternByte(data.size() + i);
    ASSERT_EQ(1, pipe.Write(static_cast<uint32_t>(more.size()), more.data()));
    std::vector<uint8_t> out(5 * MiB);
    ASSERT_EQ(1, pipe.Read(static_cast<uint32_t>(out.size()), out.data()));
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(PatternByte(MiB + i), out[i]) << i;
}

TEST(ExtPipe, NullBuffersReserveAndSkip)
{
    MemInfoFile file(kLargeMemory);
    CExtPipe pipe(kMemoryTuning, 0, 0);
    const uint8_t tail[] = {1, 2, 3};
    ASSERT_EQ(1, pipe.Write(1000, nullptr));
    ASSERT_EQ(1, pipe.Write(3, tail));
    EXPECT_EQ(1003, pipe.DataSize());
    ASSERT_EQ(1, pipe.Read(1000, nullptr));
    EXPECT_EQ(3, pipe.DataSize());
    uint8_t out[3] = {};
    ASSERT_EQ(1, pipe.Read(3, out));
    EXPECT_EQ(0, std::memcmp(tail, out, 3));
    EXPECT_EQ(pipe.TotalBufferSize(), pipe.FreeSize());
}

struct OversizeCase {
    PipeTuning tuning;
    int64_t maximum;
};

class PipeOversize : public ::testing::TestWithParam<OversizeCase> {};

TEST_P(PipeOversize, TransfersBeyondTheCapacityFailAtOnce)
{
    MemInfoFile file(kLargeMemory);
    CExtPipe pipe(GetParam().tuning, 0, GetParam().maximum);
    const uint32_t capacity = static_cast<uint32_t>(std::max(pipe.TotalBufferSize(), pipe.MaximumAllocateSize()));
    EXPECT_EQ(0, pipe.Write(capacity + 1, nullptr));
    EXPECT_EQ(0, pipe.Read(capacity + 1, nullptr));
    EXPECT_FALSE(pipe.WaitData(int64_t{capacity} + 1));
    EXPECT_EQ(1, pipe.Write(capacity, nullptr));
    EXPECT_EQ(1, pipe.Read(capacity, nullptr));
}

INSTANTIATE_TEST_SUITE_P(Modes, PipeOversize,
                         ::testing::Values(OversizeCase{kMemoryTuning, 0}, OversizeCase{kMemoryTuning, 6 * MiB},
                                           OversizeCase{kDiskTuning, 6 * MiB}));

// Whether the call of a thread that sets `done` once it returns waits in
// the pipe as it is now (true) or returns (false). A call already blocked
// is woken to look at the pipe again, so a change made since it blocked
// counts; nothing else moves the pipe meanwhile, so the call either blocks
// (again) or returns, and one of the two is seen however slow the machine:
// the ten minutes only guard against a call that does neither.
bool BlocksInThePipe(CExtPipe &pipe, const std::atomic<bool> &done)
{
    const uint64_t before = pipe.TimesBlocked();
    pipe.WakeBlockedCalls();
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (std::chrono::steady_clock::now() < guard) {
        if (pipe.TimesBlocked() > before)
            return true;
        if (done.load())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "the call neither blocked nor returned";
    return false;
}

TEST(ExtPipe, WriteOfTheFreeSizeGoesThroughAndOneByteMoreWaits)
{
    MemInfoFile file(kLargeMemory);
    CExtPipe pipe(kMemoryTuning, 0, 0);
    ASSERT_EQ(1, pipe.Write(static_cast<uint32_t>(pipe.FreeSize()), nullptr));
    EXPECT_EQ(0, pipe.FreeSize());
    std::atomic<bool> done{false};
    std::thread writer([&] {
        const uint8_t one = 0x5A;
        EXPECT_EQ(1, pipe.Write(1, &one));
        done = true;
    });
    EXPECT_TRUE(BlocksInThePipe(pipe, done));
    ASSERT_EQ(1, pipe.Read(1, nullptr));
    writer.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(4 * MiB, pipe.DataSize());
}

// A writer that alternates copied writes with pieces it reserves, fills in
// place and commits (some short of what it reserved), against a reader in
// other sizes: the reader sees the one byte stream, across the unused
// block ends the reservations leave.
TEST_P(PipeStream, ReservedPiecesJoinTheStreamInOrder)
{
    MemInfoFile file(kLargeMemory);
    const StreamCase &c = GetParam();
    CExtPipe pipe(c.tuning, c.minimum, c.maximum);
    constexpr uint64_t kTotal = 24 * MiB;
    const uint32_t sizes[] = {28, 1536 * 1024 + 28, 150, 777777, 2 * MiB, 1, 1200 * 1024};
    std::thread writer([&] {
        uint64_t at = 0;
        std::vector<uint8_t> piece;
        for (unsigned k = 0; at < kTotal; ++k) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(sizes[k % 7], kTotal - at));
            uint8_t *room = k % 2 == 1 ? pipe.ReserveWrite(n + 4096) : nullptr;
            if (room != nullptr) {
                for (uint32_t i = 0; i < n; ++i)
                    room[i] = PatternByte(at + i);
                ASSERT_EQ(1, pipe.CommitWrite(n));
            } else {
                // Disk mode (and the copied turns) write a copy.
                piece.resize(n);
                for (uint32_t i = 0; i < n; ++i)
                    piece[i] = PatternByte(at + i);
                ASSERT_EQ(1, pipe.Write(n, piece.data()));
            }
            at += n;
        }
    });
    uint64_t at = 0, mismatches = 0;
    std::vector<uint8_t> piece;
    for (unsigned k = 2; at < kTotal; ++k) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(sizes[k % 7] + 3, kTotal - at));
        piece.resize(n);
        ASSERT_EQ(1, pipe.Read(n, piece.data()));
        for (uint32_t i = 0; i < n; ++i)
            mismatches += piece[i] != PatternByte(at + i);
        at += n;
    }
    writer.join();
    EXPECT_EQ(0u, mismatches);
    EXPECT_EQ(0, pipe.DataSize());
    EXPECT_EQ(pipe.TotalBufferSize(), pipe.FreeSize());
}

TEST(ExtPipe, ReservationsAreRefusedWhereNoPieceCanBeHad)
{
    MemInfoFile file(kLargeMemory);
    CExtPipe memory(kMemoryTuning, 0, 0), disk(kDiskTuning, MiB, MiB);
    ASSERT_TRUE(disk.DiskMode());
    EXPECT_EQ(nullptr, disk.ReserveWrite(100));
    EXPECT_EQ(nullptr, memory.ReserveWrite(0));
    EXPECT_EQ(nullptr, memory.ReserveWrite(static_cast<uint32_t>(CExtPipe::kBlockSize) + 1));
    EXPECT_EQ(0, memory.CommitWrite(0)); // nothing reserved
    ASSERT_NE(nullptr, memory.ReserveWrite(100));
    EXPECT_EQ(nullptr, memory.ReserveWrite(100)); // one at a time
    EXPECT_EQ(0, memory.Write(1, nullptr));
    EXPECT_EQ(0, memory.CommitWrite(101)); // more than reserved ends it
    EXPECT_EQ(0, memory.DataSize());
    ASSERT_NE(nullptr, memory.ReserveWrite(100));
    memory.Abort();
    EXPECT_EQ(0, memory.CommitWrite(100));
    EXPECT_EQ(nullptr, memory.ReserveWrite(100));
}

TEST(ExtPipe, UnusedBlockEndsAreFreeOnceTheReaderPassesAndAnEmptyPipeRewinds)
{
    MemInfoFile file(kLargeMemory);
    CExtPipe pipe(kMemoryTuning, 0, 0); // two blocks of 2 MiB
    // Empty pipe: the piece starts at the block's beginning, nothing unused.
    ASSERT_EQ(1, pipe.Write(MiB, nullptr));
    ASSERT_EQ(1, pipe.Read(MiB, nullptr));
    ASSERT_NE(nullptr, pipe.ReserveWrite(3 * MiB / 2));
    EXPECT_EQ(4 * MiB, pipe.FreeSize());
    ASSERT_EQ(1, pipe.CommitWrite(3 * MiB / 2));
    // 1.5 MiB written: the next 1 MiB piece leaves the block's last 0.5 MiB.
    const int64_t before = pipe.FreeSize();
    uint8_t *room = pipe.ReserveWrite(MiB);
    ASSERT_NE(nullptr, room);
    EXPECT_EQ(before - MiB / 2, pipe.FreeSize());
    std::memset(room, 0x33, MiB);
    ASSERT_EQ(1, pipe.CommitWrite(MiB));
    EXPECT_EQ(5 * MiB / 2, pipe.DataSize());
    ASSERT_EQ(1, pipe.Read(3 * MiB / 2, nullptr));
    EXPECT_EQ(4 * MiB - MiB, pipe.FreeSize()); // stepped over the unused end
    std::vector<uint8_t> out(MiB);
    ASSERT_EQ(1, pipe.Read(MiB, out.data()));
    EXPECT_EQ(size_t(MiB), size_t(std::count(out.begin(), out.end(), 0x33)));
    EXPECT_EQ(pipe.TotalBufferSize(), pipe.FreeSize());
}

// The starts of an empty two-block pipe's blocks, seen through its
// reservations.
std::set<const uint8_t *> BlockStarts(CExtPipe &pipe)
{
    std::set<const uint8_t *> starts;
    starts.insert(pipe.ReserveWrite(1));
    EXPECT_EQ(1, pipe.CommitWrite(0));
    EXPECT_EQ(1, pipe.Write(2 * MiB, nullptr));
    starts.insert(pipe.ReserveWrite(1));
    EXPECT_EQ(1, pipe.CommitWrite(0));
    EXPECT_EQ(1, pipe.Read(2 * MiB, nullptr));
    starts.erase(nullptr);
    return starts;
}

// The blocks of an ended pipe serve the next pipe made with the same
// huge-page hint, and only such a pipe; a full store makes room for the
// latest blocks.
TEST(ExtPipe, BlocksOfAnEndedPipeServeTheNextPipeWithTheSameHint)
{
    MemInfoFile file(kLargeMemory);
    // Pipes that hold every block kept before, of either kind.
    CExtPipe holdHinted(kMemoryTuning, 16 * MiB, 16 * MiB);
    SetPipeHugePageHintForTest(false);
    CExtPipe holdPlain(kMemoryTuning, 16 * MiB, 16 * MiB);
    SetPipeHugePageHintForTest(true);
    std::set<const uint8_t *> first;
    {
        CExtPipe pipe(kMemoryTuning, 0, 0);
        first = BlockStarts(pipe);
        uint8_t *room = pipe.ReserveWrite(2 * MiB);
        ASSERT_NE(nullptr, room);
        std::memset(room, 0xA7, 2 * MiB);
        ASSERT_EQ(1, pipe.CommitWrite(0));
    }
    ASSERT_EQ(2u, first.size());
    {
        // The same memory, not fresh: what the ended pipe left is there.
        CExtPipe pipe(kMemoryTuning, 0, 0);
        const uint8_t *room = pipe.ReserveWrite(2 * MiB);
        ASSERT_NE(nullptr, room);
        EXPECT_EQ(0xA7, room[MiB]);
        ASSERT_EQ(1, pipe.CommitWrite(0));
        EXPECT_EQ(first, BlockStarts(pipe));
    }
    SetPipeHugePageHintForTest(false);
    {
        CExtPipe pipe(kMemoryTuning, 0, 0);
        for (const uint8_t *start : BlockStarts(pipe))
            EXPECT_EQ(0u, first.count(start));
    }
    // A full store keeps the blocks of the latest pipe in place of blocks
    // of the other hint.
    {
        CExtPipe plain(kMemoryTuning, 16 * MiB, 16 * MiB);
    }
    SetPipeHugePageHintForTest(true);
    std::set<const uint8_t *> latest;
    {
        CExtPipe pipe(kMemoryTuning, 0, 0);
        latest = BlockStarts(pipe);
    }
    {
        CExtPipe pipe(kMemoryTuning, 0, 0);
        EXPECT_EQ(latest, BlockStarts(pipe));
    }
}

TEST(ExtPipe, ReservationWaitsOnlyWhereACopyWouldAndAbortEndsTheWait)
{
    MemInfoFile file(kLargeMemory);
    CExtPipe pipe(kMemoryTuning, 0, 0);
    ASSERT_EQ(1, pipe.Write(3 * MiB, nullptr));
    // 1 MiB free, at the end of the write block: a piece beyond it would
    // wait for more than its own bytes; the caller copies instead.
    EXPECT_EQ(nullptr, pipe.ReserveWrite(3 * MiB / 2));
    EXPECT_EQ(MiB, pipe.FreeSize());
    ASSERT_NE(nullptr, pipe.ReserveWrite(MiB));
    ASSERT_EQ(1, pipe.CommitWrite(MiB));
    EXPECT_EQ(0, pipe.FreeSize());
    std::atomic<bool> done{false};
    std::thread writer([&] {
        uint8_t *room = pipe.ReserveWrite(MiB / 2);
        EXPECT_NE(nullptr, room);
        if (room != nullptr)
            EXPECT_EQ(1, pipe.CommitWrite(MiB / 2));
        done = true;
    });
    EXPECT_TRUE(BlocksInThePipe(pipe, done));
    ASSERT_EQ(1, pipe.Read(MiB, nullptr));
    writer.join();
    EXPECT_EQ(3 * MiB + MiB / 2, pipe.DataSize());

    std::atomic<bool> aborted{false};
    std::thread blocked([&] {
        EXPECT_EQ(nullptr, pipe.ReserveWrite(MiB));
        aborted = true;
    });
    EXPECT_TRUE(BlocksInThePipe(pipe, aborted));
    pipe.Abort();
    blocked.join();
    EXPECT_TRUE(aborted.load());
}

// A writer that needs more room than is free against a reader that needs
// more data than the pipe holds: the room can come only from the reader
// and the data only from the writer. The state before the two calls is
// built by calls that do not wait; `unused_end_and_a_copy` is the state in
// which the reserved-pieces stream once hung (a block end left unused by a
// reservation holds the room the copy needs). Every case ends with all
// bytes read in order and the whole ring free again.
enum class Step {
    Copy,    // Write of a copy
    Reserve, // ReserveWrite, filled in place, committed whole
    Read     // Read of a copy
};

struct PipeStep {
    Step kind;
    uint32_t bytes;
};

struct CrossedCase {
    const char *name;
    PipeTuning tuning;
    int64_t minimum, maximum;
    std::vector<PipeStep> before; // none of these waits
    PipeStep writer;              // then, in one thread: a copy or a reservation
    uint32_t readBytes;           // and in another: a read of this many bytes
    bool inPlace;                 // taken with ReadInPlace and CommitRead
    bool readerFirst;             // the reader's call starts (and waits) first
};

// Writes the next n bytes of the pattern stream as `kind` says.
void WritePatternStep(CExtPipe &pipe, Step kind, uint32_t n, uint64_t at)
{
    if (kind == Step::Reserve) {
        uint8_t *room = pipe.ReserveWrite(n);
        ASSERT_NE(nullptr, room);
        for (uint32_t i = 0; i < n; ++i)
            room[i] = PatternByte(at + i);
        ASSERT_EQ(1, pipe.CommitWrite(n));
        return;
    }
    std::vector<uint8_t> piece(n);
    for (uint32_t i = 0; i < n; ++i)
        piece[i] = PatternByte(at + i);
    ASSERT_EQ(1, pipe.Write(n, piece.data()));
}

// Reads the next n bytes of the pattern stream, copied or in place; the
// count of bytes that differ from the pattern.
uint64_t ReadPatternBytes(CExtPipe &pipe, uint32_t n, uint64_t at, bool inPlace)
{
    uint64_t mismatches = 0;
    std::vector<uint8_t> copy;
    for (uint32_t done = 0; done < n;) {
        uint32_t got = 0;
        const uint8_t *piece = nullptr;
        if (inPlace) {
            piece = pipe.ReadInPlace(n - done, &got);
        } else {
            copy.resize(n - done);
            got = n - done;
            piece = pipe.Read(got, copy.data()) == 1 ? copy.data() : nullptr;
        }
        if (piece == nullptr)
            return mismatches + (n - done);
        for (uint32_t i = 0; i < got; ++i)
            mismatches += piece[i] != PatternByte(at + done + i);
        if (inPlace && pipe.CommitRead(got) != 1)
            return mismatches + (n - done);
        done += got;
    }
    return mismatches;
}

// Runs `first` and, once it is seen to wait on its own, `second`, each in a
// thread. Whether both finished before the watchdog's ten minutes ran out
// (a hang guard: two calls waiting for each other never finish, however
// fast the machine); where they did not, the pipe is aborted to release
// them.
bool BothFinish(CExtPipe &pipe, const std::function<void()> &first, const std::function<void()> &second)
{
    std::atomic<bool> firstDone{false}, secondDone{false};
    std::thread a([&] {
        first();
        firstDone = true;
    });
    EXPECT_TRUE(BlocksInThePipe(pipe, firstDone)) << "the first call did not wait";
    std::thread b([&] {
        second();
        secondDone = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!(firstDone.load() && secondDone.load()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool finished = firstDone.load() && secondDone.load();
    if (!finished)
        pipe.Abort();
    a.join();
    b.join();
    return finished;
}

void PrintTo(const CrossedCase &c, std::ostream *os) { *os << c.name; }

class PipeCrossedWaits : public ::testing::TestWithParam<CrossedCase> {};

TEST_P(PipeCrossedWaits, NeitherSideWaitsForTheOtherForever)
{
    MemInfoFile file(kLargeMemory);
    const CrossedCase &c = GetParam();
    CExtPipe pipe(c.tuning, c.minimum, c.maximum);
    uint64_t written = 0, read = 0;
    for (const PipeStep &step : c.before) {
        if (step.kind == Step::Read) {
            ASSERT_EQ(0u, ReadPatternBytes(pipe, step.bytes, read, false));
            read += step.bytes;
        } else {
            WritePatternStep(pipe, step.kind, step.bytes, written);
            written += step.bytes;
        }
    }
    ASSERT_GT(c.writer.bytes, pipe.FreeSize());
    ASSERT_GT(c.readBytes, pipe.DataSize());

    std::atomic<uint64_t> mismatches{0};
    const auto writer = [&, at = written] { WritePatternStep(pipe, c.writer.kind, c.writer.bytes, at); };
    const auto reader = [&, at = read] { mismatches = ReadPatternBytes(pipe, c.readBytes, at, c.inPlace); };
    ASSERT_TRUE(c.readerFirst ? BothFinish(pipe, reader, writer) : BothFinish(pipe, writer, reader));
    written += c.writer.bytes;
    read += c.readBytes;
    EXPECT_EQ(0u, mismatches.load());
    ASSERT_EQ(int64_t(written - read), pipe.DataSize());
    EXPECT_EQ(0u, ReadPatternBytes(pipe, static_cast<uint32_t>(written - read), read, false));
    EXPECT_EQ(0, pipe.DataSize());
    EXPECT_EQ(pipe.TotalBufferSize(), pipe.FreeSize());
}

constexpr uint32_t kHalfMiB = MiB / 2;

INSTANTIATE_TEST_SUITE_P(Cases, PipeCrossedWaits,
                         ::testing::Values(
                             // Two 2 MiB blocks: 344,011 bytes before an unused end of 1,066,190
                             // in the first block, 1,228,828 in the second; 1,555,275 free.
                             CrossedCase{"unused_end_and_a_copy",
                                         kMemoryTuning,
                                         0,
                                         0,
                                         {{Step::Copy, 1030962}, {Step::Read, 686951}, {Step::Reserve, 1228828}},
                                         {Step::Copy, 1572892},
                                         1572895,
                                         false,
                                         false},
                             CrossedCase{"unused_end_and_a_copy_reader_first",
                                         kMemoryTuning,
                                         0,
                                         0,
                                         {{Step::Copy, 1030962}, {Step::Read, 686951}, {Step::Reserve, 1228828}},
                                         {Step::Copy, 1572892},
                                         1572895,
                                         false,
                                         true},
                             CrossedCase{"unused_end_and_an_in_place_reader",
                                         kMemoryTuning,
                                         0,
                                         0,
                                         {{Step::Copy, 1030962}, {Step::Read, 686951}, {Step::Reserve, 1228828}},
                                         {Step::Copy, 1572892},
                                         1572895,
                                         true,
                                         false},
                             CrossedCase{"sizes_alone",
                                         kMemoryTuning,
                                         0,
                                         0,
                                         {{Step::Copy, 5 * kHalfMiB}},
                                         {Step::Copy, 3 * kHalfMiB + 1},
                                         5 * kHalfMiB + 1,
                                         false,
                                         true},
                             CrossedCase{"sizes_alone_in_place",
                                         kMemoryTuning,
                                         0,
                                         0,
                                         {{Step::Copy, 5 * kHalfMiB}},
                                         {Step::Copy, 3 * kHalfMiB + 1},
                                         5 * kHalfMiB + 1,
                                         true,
                                         true},
                             CrossedCase{"disk",
                                         kDiskTuning,
                                         MiB,
                                         MiB,
                                         {{Step::Copy, 3 * kHalfMiB}},
                                         {Step::Copy, kHalfMiB + 1},
                                         3 * kHalfMiB + 1,
                                         false,
                                         false},
                             // The reader one megabyte into the write block, ahead of the writer.
                             CrossedCase{"reservation",
                                         kMemoryTuning,
                                         0,
                                         0,
                                         {{Step::Copy, 4 * MiB}, {Step::Read, MiB}},
                                         {Step::Reserve, 3 * kHalfMiB},
                                         3 * MiB + 1,
                                         false,
                                         false},
                             // Growth would split the reader's data, and the piece is larger than
                             // the ring: it goes in once the reader has emptied the ring.
                             CrossedCase{"larger_than_the_ring_while_growth_waits",
                                         kMemoryTuning,
                                         0,
                                         13 * MiB,
                                         {{Step::Copy, 4 * MiB}, {Step::Read, MiB}},
                                         {Step::Copy, 5 * MiB},
                                         8 * MiB,
                                         false,
                                         false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The state the next three tests start from: 4 MiB written and 1 MiB read
// into a ring of two 2 MiB blocks, so 3 MiB are there and the reader stands
// 1 MiB into the write block, ahead of the writer: the ring cannot grow
// until the reader has emptied it.
void FillWithTheReaderAheadOfTheWriter(CExtPipe &pipe, uint64_t *written, uint64_t *read)
{
    WritePatternStep(pipe, Step::Copy, 4 * MiB, 0);
    ASSERT_EQ(0u, ReadPatternBytes(pipe, MiB, 0, false));
    *written = 4 * MiB;
    *read = MiB;
}

// A write of 6 MiB waits for room (1 MiB free, no growth) against a read of
// 5 MiB, which takes the bytes there are while the writer waits, then
// waits itself; the ring grows and both calls go through, whichever
// started first. The writer waits no more: a later read of more than the
// pipe holds waits for the rest without taking anything (copied or in
// place), until the writer's next bytes complete it.
TEST(ExtPipe, AWriteThatWaitedForRoomLeavesNoWaitBehind)
{
    MemInfoFile file(kLargeMemory);
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "copied");
        CExtPipe pipe(kMemoryTuning, 0, 6 * MiB);
        uint64_t written = 0, read = 0;
        ASSERT_NO_FATAL_FAILURE(FillWithTheReaderAheadOfTheWriter(pipe, &written, &read));
        std::atomic<uint64_t> mismatches{0};
        ASSERT_TRUE(BothFinish(
            pipe, [&, at = written] { WritePatternStep(pipe, Step::Copy, 6 * MiB, at); },
            [&, at = read] { mismatches = ReadPatternBytes(pipe, 5 * MiB, at, false); }));
        written += 6 * MiB;
        read += 5 * MiB;
        ASSERT_EQ(0u, mismatches.load());
        const uint32_t left = static_cast<uint32_t>(written - read);
        ASSERT_EQ(int64_t{left}, pipe.DataSize());

        std::atomic<bool> done{false};
        std::thread later([&, at = read] {
            mismatches = ReadPatternBytes(pipe, left + 1, at, inPlace);
            done = true;
        });
        EXPECT_TRUE(BlocksInThePipe(pipe, done));
        EXPECT_EQ(int64_t{left}, pipe.DataSize()) << "the read took bytes while no writer waited for room";
        WritePatternStep(pipe, Step::Copy, 1, written);
        later.join();
        EXPECT_EQ(0u, mismatches.load());
        EXPECT_EQ(0, pipe.DataSize());
    }
}

// A read of 10 MiB takes the 3 MiB there while a 6 MiB write waits for
// room, then waits for the rest; the write goes through but leaves the read
// short, and the pipe is aborted. The read fails having consumed only the
// bytes it took before (at the start of its buffer): the bytes written
// after them stay in the pipe, and a read of exactly those still succeeds.
TEST(ExtPipe, AReadTheAbortEndsHasConsumedOnlyWhatItTookBefore)
{
    MemInfoFile file(kLargeMemory);
    CExtPipe pipe(kMemoryTuning, 0, 10 * MiB);
    uint64_t written = 0, read = 0;
    ASSERT_NO_FATAL_FAILURE(FillWithTheReaderAheadOfTheWriter(pipe, &written, &read));
    constexpr uint32_t kAsked = 10 * MiB;
    std::vector<uint8_t> buffer(kAsked, 0);
    std::atomic<int> result{-1};
    std::atomic<bool> writerDone{false}, readerDone{false};
    std::thread writer([&, at = written] {
        WritePatternStep(pipe, Step::Copy, 6 * MiB, at);
        writerDone = true;
    });
    EXPECT_TRUE(BlocksInThePipe(pipe, writerDone));
    std::thread reader([&] {
        result = pipe.Read(kAsked, buffer.data());
        readerDone = true;
    });
    writer.join();
    ASSERT_TRUE(writerDone.load());
    written += 6 * MiB;
    EXPECT_TRUE(BlocksInThePipe(pipe, readerDone)) << "the read did not wait for the rest";
    pipe.Abort();
    reader.join();
    EXPECT_EQ(0, result.load());

    const int64_t left = pipe.DataSize();
    EXPECT_GT(left, 0) << "the read took the bytes written after its last piece";
    const uint64_t consumed = written - read - static_cast<uint64_t>(left);
    ASSERT_LT(consumed, kAsked);
    uint64_t mismatches = 0;
    for (uint64_t i = 0; i < consumed; ++i)
        mismatches += buffer[i] != PatternByte(read + i);
    EXPECT_EQ(0u, mismatches);
    EXPECT_EQ(0u, ReadPatternBytes(pipe, static_cast<uint32_t>(left), read + consumed, false));
}

// A writer waiting for room (a batch throttled to low usage) is woken by
// the abort: a read of more than the pipe holds fails at once and leaves
// the bytes where they are.
TEST(ExtPipe, AfterTheAbortAReadTakesNothingItCannotComplete)
{
    MemInfoFile file(kLargeMemory);
    CExtPipe pipe(kMemoryTuning, 0, 0);
    WritePatternStep(pipe, Step::Copy, 3 * MiB, 0);
    std::atomic<bool> waited{false};
    std::thread throttled([&] {
        EXPECT_FALSE(pipe.WaitFree(2 * MiB));
        waited = true;
    });
    EXPECT_TRUE(BlocksInThePipe(pipe, waited));
    pipe.Abort();
    throttled.join();
    EXPECT_EQ(0, pipe.Read(3 * MiB + 1, nullptr));
    EXPECT_EQ(3 * MiB, pipe.DataSize());
    EXPECT_EQ(0u, ReadPatternBytes(pipe, 3 * MiB, 0, false));
}

// A reader that takes its bytes where they lie, against a writer that mixes
// copied writes with reserved pieces (whose unused block ends the reader
// must step over): the pieces lent join into the one byte stream, whether
// the reader consumes a piece whole or only its first part. A disk-mode
// pipe lends nothing and the reader copies.
TEST_P(PipeStream, InPlaceReaderSeesTheStreamAcrossBlockEnds)
{
    MemInfoFile file(kLargeMemory);
    const StreamCase &c = GetParam();
    CExtPipe pipe(c.tuning, c.minimum, c.maximum);
    constexpr uint64_t kTotal = 24 * MiB;
    const uint32_t sizes[] = {28, 1536 * 1024 + 28, 150, 777777, 2 * MiB, 1, 1200 * 1024};
    std::thread writer([&] {
        uint64_t at = 0;
        std::vector<uint8_t> piece;
        for (unsigned k = 0; at < kTotal; ++k) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(sizes[k % 7], kTotal - at));
            uint8_t *room = k % 3 == 1 ? pipe.ReserveWrite(n) : nullptr;
            if (room == nullptr) {
                piece.resize(n);
                room = piece.data();
            }
            for (uint32_t i = 0; i < n; ++i)
                room[i] = PatternByte(at + i);
            ASSERT_EQ(1, room == piece.data() ? pipe.Write(n, room) : pipe.CommitWrite(n));
            at += n;
        }
    });
    uint64_t at = 0, mismatches = 0, lent = 0;
    std::vector<uint8_t> copy;
    for (unsigned k = 2; at < kTotal;) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(sizes[k % 7] + 3, kTotal - at));
        uint32_t got = 0;
        const uint8_t *piece = pipe.ReadInPlace(n, &got);
        const bool inPlace = piece != nullptr;
        if (!inPlace) {
            ASSERT_TRUE(pipe.DiskMode());
            EXPECT_EQ(0u, got);
            copy.resize(n);
            ASSERT_EQ(1, pipe.Read(n, copy.data()));
            piece = copy.data();
            got = n;
        } else {
            ASSERT_GE(got, 1u);
            ASSERT_LE(got, n);
            // Every third piece is consumed in part; the rest comes again.
            if (k % 3 == 0 && got > 1)
                got /= 2;
        }
        // Lent bytes are read before they are handed back.
        for (uint32_t i = 0; i < got; ++i)
            mismatches += piece[i] != PatternByte(at + i);
        if (inPlace) {
            ASSERT_EQ(1, pipe.CommitRead(got));
            lent += got;
        }
        at += got;
        k += got == n ? 1 : 0;
    }
    writer.join();
    EXPECT_EQ(0u, mismatches);
    EXPECT_EQ(pipe.DiskMode() ? 0u : kTotal, lent);
    EXPECT_EQ(0, pipe.DataSize());
    EXPECT_EQ(pipe.TotalBufferSize(), pipe.FreeSize());
}

// Lent bytes stay data, safe from the writer, until they are committed; a
// piece ends where its block does, or where a reservation left the block's
// end unused.
TEST(ExtPipe, LentBytesStayTheReadersUntilCommitted)
{
    MemInfoFile file(kLargeMemory);
    CExtPipe pipe(kMemoryTuning, 0, 0); // two blocks of 2 MiB
    std::vector<uint8_t> bytes(3 * MiB);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = PatternByte(i);
    ASSERT_EQ(1, pipe.Write(3 * MiB, bytes.data()));
    uint32_t got = 0;
    const uint8_t *first = pipe.ReadInPlace(3 * MiB, &got);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(uint32_t(2 * MiB), got); // the first block
    EXPECT_EQ(0, std::memcmp(first, bytes.data(), got));
    EXPECT_EQ(MiB, pipe.FreeSize());
    EXPECT_EQ(3 * MiB, pipe.DataSize());
    // Without a commit the same bytes come again.
    EXPECT_EQ(first, pipe.ReadInPlace(10, &got));
    EXPECT_EQ(10u, got);
    EXPECT_EQ(0, pipe.CommitRead(11));
    EXPECT_EQ(3 * MiB, pipe.DataSize());
    ASSERT_EQ(first, pipe.ReadInPlace(2 * MiB, &got));

    // A writer needing more than the free megabyte waits for the commit.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        EXPECT_EQ(1, pipe.Write(static_cast<uint32_t>(MiB + 1), nullptr));
        done = true;
    });
    EXPECT_TRUE(BlocksInThePipe(pipe, done));
    EXPECT_EQ(0, std::memcmp(first, bytes.data(), 2 * MiB)); // untouched meanwhile
    ASSERT_EQ(1, pipe.CommitRead(2 * MiB));
    writer.join();
    EXPECT_EQ(0, pipe.CommitRead(1)); // the loan has ended
    const uint8_t *second = pipe.ReadInPlace(MiB, &got);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(uint32_t(MiB), got);
    EXPECT_EQ(0, std::memcmp(second, bytes.data() + 2 * MiB, MiB));
    ASSERT_EQ(1, pipe.CommitRead(MiB));
    ASSERT_EQ(1, pipe.Read(static_cast<uint32_t>(MiB + 1), nullptr));
    EXPECT_EQ(0, pipe.DataSize());

    // 1.5 MiB in the first block, then a 1 MiB piece reserved in the next:
    // the piece lent ends at the unused end, whose bytes are free as soon
    // as the commit reaches it (a writer may be waiting for them).
    ASSERT_EQ(1, pipe.Write(3 * MiB / 2, bytes.data()));
    ASSERT_NE(nullptr, pipe.ReserveWrite(MiB));
    ASSERT_EQ(1, pipe.CommitWrite(MiB));
    ASSERT_NE(nullptr, pipe.ReadInPlace(5 * MiB / 2, &got));
    EXPECT_EQ(uint32_t(3 * MiB / 2), got);
    const int64_t freeBefore = pipe.FreeSize();
    ASSERT_EQ(1, pipe.CommitRead(got));
    EXPECT_EQ(freeBefore + 3 * MiB / 2 + MiB / 2, pipe.FreeSize());
    ASSERT_NE(nullptr, pipe.ReadInPlace(MiB, &got));
    EXPECT_EQ(uint32_t(MiB), got);
    ASSERT_EQ(1, pipe.CommitRead(got));
    EXPECT_EQ(pipe.TotalBufferSize(), pipe.FreeSize());
}

TEST(ExtPipe, InPlaceReadsFailWhereReadsDoAndInDiskMode)
{
    MemInfoFile file(kLargeMemory);
    CExtPipe memory(kMemoryTuning, 0, 0), disk(kDiskTuning, MiB, MiB);
    ASSERT_TRUE(disk.DiskMode());
    ASSERT_EQ(1, disk.Write(100, nullptr));
    uint32_t got = 7;
    EXPECT_EQ(nullptr, disk.ReadInPlace(100, &got));
    EXPECT_EQ(0u, got);
    EXPECT_EQ(100, disk.DataSize());
    EXPECT_EQ(nullptr, memory.ReadInPlace(0, &got));
    EXPECT_EQ(nullptr, memory.ReadInPlace(static_cast<uint32_t>(memory.TotalBufferSize() + 1), &got));

    memory.SetNoWait(true);
    ASSERT_EQ(1, memory.Write(27, nullptr));
    EXPECT_EQ(nullptr, memory.ReadInPlace(28, &got));
    memory.SetNoWait(false);
    std::atomic<bool> failed{false};
    std::thread reader([&] {
        uint32_t size = 0;
        EXPECT_EQ(nullptr, memory.ReadInPlace(28, &size));
        failed = true;
    });
    EXPECT_TRUE(BlocksInThePipe(memory, failed));
    memory.CloseWrite();
    reader.join();
    // What is there can still be had after the writer closed.
    EXPECT_NE(nullptr, memory.ReadInPlace(27, &got));
    EXPECT_EQ(27u, got);
}

TEST(ExtPipe, PageWaitEndsOnlyWithRoomAndFewPages)
{
    MemInfoFile file(kLargeMemory);
    CExtPipe pipe(kMemoryTuning, 0, 0);
    ASSERT_EQ(1, pipe.Write(3 * MiB, nullptr));
    pipe.IncreasePageCount();
    pipe.IncreasePageCount();
    pipe.IncreasePageCount();
    std::atomic<bool> done{false};
    std::thread writer([&] {
        EXPECT_TRUE(pipe.WaitFreeAndPageCount(2 * MiB, 1));
        done = true;
    });
    EXPECT_TRUE(BlocksInThePipe(pipe, done));
    ASSERT_EQ(1, pipe.Read(2 * MiB, nullptr)); // room, but three pages
    EXPECT_TRUE(BlocksInThePipe(pipe, done));
    pipe.DecreasePageCount(); // two pages
    EXPECT_TRUE(BlocksInThePipe(pipe, done));
    pipe.DecreasePageCount(); // one page: released
    writer.join();
    EXPECT_TRUE(done.load());
    pipe.DecreasePageCount();
    pipe.DecreasePageCount();
    EXPECT_EQ(0u, pipe.PageCount());
}

// A writer held by the page limit waits until the pages drain to one; a
// limit of one page holds it until that page is taken too.
TEST(ExtPipe, LowUsageWaitDrainsThePagesBelowTheLimit)
{
    for (uint32_t limit : {1u, 3u}) {
        SCOPED_TRACE(limit);
        MemInfoFile file(kLargeMemory);
        CExtPipe pipe(kMemoryTuning, 2 * MiB, 6 * MiB); // 4 MiB .. 8 MiB
        pipe.SetMaximumPageCount(limit);
        for (uint32_t page = 0; page < limit; ++page) {
            ASSERT_EQ(1, pipe.Write(MiB, nullptr));
            pipe.IncreasePageCount();
        }
        ASSERT_TRUE(pipe.IsHighUsage());
        std::atomic<bool> done{false};
        std::thread writer([&] {
            EXPECT_TRUE(pipe.WaitToLowUsage());
            done = true;
        });
        EXPECT_TRUE(BlocksInThePipe(pipe, done));
        ASSERT_EQ(1, pipe.Read(limit * MiB, nullptr)); // room, but the pages
        for (uint32_t page = limit; page > 1; --page) {
            EXPECT_TRUE(BlocksInThePipe(pipe, done)) << page << " pages";
            pipe.DecreasePageCount();
        }
        if (limit == 1) {
            EXPECT_TRUE(BlocksInThePipe(pipe, done)) << "one page of a limit of one";
            pipe.DecreasePageCount();
        }
        writer.join();
        EXPECT_TRUE(done.load());
    }
}

TEST(ExtPipe, HighUsageByBytesAndByPages)
{
    MemInfoFile file(kLargeMemory);
    CExtPipe pipe(kMemoryTuning, 2 * MiB, 6 * MiB); // 4 MiB .. 8 MiB
    EXPECT_FALSE(pipe.IsHighUsage());
    ASSERT_EQ(1, pipe.Write(3 * MiB, nullptr)); // free 1 + 8 - 4 = 5 >= 4
    EXPECT_FALSE(pipe.IsHighUsage());
    ASSERT_EQ(1, pipe.Write(MiB + 1, nullptr)); // the ring grows: free + room below 4 MiB
    EXPECT_TRUE(pipe.IsHighUsage());
    ASSERT_EQ(1, pipe.Read(4 * MiB + 1, nullptr));
    EXPECT_FALSE(pipe.IsHighUsage());
    pipe.SetMaximumPageCount(2);
    pipe.IncreasePageCount();
    EXPECT_FALSE(pipe.IsHighUsage());
    pipe.IncreasePageCount();
    EXPECT_TRUE(pipe.IsHighUsage());
}

TEST(ExtPipe, NoWaitReadFailsWhenShort)
{
    MemInfoFile file(kLargeMemory);
    CExtPipe pipe(kMemoryTuning, 0, 0);
    pipe.SetNoWait(true);
    ASSERT_EQ(1, pipe.Write(27, nullptr));
    EXPECT_EQ(0, pipe.Read(28, nullptr));
    EXPECT_EQ(27, pipe.DataSize());
    EXPECT_EQ(1, pipe.Read(27, nullptr));
}

enum class Blocked {
    Reader,
    Writer,
    PageWaiter
};

class PipeAbort : public ::testing::TestWithParam<Blocked> {};

TEST_P(PipeAbort, WakesTheBlockedSideWithFailure)
{
    MemInfoFile file(kLargeMemory);
    CExtPipe pipe(kMemoryTuning, 0, 0);
    if (GetParam() != Blocked::Reader) {
        ASSERT_EQ(1, pipe.Write(static_cast<uint32_t>(pipe.FreeSize()), nullptr));
    }
    pipe.IncreasePageCount();
    pipe.IncreasePageCount();
    std::atomic<int> result{-1};
    std::thread blocked([&] {
        switch (GetParam()) {
        case Blocked::Reader: result = pipe.Read(10, nullptr); break;
        case Blocked::Writer: result = pipe.Write(10, nullptr); break;
        case Blocked::PageWaiter: result = pipe.WaitFreeAndPageCount(MiB, 0) ? 1 : 0; break;
        }
    });
    pipe.Abort();
    blocked.join();
    EXPECT_EQ(0, result.load());
    EXPECT_TRUE(pipe.Aborted());
    EXPECT_EQ(0, pipe.Write(1, nullptr));
}

INSTANTIATE_TEST_SUITE_P(Sides, PipeAbort, ::testing::Values(Blocked::Reader, Blocked::Writer, Blocked::PageWaiter));

// A writer thread that ends closes its side: a reader blocked for more than
// the pipe holds wakes with failure, the bytes written before the close are
// still read, and nothing can be written any more.
TEST(ExtPipe, ClosingTheWriterEndsEveryWaitOfTheReader)
{
    MemInfoFile file(kLargeMemory);
    CExtPipe pipe(kMemoryTuning, 0, 0);
    std::atomic<int> blockedRead{-1};
    std::thread reader([&] { blockedRead = pipe.Read(10, nullptr); });
    std::thread writer([&] {
        PipeWriterEnd end(&pipe, nullptr);
        ASSERT_EQ(1, pipe.Write(6, nullptr));
    });
    writer.join();
    reader.join();
    EXPECT_EQ(0, blockedRead.load());
    EXPECT_TRUE(pipe.WriterClosed());
    EXPECT_FALSE(pipe.Aborted());
    EXPECT_EQ(1, pipe.Read(6, nullptr));
    EXPECT_FALSE(pipe.WaitData(1));
    PipePacketHeader header;
    EXPECT_FALSE(ReadPipePacketHeader(pipe, &header));
    EXPECT_EQ(0, pipe.Write(1, nullptr));
}

// A wait with a limit: ready once the bytes are there (written before, or
// by a writer the wait itself lets go on), ended when the stream can no
// longer bring them, timed out when nothing ever comes. Nothing here
// depends on the pace: the limit passes only where no writer exists.
TEST(ExtPipe, WaitWithALimitTellsReadyEndedAndTimedOut)
{
    using Wait = CExtPipe::Wait;
    const auto limit = std::chrono::milliseconds(20);
    {
        CExtPipe pipe(kMemoryTuning, 0, 0);
        EXPECT_EQ(pipe.WaitDataFor(4, limit), Wait::TimedOut) << "no writer";
        ASSERT_EQ(1, pipe.Write(4, nullptr));
        EXPECT_EQ(pipe.WaitDataFor(4, limit), Wait::Ready);
        EXPECT_EQ(pipe.WaitDataFor(5, limit), Wait::TimedOut) << "one byte short";
        pipe.CloseWrite();
        EXPECT_EQ(pipe.WaitDataFor(5, limit), Wait::Ended);
        EXPECT_EQ(pipe.WaitDataFor(4, limit), Wait::Ready) << "what was written stays readable";
    }
    {
        CExtPipe pipe(kMemoryTuning, 0, 0);
        pipe.Abort();
        EXPECT_EQ(pipe.WaitDataFor(1, limit), Wait::Ended);
        EXPECT_EQ(pipe.WaitDataFor(int64_t{1} << 40, limit), Wait::Ended) << "more than the pipe can hold";
    }
    {
        // A writer that starts once the wait has begun (its count shows it)
        // is waited for however long it takes.
        CExtPipe pipe(kMemoryTuning, 0, 0);
        std::thread writer([&pipe] {
            while (pipe.TimesBlocked() == 0)
                std::this_thread::yield();
            pipe.Write(8, nullptr);
        });
        EXPECT_EQ(pipe.WaitDataFor(8, std::chrono::minutes(10)), Wait::Ready);
        writer.join();
    }
}

// A temporary file that accepts no writes stands for a full disk.
int OpenReadOnlyFile() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }
int OpenNothing() { return -1; }

TEST(ExtPipe, TemporaryFileFailuresReachTheWriter)
{
    MemInfoFile file(kLargeMemory);
    SetPipeTempFileOpenerForTest(&OpenReadOnlyFile);
    {
        CExtPipe pipe(kDiskTuning, 0, 0);
        ASSERT_TRUE(pipe.DiskMode());
        EXPECT_EQ(CExtPipe::Growth::Failed, pipe.EnlargeBuffer(1));
        const uint8_t data[4] = {1, 2, 3, 4};
        EXPECT_EQ(0, pipe.Write(4, data));
        EXPECT_TRUE(pipe.Failed());
        EXPECT_EQ(0, pipe.Read(1, nullptr));
    }
    SetPipeTempFileOpenerForTest(&OpenNothing);
    EXPECT_THROW(CExtPipe(kDiskTuning, 0, 0), std::bad_alloc);
    SetPipeTempFileOpenerForTest(nullptr);
}

struct FramingCase {
    uint32_t announced;
    size_t capacity;
    PayloadRead expected;
};

class PipeFraming : public ::testing::TestWithParam<FramingCase> {};

TEST_P(PipeFraming, PayloadSizeIsCheckedAgainstTheBuffer)
{
    MemInfoFile file(kLargeMemory);
    CExtPipe pipe(kMemoryTuning, 0, 0);
    PipePacketHeader header;
    header.type = PIPE_PACKET_DATA;
    header.dwSize = header.dwEffectiveSize = GetParam().announced;
    header.lStatusLong = -UVAR_MULTI_FEED;
    header.blLastImagePacket = 1;
    std::vector<uint8_t> payload(GetParam().announced);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = PatternByte(i);
    ASSERT_TRUE(WritePipePacket(pipe, header, payload.data()));

    PipePacketHeader got;
    ASSERT_TRUE(ReadPipePacketHeader(pipe, &got));
    EXPECT_EQ(0, std::memcmp(&header, &got, sizeof got));
    std::vector<uint8_t> buffer(GetParam().capacity + 1, 0xEE);
    EXPECT_EQ(GetParam().expected, ReadPipePacketPayload(pipe, got, buffer.data(), GetParam().capacity));
    EXPECT_EQ(0xEE, buffer[GetParam().capacity]);
    if (GetParam().expected == PayloadRead::Ok) {
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), buffer.begin()));
    } else {
        EXPECT_EQ(static_cast<int64_t>(GetParam().announced), pipe.DataSize());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PipeFraming,
                         ::testing::Values(FramingCase{150, 150, PayloadRead::Ok}, FramingCase{0, 0, PayloadRead::Ok},
                                           FramingCase{151, 150, PayloadRead::TooLarge},
                                           FramingCase{4096, 1000, PayloadRead::TooLarge}));

} // namespace

namespace {

struct PageTurnCase {
    const char *name;
    bool duplexJob, alternate;
    uint32_t page;    // the page whose close was forwarded
    bool jobFinished; // blJobFinished of the close
    bool ends;        // the job ends with it
    uint32_t nextPage;
    int nextSide;
};

class PageTurn : public ::testing::TestWithParam<PageTurnCase> {};

// Only a simplex close or a duplex rear close with blJobFinished ends the
// job; any other close moves one page from the input's count to the
// output's and, alternating, to the other side.
TEST_P(PageTurn, ClosesEndTheJobOrMoveOnePage)
{
    const PageTurnCase &c = GetParam();
    CExtPipe in(kMemoryTuning, 0, 0), out(kMemoryTuning, 0, 0);
    in.IncreasePageCount();
    PipePacketHeader close{};
    close.type = PIPE_PACKET_PAGE_CLOSE;
    close.blJobFinished = c.jobFinished ? 1 : 0;
    uint32_t page = c.page;
    int side = (c.page + 1) % 2;
    EXPECT_EQ(TurnPageAfterClose(close, c.duplexJob, c.alternate, in, out, &page, &side), c.ends);
    EXPECT_EQ(page, c.nextPage);
    EXPECT_EQ(side, c.nextSide);
    EXPECT_EQ(in.PageCount(), c.ends ? 1u : 0u);
    EXPECT_EQ(out.PageCount(), c.ends ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Pages, PageTurn,
                         ::testing::Values(PageTurnCase{"simplex_goes_on", false, false, 1, false, false, 2, 0},
                                           PageTurnCase{"simplex_last", false, false, 3, true, true, 3, 0},
                                           PageTurnCase{"duplex_front_never_ends", true, true, 1, true, false, 2, 1},
                                           PageTurnCase{"duplex_rear_goes_on", true, true, 2, false, false, 3, 0},
                                           PageTurnCase{"duplex_rear_last", true, true, 4, true, true, 4, 1},
                                           PageTurnCase{"duplex_one_stream", true, false, 1, false, false, 2, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
