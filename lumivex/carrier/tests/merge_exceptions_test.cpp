// Merge2Side answers an exception out of the merge as every export answers
// one, and a merge that threw is reset like any failed one: the merge that
// follows gives what a merge of a fresh run gives. The exception comes from
// the orientation entry, which the merge asks for the turn of the sides.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <vector>

#include "frame/orientation_entry.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"
#include "merged_sides.h"

namespace {

using lv::cs::test::CarrierPage;
using lv::cs::test::MergeOutcome;
using lv::cs::test::mergeSides;

enum class Thrown {
    OutOfRange,
    LengthError,
    BadAlloc
};
Thrown g_thrown = Thrown::OutOfRange;

long throwingDetect(const uint8_t *, int64_t *, uint8_t, long, long, long, long, long *, long *, long, long, long, long,
                    long, long)
{
    switch (g_thrown) {
    case Thrown::OutOfRange: throw std::out_of_range("orientation");
    case Thrown::LengthError: throw std::length_error("orientation");
    case Thrown::BadAlloc: throw std::bad_alloc();
    }
    return 0;
}

long ready() { return 0; }

CarrierPage sideOf(double angle) { return lv::cs::test::sideOf(2.2, 3.0, angle); }

TEST(MergeExceptions, AnExceptionIsAnsweredAndTheMergeReset)
{
    const lv::OrientationEntry saved = lv::orientationEntry();
    CarrierPage front = sideOf(3.0), rear = sideOf(-2.0);
    const MergeOutcome fresh = mergeSides(front, rear, 1);
    ASSERT_EQ(fresh.result, LV_OK);
    ASSERT_FALSE(fresh.pixels.empty());
    const struct {
        const char *name;
        Thrown thrown;
        long result, status;
    } cases[] = {
        {"std::out_of_range", Thrown::OutOfRange, ERR_EXCEPTION, SS_EXCEPTION},
        {"std::length_error", Thrown::LengthError, ERR_LOWMEMORY, SS_LOWMEMORY},
        {"std::bad_alloc", Thrown::BadAlloc, ERR_LOWMEMORY, SS_LOWMEMORY},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        g_thrown = c.thrown;
        // Rotate 2 asks the orientation entry for each side's turn.
        lv::installOrientationEntry(&throwingDetect, &ready);
        MergeOutcome thrown;
        EXPECT_NO_THROW(thrown = mergeSides(front, rear, 2));
        lv::installOrientationEntry(saved.detect, saved.ready);
        EXPECT_EQ(thrown.result, c.result);
        EXPECT_EQ(thrown.status, c.status);
        EXPECT_TRUE(thrown.pixels.empty());
        // The merge was reset: the same sheet again starts a new run.
        const MergeOutcome again = mergeSides(front, rear, 1);
        EXPECT_EQ(again.result, fresh.result);
        EXPECT_EQ(again.w, fresh.w);
        EXPECT_EQ(again.h, fresh.h);
        EXPECT_TRUE(again.pixels == fresh.pixels);
    }
}

} // namespace
