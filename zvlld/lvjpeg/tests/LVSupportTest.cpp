// The driver's JPEG support layer: which lines the log writes and where,
// private files and folders, the size limit, the version text, the own
// folder and the memory probe.
#include "lvjpeg/LVDebugLog.h"
#include "lvjpeg/LVMemory.h"
#include "lvjpeg/LVOwnFolder.h"
#include "support/Dbg.h"
#include "support/tests/ScratchDir.h"
#include "JPGHost.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

using namespace zvlld;

namespace {

// Gives each log test a scratch folder of its own and a way to read back what was logged there. A
// test first sets the debug word and folder with DebugVarInitilize, then logs, then checks the
// text from Read. Word and folder are process-wide state, not members, so SetUp resets the log
// files before each test and TearDown sets the word back to 0 for whatever runs next.
class LVLog : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.empty());
        LVResetLogFilesForTest();
    }
    void TearDown() override { DebugVarInitilize(0, ""); }
    // A file that cannot be opened reads as an empty string, so "" alone does not tell a missing
    // file from an empty one.
    std::string Read(const std::string &name)
    {
        std::ifstream in(m_dir + "/" + name);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    const zvtest::ScratchDir m_scratch{"lvjpeglog"};
    // Must stay declared after m_scratch, since members are initialised in declaration order. It
    // is used without a trailing slash, so file names are joined with "/".
    const std::string m_dir = m_scratch.path();
};

