// The benchmarks' figures over rounds: medians with the lowest and the
// highest, ratios paired round by round, and the order of the rounds; the
// hashes of the library's outputs and the clocks that leave out the work
// of taking them; the page faults of fresh memory, on both sides, and the
// freed memory kept; and the page copy on huge pages.
#include <gtest/gtest.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>

#include "bench_support.h"
#include "scratch_dir.h"

// AddressSanitizer and ThreadSanitizer bring allocators of their own.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MRZ_SANITIZER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MRZ_SANITIZER_ALLOCATOR 1
#endif

namespace {

struct SpreadCase {
    const char *name;
    std::vector<double> samples;
    bool known;
    double median, lowest, highest;
};

TEST(BenchSpread, MedianLowestAndHighestOfTheRounds)
{
    const SpreadCase cases[] = {
        {"one round", {4.0}, true, 4.0, 4.0, 4.0},
        {"odd count, unsorted", {9.0, 1.0, 5.0}, true, 5.0, 1.0, 9.0},
        {"even count takes the middle two", {8.0, 2.0, 4.0, 6.0}, true, 5.0, 2.0, 8.0},
        {"one far round moves the median little", {3.0, 3.1, 2.9, 30.0, 3.0}, true, 3.0, 2.9, 30.0},
        {"no rounds", {}, false, -1, -1, -1},
        {"a side that did not answer", {3.0, -1.0, 4.0}, false, -1, -1, -1},
    };
    for (const SpreadCase &c : cases) {
        const bench::Spread s = bench::spreadOf(c.samples);
        EXPECT_EQ(s.known(), c.known) << c.name;
        EXPECT_DOUBLE_EQ(s.median, c.median) << c.name;
        EXPECT_DOUBLE_EQ(s.lowest, c.lowest) << c.name;
        EXPECT_DOUBLE_EQ(s.highest, c.highest) << c.name;
    }
}

struct RatioCase {
    const char *name;
    std::vector<double> a, b;
    bool known;
    double median, lowest, highest;
};

TEST(BenchSpread, RatiosPairTheRounds)
{
    const RatioCase cases[] = {
        // Round by round 0.5, 2, 1: not the ratio of the two medians (1).
        {"paired", {1.0, 4.0, 3.0}, {2.0, 2.0, 3.0}, true, 1.0, 0.5, 2.0},
        {"a loaded round shifts both sides", {2.0, 20.0}, {4.0, 40.0}, true, 0.5, 0.5, 0.5},
        {"rounds do not pair up", {1.0, 2.0}, {1.0}, false, -1, -1, -1},
        {"a peer that did not answer", {1.0, 2.0}, {1.0, -1.0}, false, -1, -1, -1},
        {"a peer of no time", {1.0}, {0.0}, false, -1, -1, -1},
    };
    for (const RatioCase &c : cases) {
        const bench::Spread s = bench::ratioOf(c.a, c.b);
        EXPECT_EQ(s.known(), c.known) << c.name;
        EXPECT_DOUBLE_EQ(s.median, c.median) << c.name;
        EXPECT_DOUBLE_EQ(s.lowest, c.lowest) << c.name;
        EXPECT_DOUBLE_EQ(s.highest, c.highest) << c.name;
    }
}

TEST(BenchRounds, SidesTakeTurnsAndOddRoundsRunBackwards)
{
    std::string order;
    double clock = 0;
    const auto side = [&](char name) {
        return [&, name] {
            order += name;
            return ++clock;
        };
    };
    const auto samples = bench::interleavedRounds(3, {side('a'), side('b'), side('c')});
    EXPECT_EQ(order, "abccbaabc");
    // Each side's samples are its own, in the order of the rounds.
    const std::vector<std::vector<double>> expected = {{1, 6, 7}, {2, 5, 8}, {3, 4, 9}};
    EXPECT_EQ(samples, expected);
}

TEST(BenchSpread, ShownAsMedianThenLowestToHighest)
{
    EXPECT_EQ(bench::shown(bench::spreadOf({2.0, 1.0, 3.5})), "2.00 (1.00-3.50)");
    EXPECT_EQ(bench::shown(bench::spreadOf({0.25}), 3), "0.250 (0.250-0.250)");
    EXPECT_EQ(bench::shown(bench::spreadOf({})), "-");
}

std::string hexOf(const bench::OutputHash &h)
{
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016" PRIx64, h.value());
    return hex;
}

TEST(BenchOutputs, HashIsFnv1aOfTheBytes)
{
    // The published 64-bit FNV-1a vectors.
    const struct {
        const char *text, *hash;
    } cases[] = {{"", "cbf29ce484222325"}, {"a", "af63dc4c8601ec8c"}, {"foobar", "85944171f73967e8"}};
    for (const auto &c : cases)
        EXPECT_EQ(hexOf(bench::OutputHash().bytes(c.text, std::strlen(c.text))), c.hash) << c.text;
    // Added in parts, the same as at once.
    EXPECT_EQ(bench::OutputHash().bytes("foo", 3).bytes("bar", 3).value(),
              bench::OutputHash().bytes("foobar", 6).value());
}

TEST(BenchOutputs, DifferentOutputsHashDifferently)
{
    std::vector<uint8_t> page(1 << 20);
    for (size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<uint8_t>(i * 13 + i / 251);
    std::vector<uint8_t> flipped = page;
    flipped[page.size() / 2] ^= 1;
    const uint64_t base = bench::OutputHash().bytes(page.data(), page.size()).value();
    const struct {
        const char *name;
        uint64_t hash;
    } others[] = {
        {"one bit flipped", bench::OutputHash().bytes(flipped.data(), flipped.size()).value()},
        {"one byte short", bench::OutputHash().bytes(page.data(), page.size() - 1).value()},
        {"a size before it", bench::OutputHash().number(page.size()).bytes(page.data(), page.size()).value()},
        {"the page as 1024 rows of 1023 bytes", bench::OutputHash().rows(page.data(), 1023, 1024, 1024).value()},
    };
    for (const auto &o : others)
        EXPECT_NE(o.hash, base) << o.name;
    EXPECT_NE(bench::OutputHash().bytes("ab", 2).value(), bench::OutputHash().bytes("ba", 2).value());
    EXPECT_NE(bench::OutputHash().number(1).value(), bench::OutputHash().number(2).value());
    EXPECT_NE(bench::OutputHash().number(0.25).value(), bench::OutputHash().number(0.5).value());
}

TEST(BenchOutputs, NumbersHashAsEightBytesLittleEndian)
{
    const uint8_t one[8] = {1, 0, 0, 0, 0, 0, 0, 0}, minusOne[8] = {255, 255, 255, 255, 255, 255, 255, 255};
    EXPECT_EQ(bench::OutputHash().number(1).value(), bench::OutputHash().bytes(one, 8).value());
    EXPECT_EQ(bench::OutputHash().number(uint8_t{1}).value(), bench::OutputHash().bytes(one, 8).value());
    EXPECT_EQ(bench::OutputHash().number(-1L).value(), bench::OutputHash().bytes(minusOne, 8).value());
    // A float is hashed as its double: 0.5 either way.
    const uint8_t half[8] = {0, 0, 0, 0, 0, 0, 0xE0, 0x3F};
    EXPECT_EQ(bench::OutputHash().number(0.5f).value(), bench::OutputHash().bytes(half, 8).value());
    EXPECT_EQ(bench::OutputHash().number(0.5).value(), bench::OutputHash().bytes(half, 8).value());
}

TEST(BenchOutputs, RowsLeaveThePaddingOut)
{
    // Two images of 3 x 2 bytes in rows 5 apart, different only in the
    // padding; and one with a pixel changed.
    const uint8_t a[10] = {1, 2, 3, 0, 0, 4, 5, 6, 0, 0}, b[10] = {1, 2, 3, 9, 9, 4, 5, 6, 7, 7};
    const uint8_t c[10] = {1, 2, 3, 0, 0, 4, 5, 8, 0, 0}, packed[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(bench::OutputHash().rows(a, 3, 5, 2).value(), bench::OutputHash().rows(b, 3, 5, 2).value());
    EXPECT_EQ(bench::OutputHash().rows(a, 3, 5, 2).value(), bench::OutputHash().bytes(packed, 6).value());
    EXPECT_NE(bench::OutputHash().rows(a, 3, 5, 2).value(), bench::OutputHash().rows(c, 3, 5, 2).value());
    // An image: its size and depth, then its packed rows (a 1-bit row of
    // 20 pixels is 3 bytes).
    EXPECT_EQ(bench::OutputHash().image(a, 20, 2, 1, 5).value(),
              bench::OutputHash().number(20).number(2).number(1).bytes(packed, 6).value());
    EXPECT_NE(bench::OutputHash().image(a, 3, 2, 8, 5).value(), bench::OutputHash().image(a, 1, 2, 24, 5).value());
}

TEST(BenchOutputs, EachOutputTakenOnceAndPrintedInOrder)
{
    bench::Outputs outputs;
    int fills = 0;
    for (int round = 0; round < 3; ++round) {
        outputs.first("page b", [&](bench::OutputHash &h) {
            ++fills;
            h.number(round);
        });
        outputs.first("page a", [&](bench::OutputHash &h) { h.bytes("a", 1); });
    }
    EXPECT_EQ(fills, 1);
    outputs.add("page a", bench::OutputHash().bytes("other", 5));
    outputs.add("stream", 0x0123456789abcdefu);
    const std::vector<std::string> expected = {
        "output page b: " + hexOf(bench::OutputHash().number(0)),
        "output page a: af63dc4c8601ec8c",
        "output stream: 0123456789abcdef",
    };
    EXPECT_EQ(outputs.lines(), expected);
    EXPECT_TRUE(outputs.taken("stream"));
    EXPECT_FALSE(outputs.taken("page c"));
}

// Busy on this thread's CPU for `ms` milliseconds; the thread CPU time it
// took, in nanoseconds, as it measured itself (at least `ms`).
int64_t burn(double ms)
{
    const int64_t start = bench::clockNanoseconds(CLOCK_THREAD_CPUTIME_ID), until = start + int64_t(ms * 1e6);
    volatile uint64_t spin = 0;
    int64_t now = start;
    while ((now = bench::clockNanoseconds(CLOCK_THREAD_CPUTIME_ID)) < until)
        spin = spin + 1;
    return now - start;
}

// The clocks' figures are milliseconds in doubles: this much is rounding.
constexpr double kRoundingMs = 1e-6;

TEST(BenchOutputs, ClocksLeaveTheHashingOut)
{
    // Each bench clock's advance over a stretch is at most the raw clock's
    // advance less what the untimed work inside it took, as that work
    // measured itself: clocks compared with clocks, whatever the pace.
    // 40 ms of CPU taken as an output inside a measured run.
    bench::Outputs outputs;
    int64_t hashing = 0;
    const int64_t thread0 = bench::clockNanoseconds(CLOCK_THREAD_CPUTIME_ID);
    const double measured =
        bench::millisecondsOf([&] { outputs.first("page", [&](bench::OutputHash &) { hashing = burn(40); }); });
    const int64_t thread1 = bench::clockNanoseconds(CLOCK_THREAD_CPUTIME_ID);
    EXPECT_GE(hashing, 40000000);
    EXPECT_LE(measured, double(thread1 - thread0 - hashing) / 1e6 + kRoundingMs);

    const int64_t process0 = bench::clockNanoseconds(CLOCK_PROCESS_CPUTIME_ID);
    const double process = bench::processMilliseconds();
    int64_t untimedCpu = 0;
    bench::untimed([&] { untimedCpu = burn(40); });
    const double processAfter = bench::processMilliseconds();
    const int64_t process1 = bench::clockNanoseconds(CLOCK_PROCESS_CPUTIME_ID);
    EXPECT_LE(processAfter - process, double(process1 - process0 - untimedCpu) / 1e6 + kRoundingMs);

    const int64_t wall0 = bench::clockNanoseconds(CLOCK_MONOTONIC);
    const double wall = bench::wallMilliseconds();
    int64_t slept = 0;
    bench::untimed([&] {
        const int64_t from = bench::clockNanoseconds(CLOCK_MONOTONIC);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        slept = bench::clockNanoseconds(CLOCK_MONOTONIC) - from;
    });
    const double wallAfter = bench::wallMilliseconds();
    const int64_t wall1 = bench::clockNanoseconds(CLOCK_MONOTONIC);
    EXPECT_GE(slept, 50000000);
    EXPECT_LE(wallAfter - wall, double(wall1 - wall0 - slept) / 1e6 + kRoundingMs);

    // Outside untimed() the clocks count all of it.
    int64_t counted = 0;
    EXPECT_GE(bench::millisecondsOf([&] { counted = burn(20); }), double(counted) / 1e6 - kRoundingMs);
}

// Touches one byte of every 4 KB page of a block.
void touchPages(uint8_t *block, size_t bytes)
{
    for (size_t i = 0; i < bytes; i += 4096)
        static_cast<volatile uint8_t *>(block)[i] = 1;
}

TEST(BenchFreshMemory, FaultsCountThePagesFirstTouched)
{
    constexpr size_t kBytes = size_t{4} << 20;
    void *mapped = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    madvise(mapped, kBytes, MADV_NOHUGEPAGE); // one fault per 4 KB page
    auto *block = static_cast<uint8_t *>(mapped);
    const long before = bench::minorFaults();
    touchPages(block, kBytes);
    const long first = bench::minorFaults();
    touchPages(block, kBytes);
    const long again = bench::minorFaults();
    munmap(mapped, kBytes);
    EXPECT_GE(first - before, long(kBytes / 4096));
    EXPECT_LT(again - first, long(kBytes / 4096 / 2)); // its pages are in: next to none
}

TEST(BenchFreshMemory, FreedMemoryKeptServesTheNextBlockWarm)
{
#if defined(MRZ_SANITIZER_ALLOCATOR)
    GTEST_SKIP() << "the sanitizers' allocators take no malloc options";
#endif
    // Above the 32 MB the system allocator keeps of itself.
    constexpr size_t kBytes = size_t{40} << 20;
    bench::keepFreedMemory();
    auto *first = static_cast<uint8_t *>(std::malloc(kBytes));
    ASSERT_NE(first, nullptr);
    touchPages(first, kBytes);
    std::free(first);
    auto *second = static_cast<uint8_t *>(std::malloc(kBytes));
    ASSERT_NE(second, nullptr);
    const long before = bench::minorFaults();
    touchPages(second, kBytes);
    const long faults = bench::minorFaults() - before;
    std::free(second);
    EXPECT_LT(faults, long(kBytes / 4096 / 2));
}

TEST(BenchPeers, OneEndsWhileALaterOneRuns)
{
    const lvtest::TempDir scratch("bench_support_peers");
    const std::filesystem::path folder = scratch.path();
    const auto script = folder / "peer.py";
    std::ofstream(script) << "import sys\n"
                             "sys.path.insert(0, '" BENCH_SOURCE_DIR "')\n"
                             "from opencv_peer import serve\n"
                             "serve({'nothing': lambda: None})\n";
    const std::vector<bench::OpenCVPeer::File> none;
    std::optional<bench::OpenCVPeer> first, second;
    first.emplace("bench_support_first", BENCH_PYTHON3, script.c_str(), none, std::vector<std::string>{});
    second.emplace("bench_support_second", BENCH_PYTHON3, script.c_str(), none, std::vector<std::string>{});
    EXPECT_GE(first->time("nothing"), 0);
    // The first one's end waits for it to read the end of its input, which
    // the second one must not hold open (ten minutes only guard against an
    // end that never comes).
    auto ended = std::async(std::launch::async, [&] { first.reset(); });
    EXPECT_EQ(ended.wait_for(std::chrono::minutes(10)), std::future_status::ready);
    EXPECT_GE(second->time("nothing"), 0);
    second.reset(); // where the second one held it, this ends the first one too
    ended.wait();
}

TEST(BenchFreshMemory, PeerCountsItsOwnFaults)
{
    const lvtest::TempDir scratch("bench_support_faults");
    const std::filesystem::path folder = scratch.path();
    const auto script = folder / "peer.py";
    std::ofstream(script) << "import mmap, sys\n"
                             "sys.path.insert(0, '" BENCH_SOURCE_DIR "')\n"
                             "from opencv_peer import serve\n"
                             "def touch():\n"
                             "    m = mmap.mmap(-1, 4 << 20)\n"
                             "    m.madvise(mmap.MADV_NOHUGEPAGE)\n"
                             "    for i in range(0, 4 << 20, 4096):\n"
                             "        m[i] = 1\n"
                             "serve({'touch': touch})\n";
    {
        bench::OpenCVPeer peer("bench_support_faults_peer", BENCH_PYTHON3, script.c_str(), {}, {});
        const long before = peer.minorFaults();
        EXPECT_GE(before, 0);
        EXPECT_GE(peer.time("touch"), 0);
        EXPECT_GE(peer.minorFaults() - before, 1024);
    }
}

// The mapping of this process that holds `address`: its bounds and flags.
struct Mapping {
    uintptr_t low = 0, high = 0;
    std::string flags;
};

Mapping mappingOf(const void *address)
{
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<uintptr_t>(address);
    Mapping found;
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long low = 0, high = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &low, &high) == 2) {
            inside = low <= at && at < high;
            if (inside)
                found = {low, high, {}};
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            found.flags = line + " ";
        }
    }
    return found;
}

