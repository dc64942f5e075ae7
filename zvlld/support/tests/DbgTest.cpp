// The driver log: line format, settings from the debug file, safety of the
// log folder, dumps.
#include "DbgTestFixture.h"

#include "support/DbgPrint.h"

#include <cctype>
#include <cstring>
#include <future>
#include <thread>

using namespace zvlld;

namespace {

// '%' matches exactly one digit, '#' one or more digits, anything else itself.
bool Glob(const char *pat, const char *s)
{
    // A '#' takes all the digits it finds and gives none back, so a digit directly after it in the
    // pattern could not match. Text that ends early is no danger: its final '\0' is neither a
    // digit nor equal to a pattern character, so the match fails before anything behind it is
    // read.
    for (; *pat; ++pat) {
        if (*pat == '%') {
            if (!std::isdigit(static_cast<unsigned char>(*s++)))
                return false;
        } else if (*pat == '#') {
            if (!std::isdigit(static_cast<unsigned char>(*s)))
                return false;
            while (std::isdigit(static_cast<unsigned char>(*s)))
                ++s;
        } else if (*pat != *s++) {
            return false;
        }
    }
    // The pattern is used up; text left over is a mismatch too, so the whole line has to fit.
    return *s == '\0';
}

// Turns a variable argument list into the va_list that FormatLine takes. The process and thread
// numbers are fixed, so the prefix is known in advance: "1a2b-c0de:".
std::size_t Format(char *out, uint32_t options, unsigned column, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const std::size_t n =
        CDbgPrint::FormatLine(out, options, 0x1a2b, static_cast<pthread_t>(0xc0de), column, fmt, args);
    va_end(args);
    return n;
}

} // namespace

TEST(DbgLineFormat, PrefixesIndentAndEnd)
{
    struct Case {
        uint32_t options;
        unsigned column;
        const char *pattern;
    };
    // Each column indents by four spaces, so column 2 gives eight. The indent stands after the
    // prefixes, directly before the message: with the time and column 1, " : " is followed by four
    // spaces.
    const Case cases[] = {
        {0, 0, "hello 7\r\n"},
        {0, 2, "        hello 7\r\n"},
        {CDbgPrint::kOptionProcessThread, 0, "1a2b-c0de:hello 7\r\n"},
        {CDbgPrint::kOptionTime, 1, "[#:#:#.%%%%%%] :     hello 7\r\n"},
        {CDbgPrint::kOptionTime | CDbgPrint::kOptionProcessThread, 0, "1a2b-c0de:[#:#:#.%%%%%%] : hello 7\r\n"},
    };
    for (const Case &c : cases) {
        char line[CDbgPrint::kMaxLine + 1];
        const std::size_t n = Format(line, c.options, c.column, "hello %d", 7);
        // The returned length counts the "\r\n" but not the closing '\0'.
        EXPECT_EQ(std::strlen(line), n);
        EXPECT_TRUE(Glob(c.pattern, line)) << line;
    }
}

TEST(DbgLineFormat, LongMessageIsCutTo255WithItsEnd)
{
    const std::string longText(1000, 'x');
    char line[CDbgPrint::kMaxLine + 1];
    // Both prefixes and an indent of three columns take their share of the same 255 bytes. The
    // text is cut early enough to keep the line end: prefixes, indent and text fill bytes 0 to
    // 252, "\r\n" is at 253 and 254, and the terminator at 255.
    const std::size_t n =
        Format(line, CDbgPrint::kOptionTime | CDbgPrint::kOptionProcessThread, 3, "%s", longText.c_str());
    EXPECT_EQ(255u, n);
    EXPECT_EQ('\r', line[253]);
    EXPECT_EQ('\n', line[254]);
    EXPECT_EQ('\0', line[255]);
}

TEST_F(DbgFolder, NoDebugFileWritesNothing)
{
    // A missing debug file is no error: initialisation succeeds and the level stays 0, so even a
    // message of level 1 is dropped and DbgPrintf returns 0.
    ASSERT_TRUE(InitializeDbg(nullptr));
    EXPECT_EQ(0u, DbgLevel());
    EXPECT_EQ(0, DbgPrintf(1, "nothing %d", 1));
    DbgDump(1, "abc", 3);
    EXPECT_FALSE(AppendDebugRawFile("raw.bin", "abc", 3) && DbgLevel() > 0);
    TerminateDbg();
    // The raw dump helper may write when asked directly; the log itself never does.
    for (const std::string &name : Entries(dir))
        EXPECT_NE("ZVDrv.txt", name);
}

