// Log line formats, levels, the file size limit, file safety and dumps.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "frame/logger.h"
#include "test_support.h"

namespace {

// The text after the "Start time:" header, or "<no header>".
std::string afterHeader(const std::string &log, const std::string &lead = "")
{
    // The header must stand at the very start, after the optional lead. From "\nStart time:\t", a
    // time, "\n\n" and "message 42\n" only the last part is returned. The marker texts are
    // returned instead of an empty string so that a missing header cannot pass for an empty log.
    const std::string start = lead + "\nStart time:\t";
    if (log.compare(0, start.size(), start) != 0)
        return "<no header>";
    const size_t end = log.find("\n\n", start.size());
    return end == std::string::npos ? "<no header>" : log.substr(end + 2);
}

// A log name no earlier test of this process has used: the name table
// lives for the process.
std::string freshName(const std::string &base)
{
    // Shared by all bases and never reset, so two calls cannot give the same name. Each name used
    // with the logger takes one of the table's 50 places for good, which limits how many tests in
    // one process can ask for a fresh one.
    static int counter = 0;
    return base + std::to_string(++counter) + ".log";
}

// The last line of a log, with its newline.
std::string lastLine(const std::string &log)
{
    // Index of the closing newline. The search for the one before it starts a character earlier:
    // in "a\nbc\n" end is 4, the search from 3 finds 1, and "bc\n" is returned. A log of one line,
    // or an empty one, comes back whole.
    const size_t end = log.size() > 0 ? log.size() - 1 : 0;
    const size_t start = log.rfind('\n', end > 0 ? end - 1 : 0);
    return start == std::string::npos ? log : log.substr(start + 1);
}

// Removes a "%11lu => " tick prefix; "<no tick>" when there is none.
std::string withoutTick(const std::string &line)
{
    // Eleven characters of count and four of arrow make 15. The length is tested first because
    // compare throws when its start lies beyond the end of the string.
    if (line.size() < 15 || line.compare(11, 4, " => ") != 0)
        return "<no tick>";
    for (size_t i = 0; i < 11; ++i)
        if (line[i] != ' ' && (line[i] < '0' || line[i] > '9'))
            return "<no tick>";
    return line.substr(15);
}

// One pairing of the debug word in force with the level of a line, and whether the line should
// appear and carry a tick.
struct LevelCase {
    uint32_t word;
    uint32_t level;
    bool written;
    bool tick;
};

// Hexadecimal keeps the top bit readable, as in word3_level80000001.
void PrintTo(const LevelCase &c, std::ostream *os) { *os << std::hex << "word" << c.word << "_level" << c.level; }

class LoggerLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LoggerLevels, WritesOnlyLinesTheDebugWordLetThrough)
{
    const LevelCase c = GetParam();
    lvtest::LogCapture capture(c.word);
    const std::string name = freshName("levels");
    MDBG(c.level, name.c_str(), "", "message %d\n", 42);
    const std::string log = capture.log(name);
    // Not even the start header may be there: a line that is filtered out must leave no trace.
    if (!c.written) {
        EXPECT_EQ(log, "");
        return;
    }
    const std::string body = afterHeader(log);
    // The tick is removed only where one is expected. One that appears uninvited stays in the text
    // and fails the comparison, and one that is missing turns into "<no tick>".
    EXPECT_EQ(c.tick ? withoutTick(body) : body, "message 42\n") << log;
}

// Without their top bits, levels 1 and 3 pass a word of 3 and level 5 does not. Level 0x80000005
// passes 0x80000003 because the top bit is set in both, and fails against 3. In the last row 0
// does not exceed 0, yet the word 0 blocks the line.
INSTANTIATE_TEST_SUITE_P(Table, LoggerLevels,
                         ::testing::Values(LevelCase{3, 0x80000001, true, true},   // entry lines carry the tick
                                           LevelCase{3, 1, true, false},           // detail line without tick
                                           LevelCase{3, 3, true, false},           // level equal to the word's
                                           LevelCase{3, 5, false, false},          // above the level
                                           LevelCase{3, 0x80000005, false, false}, // tick bit only on one side
                                           LevelCase{0x80000003, 0x80000005, true, true},
                                           LevelCase{0x80000003, 5, false, false},
                                           LevelCase{0, 0, false, false})); // word 0: nothing at all

