/* probed_test.h - the fixture of the qy tests whose blocks the allocation
 * probe counts: at the test's end what it left under its owner tag in its
 * pool is freed, no block may stay live, and every pool is emptied. */
#ifndef LUMIVEX_ANALYSIS_QY_TESTS_PROBED_TEST_H
#define LUMIVEX_ANALYSIS_QY_TESTS_PROBED_TEST_H

#include <gtest/gtest.h>

#include <cstdint>

#include "alloc_probe.h"
#include "analysis/qy/tracked_alloc.h"
#include "families/analysis.h"

namespace qytest {

template <int32_t Pool, QYOwnerTag Owner>
class ProbedTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        QYFreeOwned(Pool, 0, Owner);
        EXPECT_EQ(probe.live(), 0);
        QYFreeAllPools();
    }
    AllocProbe probe;
};

} // namespace qytest

#endif /* LUMIVEX_ANALYSIS_QY_TESTS_PROBED_TEST_H */
