// Values a frontend sets, constrained to their option's range: what is
// kept, and when the frontend is told the value was rounded.
#include "Options.h"

#include <gtest/gtest.h>

using namespace mrz;

TEST(Constrain, RoundingIsReportedWhenAFrontendCanSeeIt)
{
    // The flatbed's length: 297.011 mm, in steps of 0.01 mm.
    const SANE_Range length{0, 19464912, 655};
    SANE_Option_Descriptor fixed{};
    fixed.type = SANE_TYPE_FIXED;
    fixed.size = sizeof(SANE_Word);
    fixed.constraint_type = SANE_CONSTRAINT_RANGE;
    fixed.constraint.range = &length;
    SANE_Option_Descriptor integer = fixed;
    integer.type = SANE_TYPE_INT;
    const SANE_Range count{1, 100, 1};
    integer.constraint.range = &count;
    struct Case {
        const SANE_Option_Descriptor *opt;
        SANE_Word asked, kept;
        bool inexact;
    };
    const Case cases[] = {
        {&fixed, 19464912, 19464912, false},          // the end itself
        {&fixed, 19464912 - 20, 19464912, false},     // a frontend's 297.011: 0.0003 mm off
        {&fixed, 19464912 + 20, 19464912, false},     // just beyond the end
        {&fixed, 19464912 + 65536, 19464912, true},   // a millimetre beyond
        {&fixed, 655 * 100 + 300, 655 * 100, true},   // 0.005 mm off a step: seen
        {&fixed, 655 * 100 + 20, 655 * 100, false},   // 0.0003 mm off a step: unseen
        {&fixed, 1000 * 65536, 19464912, true},       // far beyond
        {&fixed, -65536, 0, true},                    // below the range
        {&integer, 0, 1, true},                       // integers: any change
        {&integer, 101, 100, true},
        {&integer, 50, 50, false},
    };
    for (const Case &c : cases) {
        SANE_Word value = c.asked;
        SANE_Int info = 0;
        EXPECT_EQ(SANE_STATUS_GOOD, ConstrainValue(*c.opt, &value, &info)) << c.asked;
        EXPECT_EQ(c.kept, value) << c.asked;
        EXPECT_EQ(c.inexact, (info & SANE_INFO_INEXACT) != 0) << c.asked;
    }
}
