// Every file the driver reads, when what stands at its name is no file: a
// FIFO without a writer (an open that waited for one would never return),
// a link to /dev/zero (a read that never ends) and a folder. Each reading
// returns at once and refuses it, and the log names it. Every file it
// writes, when a FIFO without a reader or a link to another file stands at
// its name: each writing returns at once and leaves both as they stood.
#include "DbgTestFixture.h"

#include "device/ScanRealRawSetting.h"
#include "io/PeloDeviceFile.h"
#include "job/CExtPipe.h"
#include "lvjpeg/LVDebugLog.h"
#include "lvjpeg/LVPrivateFile.h"
#include "support/DbgPrint.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

using namespace zvlld;

namespace {

// Runs `work` in a child process for at most `seconds`: its exit code, or
// nothing when it had not ended by then (it is killed). A read that hangs
// fails the case instead of holding the test; the bound (ten minutes in
// every case) only guards against that hang.
std::optional<int> ExitCodeWithin(int seconds, const std::function<int()> &work)
{
    const pid_t child = fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0)
        _exit(work());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done != child) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return std::nullopt;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct SpecialKind {
    const char *name;
    int (*make)(const char *path);
};

const SpecialKind kSpecialKinds[] = {
    {"a FIFO", [](const char *path) { return mkfifo(path, 0600); }},
    {"a link to /dev/zero", [](const char *path) { return symlink("/dev/zero", path); }},
    {"a folder", [](const char *path) { return mkdir(path, 0700); }},
};

// One reading of a file: where the file lies under the test folder, the
// calls that read it (0 when they answered as for a file refused), and the
// kind its refusal names; none where no log can be there to name it.
struct DriverFile {
    const char *name;
    const char *place;
    int (*read)(const std::string &dir, const std::string &path);
    const char *kind;
};

const DriverFile kDriverFiles[] = {
    // The debug file decides whether there is a log at all: refused, it
    // leaves the driver without one.
    {"the debug file at the log's set-up", "Debug.conf",
     [](const std::string &, const std::string &) { return InitializeDbg(nullptr) && DbgLevel() == 0 ? 0 : 1; },
     nullptr},
    {"the debug file for the raw-transfer switch", "Debug.conf",
     [](const std::string &, const std::string &path) { return ReadScanRealRawSetting(path) ? 1 : 0; }, "Debug file"},
    {"the network device file", "Documents/Pelo/Pelo.json",
     [](const std::string &dir, const std::string &) {
         setenv("HOME", dir.c_str(), 1);
         PeloDevice device;
         return ReadPeloDeviceFile(&device) ? 1 : 0;
     },
     "Network device file"},
    {"the memory figures file", "meminfo",
     [](const std::string &, const std::string &path) {
         SetPipeMemInfoPathForTest(path.c_str());
         uint64_t bytes = 1;
         return !GetMemAvailable(&bytes) && bytes == 0 ? 0 : 1;
     },
     "Memory figures"},
};

} // namespace

TEST_F(DbgFolder, AFileThatIsNoFileIsRefusedAtOnceAndNamed)
{
    const std::string logs = dir + "/logs";
    ASSERT_EQ(0, mkdir(logs.c_str(), 0700));
    ASSERT_EQ(0, mkdir((dir + "/Documents").c_str(), 0700));
    ASSERT_EQ(0, mkdir((dir + "/Documents/Pelo").c_str(), 0700));
    for (const DriverFile &f : kDriverFiles) {
        for (const SpecialKind &k : kSpecialKinds) {
            SCOPED_TRACE(std::string(f.name) + " is " + k.name);
            const std::string path = dir + "/" + f.place;
            ASSERT_EQ(0, k.make(path.c_str()));
            const std::optional<int> code = ExitCodeWithin(600, [&] {
                SetDbgInf(3, logs.c_str());
                return f.read(dir, path);
            });
            std::remove(path.c_str());
            ExpectRefusedAndNamed(code, "reading", logs, f.kind, path);
        }
    }
}

