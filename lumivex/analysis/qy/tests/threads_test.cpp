// Two threads allocate, resize and release in one pool at once: each
// thread's records are its own, the pool's list is shared.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "analysis/qy/tracked_alloc.h"
#include "families/analysis.h"

namespace {

void work(int32_t pool, QYOwnerTag owner, int rounds)
{
    for (int round = 0; round < rounds; ++round) {
        std::vector<uint8_t *> blocks;
        for (int i = 0; i < 20; ++i) {
            auto *b = static_cast<uint8_t *>(QY_ALLOC(pool, nullptr, uint32_t(16 + i), 0, owner));
            ASSERT_NE(b, nullptr);
            std::memset(b, i, size_t(16 + i));
            blocks.push_back(b);
        }
        blocks[5] = static_cast<uint8_t *>(QY_ALLOC(pool, blocks[5], 4096, 0, owner));
        ASSERT_NE(blocks[5], nullptr);
        QYTrackedFree(pool, blocks[3]);
        if (round % 2 == 0)
            QYFreeOwned(pool, 0, owner);
        else
            QYFreePoolOwner(pool, QY_OWNER_THREAD); // the whole thread record leaves the shared list
    }
}

TEST(QYThreads, TwoThreadsShareOnePoolWithoutSharingRecords)
{
    for (const int32_t pool : {0, 1, 2}) {
        std::thread first(work, pool, QYOwnerTag{0x100}, 200);
        std::thread second(work, pool, QYOwnerTag{0x100}, 200); // the same tag: records stay per thread
        first.join();
        second.join();
    }
    EXPECT_EQ(QYFreeAllPools(), 0);
}

} // namespace