TEST(BenchHugePages, CopyHoldsThePageInAnAdvisedMappingOfItsOwn)
{
    if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled"))
        GTEST_SKIP() << "no transparent huge pages on this system";
    // Not a whole number of 4 KB pages: the advised part ends on the
    // page after the last byte.
    std::vector<uint8_t> page(size_t{5} << 20 | 1234);
    for (size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<uint8_t>(i * 7 + i / 4096);
    const bench::HugePageCopy copy(page);
    ASSERT_EQ(copy.size(), page.size());
    EXPECT_EQ(std::memcmp(copy.data(), page.data(), page.size()), 0);
    const auto start = reinterpret_cast<uintptr_t>(copy.data());
    EXPECT_EQ(start % bench::HugePageCopy::kHugePage, 0u);
    // Advised from its first byte to its last 4 KB page, and nothing else
    // in that mapping.
    const Mapping m = mappingOf(copy.data());
    EXPECT_EQ(m.low, start);
    EXPECT_EQ(m.high, start + (page.size() + 4095) / 4096 * 4096);
    EXPECT_NE(m.flags.find(" hg "), std::string::npos) << m.flags;
    // Whether the kernel found huge pages for it depends on the machine;
    // that it says how many does not.
    EXPECT_GE(copy.hugeKilobytes(), 0);
}

TEST(BenchHugePages, PeerAnswersForTheCopiesItPlaced)
{
    if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled"))
        GTEST_SKIP() << "no transparent huge pages on this system";
    // A peer of the shared request loop that places one of its two files
    // with huge_page_copy and reads the other as it is.
    const lvtest::TempDir scratch("bench_support_script");
    const std::filesystem::path folder = scratch.path();
    const auto script = folder / "peer.py";
    std::ofstream(script) << "import sys\n"
                             "sys.path.insert(0, '" BENCH_SOURCE_DIR "')\n"
                             "from opencv_peer import huge_page_copy, serve\n"
                             "page = huge_page_copy(sys.argv[1])\n"
                             "other = open(sys.argv[2], 'rb').read()\n"
                             "serve({'sum': lambda: int(page.sum())})\n";
    const std::vector<uint8_t> page(size_t{5} << 20, 1), other(4096, 2);
    {
        bench::OpenCVPeer peer("bench_support_peer", BENCH_PYTHON3, script.c_str(),
                               {{"page.raw", &page}, {"other.raw", &other}}, {});
        EXPECT_GE(peer.time("sum"), 0);
        EXPECT_GE(peer.hugeKilobytes("page.raw"), 0);
        EXPECT_LE(peer.hugeKilobytes("page.raw"), long(page.size() / 1024));
        EXPECT_EQ(peer.hugeKilobytes("other.raw"), -1);
        EXPECT_EQ(peer.hugeKilobytes("missing.raw"), -1);
        EXPECT_EQ(peer.time("missing"), -1);
    }
}

} // namespace