TEST_F(DbgFolder, DirectModeWritesFormattedLines)
{
    WriteConf("DebugLevel 3\nBufferedLog 0\n");
    ASSERT_TRUE(InitializeDbg(nullptr));
    EXPECT_EQ(3u, DbgLevel());
    // A message is written when its level is not above the one set: 2 passes at level 3 and
    // returns a positive number, 4 is dropped and returns 0.
    EXPECT_GT(DbgPrintf(2, "=> ZVTest -------> HDevice = %d", 1), 0);
    EXPECT_EQ(0, DbgPrintf(4, "too detailed"));
    // Direct mode: the line is in the file before the log closes.
    const std::vector<std::string> lines = Lines(ReadFile(LogPath()));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("============Debug Start============", lines[0].substr(lines[0].find(" : ") + 3));
    // "%x-%x:" then "[h:m:s.us] : " then the message.
    const std::string &last = lines.back();
    // The process and thread prefix holds only hexadecimal digits and a dash, so the first colon
    // in the line is the one that ends it. The time, which has colons too, comes after.
    const std::size_t colon = last.find(':');
    ASSERT_NE(std::string::npos, colon);
    EXPECT_EQ(std::string::npos, last.substr(0, colon).find_first_not_of("0123456789abcdef-"));
    const std::string expected = "=> ZVTest -------> HDevice = 1";
    ASSERT_GT(last.size(), expected.size());
    EXPECT_TRUE(Glob(("[#:#:#.%%%%%%] : " + expected).c_str(), last.c_str() + colon + 1)) << last;
    for (const std::string &l : lines)
        EXPECT_EQ(std::string::npos, l.find("too detailed"));

    // The log may hold private data, so only its owner can read or write it.
    struct stat st {};
    ASSERT_EQ(0, stat(LogPath().c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_F(DbgFolder, BufferedModeIsDefaultAndDrainsAtClose)
{
    // There is no BufferedLog entry here, which leaves the choice of mode to the default.
    WriteConf("DebugLevel 1\n");
    ASSERT_TRUE(InitializeDbg(nullptr));
    for (int i = 0; i < 100; ++i)
        DbgPrintf(1, "line %d", i);
    // The file is read after this call because closing is what guarantees that waiting lines have
    // been written.
    TerminateDbg();
    const std::vector<std::string> lines = Lines(ReadFile(LogPath()));
    ASSERT_GE(lines.size(), 100u);
    EXPECT_NE(std::string::npos, lines.back().find("line 99"));
}

TEST_F(DbgFolder, ThreadColumnsIndent)
{
    WriteConf("DebugLevel 1\nBufferedLog 0\n");
    ASSERT_TRUE(InitializeDbg(nullptr));
    // Both threads stay alive while the other logs, so they hold two columns.
    std::promise<void> firstLogged, secondLogged;
    // The two promises force one order: the first thread registers and logs, the second registers,
    // logs and leaves, and only then does the first leave. Without the wait, column 1 could be
    // free again before the second thread asks for a column.
    std::thread first([&] {
        DbgNewThread(pthread_self()); // column 1 (column 0 is the initialising thread)
        DbgPrintf(1, "%s", "first");
        firstLogged.set_value();
        secondLogged.get_future().wait();
        DbgDelThread(pthread_self());
    });
    std::thread second([&] {
        firstLogged.get_future().wait();
        DbgNewThread(pthread_self()); // column 2
        DbgPrintf(1, "%s", "second");
        DbgDelThread(pthread_self());
        secondLogged.set_value();
    });
    first.join();
    second.join();
    const std::string text = ReadFile(LogPath());
    // One space belongs to the " : " separator, the rest is the indent: four spaces for column 1,
    // eight for column 2.
    EXPECT_NE(std::string::npos, text.find(" :     first\r\n"));
    EXPECT_NE(std::string::npos, text.find(" :         second\r\n"));
}

TEST_F(DbgFolder, SavePathGetsSlashAndMustBePrivate)
{
    const std::string sub = dir + "/logs";
    ASSERT_EQ(0, mkdir(sub.c_str(), 0700));
    const std::string open = dir + "/open";
    ASSERT_EQ(0, mkdir(open.c_str(), 0700));
    // The mode given to mkdir is reduced by the umask (with 022, 0777 becomes 0755), so only a
    // separate chmod makes the folder writable by others for sure.
    ASSERT_EQ(0, chmod(open.c_str(), 0777));
    struct Case {
        std::string savePath;
        std::string expectedSave;
    };
    // A refused path does not stop the log: it falls back to the base folder, and DbgSavePath then
    // returns that folder with a "/" at its end.
    const Case cases[] = {
        {sub, sub + "/"}, // "/" appended
        {sub + "/", sub + "/"},
        {open, dir + "/"},                        // writable by others: refused
        {"relative/dir", dir + "/"},              // not absolute: refused
        {sub + "/../logs", dir + "/"},            // ".." refused
        {"/" + std::string(300, 'a'), dir + "/"}, // does not fit: refused, never cut
        {"/" + std::string(245, 'a'), dir + "/"}, // fits no log file name: refused
    };
    for (const Case &c : cases) {
        // The settings are read at initialisation, so each case writes a new debug file, opens the
        // log and closes it again before the next one.
        WriteConf("DebugLevel 1\nBufferedLog 0\nSavePath " + c.savePath + "\n");
        ASSERT_TRUE(InitializeDbg(nullptr));
        EXPECT_EQ(c.expectedSave, DbgSavePath()) << c.savePath;
        TerminateDbg();
    }
    // The accepted cases really logged into their folder, and nothing was created in the refused
    // one.
    EXPECT_FALSE(ReadFile(sub + "/ZVDrv.txt").empty());
    EXPECT_TRUE(Entries(open).empty());
}

TEST_F(DbgFolder, UntrustedFolderIsIgnored)
{
    WriteConf("DebugLevel 3\nBufferedLog 0\n");
    // The debug file asks for level 3, but in a folder that others can write to it might be
    // theirs. It is not read: the level stays 0 and no log file appears beside it.
    ASSERT_EQ(0, chmod(dir.c_str(), 0777));
    ASSERT_TRUE(InitializeDbg(nullptr));
    EXPECT_EQ(0u, DbgLevel());
    DbgPrintf(1, "nothing");
    TerminateDbg();
    EXPECT_EQ(std::vector<std::string>{"Debug.conf"}, Entries(dir));

    // A symbolic link in place of the folder is not followed.
    ASSERT_EQ(0, chmod(dir.c_str(), 0700));
    const std::string link = dir + "-link";
    ASSERT_EQ(0, symlink(dir.c_str(), link.c_str()));
    DbgSetBaseDirectoryForTest(link.c_str());
    ASSERT_TRUE(InitializeDbg(nullptr));
    EXPECT_EQ(0u, DbgLevel());
    TerminateDbg();
    // The link lies beside the scratch folder and not in it, so it is removed here.
    unlink(link.c_str());
    EXPECT_EQ(std::vector<std::string>{"Debug.conf"}, Entries(dir));
}

TEST_F(DbgFolder, LogFileLinkIsNotFollowed)
{
    const std::string target = dir + "/target";
    // The temporary stream is closed at the end of the statement, so "keep" is in the file before
    // the log starts.
    std::ofstream(target) << "keep";
    ASSERT_EQ(0, symlink(target.c_str(), LogPath().c_str()));
    WriteConf("DebugLevel 1\nBufferedLog 0\n");
    ASSERT_TRUE(InitializeDbg(nullptr));
    DbgPrintf(1, "must not land in the target");
    TerminateDbg();
    EXPECT_EQ("keep", ReadFile(target));
}

TEST_F(DbgFolder, OverlongBaseDirectoryFailsInitialisation)
{
    const std::string longBase = "/" + std::string(250, 'b');
    // This makes a path of 251 characters. Unlike a missing debug file or a refused folder, which
    // leave a working driver at level 0, a base path that is too long makes initialisation itself
    // fail.
    DbgSetBaseDirectoryForTest(longBase.c_str());
    EXPECT_FALSE(InitializeDbg(nullptr));
}

TEST_F(DbgFolder, DumpWritesSixteenBytesPerLine)
{
    WriteConf("DebugLevel 1\nBufferedLog 0\n");
    ASSERT_TRUE(InitializeDbg(nullptr));
    uint8_t data[20];
    for (int i = 0; i < 20; ++i)
        data[i] = static_cast<uint8_t>(i);
    DbgDump(1, data, sizeof data);
    const std::vector<std::string> lines = Lines(ReadFile(LogPath()));
    // The dump's two lines are the last in the log, behind the start line. Offsets are
    // hexadecimal: the 20 bytes give a full line at 0000 and the remaining four at 0010, each byte
    // followed by a space.
    ASSERT_GE(lines.size(), 2u);
    const std::string &a = lines[lines.size() - 2];
    const std::string &b = lines.back();
    EXPECT_EQ("0000 : 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f ", a.substr(a.find(" : ") + 3));
    EXPECT_EQ("0010 : 10 11 12 13 ", b.substr(b.find(" : ") + 3));
}

TEST_F(DbgFolder, SetDbgInfCreatesPrivateFolderAndLogsWithoutLogger)
{
    // No debug file: no logger; a client-set level and path write lines
    // straight to the file, ended by "\n".
    ASSERT_TRUE(InitializeDbg(nullptr));
    // Neither "a" nor "b" exists yet, so the call has to create both levels.
    const std::string path = dir + "/a/b";
    SetDbgInf(2, path.c_str());
    EXPECT_EQ(path + "/", DbgSavePath());
    struct stat st {};
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);
    DbgPrintf(1, "direct %d", 5);
    // The comparison covers the whole file, so this way of writing adds no start line, prefix,
    // time or indent.
    EXPECT_EQ("direct 5\n", ReadFile(path + "/ZVDrv.txt"));
}

TEST_F(DbgFolder, RawFilesAppendAndDelete)
{
    WriteConf("DebugLevel 3\nBufferedLog 0\n");
    ASSERT_TRUE(InitializeDbg(nullptr));
    // A bare name is placed in the log's current folder, here the base folder.
    ASSERT_TRUE(AppendDebugRawFile("page.raw", "ab", 2));
    ASSERT_TRUE(AppendDebugRawFile("page.raw", "cd", 2));
    EXPECT_EQ("abcd", ReadFile(dir + "/page.raw"));
    EXPECT_TRUE(DebugSaveFileBin("page.raw", "xy", 2, 0x100 | 1)); // truncates first
    EXPECT_EQ("xy", ReadFile(dir + "/page.raw"));
    EXPECT_TRUE(DeleteDebugRawFile("page.raw"));
    EXPECT_EQ(-1, access((dir + "/page.raw").c_str(), F_OK));
}
