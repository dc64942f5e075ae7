// The routines without a caller: their answers, and the version line
// on standard output rather than in the log.
#include <gtest/gtest.h>

#include <string>

#include "frame/tests/test_support.h"
#include "frame/uncalled_routines.h"

namespace {

TEST(UncalledRoutines, AnswerAsTheyAlwaysDo)
{
    struct Case {
        const char *name;
        long (*routine)();
        long answer;
    } cases[] = {
        {"not supported on this platform", &LVFunctionNotSupported, -1014},
        {"no operation", &LVNoOperation, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.routine(), c.answer);
        EXPECT_EQ(c.routine(), c.answer); // a second call answers alike
    }
}

TEST(UncalledRoutines, VersionLineGoesToStandardOutput)
{
    lvtest::LogCapture capture(1);
    testing::internal::CaptureStdout();
    LVPrintVersion();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Lumivex version: 1, 3, 8, 0, OpenMP=0\n");
    EXPECT_EQ(capture.log().find("Lumivex version"), std::string::npos);
}

} // namespace