TEST_F(LVLog, WritesOnlyTheLinesItsDebugWordLets)
{
    struct Case {
        uint32_t word, level;
        bool written;
    };
    // A shared bit is not enough when the level has its top bit set: 0x80000007 shares bit 0 with
    // both 0x80000001 and 0x00000001, but is written only under the first. Without the top bit,
    // word 3 lets level 2 through (3 & 2 = 2) and stops level 4 (3 & 4 = 0).
    const Case cases[] = {
        {0, 0x80000001, false},         {0x80000001, 0x80000007, true},  {0x00000001, 0x80000007, false},
        {0x00000003, 0x00000002, true}, {0x00000003, 0x00000004, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        // One file per case, so a line written by an earlier case cannot satisfy a later one.
        const std::string name = "case" + std::to_string(n++) + ".log";
        DebugVarInitilize(c.word, (m_dir + "/").c_str());
        MDBG(c.level, name.c_str(), "", "line %d\n", 7);
        const std::string text = Read(name);
        EXPECT_EQ(c.written, text.find("line 7") != std::string::npos) << name << ": " << text;
    }
}

TEST_F(LVLog, DefaultFileHasStartTimeAndTicks)
{
    DebugVarInitilize(0x80000001, m_dir.c_str());
    // An empty file name sends the line to the default log file.
    MDBG(0x80000001, "", "[pre] ", "first\n");
    MDBG(0x80000001, "", "", "second\n");
    const std::string text = Read(kLVDefaultLogName);
    EXPECT_NE(std::string::npos, text.find("Start time:\t"));
    EXPECT_NE(std::string::npos, text.find(" => [pre] first\n"));
    EXPECT_NE(std::string::npos, text.find("second\n"));
    // One start line: the second message goes to the same file.
    EXPECT_EQ(text.find("Start time:"), text.rfind("Start time:"));
    struct stat st {};
    ASSERT_EQ(0, stat((m_dir + "/" + kLVDefaultLogName).c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_F(LVLog, OversizedLogIsEmptiedAtFirstUse)
{
    const std::string path = m_dir + "/" + kLVDefaultLogName;
    {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // Extends the empty file to one byte past the limit without writing any data.
        ASSERT_EQ(0, ftruncate(fd, static_cast<off_t>(kLVLogSizeLimit) + 1));
        close(fd);
    }
    DebugVarInitilize(0x80000001, m_dir.c_str());
    MDBG(0x80000001, "", "", "fresh\n");
    const std::string text = Read(kLVDefaultLogName);
    // Position 0 shows that the file was emptied: had the new text been appended, the old bytes
    // would come first.
    EXPECT_EQ(0u, text.find("Delete the previous log data.\n"));
    EXPECT_NE(std::string::npos, text.find("Start time:"));
    EXPECT_LT(text.size(), 1000u);
}

TEST_F(LVLog, NeverFollowsLinksNorLeavesItsFolder)
{
    const std::string target = m_dir + "/target";
    {
        // The target has to exist, so that the empty result of Read further down means nothing was
        // written through the link.
        std::ofstream(target) << "";
    }
    ASSERT_EQ(0, symlink(target.c_str(), (m_dir + "/linked.log").c_str()));
    DebugVarInitilize(0x4000000F, m_dir.c_str());
    MDBG(0x1, "linked.log", "", "through the link\n");
    const char bytes[3] = {1, 2, 3};
    MDBG_RAWLv(1, bytes, 3, "linked.log");
    MDBG_RAWLv(1, bytes, 3, "../escaped.raw");
    EXPECT_EQ("", Read("target"));
    EXPECT_NE(0, access((m_dir + "/../escaped.raw").c_str(), F_OK));
    // The same call with a plain name does write, which shows that the two calls before it were
    // refused for their names and not for the level.
    MDBG_RAWLv(1, bytes, 3, "dump.raw");
    EXPECT_EQ(std::string(bytes, 3), Read("dump.raw"));
}

// A refused log file (a link at its name) is named in the driver's log once
// per folder: setting the same folder again, as every scan does, keeps the
// refusal; another folder's file of that name is tried (and named) anew.
// Each scan named it again before.
TEST_F(LVLog, ARefusedLogIsNamedOncePerFolder)
{
    const std::string driverLogs = m_dir + "/driver";
    ASSERT_EQ(0, mkdir(driverLogs.c_str(), 0700));
    // The temporary stream is closed at the end of this statement, so the settings are on disk
    // before InitializeDbg runs.
    std::ofstream(driverLogs + "/Debug.conf") << "DebugLevel 1\nBufferedLog 0\n";
    DbgSetBaseDirectoryForTest(driverLogs.c_str());
    ASSERT_TRUE(InitializeDbg(nullptr));
    const std::string other = m_dir + "/other";
    ASSERT_EQ(0, mkdir(other.c_str(), 0700));
    for (const std::string &folder : {m_dir, other}) {
        std::ofstream(folder + "/target") << "";
        ASSERT_EQ(0, symlink((folder + "/target").c_str(), (folder + "/linked.log").c_str()));
    }
    // Five starts over two folders: three in the first and two in the second must give one refusal
    // line each.
    for (const std::string &folder : {m_dir, m_dir, m_dir, other, other}) {
        DebugVarInitilize(0x1, folder.c_str()); // one scan's start
        MDBG(0x1, "linked.log", "", "a scan's line\n");
    }
    TerminateDbg();
    DbgSetBaseDirectoryForTest(nullptr);
    std::ifstream in(driverLogs + "/ZVDrv.txt");
    std::stringstream text;
    text << in.rdbuf();
    // Counts the refusal entries whose text after "Path=" is exactly the given path. The "\r" is
    // compared too, so a longer path that merely begins with this one does not count.
    auto named = [&text](const std::string &path) {
        int count = 0;
        const std::string line = "JPEG log file refused: ";
        for (std::size_t at = text.str().find(line); at != std::string::npos; at = text.str().find(line, at + 1))
            count += text.str().compare(text.str().find("Path=", at) + 5, path.size() + 1, path + "\r") == 0;
        return count;
    };
    EXPECT_EQ(1, named(m_dir + "/linked.log")) << text.str();
    EXPECT_EQ(1, named(other + "/linked.log")) << text.str();
    EXPECT_EQ("", Read("target"));
}

TEST_F(LVLog, FolderIsCreatedPrivateWhenLogging)
{
    const std::string folder = m_dir + "/sub";
    DebugVarInitilize(0, folder.c_str());
    EXPECT_NE(0, access(folder.c_str(), F_OK));
    // Setting a non-zero word creates the folder at once, before any line is logged; word 0 above
    // left it absent.
    DebugVarInitilize(1, folder.c_str());
    struct stat st {};
    // lstat does not follow links, so a link to a folder would fail the next check.
    ASSERT_EQ(0, lstat(folder.c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(0700u, st.st_mode & 0777);
}

TEST(LVSupport, VersionTextIsCutToTheBuffer)
{
    char text[8];
    // The filler shows where writing stops: a cut text fills all 4 bytes, gets no terminator and
    // leaves text[4] alone.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(4, GetLibVersion(4, text));
    EXPECT_EQ(0, std::memcmp(text, "1.3.", 4));
    EXPECT_EQ('x', text[4]);
    char whole[16];
    // The result counts the characters without the terminator, which is written when there is
    // room.
    EXPECT_EQ(7, GetLibVersion(sizeof whole, whole));
    EXPECT_STREQ("1.3.0.0", whole);
    EXPECT_EQ(0, GetLibVersion(0, whole));
    EXPECT_EQ(0, GetLibVersion(4, nullptr));
}

TEST(LVSupport, OwnFolderIsTheFolderOfThisFile)
{
    char link[4096] = {};
    // readlink adds no terminator; the zeroed array and the byte held back supply it.
    ASSERT_GT(readlink("/proc/self/exe", link, sizeof link - 1), 0);
    std::string exe = link;
    // Keeps the trailing slash: "/a/b/test" becomes "/a/b/".
    const std::string expected = exe.substr(0, exe.rfind('/') + 1);
    char folder[512];
    EXPECT_EQ(static_cast<long>(expected.size()), GetCurrentPath(sizeof folder, folder));
    EXPECT_EQ(expected, folder);
    // Cached: a second call gives the same; a buffer too small gives 0.
    EXPECT_EQ(static_cast<long>(expected.size()), GetCurrentPath(sizeof folder, folder));
    char tiny[2];
    // The size is checked even though the path is already cached by the calls above.
    EXPECT_EQ(0, GetCurrentPath(sizeof tiny, tiny));
    EXPECT_EQ(0, GetCurrentPath(0, folder));
}

TEST_F(LVLog, MemoryProbeRunsFromLevelSixAndReportsFailure)
{
    const char buffer[16] = {};
    long status = 0;
    DebugVarInitilize(5, m_dir.c_str());
    LVFailProbeForTest(true);
    // With the failure already forced, a result of 0 shows that the probe is skipped at level 5.
    EXPECT_EQ(0, MemoryAllocationTest(buffer, 1, sizeof buffer, &status));
    DebugVarInitilize(6, m_dir.c_str());
    EXPECT_EQ(-4004, MemoryAllocationTest(buffer, 1, sizeof buffer, &status));
    EXPECT_EQ(-1011, status);
    EXPECT_NE(std::string::npos, Read(kLVDefaultLogName).find("Memory Test - Failed!!"));
    LVFailProbeForTest(false);
    // status still holds -1011 from the failed run, so it is cleared before the passing run is
    // checked.
    status = 0;
    EXPECT_EQ(0, MemoryAllocationTest(buffer, 1, sizeof buffer, &status));
    EXPECT_EQ(0, status);
    DebugVarInitilize(0, "");
}

TEST(LVSupport, AllocatorKeepsLargeEnoughBlocksAndTracks)
{
    DebugVarInitilize(kLVDebugTrackMemory, "");
    MemoryUsage_Reset();
    auto *block = static_cast<uint8_t *>(AllocateMemory(nullptr, 100, kLVAllocZero));
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(0, block[99]);
    // A smaller request returns the same block.
    EXPECT_EQ(block, AllocateMemory(block, 50, 0));
    block[0] = 42;
    // The block may move when it grows, so only the returned pointer is used from here on.
    auto *grown = static_cast<uint8_t *>(AllocateMemory(block, 100000, 0));
    ASSERT_NE(nullptr, grown);
    EXPECT_EQ(42, grown[0]);
    // Tracking counts 24 bytes on top of the requested size, and the former 100-byte block no
    // longer counts.
    EXPECT_EQ(100000u + 24u, MemoryUsage_Current());
    void *internal = AllocateMemoryInternal(nullptr, 10, 0);
    // Internal blocks have their own counter: 10 + 24 = 34.
    EXPECT_EQ(34u, MemoryUsageInternal_Current());
    FreeMemoryInternal(internal);
    LVReleaseMemory(grown);
    EXPECT_EQ(0u, MemoryUsage_Current());
    // The peak outlasts the release of the block.
    EXPECT_GE(MemoryUsage_Max(), 100024u);
    MemoryUsage_Reset();
    DebugVarInitilize(0, "");
}

// The JPEG code grows its encoder stream through the host and hands it
// to callers: the caller-kind block keeps its contents and its tracking;
// a size above 32 bits is refused and leaves the block valid.
TEST(LVSupport, JpegHostGrowKeepsTheCallerBlock)
{
    DebugVarInitilize(kLVDebugTrackMemory, "");
    MemoryUsage_Reset();
    auto *block = static_cast<uint8_t *>(jpgHostAllocate(64, false));
    ASSERT_NE(nullptr, block);
    std::memset(block, 0x3C, 64);
    // 1 << 32 is one more than 32 bits can hold and would be cut to 0. The refusal returns null
    // but does not free the block, which is read and grown again below.
    EXPECT_EQ(nullptr, jpgHostGrow(block, uint64_t{1} << 32));
    EXPECT_EQ(0x3C, block[63]);
    auto *grown = static_cast<uint8_t *>(jpgHostGrow(block, 1u << 20));
    ASSERT_NE(nullptr, grown);
    EXPECT_EQ(0x3C, grown[63]);
    // Touches the last byte of the new size, so a block that is too short can show up under a
    // memory checker.
    grown[(1u << 20) - 1] = 1;
    EXPECT_EQ((1u << 20) + 24u, MemoryUsage_Current());
    // Growing must not move the block from the caller's counter to the internal one.
    EXPECT_EQ(0u, MemoryUsageInternal_Current());
    jpgHostFree(grown);
    EXPECT_EQ(0u, MemoryUsage_Current());
    MemoryUsage_Reset();
    DebugVarInitilize(0, "");
}

} // namespace
