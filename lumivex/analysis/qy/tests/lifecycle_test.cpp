// The library's termination releases the QY pools only when its last
// client leaves.
#include <gtest/gtest.h>

#include <cstring>

#include "alloc_probe.h"
#include "analysis/qy/tracked_alloc.h"
#include "lumivex/lumivex.h"

namespace {

TEST(QYLifecycle, PoolsOutliveATerminationWhileAClientRemains)
{
    qytest::AllocProbe probe;
    ASSERT_EQ(InitializeLibEx2("key", nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(InitializeLibEx2("key", nullptr, nullptr, nullptr, nullptr), 0);
    const long before = probe.live();
    auto *block = static_cast<uint8_t *>(QY_ALLOC(QY_POOL_FORMLINES, nullptr, 256, 0, QYOwnerTag{0x77}));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(probe.live(), before + 1);

    TerminateLib();
    EXPECT_EQ(probe.live(), before + 1) << "the second client's work stays";
    std::memset(block, 1, 256); // ASan reports a released block

    TerminateLib();
    EXPECT_EQ(probe.live(), before) << "the last client's termination releases every pool";
}

} // namespace
