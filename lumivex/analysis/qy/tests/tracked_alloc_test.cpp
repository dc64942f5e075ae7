// The tracked allocator: chains per thread and owner, resizes, releases.
#include "analysis/qy/tracked_alloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <thread>

#include "alloc_probe.h"
#include "families/analysis.h"
#include "lumivex/lumivex.h"

namespace {

// Exercises the allocator through real heap calls, with a probe that reports live blocks, the
// number of calls and the last size, and can make calls fail. Most tests build a chain under one
// or two tags, disturb it by a resize, a failure or a release, and then compare the live count
// with what should remain. The records of threads and owners do not show in that count, only the
// blocks do. The pools are process-wide, so the fixture empties them after each test and counts
// start from zero again.
constexpr QYOwnerTag kOwnerA = 0x1000;
constexpr QYOwnerTag kOwnerB = 0x2000;

class TrackedAlloc : public ::testing::Test {
protected:
    // Runs while probe still exists, since members are destroyed after TearDown. It reaches filed
    // blocks only: a test that makes an untracked block has to release it itself.
    void TearDown() override { QYFreeAllPools(); }
    // failFrom(n) makes heap calls fail from call number n on, so failFrom(calls()) hits the very
    // next one and failFrom(-1) ends the failures.
    qytest::AllocProbe probe;
};

uint8_t *alloc(int32_t pool, void *old, uint32_t size, uint16_t flags, QYOwnerTag owner)
{
    return static_cast<uint8_t *>(QY_ALLOC(pool, old, size, flags, owner));
}

TEST_F(TrackedAlloc, FreeingOneOwnerLeavesTheOtherOwnersBlocks)
{
    uint8_t *a = alloc(1, nullptr, 64, QY_ZERO_FILL, kOwnerA);
    uint8_t *b = alloc(1, nullptr, 64, QY_ZERO_FILL, kOwnerB);
    uint8_t *b2 = alloc(1, nullptr, 16, 0, kOwnerB);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b2, nullptr);
    // Three blocks, although a thread record and two owner records were allocated as well.
    EXPECT_EQ(probe.live(), 3);
    EXPECT_EQ(QYFreeOwned(1, 0, kOwnerA), 0);
    EXPECT_EQ(probe.live(), 2);
    std::memset(b, 7, 64); // still ours: ASan would report a freed block
    // The code passed in comes back unchanged, which lets a routine release its work and return
    // its error in one statement.
    EXPECT_EQ(QYFreeOwned(1, QY_LOWMEMORY, kOwnerB), QY_LOWMEMORY);
    EXPECT_EQ(probe.live(), 0);
}

TEST_F(TrackedAlloc, ResizeInPlaceKeepsTheChainAndZeroFills)
{
    // The chain runs from newest to oldest: last, block, first. The block under test sits in the
    // middle, so both its own link and the link pointing to it matter.
    uint8_t *first = alloc(1, nullptr, 32, 0, kOwnerA);
    uint8_t *block = alloc(1, nullptr, 200, 0, kOwnerA);
    uint8_t *last = alloc(1, nullptr, 32, 0, kOwnerA);
    ASSERT_TRUE(first && block && last);
    std::memset(block, 0x5A, 200);
    // Shrinking from 200 to 100 bytes is expected to stay in place. The zero fill also covers the
    // link in front of the block, so the resize has to put it back.
    uint8_t *same = alloc(1, block, 100, QY_ZERO_FILL, kOwnerA);
    ASSERT_EQ(same, block);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(same[i], 0) << i;
    EXPECT_EQ(probe.live(), 3);
    // With a lost link the walk would stop after last and block, and first would remain live.
    QYFreeOwned(1, 0, kOwnerA);
    EXPECT_EQ(probe.live(), 0) << "every block of the chain, before and after the resized one";
}