TEST(Logger, TickPrefixIsElevenWideMilliseconds)
{
    lvtest::LogCapture capture(3);
    const std::string name = freshName("tick");
    MDBG(0x80000001, name.c_str(), "", "x\n");
    const std::string log = capture.log(name);
    const size_t arrow = log.find(" => ");
    ASSERT_NE(arrow, std::string::npos);
    // Counts the characters between the preceding newline and the arrow, leaving out the newline
    // itself.
    EXPECT_EQ(arrow - log.rfind('\n', arrow) - 1, 11u);
}

TEST(Logger, StartHeaderOnlyBeforeTheFirstLineOfAName)
{
    lvtest::LogCapture capture(3);
    const std::string name = freshName("header");
    MDBG(1, name.c_str(), "", "one\n");
    MDBG(1, name.c_str(), "pre:", "two\n");
    const std::string log = capture.log(name);
    // The first and the last occurrence being the same place means there is just one header.
    EXPECT_EQ(log.find("Start time:"), log.rfind("Start time:"));
    // The newline before "one" ends the header, and "pre:" shows that the third argument is put in
    // front of the message.
    EXPECT_NE(log.find("\none\npre:two\n"), std::string::npos) << log;
}

TEST(Logger, EmptyNameIsTheDefaultLog)
{
    lvtest::LogCapture capture(3);
    MDBG(1, "", "", "to the default\n");
    EXPECT_NE(capture.log(LV_DEFAULT_LOG_NAME).find("to the default\n"), std::string::npos);
}

TEST(Logger, LvlogWritesFileLineAndFunction)
{
    lvtest::LogCapture capture(3);
    LVLOG(LV_LOG_ENTRY, "In\n");
    const std::string line = withoutTick(lastLine(capture.log()));
    // The expected start has 17 characters and holds the bare file name without folders. The line
    // number after it is not compared, since it moves with each edit of this file.
    EXPECT_EQ(line.substr(0, 17), "[logger_test.cpp:") << line;
    // TestBody is the method into which GoogleTest's TEST macro puts the body, and so the function
    // name that the log line reports.
    EXPECT_EQ(line.substr(line.find(']')), "] TestBody In\n") << line;
}

TEST(Logger, LongNamesAreRefused)
{
    lvtest::LogCapture capture(3);
    // The two sides of the limit: 49 characters are accepted and 50 are refused.
    const std::string name49(49, 'a');
    const std::string name50(50, 'b');
    MDBG(1, name49.c_str(), "", "fits\n");
    MDBG(1, name50.c_str(), "", "too long\n");
    EXPECT_NE(capture.log(name49).find("fits"), std::string::npos);
    EXPECT_FALSE(lvtest::exists(capture.dir().file(name50)));
}

TEST(Logger, TruncatesAFileAboveTheSizeLimitOnFirstUse)
{
    lvtest::LogCapture capture(3);
    const std::string name = freshName("big");
    const std::string path = capture.dir().file(name);
    {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // One byte above 0x10000000, which is 256 MiB. The file has to exist before the name is
        // first used, as that is when its size is judged.
        ASSERT_EQ(::ftruncate(fd, 0x10000000 + 1), 0); // sparse
        ::close(fd);
    }
    MDBG(1, name.c_str(), "", "fresh\n");
    const std::string log = capture.log(name);
    // The note about the deletion comes before the start header. On failure only 200 characters
    // are printed, since a file that was not cut would put 256 MiB into the message.
    EXPECT_EQ(afterHeader(log, "Delete the previous log data.\n"), "fresh\n") << log.substr(0, 200);
}