namespace {

// What stands where the driver writes: a FIFO without a reader (an open
// that waited for one would never return) or a link to another file (the
// bytes would go to its target).
const SpecialKind kWriteStandIns[] = {
    {"a FIFO", [](const char *path) { return mkfifo(path, 0600); }},
    {"a link to another file",
     [](const char *path) {
         std::ofstream(std::string(path) + ".target") << "kept";
         return symlink((std::string(path) + ".target").c_str(), path);
     }},
};

// One writing: the file under the test folder, the calls that write it (0
// when they answered as for a file they could not write), and the kind its
// refusal names; none for the log itself.
struct WrittenFile {
    const char *name;
    const char *place;
    int (*write)(const std::string &dir, const std::string &path);
    const char *kind;
};

const WrittenFile kWrittenFiles[] = {
    {"the log, written directly", "ZVDrv.txt",
     [](const std::string &dir, const std::string &) {
         InitializeDbg(nullptr);
         SetDbgInf(3, dir.c_str());
         DbgPrintf(1, "a line");
         return 0;
     },
     nullptr},
    {"the log, through the writer thread", "ZVDrv.txt",
     [](const std::string &dir, const std::string &) {
         std::ofstream(dir + "/Debug.conf") << "DebugLevel 3\nBufferedLog 1\n";
         InitializeDbg(nullptr);
         DbgPrintf(1, "a line");
         TerminateDbg();
         return 0;
     },
     nullptr},
    {"a debug data file, rewritten", "dump.bin",
     [](const std::string &, const std::string &path) { return DebugSaveFileBin(path.c_str(), "data", 4, 1) ? 1 : 0; },
     "Debug data file"},
    {"a debug data file, appended to", "dump.bin",
     [](const std::string &, const std::string &path) { return DebugSaveFileBin(path.c_str(), "data", 4, 0) ? 1 : 0; },
     "Debug data file"},
    {"the JPEG log", "LVJpeg.log",
     [](const std::string &, const std::string &path) {
         LVPrivateFile file;
         return file.Open(path, LVPrivateFile::Append) ? 1 : 0;
     },
     "JPEG log file"},
    {"a JPEG dump", "LVJpeg.jpg",
     [](const std::string &, const std::string &path) {
         LVPrivateFile file;
         return file.Open(path, LVPrivateFile::Replace) ? 1 : 0;
     },
     "JPEG log file"},
};

} // namespace

TEST_F(DbgFolder, AFileToWriteThatIsNoFileIsRefusedAtOnceAndLeftAsItStood)
{
    const std::string logs = dir + "/logs";
    ASSERT_EQ(0, mkdir(logs.c_str(), 0700));
    for (const WrittenFile &f : kWrittenFiles) {
        for (const SpecialKind &k : kWriteStandIns) {
            SCOPED_TRACE(std::string(f.name) + " is " + k.name);
            const std::string path = dir + "/" + f.place;
            ASSERT_EQ(0, k.make(path.c_str()));
            struct stat before {};
            ASSERT_EQ(0, lstat(path.c_str(), &before));
            const std::optional<int> code = ExitCodeWithin(600, [&] {
                if (f.kind != nullptr)
                    SetDbgInf(3, logs.c_str());
                return f.write(dir, path);
            });
            struct stat after {};
            EXPECT_EQ(0, lstat(path.c_str(), &after));
            EXPECT_EQ(before.st_mode & S_IFMT, after.st_mode & S_IFMT);
            if (access((path + ".target").c_str(), F_OK) == 0)
                EXPECT_EQ("kept", ReadFile(path + ".target"));
            std::remove(path.c_str());
            std::remove((path + ".target").c_str());
            std::remove((dir + "/Debug.conf").c_str());
            ExpectRefusedAndNamed(code, "writing", logs, f.kind, path);
        }
    }
}

// The JPEG log refused at its name: however many lines the JPEG code logs,
// one line of the driver's log names the refusal, and the open is not
// tried again for them.
TEST_F(DbgFolder, ARefusedJpegLogIsNamedOnce)
{
    const std::string logs = dir + "/logs", jpegLogs = dir + "/jpeg";
    ASSERT_EQ(0, mkdir(logs.c_str(), 0700));
    ASSERT_EQ(0, mkdir(jpegLogs.c_str(), 0700));
    const std::string path = jpegLogs + "/" + kLVDefaultLogName;
    for (const SpecialKind &k : kWriteStandIns) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(0, k.make(path.c_str()));
        const std::optional<int> code = ExitCodeWithin(600, [&] {
            SetDbgInf(3, logs.c_str());
            LVResetLogFilesForTest();
            DebugVarInitilize(0x80000001u, jpegLogs.c_str());
            for (int line = 0; line < 20; ++line)
                MDBG(0x80000001u, "", "", "line %d\n", line);
            return 0;
        });
        ASSERT_TRUE(code.has_value()) << "the JPEG log lines did not return";
        EXPECT_EQ(0, *code);
        std::remove(path.c_str());
        std::remove((path + ".target").c_str());
        const std::string log = ReadFile(logs + "/ZVDrv.txt");
        std::remove((logs + "/ZVDrv.txt").c_str());
        const std::string named = "JPEG log file refused: ";
        std::size_t count = 0;
        for (std::size_t at = log.find(named); at != std::string::npos; at = log.find(named, at + 1))
            ++count;
        EXPECT_EQ(1u, count);
        EXPECT_NE(std::string::npos, log.find("Path=" + path + "\n")) << log.substr(0, 2000);
    }
}
