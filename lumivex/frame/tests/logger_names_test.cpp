// The log-file table holds 50 names for the life of the process; this
// test fills it, so it runs in a process of its own.
#include <gtest/gtest.h>

#include "frame/logger.h"
#include "test_support.h"

namespace {

TEST(LoggerNames, FiftyNamesAtMost)
{
    lvtest::LogCapture capture(3);
    for (int i = 0; i < 60; ++i)
        MDBG(1, ("many" + std::to_string(i) + ".log").c_str(), "", "line\n");
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(lvtest::exists(capture.dir().file("many" + std::to_string(i) + ".log")), i < 50) << i;
    // A registered name still works once the table is full.
    MDBG(1, "many3.log", "", "again\n");
    EXPECT_NE(capture.log("many3.log").find("again\n"), std::string::npos);
}

} // namespace
