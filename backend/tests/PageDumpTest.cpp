// The page dump of a debug session: the page as the frontend reads it, in
// place of an earlier job's dump of the same number, and only into a
// regular file.
#include "Debug.h"
#include "FakeScannerFixture.h"
#include "PostProcess.h"
#include "ScanStart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

using namespace mrz;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string contents(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class PageDump : public mrz::testing::FakeScannerTest {};

} // namespace

TEST_F(PageDump, AnEarlierDumpIsReplacedAndOnlyARegularFileWritten)
{
    const fs::path folder = dir / "drvlog";
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
    const fs::path dump = folder / "merrow_rz_series_debug_00001.raw";
    Zorvik_Scanner *s = open("sheets=1");
    ASSERT_NE(nullptr, s);
    setString(s, OPT_SOURCE, "ADF Front");
    ASSERT_EQ(SANE_STATUS_GOOD, StartScan(s));
    std::string page(s->window_remain_size, '\0');
    ASSERT_FALSE(page.empty());
    // The expected bytes go through CopyPageBytes, which applies the page's read table where one
    // is set, so the dump is compared with what a frontend would read, not with the raw buffer.
    CopyPageBytes(s->driver_buffer, 0, page.size(), reinterpret_cast<uint8_t *>(page.data()));

    struct Case {
        const char *name;
        // Puts the case's object at the dump's path before the dump; 0 means it was made.
        int (*make)(const char *path);
        bool written;
        const char *logged;
    };
    const Case cases[] = {
        {"nothing", [](const char *) { return 0; }, true, "szLogRawPath : "},
        {"an earlier job's dump",
         [](const char *p) {
             std::ofstream(p) << "an earlier job's page";
             return 0;
         },
         true, "szLogRawPath : "},
        {"a FIFO", [](const char *p) { return ::mkfifo(p, 0600); }, false, "not written: not a regular file (a FIFO)"},
        {"a link to another file",
         [](const char *p) {
             std::ofstream(std::string(p) + ".target") << "kept";
             return ::symlink((std::string(p) + ".target").c_str(), p);
         },
         false, "not written: a symbolic link"},
    };
    // DebugInit runs after each change of this variable, here and at the end, so that the level
    // does not outlast the test.
    setenv("SANE_DEBUG_MERROW_RZ_SERIES", "2", 1);
    DebugInit();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes a link itself, not its target, and does nothing on the first round, when no dump
        // exists yet.
        fs::remove(dump);
        ASSERT_EQ(0, c.make(dump.c_str()));
        ::testing::internal::CaptureStderr();
        // Page number 1 gives the 00001 in the file name. Nothing reads the FIFO, so a blocking
        // open for writing would hang here.
        DumpPage(s, folder.c_str(), 1);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos, log.find(c.logged)) << log;
        EXPECT_NE(std::string::npos, log.find(dump.string())) << log;
        struct stat after {};
        // lstat looks at the link itself; stat would follow it and report the regular target.
        ASSERT_EQ(0, ::lstat(dump.c_str(), &after));
        if (c.written) {
            EXPECT_NE(std::string::npos, log.find("Raw image size = [ " + std::to_string(page.size()) + " ]\n")) << log;
            EXPECT_TRUE(S_ISREG(after.st_mode));
            EXPECT_TRUE(contents(dump) == page);
        } else {
            EXPECT_FALSE(S_ISREG(after.st_mode));
        }
        // Only the link case makes a target; its unchanged text shows that the dump did not write
        // through the link.
        if (fs::exists(dump.string() + ".target"))
            EXPECT_EQ("kept", contents(dump.string() + ".target"));
        fs::remove(dump.string() + ".target");
    }
    unsetenv("SANE_DEBUG_MERROW_RZ_SERIES");
    DebugInit();
}
