// Allocator, FreeMemory, allocation tracking and the memory probe.
#include <malloc.h>
#include <sys/mman.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "test_support.h"

namespace {

// Tracking on, list and totals empty, for one test.
class Tracking : public ::testing::Test {
protected:
    // The debug word is process-wide state, so each test sets its own and TearDown puts it back to
    // 0 for the tests that follow without this fixture.
    void SetUp() override
    {
        lv::setDebugWord(LV_DEBUG_TRACKING | 1);
        MemoryUsage_Reset();
    }
    void TearDown() override
    {
        MemoryUsage_Reset();
        lv::setDebugWord(0);
    }
};

// The byte pattern makes each step visible: whatever still reads 0xAB was left alone, whatever
// reads 0 was cleared by the flag.
TEST(Allocator, ReusesALargeEnoughBlockAndZeroFillsOnRequest)
{
    auto *block = static_cast<uint8_t *>(AllocateMemory(nullptr, 100, 0));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xAB, 100);
    // 50 bytes fit in the 100 already there, so the same pointer comes back and, without the flag,
    // the old contents stay.
    EXPECT_EQ(AllocateMemory(block, 50, 0), block);
    EXPECT_EQ(block[10], 0xAB);
    EXPECT_EQ(AllocateMemory(block, 50, LV_ALLOC_ZERO), block);
    EXPECT_EQ(std::count(block, block + 50, 0), 50);
    // Zero filling covers the 50 bytes requested, not the whole block: byte 60 is still inside the
    // original 100 but past the request.
    EXPECT_EQ(block[60], 0xAB);
    FreeMemory(block);
}

TEST(Allocator, GrowsKeepingTheContents)
{
    auto *block = static_cast<uint8_t *>(AllocateMemory(nullptr, 16, 0));
    std::memset(block, 7, 16);
    // Growth may move the block, so from here on only the returned pointer may be used or freed.
    auto *grown = static_cast<uint8_t *>(AllocateMemory(block, 1 << 20, 0));
    ASSERT_NE(grown, nullptr);
    EXPECT_GE(malloc_usable_size(grown), 1u << 20);
    EXPECT_EQ(std::count(grown, grown + 16, 7), 16);
    FreeMemory(grown);
}

TEST(Allocator, NewBlockIsZeroFilledWithTheFlag)
{
    auto *block = static_cast<uint8_t *>(AllocateMemory(nullptr, 4096, LV_ALLOC_ZERO));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::count(block, block + 4096, 0), 4096);
    FreeMemory(block);
}

TEST(Allocator, FreeMemoryOfNullChangesNothing) { EXPECT_EQ(FreeMemory(nullptr), 0); }

// What a block was asked for bounds what a reader may take of it: the
// most it was asked for, in its place or moved; nothing for a caller's
// buffer or a freed block.
TEST(Allocator, KnowsTheBytesEachLiveBlockWasAskedFor)
{
    auto *block = static_cast<uint8_t *>(AllocateMemory(nullptr, 100, 0));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(lv::libraryBlockBytes(block), 100u);
    // The smaller request is served in place and does not lower the record: it stays at 100, the
    // most this block was asked for.
    ASSERT_EQ(AllocateMemory(block, 50, 0), block);
    EXPECT_EQ(lv::libraryBlockBytes(block), 100u);
    auto *grown = static_cast<uint8_t *>(AllocateMemory(block, 1 << 20, 0));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(lv::libraryBlockBytes(grown), 1u << 20);
    void *internal = AllocateMemoryInternal(nullptr, 12, 0);
    EXPECT_EQ(lv::libraryBlockBytes(internal), 12u);
    FreeMemoryInternal(internal);
    FreeMemory(grown);
    // The freed pointer serves only as a lookup key here; nothing reads through it.
    EXPECT_FALSE(lv::libraryBlockBytes(grown).has_value());
    uint8_t own[16];
    EXPECT_FALSE(lv::libraryBlockBytes(own).has_value());
    EXPECT_FALSE(lv::libraryBlockBytes(nullptr).has_value());
}

