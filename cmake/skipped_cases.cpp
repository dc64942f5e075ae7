// Linked into every GoogleTest program (cmake/Testing.cmake): a case that
// skips says so, and why, even under --gtest_brief=1, which prints failures
// alone; CTest shows a passing program's output only where it fails, so
// the line also goes to the file MRZ_SKIPPED_CASES names, if set, where the
// test command collects every skipped case of the run and lists them at
// its end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class SkippedCases : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo &info) override
    {
        const testing::TestResult &result = *info.result();
        if (!result.Skipped())
            return;
        std::string why;
        for (int i = 0; i < result.total_part_count(); ++i)
            if (result.GetTestPartResult(i).skipped())
                why += result.GetTestPartResult(i).message();
        for (char &c : why)
            if (c == '\n')
                c = ' ';
        const std::string line = std::string(program_invocation_short_name) + ": " + info.test_suite_name() + "." +
                                 info.name() + ": " + (why.empty() ? "(no reason given)" : why) + "\n";
        if (GTEST_FLAG_GET(brief))
            std::printf("[  SKIPPED ] %s", line.c_str());
        if (const char *path = std::getenv("MRZ_SKIPPED_CASES"); path != nullptr && *path != '\0') {
            // One write of the whole line to a file opened for appending:
            // programs running side by side do not cut into each other's.
            // A skip that cannot be listed fails the program rather than
            // go unseen.
            const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            const bool listed = fd >= 0 && write(fd, line.data(), line.size()) == ssize_t(line.size());
            const int error = errno;
            if (fd >= 0)
                close(fd);
            if (!listed) {
                std::fprintf(stderr, "%s: cannot list a skipped case: %s\n", path, std::strerror(error));
                std::fflush(nullptr);
                std::_Exit(1);
            }
        }
    }
};

[[maybe_unused]] const bool registered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new SkippedCases);
    return true;
}();

} // namespace
