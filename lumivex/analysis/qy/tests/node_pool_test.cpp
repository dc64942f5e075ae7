// The node pool: growth by step or shortfall, chained takes, give-back.
#include "analysis/qy/node_pool.h"

#include <gtest/gtest.h>

#include <vector>

#include "alloc_probe.h"
#include "analysis/qy/tracked_alloc.h"
#include "families/analysis.h"

namespace {

// Exercises a pool of equal nodes that are taken from a cursor and returned to the free run. A
// pool made with a link offset hands out several nodes joined through a pointer inside the
// payload, as Payload does; one made with -1 hands out single nodes. Each test follows the node
// and taken counts and the length of the free run through takes, growth and returns. It then frees
// the pool and expects no live allocation.
struct Payload {
    int32_t value;
    int32_t spare;
    Payload *next; // the link field, at offset 8
};
// Must equal the offset of next in Payload: two 4-byte integers come before it. The pool writes
// its links there, so a change to the fields has to change this too.
constexpr int32_t kLinkOffset = 8;

class NodePool : public ::testing::Test {
protected:
    void TearDown() override { QYFreeAllPools(); }
    qytest::AllocProbe probe;
};

// The free run: from the cursor to the tail.
int32_t freeRun(const QYNodePool *pool)
{
    int32_t n = 0;
    for (const QYNode *node = pool->spCursor; node != nullptr; node = node->next)
        ++n;
    return n;
}

TEST_F(NodePool, GrowthIsTheStepOrTheShortfall)
{
    struct Case {
        int32_t growthStep, nodesAfter;
    };
    // The pool starts with 1 node and 3 are asked for, so 2 are missing. It grows by the larger of
    // the step and that shortfall: step 5 gives 1 + 5 = 6 nodes, step 1 gives 1 + 2 = 3.
    for (const Case c : {Case{5, 6}, Case{1, 3}, Case{2, 3}, Case{3, 4}}) {
        QYNodePool *pool = QYNodePoolCreate(1, 1, sizeof(Payload), kLinkOffset);
        ASSERT_NE(pool, nullptr);
        int32_t out = -1;
        auto *first = static_cast<Payload *>(QYNodePoolTake(1, pool, 3, c.growthStep, &out));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(out, 3);
        EXPECT_EQ(pool->iNodeNumber, c.nodesAfter) << "step " << c.growthStep;
        EXPECT_EQ(pool->iTakenNumber, 3);
        EXPECT_EQ(freeRun(pool), c.nodesAfter - 3);
        int32_t chained = 0;
        // The chain must end in null after the third node, even when the pool has further free
        // nodes.
        for (Payload *p = first; p != nullptr; p = p->next)
            ++chained;
        EXPECT_EQ(chained, 3);
        QYNodePoolFree(pool);
        EXPECT_EQ(probe.live(), 0);
    }
}

TEST_F(NodePool, SingleTakesAndGiveBack)
{
    QYNodePool *pool = QYNodePoolCreate(1, 2, 12, -1);
    ASSERT_NE(pool, nullptr);
    int32_t out = 0;
    std::vector<void *> taken;
    for (int i = 0; i < 4; ++i) {
        taken.push_back(QYNodePoolTake(1, pool, 99, 1, &out));
        ASSERT_NE(taken.back(), nullptr);
        EXPECT_EQ(out, 1) << "unchained pools hand out one node whatever is asked";
    }
    EXPECT_EQ(pool->iNodeNumber, 4);
    EXPECT_EQ(pool->spCursor, nullptr) << "all nodes taken";
    EXPECT_EQ(QYNodePoolGiveBack(pool, taken[1], 2, &out), QY_PARAERROR);
    EXPECT_EQ(QYNodePoolGiveBack(pool, taken[1], 1, &out), 0);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(pool->iTakenNumber, 3);
    EXPECT_EQ(freeRun(pool), 1);
    // The returned node joins the end of the free run, so the cursor stays on taken[1], which the
    // next take hands out.
    EXPECT_EQ(QYNodePoolGiveBack(pool, taken[3], 1, &out), 0);
    EXPECT_EQ(freeRun(pool), 2);
    EXPECT_EQ(QYNodePoolTake(1, pool, 1, 1, &out), taken[1]) << "the cursor is the first node given back";
    QYNodePoolFree(pool);
    EXPECT_EQ(probe.live(), 0);
}

TEST_F(NodePool, ChainedGiveBackCountsAreChecked)
{
    QYNodePool *pool = QYNodePoolCreate(1, 6, sizeof(Payload), kLinkOffset);
    ASSERT_NE(pool, nullptr);
    int32_t out = 0;
    auto *chain = static_cast<Payload *>(QYNodePoolTake(1, pool, 4, 1, &out));
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(QYNodePoolGiveBack(pool, chain, 5, &out), QY_PARAERROR) << "only 4 reachable";
    EXPECT_EQ(pool->iTakenNumber, 4) << "a refused give-back changes nothing";
    EXPECT_EQ(QYNodePoolGiveBack(pool, nullptr, -1, &out), 0);
    EXPECT_EQ(out, 0);
    // Read before the first two nodes go back, because their links belong to the pool after that.
    Payload *third = chain->next->next;
    EXPECT_EQ(QYNodePoolGiveBack(pool, chain, 2, &out), 0);
    EXPECT_EQ(out, 2);
    // A count of -1 returns the whole rest of the chain, here the last two of the four.
    EXPECT_EQ(QYNodePoolGiveBack(pool, third, -1, &out), 0);
    EXPECT_EQ(out, 2);
    EXPECT_EQ(pool->iTakenNumber, 0);
    EXPECT_EQ(freeRun(pool), 6);
    QYNodePoolFree(pool);
    EXPECT_EQ(probe.live(), 0);
}

TEST_F(NodePool, RefusesBadShapesAndFailedGrowth)
{
    EXPECT_EQ(QYNodePoolCreate(1, 0, 8, -1), nullptr);
    // An 8-byte pointer at offset 4 would end at byte 12, past the 8-byte payload.
    EXPECT_EQ(QYNodePoolCreate(1, 4, 8, 4), nullptr) << "no room for a pointer at 4";
    EXPECT_EQ(QYNodePoolCreate(1, 4, -1, -1), nullptr);
    EXPECT_EQ(QYNodePoolCreate(1, 0x7FFFFFFF, 4096, -1), nullptr) << "beyond the 32-bit allocator";
    QYNodePool *pool = QYNodePoolCreate(1, 1, 8, -1);
    ASSERT_NE(pool, nullptr);
    int32_t out = 0;
    // Uses up the only node, so the next take has to grow the pool and meets the failing
    // allocator.
    ASSERT_NE(QYNodePoolTake(1, pool, 1, 1, &out), nullptr);
    probe.failFrom(probe.calls());
    // Any value but 0 would do: it shows that a failed take resets the count.
    out = 9;
    EXPECT_EQ(QYNodePoolTake(1, pool, 1, 4, &out), nullptr);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(QYNodePoolGrow(1, pool, 3), QY_LOWMEMORY);
    EXPECT_EQ(QYNodePoolGrow(1, pool, 0), QY_PARAERROR);
    probe.failFrom(-1);
    EXPECT_EQ(pool->iNodeNumber, 1);
    QYNodePoolFree(pool);
    EXPECT_EQ(probe.live(), 0);
}

} // namespace