TEST(Allocator, CheckedSizesStayWithin32Bits)
{
    EXPECT_EQ(lv::checkedBufferSize(1000, 4000).value_or(0), 4000000u);
    // 65536 * 65535 is 4294901760, which still fits in 32 bits; one more row of 65536 gives
    // exactly 2^32, the first size refused.
    EXPECT_EQ(lv::checkedBufferSize(65536, 65535).value_or(0), 65536u * 65535u);
    EXPECT_FALSE(lv::checkedBufferSize(65536, 65536).has_value());
    // This product does not fit even in 64 bits, so it has to be refused rather than wrapped.
    EXPECT_FALSE(lv::checkedBufferSize(UINT64_MAX, 2).has_value());
}

TEST_F(Tracking, ChargesSizePlus24AndFollowsGrowth)
{
    void *block = AllocateMemory(nullptr, 1000, 0);
    EXPECT_EQ(MemoryUsage_Current(), 1024u);
    block = AllocateMemory(block, 2000, 0);
    // Growing replaces the charge instead of adding a second one: 2000 + 24 = 2024, not 1024 +
    // 2024.
    EXPECT_EQ(MemoryUsage_Current(), 2024u);
    EXPECT_EQ(MemoryUsage_Max(), 2024u);
    block = AllocateMemory(block, 500, 0); // smaller: no charge
    EXPECT_EQ(MemoryUsage_Current(), 2024u);
    FreeMemory(block);
    // The free takes back the whole 2024 charged, although the last request was for 500; the peak
    // is kept.
    EXPECT_EQ(MemoryUsage_Current(), 0u);
    EXPECT_EQ(MemoryUsage_Max(), 2024u);
}

TEST_F(Tracking, CountsInternalBlocksApart)
{
    void *shared = AllocateMemory(nullptr, 100, 0);
    void *internal = AllocateMemoryInternal(nullptr, 200, 0);
    // An internal block counts in both totals: 124 + 224 = 348 overall, 224 of it internal.
    EXPECT_EQ(MemoryUsage_Current(), 124u + 224u);
    EXPECT_EQ(MemoryUsageInternal_Current(), 224u);
    EXPECT_EQ(FreeMemoryInternal(internal), nullptr);
    EXPECT_EQ(MemoryUsageInternal_Current(), 0u);
    EXPECT_EQ(MemoryUsageInternal_Max(), 224u);
    FreeMemory(shared);
    EXPECT_EQ(MemoryUsage_Current(), 0u);
}

