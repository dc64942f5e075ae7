// Block pool: chunks carved from blocks, emptied per block.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "lumivex/lvcodes.h"
#include "primitives/block_pool.h"

namespace {

// Owns one pool for the length of a test. The destructor frees the blocks even when a failed
// ASSERT leaves the test early. blocks() copies the list from First through Next, so index 0 is
// the oldest block and the tests can address blocks by the order they were added.
struct Pool {
    BlockPool p{};
    explicit Pool(int32_t defaultSize) { BlockPoolInit(&p, defaultSize); }
    ~Pool() { BlockPoolFreeAll(&p); }
    std::vector<PoolBlock *> blocks() const
    {
        std::vector<PoolBlock *> v;
        for (PoolBlock *b = p.First; b != nullptr; b = b->Next)
            v.push_back(b);
        return v;
    }
};

TEST(BlockPool, DefaultBlockSize)
{
    // Zero and negative sizes both select the default of 0x1900000 bytes, which is 25 MiB. Init
    // only records the size; the first block comes with the first request.
    for (int32_t asked : {0, -5}) {
        Pool pool(asked);
        EXPECT_EQ(pool.p.DefaultBlockSize, 0x1900000);
        EXPECT_EQ(pool.p.First, nullptr);
    }
    Pool pool(4096);
    EXPECT_EQ(pool.p.DefaultBlockSize, 4096);
}

TEST(BlockPool, RequestEqualToTheRoomTakesANewBlock)
{
    Pool pool(64);
    std::vector<void *> chunks;
    // Each chunk fills its 64-byte block to the last byte, so the next request finds no room and a
    // block is appended.
    for (int k = 0; k < 3; ++k)
        chunks.push_back(BlockPoolAlloc(&pool.p, 64));
    const auto blocks = pool.blocks();
    ASSERT_EQ(blocks.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(chunks[k], blocks[k]->Buffer) << k;
        EXPECT_EQ(blocks[k]->Capacity, 64);
        EXPECT_EQ(blocks[k]->Used, 64);
        EXPECT_EQ(blocks[k]->Live, 1);
    }
    EXPECT_EQ(pool.p.Last, blocks[2]);
}

TEST(BlockPool, ServesFromCurrentThenEarlierBlocks)
{
    Pool pool(256);
    auto *a = static_cast<uint8_t *>(BlockPoolAlloc(&pool.p, 100));
    auto *b = static_cast<uint8_t *>(BlockPoolAlloc(&pool.p, 100));
    EXPECT_EQ(b, a + 104); // rounded to 8 bytes
    // The first block has 256 - 208 = 48 bytes left, too few for 104, so a second block becomes
    // current.
    auto *c = static_cast<uint8_t *>(BlockPoolAlloc(&pool.p, 100));
    ASSERT_EQ(pool.blocks().size(), 2u);
    EXPECT_EQ(c, pool.blocks()[1]->Buffer);
    // 104 + 144 = 248, which leaves only 8 bytes in the second block.
    BlockPoolAlloc(&pool.p, 144);
    EXPECT_EQ(pool.blocks()[1]->Used, 248);
    // 40 bytes no longer fit the current block; the first one has room.
    auto *d = static_cast<uint8_t *>(BlockPoolAlloc(&pool.p, 40));
    EXPECT_EQ(pool.blocks()[1]->Used, 248);
    EXPECT_EQ(d, a + 208);
    EXPECT_EQ(pool.blocks()[0]->Live, 3);
    // A request larger than the default gets a block of its own size.
    BlockPoolAlloc(&pool.p, 1000);
    ASSERT_EQ(pool.blocks().size(), 3u);
    EXPECT_EQ(pool.blocks()[2]->Capacity, 1000);
}

TEST(BlockPool, ReleaseEmptiesABlockWithItsLastChunk)
{
    Pool pool(256);
    void *a = BlockPoolAlloc(&pool.p, 64);
    void *b = BlockPoolAlloc(&pool.p, 64);
    PoolBlock *block = pool.p.First;
    BlockPoolRelease(&pool.p, a);
    EXPECT_EQ(block->Live, 1);
    EXPECT_EQ(block->Used, 128); // chunks are not reused one by one
    int foreign = 0;
    BlockPoolRelease(&pool.p, &foreign); // not from the pool: ignored
    BlockPoolRelease(&pool.p, nullptr);
    EXPECT_EQ(block->Live, 1);
    // The last live chunk takes Used back to 0, so the next request starts at the buffer's
    // beginning, where a was.
    BlockPoolRelease(&pool.p, b);
    EXPECT_EQ(block->Live, 0);
    EXPECT_EQ(block->Used, 0);
    EXPECT_EQ(BlockPoolAlloc(&pool.p, 64), a);
}

TEST(BlockPool, AddBlockResetAndRefusedSizes)
{
    Pool pool(128);
    EXPECT_EQ(BlockPoolAlloc(&pool.p, 0), nullptr);
    EXPECT_EQ(BlockPoolAlloc(&pool.p, -8), nullptr);
    EXPECT_EQ(pool.p.First, nullptr);
    EXPECT_EQ(BlockPoolAddBlock(&pool.p, 0x80000000u), ERR_LOWMEMORY);
    EXPECT_EQ(BlockPoolAddBlock(&pool.p, 0xFFFFFFFFu), ERR_LOWMEMORY);
    EXPECT_EQ(BlockPoolAlloc(&pool.p, INT32_MAX), nullptr); // rounding would pass 31 bits
    EXPECT_EQ(pool.p.First, nullptr);
    // A block of size 0 is accepted and stays in the list with a null Buffer; requests have to
    // pass over it.
    ASSERT_EQ(BlockPoolAddBlock(&pool.p, 0), 0);
    EXPECT_EQ(pool.p.First->Buffer, nullptr);
    ASSERT_EQ(BlockPoolAddBlock(&pool.p, 512), 0);
    EXPECT_EQ(pool.p.Last->Capacity, 512);
    void *a = BlockPoolAlloc(&pool.p, 16);
    EXPECT_EQ(a, pool.p.Last->Buffer);
    BlockPoolAlloc(&pool.p, 16);
    // Reset clears the counters but keeps the blocks, so the same address is handed out again and
    // the list stays at two.
    BlockPoolReset(&pool.p);
    for (PoolBlock *b : pool.blocks()) {
        EXPECT_EQ(b->Used, 0);
        EXPECT_EQ(b->Live, 0);
    }
    EXPECT_EQ(BlockPoolAlloc(&pool.p, 16), a);
    EXPECT_EQ(pool.blocks().size(), 2u);
}

} // namespace
