// The large freed blocks the allocator keeps for the next buffers of their
// sizes. Only a few bytes of each block are touched: the blocks are tens of
// megabytes.
#include <malloc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

#include "frame/kept_blocks.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"

namespace {

constexpr size_t kMB = size_t{1} << 20;

// Nothing kept before or after a test.
class KeptBlocks : public ::testing::Test {
protected:
    void SetUp() override { lv::releaseKeptBlocks(); }
    void TearDown() override { lv::releaseKeptBlocks(); }
};

// A block of the system allocator whose first byte names it.
void *markedBlock(size_t bytes, uint8_t mark)
{
    auto *block = static_cast<uint8_t *>(std::malloc(bytes));
    if (block != nullptr)
        block[0] = mark;
    return block;
}

TEST_F(KeptBlocks, AFreedPageSizedOutputServesTheNextCallWarm)
{
    const uint32_t size = 40 * kMB;
    auto *first = static_cast<uint8_t *>(AllocateMemory(nullptr, size, 0));
    ASSERT_NE(first, nullptr);
    first[0] = 0xAB;
    first[size - 1] = 0xCD;
    FreeMemory(first);
    EXPECT_FALSE(lv::isLibraryBlock(first)); // kept, but no one's buffer
    // Fresh memory from the system would read zero: the bytes left show the
    // same block, its pages already in.
    auto *second = static_cast<uint8_t *>(AllocateMemory(nullptr, size, 0));
    ASSERT_EQ(second, first);
    EXPECT_EQ(second[0], 0xAB);
    EXPECT_EQ(second[size - 1], 0xCD);
    EXPECT_TRUE(lv::isLibraryBlock(second));
    FreeMemory(second);
}

TEST_F(KeptBlocks, AKeptBlockIsZeroFilledWithTheFlag)
{
    const uint32_t size = 36 * kMB;
    auto *first = static_cast<uint8_t *>(AllocateMemoryInternal(nullptr, size, 0));
    ASSERT_NE(first, nullptr);
    std::fill(first, first + 4096, 0x5A);
    first[size - 1] = 0x5A;
    FreeMemoryInternal(first);
    auto *second = static_cast<uint8_t *>(AllocateMemoryInternal(nullptr, size, LV_ALLOC_ZERO));
    ASSERT_EQ(second, first);
    EXPECT_EQ(std::count(second, second + 4096, 0), 4096);
    EXPECT_EQ(second[size - 1], 0);
    FreeMemoryInternal(second);
}

TEST_F(KeptBlocks, BlocksTheSystemKeepsItselfAreFreedAtOnce)
{
    lv::keepOrFree(markedBlock(lv::kKeptFrom - kMB, 1));
    lv::keepOrFree(nullptr);
    EXPECT_EQ(lv::takeKeptBlock(lv::kKeptFrom - kMB), nullptr);
    EXPECT_EQ(lv::takeKeptBlock(1), nullptr);
    // Nor is a kept block handed out for a buffer the system keeps.
    lv::keepOrFree(markedBlock(lv::kKeptFrom, 2));
    EXPECT_EQ(lv::takeKeptBlock(kMB), nullptr);
    void *kept = lv::takeKeptBlock(lv::kKeptFrom);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(*static_cast<uint8_t *>(kept), 2);
    std::free(kept);
}

TEST_F(KeptBlocks, TheSmallestThatFitsIsTaken)
{
    lv::keepOrFree(markedBlock(48 * kMB, 48));
    lv::keepOrFree(markedBlock(36 * kMB, 36));
    auto *fits = static_cast<uint8_t *>(lv::takeKeptBlock(34 * kMB));
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(fits[0], 36);
    EXPECT_GE(malloc_usable_size(fits), 34 * kMB);
    // The larger one is still there for a larger buffer, and then none is.
    EXPECT_EQ(lv::takeKeptBlock(50 * kMB), nullptr);
    auto *larger = static_cast<uint8_t *>(lv::takeKeptBlock(40 * kMB));
    ASSERT_NE(larger, nullptr);
    EXPECT_EQ(larger[0], 48);
    EXPECT_EQ(lv::takeKeptBlock(lv::kKeptFrom), nullptr);
    std::free(fits);
    std::free(larger);
}

// A block much larger than the buffer asked for would hold memory no one
// uses as long as the buffer lives: its tail goes back. One a little larger
// stays whole, for a next page a little larger.
TEST_F(KeptBlocks, AMuchLargerBlockGivesItsTailBack)
{
    struct Case {
        size_t kept, asked;
        bool shrunk;
    };
    const Case cases[] = {
        {80 * kMB, 40 * kMB, true},
        {100 * kMB, 33 * kMB, true},
        {46 * kMB, 40 * kMB, true},
        {44 * kMB, 40 * kMB, false},
        {40 * kMB, 40 * kMB, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.kept / kMB << " MB kept, " << c.asked / kMB << " MB asked");
        auto *kept = static_cast<uint8_t *>(markedBlock(c.kept, 7));
        ASSERT_NE(kept, nullptr);
        kept[c.asked - 1] = 9;
        lv::keepOrFree(kept);
        auto *taken = static_cast<uint8_t *>(lv::takeKeptBlock(c.asked));
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(taken[0], 7); // the same block, what it held kept
        EXPECT_EQ(taken[c.asked - 1], 9);
        const size_t usable = malloc_usable_size(taken);
        EXPECT_GE(usable, c.asked);
        if (c.shrunk)
            EXPECT_LE(usable, c.asked + c.asked / 8);
        else
            EXPECT_GE(usable, c.kept);
        std::free(taken);
    }
}

TEST_F(KeptBlocks, AtMostFourAreKeptTheFirstFreedGoingBackFirst)
{
    for (uint8_t mb = 33; mb <= 37; ++mb)
        lv::keepOrFree(markedBlock(mb * kMB, mb));
    std::vector<int> taken;
    while (void *block = lv::takeKeptBlock(lv::kKeptFrom)) {
        taken.push_back(*static_cast<uint8_t *>(block));
        std::free(block);
    }
    EXPECT_EQ(taken, (std::vector<int>{34, 35, 36, 37}));
}

// Pages cropped on several threads at once free and take large blocks
// together: no block may serve two buffers, and none may be lost.
TEST_F(KeptBlocks, ThreadsNeverShareABlock)
{
    constexpr int kThreads = 4, kRounds = 12;
    std::atomic<int> clashes{0}, failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const auto mark = uint8_t(t + 1);
            for (int round = 0; round < kRounds; ++round) {
                // Sizes a few pages apart, so blocks move between threads.
                const uint32_t size = uint32_t(lv::kKeptFrom) + uint32_t((t + round) % kThreads) * 8192;
                auto *block = static_cast<uint8_t *>(AllocateMemoryInternal(nullptr, size, 0));
                if (block == nullptr) {
                    ++failures;
                    continue;
                }
                block[0] = block[size - 1] = mark;
                std::this_thread::yield();
                if (block[0] != mark || block[size - 1] != mark)
                    ++clashes;
                FreeMemoryInternal(block);
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(clashes.load(), 0);
    EXPECT_EQ(failures.load(), 0);
    // At most four are left kept, each a block of its own.
    std::vector<void *> left;
    while (void *block = lv::takeKeptBlock(lv::kKeptFrom))
        left.push_back(block);
    EXPECT_LE(left.size(), 4u);
    EXPECT_EQ(std::set<void *>(left.begin(), left.end()).size(), left.size());
    for (void *block : left)
        std::free(block);
}

TEST_F(KeptBlocks, ReleaseGivesEveryKeptBlockBack)
{
    lv::keepOrFree(markedBlock(40 * kMB, 1));
    lv::keepOrFree(markedBlock(40 * kMB, 2));
    lv::releaseKeptBlocks();
    EXPECT_EQ(lv::takeKeptBlock(lv::kKeptFrom), nullptr);
}

} // namespace