TEST(Logger, KeepsAFileAtTheSizeLimit)
{
    lvtest::LogCapture capture(3);
    const std::string name = freshName("limit");
    const std::string path = capture.dir().file(name);
    {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
        // Exactly the limit, one byte less than in the test above, and therefore not cut.
        ASSERT_EQ(::ftruncate(fd, 0x10000000), 0);
        ::close(fd);
    }
    MDBG(1, name.c_str(), "", "appended\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Growth beyond the limit proves that the old contents were kept and the line was appended.
    // The size is taken from stat so that 256 MiB need not be read.
    EXPECT_GT(st.st_size, 0x10000000);
}

TEST(Logger, CreatesFilesPrivateAndNeverThroughALink)
{
    lvtest::LogCapture capture(3);
    MDBG(1, "private.log", "", "x\n");
    struct stat st {};
    ASSERT_EQ(::stat(capture.dir().file("private.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    lvtest::TempDir elsewhere;
    const std::string target = elsewhere.file("victim");
    lvtest::writeFile(target, "untouched");
    // The link is in place before the name is first used, so the logger meets it when it opens the
    // file. The target keeping its text shows that it was not followed.
    ASSERT_EQ(::symlink(target.c_str(), capture.dir().file("link.log").c_str()), 0);
    MDBG(1, "link.log", "", "must not land\n");
    EXPECT_EQ(lvtest::readFile(target), "untouched");
}

TEST(Logger, WritesNothingWithoutAFolder)
{
    lvtest::TempDir cwd;
    const std::string previous = std::filesystem::current_path();
    // With an empty folder a file name would be relative and end up in the current directory, so
    // the test moves to an empty one where a stray file would be noticed.
    std::filesystem::current_path(cwd.path());
    lv::setDebugWord(3);
    SetFixedFolder("");
    MDBG(1, "nowhere.log", "", "x\n");
    MDBG(1, "", "", "x\n");
    // The debug word and the directory belong to the whole process. They are put back before the
    // expectation, while the temporary folder still exists.
    lv::setDebugWord(0);
    std::filesystem::current_path(previous);
    EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));
}

TEST(Logger, FolderWithTrailingSlashNamesTheSameFile)
{
    lvtest::LogCapture capture(3);
    // The folder is set with the slash but the file is read through the path without it, so both
    // spellings have to lead to the same place.
    SetFixedFolder((capture.dir().path() + "/").c_str());
    MDBG(1, "slash.log", "", "x\n");
    EXPECT_NE(capture.log("slash.log").find("x\n"), std::string::npos);
}

TEST(Logger, SetFixedFolderCreatesAPrivateFolderOnlyWhenLogging)
{
    lvtest::TempDir root;
    const std::string quiet = root.file("quiet/sub");
    const std::string loud = root.file("loud/sub");
    // With the word at 0 setting a folder creates nothing. DebugVarInitilize then sets word and
    // folder together, and both missing levels of loud/sub are made.
    lv::setDebugWord(0);
    SetFixedFolder(quiet.c_str());
    EXPECT_FALSE(lvtest::exists(quiet));
    DebugVarInitilize(3, loud.c_str());
    struct stat st {};
    ASSERT_EQ(::stat(loud.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(lv::debugFolder(), loud);
    // Logger state outlives the test, so later tests get it back with logging off and no folder.
    lv::setDebugWord(0);
    SetFixedFolder("");
}

TEST(Logger, TickCountLeavesTheTargetAloneWhenLoggingIsOff)
{
    lv::setDebugWord(0);
    // A marker value: unchanged after the first call, it shows that the target was not written,
    // and the second call must replace it.
    uint64_t tick = 12345;
    MGetTickCount(&tick);
    EXPECT_EQ(tick, 12345u);
    lv::setDebugWord(3);
    MGetTickCount(&tick);
    lv::setDebugWord(0);
    EXPECT_NE(tick, 12345u);
}

TEST(Logger, HomeDirectoryOfTheSuperuserIsEmpty)
{
    // Filled beforehand, so an empty result for the superuser has to come from the call. Other
    // users must get an absolute path.
    char home[260] = "garbage";
    GetHomeDirectory(home, sizeof home);
    if (::getuid() == 0) {
        EXPECT_STREQ(home, "");
    } else {
        EXPECT_EQ(home[0], '/');
    }
}

struct DumpCase {
    int mode;
    bool written;
};

void PrintTo(const DumpCase &c, std::ostream *os) { *os << "mode" << c.mode; }

class ImageDumps : public ::testing::TestWithParam<DumpCase> {};

TEST_P(ImageDumps, WritesTiffOnlyForKnownModes)
{
    // The dump bit 0x40000000 together with level 3; the next test shows that neither is enough
    // alone.
    lvtest::LogCapture capture(0x40000003);
    // Four rows of 12 bytes, which leaves room for up to three bytes for each of the four pixels
    // in a row.
    std::vector<uint8_t> image(4 * 12, 0x5A);
    MDBG_IMG(1, image.data(), 4, 4, 12, GetParam().mode, 200, 200, "dump.tif");
    const std::string file = capture.dir().file("dump.tif");
    EXPECT_EQ(lvtest::exists(file), GetParam().written);
    if (GetParam().written) {
        // The signature of a little-endian TIFF. The length is given because the text contains a
        // zero byte that would end it early.
        EXPECT_EQ(lvtest::readFile(file).substr(0, 4), std::string("II*\0", 4));
    }
}

// Modes 1, 2 and 4 give a file, while 8 and 16 must give none rather than an unreadable one.
INSTANTIATE_TEST_SUITE_P(Table, ImageDumps,
                         ::testing::Values(DumpCase{1, true}, DumpCase{2, true}, DumpCase{4, true}, DumpCase{8, false},
                                           DumpCase{16, false}));

// Each block meets one condition and breaks the other: first level 1 passes the word but the dump
// bit is missing, then the bit is set but level 3 is above 2. Images and raw dumps follow the same
// rule.
TEST(Dumps, NeedTheDumpBitAndTheLevel)
{
    std::vector<uint8_t> image(16, 1);
    {
        lvtest::LogCapture capture(0x3); // no dump bit
        MDBG_IMG(1, image.data(), 4, 4, 4, 2, 200, 200, "nobit.tif");
        MDBG_RAWLv(1, image.data(), image.size(), "nobit.raw");
        EXPECT_FALSE(lvtest::exists(capture.dir().file("nobit.tif")));
        EXPECT_FALSE(lvtest::exists(capture.dir().file("nobit.raw")));
    }
    {
        lvtest::LogCapture capture(0x40000002); // level below the dump's
        MDBG_IMG(3, image.data(), 4, 4, 4, 2, 200, 200, "low.tif");
        MDBG_RAWLv(3, image.data(), image.size(), "low.raw");
        EXPECT_FALSE(lvtest::exists(capture.dir().file("low.tif")));
        EXPECT_FALSE(lvtest::exists(capture.dir().file("low.raw")));
    }
}

TEST(Dumps, RawDumpReplacesTheFilePrivately)
{
    lvtest::LogCapture capture(0x40000003);
    lvtest::writeFile(capture.dir().file("raw.bin"), "old contents that are longer");
    // Built with its length, as the third byte is zero. The old file is longer, so a write that
    // did not shorten it would leave its tail behind and fail the comparison.
    const std::string bytes("\x01\x02\x00\x03", 4);
    MDBG_RAWLv(1, bytes.data(), bytes.size(), "raw.bin");
    EXPECT_EQ(lvtest::readFile(capture.dir().file("raw.bin")), bytes);
    // An empty name and, after it, a null pointer with a length of 4: both calls have to return,
    // and the second must not leave a file.
    MDBG_RAWLv(1, bytes.data(), bytes.size(), "");
    MDBG_RAWLv(1, nullptr, 4, "null.bin");
    EXPECT_FALSE(lvtest::exists(capture.dir().file("null.bin")));
}

TEST(Dumps, RowPointerDumpPacksTheRows)
{
    lvtest::LogCapture capture(0x40000003);
    // Rows of 8 bytes of which only 3 are used, in separate buffers, so bytes copied past the
    // width would show up in the file.
    std::vector<uint8_t> a(8, 0x11), b(8, 0x22);
    uint8_t *rows[] = {a.data(), b.data()};
    MDBG_IMG2D(1, rows, 3, 2, 3, 2, 300, 300, "rows.tif");
    const std::string tiff = lvtest::readFile(capture.dir().file("rows.tif"));
    // Pixel data start at offset 168, and 2 rows of 3 bytes follow without padding, 174 bytes
    // together. The size is asserted first because substr would throw on a file shorter than 168.
    ASSERT_EQ(tiff.size(), 168u + 6u);
    EXPECT_EQ(tiff.substr(168), std::string("\x11\x11\x11\x22\x22\x22"));
}

} // namespace
