// The emulator helper's promise to the test programs: an emulator never
// outlives the test program that started it, even when that program dies
// without running its destructors (a crash, an abort, a failed assertion in
// a child).
#include "io/tests/EmulatorProcess.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

using zvlld::test::EmulatorProcess;

namespace {

// What the dying test program tells the process that watches it.
struct Started {
    pid_t emulator = -1;
    char dir[256] = {};
};

// Runs in a child that adopts the orphaned emulator (as a subreaper) and
// exits 0 once the emulator has ended by itself after its test program
// died; 1 if it is still running after ten minutes (a bound that only
// guards against one that never ends: the parent-death signal ends it as
// soon as the emulator is scheduled).
[[noreturn]] void watchAnOrphanedEmulator()
{
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        ::_exit(2);
    const pid_t program = ::fork();
    if (program == 0) {
        // The test program: starts its emulator, reports it and dies
        // without destroying it.
        auto *emu = new EmulatorProcess();
        Started started;
        if (emu->running()) {
            started.emulator = emu->pid();
            std::strncpy(started.dir, emu->dir().c_str(), sizeof started.dir - 1);
        }
        const ssize_t written = ::write(pipeFds[1], &started, sizeof started);
        ::_exit(written == sizeof started ? 0 : 2);
    }
    Started started;
    const bool heard = ::read(pipeFds[0], &started, sizeof started) == sizeof started;
    ::waitpid(program, nullptr, 0);
    if (!heard || started.emulator <= 0)
        ::_exit(2);
    int rc = 1;
    for (int i = 0; i < 60000; ++i) {
        int status = 0;
        if (::waitpid(started.emulator, &status, WNOHANG) == started.emulator) {
            rc = 0;
            break;
        }
        ::usleep(10000);
    }
    if (rc != 0) {
        ::kill(started.emulator, SIGKILL);
        ::waitpid(started.emulator, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(started.dir, ec);
    ::_exit(rc);
}

} // namespace

TEST(EmulatorProcess, EndsWhenItsTestProgramDiesWithoutCleaningUp)
{
    const pid_t watcher = ::fork();
    ASSERT_GE(watcher, 0);
    if (watcher == 0)
        watchAnOrphanedEmulator();
    int status = 0;
    ASSERT_EQ(::waitpid(watcher, &status, 0), watcher);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the emulator outlived its test program; 2: it did not start";
}
