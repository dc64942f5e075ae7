// The freed blocks the allocator keeps for the next buffers of their sizes
// while a scan job lasts, page blocks and medium ones apart, given back once
// the job has ended, and poisoned for AddressSanitizer while kept and past
// the size asked. Only a few bytes of each block are touched: the blocks
// are megabytes.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

#include "frame/boundary.h"
#include "frame/kept_blocks.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"

namespace {

constexpr size_t kMB = size_t{1} << 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Each test runs as the work of one export call (the scope every export
// holds), with nothing kept before or after it.
class KeptBlocks : public ::testing::Test {
protected:
    void SetUp() override { lv::releaseKeptBlocks(); }
    void TearDown() override { lv::releaseKeptBlocks(); }
    lv::KeepingScope call_;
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
    lv::keepOrFree(markedBlock(lv::kKeptFrom / 2, 1));
    lv::keepOrFree(nullptr);
    EXPECT_EQ(lv::takeKeptBlock(lv::kKeptFrom / 2), nullptr);
    EXPECT_EQ(lv::takeKeptBlock(1), nullptr);
    // Nor is a kept block handed out for a buffer the system keeps.
    lv::keepOrFree(markedBlock(lv::kKeptFrom, 2));
    EXPECT_EQ(lv::takeKeptBlock(lv::kKeptFrom / 2), nullptr);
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
    EXPECT_EQ(lv::takeKeptBlock(lv::kPageBlockFrom), nullptr);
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

// Medium blocks (a call's working copies) and page blocks are kept apart,
// four of each, the one freed first going back first: however many
// working copies a job frees, the page blocks stay, and what the medium
// ones hold stays under four times the page blocks' least size.
TEST_F(KeptBlocks, FourOfEachShelfAreKeptTheFirstFreedGoingBackFirst)
{
    for (uint8_t mb = 5; mb <= 11; ++mb) {
        lv::keepOrFree(markedBlock(mb * kMB, mb));
        if (mb <= 9)
            lv::keepOrFree(markedBlock((mb + 28) * kMB, uint8_t(mb + 28)));
    }
    const lv::KeptBlockCounts counts = lv::keptBlockCounts();
    EXPECT_EQ(counts.blocks, 8u);
    const auto takeAll = [](size_t from) {
        std::vector<int> taken;
        while (void *block = lv::takeKeptBlock(from)) {
            taken.push_back(*static_cast<uint8_t *>(block));
            std::free(block);
        }
        return taken;
    };
    EXPECT_EQ(takeAll(lv::kPageBlockFrom), (std::vector<int>{34, 35, 36, 37}));
    EXPECT_EQ(takeAll(lv::kKeptFrom), (std::vector<int>{8, 9, 10, 11}));
    EXPECT_EQ(lv::keptBlockCounts().blocks, 0u);

    for (int i = 0; i < 6; ++i)
        lv::keepOrFree(markedBlock(lv::kPageBlockFrom - kMB, 1));
    EXPECT_EQ(lv::keptBlockCounts().blocks, 4u);
    EXPECT_LT(lv::keptBlockCounts().bytes, 4 * uint64_t{lv::kPageBlockFrom});
}

// A medium buffer is not served from a page block, which it would cut to
// its size: a kept medium block serves it, or fresh memory.
TEST_F(KeptBlocks, AMediumBufferLeavesThePageBlocksWhole)
{
    lv::keepOrFree(markedBlock(40 * kMB, 40));
    EXPECT_EQ(lv::takeKeptBlock(9 * kMB), nullptr);
    lv::keepOrFree(markedBlock(9 * kMB, 9));
    auto *copy = static_cast<uint8_t *>(lv::takeKeptBlock(size_t(8.5 * double(kMB))));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy[0], 9);
    std::free(copy);
    auto *page = static_cast<uint8_t *>(lv::takeKeptBlock(40 * kMB));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page[0], 40);
    EXPECT_GE(malloc_usable_size(page), 40 * kMB);
    std::free(page);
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
    EXPECT_LE(left.size(), 4u); // all medium blocks: one shelf
    EXPECT_EQ(std::set<void *>(left.begin(), left.end()).size(), left.size());
    for (void *block : left)
        std::free(block);
}

// Waits for the keeper's thread to end, as it does once no call has run for
// the job's gap; false only if it never does.
bool jobEnded()
{
    for (int look = 0; look < 60000; ++look) {
        if (!lv::keptBlockCounts().waiting)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The job's gap for one test, back to the library's when it ends.
class JobGap {
public:
    explicit JobGap(std::chrono::milliseconds gap) { lv::setJobGap(gap); }
    ~JobGap() { lv::setJobGap(lv::kJobGap); }
    JobGap(const JobGap &) = delete;
    JobGap &operator=(const JobGap &) = delete;
};

// A sheet-fed scan calls an export per page and frees each output before
// the next call: the freed blocks, those of the call's work and the output
// freed between calls, serve the next call warm.
TEST(KeptBlocksOfAJob, ServeTheNextCallOfTheJob)
{
    lv::releaseKeptBlocks();
    const JobGap gap(std::chrono::hours(1));
    const uint32_t size = 40 * kMB;
    void *first = nullptr, *second = nullptr, *output = nullptr;
    lv::guarded("work", lv::fixedAnswer(0), [&] {
        first = AllocateMemoryInternal(nullptr, size, 0);
        FreeMemoryInternal(first);
        second = AllocateMemoryInternal(nullptr, size, 0); // the working image of the next step
        FreeMemoryInternal(second);
        output = AllocateMemory(nullptr, size, 0);
    });
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(output, first);
    static_cast<uint8_t *>(output)[0] = 0x3C;
    FreeMemory(output); // the client, between two calls
    void *next = nullptr;
    lv::guarded("next page", lv::fixedAnswer(0), [&] { next = AllocateMemory(nullptr, size, 0); });
    ASSERT_EQ(next, output);
    EXPECT_EQ(static_cast<uint8_t *>(next)[0], 0x3C); // the same pages, already in
    FreeMemory(next);
    EXPECT_EQ(lv::keptBlockCounts().blocks, 1u);
    lv::releaseKeptBlocks();
}

// A page below 300 dpi is read from a 300-dpi copy made in each call (8.7
// MB at A4), while the job's pages and outputs are page blocks: the copy of
// one call serves the next warm, and the four page blocks freed between
// the calls all stay kept beside it.
TEST(KeptBlocksOfAJob, AWorkingCopyServesTheNextCallBesideThePages)
{
    lv::releaseKeptBlocks();
    const JobGap gap(std::chrono::hours(1));
    const uint32_t copySize = 8694880, pageSize = 36 * kMB;
    std::vector<void *> pages(4, nullptr), again(4, nullptr);
    void *copy = nullptr, *nextCopy = nullptr;
    lv::guarded("page", lv::fixedAnswer(0), [&] {
        copy = AllocateMemory(nullptr, copySize, 0);
        if (copy != nullptr)
            static_cast<uint8_t *>(copy)[copySize - 1] = 0x6E;
        for (void *&p : pages)
            p = AllocateMemory(nullptr, pageSize, 0);
        FreeMemory(copy);
    });
    for (void *p : pages)
        FreeMemory(p); // the client, between two calls
    EXPECT_EQ(lv::keptBlockCounts().blocks, 5u);
    lv::guarded("next page", lv::fixedAnswer(0), [&] {
        nextCopy = AllocateMemory(nullptr, copySize, 0);
        for (void *&p : again)
            p = AllocateMemory(nullptr, pageSize, 0);
    });
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(nextCopy, copy);
    EXPECT_EQ(static_cast<uint8_t *>(nextCopy)[copySize - 1], 0x6E); // its pages already in
    EXPECT_EQ(std::set<void *>(again.begin(), again.end()), std::set<void *>(pages.begin(), pages.end()));
    FreeMemory(nextCopy);
    for (void *p : again)
        FreeMemory(p);
    lv::releaseKeptBlocks();
}

// Once no call has run for the gap the job has ended: every kept block goes
// back to the system, and the keeper's thread ends with them. A block freed
// afterwards starts the next job's keeping.
TEST(KeptBlocksOfAJob, GoBackOnceTheJobHasEnded)
{
    lv::releaseKeptBlocks();
    const JobGap gap(std::chrono::milliseconds(5));
    for (int job = 0; job < 2; ++job) {
        SCOPED_TRACE(testing::Message() << "job " << job);
        lv::guarded("work", lv::fixedAnswer(0),
                    [&] { FreeMemoryInternal(AllocateMemoryInternal(nullptr, uint32_t(lv::kKeptFrom), 0)); });
        lv::keepOrFree(markedBlock(lv::kKeptFrom, 2));
        lv::keepOrFree(markedBlock(lv::kPageBlockFrom, 3));
        ASSERT_TRUE(jobEnded());
        const lv::KeptBlockCounts left = lv::keptBlockCounts();
        EXPECT_EQ(left.blocks, 0u);
        EXPECT_EQ(left.bytes, 0u);
        const lv::KeepingScope call;
        EXPECT_EQ(lv::takeKeptBlock(lv::kKeptFrom), nullptr);
        EXPECT_EQ(lv::takeKeptBlock(lv::kPageBlockFrom), nullptr);
    }
}

// A child forked while the parent kept blocks has no keeper's thread of its
// own: its termination gives the blocks it inherited back without waiting
// for the parent's thread, and its next kept block starts its own keeping.
TEST(KeptBlocksOfAJob, AForkedChildEndsWithoutTheParentsThread)
{
    lv::releaseKeptBlocks();
    const JobGap gap(std::chrono::hours(1));
    lv::keepOrFree(markedBlock(lv::kKeptFrom, 4));
    ASSERT_TRUE(lv::keptBlockCounts().waiting);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        lv::releaseKeptBlocks();
        _exit(lv::keptBlockCounts().blocks == 0 && !lv::keptBlockCounts().waiting ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    // The parent's keeping is untouched.
    EXPECT_EQ(lv::keptBlockCounts().blocks, 1u);
    lv::releaseKeptBlocks();
    EXPECT_FALSE(lv::keptBlockCounts().waiting);
}

// Under AddressSanitizer a kept block is poisoned: a write into it after
// it was freed is reported as a use of poisoned memory, as it is for a
// block the system took back. A block handed out again for fewer bytes
// than it holds is poisoned past them: a write past the asked size is
// reported as past a fresh block would be.
TEST_F(KeptBlocks, AddressSanitizerSeesKeptBlocksAndTheirTails)
{
    if (!kAddressSanitizer)
        GTEST_SKIP() << "the poisoning shows only under AddressSanitizer";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const uint32_t asked = 40 * kMB, held = 44 * kMB;
    auto *freed = static_cast<uint8_t *>(AllocateMemory(nullptr, asked, 0));
    ASSERT_NE(freed, nullptr);
    FreeMemory(freed);
    EXPECT_DEATH(static_cast<volatile uint8_t *>(freed)[asked / 2] = 1, "use-after-poison");
    lv::releaseKeptBlocks();

    auto *large = static_cast<uint8_t *>(AllocateMemoryInternal(nullptr, held, 0));
    ASSERT_NE(large, nullptr);
    FreeMemoryInternal(large);
    auto *reused = static_cast<uint8_t *>(AllocateMemoryInternal(nullptr, asked, 0));
    ASSERT_EQ(reused, large); // within an eighth: handed out whole
    reused[asked - 1] = 1;    // the last byte asked for is the caller's
    EXPECT_DEATH(static_cast<volatile uint8_t *>(reused)[asked + 64] = 1, "use-after-poison");
    // Asked for again in place, the tail is the caller's once more.
    ASSERT_EQ(AllocateMemoryInternal(reused, held, 0), reused);
    reused[held - 1] = 1;
    FreeMemoryInternal(reused);
}

TEST_F(KeptBlocks, ReleaseGivesEveryKeptBlockBack)
{
    lv::keepOrFree(markedBlock(40 * kMB, 1));
    lv::keepOrFree(markedBlock(40 * kMB, 2));
    lv::keepOrFree(markedBlock(9 * kMB, 3));
    lv::releaseKeptBlocks();
    EXPECT_EQ(lv::keptBlockCounts().blocks, 0u);
    EXPECT_EQ(lv::takeKeptBlock(lv::kKeptFrom), nullptr);
    EXPECT_EQ(lv::takeKeptBlock(40 * kMB), nullptr);
}

} // namespace
