// The backend's debug lines: a message of any length reaches the log
// whole, its own lines and the JFIF writer's alike.
#include "Debug.h"
#include "jfif/JFIFWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(DebugLines, LongMessagesAreWrittenWhole)
{
    setenv("SANE_DEBUG_MERROW_RZ_SERIES", "4", 1);
    mrz::DebugInit();
    std::string message;
    for (int i = 0; message.size() < 3000; ++i)
        message += std::to_string(i) + ' ';
    const struct {
        const char *name;
        void (*write)(const std::string &);
    } cases[] = {
        {"backend", [](const std::string &m) { mrz::DebugPrint(1, "%s\n", m.c_str()); }},
        {"jfif writer", [](const std::string &m) { jpgHostLog(0, "%s", m.c_str()); }},
    };
    for (const auto &c : cases) {
        ::testing::internal::CaptureStderr();
        c.write(message);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ("[merrow_rz_series] " + message + "\n", log) << c.name;
    }
    unsetenv("SANE_DEBUG_MERROW_RZ_SERIES");
    mrz::DebugInit();
}

} // namespace
