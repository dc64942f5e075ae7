// The benchmarks' figures over rounds: medians with the lowest and the
// highest, ratios paired round by round, and the order of the rounds; and
// the page copy on huge pages.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"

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

} // namespace