TEST_F(TrackedAlloc, ResizeThatMovesKeepsContentAndChain)
{
    // The chain becomes newer, block, older. Moving the middle block means that newer's link must
    // take the new address, while the moved block still leads to older.
    uint8_t *older = alloc(1, nullptr, 16, 0, kOwnerA);
    uint8_t *block = alloc(1, nullptr, 16, 0, kOwnerA);
    uint8_t *newer = alloc(1, nullptr, 16, 0, kOwnerA);
    ASSERT_TRUE(older && block && newer);
    for (int i = 0; i < 16; ++i)
        block[i] = static_cast<uint8_t>(i + 1);
    uint8_t *moved = alloc(1, block, 1 << 20, 0, kOwnerA);
    ASSERT_NE(moved, nullptr);
    ASSERT_NE(moved, block) << "a 1 MiB block does not fit in place of 16 bytes";
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(moved[i], i + 1);
    QYTrackedFree(1, older); // reachable through the moved block's link
    EXPECT_EQ(probe.live(), 2);
    QYFreeOwned(1, 0, kOwnerA);
    EXPECT_EQ(probe.live(), 0);
}

TEST_F(TrackedAlloc, ResizeUnderAnotherTagOfTheThreadKeepsTheChainSound)
{
    uint8_t *block = alloc(1, nullptr, 16, 0, kOwnerA);
    alloc(1, nullptr, 16, 0, kOwnerB);
    ASSERT_NE(block, nullptr);
    // The block is filed under A but resized under B. B's chain does not hold it, so the search
    // goes on through the thread's other owners and corrects A's chain; the block stays A's.
    uint8_t *moved = alloc(1, block, 1 << 20, 0, kOwnerB);
    ASSERT_NE(moved, nullptr);
    QYFreeOwned(1, 0, kOwnerA); // would free the old address if it were left in A's chain
    // Only the small block allocated under B is left, because the moved one went with A.
    EXPECT_EQ(probe.live(), 1);
    QYFreeOwned(1, 0, kOwnerB);
    EXPECT_EQ(probe.live(), 0);
}

TEST_F(TrackedAlloc, FailuresLeaveNothingBehind)
{
    // The very first heap call fails. The block is requested before any record, so there is
    // nothing to undo.
    probe.failFrom(0);
    EXPECT_EQ(alloc(1, nullptr, 10, 0, kOwnerA), nullptr);
    EXPECT_EQ(probe.live(), 0);

    probe.failFrom(-1);
    uint8_t *block = alloc(1, nullptr, 16, 0, kOwnerA);
    ASSERT_NE(block, nullptr);
    block[0] = 42;
    // Only the coming resize fails; the block made before it is intact.
    probe.failFrom(probe.calls());
    EXPECT_EQ(alloc(1, block, 1 << 20, 0, kOwnerA), nullptr);
    EXPECT_EQ(block[0], 42) << "a failed resize keeps the old block";
    probe.failFrom(-1);
    QYFreeOwned(1, 0, kOwnerA);
    EXPECT_EQ(probe.live(), 0) << "and keeps it filed";
}