TEST_F(Tracking, ListsOnlyLiveBlocks)
{
    lvtest::LogCapture capture(LV_DEBUG_TRACKING | 1);
    void *a = AllocateMemory(nullptr, 10, 0);
    void *b = AllocateMemory(nullptr, 20, 0);
    FreeMemory(a);
    MemoryUsage_CurrentList();
    FreeMemory(b);
    MemoryUsage_CurrentList();
    const std::string log = capture.log();
    size_t lines = 0;
    // Both listings land in the same log. The first finds only b alive and the second finds
    // nothing, so one entry is expected in total.
    for (size_t at = log.find("MemoryUsage->pPtr"); at != std::string::npos; at = log.find("MemoryUsage->pPtr", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
    // 44 is b's 20 bytes plus the 24 charged per block.
    EXPECT_NE(log.find("MemoryUsage->unSize=44, MemoryUsage->nIsForInternal=0"), std::string::npos) << log;
    lv::setDebugWord(LV_DEBUG_TRACKING | 1);
}

TEST_F(Tracking, BlocksFromUntrackedTimesAreOnlyFreed)
{
    lv::setDebugWord(0);
    void *untracked = AllocateMemory(nullptr, 64, 0);
    lv::setDebugWord(LV_DEBUG_TRACKING | 1);
    // This block was never charged, so freeing it with tracking on must not take anything off the
    // total.
    FreeMemory(untracked);
    EXPECT_EQ(MemoryUsage_Current(), 0u);
}

TEST_F(Tracking, ResetClearsTotals)
{
    void *block = AllocateMemory(nullptr, 100, 0);
    MemoryUsage_Reset();
    EXPECT_EQ(MemoryUsage_Current(), 0u);
    EXPECT_EQ(MemoryUsage_Max(), 0u);
    // The reset dropped the totals, not the memory, so the block still has to be freed.
    FreeMemory(block);
}

// User allocation functions count only as a complete set.
int g_userAllocs = 0;
int g_userFrees = 0;
void *userAlloc(size_t size)
{
    ++g_userAllocs;
    return std::malloc(size);
}
void userFree(void *block)
{
    ++g_userFrees;
    std::free(block);
}
void *userRealloc(void *block, size_t size) { return std::realloc(block, size); }
size_t userUsable(void *block, size_t, uint32_t) { return malloc_usable_size(block); }

TEST(UserAllocator, UsedOnlyWhenAllFourAreSet)
{
    // The counters are globals, so they start from 0 here even when the test is repeated in one
    // process.
    g_userAllocs = g_userFrees = 0;
    EXPECT_EQ(SetAllocFunctions(userAlloc, userFree, nullptr, nullptr), 0);
    EXPECT_EQ(AllocateMemory(nullptr, 10, 0), nullptr); // an incomplete set answers nothing
    EXPECT_EQ(SetAllocFunctions(userAlloc, userFree, userRealloc, userUsable), 1);
    void *block = AllocateMemory(nullptr, 10, LV_ALLOC_ZERO);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(g_userAllocs, 1);
    // 8 bytes fit in the block of 10, so it is reused and the allocation count stays at 1.
    EXPECT_EQ(AllocateMemory(block, 8, 0), block);
    // Internal blocks always come from the library's own allocator.
    FreeMemoryInternal(AllocateMemoryInternal(nullptr, 10, 0));
    EXPECT_EQ(g_userAllocs, 1);
    FreeMemory(block);
    EXPECT_EQ(g_userFrees, 1);
    // Clearing the set comes after FreeMemory, so that the block from userAlloc goes back through
    // userFree. It also keeps these functions from serving later tests.
    EXPECT_EQ(SetAllocFunctions(nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(MemoryProbe, DoesNothingBelowLevel10)
{
    lv::setDebugWord(9);
    // 99 is a marker: reading 0 afterwards shows that the call wrote the status even though the
    // probe did not run.
    long status = 99;
    EXPECT_EQ(MemoryAllocationTest(nullptr, 1, 100, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(MemoryAllocationTest(nullptr, 1, 100, nullptr), 0);
    lv::setDebugWord(0);
}

TEST(MemoryProbe, ReadsTheLastByteWithoutWritingIt)
{
    // A read-only page: a write-back would fault.
    const long page = sysconf(_SC_PAGESIZE);
    void *map = mmap(nullptr, static_cast<size_t>(page), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    lvtest::LogCapture capture(10);
    long status = 99;
    // The size given is the whole page, so the last byte is at page - 1, for example 4095 of 4096;
    // one further would leave the mapping.
    EXPECT_EQ(MemoryAllocationTest(map, 1, static_cast<uint64_t>(page), &status), 0);
    EXPECT_EQ(status, 0);
    munmap(map, static_cast<size_t>(page));
    const std::string log = capture.log();
    EXPECT_NE(log.find("Testing to read from pBuffer"), std::string::npos);
    EXPECT_NE(log.find("at position=" + std::to_string(page - 1)), std::string::npos);
    EXPECT_NE(log.find("Out: Memory Test - Msg=0, Status=0"), std::string::npos);
}

} // namespace