TEST_F(TrackedAlloc, SizesBeyondThirtyTwoBitsAreRefused)
{
    const uint32_t huge = std::numeric_limits<uint32_t>::max();
    EXPECT_EQ(alloc(1, nullptr, huge, 0, kOwnerA), nullptr);
    // 4294967291 plus an 8-byte header is 4294967299, just past 32 bits. In 32-bit arithmetic it
    // would wrap to 3 and yield a tiny block.
    EXPECT_EQ(alloc(1, nullptr, huge - 4, 0, kOwnerA), nullptr);
    EXPECT_EQ(QY_ALLOC_SPARE(1, nullptr, 0xC0000000u, 0, kOwnerA), nullptr);
    EXPECT_EQ(probe.calls(), 0) << "refused before the heap is asked";

    struct Case {
        int64_t count, size, extra;
        bool fits;
    };
    // 2863311524 is the exact limit with 8-byte pointers, so one extra byte is refused. 2^31 x 2
    // passes the limit plainly, and 2^40 x 2^40 would overflow even 64 bits if it were multiplied
    // before the check.
    const Case cases[] = {
        {0, 8, 0, true},          {1000, 1000, 16, true},      {-1, 8, 0, false},
        {8, -1, 0, false},        {1, 1, -1, false},           {int64_t{1} << 31, 2, 0, false},
        {2863311524, 1, 0, true}, {2863311524, 1, 1, false},   {int64_t{1} << 40, int64_t{1} << 40, 0, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QYCheckedSize(c.count, c.size, c.extra).has_value(), c.fits)
            << c.count << " x " << c.size << " + " << c.extra;
}

TEST_F(TrackedAlloc, SpareRaisesTheSizeByHalf)
{
    void *block = QY_ALLOC_SPARE(1, nullptr, 100, 0, kOwnerA);
    ASSERT_NE(block, nullptr);
    // 100 + 50 bytes plus the header, 158 with 8-byte pointers.
    EXPECT_EQ(probe.lastSize(), 150 + sizeof(void *));
    void *plain = QY_ALLOC_SPARE(1, nullptr, 100, 0, QY_OWNER_UNTRACKED);
    EXPECT_EQ(probe.lastSize(), 150u) << "the untracked path gets the raised size, without header";
    FreeMemory(plain);
}

TEST_F(TrackedAlloc, FreeIgnoresForeignAndUntrackedBlocks)
{
    uint8_t *untracked = alloc(1, nullptr, 32, 0, QY_OWNER_UNTRACKED);
    ASSERT_NE(untracked, nullptr);
    // This thread has filed nothing in pool 1 and so has no record there; the call returns before
    // looking at a chain.
    EXPECT_EQ(QYTrackedFree(1, untracked), 0);
    EXPECT_EQ(probe.live(), 1);

    uint8_t *foreign = nullptr;
    std::thread other([&] { foreign = alloc(1, nullptr, 32, 0, kOwnerA); });
    // Joining the thread does not release its record, so the block stays filed under the ended
    // thread.
    other.join();
    ASSERT_NE(foreign, nullptr);
    EXPECT_EQ(QYTrackedFree(1, foreign), 0);
    EXPECT_EQ(QYFreePoolOwner(1, kOwnerA), 0) << "another thread's owner is not ours";
    EXPECT_EQ(probe.live(), 2);
    EXPECT_EQ(QYTrackedFree(1, nullptr), 0);
    EXPECT_EQ(QYTrackedFree(7, foreign), 0);
    FreeMemory(untracked);
    // Only the whole-pool tag reaches records of other threads.
    QYFreePoolOwner(1, QY_OWNER_POOL); // the other thread's record too
    EXPECT_EQ(probe.live(), 0);
}

TEST_F(TrackedAlloc, ThreadAndPoolModesOfTheFreeByTag)
{
    alloc(0, nullptr, 8, 0, kOwnerA);
    alloc(0, nullptr, 8, 0, kOwnerB);
    alloc(2, nullptr, 8, 0, kOwnerA);
    std::thread other([] { alloc(0, nullptr, 8, 0, kOwnerA); });
    other.join();
    EXPECT_EQ(probe.live(), 4);
    QYFreePoolOwner(0, QY_OWNER_THREAD);
    EXPECT_EQ(probe.live(), 2) << "both owners of this thread in pool 0";
    QYFreePoolOwner(0, QY_OWNER_POOL);
    EXPECT_EQ(probe.live(), 1) << "the other thread's block; pool 2 untouched";
    EXPECT_EQ(QYFreeAllPools(), 0);
    EXPECT_EQ(probe.live(), 0);
    EXPECT_EQ(QYFreeAllPools(), 0) << "on empty pools";
    ASSERT_NE(alloc(2, nullptr, 8, 0, kOwnerA), nullptr) << "fresh records after the free of everything";
    QYFreeOwned(2, 0, kOwnerA);
    EXPECT_EQ(probe.live(), 0);
}

TEST_F(TrackedAlloc, UnknownPoolsAllocateNothing)
{
    EXPECT_EQ(alloc(3, nullptr, 8, 0, kOwnerA), nullptr);
    EXPECT_EQ(alloc(-1, nullptr, 8, 0, kOwnerA), nullptr);
    EXPECT_EQ(QYFreePoolOwner(3, QY_OWNER_POOL), 0);
    // The index is checked before the heap is asked, so no call is counted.
    EXPECT_EQ(probe.calls(), 0);
}

TEST_F(TrackedAlloc, CopyToBlockModes)
{
    const uint8_t text[5] = {1, 2, 3, 4, 5};
    uint8_t *block = reinterpret_cast<uint8_t *>(0x1); // mode 1 ignores what the pointer held
    ASSERT_EQ(QYCopyToBlock(1, text, 5, &block, 1, kOwnerA), 0);
    EXPECT_EQ(std::memcmp(block, text, 5), 0);
    const uint8_t longer[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    // Mode 2 takes the pointer as the block to resize, here from 5 to 9 bytes, and the block
    // remains filed under A.
    ASSERT_EQ(QYCopyToBlock(1, longer, 9, &block, 2, kOwnerA), 0);
    EXPECT_EQ(std::memcmp(block, longer, 9), 0);
    EXPECT_EQ(QYCopyToBlock(1, text, 5, &block, 3, kOwnerA), QY_PARAERROR);
    EXPECT_EQ(QYCopyToBlock(1, text, -1, &block, 1, kOwnerA), QY_PARAERROR);
    // Both refusals came before any allocation and left the pointer alone.
    EXPECT_EQ(probe.live(), 1);

    uint8_t *plain = nullptr;
    ASSERT_EQ(QYCopyToBlock(1, text, 5, &plain, 1, QY_OWNER_UNTRACKED), 0);
    probe.failFrom(probe.calls());
    // The failed resize would leave the old 5 bytes alive with no chain holding them, so the
    // function frees them before clearing the pointer.
    EXPECT_EQ(QYCopyToBlock(1, longer, 4096, &plain, 2, QY_OWNER_UNTRACKED), QY_LOWMEMORY);
    EXPECT_EQ(plain, nullptr);
    probe.failFrom(-1);
    QYFreeOwned(1, 0, kOwnerA);
    EXPECT_EQ(probe.live(), 0) << "the untracked block is not lost with its pointer";
}

TEST_F(TrackedAlloc, CopyImageCopiesHeaderAndPixels)
{
    uint8_t pixels[3 * 4];
    for (int i = 0; i < 12; ++i)
        pixels[i] = static_cast<uint8_t>(i * 3);
    // Three lines of 4 bytes each: the copy takes 12 bytes, from the height and the line length
    // rather than the width.
    const QYImage source{pixels, 4, 3, 300, 200, 8, 4, 0, 0};
    QYImage destination{};
    destination.pfnOwner = kOwnerA;
    destination.iAllocMode = QY_ALLOC_TRACKED;
    ASSERT_EQ(QYCopyImage(1, &source, &destination), 0);
    EXPECT_EQ(destination.iWidth, 4);
    EXPECT_EQ(destination.iHeight, 3);
    EXPECT_EQ(destination.sXResolution, 300);
    EXPECT_EQ(destination.sYResolution, 200);
    EXPECT_EQ(destination.ucBitsPerPixel, 8);
    EXPECT_EQ(destination.iBytesPerLine, 4);
    EXPECT_EQ(destination.pfnOwner, kOwnerA);
    EXPECT_EQ(std::memcmp(destination.cpData, pixels, 12), 0);
    QYFreeOwned(1, 0, kOwnerA);
    EXPECT_EQ(probe.live(), 0);

    QYImage plain{};
    plain.iAllocMode = QY_ALLOC_PLAIN;
    ASSERT_EQ(QYCopyImage(1, &source, &plain), 0);
    probe.failFrom(probe.calls());
    QYImage bigger = source;
    bigger.iHeight = 3000;
    // The allocation of 12000 bytes fails before pixels are copied, so the source needs none.
    bigger.cpData = nullptr;
    EXPECT_EQ(QYCopyImage(1, &bigger, &plain), QY_LOWMEMORY);
    EXPECT_EQ(plain.cpData, nullptr);
    EXPECT_EQ(probe.live(), 0);
}

TEST_F(TrackedAlloc, OwnerSettersFillBothParts)
{
    QYBitmap bitmap{};
    QYSetBitmapOwner(&bitmap, kOwnerB, QY_ALLOC_TRACKED);
    EXPECT_EQ(bitmap.qy_s_Image.pfnOwner, kOwnerB);
    EXPECT_EQ(bitmap.qy_s_Image.iAllocMode, QY_ALLOC_TRACKED);
    EXPECT_EQ(bitmap.qy_s_Buf.pfnOwner, kOwnerB);
    EXPECT_EQ(bitmap.qy_s_Buf.iAllocMode, QY_ALLOC_TRACKED);
    QYBuffer buffer{};
    QYSetBufferOwner(&buffer, kOwnerA, QY_ALLOC_PLAIN);
    EXPECT_EQ(buffer.pfnOwner, kOwnerA);
    EXPECT_EQ(buffer.iAllocMode, QY_ALLOC_PLAIN);
}

} // namespace
